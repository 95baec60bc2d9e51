#pragma once
// The analysis options the command-line harnesses share (sorvanta-analyze,
// sorvanta-plot) and the run of Calculate Displacement on one phase image as
// those tools prepare it: image, mask, partition domain, reference.
#include "app/core/pipeline.h"
#include "platform/messages.h"
#include "tools/cli/args.h"

#include <optional>
#include <string>
#include <vector>

namespace analysiscli {

// The usage lines of the analysis options; `exclude128Default` says what
// the tool does without --exclude128 ("on with a header, off without one").
std::string OptionsUsage(const std::string& exclude128Default);
// The default of --exclude128 for one image: the main window's.
inline constexpr const char* kImageExclude128Default = "on with a header, off without one";

struct Options {
    std::string image, reference, mask, partition, save, base;
    int grating = 1, rotation = 1, domain = 0;
    bool domainGiven = false;
    std::string xy = "in", z = "mils", width, height;
    std::optional<bool> exclude128, filter, compensate, fringeFile;
};

// The program's line breaks ('\r') as new lines.
std::string Lines(std::string text);

// Adds the analysis options to a tool's parser (a tool adds its own first),
// each value read and checked there.
void AddOptions(cli::Parser& p, Options* o);

// The one image (or folder) among the operands, and the options that go
// together (--domain and --partition): "" when the command line holds them,
// else why not.
std::string TakeImage(const std::vector<std::string>& operands, Options* o);

// Z-like range options lo and hi (--zmin/--zmax): each a value the plots can
// draw, both or neither, hi above lo by the plots' least span; checked by
// the parser before any work.
void AddPlotRange(cli::Parser& p, const std::string& loName, std::string* lo, const std::string& hiName,
                  std::string* hi);

// The message of a file the program refuses to open, naming the file: the
// reader's message, else the system's reason when the file cannot be opened,
// else `content` (what is wrong with what it holds), or that it is empty.
std::string OpenRefusal(const std::string& path, const std::string& message,
                        const std::string& content = platform::kMsgNotGreyTiff);

// "Title: text" on standard error: a message that stops the command.
void Refuse(const std::string& title, const std::string& message);

// Prints every message of the program as "Title: text" on standard error
// and answers it.
void PrintMessages();

// Base folder, analysis library, fresh model, units and the grating table.
// False (the reason printed) when the analysis library cannot be loaded.
bool Start(const Options& o);

// Calculate Displacement on the image (after the reference's, when given),
// with the mask and partition domain applied. `tool` names the program in
// notes to stderr. False when a load or the calculation is stopped (the
// message printed).
bool Analyse(const Options& o, const std::string& tool, core::AnalysisOptions* used, core::CalculateOutcome* result);

// Writes the --save data file, its path in *saved (a tool prints "Saved:
// PATH" with its other results once nothing more can fail); true without
// --save (*saved left empty).
bool SaveData(const Options& o, std::string* saved);

} // namespace analysiscli
