// The lock of a class registry change and the temporary files it writes.
#include "thumbctl/control/host/registry_lock.h"

#include "platform/folders.h"
#include "platform/write_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace host {
namespace {

std::string SystemError(int err) { return std::strerror(err); }

} // namespace

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return platform::FileNameOf(path); }

namespace {

// A lock file someone other than its owner may open, or one this process's
// user does not own (a lock file of root's is root's own to use).
bool OpenToOthers(const struct stat& st) { return (st.st_mode & 077) != 0 || st.st_uid != ::geteuid(); }

std::mutex gHookMutex;
std::function<void(const std::string&)> gTakeHook;   // tests only (empty: none)

// Runs the test hook, if any, between the open of the lock file and its lock.
void BeforeTheLock(const std::string& path)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(gHookMutex);
        hook = gTakeHook;
    }
    if (hook) hook(path);
}

// Whether `path` still names the file `st` describes.
bool SameFile(const struct stat& st, const std::string& path)
{
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev;
}

} // namespace

std::string RegistryLockPath(const std::string& registry) { return registry + ".lock"; }

std::string RegistryLock::Take(const std::string& lockPath, int waitMs)
{
    Release();
    heldElsewhere_ = false;
    path_ = lockPath;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Mode 0600: a lock file anyone else may open, they may lock (a
        // read-only open is enough for flock) and hold for ever.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd_ < 0) return "cannot lock the class registry: " + path_ + ": " + SystemError(errno);
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            Close();
            return "cannot lock the class registry: " + path_ + ": not a regular file";
        }
        if (OpenToOthers(st)) {
            // Left by a change that was ended by force in an earlier release
            // (mode 0644), or not ours: whoever holds a lock on it may be
            // anyone. It goes, and a lock file of this process's own is made.
            if (!SameFile(st, path_) || ::unlink(path_.c_str()) == 0 || errno == ENOENT) {
                Close();
                continue;
            }
            const int err = errno;
            Close();
            return "cannot lock the class registry: " + path_ + ": " + SystemError(err);
        }
        BeforeTheLock(path_);
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            // Held, unless the file was removed (by the holder before us)
            // after this process opened it: then lock the new one.
            struct stat mine {}, now {};
            if (::fstat(fd_, &mine) == 0 && ::stat(path_.c_str(), &now) == 0 && mine.st_ino == now.st_ino &&
                mine.st_dev == now.st_dev)
                return "";
        } else if (errno != EWOULDBLOCK) {
            const int err = errno;
            Close();
            return "cannot lock the class registry: " + path_ + ": " + SystemError(err);
        }
        Close();
        if (std::chrono::steady_clock::now() >= deadline) {
            heldElsewhere_ = true;
            return "the class registry is locked by another process (" + path_ + ")";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void SetLockTakeHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    gTakeHook = std::move(hook);
}

void RegistryLock::Release()
{
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    Close();
}

void RegistryLock::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string RemoveRegistryLeftovers(const std::string& registry)
{
    // The registry is written through the system's one writer: what a
    // change ended by force left is a temporary file its lock no longer
    // holds, and only such a file goes (whatever else resembles one stays).
    const std::string folder = FolderOf(registry);
    if (platform::RemoveAbandonedTemporaries(folder + "/") > 0) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return "";
}

} // namespace host
