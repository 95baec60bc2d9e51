#pragma once
// Files written whole or not at all, and the temporary files that make it so.
//
// An AtomicFile writes into a hidden temporary file beside its target,
// ".vh<pid>_s<n>.tmp", and commit() renames it over the target, so a
// write that fails or a program that is killed never leaves a half-written
// file. It keeps the rules every writer of the system shares
// (write_rules.h: links written through, read-only files refused, mode,
// owner and access list kept, a write past the file-size limit a failed
// write, temporary files removed only once their writer abandoned them),
// and besides:
//   - the path is taken byte for byte, as the file system names it, and
//     refused past the system's limits;
//   - no file is written into a folder a batch run of another holder writes
//     into (folder_lock.h): the writer holds the folder's shared lock from
//     open() until the file is in place or dropped.
// Every open clears the temporary files abandoned in the folder it writes to
// (a link's target's), and RemoveAbandonedTemporaries clears those of any
// folder.
// Every whole-file write of the program ends here, whatever it encodes (the
// TIFF library writes the temporary file by its descriptor's name in /proc,
// the other codecs encode into memory first; the class registry and the
// upgrade's copies are written here too).
#include "platform/folder_lock.h"
#include "platform/write_rules.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace platform {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary file for `path`; false (error() says why) when the
    // target cannot be replaced or the folder takes no new file. The file
    // put in place never has the permission bits `withheld` (a file only its
    // owner may write, whatever it replaces or the umask allows).
    // `shareFolder` false leaves the folder's batch lock alone: only for a
    // file whose changes another lock already orders and that no run ever
    // writes (the class registry, whose installation folder the upgrade
    // holds while a registration it runs writes there).
    // `readable`: the temporary file's descriptor reads too (a writer that
    // reads back what it wrote).
    bool open(const std::string& path, mode_t withheld = 0, bool shareFolder = true, bool readable = false);
    // Appends the bytes; false at the first one that could not be written.
    bool write(const char* data, size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    // Renames the finished file over the target; false (the temporary file
    // removed, the target untouched) when that fails.
    bool commit();
    // Removes the temporary file (the target stays as it was).
    void discard();
    bool isOpen() const { return fd_ >= 0; }
    // The temporary file's descriptor (-1 when not open), for an encoder that
    // writes into it itself; it stays this object's to close.
    int descriptor() const { return fd_; }
    const std::string& error() const { return error_; }
    // The file a commit replaces (the link's target for a symbolic link).
    const std::string& target() const { return target_; }
    // The temporary file while open ("" when not).
    const std::string& temporary() const { return temporary_; }

private:
    bool fail(const std::string& why);
    std::string target_, temporary_, error_;
    int fd_ = -1;
    ReplacedFile old_;   // what the new file keeps, given at commit
    mode_t withheld_ = 0;
    FolderWriteShare share_;   // the folder, shared with other writers until the file is in place
};

// "" when a file may be written at `path` (a path within the system's limits,
// and none there or a regular file that grants write permission), else why not.
std::string ReplaceProblem(const std::string& path);

// Tests only: called with the target between the last write and the rename
// of every commit (nullptr: none).
void SetBeforeRenameHook(std::function<void(const std::string& target)> hook);

} // namespace platform
