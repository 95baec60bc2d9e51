// Files written whole or not at all (see atomic_file.h).
#include "platform/atomic_file.h"

#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::function<void(const std::string&)> gBeforeRename;

std::string Reason(int error) { return std::string(std::strerror(error)) + "."; }

} // namespace

std::string ReplaceProblem(const std::string& path)
{
    if (std::string limit = PathLimitText(path); !limit.empty())
        return limit;
    return TargetProblem(path);
}

bool AtomicFile::fail(const std::string& why)
{
    if (error_.empty())
        error_ = why;
    return false;
}

bool AtomicFile::open(const std::string& path, mode_t withheld, bool shareFolder, bool readable)
{
    discard();
    error_.clear();
    FailWritesPastTheSizeLimit();
    target_ = WriteTarget(path);
    if (const std::string problem = ReplaceProblem(target_); !problem.empty())
        return fail(problem);
    if (shareFolder)
        if (const std::string busy = share_.acquire(FolderPart(target_)); !busy.empty())
            return fail(busy);
    // Every write clears what abandoned writes left in the folder it writes
    // to (one read of the folder, small beside the sync of the file).
    RemoveAbandonedTemporaries(FolderPart(target_));
    fd_ = MakeTemporary(FolderPart(target_), "s", &temporary_, readable);
    if (fd_ < 0) {
        const int e = errno;
        temporary_.clear();
        return fail(Reason(e));
    }
    // The replaced file's mode is given at commit: until then the file stays
    // as made, so an encoder may open it again by its descriptor's name.
    old_ = ReadReplacedFile(target_);
    withheld_ = withheld;
    return true;
}

bool AtomicFile::write(const char* data, size_t size)
{
    if (fd_ < 0 || !error_.empty())
        return fail("The file is not open.");
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(Reason(n < 0 ? errno : ENOSPC));
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool AtomicFile::commit()
{
    if (fd_ < 0 || !error_.empty()) {
        discard();
        return fail("The file is not open.");
    }
    if (const std::string why = GiveKeptAttributes(fd_, old_, withheld_); !why.empty())
        fail(why);
    if (::fsync(fd_) != 0 && errno != EINVAL)
        fail(Reason(errno));
    if (error_.empty() && gBeforeRename)
        gBeforeRename(target_);
    // Renamed while the temporary file's lock is still held: until it is in
    // place no cleaner may take it for abandoned.
    if (error_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail(Reason(errno));
    if (!error_.empty()) {
        discard();
        return false;
    }
    temporary_.clear();
    const int closed = ::close(fd_);
    fd_ = -1;
    share_.release();
    // The rename stands; a close that fails after the sync loses nothing.
    (void)closed;
    return true;
}

void AtomicFile::discard()
{
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());   // before the lock goes with the descriptor
    temporary_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    share_.release();
}

void SetBeforeRenameHook(std::function<void(const std::string&)> hook) { gBeforeRename = std::move(hook); }

} // namespace platform
