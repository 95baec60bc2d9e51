/*
 * Checks a crop rectangle against the image, makes the cropped bytes the model's current image,
 * and builds the main window's caption. The picture is installed only after model::images accepts
 * the new size through SetImageSize.
 */
#include "app/editor/core/crop.h"

#include "app/core/model/model.h"
#include "app/editor/core/partition_file.h"

namespace editor {

bool CropRegionValid(int left, int top, int width, int height, int cols, int rows)
{
    return RectInside(left, top, width, height, cols, rows);
}

void AcceptCroppedImage(int cols, int rows, const std::vector<uint8_t>& pixels)
{
    auto& im = model::images;
    if (!im.SetImageSize(cols, rows)) return;
    im.PhaseImage.create(cols, rows);
    // The bytes are copied only when their count equals the new PhaseImage's size; otherwise
    // PhaseImage stays as create() left it.
    if (pixels.size() == im.PhaseImage.size()) im.PhaseImage.buffer() = pixels;
    im.RowBuffer.assign(size_t(cols), 0);
    // CurrentPhase and DisplayImage are copied after PhaseImage is filled, so all three hold the
    // same picture.
    im.CurrentPhase = im.PhaseImage;
    im.DisplayImage = im.PhaseImage;
}

std::string ImageCaption(const std::string& fileTitle, int cols, int rows)
{
    // For example, ("", 640, 480) gives "Image: Current (640 x 480)".
    return "Image: " + (fileTitle.empty() ? std::string("Current") : fileTitle) + " (" + std::to_string(cols) +
           " x " + std::to_string(rows) + ")";
}

} // namespace editor
