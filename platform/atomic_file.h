#pragma once
// Files written whole or not at all, and the temporary files that make it so.
//
// An AtomicFile writes into a hidden temporary file beside its target,
// ".vh<pid>_s<n>.tmp", and commit() renames it over the target, so a
// write that fails or a program that is killed never leaves a half-written
// file. It keeps the rules every writer of the system shares
// (write_rules.h: links written through only when no other user could have
// planted them, read-only files refused, the target judged again just
// before the rename, mode, owner and access list kept, a write past the
// file-size limit a failed write, temporary files removed only once their
// writer abandoned them),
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
// upgrade's copies and backups are written here too). The one file written
// in place, the upgrade's journal, is appended through AppendFile below,
// under the same rules.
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
    // Before commit: the file put in place gets exactly `mode` instead of
    // the replaced file's (a file shipped to every user of an
    // installation), its owner and group still kept where the process may,
    // and no access list beyond the mode.
    void setMode(mode_t mode);
    // Before commit: the file put in place gets the mode, owner, group and
    // access list of `source` instead of the replaced file's (a faithful
    // copy: a backup); commit fails when they cannot all be given.
    void copyAttributesOf(const ReplacedFile& source);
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
    std::string GiveAttributes();
    // Judges the target again just before the rename and takes what the new
    // file keeps of it from what stands there now (error() says why not).
    void TakeTargetAgain();
    std::string path_, target_, temporary_, error_;
    int fd_ = -1;
    ReplacedFile old_;   // what the new file keeps, given at commit
    mode_t withheld_ = 0;
    enum class Attributes { Kept, Mode, Source } attributes_ = Attributes::Kept;
    ReplacedFile given_;   // for Mode (its mode) and Source
    FolderWriteShare share_;   // the folder, shared with other writers until the file is in place
};

// A log written by appending records: the one file of the system that is
// not replaced whole, because each record must be on the disk before what it
// announces is done (a journal), and a rename per record would add a
// folder sync to each without making a record any more whole: a record is
// appended and synced, and one that could not be written whole is cut away
// again, so the log only ever holds whole records (a reader passes over a
// last line without its end, which an ended process may leave).
// It keeps the writers' rules that apply to a file written in place:
//   - a symbolic link, a folder, pipe, device or socket at its name is
//     refused, never followed or opened for writing (the log is its
//     writer's own file, made where it is);
//   - a read-only file is refused (root included), at the open and again
//     before every record;
//   - an existing log keeps its mode, owner, group and access list (it is
//     emptied, not replaced); a new one has the mode the umask leaves, less
//     the bits `withheld`;
//   - a write past the process's file-size limit fails (EFBIG) instead of
//     ending the process.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens the log at `path` empty (made when missing); false (error()
    // says why) when it may not be written.
    bool open(const std::string& path, mode_t withheld = 0);
    // Appends the bytes and syncs them; false (error() says why, the log as
    // it was before) when they are not all on the disk.
    bool append(const std::string& bytes);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& why);
    // Whether the open log is still a regular file someone may write (else
    // error() says why).
    bool StillWritable();
    int fd_ = -1;
    std::string error_;
};

// "" when a file may be written at `path` (a path within the system's limits,
// every link on it one that may be written through, and at its target none
// or a regular file that grants write permission), else why not.
std::string ReplaceProblem(const std::string& path);

// Tests only: called with the target between the last write and the rename
// of every commit (nullptr: none).
void SetBeforeRenameHook(std::function<void(const std::string& target)> hook);
// Tests only: called with the target in every commit once the links on the
// way have been judged again, before what stands at the target is (nullptr:
// none).
void SetAfterLinkCheckHook(std::function<void(const std::string& target)> hook);

} // namespace platform
