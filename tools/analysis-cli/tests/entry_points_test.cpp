// The tools as ways into the program: a path option keeps the bytes it was
// given, a frame of one value is no measurement, and an image whose
// measurement header breaks off is refused by every tool alike.
#include "app/editor/core/image_files.h"
#include "platform/strandel_binding.h"
#include "platform/tests/bmp_fixtures.h"
#include "testsupport/set_up.h"
#include "testsupport/testsupport.h"
#include "tifflib/tests/tiff_fixtures.h"
#include "tools/synth/synth.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

std::string Tool(const std::string& name) { return testsupport::BinDir() + "/" + name; }

bool Built(std::initializer_list<const char*> tools)
{
    for (const char* t : tools)
        if (!std::filesystem::exists(Tool(t))) return false;
    return true;
}

// Runs a tool with its own home, runtime folder and class registry; its
// standard output and error go into *out. Returns the exit status.
int RunTool(const testsupport::TempDir& dir, const std::string& tool, const std::string& args, std::string* out)
{
    const std::string home = dir.file("home"), run = dir.file("run");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    int rc = -1;
    *out = testsupport::Shell("HOME=" + testsupport::Quoted(home) + " XDG_RUNTIME_DIR=" + testsupport::Quoted(run) + " SORVANTA_CLASS_REGISTRY=" + testsupport::Quoted(dir.file("classes.reg")) + " " + testsupport::Quoted(Tool(tool)) + " --base " + testsupport::Quoted(dir.file("base")) +
                                  " " + args + " 2>&1",
                              &rc);
    return rc;
}

// The three figure lines of sorvanta-analyze.
std::string Figures(const std::string& out)
{
    std::string figures;
    for (const char* label : {"Max Z: ", "Min Z: ", "Coplanarity: "}) {
        const size_t at = out.find(label);
        if (at != std::string::npos) figures += out.substr(at, out.find('\n', at) - at) + "\n";
    }
    return figures;
}

void WriteText(const std::string& path, const std::string& text)
{
    testsupport::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void WriteFringeFile(const testsupport::TempDir& dir)
{
    std::filesystem::create_directories(dir.file("base/Calverdine/Utility Files"));
    WriteText(dir.file("base/Calverdine/Utility Files/FringeValue.txt"), "100\t0.98425\n");
}

} // namespace

// Beside "A\xef\xbf\xbd..." (U+FFFD) a name "A\xff..." is its own file: the
// tool reads the image it names and writes the picture it names, and the
// other part's picture keeps what it held.
TEST(ToolPaths, APathThatIsNotUtf8IsItsOwnFile)
{
    if (!Built({"sorvanta-analyze", "sorvanta-plot", "mkphase"})) GTEST_SKIP() << "tools not built";
    testsupport::TempDir dir("toolbytes");
    const std::string first = dir.file("e\xff_ph.tif"), sibling = dir.file("e\xef\xbf\xbd_ph.tif");
    const std::string plain = dir.file("plain_ph.tif");
    ASSERT_TRUE(testsupport::Succeeds(testsupport::Quoted(Tool("mkphase")) + " --size 64x48 --surface dome:0.0008 " + testsupport::Quoted(first)));
    ASSERT_TRUE(testsupport::Succeeds(testsupport::Quoted(Tool("mkphase")) + " --size 80x60 --surface saddle:0.0006 " + testsupport::Quoted(sibling)));
    std::filesystem::copy_file(first, plain);
    std::string out, plainOut, siblingOut;
    ASSERT_EQ(RunTool(dir, "sorvanta-analyze", testsupport::Quoted(first), &out), 0) << out;
    ASSERT_EQ(RunTool(dir, "sorvanta-analyze", testsupport::Quoted(plain), &plainOut), 0) << plainOut;
    ASSERT_EQ(RunTool(dir, "sorvanta-analyze", testsupport::Quoted(sibling), &siblingOut), 0) << siblingOut;
    EXPECT_EQ(Figures(out), Figures(plainOut));
    EXPECT_NE(Figures(out), Figures(siblingOut));

    const std::string picture = dir.file("A\xff_3D.bmp"), other = dir.file("A\xef\xbf\xbd_3D.bmp");
    WriteText(other, "another part's picture");
    for (const char* kind : {"3d", "legend"}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove(picture);
        EXPECT_EQ(RunTool(dir, "sorvanta-plot", std::string("--kind ") + kind + " --out " + testsupport::Quoted(picture) + " " + testsupport::Quoted(first),
                      &out),
                  0)
            << out;
        const std::vector<uint8_t> written = testsupport::ReadBytes(picture);
        ASSERT_GT(written.size(), 2u);
        EXPECT_EQ(written[0], 'B');
        EXPECT_EQ(written[1], 'M');
        const std::vector<uint8_t> kept = testsupport::ReadBytes(other);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "another part's picture");
    }
}

// A frame whose pixels all hold one value measures nothing: sorvanta-analyze
// and sorvanta-plot stop with the no-data message (status 1, no picture), the
// batch lists each such image as failed and analyses the good one.
TEST(ToolPaths, AFrameOfOneValueIsNoDataInEveryTool)
{
    if (!Built({"sorvanta-analyze", "sorvanta-plot", "sorvanta-batch", "mkphase"})) GTEST_SKIP() << "tools not built";
    testsupport::TempDir dir("onevalue");
    WriteFringeFile(dir);
    const int cols = 48, rows = 36;
    const std::string bmps = dir.file("bmps"), tifs = dir.file("tifs");
    std::filesystem::create_directories(bmps);
    std::filesystem::create_directories(tifs);
    std::vector<std::string> images;
    for (const uint8_t value : {uint8_t(0), uint8_t(127)}) {
        const std::string path = bmps + "/v" + std::to_string(value) + "_ph.bmp";
        testsupport::WriteBytes(path, bmpfixtures::Bmp(bmpfixtures::BmpKind::BottomUp, cols, rows,
                                                       std::vector<uint8_t>(size_t(cols) * rows, value)));
        images.push_back(path);
    }
    for (const auto& [value, header] : {std::pair{200, true}, std::pair{3, false}}) {
        const std::string path = tifs + "/v" + std::to_string(value) + "_ph.tif";
        const std::vector<uint8_t> px(size_t(cols) * rows, uint8_t(value));
        ASSERT_EQ(0, strandel::WriteTIFFFile(path, cols, rows, header ? synth::MakeHeader(0.5, cols, rows) : "",
                                             px.data()));
        images.push_back(path);
    }
    std::string out;
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        EXPECT_EQ(RunTool(dir, "sorvanta-analyze", testsupport::Quoted(image), &out), 1) << out;
        EXPECT_NE(out.find("Analysis Error: The result holds no data"), std::string::npos) << out;
        EXPECT_EQ(Figures(out), "") << out;
        const std::string picture = image + ".3D.bmp";
        EXPECT_EQ(RunTool(dir, "sorvanta-plot", "--kind 3d --out " + testsupport::Quoted(picture) + " " + testsupport::Quoted(image), &out), 1) << out;
        EXPECT_NE(out.find("The result holds no data"), std::string::npos) << out;
        EXPECT_FALSE(std::filesystem::exists(picture));
    }
    // The batch: each folder with one good image beside the frames of one value.
    ASSERT_TRUE(testsupport::Succeeds(testsupport::Quoted(Tool("mkphase")) + " --size 48x36 --surface dome:0.0008 " + testsupport::Quoted(tifs + "/good_ph.tif")));
    const std::string good = tifs + "/good_ph.tif";
    const std::vector<uint8_t> goodPixels = strandel::ReadImage(good).pixels;
    std::string error;
    ASSERT_TRUE(editor::WriteGreyBmp(bmps + "/good_ph.bmp", cols, rows, goodPixels.data(), &error)) << error;
    for (const auto& [folder, format] : {std::pair{bmps, "bmp"}, std::pair{tifs, "tif"}}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(RunTool(dir, "sorvanta-batch", std::string("--format ") + format + " " + testsupport::Quoted(folder), &out), 0) << out;
        EXPECT_NE(out.find("Number of Images Processed: 1/3"), std::string::npos) << out;
        for (const std::string& image : images)
            if (image.rfind(folder, 0) == 0)
                EXPECT_NE(out.find(std::filesystem::path(image).filename().string() + ": The result holds no data"),
                          std::string::npos)
                    << out;
    }
}

// An image whose measurement header breaks off (its fringe value is not a
// number) is a file of the wrong kind for every tool: sorvanta-analyze and
// sorvanta-plot refuse it, the batch lists it as failed with the same reason
// and never analyses it as an image without a header.
TEST(ToolPaths, AHeaderThatBreaksOffIsRefusedByEveryTool)
{
    if (!Built({"sorvanta-analyze", "sorvanta-plot", "sorvanta-batch", "mkphase"})) GTEST_SKIP() << "tools not built";
    testsupport::TempDir dir("brokenheader");
    WriteFringeFile(dir);
    const std::string folder = dir.file("folder");
    std::filesystem::create_directories(folder);
    const std::string good = folder + "/good_ph.tif", broken = folder + "/broken_ph.tif";
    ASSERT_TRUE(testsupport::Succeeds(testsupport::Quoted(Tool("mkphase")) + " --size 48x36 --surface dome:0.0008 " + testsupport::Quoted(good)));
    const strandel::ReadResult r = strandel::ReadImage(good);
    ASSERT_EQ(r.status, 0);
    // Field 9 (the fringe value) made text: the header breaks off there.
    const std::string& header = r.header;
    std::vector<std::string> lines;
    for (size_t start = 0; start < header.size();) {
        const size_t end = header.find("\r\n", start);
        lines.push_back(header.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? header.size() : end + 2;
    }
    ASSERT_GE(lines.size(), 10u);
    lines[8] = lines[8].substr(0, lines[8].find(':') + 1) + "ten";
    std::string brokenHeader;
    for (const std::string& l : lines) brokenHeader += l + "\r\n";
    ASSERT_EQ(0, strandel::WriteTIFFFile(broken, uint16_t(r.cols), uint16_t(r.rows), brokenHeader, r.pixels.data()));

    std::string out;
    EXPECT_EQ(RunTool(dir, "sorvanta-analyze", testsupport::Quoted(broken), &out), 1) << out;
    EXPECT_NE(out.find("Load Phase Image: The file cannot be opened.\n" + broken + ": Invalid file format."),
              std::string::npos)
        << out;
    EXPECT_EQ(RunTool(dir, "sorvanta-plot", "--kind 3d --out " + testsupport::Quoted(dir.file("b.bmp")) + " " + testsupport::Quoted(broken), &out), 1)
        << out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.bmp")));
    EXPECT_EQ(RunTool(dir, "sorvanta-batch", testsupport::Quoted(folder), &out), 0) << out;
    EXPECT_NE(out.find("Number of Images Processed: 1/2"), std::string::npos) << out;
    EXPECT_NE(out.find("broken_ph.tif: The file cannot be opened."), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid file format."), std::string::npos) << out;
    EXPECT_EQ(out.find("Error reading header information"), std::string::npos) << out;
}

// Only 8-bit phase is measured, by every tool alike: a 4-bit copy, a Group 4
// fax copy (1 bit, min-is-white) and an 8-bit copy whose palette is not the
// grey identity are refused as a 2-bit one always was, never measured by
// their raw values. A 1-bit mask stored min-is-white (as fax tools write
// one) masks what it shows black, as the 8-bit mask of the same region does,
// in sorvanta-analyze and sorvanta-batch.
TEST(ToolPaths, OnlyEightBitPhaseIsMeasuredAndAMaskIsReadAsItShows)
{
    if (!Built({"sorvanta-analyze", "sorvanta-batch", "mkphase"})) GTEST_SKIP() << "tools not built";
    namespace tf = tifffixtures;
    testsupport::TempDir dir("eightbit");
    WriteFringeFile(dir);
    const std::string folder = dir.file("folder");
    std::filesystem::create_directories(folder);
    const std::string good = folder + "/good_ph.tif";
    testsupport::Shell(testsupport::Quoted(Tool("mkphase")) + " --size 96x72 --surface dome:0.0008 " + testsupport::Quoted(good));
    const strandel::ReadResult r = strandel::ReadImage(good);
    ASSERT_EQ(r.status, 0);
    auto copy = [&](const std::string& name, int bits, uint16_t photometric, uint16_t compression,
                    std::vector<uint16_t> palette, const std::function<uint8_t(uint8_t)>& sample) {
        tf::Picture p;
        p.width = r.cols;
        p.length = r.rows;
        p.bits = bits;
        p.photometric = photometric;
        p.compression = compression;
        p.palette = std::move(palette);
        for (uint8_t v : r.pixels) p.pixels.push_back(sample(v));
        tf::WritePicture(folder + "/" + name, p);
        return folder + "/" + name;
    };
    const std::vector<std::string> refused = {
        copy("p4_ph.tif", 4, 1, COMPRESSION_NONE, {}, [](uint8_t v) { return uint8_t(v >> 4); }),
        copy("g4_ph.tif", 1, 0, COMPRESSION_CCITTFAX4, {}, [](uint8_t v) { return uint8_t(v < 128); }),
        copy("pal_ph.tif", 8, 3, COMPRESSION_NONE, tf::GreyPalette(8, true), [](uint8_t v) { return v; }),
    };
    std::string out;
    for (const std::string& path : refused) {
        EXPECT_EQ(RunTool(dir, "sorvanta-analyze", testsupport::Quoted(path), &out), 1) << out;
        EXPECT_NE(out.find("Load Phase Image: The file cannot be opened.\n" + path +
                           ": it is damaged or is not an 8-bit grey TIFF image."),
                  std::string::npos)
            << out;
    }
    EXPECT_EQ(RunTool(dir, "sorvanta-batch", testsupport::Quoted(folder), &out), 0) << out;
    EXPECT_NE(out.find("Number of Images Processed: 1/4"), std::string::npos) << out;

    // The left third masked: 0 in the 8-bit mask, black (1) in the min-is-white one.
    std::vector<uint8_t> mask(r.pixels.size(), 255);
    for (size_t i = 0; i < mask.size(); ++i)
        if (int(i % r.cols) < r.cols / 3) mask[i] = 0;
    const std::string eight = dir.file("eight_msk.tif");
    ASSERT_EQ(0, strandel::WriteTIFFFile(eight, r.cols, r.rows, "", mask.data()));
    tf::Picture g4;
    g4.width = r.cols;
    g4.length = r.rows;
    g4.bits = 1;
    g4.photometric = 0;
    g4.compression = COMPRESSION_CCITTFAX4;
    for (uint8_t m : mask) g4.pixels.push_back(m == 0 ? 1 : 0);
    const std::string fax = dir.file("fax_msk.tif");
    tf::WritePicture(fax, g4);
    std::string plain, withEight, withFax;
    ASSERT_EQ(RunTool(dir, "sorvanta-analyze", testsupport::Quoted(good), &plain), 0) << plain;
    ASSERT_EQ(RunTool(dir, "sorvanta-analyze", "--mask " + testsupport::Quoted(eight) + " " + testsupport::Quoted(good), &withEight), 0) << withEight;
    ASSERT_EQ(RunTool(dir, "sorvanta-analyze", "--mask " + testsupport::Quoted(fax) + " " + testsupport::Quoted(good), &withFax), 0) << withFax;
    EXPECT_NE(Figures(withEight), Figures(plain)) << "the mask changes the figures";
    EXPECT_EQ(Figures(withFax), Figures(withEight));
    for (const std::string& path : refused) std::filesystem::remove(path);
    // The table's row of the image, with each mask.
    auto batchRow = [&](const std::string& maskFile) {
        std::string run;
        EXPECT_EQ(RunTool(dir, "sorvanta-batch", "--mask " + testsupport::Quoted(maskFile) + " " + testsupport::Quoted(folder), &run), 0) << run;
        const std::string table = testsupport::ReadText(folder + "/Batch Results for folder (Abs).txt");
        const size_t at = table.find("good_ph.tif");
        return at == std::string::npos ? table : table.substr(at, table.find('\n', at) - at);
    };
    const std::string rowEight = batchRow(eight);
    EXPECT_NE(rowEight.find("good_ph.tif"), std::string::npos) << rowEight;
    EXPECT_EQ(batchRow(fax), rowEight);
}
