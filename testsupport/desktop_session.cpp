// The virtual X server and openbox of desktop_session.h.
#include "testsupport/desktop_session.h"
#include "testsupport/testsupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// The guard of a start: it only turns a server or manager that never comes
// up into a failure; a healthy start answers in well under a second.
constexpr int kStartGuardMs = kHangMs;

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Starts `argv` in a child that ends with this process. `keepFd` stays open
// in the child (the server's display pipe); the child's output goes to `log`.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int keepFd = -1)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);   // the parent already ended
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd) ::close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

} // namespace

DesktopSession::DesktopSession(int width, int height)
{
    if (Start(width, height)) return;
    // Never a skip: the tests that need the desktop would pass untried.
    std::fflush(stdout);
    std::fprintf(stderr, "desktop tests cannot run: %s\n", why_.c_str());
    std::fflush(stderr);
    scratch_.reset();
    std::_Exit(1);
}

bool DesktopSession::Start(int width, int height)
{
    for (const char* program : {"Xvfb", "openbox", "xdotool", "xprop"}) {
        if (OnPath(program)) continue;
        why_ = std::string(program) + " is not installed or not on PATH (tools/install-deps.sh installs it)";
        return false;
    }
    // The program's instance socket lives in run/: the folder is made where
    // that socket's path keeps within a local socket's limit.
    try {
        scratch_ = std::make_unique<TempDir>("desktop", SocketRoom{kInstanceSocketRoom});
    } catch (const std::exception& e) {
        why_ = e.what();
        return false;
    }
    folder_ = scratch_->path().string();
    fs::create_directories(folder_ + "/home");
    fs::create_directories(folder_ + "/run");
    ::chmod((folder_ + "/run").c_str(), 0700);
    ::setenv("HOME", (folder_ + "/home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
    ::setenv("SORVANTA_CLASS_REGISTRY", (folder_ + "/classes.reg").c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    if (!StartServer(width, height) || !StartWindowManager()) return false;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

std::string DesktopSession::LastWords(const std::string& program) const
{
    std::ifstream log(folder_ + "/" + program + ".log");
    std::string line, last;
    while (std::getline(log, line))
        if (line.find_first_not_of(" \t") != std::string::npos) last = line;
    return last.empty() ? "" : " (it said: " + last + ")";
}

DesktopSession::~DesktopSession()
{
    // The window manager goes first; the server follows when this program
    // ends and closes its own connection (started with -terminate).
    if (manager_ > 0) {
        ::kill(manager_, SIGTERM);
        ::kill(manager_, SIGCONT);   // a stopped manager would never end
        ::waitpid(manager_, nullptr, 0);
    }
}

bool DesktopSession::StartServer(int width, int height)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        why_ = "no pipe for the display number";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-dpi", "96", "-nolisten",
                     "tcp", "-terminate"},
                    folder_ + "/Xvfb.log", fds[1]);
    ::close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    bool hung = false;
    pollfd p{fds[0], POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, kStartGuardMs);
        if (ready < 0 && errno == EINTR) continue;
        hung = ready == 0;
        if (ready <= 0) break;
        char c = 0;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        why_ = hung ? "Xvfb named no display within " + std::to_string(kStartGuardMs / 1000) + " s"
                    : "Xvfb did not start" + LastWords("Xvfb");
        return false;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

void DesktopSession::PauseWindowManager(bool paused)
{
    if (manager_ > 0) ::kill(manager_, paused ? SIGSTOP : SIGCONT);
}

DesktopSession::WindowManagerPause::WindowManagerPause(DesktopSession& desktop) : desktop_(desktop)
{
    desktop_.PauseWindowManager(true);
}

DesktopSession::WindowManagerPause::~WindowManagerPause() { desktop_.PauseWindowManager(false); }

bool DesktopSession::StartWindowManager()
{
    // openbox runs its start-up command once it manages the screen.
    const std::string ready = folder_ + "/openbox-ready";
    // openbox splits its start-up command into words as a shell would: the
    // path is one quoted word, whatever TMPDIR holds.
    manager_ = Spawn({"openbox", "--sm-disable", "--startup", "touch " + Quoted(ready)}, folder_ + "/openbox.log");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartGuardMs);
    while (!fs::exists(ready)) {
        int status = 0;
        const bool ended = ::waitpid(manager_, &status, WNOHANG) == manager_;
        if (ended || std::chrono::steady_clock::now() > until) {
            why_ = ended ? "openbox did not start on " + display_ + LastWords("openbox")
                         : "openbox did not manage " + display_ + " within " + std::to_string(kStartGuardMs / 1000) + " s";
            manager_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace testsupport
