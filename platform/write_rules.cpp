// The rules every file writer of the system keeps (see write_rules.h).
#include "platform/write_rules.h"

#include "platform/link_follower.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr const char* kAccessList = "system.posix_acl_access";

std::function<void(const std::string&)> gTemporaryMade;

std::string Reason(int error) { return std::string(std::strerror(error)) + "."; }

// Takes the whole-file lock of `fd` (an open-file-description lock: its
// own, whatever else this process holds open on the file), waiting for a
// holder when `wait`. False when it is held elsewhere or the file system
// has no such locks.
bool LockWholeFile(int fd, short type, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Whether `path` still names the file open at `fd`.
bool StillNamed(int fd, const std::string& path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The replaced file's mode for the new file `fd`, less a set-user-id or
// set-group-id bit whose owner or group the new file could not keep: such a
// bit never passes to the writer's own user or group.
mode_t KeptMode(int fd, mode_t mode, uid_t uid, gid_t gid)
{
    struct stat now {};
    const bool known = ::fstat(fd, &now) == 0;
    if (!known || now.st_uid != uid)
        mode &= ~mode_t(S_ISUID);
    if (!known || now.st_gid != gid)
        mode &= ~mode_t(S_ISGID);
    return mode;
}

// The access list of the file at `path` beyond its mode bits (a user or a
// group granted more, or less, than the mode says); empty when it has none.
std::string AccessList(const std::string& path)
{
    const ssize_t n = ::getxattr(path.c_str(), kAccessList, nullptr, 0);
    if (n <= 0)
        return std::string();
    std::string list(size_t(n), '\0');
    const ssize_t got = ::getxattr(path.c_str(), kAccessList, &list[0], list.size());
    return got == n ? list : std::string();
}

bool Digits(const std::string& s, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

} // namespace

std::string FolderPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WriteTarget(const std::string& path) { return FollowLinks(path).target; }

namespace {

// Why the file `st` describes may not be replaced ("" when it may); `named`
// reaches the same file for the access check.
std::string StatProblem(const struct stat& st, const std::string& named)
{
    if (S_ISDIR(st.st_mode))
        return Reason(EISDIR);
    // A pipe, a device or a socket is never swapped for a file of that name.
    if (!S_ISREG(st.st_mode))
        return "It is not a regular file.";
    // Mode bits rather than access(): root may write anything, but a file
    // that grants nobody write permission was made read-only on purpose.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(named.c_str(), W_OK) != 0)
        return "The file is read-only.";
    return std::string();
}

} // namespace

std::string TargetProblem(const std::string& target)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : Reason(errno);
    return StatProblem(st, target);
}

std::string TakeTarget(const std::string& target, ReplacedFile* kept)
{
    *kept = ReplacedFile();
    // Opened as it stands, a link itself and not what it names; everything
    // below is read from that one object, whatever the name is given meanwhile.
    const int fd = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::string() : Reason(errno);
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0)
        problem = Reason(errno);
    else if (S_ISLNK(st.st_mode))
        problem = "It was made a link to another file while it was written.";
    else
        problem = StatProblem(st, opened);
    if (problem.empty()) {
        kept->exists = true;
        kept->mode = st.st_mode & 07777;
        kept->uid = st.st_uid;
        kept->gid = st.st_gid;
        kept->accessList = AccessList(opened);
    }
    ::close(fd);
    return problem;
}

// Left to its default action the signal the system sends for a write past
// RLIMIT_FSIZE ends the process, and a window's unsaved work (or a
// registration half made) with it; ignored, the write fails with EFBIG.
void FailWritesPastTheSizeLimit()
{
    struct sigaction now {};
    if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL)
        ::signal(SIGXFSZ, SIG_IGN);
}

int MakeTemporary(const std::string& folder, const char* tag, std::string* name, bool readable)
{
    static std::atomic<unsigned> counter{0};
    int err = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path =
            folder + ".vh" + std::to_string(::getpid()) + "_" + tag + std::to_string(counter++) + ".tmp";
        const int access = readable ? O_RDWR : O_WRONLY;
        const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            err = errno;
            if (err == EEXIST)
                continue;   // planted, or another writer's: the next name
            break;
        }
        // Locked at once, never waiting: a lock on it already is a
        // cleaner's that took it for abandoned in the moment before, or one
        // of anyone else who could open it, who could hold it for ever;
        // either way this writer takes another name. A file system without
        // such locks keeps every temporary file from cleaners alike.
        if (gTemporaryMade)
            gTemporaryMade(path);
        const bool locked = LockWholeFile(fd, F_WRLCK, false);
        const bool heldElsewhere = !locked && (errno == EAGAIN || errno == EACCES);
        if (!heldElsewhere && StillNamed(fd, path)) {
            *name = path;
            return fd;
        }
        if (heldElsewhere && StillNamed(fd, path))
            ::unlink(path.c_str());   // its name is this writer's alone
        ::close(fd);
        err = EEXIST;
    }
    errno = err;
    return -1;
}

bool IsProgramTemporary(const std::string& name)
{
    // ".vh" digits "_" [one letter] digits ".tmp"
    if (name.size() < 10 || name.compare(0, 3, ".vh") != 0 || name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    const size_t bar = name.find('_', 3);
    if (bar == std::string::npos || bar > 13 || !Digits(name, 3, bar))
        return false;
    size_t from = bar + 1;
    if (from < name.size() && name[from] >= 'a' && name[from] <= 'z')
        ++from;
    return Digits(name, from, name.size() - 4);
}

int RemoveAbandonedTemporaries(const std::string& folder)
{
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return 0;
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(d))
        if (IsProgramTemporary(e->d_name))
            found.push_back(e->d_name);
    ::closedir(d);
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    int removed = 0;
    for (const std::string& name : found)
        if (RemoveAbandonedTemporary(prefix + name))
            ++removed;
    return removed;
}

bool RemoveAbandonedTemporary(const std::string& path)
{
    // Never through a link, never waiting on a pipe: a regular file only.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Removed while the lock is held, so that no writer takes the name
    // again in between; a file whose lock is held is a live writer's.
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockWholeFile(fd, F_RDLCK, false) &&
                         StillNamed(fd, path) && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

ReplacedFile ReadReplacedFile(const std::string& target)
{
    ReplacedFile old;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return old;
    old.exists = true;
    old.mode = st.st_mode & 07777;
    old.uid = st.st_uid;
    old.gid = st.st_gid;
    old.accessList = AccessList(target);
    return old;
}

std::string GiveKeptAttributes(int fd, const ReplacedFile& old, mode_t withheld)
{
    if (!old.exists) {
        struct stat made {};
        if (withheld && ::fstat(fd, &made) == 0)
            ::fchmod(fd, made.st_mode & 07777 & ~withheld);
        return std::string();
    }
    // Owner and group first (a change of owner clears set-id bits the mode
    // then gives back). A user may not give a file away, but may keep a
    // group of its own; a file system without owners takes the file as it is.
    if (::fchown(fd, old.uid, old.gid) != 0)
        (void)::fchown(fd, uid_t(-1), old.gid);
    ::fchmod(fd, KeptMode(fd, old.mode & ~withheld, old.uid, old.gid));   // a folder that keeps no modes still takes it
    // Its access list too: without it the mode's group bits (the list's
    // mask) would grant the file's group what the list withheld, and the
    // users the list named would lose their access.
    if (!old.accessList.empty() &&
        ::fsetxattr(fd, kAccessList, old.accessList.data(), old.accessList.size(), 0) != 0)
        return "Its access list cannot be kept: " + Reason(errno);
    return std::string();
}

std::string GiveSourceAttributes(int fd, const ReplacedFile& source)
{
    if (::fchown(fd, source.uid, source.gid) != 0)
        return "Its owner and group cannot be kept: " + Reason(errno);
    if (::fchmod(fd, source.mode) != 0)
        return "Its mode cannot be kept: " + Reason(errno);
    if (!source.accessList.empty() &&
        ::fsetxattr(fd, kAccessList, source.accessList.data(), source.accessList.size(), 0) != 0)
        return "Its access list cannot be kept: " + Reason(errno);
    return std::string();
}

void SetTemporaryMadeHook(std::function<void(const std::string& name)> hook) { gTemporaryMade = std::move(hook); }

} // namespace platform
