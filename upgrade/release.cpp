// The release folder, checked once and then used through its descriptors.
#include "upgrade/release.h"

#include "platform/folders.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upgrade {

ReleaseFolder::~ReleaseFolder() { Close(); }

// Closes each recorded descriptor, skipping -1 entries, and the folder's own descriptor. This lets
// Open be called again on the same object.
void ReleaseFolder::Close()
{
    for (const auto& [name, fd] : files_)
        if (fd >= 0) ::close(fd);
    files_.clear();
    problems_.clear();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

std::string ReleaseFolder::Open(const std::string& folder)
{
    Close();
    path_ = folder;
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    std::string why;
    folder_ = platform::OpenTrusted(path_, O_RDONLY | O_DIRECTORY, &why);
    if (folder_ < 0) return "the release folder " + path_ + " is not used: " + (why.empty() ? std::strerror(errno) : why);
    // closedir also closes the descriptor fdopendir took over. The listing therefore runs on a
    // duplicate, and folder_ stays open for fstatat.
    const int listing = ::dup(folder_);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return "the release folder " + path_ + " cannot be read: " + std::strerror(errno);
    }
    std::string problem;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string entry = platform::JoinPath(path_, name);
        // Each entry as the installation's: itself and where a link leads.
        if (const std::string trust = platform::TrustProblem(entry); !trust.empty()) {
            // A trust problem stops the walk and becomes Open's result. Problems with single files
            // below only go into problems_ and do not fail Open.
            problem = "the release folder " + path_ + " is not used: " + trust;
            break;
        }
        // The name is recorded as -1 before further checks. Holds is then true for entries of any
        // kind, and Problem can later give the reason there is no descriptor.
        files_[name] = -1;
        struct stat st {};
        // Flags 0 follow a symbolic link, so a link that leads to a regular file counts as one.
        if (::fstatat(folder_, name.c_str(), &st, 0) != 0) {
            problems_[name] = entry + ": " + std::strerror(errno);
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            problems_[name] = entry + ": It is not a regular file";
            continue;
        }
        // Opened through the check's own walk: what is read later is what
        // was checked. An unreadable file is named when it is needed.
        std::string unread;
        files_[name] = platform::OpenTrusted(entry, O_RDONLY | O_NONBLOCK, &unread);
        if (files_[name] < 0) problems_[name] = unread.empty() ? entry + ": " + std::strerror(errno) : unread;
    }
    ::closedir(dir);
    return problem;
}

int ReleaseFolder::File(const std::string& name) const
{
    const auto it = files_.find(name);
    return it == files_.end() ? -1 : it->second;
}

std::string ReleaseFolder::ThroughDescriptor(const std::string& name) const
{
    const int fd = File(name);
    // The "/proc/self/fd/N" path names this process's open descriptor, so a reader given it opens
    // the file the check opened.
    return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
}

bool ReleaseFolder::Holds(const std::string& name) const { return files_.count(name) != 0; }

std::string ReleaseFolder::Problem(const std::string& name) const
{
    // A name the folder does not hold gets the system's ENOENT text, so callers get a reason for
    // every name.
    if (!Holds(name)) return platform::JoinPath(path_, name) + ": " + std::strerror(ENOENT);
    const auto it = problems_.find(name);
    return it == problems_.end() ? std::string() : it->second;
}

} // namespace upgrade
