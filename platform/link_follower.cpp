// The one follower of symbolic links and its rule (see link_follower.h).
#include "platform/link_follower.h"

#include "platform/folders.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr int kMaxLinks = 40;

bool OwnOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

std::string Uid(uid_t uid) { return "uid " + std::to_string(uid); }

// Whether users other than its owner may write the file or folder `st`
// describes, found at `path`.
bool OthersMayWrite(const std::string& path, const struct stat& st)
{
    if (st.st_mode & S_IWOTH) return true;
    if ((st.st_mode & S_IWGRP) && !IsOwnersPrivateGroup(st.st_gid, st.st_uid)) return true;
    return AccessListLetsOthersWrite(path, st);
}


// `at` is a folder reached with every link followed ("" the current folder,
// "/" the root), so its parent is found by its spelling.
std::string Join(const std::string& at, const std::string& part)
{
    if (at.empty()) return part;
    return at == "/" ? "/" + part : at + "/" + part;
}

std::string Parent(const std::string& at)
{
    if (at == "/") return at;
    if (at.empty()) return "..";
    const size_t slash = at.rfind('/');
    const std::string last = slash == std::string::npos ? at : at.substr(slash + 1);
    if (last == "..") return at + "/..";
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : at.substr(0, slash);
}

std::string Shown(const std::string& at) { return at.empty() ? std::string(".") : at; }

// Why the folder `at` may not hold a link that is followed ("" when it may).
std::string HolderProblem(const std::string& at)
{
    struct stat st {};
    if (::stat(Shown(at).c_str(), &st) != 0) return "its folder " + Shown(at) + ": " + std::strerror(errno);
    if (!OwnOrRoot(st)) return "its folder " + Shown(at) + " belongs to another user (" + Uid(st.st_uid) + ")";
    if (OthersMayWrite(Shown(at), st)) return "users other than its owner may write its folder " + Shown(at);
    return "";
}

// Why the folder `at`, on the way to a link's target, may not be passed to
// its entry `entry` (nullptr: none of that name yet); "" when it may.
std::string WayProblem(const std::string& at, const struct stat* entry)
{
    struct stat st {};
    const std::string shown = Shown(at);
    if (::stat(shown.c_str(), &st) != 0) return "the folder " + shown + ": " + std::strerror(errno);
    if (!OwnOrRoot(st))
        return shown + ", a folder on the way to its target, belongs to another user (" + Uid(st.st_uid) + ")";
    if (!OthersMayWrite(shown, st)) return "";
    // No one else may rename or replace an entry of this user or root in a
    // sticky folder.
    if ((st.st_mode & S_ISVTX) && entry && OwnOrRoot(*entry)) return "";
    return "users other than its owner may write " + shown + ", a folder on the way to its target";
}

std::string Refusal(const std::string& link, const std::string& why)
{
    return "The link " + link + " is not followed: " + why + ".";
}

// The link at `name` (its folder `at`, `st` as lstat found it): why it may
// not be followed, "" when it may.
std::string LinkProblem(const std::string& at, const std::string& name, const struct stat& st)
{
    if (!OwnOrRoot(st)) return Refusal(name, "it belongs to another user (" + Uid(st.st_uid) + ")");
    if (const std::string why = HolderProblem(at); !why.empty()) return Refusal(name, why);
    return "";
}

} // namespace

FollowedPath FollowLinks(const std::string& path)
{
    FollowedPath out;
    out.target = path;
    std::deque<std::string> parts;
    PushPathParts(path, &parts);
    std::string at = !path.empty() && path[0] == '/' ? "/" : "";
    std::string lastLink;   // the link whose target the walk is on
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part == "..") {
            at = Parent(at);
            continue;
        }
        const std::string next = Join(at, part);
        struct stat st {};
        const bool exists = ::lstat(next.c_str(), &st) == 0;
        if (out.throughLink && out.refusal.empty())
            if (const std::string why = WayProblem(at, exists ? &st : nullptr); !why.empty())
                out.refusal = Refusal(lastLink, why);
        if (!exists) return out;   // a name made by the write, or none at all
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(next.c_str(), buf.data(), buf.size());
        if (n <= 0 || size_t(n) >= buf.size()) return out;
        if (++links > kMaxLinks) {
            if (out.refusal.empty()) out.refusal = Refusal(next, std::strerror(ELOOP));
            return out;
        }
        if (out.refusal.empty()) out.refusal = LinkProblem(at, next, st);
        out.throughLink = true;
        lastLink = next;
        const std::string text(buf.data(), size_t(n));
        // The last part of the path is a link: what writing it replaces is
        // named after the link's own folder.
        if (parts.empty()) out.target = text[0] == '/' ? text : FolderOf(out.target) + text;
        PushPathParts(text, &parts);
        if (text[0] == '/') at = "/";
    }
    return out;
}

std::string FollowedTarget(const std::string& path)
{
    const FollowedPath followed = FollowLinks(path);
    return followed.refusal.empty() ? followed.target : path;
}

} // namespace platform
