// Files written whole or not at all (see atomic_file.h).
#include "platform/atomic_file.h"

#include "platform/link_follower.h"
#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::function<void(const std::string&)> gBeforeRename;
std::function<void(const std::string&)> gAfterLinkCheck;

std::string Reason(int error) { return std::string(std::strerror(error)) + "."; }

} // namespace

std::string ReplaceProblem(const std::string& path)
{
    if (std::string limit = PathLimitText(path); !limit.empty())
        return limit;
    const FollowedPath followed = FollowLinks(path);
    if (!followed.refusal.empty())
        return followed.refusal;
    if (std::string limit = PathLimitText(followed.target); !limit.empty())
        return limit;
    return TargetProblem(followed.target);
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
    path_ = path;
    target_ = WriteTarget(path);
    if (const std::string problem = ReplaceProblem(path); !problem.empty())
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
    attributes_ = Attributes::Kept;
    return true;
}

void AtomicFile::setMode(mode_t mode)
{
    attributes_ = Attributes::Mode;
    given_ = ReplacedFile();
    given_.mode = mode;
}

void AtomicFile::copyAttributesOf(const ReplacedFile& source)
{
    attributes_ = Attributes::Source;
    given_ = source;
}

void AtomicFile::TakeTargetAgain()
{
    // A save takes its time: the link may have been changed, the file made
    // read-only or replaced by something that is no file in the meantime.
    // The rules are kept for what stands there now, and the mode and owner
    // given are those it has now.
    const FollowedPath followed = FollowLinks(path_);
    if (!followed.refusal.empty()) {
        fail(followed.refusal);
        return;
    }
    if (followed.target != target_) {
        fail("It was made a link to another file while it was written.");
        return;
    }
    if (gAfterLinkCheck)
        gAfterLinkCheck(target_);
    // Judged and read from one object, never through a link put there since.
    if (const std::string problem = TakeTarget(target_, &old_); !problem.empty())
        fail(problem);
}

std::string AtomicFile::GiveAttributes()
{
    if (attributes_ == Attributes::Source)
        return GiveSourceAttributes(fd_, given_);
    if (attributes_ == Attributes::Kept)
        return GiveKeptAttributes(fd_, old_, withheld_);
    // The replaced file's owner and group (none for a new file: the
    // writer's), the mode given, no access list.
    ReplacedFile mode = old_;
    if (!mode.exists) {
        mode.exists = true;
        mode.uid = uid_t(-1);
        mode.gid = gid_t(-1);
    }
    mode.mode = given_.mode;
    mode.accessList.clear();
    return GiveKeptAttributes(fd_, mode, withheld_);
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
    // The data first: the sync is the long wait, after which what stands at
    // the target is judged again.
    if (::fsync(fd_) != 0 && errno != EINVAL)
        fail(Reason(errno));
    if (error_.empty() && gBeforeRename)
        gBeforeRename(target_);
    if (error_.empty())
        TakeTargetAgain();
    if (error_.empty())
        if (const std::string why = GiveAttributes(); !why.empty())
            fail(why);
    if (error_.empty() && ::fsync(fd_) != 0 && errno != EINVAL)
        fail(Reason(errno));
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

bool AppendFile::fail(const std::string& why)
{
    error_ = why;
    return false;
}

bool AppendFile::open(const std::string& path, mode_t withheld)
{
    close();
    error_.clear();
    FailWritesPastTheSizeLimit();
    if (const std::string limit = PathLimitText(path); !limit.empty())
        return fail(limit);
    // No O_TRUNC before the checks: a file refused stays as it was.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0666 & ~withheld);
    if (fd < 0)
        return fail(errno == ELOOP ? std::string("It is a symbolic link.") : Reason(errno));
    fd_ = fd;
    if (!StillWritable() || ::ftruncate(fd_, 0) != 0) {
        const std::string why = error_.empty() ? Reason(errno) : error_;
        close();
        return fail(why);
    }
    return true;
}

bool AppendFile::StillWritable()
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return fail(Reason(errno));
    if (!S_ISREG(st.st_mode))
        return fail("It is not a regular file.");
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return fail("The file is read-only.");
    return true;
}

bool AppendFile::append(const std::string& bytes)
{
    if (fd_ < 0)
        return fail("The file is not open.");
    error_.clear();
    if (!StillWritable())
        return false;
    const off_t before = ::lseek(fd_, 0, SEEK_END);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(Reason(n < 0 ? errno : ENOSPC));
            // What part of the record went in is cut away again: the log
            // holds whole records only.
            if (before >= 0)
                (void)::ftruncate(fd_, before);
            return false;
        }
        done += size_t(n);
    }
    if (::fsync(fd_) != 0 && errno != EINVAL)
        return fail(Reason(errno));
    return true;
}

void AppendFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void SetBeforeRenameHook(std::function<void(const std::string&)> hook) { gBeforeRename = std::move(hook); }

void SetAfterLinkCheckHook(std::function<void(const std::string&)> hook) { gAfterLinkCheck = std::move(hook); }

} // namespace platform
