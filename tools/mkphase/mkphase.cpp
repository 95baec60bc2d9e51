// mkphase: writes a synthetic 8-bit wrapped-phase image with a measurement
// header, from a named surface, through the TIFF library.
//
//   mkphase [--size COLSxROWS] [--fringe MILS] [--surface TEXT] [--blank TEXT]
//           [--no-header] OUT_ph.tif
//   mkphase --sample OUT      the sample image the run script opens (400 x 300
//                             pixels, standing for a part 4 in x 3 in)
//
// Surfaces and blank regions are those of the synthetic surface helper, e.g.
//   --surface "cylinder:0.002,100"   --surface "saddle:0.001+noise:0.05"
//   --blank border:5                 --blank "rect:0,0,10,10+ring:40,60"
#include "platform/environment.h"
#include "app/core/header.h"
#include "app/core/model/model.h"
#include "platform/folders.h"
#include "platform/strandel_binding.h"
#include "tools/cli/args.h"
#include "tools/synth/synth.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

const char* const kUsage =
    "usage: mkphase [--size COLSxROWS] [--fringe MILS] [--surface TEXT] [--blank TEXT]\n"
    "               [--no-header] OUT_ph.tif\n"
    "       mkphase --sample OUT\n"
    "surfaces (joined by '+'): plane:a,b,c  cylinder:k[,x0]  saddle:k[,x0,y0]  dome:k[,x0,y0]\n"
    "                          noise:amp[,seed]\n"
    "blank regions (joined by '+'): border:pct  ring:r0,r1  rect:x,y,w,h  none\n"
    "OUT ends in .tif; every blank region blanks some pixel; MILS as the program takes it\n"
    "exit status: 0 written, 1 the image could not be written, 2 bad command line\n";

// Writes the image through the program's one writer.
int Write(const std::string& out, int cols, int rows, const std::string& header,
          const std::vector<uint8_t>& pixels)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(out);
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    std::string why;
    if (strandel::WriteTIFFFile(out, static_cast<uint16_t>(cols), static_cast<uint16_t>(rows), header, pixels.data(),
                                &why) != 0) {
        std::fprintf(stderr, "mkphase: cannot write %s: %s\n", out.c_str(), why.c_str());
        return 1;
    }
    std::printf("%s (%d x %d)\n", out.c_str(), cols, rows);
    return 0;
}

// A region that blanks no pixel of the image (a ring whose radii are out of
// order, a rectangle empty or outside the image) is named rather than
// written as an image without it.
std::string EveryRegionBlanks(const std::string& text, int cols, int rows)
{
    size_t start = 0;
    while (start <= text.size()) {
        const size_t plus = text.find('+', start);
        const std::string term = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        std::string error;
        const synth::Blank blank = term == "none" ? synth::Blank() : synth::ParseBlank(term, cols, rows, &error);
        if (blank) {
            bool any = false;
            for (int y = 0; y < rows && !any; ++y)
                for (int x = 0; x < cols && !any; ++x) any = blank(x, y);
            if (!any)
                return "--blank " + term + " blanks no pixel of the " + std::to_string(cols) + "x" +
                       std::to_string(rows) + " image";
        }
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    // Before any library reads the environment.
    platform::SettleEnvironment();
    int cols = 201, rows = 101;
    std::optional<double> fringeGiven;
    std::string surfaceText = "plane:0,0,0", blankText = "none", sample;
    bool noHeader = false, shaped = false;
    cli::Parser p("mkphase", kUsage);
    p.path("--sample", &sample, {".tif"})
        .option("--size",
                [&](const std::string& v) {
                    shaped = true;
                    return cli::ReadSize("--size", v, 1, model::MaxImageSide, &cols, &rows);
                })
        .option("--fringe",
                [&](const std::string& v) {
                    double f = 0;
                    std::string why = cli::ReadNumber("--fringe", v, &f);
                    // The range the program takes from a header or FringeValue.txt.
                    if (why.empty() && !core::UsableFringeValue(f))
                        why = "--fringe: " + core::FringeValueRule() + " Not \"" + v + "\".";
                    if (why.empty()) fringeGiven = f;
                    return why;
                })
        .option("--surface", [&](const std::string& v) { shaped = true; return cli::ReadText("--surface", v, &surfaceText); })
        .option("--blank", [&](const std::string& v) { shaped = true; return cli::ReadText("--blank", v, &blankText); })
        .flag("--no-header", &noHeader)
        // The sample image is one fixed picture: a value given beside it
        // would be dropped without a word.
        .rule([&] {
            return !sample.empty() && (shaped || fringeGiven || noHeader)
                       ? "--sample writes the sample image: --size, --fringe, --surface, --blank and --no-header do not apply"
                       : "";
        });
    std::vector<std::string> operands;
    if (const int status = p.parse(argc, argv, &operands); status >= 0)
        return status;
    if (operands.size() + (sample.empty() ? 0 : 1) > 1)
        return p.usage("more than one output file given");
    double fringe = fringeGiven.value_or(10.0);
    std::string out = sample;
    if (!sample.empty()) {
        cols = 400;
        rows = 300;
        fringe = 10.0;
        // A warped part a few fringes deep, as a real measurement shows it.
        surfaceText = "dome:0.0006+saddle:0.0002+plane:0.03,0.015,0+noise:0.03,7";
        blankText = "border:2";
    } else if (!operands.empty()) {
        out = operands[0];
        // The writer adds ".tif" to a name without it: the name printed and
        // the file written would differ.
        if (const int status = p.refuse(cli::ReadPathWithExtension("the output file", out, {".tif"})); status >= 0)
            return status;
    }
    if (out.empty())
        return p.usage("no output file");
    const bool header = !noHeader;
    std::string error;
    synth::Surface surface = synth::ParseSurface(surfaceText, cols, rows, &error);
    if (!surface)
        return p.usage("bad surface: " + error);
    synth::Blank blank = synth::ParseBlank(blankText, cols, rows, &error);
    if (!blank && !error.empty())
        return p.usage("bad blank region: " + error);
    if (const int status = p.refuse(EveryRegionBlanks(blankText, cols, rows)); status >= 0)
        return status;
    const std::vector<uint8_t> pixels = synth::WrapToPhase(cols, rows, surface, fringe, blank);
    return Write(out, cols, rows, header ? synth::MakeHeader(fringe, cols, rows) : std::string(), pixels);
}
