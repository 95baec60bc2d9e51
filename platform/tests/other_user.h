#pragma once
// A real second user for tests that run as root: an unused uid (one with no
// entry in the password or group database), taken by a child process
// through setresuid, so no account is made and nothing is left to clean up.
// Whatever that user reaches is made for it: a scratch folder with
// testsupport::TempDir(tag, mode), the build's programs from
// ProgramsFolder().
#include "testsupport/testsupport.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace othertest {

// An unused uid (and gid of the same number).
inline uid_t UnusedUid()
{
    uid_t uid = 61000;
    while (uid < 62000 && (::getpwuid(uid) || ::getgrgid(gid_t(uid)))) ++uid;
    return uid;
}

// The folder a second user runs the build's programs from: the build's own
// when every user may search every folder above it, else (a clone in a home
// closed to others) a copy, in a folder every user reaches, of its programs
// and the libraries they load from beside them, made once per test program.
// Call it before taking the other uid.
inline const std::string& ProgramsFolder()
{
    static std::unique_ptr<testsupport::TempDir> copy;   // removed when the test program ends
    static const std::string folder = [] {
        const std::string bin = testsupport::BinDir();
        if (testsupport::EveryUserReaches(bin)) return bin;
        copy = std::make_unique<testsupport::TempDir>("programs", 0755);
        // Every program and library, the test programs and benchmarks left out.
        for (const auto& e : std::filesystem::directory_iterator(bin)) {
            const std::string name = e.path().filename().string();
            const auto endsWith = [&name](const std::string& end) {
                return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
            };
            if (!e.is_regular_file() || endsWith("_test") || endsWith("_tests") || name.rfind("bench_", 0) == 0 ||
                name.rfind("screenshot_", 0) == 0)
                continue;
            std::filesystem::copy_file(e.path(), copy->file(name));
        }
        return copy->path().string();
    }();
    return folder;
}

// The prefix of a shell command that runs it as `uid`.
inline std::string AsUser(uid_t uid)
{
    const std::string n = std::to_string(uid);
    return "setpriv --reuid=" + n + " --regid=" + n + " --clear-groups ";
}

// Runs `body` in a child process as `uid` (groups cleared); its return value
// is the child's exit status (-1 when the child could not become that user).
inline int RunAs(uid_t uid, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(255);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// A child process of `uid` that runs `start` (which returns true once its
// hold is taken) and then waits to be ended; the object ends it. Running()
// is false when `start` failed.
class Holder {
public:
    Holder(uid_t uid, const std::function<bool()>& start)
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
                            ::setresuid(uid, uid, uid) == 0 && start();
            const char c = ok ? '1' : '0';
            if (::write(fds[1], &c, 1) != 1 || !ok) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char c = 0;
        running_ = pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c == '1';
        ::close(fds[0]);
    }
    ~Holder()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool Running() const { return running_; }

private:
    pid_t pid_ = -1;
    bool running_ = false;
};

} // namespace othertest
