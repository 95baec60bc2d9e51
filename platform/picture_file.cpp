// The picture buffer's file read: BMP palette indices or TIFF grey levels.
#include "platform/picture_file.h"

#include "platform/bmp8.h"
#include "platform/regular_file.h"
#include "platform/strandel_binding.h"
#include "tifflib/strandel.h"

namespace platform {

namespace {

// The shared headline for refusals. A cannot-open refusal may add a second line after a CR.
constexpr const char* kCannotOpen = "The file cannot be opened.";

// Builds a failed result. Width, height and pixels keep their defaults of 0, 0 and empty.
GreyPicture Refused(GreyPicture::Result result, const std::string& error)
{
    GreyPicture p;
    p.result = result;
    p.error = error;
    return p;
}

GreyPicture FromBmp(const std::string& path, uint64_t maxPixels)
{
    Bmp8Image img = ReadBmp8(path, maxPixels);
    using R = GreyPicture::Result;
    // Each BMP status maps to a result. A compressed BMP and a non-BMP both count as Unsupported,
    // and any status not listed falls to BadFile.
    switch (img.status) {
    case Bmp8Status::Ok: break;
    case Bmp8Status::CannotOpen: return Refused(R::CannotOpen, kCannotOpen);
    case Bmp8Status::NotEightBit: return Refused(R::NotEightBit, Bmp8StatusText(img.status));
    case Bmp8Status::Compressed:
    case Bmp8Status::NotBmp: return Refused(R::Unsupported, Bmp8StatusText(img.status));
    case Bmp8Status::TooLarge: return Refused(R::TooLarge, Bmp8StatusText(img.status));
    default: return Refused(R::BadFile, Bmp8StatusText(img.status));
    }
    GreyPicture p;
    p.result = R::Ok;
    p.width = img.cols;
    p.height = img.rows;
    p.pixels = std::move(img.pixels);
    return p;
}

GreyPicture FromTiff(const std::string& path, uint64_t maxPixels)
{
    using R = GreyPicture::Result;
    strandel::ReadResult r = strandel::ReadImage(path, maxPixels);
    // A TIFF library that cannot be loaded is reported as CannotOpen, with the library's load
    // error as the reason.
    if (r.status == strandel::kLibraryMissing)
        return Refused(R::CannotOpen, "The TIFF library cannot be loaded: " + strandel::LoadError());
    if (r.status == strandel::kOverBudget) return Refused(R::TooLarge, "The picture is larger than the memory it may take.");
    // Not 8-bit grey levels (another depth, min-is-white, a palette that is
    // not the grey identity): refused as the TIFF phase-image reader refuses it.
    if (r.status == STRANDEL_ERR_FORMAT) return Refused(R::NotEightBit, kCannotOpen);
    // A nominal success is still refused when a dimension is 0 or the pixel count differs from
    // cols times rows. Callers can then index width x height without checking.
    if (r.status != STRANDEL_OK || r.cols == 0 || r.rows == 0 || r.pixels.size() != size_t(r.cols) * r.rows)
        return Refused(R::BadFile, "The TIFF picture cannot be read (status " + std::to_string(r.status) + ").");
    GreyPicture p;
    p.result = R::Ok;
    p.width = r.cols;
    p.height = r.rows;
    p.pixels = std::move(r.pixels);
    return p;
}

} // namespace

GreyPicture ReadGreyPicture(const std::string& path, uint64_t maxPixels)
{
    using R = GreyPicture::Result;
    uint8_t magic[4] = {};
    {
        // Regular files only: opening a pipe would wait for a writer.
        RegularFile file;
        // The file object's scope ends before the BMP or TIFF reader opens the path again.
        if (!file.open(path)) {
            // When the open fails, PathLimitText's text, if not empty, follows the headline after
            // a CR.
            const std::string limit = PathLimitText(path);
            return Refused(R::CannotOpen, limit.empty() ? std::string(kCannotOpen) : std::string(kCannotOpen) + "\r" + limit);
        }
        // A file shorter than four bytes can carry neither signature and is refused as an invalid
        // format.
        if (!file.readExactlyAt(0, magic, sizeof magic)) return Refused(R::Unsupported, "Invalid file format.");
    }
    // Two bytes decide a BMP, but a TIFF needs all four: "II" then 42, 0 for little-endian, or
    // "MM" then 0, 42 for big-endian.
    if (magic[0] == 'B' && magic[1] == 'M') return FromBmp(path, maxPixels);
    const bool tiff = (magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                      (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42);
    if (tiff) return FromTiff(path, maxPixels);
    return Refused(R::Unsupported, "Invalid file format.");
}

} // namespace platform
