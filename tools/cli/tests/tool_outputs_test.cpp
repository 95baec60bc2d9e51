// What the tools write: an output's name says the format written into it (a
// name that says another is refused before any work, status 2, the option
// named), a command that fails writes nothing and prints no result (any
// file of the name is kept), and mkphase draws only surfaces whose heights
// a phase byte can be wrapped from.
#include "tools/cli/tests/run_tool.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The first bytes of a file, as text (empty when there is none).
std::string Magic(const std::string& path, size_t n)
{
    const std::vector<uint8_t> bytes = testsupport::ReadBytes(path);
    return std::string(bytes.begin(), bytes.begin() + long(std::min(n, bytes.size())));
}

size_t Entries(const std::string& folder)
{
    return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

TEST(ToolOutputs, AnOutputIsWrittenOnlyUnderANameThatSaysItsFormat)
{
    testsupport::TempDir dir("outnames");
    const std::string cwd = dir.path().string();
    const Streams made = RunTool(cwd, "mkphase", "--size 40x30 --surface dome:0.002 s_ph.tif");
    ASSERT_EQ(0, made.rc) << made.err;

    struct Refused {
        const char* tool;
        std::string args;
        std::string says;
    };
    const Refused refused[] = {
        {"norvikel-tool", "extract s_ph.tif 1 o.png", "OUT.tif must name a .tif file, not \"o.png\""},
        {"norvikel-tool", "extract s_ph.tif 1 o", "OUT.tif must name a .tif file"},
        {"norvikel-tool", "grab --source items --path s_ph.tif g.bmp", "OUT.png must name a .png file, not \"g.bmp\""},
        {"norvikel-tool", "grab --source items --path s_ph.tif g.png.tif", "OUT.png must name a .png file"},
        {"ipidecode", "s_ph.tif 4 -o x.png", "-o must name a .bmp file, not \"x.png\""},
        {"mkphase", "o_ph.bmp", "the output file must name a .tif file"},
        {"sorvanta-plot", "--kind 3d --out p.png s_ph.tif", "--out must name a .bmp or .jpg file"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const size_t before = Entries(cwd);
        const Streams s = RunTool(cwd, c.tool, c.args);
        EXPECT_EQ(2, s.rc) << s.out << s.err;
        EXPECT_EQ("", s.out);
        EXPECT_NE(std::string::npos, s.err.find(c.says)) << s.err;
        EXPECT_EQ(before, Entries(cwd));
    }

    // Under the name it says, each writes that format.
    struct Written {
        const char* tool;
        std::string args, file, magic;
    };
    const Written written[] = {
        {"norvikel-tool", "extract s_ph.tif 1 o.tif", "o.tif", std::string("II*\0", 4)},
        {"norvikel-tool", "grab --source items --path s_ph.tif --size 120x90 g.png", "g.png", "\x89PNG"},
        {"ipidecode", "s_ph.tif 4 -o x.bmp", "x.bmp", "BM"},
        {"mkphase", "m_ph.tif", "m_ph.tif", std::string("II*\0", 4)},
        {"sorvanta-plot", "--kind 3d --out p.bmp s_ph.tif", "p.bmp", "BM"},
        {"sorvanta-plot", "--kind 3d --out p.jpg s_ph.tif", "p.jpg", "\xFF\xD8\xFF"},
    };
    for (const Written& c : written) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const Streams s = RunTool(cwd, c.tool, c.args);
        EXPECT_EQ(0, s.rc) << s.out << s.err;
        EXPECT_EQ(c.magic, Magic(dir.file(c.file), c.magic.size()));
    }
}

// A command that fails (status 1) leaves the file it would have written as
// it was and prints no result line: only its reason, on standard error.
TEST(ToolOutputs, ACommandThatFailsKeepsTheOldFileAndPrintsNoResult)
{
    testsupport::TempDir dir("outfail");
    const std::string cwd = dir.path().string();
    std::filesystem::create_directories(dir.file("f"));
    const Streams made = RunTool(cwd, "mkphase", "--size 40x30 --surface dome:0.002 s_ph.tif");
    ASSERT_EQ(0, made.rc) << made.err;
    const std::vector<uint8_t> good = testsupport::ReadBytes(dir.file("s_ph.tif"));
    ASSERT_GT(good.size(), 120u);
    testsupport::WriteBytes(dir.file("f/a_ph.tif"), good);
    testsupport::WriteBytes(dir.file("f/cut.tif"), std::vector<uint8_t>(good.begin(), good.begin() + 120));
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};

    struct Case {
        const char* tool;
        std::string args;
        std::string kept;    // a file of the output's name, there before
        std::string absent;  // an output that must not appear
        std::string says;    // on standard error
    };
    const Case cases[] = {
        {"norvikel-tool", "grab --source folder --path nodir keep.png", "keep.png", "", "nodir"},
        {"norvikel-tool", "grab --source items --path f/cut.tif keep.png", "keep.png", "", "f/cut.tif"},
        {"norvikel-tool", "grab --source folder --path f keep.png", "keep.png", "", "f/cut.tif"},
        {"norvikel-tool", "extract s_ph.tif 2 keep.tif", "keep.tif", "", "s_ph.tif has 1 page"},
        {"ipidecode", "s_ph.tif 4 -o nodir/x.bmp", "", "nodir/x.bmp", "nodir/x.bmp"},
        {"sorvanta-analyze", "--save nodir/a_ab.dat s_ph.tif", "", "nodir/a_ab.dat", "nodir/a_ab.dat"},
        {"sorvanta-plot", "--kind 3d --save d_ab.dat --out nodir/p.bmp s_ph.tif", "", "d_ab.dat", "nodir/p.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        if (!c.kept.empty()) testsupport::WriteBytes(dir.file(c.kept), mine);
        const Streams s = RunTool(cwd, c.tool, c.args);
        EXPECT_EQ(1, s.rc) << s.out << s.err;
        EXPECT_EQ("", s.out);
        EXPECT_NE(std::string::npos, s.err.find(c.says)) << s.err;
        if (!c.kept.empty()) EXPECT_EQ(mine, testsupport::ReadBytes(dir.file(c.kept)));
        if (!c.absent.empty()) EXPECT_FALSE(std::filesystem::exists(dir.file(c.absent)));
    }
}

// Each surface is held to heights a phase byte is wrapped from: 2^45
// fringes of the fringe value either way (beyond, every byte would come out
// the same). The bound follows the fringe value, and stands on both sides.
TEST(ToolOutputs, MkphaseDrawsOnlySurfacesAPhaseByteCanBeWrappedFrom)
{
    testsupport::TempDir dir("outsurface");
    const std::string cwd = dir.path().string();
    const Streams flat = RunTool(cwd, "mkphase", "--size 40x30 flat_ph.tif");
    ASSERT_EQ(0, flat.rc) << flat.err;
    const std::vector<uint8_t> zero = testsupport::ReadBytes(dir.file("flat_ph.tif"));

    struct Case {
        std::string args;
        bool taken;
    };
    const Case cases[] = {
        {"--surface dome:1e300", false},
        {"--surface dome:1e30", false},
        {"--surface noise:1e300", false},
        {"--surface plane:1e300", false},
        {"--surface plane:0,0,-1e300", false},
        {"--surface saddle:1e300", false},
        {"--surface cylinder:1,1e300", false},
        // Two terms each within the bound, together beyond it.
        {"--surface noise:2e14+noise:2e14,2", false},
        {"--surface noise:3.6e14", false},
        {"--surface noise:3.5e14", true},
        {"--surface noise:-3.5e14", true},
        {"--fringe 1000 --surface noise:3.6e14", true},
        {"--fringe 0.01 --surface noise:3.6e14", false},
        {"--fringe 0.01 --surface noise:3.5e11", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Streams s = RunTool(cwd, "mkphase", "--size 40x30 " + c.args + " s_ph.tif");
        EXPECT_EQ(c.taken ? 0 : 2, s.rc) << s.out << s.err;
        EXPECT_EQ(c.taken, std::filesystem::exists(dir.file("s_ph.tif")));
        if (c.taken) {
            // Not one byte over the whole image: the heights reached the bytes.
            EXPECT_EQ("s_ph.tif (40 x 30)\n", s.out);
            EXPECT_NE(zero, testsupport::ReadBytes(dir.file("s_ph.tif")));
        } else {
            EXPECT_EQ("", s.out);
            EXPECT_NE(std::string::npos, s.err.find("mkphase: --surface ")) << s.err;
            EXPECT_NE(std::string::npos, s.err.find("heights must stay within +-")) << s.err;
        }
        std::filesystem::remove(dir.file("s_ph.tif"));
    }
}
