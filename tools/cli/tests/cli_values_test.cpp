// Every tool against the values a user gets wrong: an empty value, one that
// is not a number, one out of its consumer's range, two out of order, a
// 256-byte name, a file that is not there. A value is refused when the
// command line is read (status 2, the option named on standard error, no
// work done); a file that cannot be opened is named with the system's
// reason on standard error. Standard output holds results only: it stays
// empty. (norvikel-tool grab, whose result line stands beside its refusals,
// is in norvikel-tool's own table.)
#include "tools/cli/tests/run_tool.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A name of exactly 256 bytes ending in `tail`.
std::string Long(const std::string& tail) { return std::string(256 - tail.size(), 'n') + tail; }

struct Case {
    const char* tool;
    const char* what;   // empty, not a number, out of range, out of order, 256-byte name, missing file
    std::string args;
    int rc;
    std::string says;   // in the stream below
    // "stderr", or "stdout" for a tool whose result is the error it lists.
    std::string stream = "stderr";
};

} // namespace

TEST(ToolRefusals, EveryToolRefusesABadValueBeforeAnyWorkAndNamesIt)
{
    testsupport::TempDir dir("clival");
    const std::string cwd = dir.path().string();
    std::filesystem::create_directories(cwd + "/run");
    Streams made = RunTool(cwd, "mkphase", "--size 40x30 --surface dome:0.002 run/ok_ph.tif");
    ASSERT_EQ(0, made.rc) << made.err;
    const std::string image = "run/ok_ph.tif";
    // A folder whose one TIFF is cut after its first bytes: the list takes
    // nothing from it.
    std::filesystem::create_directories(cwd + "/cut");
    testsupport::WriteBytes(cwd + "/cut/cut.tif", {'I', 'I', 42, 0, 'c', 'u', 't'});
    std::filesystem::create_directories(cwd + "/out");
    const std::string gone = "No such file or directory";
    const std::string tooLong = "longer than 255 bytes";

    const Case cases[] = {
        {"mkphase", "empty", "--size '' a_ph.tif", 2, "--size"},
        {"mkphase", "not a number", "--fringe abc a_ph.tif", 2, "--fringe"},
        {"mkphase", "out of range", "--fringe 5000 a_ph.tif", 2, "--fringe"},
        {"mkphase", "out of range", "--fringe 1e300 a_ph.tif", 2, "--fringe"},
        {"mkphase", "out of range", "--size 40x+30 a_ph.tif", 2, "--size"},
        {"mkphase", "out of range", "--size 40x30 --blank rect:50,50,5,5 a_ph.tif", 2, "--blank rect:50,50,5,5"},
        {"mkphase", "empty", "--size 40x30 --blank rect:5,5,0,5 a_ph.tif", 2, "--blank rect:5,5,0,5"},
        {"mkphase", "out of order", "--blank border:2+ring:5,2 a_ph.tif", 2, "--blank ring:5,2"},
        {"mkphase", "256-byte name", testsupport::Quoted(Long("_ph.tif")), 2, tooLong},
        {"mkphase", "256-byte name", "--sample " + testsupport::Quoted(Long(".tif")), 2, "--sample"},
        {"mkphase", "bad name", "--sample --", 2, "--sample"},
        {"mkphase", "bad name", "a_ph", 2, "output file"},
        {"mkutility", "empty", "''", 2, "empty"},
        {"mkutility", "256-byte name", testsupport::Quoted(Long("")), 2, tooLong},
        {"sorvanta-analyze", "empty", "--width '' " + image, 2, "--width"},
        {"sorvanta-analyze", "empty", "--grating '' " + image, 2, "--grating"},
        {"sorvanta-analyze", "not a number", "--height 3x " + image, 2, "--height"},
        {"sorvanta-analyze", "not a number", "--domain - --partition p.txt " + image, 2, "--domain"},
        {"sorvanta-analyze", "out of range", "--width 1e38 --height 3 " + image, 2, "--width"},
        {"sorvanta-analyze", "out of range", "--save x.txt " + image, 2, "--save"},
        {"sorvanta-analyze", "256-byte name", "--mask " + testsupport::Quoted(Long("_msk.tif")) + " " + image, 2, "--mask"},
        {"sorvanta-analyze", "256-byte name", "--reference " + testsupport::Quoted(Long("_ph.tif")) + " " + image, 2, "--reference"},
        {"sorvanta-analyze", "missing file", "gone_ph.tif", 1, "gone_ph.tif: " + gone},
        {"sorvanta-analyze", "missing file", "--mask gone_msk.tif " + image, 1, "gone_msk.tif: " + gone},
        {"sorvanta-plot", "empty", "--kind 3d --out p.bmp --zmin '' --zmax 1 " + image, 2, "--zmin"},
        {"sorvanta-plot", "not a number", "--kind 3d --out p.bmp --zmin 0 --zmax abc " + image, 2, "--zmax"},
        {"sorvanta-plot", "out of range", "--kind 3d --out p.bmp --zmin -1000000 --zmax 1 " + image, 2, "--zmin"},
        {"sorvanta-plot", "out of range", "--kind 3d --out p.bmp --zmin -1 " + image, 2, "--zmin and --zmax"},
        {"sorvanta-plot", "out of range", "--kind 3d --out q.gif " + image, 2, "--out"},
        {"sorvanta-plot", "out of order", "--kind 3d --out p.bmp --zmin 2 --zmax 1 " + image, 2, "--zmax"},
        {"sorvanta-plot", "out of order", "--kind 3d --out p.bmp --zmin 1 --zmax 1.0000001 " + image, 2,
         "--zmax must exceed --zmin"},
        {"sorvanta-plot", "256-byte name", "--kind 3d --out " + testsupport::Quoted(Long(".bmp")) + " " + image, 2, "--out"},
        {"sorvanta-plot", "missing file", "--kind 3d --out p.bmp gone_ph.tif", 1, "gone_ph.tif: " + gone},
        {"sorvanta-batch", "empty", "--diagmin '' --diagmax 1 run", 2, "--diagmin"},
        {"sorvanta-batch", "not a number", "--zmin 1x --zmax 2 run", 2, "--zmin"},
        {"sorvanta-batch", "out of range", "--zmin -1 --zmax 1000000 run", 2, "--zmax"},
        {"sorvanta-batch", "out of order", "--diagmin 2 --diagmax 1 run", 2, "--diagmax"},
        {"sorvanta-batch", "256-byte name", "--mask " + testsupport::Quoted(Long("_msk.tif")) + " run", 2, "--mask"},
        {"sorvanta-batch", "256-byte name", "--relative " + testsupport::Quoted(Long("_ph.tif")) + " run", 2, "--relative"},
        {"sorvanta-batch", "missing file", "--mask gone_msk.tif run", 1, "gone_msk.tif: " + gone},
        {"sorvanta-batch", "missing file", "gone", 1, "gone: " + gone},
        {"norvikel-tool", "empty", "grab --source folder --path run --size '' g.png", 2, "--size"},
        {"norvikel-tool", "not a number", "grab --source folder --path run --caption x g.png", 2, "--caption"},
        {"norvikel-tool", "out of range", "grab --source folder --path run --caption 9 g.png", 2, "--caption"},
        {"norvikel-tool", "256-byte name", "probe " + testsupport::Quoted(Long(".bmp")), 2, tooLong},
        {"norvikel-tool", "missing file", "probe gone.bmp", 1, "gone.bmp: " + gone + ". (error 2110"},
        {"norvikel-tool", "missing file", "list --source folder --path gone", 1, "gone: " + gone + ". (error 2112"},
        {"norvikel-tool", "damaged file", "list --source folder --path cut", 1,
         "cut/cut.tif: the file is damaged or is not a picture of its format. (error 2001"},
        {"norvikel-regsvr", "missing file", "register gone.so", 1, "gone.so: " + gone},
        {"norvikel-regsvr", "256-byte name", "register " + testsupport::Quoted(Long(".so")), 2, tooLong},
        {"ipidecode", "empty", "--page '' " + image + " 7", 2, "--page"},
        {"ipidecode", "not a number", "--repeat - " + image + " 7", 2, "--repeat"},
        {"ipidecode", "out of range", "--repeat 0 " + image + " 7", 2, "--repeat"},
        {"ipidecode", "256-byte name", "-o " + testsupport::Quoted(Long(".bmp")) + " " + image + " 7", 2, "-o"},
        {"ipiinfo", "empty", image + " ''", 2, "FORMAT"},
        {"ipiinfo", "not a number", image + " x", 2, "FORMAT"},
        {"ipiinfo", "out of range", image + " 70000", 2, "FORMAT"},
        {"ipiinfo", "256-byte name", testsupport::Quoted(Long(".bmp")), 2, tooLong},
        {"ipiinfo", "missing file", "gone.bmp", 1, "gone.bmp: " + gone},
        {"ipidecode", "missing file", "gone.bmp 7", 1, "gone.bmp: " + gone},
        {"kfixtures", "256-byte name", testsupport::Quoted(Long("")), 2, tooLong},
        {"sorvanta-icon", "empty", "icons ''", 2, "SIZE"},
        {"sorvanta-icon", "out of range", "icons 4", 2, "SIZE"},
        {"sorvanta-icon", "256-byte name", testsupport::Quoted(Long("")) + " 16", 2, tooLong},
        {"SorvantaUpgrade", "empty", "--prefix ''", 64, "--prefix"},
        {"SorvantaUpgrade", "256-byte name", "--prefix " + testsupport::Quoted(Long("")), 64, tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const auto before = std::distance(std::filesystem::directory_iterator(cwd), {});
        const Streams s = RunTool(cwd, c.tool, c.args);
        std::printf("| %s | %s | %s | %d | %s |\n", c.tool, c.what, c.args.size() > 60 ? (c.args.substr(0, 57) + "...").c_str() : c.args.c_str(), s.rc,
                    s.out.empty() && !s.err.empty() ? "stderr" : s.out.empty() ? "none" : "stdout");
        EXPECT_EQ(c.rc, s.rc) << s.out << s.err;
        const std::string& said = c.stream == "stdout" ? s.out : s.err;
        const std::string& other = c.stream == "stdout" ? s.err : s.out;
        EXPECT_NE(std::string::npos, said.find(c.says)) << said;
        EXPECT_EQ("", other);
        // Nothing written: no picture, image or data file beside the ones there.
        EXPECT_EQ(before, std::distance(std::filesystem::directory_iterator(cwd), {}));
    }
}

// Every file a tool loads, refused for each way a file can fail (gone, a
// folder in its place, empty, damaged, of a kind the reader does not take):
// status 1, nothing on standard output, and on standard error the file named
// with the reason in words.
TEST(ToolRefusals, EveryLoadRefusalNamesTheFileAndWhyOnStandardError)
{
    testsupport::TempDir dir("cliload");
    const std::string cwd = dir.path().string();
    std::filesystem::create_directories(cwd + "/run");
    Streams made = RunTool(cwd, "mkphase", "--size 40x30 --surface dome:0.002 run/ok_ph.tif");
    ASSERT_EQ(0, made.rc) << made.err;
    const std::vector<uint8_t> good = testsupport::ReadBytes(cwd + "/run/ok_ph.tif");
    ASSERT_GT(good.size(), 200u);
    // The files of each kind, as a phase image, a mask and a kernel picture.
    struct Kind {
        const char* name;
        std::string reason;
    };
    const Kind kinds[] = {
        {"gone", "No such file or directory"},
        {"folder", "is not a regular file"},
        {"empty", "the file is empty"},
        {"cut", "damaged"},
        {"other", "damaged"},
    };
    for (const char* tail : {"_ph.tif", "_msk.tif", ".bmp"}) {
        std::filesystem::create_directories(cwd + "/folder" + tail);
        testsupport::WriteBytes(cwd + "/empty" + tail, {});
        testsupport::WriteBytes(cwd + "/cut" + tail, std::vector<uint8_t>(good.begin(), good.begin() + 100));
    }
    // A 16-bit TIFF the phase-image reader does not take, and a BMP header
    // over nothing the kernel can read.
    std::vector<uint8_t> wide = good;
    const size_t ifd = size_t(good[4]) | size_t(good[5]) << 8 | size_t(good[6]) << 16 | size_t(good[7]) << 24;
    bool patched = false;
    for (size_t i = 0, n = size_t(good.at(ifd)) | size_t(good.at(ifd + 1)) << 8; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (wide.at(e) == 258 % 256 && wide.at(e + 1) == 258 / 256) wide.at(e + 8) = 16, patched = true;
    }
    ASSERT_TRUE(patched);
    for (const char* tail : {"_ph.tif", "_msk.tif"}) testsupport::WriteBytes(cwd + "/other" + tail, wide);
    testsupport::WriteBytes(cwd + "/other.bmp", std::vector<uint8_t>(60, 'B'));

    struct Use {
        const char* tool;
        std::string before, tail, after;
    };
    const Use uses[] = {
        {"sorvanta-analyze", "", "_ph.tif", ""},
        {"sorvanta-analyze", "--mask ", "_msk.tif", " run/ok_ph.tif"},
        {"sorvanta-analyze", "--reference ", "_ph.tif", " run/ok_ph.tif"},
        {"sorvanta-plot", "--kind 3d --out p.bmp ", "_ph.tif", ""},
        {"sorvanta-batch", "--mask ", "_msk.tif", " run"},
        {"ipidecode", "", ".bmp", " 7"},
        {"ipidecode", "--memory ", ".bmp", " 7"},
        {"ipiinfo", "", ".bmp", ""},
    };
    for (const Use& u : uses)
        for (const Kind& k : kinds) {
            const std::string file = std::string(k.name) + u.tail;
            SCOPED_TRACE(std::string(u.tool) + " " + u.before + file + u.after);
            const Streams s = RunTool(cwd, u.tool, u.before + file + u.after);
            std::printf("| %s %s | %s | %d | %s |\n", u.tool, u.before.c_str(), k.name, s.rc,
                        s.out.empty() && !s.err.empty() ? "stderr" : s.out.empty() ? "none" : "stdout");
            EXPECT_EQ(1, s.rc) << s.out << s.err;
            EXPECT_EQ("", s.out);
            EXPECT_NE(std::string::npos, s.err.find(file)) << s.err;
            // Bytes of no picture format are no damaged picture.
            const bool noFormat = std::string(k.name) == "other" && std::string(u.tail) == ".bmp";
            EXPECT_NE(std::string::npos, s.err.find(noFormat ? "not a kind of picture" : k.reason)) << s.err;
        }
    // A relative run against an image the folder lacks says why it is not there.
    const Streams s = RunTool(cwd, "sorvanta-batch", "--relative gone_ph.tif run");
    EXPECT_EQ(1, s.rc);
    EXPECT_EQ("", s.out);
    EXPECT_NE(std::string::npos, s.err.find("run/gone_ph.tif: No such file or directory")) << s.err;
}
