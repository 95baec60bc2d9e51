// Scratch files and folders of this user's own (see scratch_files.h).
#include "platform/scratch_files.h"

#include "platform/folders.h"
#include "platform/write_rules.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The folder scratch is made in, ending in '/'.
std::string ScratchParent(const std::string& folder)
{
    std::string in = folder.empty() ? TempFolder() : folder;
    if (in.empty() || in.back() != '/') in += '/';
    return in;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes everything in the open folder `dir`, never through a link: a
// link is removed as the link it is. False when something stayed.
bool RemoveContents(int dir, int depth = 0)
{
    const int listing = ::dup(dir);
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!d) {
        if (listing >= 0) ::close(listing);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(d);
    bool all = true;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                if (depth < 64) RemoveContents(sub, depth + 1);
                ::close(sub);
            }
            all &= ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0;
        } else {
            all &= ::unlinkat(dir, name.c_str(), 0) == 0;
        }
    }
    return all;
}

// Removes the folder `path` with all it holds when it is still the folder
// `expected` (a folder, never a link); true when it is gone.
bool RemoveFolder(const std::string& path, const struct stat& expected)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool same = ::fstat(fd, &st) == 0 && SameFile(st, expected);
    if (same) RemoveContents(fd);
    ::close(fd);
    return same && ::rmdir(path.c_str()) == 0;
}

} // namespace

bool StillNames(int fd, const std::string& name)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(name.c_str(), &named) == 0 && SameFile(open, named);
}

int MakeScratchFile(const char* tag, std::string* name, const std::string& folder)
{
    const std::string in = ScratchParent(folder);
    FailWritesPastTheSizeLimit();
    RemoveAbandonedScratch(in);
    return MakeTemporary(in, tag, name, true);
}

void RemoveScratchFile(int fd, const std::string& name)
{
    if (fd < 0) return;
    // Removed while the lock is held, so that no cleaner takes it meanwhile.
    if (!name.empty() && StillNames(fd, name)) ::unlink(name.c_str());
    ::close(fd);
}

bool ScratchFolder::make(std::string* error, const std::string& parent)
{
    remove();
    const std::string in = ScratchParent(parent);
    RemoveAbandonedScratch(in);
    static std::atomic<unsigned> counter{0};
    int err = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = in + ".vh" + std::to_string(::getpid()) + "_d" + std::to_string(counter++) + ".tmp";
        if (::mkdir(path.c_str(), 0700) != 0) {
            err = errno;
            if (err == EEXIST) continue;   // planted, or another maker's: the next name
            break;
        }
        // Held at once. A cleaner that took the new folder for abandoned in
        // the moment before holds it until it has removed it, and one that
        // removed it may have let another maker make the name again: then
        // this maker takes another name.
        struct stat made {}, now {};
        auto lock = std::make_unique<FolderLock>();
        if (::lstat(path.c_str(), &made) != 0 || lock->acquire(path) != FolderLock::Result::Held ||
            ::lstat(path.c_str(), &now) != 0 || !S_ISDIR(now.st_mode) || !SameFile(made, now)) {
            err = EEXIST;
            continue;
        }
        lock_ = std::move(lock);
        path_ = path;
        return true;
    }
    if (error) *error = "cannot make a scratch folder in " + in + ": " + std::strerror(err);
    return false;
}

void ScratchFolder::remove()
{
    if (path_.empty()) return;
    struct stat st {};
    // Removed while it is held, so that no cleaner takes it meanwhile.
    if (::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveFolder(path_, st);
    lock_.reset();
    path_.clear();
}

int RemoveAbandonedScratch(const std::string& folder)
{
    int removed = RemoveAbandonedTemporaries(folder);
    const std::string in = folder.empty() ? std::string("./") : ScratchParent(folder);
    DIR* d = ::opendir(in.c_str());
    if (!d) return removed;
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(d))
        if (IsProgramTemporary(e->d_name)) found.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : found) {
        const std::string path = in + name;
        struct stat st {}, now {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // A folder whose maker lives is held: its lock cannot be taken.
        FolderLock lock;
        if (lock.acquire(path) != FolderLock::Result::Held) continue;
        if (::lstat(path.c_str(), &now) == 0 && SameFile(st, now) && RemoveFolder(path, now)) ++removed;
    }
    return removed;
}

} // namespace platform
