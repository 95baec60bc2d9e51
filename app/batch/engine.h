#pragma once
// The batch analysis run: every phase image of a folder through the batch
// pipeline, absolute or relative to a reference image of the same folder. It
// writes the results table as it goes, keeps the error list in model::batch,
// hands back the record of what it analysed (RunRecord: what Generate Output,
// the grid's double click and the relative run act on), and reports to the
// batch window (or to nothing, for the command-line harness) through RunView.
#include "app/batch/table.h"
#include "app/core/grating.h"
#include "app/core/pipeline.h"
#include "app/editor/core/image_files.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace batch {

// The batch window's options, gathered before a run.
struct BatchOptions {
    std::string folder;                 // the folder list's folder
    std::vector<std::string> files;     // the file list's names, in its order
    core::AnalysisOptions analysis;     // grating, rotation, check boxes, size texts, mask
    bool normalizeDiagonal = false;
    std::string rotationText;           // the rotation list's text
    std::string maskCaption;            // the batch mask label's caption
    // The reference image of a relative run by its file name; empty: the one
    // at model::batch.BatchReferenceIndex in `files`.
    std::string referenceName;
    // An image without a header takes FringeValue.txt's value even with Use
    // FringeValue.txt off (the command line's rule); the window's run leaves
    // such an image to the option (off: ": Fringe Value needed.").
    bool headerlessUseFringeFile = true;
};

// The seven summary labels after a run.
struct SummaryTexts {
    std::string maxZ, minZ, maxRange, minAB, maxAB, minCD, maxCD;
};

// What the run shows. Every hook does nothing by default.
class RunView {
public:
    virtual ~RunView() = default;
    // Start-up checks that refuse compensation.
    virtual void UncheckCompensate() {}
    virtual void FocusSampleWidth() {}
    // Disabled for the whole run, enabled at every end.
    virtual void SetWindowEnabled(bool /*enabled*/) {}
    virtual void SetCurrentPath(const std::string& /*folder*/) {}
    // The count and the progress bar, in one update: "Number of Images
    // Processed: processed/total" (red when images failed) over a bar at
    // `progress` of `total`.
    virtual void ShowProcessed(int /*processed*/, int /*total*/, int /*progress*/, bool /*red*/) {}
    virtual void ShowProgress(bool /*shown*/) {}
    virtual void SetDataType(const std::string& /*text*/) {}
    // Header row plus one row per image.
    virtual void SetGridRowCount(int /*rows*/) {}
    // Row r (1-based under the header): number, file name and the ten values;
    // a failed image gives number and name only.
    virtual void SetGridRow(int /*row*/, const std::vector<std::string>& /*cells*/) {}
    virtual void SetSummary(const SummaryTexts& /*texts*/) {}
    // Suggested plot ranges; an empty text leaves the box empty.
    virtual void SuggestRanges(const std::string& /*zMin*/, const std::string& /*zMax*/,
                               const std::string& /*diagMin*/, const std::string& /*diagMax*/) {}
    virtual void EnableGenerateOutput() {}
    virtual void ShowViewErrors() {}
    // Lets the window system repaint.
    virtual void Yield() {}
    // Asked after each yield: true stops the run there (the window was
    // closed). The earlier table stays and the summary is cleared.
    virtual bool StopRequested() { return false; }
};

// How a run ended. Only Completed and ReferenceFailed put a new table in
// place (ReferenceFailed only where there was none); every other end leaves
// an earlier table as it was.
enum class RunEnd {
    Completed,        // the loop ran over every image
    NoneAnalysed,     // the loop ran over every image, none was analysed: the earlier table is kept (message shown)
    NoImages,         // "No phase images found in this folder."
    SetupRefused,     // a start-up check refused the options (message shown)
    Stopped,          // FringeValue.txt could not be read, or the run failed on its way (reason shown)
    FolderAccess,     // the table could not be written ("Cannot write to the specified folder.")
    ReferenceFailed,  // the reference image is gone or could not be analysed (message shown)
    FolderBusy,       // another run holds the folder's table (message shown)
    Cancelled,        // the view asked the run to stop (no message)
};

// An image file as a run read it: the file on its disk (device and file
// number), its size and the time of its last change, so that an output drawn
// from it later knows whether the file is still the one the run analysed.
// `known` is false where nothing was read (or the file could not be looked at).
struct FileStamp {
    bool known = false;
    uint64_t device = 0, file = 0, size = 0;
    int64_t modifiedNs = 0;
    bool sameFile(const FileStamp& o) const
    {
        return known && o.known && device == o.device && file == o.file && size == o.size &&
               modifiedNs == o.modifiedNs;
    }
};
// The stamp of the file at `path` now (links followed, as the readers follow them).
FileStamp StampOf(const std::string& path);

// The files a run reads (its phase images, the reference among them, the
// batch mask, FringeValue.txt and GratingComp.txt), by the file each name
// leads to (device and file number), so that no file the run or its output
// writes goes over one of them, whatever name (a link) leads there.
class ReadFiles {
public:
    // Takes the file `path` leads to now (nothing when there is none).
    void add(const std::string& path);
    // The files of the names added, as they are now, besides those taken.
    void takeAgain();
    // Why a file may not be written at `path` ("" when it may): it leads to a
    // file the run reads, named.
    std::string problem(const std::string& path) const;

private:
    std::vector<std::string> paths_;
    std::map<std::pair<uint64_t, uint64_t>, std::string> files_;   // device and file number -> name
};

// The record of a run that got past its checks: what it analysed and with
// what. Its owner (the batch window, the command line) keeps it for the
// outputs of that run; nothing else writes it.
struct RunRecord {
    BatchOptions options;               // folder (absolute) and names as bytes, as the run took them
    std::vector<std::string> paths;     // the full path of each image, in the order of options.files
    std::vector<bool> analysed;         // whether the run left a result for each image
    std::vector<FileStamp> stamps;      // each image's file as the run read it
    bool relative = false;
    int referenceIndex = 0;             // position of the reference in options.files (relative run)
    float calibratedFringeValue = -1;   // FringeValue.txt's value for the grating, -1 not calibrated
    // GratingComp.txt as the run read it (with compensation on; null: none read).
    std::shared_ptr<const core::CompensationTable> compensationTable;
    // The reference displacement of a relative run, with its last column and row.
    model::SingleMatrix referenceDisplacement;
    int32_t refXMax = 0, refYMax = 0;
    ReadFiles reads;   // what the run read, never written over by its outputs
};

struct RunOutcome {
    RunEnd end = RunEnd::Stopped;
    std::string tablePath;
    int processed = 0;   // images analysed (the grid's double click needs two)
    int total = 0;
    // The run got past its checks and the folder's lock: the window's summary
    // was reset and model::batch describes this run. A run refused before
    // that changed nothing.
    bool started = false;
    // What the run analysed and with what (meaningful when started).
    RunRecord record;
};

// The message of a run (or an output) that finds another run or output
// writing into the folder.
inline constexpr const char* kFolderBusyText = "Another batch run is writing the results table of this folder.";

// Failure reasons of one image, as the error list shows them.
inline constexpr const char* kReasonMaskSize = ": Image size does not match mask.";
inline constexpr const char* kReasonReferenceSize = ": Image size does not match reference.";
inline constexpr const char* kReasonFringeValue = ": Fringe Value needed.";
inline constexpr const char* kReasonRotate = ": Cannot rotate data matrix.";
inline constexpr const char* kReasonNormalize = ": Cannot normalize diagonal data.";
// An output's reason for an image whose file is no longer the one the run analysed.
inline constexpr const char* kReasonChangedSinceRun = ": The file has changed since the run; run the batch again.";

// Runs the batch over options.files, absolute or relative by
// model::batch.BatchRelativeMode (the reference being options.referenceName,
// whose position the run leaves in model::batch.BatchReferenceIndex once it
// has started). The run holds the folder's lock, clears the stale temporary
// files of ended runs from the folder, writes the table into a temporary file
// and renames it over the table at the end. The single image's state is the
// same after the run as before it (model::SingleImageHold); what Generate
// Output needs of the run is in the outcome's record. A run refused at any
// of its checks (the folder busy included) changes nothing that outputs read.
// With `keep`, the folder's lock is taken into it and stays held after the
// run, for the outputs the caller writes next under the same lock. A table
// that is a link is written into its target's folder: that folder is locked
// for the run as well (WriteFolderLocks); a link to a phase image or to an
// image's output refuses the run (LinkTargetProblem), and so does a table
// whose name leads to a file the run reads (ReadFiles).
// A run that analyses no image puts no table over an earlier one: it ends
// NoneAnalysed, says so and keeps the earlier table (with no earlier table,
// its table lists every image as failed). A batch mask whose size is that of
// no image of the folder refuses the run before it starts (MaskSizeProblem).
RunOutcome RunBatchAnalysis(const BatchOptions& options, RunView& view, FolderLock* keep = nullptr);

// What a run stopped by a close of its window says once it has stopped (the
// window and its count are gone then): how many images of which folder were
// analysed, that no results were written and whether the folder's earlier
// table is kept.
std::string ClosedRunMessage(const RunOutcome& outcome);

// The folder a run names its table and outputs in: the path made absolute
// (against the working folder), its links, "." and ".." parts resolved as the
// system resolves them, bytes kept.
std::string RunFolder(const std::string& folder);

// The position of an image of the list by its name: the name exactly, else the
// first that differs only in letter case; -1 when none.
int FindPhaseImage(const std::vector<std::string>& files, const std::string& name);

// The path the outputs of an image are named from: the image path less its
// last 7 characters ("_ph.tif" / "_ph.bmp").
std::string OutputBaseName(const std::string& imagePath);

// Reads the maker header of the image in memory (model::files.ImageHeaderText)
// into HeaderFringeValue; false when there is none (or it is broken). A
// header read only in part is said of `image`, the image's path.
bool TakeImageHeader(const std::string& image);
// The options one image is analysed with: the run's, with FringeValue.txt in
// use for an image without a header when `headerlessUseFringeFile`. False
// when the image has no fringe value to use: no header, and FringeValue.txt
// not in use or the grating not calibrated (`calibrated` -1).
bool ImageOptions(const core::AnalysisOptions& run, bool headerlessUseFringeFile, bool hasHeader, float calibrated,
                  core::AnalysisOptions* image);

// Whether compensation can be used with the sample sizes typed in the width
// and height boxes (in model::files.XYUnits) and the grating (index 0..5):
// empty message when it can, else the message and its title; sizesMissing
// when a box holds no number.
struct CompensationCheck {
    std::string message;
    std::string title;
    bool sizesMissing = false;
    bool ok() const { return message.empty(); }
};
CompensationCheck CheckBatchCompensation(int grating, const std::string& width, const std::string& height);

// Reads a phase image of the batch folder in the program's image format:
// TIFF (with its header text) when the format is "tif", else BMP.
editor::GreyImage ReadBatchImage(const std::string& path);
// Why an image file of the batch could not be read, in one line: the
// system's reason naming the file when it cannot be opened at all ("Cannot
// open /r/a_ph.tif: Permission denied."), else `readerMessage`.
std::string ImageReadProblem(const std::string& path, const std::string& readerMessage);
// Why a phase image of the batch (`p`, read from `path`) was not read, in
// words: a file that cannot be opened at all names itself with the system's
// reason; else the BMP reader's own reason (a 24-bit picture, a compressed
// one...) and the loader's refusal of a file of the wrong kind (a maker
// header that breaks off); else what is wrong with what the file holds
// (nothing, or not an image the reader takes).
std::string UnreadableImageReason(const editor::GreyImage& p, const std::string& path);
// Makes a read image the one in model::images.CurrentPhase (size, XMax/YMax)
// with its header text; the image's pixels and header are moved out.
void PutBatchImage(editor::GreyImage& image);

// Reads a batch mask file ("*_msk.tif", letter case ignored) into
// model::batch (BatchMask, its size and BatchMaskFile).
enum class MaskLoad { Ok, BadName, Unreadable };
MaskLoad LoadBatchMask(const std::string& path);
// "" when the batch mask in model::batch has the size of at least one phase
// image of `files` in `folder` (or none of them can be read: each then fails
// on its own); else the refusal, naming the mask, its size and the folder.
std::string MaskSizeProblem(const std::string& folder, const std::vector<std::string>& files);
inline constexpr const char* kMaskSizeTitle = "Batch Analysis Setup Error";

// Reasons of an image whose name cannot be used.
inline constexpr const char* kReasonNameBreaksRow = ": The file name holds a tab or a line break.";
inline constexpr const char* kReasonNameEncoding = ": The file name is not valid in this system's file-name encoding.";
// True when a name (or path) comes back byte for byte from the platform's
// file-name encoding (QFile::decodeName, then encodeName); a name that does
// not would be written or listed under another name by anything that takes
// it as text.
bool SurvivesNameEncoding(const std::string& name);
// Reason of an output file whose name is also that of an output of another
// phase image of the folder ("part1_ph.tif" and "part1_PH.TIF", "x_ph.tif"
// relative and "x_rel_ph.tif" absolute, "x_ph.tif" and "x_ph.bmp"); the
// other image's name follows.
inline constexpr const char* kReasonOutputOfAnother = ": The name is also that of an output of ";

// The names of the outputs an image may have, absolute and relative, data
// files and pictures (base = OutputBaseName of the image's path).
std::vector<std::string> OutputNames(const std::string& base, bool relative);

// Every phase image the program reads in a folder, of either format: the
// outputs of each are named from it, whichever format a run reads.
inline constexpr const char* kPhaseImagePatterns = "*_ph.tif;*_ph.bmp";

// Whether the disk of a folder takes two names that differ only in letter
// case for one file (a memory stick, a share): an entry of the folder is
// looked up under its name with the letters' case swapped, and the folder
// folds case when that finds the entry itself (device and inode, a file of
// one link). Nothing is written; a folder with no entry that decides counts
// as respecting case.
bool FolderIgnoresCase(const std::string& folder);
// Tests decide the answer of FolderIgnoresCase for every folder; an empty
// function gives the probe back.
void SetFolderCaseRuleForTests(std::function<bool(const std::string& folder)> rule);
// A name as a disk that ignores case compares it: its letters folded (the
// Unicode folding of its decomposed form for a UTF-8 name, else the ASCII
// letters only).
std::string FoldedName(const std::string& name);

// The output names of every phase image of a folder (of either format, for
// absolute and relative outputs), by their names as the folder's disk
// compares them: case-folded where it ignores case (FolderIgnoresCase). An
// output that would take the name of another image's output is not written
// (the file alone, in the output that would write it); the table of a run
// never depends on it.
class FolderOutputNames {
public:
    explicit FolderOutputNames(const std::string& folder);
    // A name as the folder's disk compares it.
    std::string key(const std::string& name) const;
    // Another phase image of the folder (not `image`, a file name of it) with
    // an output of the name `path` ends in; empty when none.
    std::string otherOwner(const std::string& image, const std::string& path) const;

private:
    bool foldCase_ = false;
    std::multimap<std::string, std::string> owners_;   // output name as compared -> image file name
};

// Why a file of a run or an output that is a link (a chain of them) may not
// be written through it ("" when it may, or when it is no link): the file it
// really replaces is judged as its own name would be. A phase image is never
// replaced; a file of the folder named as an output of a phase image other
// than `image` (a file name of the folder; "" for none) is that image's.
std::string LinkTargetProblem(const std::string& path, const std::string& folder, const FolderOutputNames& names,
                              const std::string& image);

// The diagonal with the straight line through its end values removed (both
// ends become 0); no-data values stay. False when an end has no data.
bool NormalizeDiagonal(std::vector<float>& profile);

} // namespace batch
