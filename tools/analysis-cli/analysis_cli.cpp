// The analysis options the command-line tools share and their run of
// Calculate Displacement (analysis_cli.h). Results go to standard output;
// every message of the program, warnings included, to standard error.
#include "tools/analysis-cli/analysis_cli.h"
#include "tools/cli/args.h"

#include "app/core/header.h"

#include "app/core/figures.h"
#include "app/core/grating.h"
#include "app/core/loader.h"
#include "app/core/model/model.h"
#include "app/core/reset.h"
#include "app/core/runtime.h"
#include "app/core/settings.h"
#include "app/outside/varnholde_calls.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/strandel_binding.h"
#include "tools/cli/usage.h"
#include "app/editor/core/mask_ops.h"
#include "app/editor/core/partition_file.h"

#include <cstdio>
#include <functional>

namespace analysiscli {

// Builds the help text for the options AddOptions registers. Only the --exclude128 default differs
// between tools, so the caller's wording is spliced into that one line and every other line is
// fixed.
std::string OptionsUsage(const std::string& exclude128Default)
{
    return
    "  --grating LPI                    50, 100, 200, 300, 500 or 1000 (default 100)\n"
    "  --rotation None|LSF|4Pt|3Pt|LSF+|LSF-   levelling (default LSF)\n"
    "  --xy in|mm  --z mils|microns     units (default in, mils)\n"
    "  --width W  --height H            sample size in the lateral units\n"
    "  --exclude128 on|off              keep bytes 128 blank (default " + exclude128Default + ")\n"
    "  --filter on|off  --compensate on|off\n"
    "  --fringe-file on|off             use FringeValue.txt (default: off with a header;\n"
    "                                   always on for an image without one)\n"
    "  --base DIR                       folder holding \"Calverdine/Utility Files\"\n"
    "  --mask FILE                      mask (*_msk.tif) of the image's size\n"
    "  --partition FILE --domain N      analyse domain N (1 = first) of a partition file\n"
    "  --reference FILE                 result relative to this image's result\n"
    "  --save PATH                      data file: .dat text, .bin binary\n";
}

// Each '\r' becomes its own '\n', so a "\r\n" pair turns into two line breaks. The program's
// messages use a lone '\r' between a message's parts.
std::string Lines(std::string text)
{
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

// Picks one of three forms so that the file is named exactly once. The message is either the bare
// "cannot be opened" text (or empty), or a reason that already names the file, or a reason that
// does not.
std::string OpenRefusal(const std::string& path, const std::string& message, const std::string& content)
{
    const std::string bare = "The file cannot be opened.";
    if (message.empty() || message == bare)
        // The system's reason when the file cannot be opened, else what it
        // holds, naming the file as the windows do.
        return bare + "\r" + cli::FileRefusal(path, content);
    // A reader's message that already holds the path is passed through unchanged, so the path is
    // not added a second time.
    if (message.find(path) != std::string::npos) return message;
    // A reason that does not name the file is said of it.
    const size_t cr = message.find('\r');
    // Without a '\r', the path goes on a line of its own after the message. With one, the path is
    // put after the first '\r' in front of the reason. For example, "The file cannot be
    // opened.\rit is damaged" and "x.tif" give "The file cannot be opened.\rx.tif: it is damaged".
    return cr == std::string::npos ? message + "\r" + path : message.substr(0, cr + 1) + path + ": " + message.substr(cr + 1);
}

void Refuse(const std::string& title, const std::string& message)
{
    // Standard output is flushed first so that results already printed come before the refusal
    // when both streams go to one place, as the tests' "2>&1" runs do.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), Lines(message).c_str());
}

namespace {

// Loads an image and fills the options the loader would set on the window.
bool Load(const std::string& path, const Options& a, const std::string& tool, core::AnalysisOptions* o)
{
    // On failure this returns false before touching *o, so the caller's options keep the values
    // set before the load.
    std::string message;
    core::InstalledImage installed;
    if (!core::LoadPhaseImageFile(path, &message, &installed)) {
        Refuse("Load Phase Image", OpenRefusal(path, message));
        return false;
    }
    // Without --exclude128, the default follows the image: on when it has a header, off when it
    // has none. This matches kImageExclude128Default.
    o->exclude128 = a.exclude128.value_or(installed.hasHeader);
    // An image without a header always uses FringeValue.txt, whatever the option says. An image
    // with a header uses it only when --fringe-file on is given.
    o->useFringeFile = installed.hasHeader ? a.fringeFile.value_or(false) : true;
    // The note is printed only when the user asked explicitly for --fringe-file off on such an
    // image. The default case stays silent.
    if (!installed.hasHeader && a.fringeFile && !*a.fringeFile)
        std::fprintf(stderr, "%s: %s has no header; FringeValue.txt is used\n", tool.c_str(), path.c_str());
    return true;
}

bool LoadMask(const std::string& path)
{
    // FullXMax and FullYMax are inclusive last indices, hence the +1. They come from the image
    // loaded just before, so this must run after Load.
    const int cols = model::images.FullXMax + 1, rows = model::images.FullYMax + 1;
    editor::MaskRead r = editor::ReadMaskFile(path, cols, rows);
    if (r.status == editor::MaskRead::SizeMismatch) {
        Refuse("Load Mask File Error", path + ": " + editor::MaskSizeMessage(r.width, r.height));
        return false;
    }
    if (r.status != editor::MaskRead::Ok) {
        Refuse("Load Mask File Error", OpenRefusal(path, r.message));
        return false;
    }
    // The mask is stored only after both size and read checks pass. A refused mask leaves the
    // model's previous mask and flag as they were.
    model::images.MaskImage = std::move(r.mask);
    model::state.MaskInMemory = true;
    return true;
}

bool LoadPartition(const std::string& path)
{
    // Sized from the loaded image, as in LoadMask, so a partition is checked against the image
    // being analysed.
    const int cols = model::images.FullXMax + 1, rows = model::images.FullYMax + 1;
    editor::PartitionRead r = editor::ReadPartitionFile(path, cols, rows);
    if (r.status == editor::PartitionRead::Ok) {
        editor::StorePartition(model::maskPartition, r.domains, r.width, r.height);
        model::state.PartitionInMemory = true;
        return true;
    }
    if (r.status == editor::PartitionRead::SizeMismatch)
        Refuse("Load Partition File Error", path + ": " + editor::PartitionSizeMessage(r.width, r.height));
    else
        Refuse("Load Partition File Error",
               r.reason.empty() ? OpenRefusal(path, "", "it is not a partition file") : "The file cannot be opened.\r" + r.reason);
    return false;
}

} // namespace

namespace {

// A sample side the figures take (bow and twist give no value for others).
std::function<std::string(double)> SampleSize(const std::string& name)
{
    // A parser validator: an empty string accepts the value, anything else is the refusal text.
    // The tests expect the range to read "from 0.001 to 100000".
    return [name](double v) {
        return core::UsableSampleSize(v) ? std::string()
                                         : name + " must be a size from " + core::FormatNumber(core::kMinSampleSize, "0.###") +
                                               " to " + core::FormatNumber(core::kMaxSampleSize, "0") + ".";
    };
}

} // namespace

void AddOptions(cli::Parser& p, Options* a)
{
    p.option("--grating",
             [a](const std::string& v) {
                 // ReadInteger rejects non-integers and values outside 1..1000. Both that case and
                 // an integer that is no grating (150) end as -1 and share the single message
                 // below. An accepted value becomes a position; for example, 200 is position 2.
                 long lpi = 0;
                 a->grating = cli::ReadInteger("--grating", v, 1, 1000, &lpi).empty()
                                  ? core::GratingPosition(static_cast<int>(lpi))
                                  : -1;
                 return a->grating < 0 ? "--grating must be 50, 100, 200, 300, 500 or 1000, not \"" + v + "\""
                                       : std::string();
             })
        .option("--rotation",
                [a](const std::string& v) {
                    // RotationPosition gives a negative value for any unknown name. The tests show
                    // that case is ignored ("3pt" is accepted).
                    a->rotation = core::RotationPosition(v);
                    return a->rotation < 0 ? "--rotation must be None, LSF, 4Pt, 3Pt, LSF+ or LSF-, not \"" + v + "\""
                                           : std::string();
                })
        .choice("--xy", &a->xy, {"in", "mm"})
        .choice("--z", &a->z, {"mils", "microns"})
        .number("--width", &a->width, SampleSize("--width"))
        .number("--height", &a->height, SampleSize("--height"))
        .onOff("--exclude128", &a->exclude128)
        .onOff("--filter", &a->filter)
        .onOff("--compensate", &a->compensate)
        .onOff("--fringe-file", &a->fringeFile)
        .path("--base", &a->base)
        .path("--mask", &a->mask)
        .path("--partition", &a->partition)
        .option("--domain",
                [a](const std::string& v) {
                    long n = 0;
                    // A domain from 1 to MaxDomains - 1 is stored counting from 0, so "--domain 2"
                    // stores 1. domainGiven is set even for a refused value; TakeImage pairs it
                    // with --partition.
                    const std::string why = cli::ReadInteger("--domain", v, 1, model::MaxDomains - 1, &n);
                    if (why.empty()) a->domain = static_cast<int>(n) - 1;
                    a->domainGiven = true;
                    return why;
                })
        .path("--reference", &a->reference)
        .option("--save", [a](const std::string& v) {
            std::string why = cli::ReadPath("--save", v);
            // DataFileName with kind 2 stands for a text (.dat) file and kind 1 for a binary
            // (.bin) one, as SaveData reads them. A name empty under both kinds is neither, so
            // "a_ab.txt" is refused.
            if (why.empty() && core::DataFileName(v, 2, false).empty() && core::DataFileName(v, 1, false).empty())
                why = "--save must name a .dat (text) or .bin (binary) data file, not \"" + v + "\"";
            if (why.empty()) a->save = v;
            return why;
        })
        // The figures take the sample's two sides or none: one alone stops
        // the run after the analysis.
        .rule([a] {
            // The check runs after all options are read, so the order of --width and --height on
            // the command line does not matter.
            return a->width.empty() != a->height.empty() ? std::string("--width and --height go together") : std::string();
        });
}

void AddPlotRange(cli::Parser& p, const std::string& loName, std::string* lo, const std::string& hiName,
                  std::string* hi)
{
    // A factory that makes one validator per option name, so each refusal names the option that
    // held the bad value.
    const auto usable = [](const std::string& name) {
        return [name](double v) {
            return core::UsablePlotRangeValue(v) ? std::string() : core::PlotRangeValueMessage(name);
        };
    };
    // Each value is checked alone first. The range rule then checks the pair, with
    // PlotRangeProblem judging hi against lo.
    p.number(loName, lo, usable(loName))
        .number(hiName, hi, usable(hiName))
        .range(loName, lo, hiName, hi,
               [loName, hiName](double l, double h) { return core::PlotRangeProblem(l, h, loName, hiName); });
}

std::string TakeImage(const std::vector<std::string>& operands, Options* a)
{
    // The operand count is checked before the option pairing, so an empty command line reports "no
    // image given" rather than an option problem.
    if (operands.size() > 1)
        return "more than one image given";
    if (operands.empty())
        return "no image given";
    a->image = operands[0];
    // The two options must agree: both given, or neither.
    if (a->domainGiven != !a->partition.empty())
        return "--domain and --partition go together";
    return "";
}

void PrintMessages()
{
    // The handler prints the message and answers it at once, so no question waits for input.
    platform::SetMessageHandler([](const std::string& text, int style, const std::string& title) {
        // A header read in part does not stop the command: it is a warning
        // beside the command's outcome, not a second outcome.
        std::fflush(stdout);
        // One image of many (a batch's) is named before the sentence.
        const std::string warning = core::kHeaderReadError;
        // A match is the exact warning text, or the warning followed by '\r' and an image name.
        // Other texts that merely start the same way take the general branch.
        if (text.compare(0, warning.size(), warning) == 0 && (text.size() == warning.size() || text[warning.size()] == '\r')) {
            // For example, the warning followed by "\rb_ph.tif" prints "Warning: b_ph.tif:
            // <warning>; …".
            const std::string image = text.size() > warning.size() ? text.substr(warning.size() + 1) + ": " : "";
            std::fprintf(stderr, "Warning: %s%s; the image is analysed with the header fields that were read.\n",
                         image.c_str(), warning.c_str());
        } else {
            std::fprintf(stderr, "%s: %s\n", title.c_str(), Lines(text).c_str());
        }
        // Questions are answered Yes and everything else Ok, so the command carries on as if the
        // user accepted.
        return style == platform::kMsgQuestion ? int(platform::kAnsYes) : int(platform::kAnsOk);
    });
}

bool Start(const Options& a)
{
    // The base folder is set first because the grating table path and the files the loaders look
    // for under it are taken from it later.
    if (!a.base.empty())
        platform::SetBaseFolder(a.base);
    // A one-byte copy is used as a probe. It fails with kLibraryMissing when the analysis library
    // cannot be loaded, and that is caught here before any image is read.
    uint8_t probe = 0, copy = 0;
    if (outside::CopyByteMatrix(&probe, 1, 1, &copy) == outside::kLibraryMissing) {
        std::fprintf(stderr, "The analysis library cannot be loaded: %s\n", outside::LoadError().c_str());
        return false;
    }
    // The model is reset before the units are written, since ResetModel would otherwise overwrite
    // them. SetUnitScaleFactor reads the units, so it runs after them.
    model::ResetModel();
    model::files.XYUnits = a.xy;
    model::files.ZUnits = a.z;
    // Mils are shown with one decimal place and microns with none.
    model::files.ZFormat = a.z == "mils" ? "0.0" : "0";
    core::SetUnitScaleFactor();
    core::LoadGratingCompTable(core::GratingCompFilePath());
    model::state.StartupInProgress = false;
    return true;
}

bool Analyse(const Options& a, const std::string& tool, core::AnalysisOptions* used, core::CalculateOutcome* result)
{
    // Only the option-derived fields are set here. exclude128 and useFringeFile depend on each
    // image and are filled by Load inside prepare.
    core::AnalysisOptions o;
    o.grating = a.grating;
    o.rotation = a.rotation;
    o.domain = a.domain;
    o.phaseFilter = a.filter.value_or(false);
    o.compensate = a.compensate.value_or(false);
    o.sampleWidth = a.width;
    o.sampleHeight = a.height;

    // The steps run in order: image, mask, partition. The mask and partition readers size
    // themselves from the image just loaded. Any refusal has already been printed when this
    // returns false.
    auto prepare = [&](const std::string& path) {
        if (!Load(path, a, tool, &o))
            return false;
        if (!a.mask.empty() && !LoadMask(a.mask))
            return false;
        if (!a.partition.empty() && !LoadPartition(a.partition))
            return false;
        return true;
    };

    // With a reference, that image is loaded and analysed first with setReference. Only then is
    // the main image loaded, and its result is marked relative.
    if (!a.reference.empty()) {
        if (!prepare(a.reference))
            return false;
        // The copy is taken after the reference's Load, so it carries the reference image's
        // exclude128 and fringe-file choices.
        core::AnalysisOptions ref = o;
        ref.setReference = true;
        if (!core::RunCalculateDisplacement(ref).completed)
            return false;
        o.relative = true;
    }
    if (!prepare(a.image))
        return false;
    *result = core::RunCalculateDisplacement(o);
    *used = o;
    // *result and *used are written even when the calculation did not complete. The return value
    // says whether the caller may use them.
    return result->completed;
}

bool SaveData(const Options& a, std::string* saved)
{
    // *saved is cleared first, so a caller never sees a stale path after a failure or a run
    // without --save.
    saved->clear();
    if (a.save.empty())
        return true;
    // The same test AddOptions used: a name valid as kind 2 is text, otherwise binary.
    const bool text = core::DataFileName(a.save, 2, false).size() > 0;
    // The final name also depends on whether the result is relative. The tests save "domain.dat"
    // and read "domain_ab.dat".
    const std::string path = core::DataFileName(a.save, text ? 2 : 1, model::state.RelativeResult);
    std::string error;
    if (!core::WriteDisplacementFile(path, text, &error)) {
        Refuse("Save Data File", "The file cannot be saved.\r" + error);
        return false;
    }
    *saved = path;
    return true;
}

} // namespace analysiscli
