// The batch lock of a folder and the writers' share of it (see folder_lock.h).
#include "platform/folder_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/sysmacros.h>
#include <vector>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

using FolderId = std::pair<dev_t, ino_t>;

// The folders whose batch lock this process holds, with how many locks.
std::mutex gHeldMutex;
std::map<FolderId, int>& Held()
{
    static std::map<FolderId, int> held;
    return held;
}

bool IdOf(int fd, FolderId* id)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    *id = {st.st_dev, st.st_ino};
    return true;
}

void Forget(int fd)
{
    FolderId id;
    if (!IdOf(fd, &id))
        return;
    std::lock_guard<std::mutex> lock(gHeldMutex);
    auto it = Held().find(id);
    if (it != Held().end() && --it->second <= 0)
        Held().erase(it);
}

// A batch lock's descriptor is opened non-blocking, which means nothing for
// a folder: that is its mark among the descriptors of the process.
constexpr int kBatchLockMark = O_NONBLOCK;

// Whether a descriptor of this process holds the batch lock of the folder
// `id`: one with the batch lock's mark, which the system lists with the
// exclusive lock it holds (/proc/self/fdinfo). A library that links its own
// copy of these files (the analysis library, loaded by file name) sees its
// program's run this way, where the table above is its copy's own; a lock
// taken on the folder by other code stays another holder's.
bool ThisProcessHoldsTheBatchLock(const FolderId& id)
{
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool held = false;
    while (const dirent* e = ::readdir(fds)) {
        if (held || e->d_name[0] == '.')
            continue;
        const int fd = std::atoi(e->d_name);
        FolderId other;
        if (fd == ::dirfd(fds) || !IdOf(fd, &other) || other != id || !(::fcntl(fd, F_GETFL) & kBatchLockMark))
            continue;
        std::ifstream info("/proc/self/fdinfo/" + std::string(e->d_name));
        for (std::string line; !held && std::getline(info, line);)
            held = line.rfind("lock:", 0) == 0 && line.find("FLOCK") != std::string::npos &&
                   line.find("WRITE") != std::string::npos;
    }
    ::closedir(fds);
    return held;
}

// The credentials of a process, as the system lists them (/proc/PID/status):
// false when they cannot be read (the process has ended, or lives in
// another process namespace).
bool CredentialsOf(pid_t pid, LockHolder* holder)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool uid = false, gid = false;
    for (std::string line; std::getline(status, line);) {
        std::istringstream in(line.substr(line.find(':') == std::string::npos ? 0 : line.find(':') + 1));
        unsigned long real = 0, effective = 0;
        if (line.rfind("Uid:", 0) == 0 && (in >> real >> effective)) {
            holder->uid = uid_t(effective);
            uid = true;
        } else if (line.rfind("Gid:", 0) == 0 && (in >> real >> effective)) {
            holder->gid = gid_t(effective);
            gid = true;
        } else if (line.rfind("Groups:", 0) == 0) {
            for (unsigned long g = 0; in >> g;) holder->groups.push_back(gid_t(g));
        }
    }
    return uid && gid;
}

int OpenFolder(const std::string& folder, int mark = 0)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | mark);
}

// Why a lock on the folder `fd` that this process cannot take is not a
// reason to stay out (""), or the text that says who holds it: a holder that
// may not write into the folder decides nothing about writes there; one of
// another user that may is named as such; this user's or root's is a run.
// `exclusiveOnly`: only exclusive holders count (a writer's share).
std::string HolderText(int fd, bool exclusiveOnly)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return kFolderBusyWriteText;
    const std::vector<LockHolder> holders = LockHolders(st);
    bool counted = false;
    for (const LockHolder& h : holders) {
        if (exclusiveOnly && !h.exclusive) continue;
        counted = true;
        if (h.gone) continue;
        if (!h.known) return kFolderBusyWriteText;
        if (!MayWriteInto(h, st)) continue;
        if (h.uid == ::geteuid() || h.uid == 0) return kFolderBusyWriteText;
        return OtherUserHoldsText(h.uid);
    }
    // Held, but by no one the system lists (let go meanwhile): as before.
    return counted ? std::string() : std::string(kFolderBusyWriteText);
}

// For a run that finds the folder's lock held: "" when a holder is this
// user's or root's (or cannot be told), else the text naming the other
// user that holds it (who may or may not write into the folder).
std::string OtherHolderText(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "";
    uid_t other = 0;
    for (const LockHolder& h : LockHolders(st)) {
        if (!h.known || h.uid == ::geteuid() || h.uid == 0) return "";
        other = h.uid;
    }
    return other == 0 ? std::string() : OtherUserHoldsText(other);
}

} // namespace

std::vector<LockHolder> LockHolders(const struct stat& file)
{
    std::vector<LockHolder> holders;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long>(file.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream in(line);
        std::string number, type, advisory, mode, pid, where;
        if (!(in >> number >> type) || type == "->" || !(in >> advisory >> mode >> pid >> where)) continue;
        if (type != "FLOCK" || where != id) continue;
        LockHolder h;
        h.pid = pid_t(std::atol(pid.c_str()));
        h.exclusive = mode == "WRITE";
        h.known = h.pid > 0 && CredentialsOf(h.pid, &h);
        h.gone = h.pid > 0 && !h.known && ::kill(h.pid, 0) != 0 && errno == ESRCH;
        holders.push_back(h);
    }
    return holders;
}

bool MayWriteInto(const LockHolder& holder, const struct stat& folder)
{
    if (holder.uid == 0) return true;
    if (holder.uid == folder.st_uid) return (folder.st_mode & S_IWUSR) != 0;
    bool member = holder.gid == folder.st_gid;
    for (gid_t g : holder.groups) member = member || g == folder.st_gid;
    if (member) return (folder.st_mode & S_IWGRP) != 0;
    return (folder.st_mode & S_IWOTH) != 0;
}

bool HeldOnlyByNonWriters(int fd, const std::string& folder)
{
    struct stat file {}, in {};
    if (::fstat(fd, &file) != 0 || ::stat(folder.empty() ? "." : folder.c_str(), &in) != 0) return false;
    const std::vector<LockHolder> holders = LockHolders(file);
    for (const LockHolder& h : holders)
        if (!h.gone && (!h.known || MayWriteInto(h, in))) return false;
    return !holders.empty();
}

std::string OtherUserHoldsText(uid_t uid)
{
    return "Another user (uid " + std::to_string(uid) + ") holds the lock of this folder.";
}

std::string FolderLock::busyText(const char* runText) const { return busyText_.empty() ? runText : busyText_; }

FolderLock::~FolderLock()
{
    if (fd_ < 0)
        return;
    Forget(fd_);
    ::close(fd_);   // releases the lock
}

FolderLock::Result FolderLock::acquire(const std::string& folder)
{
    if (fd_ >= 0)
        return Result::Held;
    const int fd = OpenFolder(folder, kBatchLockMark);
    if (fd < 0)
        return Result::Unavailable;
    busyText_.clear();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        // A holder that is not this user's or root's run is named as
        // another user's, whether or not it may write here.
        if (busy) busyText_ = OtherHolderText(fd);
        ::close(fd);
        return busy ? Result::Busy : Result::Unavailable;
    }
    FolderId id;
    if (IdOf(fd, &id)) {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        ++Held()[id];
    }
    fd_ = fd;
    return Result::Held;
}

std::string FolderWriteShare::acquire(const std::string& folder)
{
    release();
    const int fd = OpenFolder(folder);
    if (fd < 0)
        return std::string();
    FolderId id;
    if (IdOf(fd, &id)) {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        if (Held().count(id)) {
            // A run of this process: its own writes.
            ::close(fd);
            return std::string();
        }
    }
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        // The run that holds it may be this process's, seen from another
        // copy of this file.
        const bool busy = errno == EWOULDBLOCK && !(IdOf(fd, &id) && ThisProcessHoldsTheBatchLock(id));
        // A lock held by one who may not write into the folder decides
        // nothing: the write goes ahead.
        const std::string text = busy ? HolderText(fd, true) : std::string();
        ::close(fd);
        return text;
    }
    fd_ = fd;
    return std::string();
}

void FolderWriteShare::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace platform
