#pragma once
// Scratch files and folders: what a program writes for itself only while it
// runs (the image kernel's data of a large picture, a tool's private class
// registry). Each is made by the writer's rules (write_rules.h) in this
// user's temporary folder (folders.h: TempFolder): a fresh name
// ".vh<pid>_<tag><n>.tmp" made exclusively (a name planted there, a link or
// a file, is passed over and left alone), held by its maker while it lives
// through a lock the system drops when the maker ends, however it ends, and
// removed by its maker when done. One whose maker was killed is removed by
// the next maker of a scratch file or folder, and only once its lock can be
// taken: never a live one, whatever process-number space or host made it.
#include "platform/folder_lock.h"

#include <memory>
#include <string>

namespace platform {

// Makes a new scratch file (read and write, locked, close-on-exec) in
// `folder` ("": the temporary folder) after clearing the scratch files and
// folders abandoned there; its descriptor and *name, or -1 with errno set.
// A write past the file-size limit fails then, as with the writer.
// Its maker removes it with RemoveScratchFile, holding the descriptor until then.
int MakeScratchFile(const char* tag, std::string* name, const std::string& folder = std::string());
// Removes the scratch file `name` when that name still names the file open
// at `fd` (a name someone put in its place stays), then closes `fd`.
void RemoveScratchFile(int fd, const std::string& name);
// Whether `name` still names the file open at `fd`.
bool StillNames(int fd, const std::string& name);

// A scratch folder of this user's own (mode 0700), held while this object
// lives (the batch lock of folder_lock.h: writers of this process write in
// it, no other process's), then removed with all it holds.
class ScratchFolder {
public:
    ScratchFolder() = default;
    ~ScratchFolder() { remove(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Makes the folder in `parent` ("": the temporary folder) after clearing
    // what abandoned makers left there; false with *error when it cannot.
    bool make(std::string* error = nullptr, const std::string& parent = std::string());
    // The folder, without a final '/' ("" before make()).
    const std::string& path() const { return path_; }
    // Removes the folder and what it holds (nothing while none was made).
    void remove();

private:
    std::unique_ptr<FolderLock> lock_;
    std::string path_;
};

// Removes from `folder` the scratch files and folders whose makers
// abandoned them (those whose lock can be taken; folders of this user
// only); returns how many were removed.
int RemoveAbandonedScratch(const std::string& folder);

} // namespace platform
