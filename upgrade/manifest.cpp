// Checking a release folder against its manifest.
#include "upgrade/manifest.h"

#include "platform/folders.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace upgrade {
namespace {

// One manifest line's expectation: the hash text exactly as written and the size in bytes.
struct Entry {
    std::string sha256;
    long long size = 0;
};

// True when every character is a digit or a lowercase a to f, so uppercase hex is refused. Empty
// text passes, but ParseLine only calls this on exactly 64 characters.
bool IsHex(const std::string& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Parses one line "<sha256> <size> <name>"; false when it is not one.
bool ParseLine(const std::string& line, std::string* name, Entry* entry)
{
    const auto first = line.find(' ');
    // The hash must be exactly 64 characters before the first space; a line with no space at all
    // (npos) also fails here.
    if (first != 64) return false;
    const auto second = line.find(' ', first + 1);
    // Refuses a missing second space, an empty size field (two spaces in a row) and an empty name.
    // For example, 64 hex characters followed by "12 a" gives first=64, second=67 and name "a".
    if (second == std::string::npos || second == first + 1 || second + 1 >= line.size()) return false;
    entry->sha256 = line.substr(0, first);
    const std::string size = line.substr(first + 1, second - first - 1);
    // At most 15 decimal digits stays far below the long long limit, and the field is known to be
    // nonempty and all digits, so stoll below can neither overflow nor throw on format.
    if (!IsHex(entry->sha256) || size.size() > 15 || size.find_first_not_of("0123456789") != std::string::npos)
        return false;
    entry->size = std::stoll(size);
    *name = line.substr(second + 1);
    // A plain file name of the release folder, nothing outside it.
    return name->find('/') == std::string::npos && *name != "." && *name != "..";
}

// A manifest larger than this is not one the build wrote.
constexpr int64_t kMaxManifestBytes = 1 << 20;

// Reads the whole of the file `fd` from its start into *text, when it holds
// at most maxBytes; "" or why it cannot.
std::string ReadWhole(int fd, int64_t maxBytes, std::string* text)
{
    struct stat st {};
    // The size comes from fstat once. The regular-file check comes before the size check because a
    // pipe or device has no meaningful st_size.
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "It is not a regular file";
    if (st.st_size > maxBytes) return "it is larger than " + std::to_string(maxBytes) + " bytes";
    // The buffer is sized up front and filled by pread from offset 0, so the descriptor's own
    // position is neither used nor moved. A file that shrinks after fstat ends in "it ended
    // early", and bytes added after fstat are not read.
    text->assign(size_t(st.st_size), '\0');
    for (size_t done = 0; done < text->size();) {
        const ssize_t n = ::pread(fd, &(*text)[done], text->size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) return "it ended early";
        done += size_t(n);
    }
    return "";
}

// Checks one file of the release against its entry; "" or what is wrong.
// The file is read through the descriptor the release folder's check
// opened, never by its name.
std::string CheckFile(const ReleaseFolder& release, const std::string& name, const Entry& entry)
{
    // An entry the folder does not hold at all is reported as missing before any descriptor is
    // looked at.
    if (!release.Holds(name)) return "\"" + name + "\" is missing from the release.";
    const int fd = release.File(name);
    struct stat st {};
    const auto unread = [&name](const std::string& why) {
        return "\"" + name + "\" in the release cannot be read: " + why + ".";
    };
    // With no descriptor, the path is consulted only to word the message ("not a file" or the
    // reason the open recorded); nothing is read through the name.
    if (fd < 0) {
        const std::string path = platform::JoinPath(release.Path(), name);
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "\"" + name + "\" in the release is not a file.";
        return unread(release.Problem(name));
    }
    if (::fstat(fd, &st) != 0) return unread(std::strerror(errno));
    const int64_t size = st.st_size;
    // Sizes are compared before hashing, so a truncated or padded file is refused without being
    // read.
    if (size != entry.size)
        return "\"" + name + "\" in the release is damaged: " + std::to_string(size) + " bytes instead of " +
               std::to_string(entry.size) + ".";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buf(1 << 16);
    // Reads in 64 KB pieces up to the size fstat gave. A file that shrinks meanwhile makes pread
    // return 0, which is reported as "it ended early".
    for (int64_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return unread(n < 0 ? std::strerror(errno) : "it ended early");
        hash.addData(QByteArrayView(buf.data(), qsizetype(n)));
        done += n;
    }
    // toHex yields lowercase hex, the only form ParseLine accepts, so matching hashes also match
    // as text.
    if (hash.result().toHex().toStdString() != entry.sha256)
        return "\"" + name + "\" in the release is damaged: its contents differ from the release manifest.";
    return "";
}

} // namespace

std::string CheckRelease(const std::string& releaseFolder, const std::vector<std::string>& required)
{
    ReleaseFolder release;
    // The ReleaseFolder destructor closes every descriptor the check opened when this returns.
    if (const std::string why = release.Open(releaseFolder); !why.empty()) return "The release is refused: " + why + ".";
    return CheckRelease(release, required);
}

std::string CheckRelease(const ReleaseFolder& release, const std::vector<std::string>& required)
{
    std::string text;
    if (!release.Holds(kManifestFile)) return std::string("The release has no manifest (\"") + kManifestFile + "\").";
    // The manifest named with the reason it cannot be read.
    const int manifest = release.File(kManifestFile);
    // Problem returns "" when the manifest was opened, so why stays empty unless the open failed
    // or ReadWhole fails afterwards.
    std::string why = release.Problem(kManifestFile);
    if (manifest >= 0)
        if (const std::string reason = ReadWhole(manifest, kMaxManifestBytes, &text); !reason.empty())
            why = platform::JoinPath(release.Path(), kManifestFile) + ": " + reason;
    if (!why.empty()) return std::string("The release manifest \"") + kManifestFile + "\" cannot be read: " + why + ".";
    std::map<std::string, Entry> entries;
    int lineNumber = 0;
    for (std::string::size_type start = 0; start < text.size();) {
        const auto end = text.find('\n', start);
        // A line counts only when a newline ends it and it is under 4096 bytes, so a manifest
        // whose last line lacks its newline is refused as damaged at that line. An empty manifest
        // yields no entries and passes here when nothing is required.
        const bool whole = end != std::string::npos && end - start < 4096;
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        ++lineNumber;
        std::string name;
        Entry entry;
        if (!whole || !ParseLine(line, &name, &entry))
            return std::string("The release manifest \"") + kManifestFile + "\" is damaged (line " +
                   std::to_string(lineNumber) + ").";
        // A name listed twice keeps the entry from its last line.
        entries[name] = entry;
    }
    for (const std::string& name : required)
        if (!entries.count(name)) return "\"" + name + "\" is not listed in the release manifest.";
    // std::map walks names in sorted order, so the damaged file reported is the alphabetically
    // first one, not the first in the manifest.
    for (const auto& [name, entry] : entries) {
        const std::string problem = CheckFile(release, name, entry);
        if (!problem.empty()) return problem;
    }
    return "";
}

} // namespace upgrade
