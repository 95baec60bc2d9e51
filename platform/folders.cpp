// Special folders of the program and the user, the trust check of a folder
// chain, and path building.
#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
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

// The parts of a path between its slashes, "" and "." left out.
void PushParts(const std::string& path, std::deque<std::string>* parts)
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

std::string ParentOf(const std::string& folder)
{
    const auto slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// Whether the group `gid` is the owner's own (a user private group, as a
// system whose users work at umask 002 gives each user): the owner's
// primary group, of the owner's name, with no other member.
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
    return true;
}

// Why an entry of a folder (`st`, as lstat found it) may not be trusted;
// `openToAll`: its folder is one everyone may write (with the sticky bit).
std::string EntryProblem(const std::string& path, const struct stat& st, bool openToAll)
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
    return "";
}

// The password database's home of this user ("" when there is none).
std::string PasswordHome()
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    return "";
}

// Says once on the standard error that the folder a variable names is
// passed over, why, and what is used instead.
void NamePassedOver(const char* variable, const std::string& value, const std::string& why, const std::string& used)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    const std::string line = std::string(variable) + "=" + value + " is not used (" + why + "); " +
                             (used.empty() ? std::string("there is no other folder") : "the folder used is " + used);
    std::lock_guard<std::mutex> lock(mutex);
    if (!said.insert(line).second) return;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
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

std::string TrustProblem(const std::string& path)
{
    if (path.empty() || path[0] != '/') return "\"" + path + "\" is not an absolute path";
    struct stat st {};
    if (::lstat("/", &st) != 0) return "/: " + std::string(std::strerror(errno));
    if (const std::string why = EntryProblem("/", st, false); !why.empty()) return why;
    std::deque<std::string> parts;
    PushParts(path, &parts);
    std::string at = "/";
    bool openToAll = false;   // `at` is a folder everyone may write (sticky)
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part == "..") {
            at = ParentOf(at);
            ::lstat(at.c_str(), &st);
            openToAll = S_ISDIR(st.st_mode) && (st.st_mode & 022);
            continue;
        }
        const std::string next = JoinPath(at, part);
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno == ENOENT) return "";   // made later by this user, and checked then
            return next + ": " + std::strerror(errno);
        }
        if (const std::string why = EntryProblem(next, st, openToAll); !why.empty()) return why;
        if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            const ssize_t n = ::readlink(next.c_str(), buf, sizeof buf);
            if (n <= 0 || size_t(n) >= sizeof buf || ++links > 40) return next + ": " + std::strerror(ELOOP);
            const std::string target(buf, size_t(n));
            PushParts(target, &parts);
            if (target[0] == '/') {
                at = "/";
                openToAll = false;
            }
            continue;
        }
        if (!parts.empty() && !S_ISDIR(st.st_mode)) return next + " is not a folder";
        at = next;
        openToAll = S_ISDIR(st.st_mode) && (st.st_mode & 022);
    }
    return "";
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

} // namespace platform
