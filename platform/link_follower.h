#pragma once
// The one follower of symbolic links of the system: where a path leads once
// the links on it are followed, and whether they may be followed at all.
//
// A link is written through (or a registry read through it) only when no
// one but this user (effective uid) and root could have made it lead where
// it does: the link belongs to this user or root and so does the folder
// that holds it, which no other user may write (a sticky folder everyone
// may write, such as /tmp, included: the system's protection of links in
// sticky folders, applied to every folder others may write); and every
// folder the way to its target leads through belongs to this user or root
// and no other user may write it, except a sticky folder passed to an entry
// of this user or root, which no one else may rename or replace there (a
// group may write where it is the owner's private group, see folders.h).
// Every link on the path is judged, its last part's and its folders' alike;
// a path without links is not judged at all (its folders are the caller's
// choice).
#include <string>

namespace platform {

struct FollowedPath {
    // The file the path names once every link on its last part is followed
    // (a chain of them; a dangling link: the file it would name): the path
    // itself when its last part is no link, else the folder part of the last
    // link followed with the link's text after it (an absolute text alone).
    std::string target;
    // "" when every link met may be followed, else why not, naming the link
    // (a full stop at its end).
    std::string refusal;
    // Whether a link was met on the way (its last part's or a folder's).
    bool throughLink = false;
};

FollowedPath FollowLinks(const std::string& path);

// FollowLinks' target when every link met may be followed, else `path`
// itself, so that what opens it next without following links (a registry's
// reader, the writer) refuses it and names it.
std::string FollowedTarget(const std::string& path);

} // namespace platform
