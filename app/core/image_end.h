#pragma once
// The end of the current image: what ends or replaces it (a load, a hand-over
// from a second start, a "*NoPhase.tif", the browser's or viewer's Load Phase
// Image) first asks every window and operation holding the image whether it
// may end, then announces its end, and each holder lets go of it: no command
// of theirs then acts on a copy that is no longer current.
#include <functional>

namespace core {

enum class ImageEnd {
    Replaced,   // another image takes its place
    Cleared,    // no image takes its place
};

// A window or operation that holds the current image. `mayEnd` asks the user
// about work still open on it (false: the user keeps it, and the image is not
// ended); `ended` lets go of it.
struct ImageHolder {
    std::function<bool(ImageEnd)> mayEnd;
    std::function<void(ImageEnd)> ended;
};

// Registers a holder until the returned number is given to RemoveImageHolder.
int AddImageHolder(ImageHolder holder);
void RemoveImageHolder(int id);

// Every holder asked in turn, until one keeps its work: false then.
bool MayEndImage(ImageEnd how);
// The image ended: every holder hears of it, and the image's mark changes.
void AnnounceImageEnd(ImageEnd how);

// A number that changes whenever the current image ends: what was decided
// on one image is known to be stale once it differs.
unsigned ImageMark();

} // namespace core
