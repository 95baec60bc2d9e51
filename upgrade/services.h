#pragma once
// The services the upgrade script is built from: file operations, the
// registration of a component through its self-registration entry point
// (in a child process), special folders, the shown release number and the
// handling of the signals that end the tool. The registration reports its
// own failures in a message box; the results returned here let the script
// stop and report an upgrade that did not complete.
#include <functional>
#include <string>

#include "platform/atomic_file.h"
#include "thumbctl/control/host/registry_lock.h"

namespace upgrade {

// Title of every message the tool shows.
inline constexpr const char* kUpgradeTitle = "Sorvanta Upgrade";
// Title of the registration messages: the program's name.
inline constexpr const char* kProgramName = "SorvantaUpgrade";
// The main program's file name, in the release and in the installation.
inline constexpr const char* kProgramFile = "Sorvanta";
// The registration helper, installed and shipped beside the tool.
inline constexpr const char* kRegistrationHelperFile = "norvikel-regsvr";

// ---- File operations ------------------------------------------------------

// Operation codes by name ("MoveFile" 1, "CopyFile" 2, "DeleteFile" 3,
// "RenameFile" 4); any other text, compared exactly, is 0.
int FileOperationCode(const std::string& operation);

// Flag of the file operations: existing targets are replaced without asking.
inline constexpr int kNoConfirmation = 16;

// Runs one file operation. A target ending in '/' is a folder that receives
// the file under its own name; missing target folders are created. A copy is
// written by the system's one writer (platform::AtomicFile): into a hidden
// temporary file of the writer's choosing in the target's folder, renamed
// over the target, so a running program or a loaded library is replaced
// whole and a failed copy leaves the old file as it was; a read-only
// target, or one that is no regular file, is refused, by a move or rename
// too. Returns "" on success, else the reason.
std::string ShellFileOperation(const std::string& operation, const std::string& from,
                               const std::string& to, int flags);

// The target a copy of `from` to `to` writes (folder targets completed).
std::string CopyTarget(const std::string& from, const std::string& to);

// Copies the regular file `from` over `target` through the one writer:
// synced, renamed over the target (a link's target for a symbolic link),
// whose folder is synced too: the target has its old contents or the new
// ones, never a part. The copy's mode is explicit, not the umask's nor the
// replaced file's: 0755 when the source may be run by anyone, else 0644
// (every user of the installation runs or reads it); the replaced file's
// owner and group are kept where the system allows. With keepOwner (a
// backup, which must be faithful) the mode, owner, group and access list
// follow the source exactly; when they cannot be kept, the copy fails.
// Returns "" or the reason; on failure the writer's temporary file is gone.
std::string CopyThrough(const std::string& from, const std::string& target, bool keepOwner = false);
// CopyThrough in two steps, for a caller that records the temporary file
// the writer chose before anything changes: OpenCopy makes and locks the
// temporary file for `target` in *out ("" or the reason: a read-only file,
// no regular file, a folder that takes no file), FinishCopy fills it from
// `from` and puts it in place.
std::string OpenCopy(platform::AtomicFile* out, const std::string& target);
std::string FinishCopy(const std::string& from, platform::AtomicFile* out, bool keepOwner = false);
// FinishCopy from the open regular file `in` (read from its start), named
// `from` in messages: a file of the release is copied through the
// descriptor its check opened, never by its name again.
std::string FinishCopyFrom(int in, const std::string& from, platform::AtomicFile* out, bool keepOwner = false);

// Syncs a folder, so that the renames, links and removals made in it so far
// are on the disk before a later journal record relies on them. "" or the
// reason. SyncFolderOf syncs the folder that holds `path`.
std::string SyncFolder(const std::string& folder);
std::string SyncFolderOf(const std::string& path);

// ---- Registration ---------------------------------------------------------

// How long a registration may run: it ends a library that hangs. Longer by
// far than any wait of the helper's own (the class registry's lock), so
// that the helper's words on a busy registry reach the user, and than a
// slow registration on a loaded machine (a sanitizer build's took 21 s).
inline constexpr int kRegistrationTimeoutMs = 12 * host::kRegistryLockWaitMs;
static_assert(kRegistrationTimeoutMs > 2 * host::kRegistryLockWaitMs, "the helper's own lock wait must end first");

// Registers (command "r") or unregisters ("u") the component at `path` by
// running the registration helper (`helper`; "" = the one beside this
// program) in a child process, which loads the library and calls its
// DllRegisterServer or DllUnregisterServer. `registry`, when given, is the
// class registry file the child writes (else the one it finds itself). The
// child is killed when it has not ended after timeoutMs, or when the tool is
// asked to stop, so nothing of it outlives the call. Shows the failure
// messages itself, each followed by what the helper said on its standard
// error; returns true when the entry point ran to its end and reported
// success. On a failure *reason (when given) is what the helper said, else
// the message shown.
bool RegUnregServer(const std::string& path, const std::string& command,
                    int timeoutMs = kRegistrationTimeoutMs, const std::string& helper = "",
                    const std::string& registry = "", std::string* reason = nullptr);

// From now on the program `program` (a path, as passed to the calls here)
// is run from the descriptor `fd` (fexecve) and never by its name: the
// file the release folder's check opened. fd -1 forgets it.
void RunFromDescriptor(const std::string& program, int fd);

// Path of the user's class registry the helper writes ("" with *error when
// the helper cannot tell).
std::string ClassRegistryPath(const std::string& helper, std::string* error);
// Path of the class registry of the installation that holds `module`, which
// every user of it reads ("" with *error when the helper cannot tell).
std::string InstallationRegistryPath(const std::string& helper, const std::string& module, std::string* error);

// The file a path names once every symbolic link on its last part is
// followed (a dangling link: the file it would name); the path itself when
// it is no link, or a link that may not be followed
// (platform/link_follower.h).
std::string ResolvedPath(const std::string& path);

// Called with true while a registration runs and false after it (the window
// shows the busy pointer); empty by default.
void SetBusyPointerHandler(std::function<void(bool)> handler);

// ---- Special folders ------------------------------------------------------

// Folder identifiers the tool asks for.
enum SystemFolderId : int {
    kFolderSystem = 37,
    kFolderProgramFiles = 38,
};

// The Program Files folder of an installation: the folder that holds
// "Calverdine". Under an installation prefix that is "<prefix>/lib" (where
// architecture-dependent files belong); earlier releases installed into
// "<prefix>/share", and an installation found there is upgraded in place.
// ProgramFilesOfPrefix gives the one of the two that holds an installed
// program, else "<prefix>/lib".
std::string ProgramFilesOfPrefix(const std::string& prefix);
// Sets the Program Files folder (the tool's --prefix; tests). Empty: the
// user's own installation, under the prefix "~/.local" (an earlier
// release's in the user's data folder, $XDG_DATA_HOME or ~/.local/share).
void SetProgramFilesFolder(const std::string& folder);

// Why this user may not upgrade the installation under the Program Files
// folder `programFiles`, "" when it may: every folder from the root down to
// "Calverdine", every folder and file in it and every link in it (and where
// the link leads) must belong to this user or root and be closed to others
// (platform::TrustProblem); else whoever owns or may write one could swap in
// code that the registration then runs with this user's rights. Folders and
// files of the installation that this user owns and an earlier release left
// open to the group or to all (made at umask 002) are closed first (their
// mode less write permission for group and others). An installation that is not there
// yet is no problem.
std::string InstallationTrustProblem(const std::string& programFiles);

// The Program Files folder the installation is looked for in, whether it
// exists or not: the one set, else the user's own.
std::string SearchedProgramFiles();

// Why `path` is not found, in the system's words: the first part of it, from
// the root down, that is missing or cannot be looked into, with the system's
// reason ("<part>: <reason>"); a folder or anything else but a regular file
// where the file belongs is named too. "" when the file is there.
std::string WhyNotFound(const std::string& path);

// Path of a special folder, or "" when it does not exist (or the id is none
// of the above). The system folder (where the program loads its libraries
// from) is the installed program's own folder, "Calverdine/Sorvanta" under
// the Program Files folder.
std::string FindSystemFolder(int csidl);

// ---- Version text ---------------------------------------------------------

// The release number shown for a file version "a.b.c.d": "a.b.d"
// ("2.5.0.3" shows as "2.5.3", "2.10.0.3" as "2.10.3"). A text that is not
// four dot-separated parts is shown as it is.
std::string ShownVersion(const std::string& fileVersion);

// ---- Signals --------------------------------------------------------------

// From here on SIGINT, SIGTERM and SIGHUP only note that the tool is to stop
// (the script then rolls back and the caller ends the tool with that signal);
// RestoreStopSignals puts the default handling back.
void CatchStopSignals();
void RestoreStopSignals();
// The stop signal received since CatchStopSignals, or 0.
int StopSignal();

} // namespace upgrade
