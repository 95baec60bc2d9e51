#pragma once
// The release folder the upgrade runs from, opened and checked once: the
// folder, every folder above it and every file in it must be this user's or
// root's and closed to others, as the installation must be, before anything
// of it is read. Its files are then read, copied and run through the
// descriptors that check opened, never by their names again, so that no one
// can put another file in their place afterwards.
#include <map>
#include <string>

namespace upgrade {

class ReleaseFolder {
public:
    ReleaseFolder() = default;
    ~ReleaseFolder();
    ReleaseFolder(const ReleaseFolder&) = delete;
    ReleaseFolder& operator=(const ReleaseFolder&) = delete;

    // Opens and checks `folder`; "" or why it is not used (naming the folder
    // or file another user could change).
    std::string Open(const std::string& folder);
    const std::string& Path() const { return path_; }
    // Descriptor of the regular file `name` of the release as the check
    // opened it; -1 when the release holds no such regular file.
    int File(const std::string& name) const;
    // A path that names that same file through its descriptor
    // ("/proc/self/fd/N"), for readers that take a path; "" when none.
    std::string ThroughDescriptor(const std::string& name) const;
    // Whether the release folder holds an entry `name` at all (of any kind).
    bool Holds(const std::string& name) const;
    // Why File(name) is -1: the file named with the system's reason (missing,
    // no regular file, not readable); "" when it was opened.
    std::string Problem(const std::string& name) const;

private:
    void Close();
    int folder_ = -1;
    std::string path_;
    std::map<std::string, int> files_;
    std::map<std::string, std::string> problems_;
};

} // namespace upgrade
