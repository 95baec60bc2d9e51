/*
 * Edits the model's mask and display images together. In MaskImage, 255 keeps a point and 0 masks
 * it, and masked points show as 255 in DisplayImage. BeginMask sets up a mask of the full image
 * size, which AddMaskRect checks rectangles against. A single static MaskUndo records the last
 * accepted rectangle, and UndoMaskRect restores that area from PhaseImage. The file also reads and
 * writes mask files and burns the mask into the phase image.
 */
#include "app/editor/core/mask_ops.h"

#include <algorithm>

#include "app/core/loader.h"
#include "app/editor/core/image_files.h"
#include "app/editor/core/partition_file.h"

namespace editor {

MaskUndo& LastMaskRect()
{
    // A function-local static holds the one undo record for the whole program.
    static MaskUndo undo;
    return undo;
}

void BeginMask()
{
    auto& im = model::images;
    const int cols = im.FullXMax + 1;
    const int rows = im.FullYMax + 1;
    // DisplayImage is kept only when a partition is in memory and its size matches, so the domain
    // outlines drawn into it remain.
    if (!model::state.PartitionInMemory || im.DisplayImage.cols() != cols || im.DisplayImage.rows() != rows)
        im.DisplayImage = im.PhaseImage;
    im.MaskImage.create(cols, rows, 255);
    LastMaskRect() = {};
}

bool AddMaskRect(int left, int top, int width, int height)
{
    auto& im = model::images;
    // The rectangle is checked against MaskImage only; writes to DisplayImage are guarded point by
    // point with contains().
    if (!RectInside(left, top, width, height, im.MaskImage.cols(), im.MaskImage.rows())) return false;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) im.MaskImage(x, y) = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            if (im.DisplayImage.contains(x, y)) im.DisplayImage(x, y) = 255;
    auto& mp = model::maskPartition;
    mp.RoiLeft = left;
    mp.RoiTop = top;
    mp.UndoMaskWidth = width;
    mp.UndoMaskHeight = height;
    // Only the newest rectangle is kept, so the previous one can no longer be undone.
    LastMaskRect() = {true, left, top, width, height};
    return true;
}

bool MaskHasRegions()
{
    const auto& px = model::images.MaskImage.buffer();
    // Any zero byte counts as a region; an empty mask gives false.
    return std::find(px.begin(), px.end(), uint8_t(0)) != px.end();
}

void UndoMaskRect()
{
    MaskUndo& u = LastMaskRect();
    if (!u.valid) return;
    auto& im = model::images;
    for (int y = u.top; y < u.top + u.height; ++y) {
        for (int x = u.left; x < u.left + u.width; ++x) {
            if (im.MaskImage.contains(x, y)) im.MaskImage(x, y) = 255;
            // The whole rectangle is unmasked, including points it shares with earlier rectangles,
            // and the display there is restored from PhaseImage.
            if (im.DisplayImage.contains(x, y) && im.PhaseImage.contains(x, y)) im.DisplayImage(x, y) = im.PhaseImage(x, y);
        }
    }
    // The restore overwrote any outlines inside the rectangle, so they are drawn again.
    if (model::state.PartitionInMemory) DrawDomainOutlines();
    // Clearing the flag makes a second undo do nothing.
    u.valid = false;
}

std::string MaskSizeMessage(int width, int height)
{
    return "Mask dimensions " + std::to_string(width) + " (X) x " + std::to_string(height) +
           " (Y) do not match current phase image size.";
}

bool WriteMaskFile(const std::string& path, const model::ByteMatrix& mask, std::string* error)
{
    return WriteTiffImage(path, mask.cols(), mask.rows(), "", mask.data(), error);
}

MaskRead ReadMaskFile(const std::string& path, int cols, int rows)
{
    MaskRead r;
    // As the mask shows: a 1-bit mask stored min-is-white masks its black pixels.
    core::PhaseImageFile g = core::ReadMaskImageFile(path);
    if (!g.ok) {
        r.message = g.message;
        return r;
    }
    r.width = g.cols;
    r.height = g.rows;
    // On a size mismatch, width and height still hold the file's size for MaskSizeMessage.
    if (g.cols != cols || g.rows != rows) {
        r.status = MaskRead::SizeMismatch;
        return r;
    }
    r.mask.create(g.cols, g.rows);
    r.mask.buffer() = std::move(g.pixels);
    r.status = MaskRead::Ok;
    return r;
}

bool BurnMaskIntoPhase()
{
    auto& im = model::images;
    if (im.MaskImage.cols() != im.PhaseImage.cols() || im.MaskImage.rows() != im.PhaseImage.rows()) return false;
    // The mask is burned into PhaseImage's buffer in place; DisplayImage and CurrentPhase are not
    // touched here.
    SetMaskedPixels(im.MaskImage, im.PhaseImage.buffer(), model::BlankPhaseValue);
    return true;
}

} // namespace editor
