// Special folders of the program and the user, the trust check of a folder
// chain, and path building.
#include "platform/folders.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

std::mutex gMutex;
std::string gSystemFolder;
std::string gBaseFolder;

std::string ExecutableFolder()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string p(buf);
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

} // namespace

std::string SystemFolder()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gSystemFolder.empty()) gSystemFolder = ExecutableFolder();
    return gSystemFolder;
}

void SetSystemFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gSystemFolder = folder;
}

std::string BaseFolder()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gBaseFolder.empty()) {
        gBaseFolder = UserDataFolder();
        if (gBaseFolder.empty()) gBaseFolder = ".";
    }
    return gBaseFolder;
}

void SetBaseFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gBaseFolder = folder;
}

namespace {

bool OwnedByUserOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

std::string Uid(uid_t uid) { return "uid " + std::to_string(uid); }


std::string ParentOf(const std::string& folder)
{
    const auto slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// Whether an account other than `owner` has `gid` as its primary group.
// The password database is walked whole; unreadable counts as yes.
bool OtherAccountHasPrimaryGroup(gid_t gid, uid_t owner)
{
    static std::mutex mutex;   // the database's walk is one per process
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<char> buf(16384);
    passwd pwd {};
    passwd* pw = nullptr;
    bool found = false;
    ::setpwent();
    for (;;) {
        const int err = ::getpwent_r(&pwd, buf.data(), buf.size(), &pw);
        if (err == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (err != 0 || !pw) {
            found = found || (err != 0 && err != ENOENT);
            break;
        }
        if (pw->pw_gid == gid && pw->pw_uid != owner) found = true;
    }
    ::endpwent();
    return found;
}

// Whether the group `gid` is the owner's own (a user private group, as a
// system whose users work at umask 002 gives each user): the owner's
// primary group, of the owner's name, with no other member, and no other
// account's primary group either (whoever has it as theirs writes with it).
bool IsPrivateGroup(gid_t gid, uid_t owner)
{
    std::vector<char> pbuf(16384), gbuf(65536);
    passwd pwd {};
    passwd* pw = nullptr;
    if (::getpwuid_r(owner, &pwd, pbuf.data(), pbuf.size(), &pw) != 0 || !pw || pw->pw_gid != gid || !pw->pw_name)
        return false;
    const std::string name = pw->pw_name;
    group grp {};
    group* gr = nullptr;
    if (::getgrgid_r(gid, &grp, gbuf.data(), gbuf.size(), &gr) != 0 || !gr || !gr->gr_name || name != gr->gr_name)
        return false;
    for (char** member = gr->gr_mem; member && *member; ++member)
        if (name != *member) return false;
    return !OtherAccountHasPrimaryGroup(gid, owner);
}

} // namespace

bool AccessListLetsOthersWrite(const std::string& object, const struct stat& st)
{
    // The group bits of a file with an access list are its mask: without
    // their write bit no user or group the list names may write.
    if (!(st.st_mode & S_IWGRP) || S_ISLNK(st.st_mode)) return false;
    char list[4096];
    const ssize_t n = ::getxattr(object.c_str(), "system.posix_acl_access", list, sizeof list);
    if (n < 0) return errno == ERANGE;   // a list too long to read is taken as granting
    // A version word, then entries of a tag, a permission (16 bits each) and
    // an id (32 bits), little-endian.
    const auto word = [&list](ssize_t at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(list[at + i]);
        return v;
    };
    constexpr uint32_t kUser = 0x02, kGroup = 0x08, kWrite = 0x02;
    for (ssize_t at = 4; at + 8 <= n; at += 8) {
        const uint32_t tag = word(at, 2), permission = word(at + 2, 2), id = word(at + 4, 4);
        if (!(permission & kWrite)) continue;
        if (tag == kUser && id != st.st_uid && id != 0) return true;
        if (tag == kGroup && !IsPrivateGroup(gid_t(id), st.st_uid)) return true;
    }
    return false;
}

namespace {

// Why an entry of a folder (`st`, as lstat found it, `object` a name that
// leads to that very entry) may not be trusted; `openToAll`: its folder is
// one everyone may write (with the sticky bit).
std::string EntryProblem(const std::string& path, const std::string& object, const struct stat& st, bool openToAll)
{
    if (S_ISLNK(st.st_mode)) {
        // A link in a folder everyone may write is another user's choice
        // unless it is this user's or root's own.
        if (openToAll && !OwnedByUserOrRoot(st))
            return path + " is a link another user (" + Uid(st.st_uid) + ") made in a folder everyone may write";
        return "";
    }
    if (!OwnedByUserOrRoot(st)) return path + " belongs to another user (" + Uid(st.st_uid) + ")";
    if ((st.st_mode & 002) && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
        return "users other than its owner may write " + path;
    if ((st.st_mode & 020) && !IsPrivateGroup(st.st_gid, st.st_uid))
        return "users other than its owner may write " + path + " (its group, gid " + std::to_string(st.st_gid) + ")";
    if (AccessListLetsOthersWrite(object, st)) return "users other than its owner may write " + path + " (its access list)";
    return "";
}

// The password database's home of this user ("" when there is none).
std::string PasswordHome()
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    return "";
}

// Why the home folder `home` (from $HOME) is not this user's, "" when it is.
std::string HomeProblem(const std::string& home)
{
    // The root folder by any spelling ("/", "//", "/.", "/tmp/..", a link
    // to it) is no one's home.
    if (char* real = ::realpath(home.c_str(), nullptr)) {
        const bool root = std::strcmp(real, "/") == 0;
        std::free(real);
        if (root) return "the root folder is no one's home";
    }
    if (const std::string why = TrustProblem(home); !why.empty()) return why;
    struct stat st {};
    // The folder itself is this user's own (a root folder is root's home
    // only), unless the password database names it.
    if (::stat(home.c_str(), &st) == 0 && st.st_uid != ::geteuid() && home != PasswordHome())
        return home + " belongs to another user (" + Uid(st.st_uid) + ")";
    return "";
}

// $variable when it names an absolute path this user may trust, else
// `fallback` under the home (named on the standard error when the variable
// was set but passed over).
std::string UserFolder(const char* variable, const char* under1, const char* under2)
{
    const std::string home = HomeFolder();
    const std::string fallback = home.empty() ? std::string() : JoinPath(home, under1, under2);
    const char* value = std::getenv(variable);
    if (!value || value[0] != '/') return fallback;
    const std::string why = TrustProblem(value);
    if (why.empty()) return value;
    NamePassedOver(variable, value, why, fallback);
    return fallback;
}

} // namespace

namespace {

// A descriptor closed when it goes.
struct OwnedFd {
    int fd = -1;
    OwnedFd() = default;
    explicit OwnedFd(int f) : fd(f) {}
    OwnedFd(OwnedFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    OwnedFd& operator=(OwnedFd&& o) noexcept
    {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~OwnedFd()
    {
        if (fd >= 0) ::close(fd);
    }
};

// One folder of the way walked so far: its descriptor, its name and
// whether everyone may write into it (a sticky folder such as /tmp).
struct WalkedFolder {
    OwnedFd fd;
    std::string name;
    bool openToAll = false;
};

// The outcome of a walk: the descriptor (O_PATH) of the object the path
// names, or a problem; a path whose part is missing under a folder only
// this user or root may write gives neither (missing set).
struct Walk {
    OwnedFd fd;
    std::string problem;
    bool missing = false;
};

// Walks `path` from the root folder part by part, each part opened without
// following a link, relative to the descriptor of the folder before it, and
// checked by its own descriptor (a link's target is walked the same), so
// that what is checked is what the walk goes on from.
Walk WalkTrusted(const std::string& path)
{
    Walk walk;
    if (path.empty() || path[0] != '/') {
        walk.problem = "\"" + path + "\" is not an absolute path";
        return walk;
    }
    std::vector<WalkedFolder> way;
    const auto startAtRoot = [&way, &walk]() {
        way.clear();
        OwnedFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (root.fd < 0 || ::fstat(root.fd, &st) != 0) return walk.problem = "/: " + std::string(std::strerror(errno)), false;
        if (std::string why = EntryProblem("/", "/", st, false); !why.empty()) return walk.problem = why, false;
        way.push_back({std::move(root), "/", false});
        return true;
    };
    if (!startAtRoot()) return walk;
    std::deque<std::string> parts;
    PushPathParts(path, &parts);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part == "..") {
            if (way.size() > 1) way.pop_back();
            continue;
        }
        const WalkedFolder& at = way.back();
        const std::string next = JoinPath(at.name, part);
        OwnedFd fd(::openat(at.fd.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (fd.fd < 0 && errno == ENOENT) {
            // Made later by this user, and checked then; but in a folder
            // others may write, anyone may put something there first.
            if (at.openToAll) walk.problem = next + " does not exist, in a folder everyone may write";
            else walk.missing = true;
            return walk;
        }
        if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0) {
            walk.problem = next + ": " + std::strerror(errno);
            return walk;
        }
        if (std::string why = EntryProblem(next, "/proc/self/fd/" + std::to_string(fd.fd), st, at.openToAll); !why.empty()) {
            walk.problem = why;
            return walk;
        }
        if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            const ssize_t n = ::readlinkat(fd.fd, "", buf, sizeof buf);
            if (n <= 0 || size_t(n) >= sizeof buf || ++links > 40) {
                walk.problem = next + ": " + std::strerror(ELOOP);
                return walk;
            }
            const std::string target(buf, size_t(n));
            PushPathParts(target, &parts);
            if (target[0] == '/' && !startAtRoot()) return walk;
            continue;
        }
        if (!parts.empty() && !S_ISDIR(st.st_mode)) {
            walk.problem = next + " is not a folder";
            return walk;
        }
        way.push_back({std::move(fd), next, S_ISDIR(st.st_mode) && (st.st_mode & 022) != 0});
    }
    walk.fd = std::move(way.back().fd);
    return walk;
}

} // namespace

std::string TrustProblem(const std::string& path) { return WalkTrusted(path).problem; }

void NamePassedOver(const char* variable, const std::string& value, const std::string& why, const std::string& used)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    const std::string line = std::string(variable) + "=" + value + " is not used (" + why + "); " +
                             (used.empty() ? std::string("there is no other folder")
                                           : used == kLibraryDefault ? used : "the folder used is " + used);
    std::lock_guard<std::mutex> lock(mutex);
    if (!said.insert(line).second) return;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}


int OpenTrusted(const std::string& path, int flags, std::string* why)
{
    Walk walk = WalkTrusted(path);
    if (!walk.problem.empty() || walk.missing) {
        if (why) *why = walk.problem;
        errno = walk.missing ? ENOENT : EPERM;
        return -1;
    }
    struct stat st {};
    if (::fstat(walk.fd.fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        if (why) *why = path + " is neither a regular file nor a folder";
        errno = ENODEV;
        return -1;
    }
    // The object the walk checked, opened anew for use through its own
    // descriptor (never by its name again).
    const std::string self = "/proc/self/fd/" + std::to_string(walk.fd.fd);
    const int fd = ::open(self.c_str(), (flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0 && why) *why = path + ": " + std::strerror(errno);
    return fd;
}

std::string HomeFolder()
{
    const std::string database = PasswordHome() == "/" ? std::string() : PasswordHome();
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return database;
    const std::string why = HomeProblem(home);
    if (why.empty()) return home;
    NamePassedOver("HOME", home, why, database);
    return database;
}

std::string UserDataFolder() { return UserFolder("XDG_DATA_HOME", ".local", "share"); }
std::string UserConfigFolder() { return UserFolder("XDG_CONFIG_HOME", ".config", ""); }
std::string UserCacheFolder() { return UserFolder("XDG_CACHE_HOME", ".cache", ""); }

std::string TempFolder()
{
    const char* value = std::getenv("TMPDIR");
    if (!value || value[0] != '/') return "/tmp";
    std::string why = TrustProblem(value);
    // A folder this user may trust but not write in (one inherited from
    // another user, say) holds no scratch file of this user's either.
    if (why.empty() && ::access(value, W_OK | X_OK) != 0) why = "this user may not make files in it";
    if (why.empty()) return value;
    NamePassedOver("TMPDIR", value, why, "/tmp");
    return "/tmp";
}

std::string UtilityFolder() { return JoinPath(BaseFolder(), "Calverdine", "Utility Files"); }
std::string ResultsFolder() { return JoinPath(BaseFolder(), "Calverdine", "Results"); }

std::string JoinPath(const std::string& a, const std::string& b)
{
    if (a.empty()) return b;
    if (b.empty()) return a;
    const bool aSlash = a.back() == '/';
    const bool bSlash = b.front() == '/';
    if (aSlash && bSlash) return a + b.substr(1);
    if (aSlash || bSlash) return a + b;
    return a + "/" + b;
}

std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Makes `folder` and every missing folder above it; `mode` < 0: with the
// modes the umask gives, else that mode set outright.
bool MakeFolderChain(const std::string& folder, int mode, std::string* error)
{
    std::string path;
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') {
            path += folder[i];
            continue;
        }
        if (!path.empty()) {
            // A new folder gets its mode set outright: the umask could
            // have left it wider (000) or narrower than meant.
            if (::mkdir(path.c_str(), mode < 0 ? 0777 : mode_t(mode)) == 0) {
                if (mode >= 0 && ::chmod(path.c_str(), mode_t(mode)) != 0) {
                    if (error) *error = path + ": " + std::strerror(errno);
                    return false;
                }
            } else if (errno != EEXIST) {
                if (error) *error = path + ": " + std::strerror(errno);
                return false;
            }
        }
        if (i < folder.size()) path += '/';
    }
    if (!IsFolder(folder)) {
        if (error) *error = folder + ": not a folder";
        return false;
    }
    return true;
}

} // namespace

bool MakeFolders(const std::string& folder, std::string* error)
{
    // Checked before (nothing is made inside another user's folder) and
    // after (a part that was missing is this user's now, not someone's
    // who made it in between).
    for (int pass = 0; pass < 2; ++pass) {
        if (const std::string why = TrustProblem(folder); !why.empty()) {
            if (error) *error = folder + ": not a folder of this user's own: " + why;
            return false;
        }
        if (pass == 0 && !MakeFolderChain(folder, 0700, error)) return false;
    }
    return true;
}

bool IsOwnersPrivateGroup(gid_t gid, uid_t owner) { return IsPrivateGroup(gid, owner); }

bool MakeFoldersForEveryone(const std::string& folder, std::string* error)
{
    return MakeFolderChain(folder, -1, error);
}

void PushPathParts(const std::string& path, std::deque<std::string>* parts)
{
    std::deque<std::string> found;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") found.push_back(part);
        start = end + 1;
    }
    parts->insert(parts->begin(), found.begin(), found.end());
}

} // namespace platform
