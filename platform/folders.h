#pragma once
// Special folders and path building. Paths always use '/', never backslashes.
#include <deque>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Folder our shared libraries are installed in (the program's own folder).
std::string SystemFolder();
void SetSystemFolder(const std::string& folder);   // tests and tools

// The user's data folder; "Calverdine/Utility Files" and "Calverdine/Results"
// live under it. By default UserDataFolder().
std::string BaseFolder();
void SetBaseFolder(const std::string& folder);     // tests and tools

// The user's home folder: $HOME when it is an absolute path this user may
// trust (see TrustProblem; the folder itself this user's own, never the root
// folder), else the password database's entry of this user; "" when there
// is none. Every per-user place is built on this one answer: the user's
// data folder ($XDG_DATA_HOME when it is an absolute path this user may
// trust, else "~/.local/share"), configuration folder ($XDG_CONFIG_HOME,
// else "~/.config") and cache folder ($XDG_CACHE_HOME, else "~/.cache");
// "" when the user has no home. A variable that is passed over (root run
// with another user's HOME: `su` without `-`, `sudo -E`) is named once on
// the standard error with the reason and the folder used instead. All as
// the bytes the system gives, never passed through a Unicode string.
std::string HomeFolder();
std::string UserDataFolder();
std::string UserConfigFolder();
std::string UserCacheFolder();

// Why this user may not keep files at `path` or load code from it, "" when
// it may: every folder from the root down to it, and the file or folder it
// names, belongs to this user (effective uid) or root and no one else may
// write it (a group may, when it is the owner's private group: the owner's
// primary group, of the owner's name, with no other member and no other
// account's primary group); a symbolic link on the way is followed, and it
// and the folders it leads through are checked the same. A folder everyone
// may write whose sticky bit is set (/tmp) is passed only to an entry (or a
// link) of this user or root, which no one else may rename or replace there.
// Each part is opened without following links, relative to the folder before
// it, and checked by its descriptor. A part of the path that does not exist
// ends the check: it would be made by this user (MakeFolders checks again
// once it is made); but one missing in a folder everyone may write is
// refused, as anyone could make it first. The reason names the folder.
std::string TrustProblem(const std::string& path);
// Opens the regular file or folder `path` with `flags` (O_CLOEXEC added)
// once TrustProblem finds nothing against it, through the descriptor the
// check was made on: what is opened is what was checked, whatever is renamed
// meanwhile. -1 with *why (the reason; "" and errno ENOENT when a part is
// missing where this user alone would make it).
int OpenTrusted(const std::string& path, int flags, std::string* why);

// Says once on the standard error that what a variable names is passed
// over, why, and what is used instead ("" for nothing, kLibraryDefault when
// the library that reads the variable takes its own default).
inline constexpr const char* kLibraryDefault = "the library's default is used";
void NamePassedOver(const char* variable, const std::string& value, const std::string& why, const std::string& used);

// Puts the parts of `path` between its slashes ("" and "." left out) before
// those still to walk in `parts`: the walk of a path part by part, shared by
// the trust check and the link follower.
void PushPathParts(const std::string& path, std::deque<std::string>* parts);

// Whether the group `gid` is the private group of the user `owner`, so that
// its write permission lets no other user write (see TrustProblem).
bool IsOwnersPrivateGroup(gid_t gid, uid_t owner);

// Whether the access list of the file or folder `st` describes (`object` a
// name that leads to it) lets a user other than its owner or root write it:
// a user or a group it names, not the owner's private group, given writing
// that its mask passes on.
bool AccessListLetsOthersWrite(const std::string& object, const struct stat& st);

// The folder for this user's scratch files: $TMPDIR when it is an absolute
// path this user may trust (TrustProblem), else "/tmp" (a $TMPDIR passed
// over is named on the standard error as the other variables are).
std::string TempFolder();

// "Utility Files" and "Results" under BaseFolder().
std::string UtilityFolder();
std::string ResultsFolder();

// Joins path pieces with exactly one '/' between them.
std::string JoinPath(const std::string& a, const std::string& b);
template <typename... More>
std::string JoinPath(const std::string& a, const std::string& b, const More&... more)
{
    return JoinPath(JoinPath(a, b), more...);
}

// Folder part of a path with its final '/', or "" when there is none.
std::string FolderOf(const std::string& path);
// File name part of a path.
std::string FileNameOf(const std::string& path);

bool FileExists(const std::string& path);      // a regular file or a folder
bool IsFolder(const std::string& path);

// Makes `folder` and every missing folder above it with mode 0700 whatever
// the umask (folders that exist are left as they are), for this user's own
// files: false with *error ("<folder>: <reason>") when one cannot be made,
// or when the folder is not one this user may trust (TrustProblem: a folder
// of another user, one others may write, a link another user planted).
bool MakeFolders(const std::string& folder, std::string* error = nullptr);
// As MakeFolders, the new folders with the modes the umask gives (folders a
// tool makes for files others read: icon themes, sample files).
bool MakeFoldersForEveryone(const std::string& folder, std::string* error = nullptr);

} // namespace platform
