// The batch lock of a folder and the writers' share of it (see folder_lock.h).
#include "platform/folder_lock.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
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

int OpenFolder(const std::string& folder, int mark = 0)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | mark);
}

} // namespace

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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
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
        ::close(fd);
        return busy ? kFolderBusyWriteText : std::string();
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
