/*
 * Runs the two batch jobs over a folder's phase images: cropping every partition domain out of
 * each image into its own file, and burning the mask in memory into each image. Each job holds a
 * platform::JobGuard for its whole run. It refuses early with a JobOutcome that carries only a
 * message and a title. It then calls the started callback, reports progress and counts through
 * JobCallbacks, and yields to the UI between steps. Source paths are canonicalised into a set, and
 * an output whose canonical path is in it is not written. Failures go into failedWrites and
 * skippedList, and the run goes on with the next image or domain. CropRun holds one crop run's
 * settings, mask and outcome.
 */
#include "app/editor/core/folder_jobs.h"

#include "app/core/runtime.h"
#include "app/editor/core/domain_names.h"
#include "app/editor/core/elliptical_mask.h"
#include "app/editor/core/image_files.h"
#include "app/editor/core/mask_ops.h"
#include "app/editor/core/partition_file.h"
#include "platform/folderjobs.h"
#include "platform/folders.h"
#include "platform/messages.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace editor {
namespace {

// Removes the last seven characters, the length of "_ph.tif" or "_ph.bmp", so "a_ph.tif" gives
// "a". A name of seven characters or fewer gives "".
std::string BaseOf(const std::string& fileName)
{
    return fileName.size() > 7 ? fileName.substr(0, fileName.size() - 7) : std::string();
}

bool EnsureFolder(const std::string& folder, std::string* error)
{
    std::error_code ec;
    // An existing folder is accepted without any attempt to create it.
    if (std::filesystem::is_directory(folder, ec)) return true;
    std::filesystem::create_directories(folder, ec);
    // The second is_directory test catches a path that still is not a folder when no error code
    // was set, which gives the "a file stands in its place" text.
    if (ec || !std::filesystem::is_directory(folder)) {
        if (error)
            *error = "The folder " + folder + " cannot be created: " +
                     (ec ? ec.message() : std::string("a file stands in its place")) + ".";
        return false;
    }
    return true;
}

bool WriteImage(const std::string& path, const std::string& format, const model::ByteMatrix& m,
                const std::string& header, std::string* error)
{
    // The format is compared without regard to case. "bmp" writes a BMP with no header text, and
    // any other format writes a TIFF with DerivedHeader of the source's header.
    if (core::EqualsNoCase(format, "bmp")) return WriteGreyBmp(path, m.cols(), m.rows(), m.data(), error);
    return WriteTiffImage(path, m.cols(), m.rows(), DerivedHeader(header), m.data(), error);
}

void Report(const JobCallbacks& cb, int value, int maximum)
{
    // The progress callback is optional, and an empty one is skipped.
    if (cb.progress) cb.progress(value, maximum);
}

// The full paths of the job's source images. The job keeps its own list: the
// batch window's record of its run is the batch window's alone.
std::vector<std::string> SourcePaths(const std::string& folder, const std::vector<std::string>& files)
{
    std::vector<std::string> paths;
    // Each name is joined to the folder in the order of the list, so index i matches files[i] in
    // the callers.
    for (const std::string& f : files) paths.push_back(platform::JoinPath(folder, f));
    return paths;
}

// The canonical paths of the sources: an output never replaces one.
std::set<std::string> Sources(const std::vector<std::string>& paths)
{
    std::set<std::string> sources;
    // Outputs are checked through the same CanonicalPath, so both sides of the comparison go
    // through one normalisation.
    for (const std::string& p : paths) sources.insert(platform::CanonicalPath(p));
    return sources;
}

// The line of the unprocessed list for an image of the folder that was not
// processed: its name and why. A file that cannot be read gives the system's
// reason (or the reader's); an image of another size gives both sizes; an
// image read and cut whose outputs failed points at the list of those.
std::string SkippedLine(const std::string& name, const std::string& path, const GreyImage& g, int cols, int rows)
{
    std::string why;
    // The reasons are checked in order: an unreadable file, then a wrong size, else a failed
    // write.
    if (!g.ok) {
        const std::string cannot = platform::CannotOpenMessage(path);
        // The platform's message is preferred, then the reader's own message, then a fixed text.
        why = !cannot.empty() ? cannot : !g.message.empty() ? g.message : std::string("The file cannot be opened.");
    } else if (g.cols != cols || g.rows != rows) {
        why = "Its size (" + std::to_string(g.cols) + " x " + std::to_string(g.rows) +
              ") is not that of the current image (" + std::to_string(cols) + " x " + std::to_string(rows) + ").";
    } else {
        why = "Its files could not be written.";
    }
    // CR and LF become spaces so each skipped image stays on a single line of the list, which ends
    // each entry with model::CR.
    for (char& c : why)
        if (c == '\r' || c == '\n') c = ' ';
    return name + ": " + why + model::CR;
}

JobOutcome Refused(const std::string& text, const std::string& title)
{
    // Only message and title are set, and ran keeps its default. The two runs set ran to true,
    // which tells a run from a refusal.
    JobOutcome o;
    o.message = text;
    o.title = title;
    return o;
}

} // namespace

// With source "s1_ph.tif", domain "D3" and format "TIF", the namings give "s1_D3_ph.tif",
// "D3_s1_ph.tif" (the source's own extension kept) and "D3_ph.tif".
std::string CroppedFileName(CropNaming naming, const std::string& sourceName, const std::string& domainName,
                            const std::string& format)
{
    const std::string ext = core::ToLower(format);
    switch (naming) {
    case CropNaming::AppendDomainToOriginal: return BaseOf(sourceName) + "_" + domainName + "_ph." + ext;
    case CropNaming::AppendOriginalToDomain: return domainName + "_" + sourceName;
    // UseDomainName, like any value the switch does not name, falls through to the domain-name
    // form below.
    case CropNaming::UseDomainName: break;
    }
    return domainName + "_ph." + ext;
}

bool CutDomain(const model::ByteMatrix& image, const model::Domain& d, const model::ByteMatrix* mask, bool ellipse,
               model::ByteMatrix* out)
{
    // A domain outside the image returns false before out is touched.
    if (!RectInside(d.Left, d.Top, d.Width, d.Height, image.cols(), image.rows())) return false;
    // A mask is used only when it has the image's size; a mask of any other size is ignored
    // without notice.
    const bool useMask = mask && mask->cols() == image.cols() && mask->rows() == image.rows();
    out->create(d.Width, d.Height);
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            uint8_t v = image(d.Left + x, d.Top + y);
            // Points the mask marks with 0 take model::BlankPhaseValue in the cut.
            if (useMask && (*mask)(d.Left + x, d.Top + y) == 0) v = model::BlankPhaseValue;
            (*out)(x, y) = v;
        }
    }
    // The elliptical mask is made from the cut picture, after the rectangle and the mask are
    // applied.
    if (ellipse) *out = MakeEllipticalMask(*out);
    return true;
}

namespace {

// Why the domains cannot be cropped at all ("" when they can): none, or a
// name that cannot be part of a file name ("..", separators and control
// characters would write outside the destination).
std::string DomainsRefusal(const std::vector<model::Domain>& domains)
{
    if (domains.empty()) return "The partition holds no domain.";
    for (const model::Domain& d : domains)
        if (!IsSafeDomainName(d.Name)) return "The domain name \"" + d.Name + "\" cannot be part of a file name.";
    return "";
}

// One run of the crop-domains job: the domains of each image written to
// their files, the outcome and the progress as it goes.
class CropRun {
public:
    // The options, domains and callbacks are held by reference, so the run must not outlive the
    // arguments of RunCropDomains. maximum_ is images times domains: 3 images and 4 domains give
    // 12 progress steps. The mask pointer is set only when model::state.MaskInMemory is true.
    CropRun(const CropDomainsOptions& o, const std::vector<model::Domain>& domains, const JobCallbacks& cb,
            int imageCount, const std::vector<std::string>& paths)
        : o_(o), domains_(domains), cb_(cb), ext_(core::ToLower(o.format)), paths_(paths),
          mask_(model::state.MaskInMemory ? &model::images.MaskImage : nullptr),
          maximum_(imageCount * int(domains.size())),
          // Sources are never replaced by an output.
          sources_(o.currentImage ? std::set<std::string>{platform::CanonicalPath(model::files.PhaseImageFile)}
                                  : Sources(paths))
    {
        out.ran = true;
    }

    JobOutcome out;

    // The folders of the domains, when each domain has its own.
    void MakeDomainFolders()
    {
        // A folder that cannot be made is recorded and the run goes on; the writes into it then
        // fail one by one.
        if (!o_.domainSubfolders) return;
        for (const model::Domain& d : domains_) {
            std::string err;
            if (!EnsureFolder(platform::JoinPath(o_.destination, d.Name), &err)) out.failedWrites.push_back(err);
        }
    }

    void Start()
    {
        Report(cb_, 0, maximum_);
        platform::YieldToUi();
    }

    // Crops and writes the domains of image number `i`; false when one could
    // not be written.
    bool WriteDomains(const model::ByteMatrix& image, const std::string& header, const std::string& folder,
                      const std::string& sourceName, int i)
    {
        // Every domain is tried even after an earlier one fails, and its failure reason is kept
        // with its path.
        const int n = int(domains_.size());
        bool allWritten = true;
        for (int d = 0; d < n; ++d) {
            const model::Domain& dom = domains_[size_t(d)];
            const std::string name = CroppedFileName(o_.naming, sourceName, dom.Name, ext_);
            const std::string path =
                o_.domainSubfolders ? platform::JoinPath(folder, dom.Name, name) : platform::JoinPath(folder, name);
            std::string err;
            model::ByteMatrix cut;
            // The checks run in order: the domain must lie inside the image, the output must not
            // be a source, and only then is the file written.
            if (!CutDomain(image, dom, mask_, o_.ellipse, &cut))
                err = "the domain " + dom.Name + " lies outside the image";
            else if (sources_.count(platform::CanonicalPath(path)))
                err = "it would replace a source image";
            else
                WriteImage(path, ext_, cut, header, &err);
            if (!err.empty()) {
                out.failedWrites.push_back(path + ": " + err);
                allWritten = false;
            }
            platform::YieldToUi();
            // Progress counts domains across images. For image index 1 with 4 domains, domain
            // index 2 reports 1*4+2+1 = 7.
            Report(cb_, i * n + d + 1, maximum_);
        }
        return allWritten;
    }

    // Image number `i` of the folder: read, checked against the current
    // image's size, cropped into its folder; counted as processed or skipped.
    void CropFolderImage(const std::string& name, int i, int cols, int rows)
    {
        GreyImage g = ReadGreyImage(paths_[size_t(i)], ext_);
        bool processed = false;
        // An image is processed only when it reads and has exactly the current image's full size.
        if (g.ok && g.cols == cols && g.rows == rows) {
            model::ByteMatrix image(g.cols, g.rows);
            // The pixels are moved out of g, and afterwards only g's ok flag and sizes are read,
            // by SkippedLine.
            image.buffer() = std::move(g.pixels);
            std::string folder = o_.destination;
            bool folderOk = true;
            if (o_.imageSubfolders) {
                // With image subfolders, each image writes into a folder named after its base
                // name, such as "a" for "a_ph.tif".
                folder = platform::JoinPath(o_.destination, BaseOf(name));
                std::string err;
                folderOk = EnsureFolder(folder, &err);
                if (!folderOk) out.failedWrites.push_back(err);
            }
            // An image counts as processed only when its folder exists and every domain was
            // written. Otherwise SkippedLine, with g read and the size right, gives "Its files
            // could not be written."
            processed = folderOk && WriteDomains(image, g.header, folder, name, i);
        }
        if (processed)
            ++out.processed;
        else
            out.skippedList += SkippedLine(name, paths_[size_t(i)], g, cols, rows);
        Count();
        platform::YieldToUi();
    }

    void Count()
    {
        // Reports processed and total after each image; the callback is optional.
        if (cb_.counter) cb_.counter(out.processed, out.total);
    }

private:
    const CropDomainsOptions& o_;
    const std::vector<model::Domain>& domains_;
    const JobCallbacks& cb_;
    const std::string ext_;
    const std::vector<std::string> paths_;
    const model::ByteMatrix* mask_;
    const int maximum_;
    const std::set<std::string> sources_;
};

} // namespace

JobOutcome RunCropDomains(const CropDomainsOptions& o, const std::vector<model::Domain>& domains,
                          const JobCallbacks& cb)
{
    // The guard is held until the function returns. While it has not started, the job is refused.
    platform::JobGuard guard("Crop Domains");
    if (!guard.started()) return Refused("A crop job is already running.", "Crop Domains");
    const std::string refusal = DomainsRefusal(domains);
    if (!refusal.empty()) return Refused(refusal, "Crop Domains");
    std::vector<std::string> files;
    if (!o.currentImage) {
        // Only files matching "*_ph." plus the lower-case format are listed.
        files = platform::ListFiles(o.sourceFolder, "*_ph." + core::ToLower(o.format));
        if (files.empty())
            return Refused(platform::NoPhaseImagesMessage(o.sourceFolder), "Folder Selection Error");
    }
    // started is called only after every refusal check has passed.
    if (cb.started) cb.started();

    // For the current image, files is empty, so the run gets no folder paths and counts one image.
    CropRun run(o, domains, cb, o.currentImage ? 1 : int(files.size()), SourcePaths(o.sourceFolder, files));
    run.MakeDomainFolders();
    run.Start();
    const auto& im = model::images;
    if (o.currentImage) {
        run.out.total = 1;
        const std::string sourceName = platform::FileNameOf(model::files.PhaseImageFile);
        // The current image is cut from PhaseImage with the model's header text, straight into the
        // destination, with no image subfolder.
        if (run.WriteDomains(im.PhaseImage, model::files.ImageHeaderText, o.destination, sourceName, 0))
            run.out.processed = 1;
        run.Count();
        return run.out;
    }
    run.out.total = int(files.size());
    // Every folder image is compared with the full image size, FullXMax+1 by FullYMax+1.
    for (int i = 0; i < run.out.total; ++i) run.CropFolderImage(files[size_t(i)], i, im.FullXMax + 1, im.FullYMax + 1);
    return run.out;
}

std::string BurnedFileName(const BurnMaskOptions& o, const std::string& folder, const std::string& fileName)
{
    // With tagging, "a_ph.tif" in format "TIF" becomes folder/"a_msk_ph.tif"; without it, the
    // source name is kept in the output folder.
    if (o.tagFilenames) return platform::JoinPath(folder, BaseOf(fileName) + "_msk_ph." + core::ToLower(o.format));
    return platform::JoinPath(folder, fileName);
}

JobOutcome RunBurnMask(const BurnMaskOptions& o, const JobCallbacks& cb)
{
    platform::JobGuard guard("Burn Mask");
    if (!guard.started()) return Refused("A burn job is already running.", "Burn Mask");
    const std::string ext = core::ToLower(o.format);
    const std::vector<std::string> files = platform::ListFiles(o.sourceFolder, "*_ph." + ext);
    if (files.empty()) return Refused(platform::NoPhaseImagesMessage(o.sourceFolder), "Folder Selection Error");
    const std::string outFolder = o.maskedSubfolder ? platform::JoinPath(o.destination, "Masked") : o.destination;
    // The canonical comparison: "dir/", "dir/." or a link to the source folder
    // are the source folder too.
    if (!o.tagFilenames && platform::SamePath(o.sourceFolder, outFolder))
        return Refused(std::string("Select a different destination directory") + model::CR + outFolder +
                           ": it is the source folder, and the masked images would replace the images read." +
                           model::CR + "Or choose a filename output option.",
                       "Output Path Error");
    const auto& im = model::images;
    const int cols = im.FullXMax + 1;
    const int rows = im.FullYMax + 1;
    // The burn needs a mask of exactly the full image's size.
    if (im.MaskImage.cols() != cols || im.MaskImage.rows() != rows)
        return Refused("No mask of the current image's size is in memory.", "Burn Mask");

    if (cb.started) cb.started();
    JobOutcome out;
    out.ran = true;
    out.total = int(files.size());
    const std::vector<std::string> paths = SourcePaths(o.sourceFolder, files);
    // Progress runs from 0 up to the number of files.
    Report(cb, 0, out.total);
    platform::YieldToUi();

    std::string folderError;
    // A folder that cannot be made is recorded once. Each image is then skipped, and one read at
    // the right size is listed as "Its files could not be written."
    const bool folderOk = EnsureFolder(outFolder, &folderError);
    if (!folderOk) out.failedWrites.push_back(folderError);

    const std::set<std::string> sources = Sources(paths);

    for (int i = 0; i < out.total; ++i) {
        const std::string& name = files[size_t(i)];
        GreyImage g = ReadGreyImage(paths[size_t(i)], ext);
        bool processed = false;
        if (g.ok && g.cols == cols && g.rows == rows && folderOk) {
            // The mask is burned into the pixels just read, in place, before they are written.
            SetMaskedPixels(im.MaskImage, g.pixels, model::BlankPhaseValue);
            const std::string path = BurnedFileName(o, outFolder, name);
            std::string err;
            // An output whose canonical path is a source is refused with a reason, and the image
            // is listed as skipped.
            if (sources.count(platform::CanonicalPath(path))) {
                err = "it would replace a source image";
            } else {
                model::ByteMatrix m(g.cols, g.rows);
                m.buffer() = std::move(g.pixels);
                WriteImage(path, ext, m, g.header, &err);
            }
            if (err.empty())
                processed = true;
            else
                out.failedWrites.push_back(path + ": " + err);
        }
        if (processed) {
            ++out.processed;
            // Progress moves only for processed images, while the counter below is called after
            // every image.
            Report(cb, i + 1, out.total);
        } else {
            out.skippedList += SkippedLine(name, paths[size_t(i)], g, cols, rows);
        }
        if (cb.counter) cb.counter(out.processed, out.total);
        platform::YieldToUi();
    }
    return out;
}

} // namespace editor
