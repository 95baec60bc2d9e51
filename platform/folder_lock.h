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
// Both are kernel locks on the folder itself (flock), so they end with their
// holder however that ends, hold whatever path spelling names the folder, and
// the folder gets no file of its own for them. The writes of a run go on
// under the run's own lock: a folder this process holds is open to its
// writers, a library's that links its own copy of this file included.
#include <string>

namespace platform {

// The reason a writer gives when a run of another holder writes into the folder.
inline constexpr const char* kFolderBusyWriteText = "A batch run is writing its results into this folder.";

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

private:
    int fd_ = -1;
};

// A writer's hold on the folder it writes into (shared with other writers).
class FolderWriteShare {
public:
    FolderWriteShare() = default;
    ~FolderWriteShare() { release(); }
    FolderWriteShare(const FolderWriteShare&) = delete;
    FolderWriteShare& operator=(const FolderWriteShare&) = delete;
    // "" when a file may be written into `folder` ("" the current folder):
    // no run of another holder writes there. A folder that cannot be opened
    // is left to the write itself to refuse.
    std::string acquire(const std::string& folder);
    void release();

private:
    int fd_ = -1;
};

} // namespace platform
