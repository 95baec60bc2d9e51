#pragma once
// The rules every file writer of the system keeps, in plain system calls.
// The program's writer (atomic_file.h) is built on them, and the analysis
// library, which the program loads by file name and which links no part of
// the program, compiles this same file for its data-file writer: one rule,
// one place, whichever binary writes.
//
//   - a file is written into a temporary file of a fresh name beside it
//     (".vh<pid>_<tag><n>.tmp", made exclusively: a name someone planted is
//     passed over, never opened), then renamed over it;
//   - a symbolic link (a chain of them) is written through, the file it
//     names replaced and the link kept, only when no other user could have
//     planted it or changed where it leads (link_follower.h); otherwise
//     that file is refused, naming the link;
//   - what stands at the target is judged again just before the rename,
//     and the mode and owner kept are those it has then;
//   - only a regular file that grants someone write permission is replaced
//     (root included): a read-only file, a folder, pipe, device or socket
//     stays;
//   - a replaced file keeps its permissions, its access list, and its owner
//     and group where the process may give them; a set-user-id or
//     set-group-id bit whose owner or group could not be kept is dropped. A
//     new file has the permissions the umask leaves;
//   - a write past the process's file-size limit fails as on a full disk,
//     instead of ending the process;
//   - a temporary file is removed by another writer only when its own
//     writer provably abandoned it: each writer holds a lock on its
//     temporary file (an open-file-description lock, which the system drops
//     when the writer ends, however it ends, and which holds across process
//     number spaces and, on a shared folder, across machines), and a
//     temporary file is removed only by whoever can take that lock.
#include <functional>
#include <string>
#include <sys/types.h>

namespace platform {

// The folder part of `path` with its last '/' ("" for a bare name).
std::string FolderPart(const std::string& path);
// The file that writing `path` replaces: `path` itself, or for a symbolic
// link (a chain of them) the file it names (FollowLinks' target; whether the
// link may be written through is ReplaceProblem's, atomic_file.h).
std::string WriteTarget(const std::string& path);
// "" when `target` (a WriteTarget) may be replaced or made, else why not, in
// words ending in a full stop.
std::string TargetProblem(const std::string& target);

// Lets a write past the process's file-size limit fail with EFBIG instead of
// ending the process (a handler of the host's own stays).
void FailWritesPastTheSizeLimit();

// Makes and locks a new temporary file in `folder` ("" the current folder;
// else ending in '/'), ".vh<pid>_<tag><n>.tmp"; its descriptor (write only,
// or with `readable` read and write; close-on-exec) and *name, or -1 with
// errno set.
int MakeTemporary(const std::string& folder, const char* tag, std::string* name, bool readable = false);
// Tests only: called with the name of each temporary file MakeTemporary
// makes, before it is locked (nullptr: none).
void SetTemporaryMadeHook(std::function<void(const std::string& name)> hook);
// True for a name MakeTemporary gives (any process, any tag of letters).
bool IsProgramTemporary(const std::string& name);
// Removes from `folder` the temporary files their writers abandoned (those
// whose lock can be taken); returns how many were removed.
int RemoveAbandonedTemporaries(const std::string& folder);
// Removes the one temporary file `path` (a name MakeTemporary gave, as a
// journal recorded it) when its writer abandoned it; true when it was
// removed. A live writer's file, a link, or anything not a regular file stays.
bool RemoveAbandonedTemporary(const std::string& path);

// What a replacement keeps of the file it replaces.
struct ReplacedFile {
    bool exists = false;
    mode_t mode = 0;
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    std::string accessList;   // beyond the mode, as the system stores it
};
ReplacedFile ReadReplacedFile(const std::string& target);
// Judges what stands at `target` now as TargetProblem does, a link there
// included (never followed: refused), and reads into *kept what the new file
// keeps of it from the very object judged (nothing for a missing one); ""
// or why not.
std::string TakeTarget(const std::string& target, ReplacedFile* kept);
// Gives the temporary file `fd` what it keeps of `old` (a new file: its mode
// as made), less the permission bits `withheld`; "" or why not.
std::string GiveKeptAttributes(int fd, const ReplacedFile& old, mode_t withheld);
// Gives the file `fd` exactly the mode, owner, group and access list of
// `source` (a faithful copy: a backup); "" or why not, the owner and group
// included: a copy that cannot keep them is no faithful copy.
std::string GiveSourceAttributes(int fd, const ReplacedFile& source);

} // namespace platform
