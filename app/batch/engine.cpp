// The batch analysis run over a folder of phase images.
#include "app/batch/engine.h"

#include "platform/atomic_file.h"
#include "app/core/figures.h"
#include "app/core/grating.h"
#include "app/core/header.h"
#include "app/core/loader.h"
#include "app/core/model/hold.h"
#include "app/core/model/model.h"
#include "app/core/reset.h"
#include "app/core/runtime.h"
#include "app/core/settings.h"
#include "app/core/version.h"
#include "app/outside/varnholde_calls.h"
#include "platform/fileversion.h"
#include "platform/folderjobs.h"
#include "platform/folders.h"
#include "platform/regular_file.h"
#include "platform/messages.h"
#include "platform/strandel_binding.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <ctime>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <exception>
#include <map>
#include <set>
#include <optional>

namespace batch {
namespace {

using model::NoDataValue;

constexpr const char* kSetupTitle = "Batch Analysis Setup Error";
constexpr const char* kReferenceTitle = "Batch Analysis Error";

// A phase image of the folder, with a size that agrees with its pixels.
editor::GreyImage ReadPhase(const std::string& path)
{
    editor::GreyImage p = ReadBatchImage(path);
    p.ok = p.ok && p.cols > 0 && p.rows > 0 && p.pixels.size() == size_t(p.cols) * size_t(p.rows);
    return p;
}

// Why a phase image cannot be read: a file that cannot be opened at all
// names itself with the system's reason; else the BMP reader's own reason (a
// 24-bit picture, a compressed one...) and the loader's refusal of a file of
// the wrong kind (a maker header that breaks off), else the plain one.
std::string UnreadableReason(const editor::GreyImage& p, const std::string& path)
{
    if (const std::string why = ImageReadProblem(path, ""); !why.empty())
        return ": " + why;
    const bool bmp = !core::EqualsNoCase(model::files.ImageFileFormat, "tif");
    const bool named = bmp || p.message == platform::kMsgCannotOpenInvalidFormat;
    return named && !p.message.empty() ? ": " + p.message : kReasonUnreadable;
}

bool MaskDiffers(const BatchOptions& o, int cols, int rows)
{
    return o.analysis.useMask && (model::batch.BatchMaskRows != rows || model::batch.BatchMaskCols != cols);
}

std::string Fmt(float v) { return core::FormatNumber(v, model::files.ZFormat); }
// The value as displayed, read back.
float Displayed(float v) { return static_cast<float>(core::Val(Fmt(v))); }
std::string Fmt(const std::optional<float>& v) { return v ? Fmt(*v) : std::string("n/a"); }

void Lower(std::optional<float>& tracker, float v)
{
    if (!tracker || v < *tracker)
        tracker = v;
}
void Raise(std::optional<float>& tracker, float v)
{
    if (!tracker || v > *tracker)
        tracker = v;
}

struct Extremes {
    std::optional<float> min, max;
};

// Extremes of a profile over its data, each kept as its displayed value.
Extremes ProfileExtremes(const std::vector<float>& profile)
{
    Extremes e;
    for (float v : profile) {
        if (core::IsNoData(v))
            continue;
        if (!e.min || v < *e.min)
            e.min = Displayed(v);
        if (!e.max || v > *e.max)
            e.max = Displayed(v);
    }
    return e;
}

// The batch-wide extremes.
struct Trackers {
    std::optional<float> minZ, maxZ, range, abMin, abMax, cdMin, cdMax;
};

// Disables the window for its lifetime and, at every end, drops a table that
// was not put in place (the previous one stays as it was).
class RunScope {
public:
    RunScope(RunView& view, TableWriter& table) : view_(view), table_(table) {}
    ~RunScope()
    {
        table_.discard();
        if (disabled_)
            view_.SetWindowEnabled(true);
    }
    void disable()
    {
        view_.SetWindowEnabled(false);
        disabled_ = true;
    }

private:
    RunView& view_;
    TableWriter& table_;
    bool disabled_ = false;
};

// The pipeline's refusal of a corner-point levelling on a corner without data.
bool IsCornerRefusal(const std::string& why) { return core::StartsWithNoCase(why, "A corner of the image has no data"); }

// Why a file name cannot go into the table or name the outputs; "" when it can.
// A tab or a line break would split a row; a name whose bytes do not survive
// the platform's file-name encoding would give outputs under another name.
std::string NameProblem(const std::string& name)
{
    if (name.find_first_of("\t\r\n") != std::string::npos)
        return kReasonNameBreaksRow;
    if (!SurvivesNameEncoding(name))
        return kReasonNameEncoding;
    return "";
}

// A text as one field of a table row or one line of the error list holds it:
// tabs and line breaks become spaces.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// The position of the reference in the file list: by the name the options
// give, else by model::batch.BatchReferenceIndex (0 when that is out of range);
// -1 when the named image is not in the list.
int ReferencePosition(const BatchOptions& o)
{
    const int n = static_cast<int>(o.files.size());
    if (!o.referenceName.empty()) {
        for (int i = 0; i < n; ++i)
            if (o.files[size_t(i)] == o.referenceName)
                return i;
        return -1;
    }
    const int i = model::batch.BatchReferenceIndex;
    return i >= 0 && i < n ? i : 0;
}

// The run's settled choices, passed from step to step.
// The calibration file of fringe values a run reads.
std::string FringeValuePath() { return platform::JoinPath(platform::UtilityFolder(), "FringeValue.txt"); }

struct RunPlan {
    int n = 0;
    bool relative = false;
    int reference = -1;          // position of the reference (relative run)
    float calibrated = -1.0f;    // FringeValue.txt's value for the grating, -1 when none
    std::string folder;          // the folder as the run names it (RunFolder)
    std::vector<std::string> paths;   // the full path of each image
};

// Why the reference image cannot serve ("" when it can); on success its
// displacement is the run's reference, in the model and in the run's record.
std::string ReferenceFailure(const BatchOptions& o, const RunPlan& plan, RunRecord& record)
{
    const int index = plan.reference;
    const float calibrated = plan.calibrated;
    const std::string name = OneLine(o.files[size_t(index)]);
    const std::string problem = NameProblem(o.files[size_t(index)]);
    if (!problem.empty())
        return name + " cannot be analyzed." + model::CR + problem.substr(2);
    editor::GreyImage p = ReadPhase(plan.paths[size_t(index)]);
    if (!p.ok) {
        const std::string why = ImageReadProblem(plan.paths[size_t(index)], p.message);
        return name + " cannot be opened." + (why.empty() ? "" : model::CR + why);
    }
    if (MaskDiffers(o, p.cols, p.rows))
        return name + " does not match the selected mask size.";
    PutBatchImage(p);
    const bool header = TakeImageHeader();
    if (!header) {
        if (calibrated == -1.0f)
            return name + " cannot be analyzed because there is no calibrated fringe" + model::CR +
                   "height value stored for this grating.";
        model::state.HeaderFringeValue = 0;
    }
    core::AnalysisOptions options;
    if (!ImageOptions(o.analysis, o.headerlessUseFringeFile, header, calibrated, &options))
        return name + " requires the Use FringeValue.txt option to be checked.";
    std::string why;
    if (!core::BatchAnalyzeImage(false, options, &why))
        return IsCornerRefusal(why) ? name + " cannot be analyzed with the specified rotation."
                                    : name + " cannot be analyzed." + model::CR + why;
    auto& im = model::images;
    im.ReferenceDisplacement = im.Displacement;
    model::state.RefXMax = im.XMax;
    model::state.RefYMax = im.YMax;
    model::state.ReferenceInMemory = true;
    record.referenceDisplacement = im.Displacement;
    record.refXMax = im.XMax;
    record.refYMax = im.YMax;
    return "";
}

// The files the run reads: every image listed (the reference among them),
// FringeValue.txt, and as the options ask the batch mask and GratingComp.txt.
ReadFiles RunReads(const BatchOptions& o, const RunPlan& plan)
{
    ReadFiles reads;
    for (const std::string& path : plan.paths)
        reads.add(path);
    reads.add(FringeValuePath());
    if (o.analysis.useMask)
        reads.add(model::batch.BatchMaskFile);
    if (o.analysis.compensate)
        reads.add(core::GratingCompFilePath());
    return reads;
}

// Start-up checks, before anything is written. The end that refuses the run
// (its message shown), or nothing when the run can go on. The checks only
// settle the plan: nothing that outputs read is written here.
std::optional<RunEnd> CheckRun(const BatchOptions& o, RunView& view, RunPlan& plan)
{
    // Images of the folder.
    if (plan.n < 1) {
        model::ShowMsg(platform::NoPhaseImagesMessage(plan.folder), 16, "Folder Selection Error");
        return RunEnd::NoImages;
    }
    // Calibrated fringe value of the grating (reported by the table either way).
    const std::string fringePath = FringeValuePath();
    float calibrated = outside::ReadFringeValue(fringePath.c_str(), static_cast<uint8_t>(o.analysis.grating));
    if (calibrated == NoDataValue) {
        // The library shows nothing itself: a file that cannot be read stops a
        // run that needs it, with the reason; a run that does not need it goes
        // on with the grating reported as not calibrated.
        if (o.analysis.useFringeFile) {
            const std::string reason = outside::LastError();
            model::ShowMsg("FringeValue.txt cannot be read." +
                               (reason.empty() ? std::string() : std::string(model::CR) + reason),
                           16, kSetupTitle);
            return RunEnd::Stopped;
        }
        calibrated = -1.0f;
    }
    plan.calibrated = calibrated;
    if (calibrated == -1.0f && o.analysis.useFringeFile) {
        model::ShowMsg("There is no calibrated fringe height value for this grating.", 16, kSetupTitle);
        return RunEnd::SetupRefused;
    }
    // Compensation needs both sizes and a sample inside the compensated area.
    if (o.analysis.compensate) {
        const CompensationCheck c =
            CheckBatchCompensation(o.analysis.grating, o.analysis.sampleWidth, o.analysis.sampleHeight);
        if (!c.ok()) {
            model::ShowMsg(c.message, 16, c.title);
            if (c.sizesMissing)
                view.FocusSampleWidth();
            view.UncheckCompensate();
            return RunEnd::SetupRefused;
        }
    }
    // A mask that fits no image of the folder would fail every one of them.
    if (o.analysis.useMask) {
        if (const std::string problem = MaskSizeProblem(plan.folder, o.files); !problem.empty()) {
            model::ShowMsg(problem, 16, kMaskSizeTitle);
            return RunEnd::SetupRefused;
        }
    }
    // The reference chosen by name must still be in the folder.
    if (plan.relative) {
        plan.reference = ReferencePosition(o);
        if (plan.reference < 0) {
            model::ShowMsg(OneLine(o.referenceName) + " is no longer in the folder." + model::CR +
                               "Nothing was analyzed.",
                           16, kReferenceTitle);
            return RunEnd::ReferenceFailed;
        }
    }
    return std::nullopt;
}

// The table's header blocks: what the run's figures are made from; false
// when a line could not be written.
bool WriteHeader(const BatchOptions& o, const RunPlan& plan, std::time_t created, TableWriter& table)
{
    TableHeader h;
    h.created = created;
    h.folder = plan.folder;
    h.programVersion = core::ProgramVersion();
    if (model::files.AnalysisDllVersion.empty())
        model::files.AnalysisDllVersion = platform::FileVersionOf(outside::LibraryPath());
    h.analysisLibraryVersion = model::files.AnalysisDllVersion;
    // An image without a header takes FringeValue.txt's value under the
    // command line's rule; a BMP has no header, so then every image does.
    const bool bmp = !core::EqualsNoCase(model::files.ImageFileFormat, "tif");
    h.useFringeFile = o.analysis.useFringeFile || (o.headerlessUseFringeFile && bmp && plan.calibrated != -1.0f);
    h.exclude128 = o.analysis.exclude128;
    h.phaseFilter = o.analysis.phaseFilter;
    h.compensate = o.analysis.compensate;
    h.normalizeDiagonal = o.normalizeDiagonal;
    h.rotation = core::RotationName(o.analysis.rotation);
    h.rotationText = o.rotationText;
    h.grating = std::to_string(core::GratingLpi(o.analysis.grating));
    h.calibratedFringeValue = plan.calibrated;
    h.sampleWidth = o.analysis.sampleWidth;
    h.sampleHeight = o.analysis.sampleHeight;
    h.xyUnits = model::files.XYUnits;
    h.zUnits = model::files.ZUnits;
    h.useMask = o.analysis.useMask;
    h.maskCaption = o.maskCaption;
    h.relative = plan.relative;
    h.referenceName = plan.relative ? OneLine(o.files[size_t(plan.reference)]) : "";
    for (const std::string& line : HeaderLines(h))
        if (!table.writeLine(line))
            return false;
    return true;
}

// What the image loop needs besides the options.
struct ImageContext {
    const BatchOptions& o;
    const RunPlan& plan;
    bool sizes = false;            // both sample sizes are numbers
    double width = 0, height = 0;
    int progress = 0;              // the progress bar's value: the last analysed image's number
};

ImageContext MakeImageContext(const BatchOptions& o, const RunPlan& plan)
{
    ImageContext c{o, plan, false, 0, 0, 0};
    c.sizes = core::IsNumeric(o.analysis.sampleWidth) && core::IsNumeric(o.analysis.sampleHeight);
    if (c.sizes) {
        core::ParseNumber(o.analysis.sampleWidth, &c.width);
        core::ParseNumber(o.analysis.sampleHeight, &c.height);
    }
    return c;
}

// The window at the start of a run: no images processed yet, the folder and
// the progress bar shown. False when the view asks to stop.
bool ShowStart(const RunPlan& plan, RunView& view)
{
    core::ResetBatchSummary();
    view.ShowProcessed(0, plan.n, 0, false);
    view.SetCurrentPath(plan.folder);
    view.ShowProgress(true);
    view.Yield();
    return !view.StopRequested();
}

// Why image i cannot be analysed (its reason for the error list), or "" when
// the analysis and the diagonals stand in model::images.
std::string ImageFailure(const ImageContext& c, int i, FileStamp* stamp)
{
    const BatchOptions& o = c.o;
    auto& im = model::images;
    const std::string name = o.files[size_t(i)];
    if (const std::string problem = NameProblem(name); !problem.empty())
        return problem;
    const std::string& path = c.plan.paths[size_t(i)];
    // Taken before the read: a file changed while or after it is read is
    // not the one this stamp names.
    *stamp = StampOf(path);
    editor::GreyImage p = ReadPhase(path);
    if (!p.ok)
        return UnreadableReason(p, path);
    if (MaskDiffers(o, p.cols, p.rows))
        return kReasonMaskSize;
    if (c.plan.relative && (model::state.RefXMax != p.cols - 1 || model::state.RefYMax != p.rows - 1))
        return kReasonReferenceSize;
    PutBatchImage(p);
    core::AnalysisOptions options;
    if (!ImageOptions(o.analysis, o.headerlessUseFringeFile, TakeImageHeader(), c.plan.calibrated, &options))
        return kReasonFringeValue;
    std::string why;
    if (!core::BatchAnalyzeImage(c.plan.relative, options, &why))
        return IsCornerRefusal(why) ? kReasonRotate : ": " + OneLine(why);
    const int16_t xm = static_cast<int16_t>(im.XMax), ym = static_cast<int16_t>(im.YMax);
    core::ChordProfile(0, 0, xm, ym);
    im.DiagonalAB = im.ProfileData;
    core::ChordProfile(0, ym, xm, 0);
    im.DiagonalCD = im.ProfileData;
    if (o.normalizeDiagonal && (!NormalizeDiagonal(im.DiagonalAB) || !NormalizeDiagonal(im.DiagonalCD)))
        return kReasonNormalize;
    return "";
}

// The ten values of the analysed image in model::images; the batch-wide
// extremes take them in.
ImageValues TakeValues(const ImageContext& c, Trackers& t)
{
    const auto& im = model::images;
    const Extremes ab = ProfileExtremes(im.DiagonalAB);
    const Extremes cd = ProfileExtremes(im.DiagonalCD);
    if (ab.min) Lower(t.abMin, *ab.min);
    if (ab.max) Raise(t.abMax, *ab.max);
    if (cd.min) Lower(t.cdMin, *cd.min);
    if (cd.max) Raise(t.cdMax, *cd.max);
    const auto& s = model::state;
    Lower(t.minZ, s.MinZ);
    Raise(t.maxZ, s.MaxZ);
    Raise(t.range, s.ZRange);

    auto figure = [](float f, const std::string& pattern) {
        return core::IsNoData(f) ? std::string("n/a") : core::FormatNumber(f, pattern);
    };
    const float w = float(c.width), h = float(c.height);
    ImageValues v;
    v.minZ = Fmt(s.MinZ);
    v.maxZ = Fmt(s.MaxZ);
    v.range = Fmt(s.ZRange);
    v.abMin = Fmt(ab.min);
    v.abMax = Fmt(ab.max);
    v.cdMin = Fmt(cd.min);
    v.cdMax = Fmt(cd.max);
    v.twist = c.sizes ? figure(core::ComputeIpcTwist(im.ResultMatrix, w, h), "0.00") : "n/a";
    v.bow = c.sizes ? figure(core::ComputeBow(im.ResultMatrix, w, h), "0.00") : "n/a";
    v.centre = figure(core::ComputeCenterDeflection(im.ResultMatrix), model::files.ZFormat);
    return v;
}

enum class LoopEnd { Done, WriteFailed, Stopped };

// Every image in list order; a failed one is listed and the loop goes on.
LoopEnd AnalyseImages(ImageContext& c, RunView& view, TableWriter& table, Trackers& t, int& processed,
                      std::vector<bool>& analysed, std::vector<FileStamp>& stamps)
{
    auto& b = model::batch;
    const int n = c.plan.n;
    analysed.assign(size_t(n), false);
    stamps.assign(size_t(n), FileStamp());
    for (int i = 0; i < n; ++i) {
        const std::string name = OneLine(c.o.files[size_t(i)]);
        const std::string number = std::to_string(i + 1);
        const std::string reason = ImageFailure(c, i, &stamps[size_t(i)]);
        if (!reason.empty()) {
            if (!table.writeLine(name))
                return LoopEnd::WriteFailed;
            view.SetGridRow(i + 1, {number, name});
            b.BatchErrorList += "#" + number + " " + name + reason + model::CR;
            continue;
        }
        const ImageValues v = TakeValues(c, t);
        analysed[size_t(i)] = true;
        ++processed;
        c.progress = i + 1;
        view.ShowProcessed(processed, n, c.progress, false);
        if (!table.writeLine(DataRow(name, v)))
            return LoopEnd::WriteFailed;
        std::vector<std::string> cells = {number, name};
        for (const std::string& f : v.list())
            cells.push_back(f);
        view.SetGridRow(i + 1, cells);
        view.Yield();
        if (view.StopRequested())
            return LoopEnd::Stopped;
    }
    return LoopEnd::Done;
}

// The seven summary labels.
void ShowSummary(const BatchOptions& o, const Trackers& t, RunView& view)
{
    SummaryTexts st;
    st.maxZ = "Max Z: " + Fmt(t.maxZ);
    st.minZ = "Min Z: " + Fmt(t.minZ);
    st.maxRange =
        (core::MatchesPattern(o.rotationText, "*Lsf*") ? "Max Coplanarity: " : "Max Deflection: ") + Fmt(t.range);
    st.minAB = "Min AB: " + Fmt(t.abMin);
    st.maxAB = "Max AB: " + Fmt(t.abMax);
    st.minCD = "Min CD: " + Fmt(t.cdMin);
    st.maxCD = "Max CD: " + Fmt(t.cdMax);
    view.SetSummary(st);
}

// Plot ranges around the batch extremes, widened by 0.1 mils or 3 microns.
void SuggestPlotRanges(const Trackers& t, RunView& view)
{
    const float m = core::EqualsNoCase(model::files.ZUnits, "mils") ? 0.1f : 3.0f;
    std::optional<float> dMin, dMax;
    for (const auto* v : {&t.abMin, &t.abMax, &t.cdMin, &t.cdMax})
        if (*v) {
            Lower(dMin, **v);
            Raise(dMax, **v);
        }
    view.SuggestRanges(Fmt(*t.minZ - m), Fmt(*t.maxZ + m), dMin ? Fmt(*dMin - m) : "", dMax ? Fmt(*dMax + m) : "");
    view.EnableGenerateOutput();
}

// The sentence that tells the user whether an earlier table is still there.
std::string KeptTableNote(const std::string& tablePath)
{
    return core::IsRegularFile(tablePath) ? std::string(model::CR) + "The previous results table is kept." : "";
}

} // namespace

CompensationCheck CheckBatchCompensation(int grating, const std::string& width, const std::string& height)
{
    CompensationCheck c;
    double w = 0, h = 0;
    if (!core::ParseNumber(width, &w) || !core::ParseNumber(height, &h)) {
        c.message = "Compensation requires image Width(X) and Height(Y).";
        c.title = kSetupTitle;
        c.sizesMissing = true;
        return c;
    }
    // The size each image's compensation is given, as the main window checks it.
    c.message = core::CheckCompensationArea(static_cast<uint8_t>(grating), core::SampleInches(w), core::SampleInches(h));
    if (!c.ok())
        c.title = "Analysis Setup Error";
    return c;
}

editor::GreyImage ReadBatchImage(const std::string& path)
{
    return editor::ReadGreyImage(path, core::EqualsNoCase(model::files.ImageFileFormat, "tif") ? "tif" : "bmp");
}

void PutBatchImage(editor::GreyImage& image)
{
    auto& im = model::images;
    im.SetImageSize(image.cols, image.rows);
    im.CurrentPhase.adopt(image.cols, image.rows, std::move(image.pixels));
    model::files.ImageHeaderText = std::move(image.header);
}

void ReadFiles::add(const std::string& path)
{
    if (path.empty())
        return;
    paths_.push_back(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        files_.emplace(std::make_pair(uint64_t(st.st_dev), uint64_t(st.st_ino)), path);
}

void ReadFiles::takeAgain()
{
    const std::vector<std::string> paths = paths_;
    paths_.clear();
    for (const std::string& path : paths)
        add(path);
}

std::string ReadFiles::problem(const std::string& path) const
{
    // The file the name leads to, every link followed, as a write would
    // reach it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "";
    const auto found = files_.find({uint64_t(st.st_dev), uint64_t(st.st_ino)});
    if (found == files_.end())
        return "";
    return "It leads to " + found->second + ", a file the run reads.";
}

FileStamp StampOf(const std::string& path)
{
    FileStamp s;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return s;
    s.known = true;
    s.device = uint64_t(st.st_dev);
    s.file = uint64_t(st.st_ino);
    s.size = uint64_t(st.st_size);
    s.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

MaskLoad LoadBatchMask(const std::string& path)
{
    if (!core::MatchesPattern(path, "*_msk.tif"))
        return MaskLoad::BadName;
    core::PhaseImageFile f = core::ReadPhaseImageFile(path);
    if (!f.ok)
        return MaskLoad::Unreadable;
    auto& b = model::batch;
    b.BatchMaskFile = path;
    b.BatchMaskCols = static_cast<int16_t>(f.cols);
    b.BatchMaskRows = static_cast<int16_t>(f.rows);
    b.BatchMask.adopt(f.cols, f.rows, std::move(f.pixels));
    return MaskLoad::Ok;
}

std::string ImageReadProblem(const std::string& path, const std::string& readerMessage)
{
    // "The file cannot be opened." CR "Cannot open PATH: reason." -> the second line.
    const std::string cannot = platform::CannotOpenMessage(path);
    if (!cannot.empty()) {
        const size_t cr = cannot.find('\r');
        return cr == std::string::npos ? cannot : cannot.substr(cr + 1);
    }
    return readerMessage;
}

std::string MaskSizeProblem(const std::string& folder, const std::vector<std::string>& files)
{
    const auto& b = model::batch;
    const bool tif = core::EqualsNoCase(model::files.ImageFileFormat, "tif");
    bool read = false;
    for (const std::string& f : files) {
        const std::string path = platform::JoinPath(folder, f);
        int cols = 0, rows = 0;
        if (tif) {
            cols = strandel::GetTIFFCols(path);
            rows = strandel::GetTIFFRows(path);
        } else {
            const editor::GreyImage p = ReadBatchImage(path);
            if (p.ok) cols = p.cols, rows = p.rows;
        }
        if (cols <= 0 || rows <= 0) continue;
        if (cols == b.BatchMaskCols && rows == b.BatchMaskRows) return "";
        read = true;
    }
    if (!read) return "";
    return "The mask " + platform::FileNameOf(b.BatchMaskFile) + " (" + std::to_string(b.BatchMaskCols) + " x " +
           std::to_string(b.BatchMaskRows) + ") has the size of no phase image of " + folder + "." + model::CR +
           "Choose a mask of the images' size, or clear Mask with.";
}

bool NormalizeDiagonal(std::vector<float>& v)
{
    const size_t n = v.size();
    if (n == 0 || core::IsNoData(v.front()) || core::IsNoData(v.back()))
        return false;
    if (n == 1) {
        v[0] = 0;
        return true;
    }
    const double first = v.front(), last = v.back();
    for (size_t k = 0; k < n; ++k)
        if (!core::IsNoData(v[k]))
            v[k] = static_cast<float>(v[k] - (first + double(k) * (last - first) / double(n - 1)));
    return true;
}

bool TakeImageHeader()
{
    if (!core::HasMakerHeader(model::files.ImageHeaderText))
        return false;
    return core::ParseImageHeader();
}

bool ImageOptions(const core::AnalysisOptions& run, bool headerlessUseFringeFile, bool hasHeader, float calibrated,
                  core::AnalysisOptions* image)
{
    *image = run;
    if (hasHeader)
        return true;
    image->useFringeFile = run.useFringeFile || headerlessUseFringeFile;
    return image->useFringeFile && calibrated != -1.0f;
}

bool SurvivesNameEncoding(const std::string& name)
{
    const QByteArray bytes = QByteArray::fromStdString(name);
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

int FindPhaseImage(const std::vector<std::string>& files, const std::string& name)
{
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i] == name)
            return static_cast<int>(i);
    for (size_t i = 0; i < files.size(); ++i)
        if (core::EqualsNoCase(files[i], name))
            return static_cast<int>(i);
    return -1;
}

std::string OutputBaseName(const std::string& imagePath)
{
    return imagePath.size() > 7 ? imagePath.substr(0, imagePath.size() - 7) : std::string();
}

std::vector<std::string> OutputNames(const std::string& base, bool relative)
{
    const std::string tag = relative ? "_rel" : "";
    std::vector<std::string> names;
    for (const char* data : {".dat", ".bin"})
        names.push_back(base + (relative ? "_rel" : "_ab") + data);
    for (const char* picture : {"_3D", "_ctr", "_dia"})
        for (const char* ext : {".bmp", ".jpg"})
            names.push_back(base + tag + picture + ext);
    return names;
}

namespace {

std::function<bool(const std::string&)>& FolderCaseRule()
{
    static std::function<bool(const std::string&)> rule;
    return rule;
}

// The name with the case of its ASCII letters swapped; empty when it has none.
std::string SwappedCase(const std::string& name)
{
    std::string swapped = name;
    bool letters = false;
    for (char& ch : swapped) {
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
        else if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        else continue;
        letters = true;
    }
    return letters ? swapped : std::string();
}

} // namespace

void SetFolderCaseRuleForTests(std::function<bool(const std::string&)> rule) { FolderCaseRule() = std::move(rule); }

bool FolderIgnoresCase(const std::string& folder)
{
    if (FolderCaseRule()) return FolderCaseRule()(folder);
    const std::string dir = folder.empty() ? std::string(".") : folder;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    std::optional<bool> answer;
    while (!answer) {
        const dirent* e = ::readdir(d);
        if (!e) break;
        const std::string name = e->d_name;
        const std::string swapped = SwappedCase(name);
        if (swapped.empty()) continue;   // no letters: cannot tell
        struct stat entry {}, other {};
        if (::lstat((dir + "/" + name).c_str(), &entry) != 0) continue;
        if (::lstat((dir + "/" + swapped).c_str(), &other) != 0) {
            if (errno == ENOENT) answer = false;   // the other spelling is no name here
            continue;
        }
        if (entry.st_dev != other.st_dev || entry.st_ino != other.st_ino)
            answer = false;   // two files whose names differ only in case
        else if (S_ISREG(entry.st_mode) && entry.st_nlink == 1)
            answer = true;    // a file of one name, found under another spelling
        // Else two links to one file (or a folder): try another entry.
    }
    ::closedir(d);
    return answer.value_or(false);
}

FolderOutputNames::FolderOutputNames(const std::string& folder) : foldCase_(FolderIgnoresCase(folder))
{
    for (const std::string& image : platform::ListFiles(folder, kPhaseImagePatterns)) {
        const std::string base = OutputBaseName(image);
        for (bool relative : {false, true})
            for (const std::string& name : OutputNames(base, relative))
                owners_.emplace(key(name), image);
    }
}

std::string FolderOutputNames::key(const std::string& name) const { return foldCase_ ? FoldedName(name) : name; }

std::string FolderOutputNames::otherOwner(const std::string& image, const std::string& path) const
{
    const auto [first, last] = owners_.equal_range(key(platform::FileNameOf(path)));
    for (auto it = first; it != last; ++it)
        if (it->second != image)
            return it->second;
    return "";
}

std::string LinkTargetProblem(const std::string& path, const std::string& folder, const FolderOutputNames& names,
                              const std::string& image)
{
    const std::string real = platform::WriteTarget(path);
    if (real == path) return "";
    if (core::MatchesPattern(platform::FileNameOf(real), "*_ph.tif") ||
        core::MatchesPattern(platform::FileNameOf(real), "*_ph.bmp"))
        return "It is a link to " + real + ", a phase image.";
    const std::string realFolder = platform::FolderPart(real);
    if (platform::SamePath(realFolder.empty() ? "." : realFolder, folder))
        if (const std::string other = names.otherOwner(image, real); !other.empty())
            return "It is a link to " + real + ", an output of " + other + ".";
    return "";
}

std::string FoldedName(const std::string& name)
{
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    // Decomposed: a disk that ignores case (ext4 or f2fs casefold) takes "é"
    // as one character or as "e" and an accent alike.
    if (text.toUtf8() == QByteArray::fromStdString(name))
        return text.normalized(QString::NormalizationForm_D)
            .toCaseFolded()
            .normalized(QString::NormalizationForm_D)
            .toUtf8()
            .toStdString();
    std::string folded = name;
    for (char& ch : folded)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return folded;
}

std::string RunFolder(const std::string& folder)
{
    // The folder the system opens: links and ".." resolved as it resolves
    // them (a ".." after a link leads beside the link's target, not beside
    // the link), so the images listed, the lock and the table are all of one
    // folder, and one folder has one table whatever way it is named.
    return platform::CanonicalPath(folder);
}

namespace {

// "Cannot write to the specified folder.", naming the file or folder that
// refused the write and the system's reason (the system's limit when the
// table's path goes beyond it), and telling whether the earlier table is kept.
RunEnd ShowFolderAccess(const std::string& path, const std::string& reason, const std::string& tablePath)
{
    model::ShowMsg(platform::CannotWriteMessage(path, reason) + KeptTableNote(tablePath), 16, "Folder Access Error");
    return RunEnd::FolderAccess;
}

// The folder's lock for the run, with the temporary files abandoned there
// cleared; false (the message shown, the end in *end) when another run holds
// it or the folder cannot be opened.
bool LockFolder(const std::string& folder, FolderLock& lock, const std::string& tablePath, RunEnd* end)
{
    switch (lock.acquire(folder)) {
    case FolderLock::Result::Held:
        platform::RemoveAbandonedTemporaries(folder);
        return true;
    case FolderLock::Result::Busy:
        model::ShowMsg(lock.busyText(kFolderBusyText) + model::CR + folder + KeptTableNote(tablePath), 16,
                       "Folder Access Error");
        *end = RunEnd::FolderBusy;
        return false;
    case FolderLock::Result::Unavailable:
        break;
    }
    *end = ShowFolderAccess(folder, "", tablePath);
    return false;
}

// A table that is a link goes into its target's folder: that folder is
// locked for the run as well; false (the message shown) when another run
// holds it.
bool LockTableFolder(WriteFolderLocks& linked, const std::string& tablePath, RunEnd* end)
{
    const std::string busy = linked.cover(tablePath);
    if (busy.empty())
        return true;
    model::ShowMsg(std::string(kFolderBusyText) + model::CR + tablePath + ": " + busy + KeptTableNote(tablePath), 16,
                   "Folder Access Error");
    *end = RunEnd::FolderBusy;
    return false;
}

// Puts the run's table in place. A run that analysed no image puts none
// over an earlier table: its temporary table is dropped and *kept is set.
bool PutTableInPlace(TableWriter& table, int processed, const std::string& tablePath, bool* kept)
{
    *kept = processed == 0 && core::IsRegularFile(tablePath);
    if (!*kept)
        return table.commit();
    table.discard();
    return true;
}

// After the table's header blocks: the reference of a relative run, every
// image, the count line and the summary. FolderAccess and Cancelled are left
// to the caller to show.
RunEnd AnalyseFolder(const BatchOptions& o, const RunPlan& plan, RunView& view, TableWriter& table,
                     const std::string& tablePath, int& processed, RunRecord& record)
{
    if (plan.relative) {
        const std::string why = ReferenceFailure(o, plan, record);
        if (!why.empty()) {
            // The table ends with its column header, unless it would replace
            // an earlier one.
            bool kept = false;
            if (!PutTableInPlace(table, 0, tablePath, &kept))
                return RunEnd::FolderAccess;
            model::ShowMsg(why + (kept ? KeptTableNote(tablePath) : ""), 16, kReferenceTitle);
            return RunEnd::ReferenceFailed;
        }
    }
    view.SetDataType(plan.relative ? "Relative Data with Reference: " + OneLine(o.files[size_t(plan.reference)])
                                   : "Absolute Data");
    view.SetGridRowCount(plan.n + 1);

    Trackers t;
    ImageContext images = MakeImageContext(o, plan);
    switch (AnalyseImages(images, view, table, t, processed, record.analysed, record.stamps)) {
    case LoopEnd::WriteFailed:
        return RunEnd::FolderAccess;
    case LoopEnd::Stopped:
        return RunEnd::Cancelled;
    case LoopEnd::Done:
        break;
    }
    view.ShowProgress(false);
    bool kept = false;
    if (!table.writeLine("") || !table.writeLine(CountLine(processed, plan.n)) ||
        !PutTableInPlace(table, processed, tablePath, &kept))
        return RunEnd::FolderAccess;

    if (processed > 0) {
        ShowSummary(o, t, view);
        SuggestPlotRanges(t, view);
    }
    if (processed != plan.n) {
        view.ShowProcessed(processed, plan.n, images.progress, true);
        view.ShowViewErrors();
    }
    if (kept) {
        model::ShowMsg("No phase image of " + plan.folder + " could be analyzed: no results table was written." +
                           KeptTableNote(tablePath),
                       16, kReferenceTitle);
        return RunEnd::NoneAnalysed;
    }
    return RunEnd::Completed;
}

// Why the run's table may not be written at `tablePath` ("" when it may): a
// table that is a link never goes over a phase image or an image's output,
// nor over any file the run reads, whatever name leads there.
std::string TableProblem(const std::string& tablePath, const std::string& folder, const ReadFiles& reads)
{
    const std::string problem = LinkTargetProblem(tablePath, folder, FolderOutputNames(folder), "");
    return problem.empty() ? reads.problem(tablePath) : problem;
}

// The run itself: checks, listing, every image, summary and suggestions.
RunOutcome Run(const BatchOptions& o, RunView& view, FolderLock* keep)
{
    // The run works on the shared matrices: the single image's state is put
    // aside and comes back at every end of the run.
    model::SingleImageHold hold;
    RunPlan plan;
    plan.n = static_cast<int>(o.files.size());
    plan.relative = model::batch.BatchRelativeMode;
    plan.folder = RunFolder(o.folder);
    for (const std::string& f : o.files)
        plan.paths.push_back(plan.folder == "/" ? "/" + f : plan.folder + "/" + f);
    RunOutcome out;
    out.total = plan.n;
    out.tablePath = TableFileName(plan.folder, plan.relative);
    FolderLock own;
    FolderLock& lock = keep ? *keep : own;
    if (const std::optional<RunEnd> refused = CheckRun(o, view, plan)) {
        out.end = *refused;
        return out;
    }
    WriteFolderLocks linked(plan.folder);
    if (!LockFolder(plan.folder, lock, out.tablePath, &out.end) || !LockTableFolder(linked, out.tablePath, &out.end))
        return out;
    const ReadFiles reads = RunReads(o, plan);
    if (const std::string problem = TableProblem(out.tablePath, plan.folder, reads); !problem.empty()) {
        out.end = ShowFolderAccess(out.tablePath, problem, "");
        return out;
    }

    // The table is written under a temporary name and put in place at the end.
    TableWriter table;
    RunScope scope(view, table);
    auto folderAccess = [&] {
        out.end = ShowFolderAccess(out.tablePath, table.error(), out.tablePath);
        return out;
    };
    auto cancelled = [&] {
        core::ResetBatchSummary();
        out.end = RunEnd::Cancelled;
        return out;
    };
    const std::time_t created = std::time(nullptr);
    if (!table.open(out.tablePath))
        return folderAccess();

    // Past the last refusal: from here the run's state is written.
    out.started = true;
    RunRecord& record = out.record;
    record.options = o;
    record.options.folder = plan.folder;
    record.paths = plan.paths;
    record.relative = plan.relative;
    record.referenceIndex = plan.relative ? plan.reference : 0;
    record.calibratedFringeValue = plan.calibrated;
    record.reads = reads;
    // Every compensation of the run, and later of its outputs, reads the
    // grating table as it is now.
    if (o.analysis.compensate)
        record.compensationTable = core::CompensationTable::Take(core::GratingCompFilePath());
    const core::CompensationTableInUse compensation(record.compensationTable);
    record.analysed.assign(size_t(plan.n), false);
    model::state.CalibratedFringeValue = plan.calibrated;
    if (plan.relative)
        model::batch.BatchReferenceIndex = static_cast<int16_t>(plan.reference);
    scope.disable();
    if (!ShowStart(plan, view))
        return cancelled();
    if (!WriteHeader(o, plan, created, table))
        return folderAccess();
    switch (const RunEnd end = AnalyseFolder(o, plan, view, table, out.tablePath, out.processed, record)) {
    case RunEnd::FolderAccess:
        return folderAccess();
    case RunEnd::Cancelled:
        return cancelled();
    default:
        out.end = end;
        return out;
    }
}

} // namespace

std::string ClosedRunMessage(const RunOutcome& outcome)
{
    const std::string& folder = outcome.record.options.folder;
    return "The batch run was stopped when its window was closed: " + std::to_string(outcome.processed) + " of " +
           std::to_string(outcome.total) + " phase images of " + folder +
           " were analyzed, and no results were written." + KeptTableNote(outcome.tablePath);
}

RunOutcome RunBatchAnalysis(const BatchOptions& o, RunView& view, FolderLock* keep)
{
    // A fault on the way ends the run with its reason; the table is left as
    // it was (the run's temporary table is dropped as the run unwinds).
    auto stopped = [&](const std::string& why) {
        RunOutcome out;
        out.end = RunEnd::Stopped;
        out.total = static_cast<int>(o.files.size());
        out.tablePath = TableFileName(RunFolder(o.folder), model::batch.BatchRelativeMode);
        model::ShowMsg("The batch run stopped: " + why + KeptTableNote(out.tablePath), 16, kReferenceTitle);
        return out;
    };
    try {
        return Run(o, view, keep);
    } catch (const std::exception& e) {
        return stopped(e.what());
    } catch (...) {
        return stopped("an unexpected error");
    }
}

} // namespace batch
