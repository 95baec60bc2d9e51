// The batch lock of a folder and the writers' share of it (see folder_lock.h).
#include "platform/folder_lock.h"

#include "platform/scratch_files.h"
#include "platform/write_rules.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/sysmacros.h>
#include <vector>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
// or lock file `id`: one with the batch lock's mark, which the system lists
// with the exclusive lock it holds (/proc/self/fdinfo). A library that links
// its own copy of these files (the analysis library, loaded by file name)
// sees its program's run this way, where the table above is its copy's own;
// a lock taken on the folder by other code stays another holder's.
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
            holder->realUid = uid_t(real);
            uid = true;
        } else if (line.rfind("Gid:", 0) == 0 && (in >> real >> effective)) {
            holder->gid = gid_t(effective);
            holder->realGid = gid_t(real);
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

// Who holds a lock this process could not take, as far as writes into the
// folder `folder` are concerned.
struct Holding {
    bool counts = false;   // a holder that may write there, or one that cannot be told
    uid_t other = 0;       // a user other than this one or root that may, when all that count are such
};

// The user a holder stands for: the one who started it where a set-user-ID
// program made it root.
uid_t Taker(const LockHolder& h) { return h.uid != 0 ? h.uid : h.realUid; }

// Judges the holders of a lock (`exclusiveOnly`: its exclusive ones only).
// A holder that may not write into the folder, or one whose process has
// ended, counts for nothing; a lock held by no one the system lists (let go
// meanwhile) counts, as it did a moment ago.
Holding Judge(const std::vector<LockHolder>& holders, const struct stat& folder, bool exclusiveOnly)
{
    Holding judged;
    bool listed = false, ours = false;
    for (const LockHolder& h : holders) {
        if (exclusiveOnly && !h.exclusive) continue;
        listed = true;
        if (h.gone || (h.known && !MayWriteInto(h, folder))) continue;
        judged.counts = true;
        if (!h.known || Taker(h) == ::geteuid() || Taker(h) == 0) ours = true;
        else judged.other = Taker(h);
    }
    if (ours) judged.other = 0;
    judged.counts = judged.counts || !listed;
    return judged;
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
        if (!h.known || Taker(h) == ::geteuid() || Taker(h) == 0) return "";
        other = Taker(h);
    }
    return other == 0 ? std::string() : OtherUserHoldsText(other);
}

// The text a writer gives for a lock that counts.
std::string WriterText(const Holding& h)
{
    return h.other ? OtherUserHoldsText(h.other) : std::string(kFolderBusyWriteText);
}

// The lock file of a folder, beside the lock on the folder itself: the one
// that decides, where the folder's own lock does not (folder_lock.h).
constexpr const char* kLockFileName = ".batch-run.lock";

std::string LockFilePath(const std::string& folder)
{
    if (folder.empty()) return kLockFileName;
    return folder.back() == '/' ? folder + kLockFileName : folder + "/" + kLockFileName;
}

bool HasAccessList(const std::string& path)
{
    return ::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

// Whether one who may not write into the folder `st` (at `path`) may open
// it, and so hold the lock on the folder itself.
bool NonWritersMayOpen(const struct stat& st, const std::string& path)
{
    const mode_t m = st.st_mode;
    return ((m & S_IRUSR) && !(m & S_IWUSR)) || ((m & S_IRGRP) && !(m & S_IWGRP)) ||
           ((m & S_IROTH) && !(m & S_IWOTH)) || HasAccessList(path.empty() ? "." : path);
}

// Whether the user `uid` may make files in the folder `folder` describes,
// with the groups the user database gives it.
bool UserMayWriteInto(uid_t uid, const struct stat& folder)
{
    LockHolder user;
    user.uid = uid;
    user.gid = gid_t(-1);
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        user.gid = found->pw_gid;
        int n = 64;
        user.groups.resize(size_t(n));
        if (::getgrouplist(found->pw_name, found->pw_gid, user.groups.data(), &n) < 0) {
            user.groups.resize(size_t(n));
            if (::getgrouplist(found->pw_name, found->pw_gid, user.groups.data(), &n) < 0) n = 0;
        }
        user.groups.resize(size_t(n));
    }
    user.realUid = user.uid;
    user.realGid = user.gid;
    return MayWriteInto(user, folder);
}

// Whether no one but those who may write into the folder `folder` may open
// the lock file `st` (at `path`): a regular file of one name, of such a
// user or root, that grants nothing to a class of users that may not write
// there and has no access list. Its owner decides who may open it, and may
// write into the folder anyway.
bool OnlyWritersMayOpen(const struct stat& st, const struct stat& folder, const std::string& path)
{
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    if (folder.st_mode & S_IWOTH) return true;   // everyone may write there
    if (st.st_mode & S_IRWXO) return false;
    if ((st.st_mode & S_IRWXG) && !(st.st_gid == folder.st_gid && (folder.st_mode & S_IWGRP))) return false;
    if (HasAccessList(path)) return false;
    return st.st_uid == 0 || st.st_uid == ::geteuid() || UserMayWriteInto(st.st_uid, folder);
}

// Gives a new lock file the owner and mode that let exactly those who may
// write into the folder open it: the folder's owner and group where this
// process may give them, read and write for each class that may write.
void GiveLockFileItsOwners(int fd, const struct stat& folder)
{
    if (::geteuid() == 0 && (folder.st_mode & S_IWUSR)) (void)::fchown(fd, folder.st_uid, folder.st_gid);
    else if (folder.st_mode & S_IWGRP) (void)::fchown(fd, uid_t(-1), folder.st_gid);
    struct stat now {};
    mode_t mode = S_IRUSR | S_IWUSR;
    if ((folder.st_mode & S_IWGRP) && ::fstat(fd, &now) == 0 && now.st_gid == folder.st_gid)
        mode |= S_IRGRP | S_IWGRP;
    if (folder.st_mode & S_IWOTH) mode |= S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    (void)::fchmod(fd, mode);
}

// What became of a try to take a folder's lock file.
struct LockFileTry {
    int fd = -1;               // held
    bool counts = false;       // held by one who counts (`holding` says who)
    Holding holding;
    bool ownRun = false;       // held by a run of this process
    bool unavailable = false;  // no lock file can be had there
};

// Whether the lock file `file` is held by one who counts for a lock of this
// kind (`exclusive`: a run's, which any holder keeps out; else a writer's,
// which only a run keeps out), with out->holding saying who; false when its
// holders count for nothing, or (out->ownRun) when it is this process's run.
bool HeldByOneWhoCounts(const struct stat& file, const struct stat& folder, bool exclusive, LockFileTry* out)
{
    if (ThisProcessHoldsTheBatchLock({file.st_dev, file.st_ino})) {
        out->ownRun = !exclusive;
        out->counts = exclusive;
        return out->counts;
    }
    out->holding = Judge(LockHolders(file), folder, !exclusive);
    out->counts = out->holding.counts;
    return out->counts;
}

// Whether a writer holds the file `file` in any way.
bool HeldByAWriter(const struct stat& file, const struct stat& folder)
{
    for (const LockHolder& h : LockHolders(file))
        if (!h.gone && (!h.known || MayWriteInto(h, folder))) return true;
    return false;
}

// Puts the new lock file `made` (locked) in place of what stands at `path`
// and removes that, unless it turns out to be a folder or a file a writer
// took meanwhile, which is put back. False when it was not put in place.
bool ReplaceWith(const std::string& made, const std::string& path, const struct stat& folder)
{
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0)
        return (errno == EINVAL || errno == ENOSYS) && ::rename(made.c_str(), path.c_str()) == 0;
    struct stat old {};
    const bool keep = ::lstat(made.c_str(), &old) == 0 &&
                      (S_ISDIR(old.st_mode) || (S_ISREG(old.st_mode) && HeldByAWriter(old, folder)));
    return !keep || ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0;
}

// Gives the new lock file `made` the name `path` where nothing stands.
bool PutInPlace(const std::string& made, const std::string& path)
{
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    return (errno == EINVAL || errno == ENOSYS) && ::link(made.c_str(), path.c_str()) == 0;
}

// A new lock file at `path`, of the owner and mode GiveLockFileItsOwners
// gives, locked as asked (`replace`: in place of what stands there); its
// descriptor, or -1 (out->unavailable when no file can be made there).
int MakeLockFile(const std::string& path, const struct stat& folder, bool exclusive, bool replace, LockFileTry* out)
{
    std::string made;
    const int fd = MakeTemporary(FolderPart(path), "l", &made);
    if (fd < 0) {
        out->unavailable = true;
        return -1;
    }
    GiveLockFileItsOwners(fd, folder);
    const bool locked = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    const bool placed = locked && (replace ? ReplaceWith(made, path, folder) : PutInPlace(made, path));
    ::unlink(made.c_str());   // what was replaced, or the new file when it was not put in place
    if (placed && StillNames(fd, path)) return fd;
    ::close(fd);
    return -1;
}

// Takes the lock file of the folder `folder` (at `in`), exclusive for a run
// or shared for a writer. A file only those who may write into the folder
// may open is locked; one held by such a user counts; one anyone else may
// open, or that only such others hold, is made anew; a missing one is made
// (`mayMake`; else nothing is taken, and a file not fit is passed over).
LockFileTry TakeLockFile(const std::string& folder, const struct stat& in, bool exclusive, bool mayMake)
{
    const std::string path = LockFilePath(folder);
    LockFileTry out;
    for (int tries = 0; tries < 100; ++tries) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        const int err = errno;
        struct stat st {};
        const bool stood = fd >= 0 ? ::fstat(fd, &st) == 0 : ::lstat(path.c_str(), &st) == 0;
        const bool fit = stood && OnlyWritersMayOpen(st, in, path);
        if (fd >= 0 && fit && ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
            if (StillNames(fd, path)) {
                out.fd = fd;
                return out;
            }
            ::close(fd);
            continue;
        }
        if (fd >= 0) ::close(fd);
        if (fd >= 0 && fit && LockHolders(st).empty()) continue;   // let go meanwhile
        if (fit && (fd >= 0 || err == EACCES) && (HeldByOneWhoCounts(st, in, exclusive, &out) || out.ownRun))
            return out;
        if (fd < 0 && err != ENOENT && err != EACCES && err != ELOOP) break;
        if (!mayMake) return out;
        if (stood && S_ISDIR(st.st_mode)) break;
        out.fd = MakeLockFile(path, in, exclusive, stood, &out);
        if (out.fd >= 0 || out.unavailable) return out;
    }
    out.unavailable = true;
    return out;
}

// Lets go of a lock file taken by TakeLockFile in the folder open at
// `folderFd`, removing it when no one else holds it (removed while held, so
// that one who opened it meanwhile finds its name gone once it has its
// lock, and takes a new one).
void LetGoOfLockFile(int fd, int folderFd)
{
    if (fd < 0) return;
    struct stat open {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &open) == 0 &&
        ::fstatat(folderFd, kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino)
        ::unlinkat(folderFd, kLockFileName, 0);
    ::close(fd);
}

// Marks the lock file descriptor `fd` as a run's (`run`) or not.
void MarkLockFile(int fd, bool run)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, run ? flags | kBatchLockMark : flags & ~kBatchLockMark);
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
    const Holding h = Judge(LockHolders(st), st, exclusiveOnly);
    return h.counts ? WriterText(h) : std::string();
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

// Whether the identity `uid`, `gid` with `groups` may make files in the
// folder `folder` describes.
static bool IdentityMayWriteInto(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const struct stat& folder)
{
    if (uid == 0) return true;
    if (uid == folder.st_uid) return (folder.st_mode & S_IWUSR) != 0;
    bool member = gid == folder.st_gid;
    for (gid_t g : groups) member = member || g == folder.st_gid;
    if (member) return (folder.st_mode & S_IWGRP) != 0;
    return (folder.st_mode & S_IWOTH) != 0;
}

bool MayWriteInto(const LockHolder& holder, const struct stat& folder)
{
    return IdentityMayWriteInto(holder.uid, holder.gid, holder.groups, folder) &&
           IdentityMayWriteInto(holder.realUid, holder.realGid, holder.groups, folder);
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
    LetGoOfLockFile(lockFd_, fd_);
    ::close(fd_);   // releases the lock
}

FolderLock::Result FolderLock::acquire(const std::string& folder)
{
    if (fd_ >= 0)
        return Result::Held;
    const int fd = OpenFolder(folder, kBatchLockMark);
    struct stat in {};
    if (fd < 0 || ::fstat(fd, &in) != 0) {
        if (fd >= 0) ::close(fd);
        return Result::Unavailable;
    }
    busyText_.clear();
    // Where one who may not write into the folder may open it, the lock
    // file decides; the lock on the folder itself is still taken, for runs
    // that know no other, and counts only when a writer holds it. (One who
    // cannot make the lock file cannot write into the folder either: the
    // lock on the folder itself is then all there is.)
    int lockFd = -1;
    if (NonWritersMayOpen(in, folder)) {
        const LockFileTry taken = TakeLockFile(folder, in, true, true);
        if (taken.counts) {
            ::close(fd);
            busyText_ = taken.holding.other ? OtherUserHoldsText(taken.holding.other) : "";
            return Result::Busy;
        }
        if (taken.fd >= 0) MarkLockFile(lockFd = taken.fd, true);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        const Holding h = busy && lockFd >= 0 ? Judge(LockHolders(in), in, false) : Holding{busy, 0};
        if (lockFd < 0 || h.counts) {
            // A holder that is not this user's or root's run is named as
            // another user's.
            if (busy) busyText_ = lockFd < 0 ? OtherHolderText(fd) : h.other ? OtherUserHoldsText(h.other) : "";
            LetGoOfLockFile(lockFd, fd);
            ::close(fd);
            return busy ? Result::Busy : Result::Unavailable;
        }
    }
    FolderId id;
    if (IdOf(fd, &id)) {
        std::lock_guard<std::mutex> lock(gHeldMutex);
        ++Held()[id];
    }
    fd_ = fd;
    lockFd_ = lockFd;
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
    const bool shared = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    // The run that holds it may be this process's, seen from another copy of
    // this file; a lock held by one who may not write into the folder
    // decides nothing: the write goes ahead.
    const std::string text = shared || errno != EWOULDBLOCK || (IdOf(fd, &id) && ThisProcessHoldsTheBatchLock(id))
                                 ? std::string()
                                 : HolderText(fd, true);
    struct stat in {};
    if (text.empty() && ::fstat(fd, &in) == 0 && NonWritersMayOpen(in, folder)) {
        // The lock file: a run that holds it keeps this writer out. Held
        // (made where missing) when the folder's own lock could not be.
        const LockFileTry taken = TakeLockFile(folder, in, false, !shared);
        if (taken.counts) {
            ::close(fd);
            return WriterText(taken.holding);
        }
        if (taken.fd >= 0) MarkLockFile(lockFd_ = taken.fd, false);
    }
    if (!text.empty()) ::close(fd);
    else fd_ = fd;
    return text;
}

void FolderWriteShare::release()
{
    if (fd_ >= 0) {
        LetGoOfLockFile(lockFd_, fd_);
        ::close(fd_);
    }
    fd_ = -1;
    lockFd_ = -1;
}

} // namespace platform
