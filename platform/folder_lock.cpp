// The batch lock of a folder and the writers' share of it (see folder_lock.h).
#include "platform/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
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

int OpenFolder(const std::string& folder)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    const int fd = OpenFolder(folder);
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
        const bool busy = errno == EWOULDBLOCK;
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
