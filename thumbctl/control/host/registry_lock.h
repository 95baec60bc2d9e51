#pragma once
// The lock of one change of a class registry file and the clearing of what
// a change ended by force left, shared by the registry's writer
// (registry.cpp) and by the upgrade tool, which puts a registry back after a
// registration it ran was ended. Every change holds the lock while it
// writes the registry through the system's one writer
// (platform/atomic_file.h): a temporary file beside it, renamed into place.
#include <functional>
#include <string>

namespace host {

// How long a change waits for another process's change to end. Whoever
// runs a change in a child process gives it longer than this, so that the
// child's own "locked by another process" is what the user hears.
inline constexpr int kRegistryLockWaitMs = 10000;

// The lock file of the registry file `registry` ("<registry>.lock").
std::string RegistryLockPath(const std::string& registry);

// The lock of one change: a kernel lock (flock) on the lock file, mode 0600
// so that no other user can open it and hold a lock on it. The system drops
// the lock when its holder ends, however it ends; the file itself is removed
// by its holder before the lock is let go, and a file whose holder was
// killed is locked again as it stands. A lock file others may open (an
// earlier release's 0644) or that is not this user's is removed and made
// anew instead.
class RegistryLock {
public:
    RegistryLock() = default;
    ~RegistryLock() { Release(); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    // "" once held, else why not (after waiting up to waitMs for a holder).
    std::string Take(const std::string& lockPath, int waitMs = kRegistryLockWaitMs);
    // Removes the lock file and lets the lock go.
    void Release();
    // After a Take that failed: whether another process held the lock (else
    // the lock file could not be made or opened at all).
    bool HeldElsewhere() const { return heldElsewhere_; }

private:
    void Close();
    int fd_ = -1;
    bool heldElsewhere_ = false;
    std::string path_;
};

// Runs `hook` with the lock file's path in every Take between its open of
// the lock file and its lock (tests: a lock file removed or replaced there
// is never taken as held); empty removes it.
void SetLockTakeHook(std::function<void(const std::string&)> hook);

// Removes the temporary files changes of the registry abandoned in its
// folder (those of a change ended by force); call it while holding the
// registry's lock. "" or the first reason one stayed.
std::string RemoveRegistryLeftovers(const std::string& registry);

// The folder holding `path`, without its last '/' ("." for a bare name, "/"
// at the root), and the name within it: the registry's, its lock's and its
// lookups' one spelling of both.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

} // namespace host
