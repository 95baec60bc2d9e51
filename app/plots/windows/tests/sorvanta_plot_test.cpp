// sorvanta-plot end to end: a synthetic dome from mkphase, every kind of picture.
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

// Tools are looked up next to the test binary, in BinDir.
std::string Tool(const char* name) { return testsupport::BinDir() + "/" + name; }

// Returns the bits per pixel of a BMP, read little-endian from bytes 28 and 29, so bytes 0x18 and
// 0x00 give 24. It returns 0 for a file shorter than 30 bytes or one without the BM signature,
// including a missing file.
int BmpBits(const std::string& path)
{
    const auto b = testsupport::ReadBytes(path);
    if (b.size() < 30 || b[0] != 'B' || b[1] != 'M') return 0;
    return b[28] | (b[29] << 8);
}

} // namespace

TEST(SorvantaPlot, WritesEveryKindOfPictureOfADome)
{
    // The test is skipped rather than failed when either tool is absent.
    if (!std::filesystem::exists(Tool("sorvanta-plot")) || !std::filesystem::exists(Tool("mkphase")))
        GTEST_SKIP() << "sorvanta-plot or mkphase not built";
    testsupport::TempDir dir("plot");
    const std::string img = dir.file("Dome_ph.tif"), base = dir.file("base");
    testsupport::Shell(testsupport::Quoted(Tool("mkphase")) + " --size 160x120 --surface dome:0.0008 --blank border:5 " + testsupport::Quoted(img));
    // The command prefix ends in a space so each case's options can be appended directly.
    const std::string run = testsupport::Quoted(Tool("sorvanta-plot")) + " --base " + testsupport::Quoted(base) + " " + testsupport::Quoted(img) + " ";
    struct Case {
        std::string args, out;
    } cases[] = {
        {"--kind 3d", "a_3D.bmp"},
        {"--kind contour --style \"Gray Fill\"", "a_ctr.bmp"},
        {"--kind contour --style BlackLine --reduce off", "b_ctr.bmp"},
        {"--kind diagonal --normalize on", "a_dia.bmp"},
        {"--kind chord --chord 10,10,150,100 --width 4 --height 3", "a_crd.bmp"},
        {"--kind legend --zmin 0 --zmax 64 --z microns", "legend.bmp"},
    };
    for (const Case& c : cases) {
        // Stderr is merged into the output so a failing case reports the tool's own words.
        const std::string out = testsupport::Shell(run + c.args + " --out " + testsupport::Quoted(dir.file(c.out)) + " 2>&1");
        EXPECT_EQ(24, BmpBits(dir.file(c.out))) << c.args << "\n" << out;
    }
    // A masked corner cannot be normalised: the message, then the plain profiles.
    EXPECT_NE(std::string::npos,
              testsupport::Shell(run + "--kind diagonal --normalize on --out " + testsupport::Quoted(dir.file("n.bmp")))
                  .find("Data cannot be normalized due to corner mask."));
    // Refusals: a chord off the image, no line, a wrong picture name.
    EXPECT_NE(std::string::npos, testsupport::Shell(run + "--kind chord --chord 0,0,500,5 --out " + testsupport::Quoted(dir.file("x.bmp")))
                                     .find("Invalid endpoint selected."));
    // Identical endpoints give a zero-length chord.
    EXPECT_NE(std::string::npos, testsupport::Shell(run + "--kind chord --chord 5,5,5,5 --out " + testsupport::Quoted(dir.file("x.bmp")))
                                     .find("No line selected."));
    EXPECT_NE(std::string::npos,
              testsupport::Shell(run + "--kind 3d --out " + testsupport::Quoted(dir.file("x.png"))).find("--out must name a .bmp or .jpg file"));
    // None of the three refusals above writes x.bmp.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.bmp")));
    // A Z range the charts cannot draw: refused with the command line, the
    // option named, no picture.
    for (const char* kind : {"legend", "3d", "diagonal"}) {
        // rc starts at -1 so the status check fails unless Shell reports one.
        int rc = -1;
        // 1e300 lies outside the accepted range of -999999 to 999999.
        const std::string out = testsupport::Shell(run + "--kind " + kind + " --zmin 0 --zmax 1e300 --out " + testsupport::Quoted(dir.file("inf.bmp")) + " 2>&1",
                                                   &rc);
        EXPECT_EQ(2, rc) << kind;
        EXPECT_NE(std::string::npos, out.find("sorvanta-plot: --zmax must be a number from -999999 to 999999."))
            << out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("inf.bmp")));
    }
}
