// Putting built-in files back into "Utility Files".
#include "app/core/shipped_files.h"

#include "app/core/runtime.h"
#include "platform/regular_file.h"
#include "platform/folders.h"

#include <QFile>

#include <algorithm>
#include <filesystem>

namespace core {
namespace {

enum class Copy { Written, Unreadable, Unwritable };

// The largest file of an installation's "Utility Files" copied.
constexpr size_t kMaxUtilityFileBytes = size_t(64) << 20;

// Copies the built-in resource `from` (":/...") or the file `from` (its
// path's bytes) to `target` in one atomic write. A file is read as a regular
// file of bounded size only, never a pipe or device waited on.
Copy CopyFile(const std::string& from, const std::string& target)
{
    std::string bytes;
    if (from.rfind(":/", 0) == 0) {
        QFile resource(QString::fromStdString(from));
        if (!resource.open(QIODevice::ReadOnly)) return Copy::Unreadable;
        bytes = resource.readAll().toStdString();
    } else if (!platform::ReadRegularFile(from, kMaxUtilityFileBytes, &bytes)) {
        return Copy::Unreadable;
    }
    return WriteFileAtomically(target, bytes) ? Copy::Written : Copy::Unwritable;
}

// The names of the regular files of a folder (links left out), as the
// system's bytes, in byte order.
std::vector<std::string> ListFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::regular)
            names.push_back(it->path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void Report(std::vector<std::string>* errors, const std::string& why)
{
    if (errors) errors->push_back(why);
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "Calverdine/Utility Files" of the installation the program runs from
// ("<prefix>/lib/Calverdine/Sorvanta", or an earlier release's under
// "<prefix>/share"), or "" when it runs from elsewhere.
std::string InstallationUtilityFolder()
{
    const std::string program = WithoutTrailingSlash(platform::SystemFolder());
    const std::string calverdine = WithoutTrailingSlash(platform::FolderOf(program));
    if (platform::FileNameOf(program) != "Sorvanta" || platform::FileNameOf(calverdine) != "Calverdine") return {};
    const std::string utility = platform::JoinPath(calverdine, "Utility Files");
    return platform::IsFolder(utility) ? utility : std::string();
}

} // namespace

int InstallShippedFiles(const std::string& resourceFolder, const std::vector<std::string>& names,
                        const std::string& label, std::vector<std::string>* errors)
{
    // The folders are named by the bytes the system gave: a name that is not
    // UTF-8 would make, test and fill another folder as text.
    const std::string folder = platform::UtilityFolder();
    std::string why;
    if (!platform::MakeFolders(folder, &why)) {
        Report(errors, "cannot create " + why);
        return 0;
    }
    int written = 0;
    for (const std::string& name : names) {
        const std::string target = platform::JoinPath(folder, name);
        if (platform::FileExists(target)) continue;
        switch (CopyFile(resourceFolder + name, target)) {
        case Copy::Written: ++written; break;
        case Copy::Unreadable: Report(errors, label + name + " is not built into the program"); break;
        case Copy::Unwritable: Report(errors, "cannot write " + target); break;
        }
    }
    return written;
}

int SeedUtilityFilesFromInstallation(std::vector<std::string>* errors)
{
    const std::string target = platform::UtilityFolder();
    if (platform::IsFolder(target)) return 0;
    const std::string source = InstallationUtilityFolder();
    if (source.empty() || WithoutTrailingSlash(source) == WithoutTrailingSlash(target)) return 0;
    std::string why;
    if (!platform::MakeFolders(target, &why)) {
        Report(errors, "cannot create " + why);
        return 0;
    }
    int copied = 0;
    for (const std::string& name : ListFiles(source)) {
        switch (CopyFile(platform::JoinPath(source, name), platform::JoinPath(target, name))) {
        case Copy::Written: ++copied; break;
        case Copy::Unreadable: Report(errors, "cannot read " + platform::JoinPath(source, name)); break;
        case Copy::Unwritable: Report(errors, "cannot write " + platform::JoinPath(target, name)); break;
        }
    }
    return copied;
}

} // namespace core
