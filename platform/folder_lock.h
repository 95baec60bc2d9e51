#pragma once
// Who may write into a folder while a batch run writes its results there.
//
// A batch run (and Generate Output) holds its folder's lock (FolderLock) for
// every write it makes: its table, data files, pictures and legends. Every
// other write of the program into that folder, whatever it writes (Save Data,
// a plot window's Save, the editor's images, the tools' outputs, in this
// program or another one), is refused while the lock is held elsewhere:
// otherwise a file the run says it wrote would be replaced by another part's
// or another analysis's file of the same name. A writer holds the folder's
// shared lock (FolderWriteShare) from the moment it decides to write until
// its file is in place, so a run cannot start in between either.
//
// Both are kernel locks (flock), so they end with their holder however that
// ends and hold whatever path spelling names the folder. The writes of a run
// go on under the run's own lock: a folder this process holds is open to its
// writers, a library's that links its own copy of this file included.
//
// Anyone who may open a folder may lock it, so a lock decides about a write
// only when its holder may make that write. The lock on the folder itself is
// taken as before (runs of earlier releases know no other), but its holders
// are looked up (/proc/locks, and each holder's credentials) and one held by
// one who may not write into the folder keeps neither a writer nor a run
// out. Where such a one may open the folder, a lock file in it
// (".batch-run.lock") decides as well: a run holds it exclusively, and a
// writer shares it (and makes it, where it cannot hold the folder's own
// lock), so that two runs, or a run and a writer, still exclude each other. Only those who may
// write into the folder may open it: it is made with the folder's owner and
// group where the maker may give them, readable and writable by exactly the
// classes of users that may write there, and a lock file anyone else may
// open (another owner, more permissions, an access list, more than one
// name, no regular file), or that only such others hold, is made anew. The
// last to let go of it removes it. A run that cannot take the lock because
// a user other than this one or root holds it says that another user holds
// it, never that a batch run writes there.
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace platform {

// The reason a writer gives when a run of another holder writes into the folder.
inline constexpr const char* kFolderBusyWriteText = "A batch run is writing its results into this folder.";

// A process that holds a kernel lock (flock) on a file.
struct LockHolder {
    pid_t pid = 0;
    bool exclusive = false;
    bool known = false;   // the credentials below could be read
    // The process that took the lock has ended: a descriptor it handed on
    // holds it. No run holds its lock that way (its descriptor is its own and
    // closed on exec), and who holds it now cannot be told, so such a lock
    // decides nothing about writes.
    bool gone = false;
    uid_t uid = 0;        // effective
    gid_t gid = 0;        // effective
    // The real ones: a set-user-ID program run with the lock's descriptor
    // (su at its prompt) has another effective uid than the user who took
    // the lock, who is still its real one. A holder may write only where
    // both may.
    uid_t realUid = 0;
    gid_t realGid = 0;
    std::vector<gid_t> groups;
};
// The holders of flock locks on the file `file` describes (waiters left out).
std::vector<LockHolder> LockHolders(const struct stat& file);
// Whether `holder` may make files in the folder `folder` describes, by its
// effective and by its real identity alike.
bool MayWriteInto(const LockHolder& holder, const struct stat& folder);
// Whether the flock locks on the open file `fd` are held only by processes
// that may not write into the folder `folder` (where a write would replace
// the file): such locks decide nothing about that write. False when a
// holder may, or cannot be told.
bool HeldOnlyByNonWriters(int fd, const std::string& folder);
// The text that says a user other than this one holds a folder's lock.
std::string OtherUserHoldsText(uid_t uid);

// The batch lock of a folder: one run at a time writes into it.
class FolderLock {
public:
    enum class Result { Held, Busy, Unavailable };
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Held: this run holds the folder; Busy: another run or a writer does;
    // Unavailable: the folder cannot be opened.
    Result acquire(const std::string& folder);
    bool held() const { return fd_ >= 0; }
    // After Busy: what says who holds the folder: `runText` when it is a run
    // of this user or root, else the text naming the other user.
    std::string busyText(const char* runText) const;

private:
    int fd_ = -1;       // the folder
    int lockFd_ = -1;   // its lock file, where one is needed
    std::string busyText_;
};

// A writer's hold on the folder it writes into (shared with other writers).
class FolderWriteShare {
public:
    FolderWriteShare() = default;
    ~FolderWriteShare() { release(); }
    FolderWriteShare(const FolderWriteShare&) = delete;
    FolderWriteShare& operator=(const FolderWriteShare&) = delete;
    // "" when a file may be written into `folder` ("" the current folder):
    // no run of another holder writes there (a lock held by one who may not
    // write into the folder does not count, on the folder or its lock file). Else kFolderBusyWriteText, or
    // OtherUserHoldsText when the holder is a user other than this one or
    // root. A folder that cannot be opened is left to the write itself to
    // refuse.
    std::string acquire(const std::string& folder);
    void release();

private:
    int fd_ = -1;       // the folder
    int lockFd_ = -1;   // its lock file, where one is needed
};

} // namespace platform
