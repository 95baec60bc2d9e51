// norvikel-tool from the command line: probe answers for files made by the
// reference tools, a page extracted from little- and big-endian files that
// tiffinfo reads and whose pixels match ImageMagick's page, the type
// library listing, and the grab's scratch folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/tests/other_user.h"
#include "testsupport/peak_memory.h"
#include "testsupport/testsupport.h"

namespace {

std::string Tool(const std::string& args, int* code)
{
    return testsupport::Shell(testsupport::Quoted(testsupport::BinDir() + "/norvikel-tool") + " " + args, code);
}

// The tool's standard output alone (run after `prefix`); its standard error
// in *err.
std::string Streams(const std::string& args, int* code, std::string* err, const std::string& prefix = "")
{
    testsupport::TempDir own("tool-err");
    const std::string errFile = own.file("err");
    const std::string out =
        testsupport::Shell("(" + prefix + testsupport::Quoted(testsupport::BinDir() + "/norvikel-tool") + " " + args + " 2>" + testsupport::Quoted(errFile) + ")", code);
    *err = testsupport::ReadText(errFile);
    return out;
}

TEST(NorvikelTool, ProbePrintsFormatPagesSizeOrError)
{
    testsupport::TempDir dir("tool-probe");
    const std::string d = dir.path().string() + "/";
    int code = 1;
    testsupport::Shell("convert -size 12x7 gradient:black-white -depth 8 -type grayscale " + testsupport::Quoted(d + "a.tif") + " && "
                       "convert -size 5x3 gradient:red-blue -depth 8 " + testsupport::Quoted(d + "b.tif") + " && "
                       "tiffcp " + testsupport::Quoted(d + "a.tif") + " " + testsupport::Quoted(d + "b.tif") + " " + testsupport::Quoted(d + "a.tif") + " " + testsupport::Quoted(d + "three.tif") + " && "
                       "tiffcp -c lzw " + testsupport::Quoted(d + "a.tif") + " " + testsupport::Quoted(d + "lzw.tif") + " && "
                       "convert -size 9x5 gradient:red-blue -type truecolor BMP3:" + testsupport::Quoted(d + "x.bmp") + " && "
                       "convert -size 9x5 gradient:red-blue " + testsupport::Quoted(d + "x.gif") + " && "
                       "convert -size 17x11 gradient:red-blue ppm:- | cjpeg > " + testsupport::Quoted(d + "x.jpg") + " && "
                       + testsupport::Quoted(testsupport::BinDir() + "/mkphase") + " --size 40x30 " + testsupport::Quoted(d + "p_ph.tif"),
                       &code);
    ASSERT_EQ(code, 0);
    const std::string out = Tool("probe " + testsupport::Quoted(d + "three.tif") + " " + testsupport::Quoted(d + "x.bmp") + " " + testsupport::Quoted(d + "x.jpg") + " " + testsupport::Quoted(d + "p_ph.tif"), &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("three.tif: TIFF, 3 pages, 12x7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("x.bmp: BMP, 1 page, 9x5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("x.jpg: JPEG, 1 page, 17x11\n"), std::string::npos) << out;
    EXPECT_NE(out.find("p_ph.tif: TIFF, 1 page, 40x30\n"), std::string::npos) << out;
    // Refusals on standard error, each file named with the reason and the
    // list's code; standard output keeps the results.
    std::string bad;
    const std::string good = Streams("probe " + testsupport::Quoted(d + "lzw.tif") + " " + testsupport::Quoted(d + "x.bmp") + " " + testsupport::Quoted(d + "x.gif") + " " + testsupport::Quoted(d + "none.tif"), &code, &bad);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(good, d + "x.bmp: BMP, 1 page, 9x5\n");
    const std::string unsupported = "the file is not a kind of picture this program shows. (error 2000 NotSupport FileFormat)\n";
    EXPECT_NE(bad.find("norvikel-tool: " + d + "lzw.tif: " + unsupported), std::string::npos) << bad;
    EXPECT_NE(bad.find("norvikel-tool: " + d + "x.gif: " + unsupported), std::string::npos) << bad;
    EXPECT_NE(bad.find("norvikel-tool: Cannot open " + d + "none.tif: No such file or directory. (error 2110 File NotFound)\n"),
              std::string::npos) << bad;
}

// A file whose format is recognised but whose picture cannot be decoded is
// reported with the error the list gives it, and fails the run.
TEST(NorvikelTool, ProbeReportsADecodeThatFails)
{
    testsupport::TempDir dir("tool-probe-cut");
    const std::string d = dir.path().string() + "/";
    int code = 1;
    testsupport::Shell("convert -size 64x48 plasma:red-blue -seed 2 -depth 8 ppm:" + testsupport::Quoted(d + "a.ppm") + " && "
                       "convert " + testsupport::Quoted(d + "a.ppm") + " -depth 8 PNG24:" + testsupport::Quoted(d + "a.png") + " && "
                       "cjpeg -outfile " + testsupport::Quoted(d + "a.jpg") + " " + testsupport::Quoted(d + "a.ppm") + " && "
                       "convert " + testsupport::Quoted(d + "a.ppm") + " PCX:" + testsupport::Quoted(d + "a.pcx"),
                       &code);
    ASSERT_EQ(code, 0);
    const struct {
        const char* ext;
        const char* format;
    } files[] = {{"png", "PNG"}, {"jpg", "JPEG"}, {"pcx", "PCX"}};
    for (const auto& f : files) {
        const std::string whole = d + "a." + f.ext, cut = d + "cut." + f.ext;
        const auto bytes = testsupport::ReadBytes(whole);
        testsupport::WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 2)));
        std::string out = Tool("probe " + testsupport::Quoted(whole), &code);
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(out, whole + ": " + f.format + ", 1 page, 64x48\n");
        // The refusal is the one the list gives the file when it is added.
        std::string listed, said;
        EXPECT_EQ(Streams("list --source items --path " + testsupport::Quoted(cut), &code, &listed), "");
        EXPECT_EQ(code, 1) << listed;
        EXPECT_EQ(listed.rfind("norvikel-tool: " + cut + ": ", 0), 0u) << listed;
        EXPECT_NE(listed.find("(error 2001 Invalid FileFormat)\n"), std::string::npos) << listed;
        out = Streams("probe " + testsupport::Quoted(whole) + " " + testsupport::Quoted(cut), &code, &said);
        EXPECT_EQ(code, 1) << said;
        EXPECT_EQ(out, whole + ": " + f.format + ", 1 page, 64x48\n");
        EXPECT_EQ(said, listed);
    }
}

// A picture cut in half with 48 MB of zeros after it: every tool that
// reads it (the list's probe and list, the thumbnail grab, the kernel's
// ipidecode from a file and from memory) refuses it within what its picture
// can take, never reading the zeros.
TEST(NorvikelTool, CutAndPaddedPicturesAreReadNoFurtherThanTheirPicture)
{
    testsupport::TempDir dir("tool-cut-padded");
    const std::string d = dir.path().string() + "/";
    int code = 1;
    testsupport::Shell("convert -size 64x48 plasma:red-blue -seed 3 -depth 8 ppm:" + testsupport::Quoted(d + "a.ppm") + " && "
                       "convert " + testsupport::Quoted(d + "a.ppm") + " -depth 8 PNG24:" + testsupport::Quoted(d + "a.png") + " && "
                       "cjpeg -outfile " + testsupport::Quoted(d + "a.jpg") + " " + testsupport::Quoted(d + "a.ppm"),
                       &code);
    ASSERT_EQ(code, 0);
    const std::string tool = testsupport::Quoted(testsupport::BinDir() + "/norvikel-tool"),
                      ipidecode = testsupport::Quoted(testsupport::BinDir() + "/ipidecode");
    for (const auto& f : {std::make_pair("jpg", "5"), std::make_pair("png", "44")}) {
        const auto bytes = testsupport::ReadBytes(d + "a." + f.first);
        const std::vector<uint8_t> half(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
        const std::string cut = d + "cut." + f.first, padded = d + "padded." + f.first;
        testsupport::WriteBytes(cut, half);
        testsupport::MakeSparseFile(padded, half, int64_t(48) << 20);
        for (const std::string& command :
             {tool + " probe ", tool + " list --source items --path ", tool + " grab --source items --path "}) {
            SCOPED_TRACE(command + f.first);
            const std::string out = command.find(" grab ") == std::string::npos ? "" : " " + testsupport::Quoted(d + "grab.png");
            // Against the same program on the cut file without the zeros.
            int exit = -1, padExit = -1;
            const int64_t plain = testsupport::CommandPeakBytes(command + testsupport::Quoted(cut) + out + " >/dev/null 2>&1", &exit);
            const int64_t peak = testsupport::CommandPeakBytes(command + testsupport::Quoted(padded) + out + " >/dev/null 2>&1", &padExit);
            EXPECT_GT(plain, 0);
            EXPECT_LT(peak, plain + (int64_t(8) << 20));
            EXPECT_EQ(padExit, exit);
        }
        for (const std::string& how : {"", " --memory"}) {
            SCOPED_TRACE(std::string("ipidecode") + how + " " + f.first);
            // Against the same decode of the cut file without the zeros.
            int exit = -1, cutExit = -1;
            const int64_t plain =
                testsupport::CommandPeakBytes(ipidecode + " " + testsupport::Quoted(cut) + " " + f.second + how + " >/dev/null 2>&1", &cutExit);
            const int64_t peak =
                testsupport::CommandPeakBytes(ipidecode + " " + testsupport::Quoted(padded) + " " + f.second + how + " >/dev/null 2>&1", &exit);
            EXPECT_GT(plain, 0);
            EXPECT_LT(peak, plain + (int64_t(8) << 20));
            EXPECT_EQ(cutExit, 1);
            EXPECT_EQ(exit, 1);
        }
    }
}

TEST(NorvikelTool, ExtractSecondPageOfThreeInBothByteOrders)
{
    testsupport::TempDir dir("tool-extract");
    const std::string d = dir.path().string() + "/";
    int code = 1;
    testsupport::Shell("convert -size 20x10 gradient:black-white -depth 8 -type grayscale " + testsupport::Quoted(d + "a.tif") + " && "
                       "convert -size 23x17 plasma:fractal -seed 9 -depth 8 " + testsupport::Quoted(d + "b.tif") + " && "
                       "convert -size 8x8 gradient:white-black -depth 8 -type grayscale " + testsupport::Quoted(d + "c.tif") + " && "
                       "tiffcp -r 5 " + testsupport::Quoted(d + "a.tif") + " " + testsupport::Quoted(d + "b.tif") + " " + testsupport::Quoted(d + "c.tif") + " " + testsupport::Quoted(d + "le.tif") + " && "
                       "tiffcp -B -r 3 " + testsupport::Quoted(d + "a.tif") + " " + testsupport::Quoted(d + "b.tif") + " " + testsupport::Quoted(d + "c.tif") + " " + testsupport::Quoted(d + "be.tif"),
                       &code);
    ASSERT_EQ(code, 0);
    for (const char* name : {"le", "be"}) {
        const std::string src = d + name + ".tif", out = d + name + "-page2.tif";
        const std::string said = Tool("extract " + testsupport::Quoted(src) + " 2 " + testsupport::Quoted(out), &code);
        ASSERT_EQ(code, 0) << said;
        const std::string info = testsupport::Shell("tiffinfo " + testsupport::Quoted(out) + " 2>&1", &code);
        EXPECT_EQ(code, 0) << info;
        EXPECT_NE(info.find("Image Width: 23 Image Length: 17"), std::string::npos) << info;
        testsupport::Shell("convert " + testsupport::Quoted(src + "[1]") + " -depth 8 rgb:" + testsupport::Quoted(d + "ref.rgb") + " && convert " + testsupport::Quoted(out) +
                               " -depth 8 rgb:" + testsupport::Quoted(d + "got.rgb"), &code);
        ASSERT_EQ(code, 0);
        const auto ref = testsupport::ReadBytes(d + "ref.rgb");
        EXPECT_EQ(ref.size(), 23u * 17u * 3u);
        EXPECT_EQ(testsupport::ReadBytes(d + "got.rgb"), ref) << name;
    }
    // Past the last page, and a file that is no TIFF: errors, no output file.
    EXPECT_NE(Tool("extract " + testsupport::Quoted(d + "le.tif") + " 4 " + testsupport::Quoted(d + "four.tif"), &code).find("has 3 page(s)"), std::string::npos);
    EXPECT_EQ(code, 1);
    testsupport::Shell("echo hello > " + testsupport::Quoted(d + "text.tif"), &code);
    EXPECT_NE(Tool("extract " + testsupport::Quoted(d + "text.tif") + " 1 " + testsupport::Quoted(d + "t.tif"), &code)
                  .find("text.tif: the file is damaged or is not a picture of its format. (error 2001"),
              std::string::npos);
    EXPECT_EQ(code, 1);
    testsupport::Shell("convert -size 5x5 xc:red " + testsupport::Quoted(d + "red.bmp"), &code);
    EXPECT_NE(Tool("extract " + testsupport::Quoted(d + "red.bmp") + " 1 " + testsupport::Quoted(d + "t.tif"), &code)
                  .find("red.bmp: it is not a TIFF file, the one kind extract takes. (error 2000"),
              std::string::npos);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(std::filesystem::exists(d + "four.tif") || std::filesystem::exists(d + "t.tif"));
}

// A pipe without a writer given to the tools: each answers with an error code
// at once (the time-out only turns a hang into a failure).
TEST(NorvikelTool, PipesAreRefusedAtOnce)
{
    testsupport::TempDir dir("tool-pipe");
    const std::string pipe = dir.file("pipe.bmp");
    testsupport::MakeFifo(pipe);
    int code = 0;
    std::string said;
    EXPECT_EQ(Streams("probe " + testsupport::Quoted(pipe), &code, &said, "timeout 120 "), "");
    EXPECT_EQ(code, 1) << said;
    const std::string refused = "norvikel-tool: " + pipe + " is not a regular file. (error 2120 FileIOError)\n";
    EXPECT_EQ(said, refused);
    EXPECT_EQ(Streams("extract " + testsupport::Quoted(pipe) + " 1 " + testsupport::Quoted(dir.file("out.tif")), &code, &said, "timeout 120 "), "");
    EXPECT_EQ(code, 1) << said;
    EXPECT_EQ(said, refused);
    for (const char* memory : {"", " --memory"}) {
        said = testsupport::Shell("timeout 120 " + testsupport::Quoted(testsupport::BinDir() + "/ipidecode") + " " + testsupport::Quoted(pipe) + " 7" + memory + " 2>&1", &code);
        EXPECT_EQ(code, 1) << said;
        EXPECT_EQ(said, "ipidecode: " + pipe + " is not a regular file. (error 25)\n") << memory;
    }
}

TEST(NorvikelTool, TypeLibraryListing)
{
    int code = 1;
    const std::string out = Tool("typelib", &code);
    EXPECT_EQ(code, 0);
    // The whole listing as the control has always described itself.
    EXPECT_EQ(out, testsupport::ReadText(testsupport::SourceDir() + "/thumbctl/control/tests/fixtures/typelib.txt"));
    for (const char* line : {"library NorvikelLib 1.0", "interface _DThumbnail", "interface _DThumbnailEvents",
                             "  2\tproperty DataPath : string\n", "  15\tmethod AddDIB(long Index, long hDIB, boolean bOwner, string Key, string Label) : boolean\n",
                             "  23\tproperty FileName(long Index) : string [read-only] [run time only]\n",
                             "  -501\tproperty BackColor : long [stock]\n", "  3\tmethod LoadingEnd(long Index, string FileName)\n",
                             "enum ErrorConstants", "  trkErrUserAbort = 1110 \"User Abort\"", "  trkSortLabelStrDescending = 10"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

} // namespace

// The tool finds the control's module beside itself by its own path's
// bytes: a folder whose name is not UTF-8 is found as well.
TEST(NorvikelTool, GrabFindsItsModuleInAFolderWhoseNameIsNotUtf8)
{
    testsupport::TempDir dir("tool-bytes");
    const std::string d = dir.path().string() + "/";
    const std::string folder = d + "t\xff\xfe";
    std::filesystem::create_directories(folder);
    const std::string bin = testsupport::BinDir() + "/";
    for (const char* f : {"norvikel-tool", "libNorvikel.so"})
        std::filesystem::copy_file(bin + f, folder + "/" + f);
    int code = 1;
    testsupport::Shell("convert -size 64x48 plasma:red-blue -seed 3 -depth 8 PNG24:" + testsupport::Quoted(d + "a.png"), &code);
    ASSERT_EQ(code, 0);
    const std::string said = testsupport::Shell(
        testsupport::Quoted(folder + "/norvikel-tool") + " grab --source items --path " + testsupport::Quoted(d + "a.png") + " " + testsupport::Quoted(d + "grab.png") + " 2>&1", &code);
    EXPECT_EQ(0, code) << said;
    EXPECT_TRUE(std::filesystem::exists(d + "grab.png")) << said;
}

// Root run with another user's TMPDIR kept (sudo -E): the control's scratch
// class registry is made in a folder of root's own, so the grab works and
// nothing is made in that user's folder.
TEST(NorvikelTool, GrabAsRootMakesNothingInAnotherUsersTemporaryFolder)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the other user is a real second uid";
    testsupport::TempDir dir("tool-tmpdir");
    ::chmod(dir.path().c_str(), 0755);
    const std::string d = dir.path().string() + "/";
    const std::string theirs = d + "their-tmp";
    std::filesystem::create_directories(theirs);
    ASSERT_EQ(0, ::chown(theirs.c_str(), othertest::UnusedUid(), othertest::UnusedUid()));
    std::filesystem::create_directories(d + "images");
    std::filesystem::create_directories(d + "run");   // the toolkit's own runtime folder, not under TMPDIR
    ::chmod((d + "run").c_str(), 0700);
    int code = 1;
    testsupport::Shell(testsupport::Quoted(testsupport::BinDir() + "/mkphase") + " --size 40x30 " + testsupport::Quoted(d + "images/a_ph.tif"), &code);
    ASSERT_EQ(0, code);
    const std::string said = testsupport::Shell("XDG_RUNTIME_DIR=" + testsupport::Quoted(d + "run") + " TMPDIR=" + testsupport::Quoted(theirs) + " " +
                                                    testsupport::Quoted(testsupport::BinDir() + "/norvikel-tool") + " grab --source folder --path " + testsupport::Quoted(d + "images") + " " +
                                                    testsupport::Quoted(d + "grab.png") + " 2>&1",
                                                &code);
    EXPECT_EQ(0, code) << said;
    EXPECT_TRUE(std::filesystem::exists(d + "grab.png")) << said;
    EXPECT_NE(std::string::npos, said.find("TMPDIR=" + theirs + " is not used")) << said;
    EXPECT_TRUE(std::filesystem::is_empty(theirs)) << std::filesystem::directory_iterator(theirs)->path();
}

// The grab's class registry is written into its scratch folder: under a
// file-size limit that write fails, and the tool names the scratch folder
// and the system's reason, not only the module it could not register.
TEST(NorvikelTool, AGrabWhoseScratchFolderCannotBeWrittenNamesItAndTheReason)
{
    testsupport::TempDir dir("tool-scratchfull");
    const std::string d = dir.path().string() + "/";
    std::filesystem::create_directories(d + "tmp");
    std::filesystem::create_directories(d + "run");
    ::chmod((d + "tmp").c_str(), 0700);
    ::chmod((d + "run").c_str(), 0700);
    int code = 1;
    testsupport::Shell(testsupport::Quoted(testsupport::BinDir() + "/mkphase") + " --size 40x30 " + testsupport::Quoted(d + "a_ph.tif"), &code);
    ASSERT_EQ(0, code);
    std::string err;
    Streams("grab --source items --path " + testsupport::Quoted(d + "a_ph.tif") + " " + testsupport::Quoted(d + "grab.png"),
            &code, &err,
            "ulimit -f 1; XDG_RUNTIME_DIR=" + testsupport::Quoted(d + "run") + " TMPDIR=" + testsupport::Quoted(d + "tmp") + " ");
    EXPECT_EQ(1, code) << err;
    EXPECT_NE(std::string::npos, err.find("scratch folder " + d + "tmp/.vh")) << err;
    EXPECT_NE(std::string::npos, err.find("File too large")) << err;
}

// A refusal says which: a sound picture of a kind the program does not show
// (Deflate, LZMA, ZSTD, tiled, predictor and 16-bit colour TIFFs; 2-bit,
// 16-bit and grey-with-alpha PNGs; bytes of no format) or a damaged one (a
// flipped CRC, a directory chain that breaks after two good pages), with one
// answer for one file from the list's probe, its item and folder sources, its
// multi-page source and the kernel's ipiinfo and ipidecode.
TEST(NorvikelTool, EveryReaderTellsAKindNotShownFromADamagedFile)
{
    testsupport::TempDir dir("tool-kinds");
    const std::string d = dir.path().string() + "/", f = d + "files/";
    std::filesystem::create_directories(f);
    int code = 1;
    const std::string grey = "convert -size 64x48 gradient:black-white -colorspace gray ";
    const std::string g8 = testsupport::Quoted(d + "g8.tif");
    auto in = [&](const char* name) { return testsupport::Quoted(f + name); };
    testsupport::Shell(grey + "-depth 8 " + g8 + " && " + grey + "-depth 8 " + testsupport::Quoted(d + "g8.png") +
                           " && tiffcp -c zip " + g8 + " " + in("zip.tif") + " && tiffcp -c zip:2 " + g8 + " " +
                           in("zip2.tif") + " && tiffcp -c lzma " + g8 + " " + in("lzma.tif") + " && tiffcp -c zstd " +
                           g8 + " " + in("zstd.tif") + " && tiffcp -t -w 16 -l 16 " + g8 + " " + in("tiled.tif") +
                           " && convert -size 64x48 gradient:red-blue -depth 16 " + in("rgb16.tif") + " && " + grey +
                           "-depth 2 -define png:bit-depth=2 " + in("two.png") + " && " + grey + "-depth 16 " +
                           in("sixteen.png") + " && " + grey + "-alpha set -define png:color-type=4 " +
                           in("greyalpha.png") + " && tiffcp " + g8 + " " + g8 + " " + g8 + " " +
                           testsupport::Quoted(d + "three.tif"),
                       &code);
    ASSERT_EQ(code, 0);
    std::vector<uint8_t> text(200, 'x');
    testsupport::WriteBytes(f + "note.png", text);
    // A flipped byte in the PNG's IHDR (its CRC then fails).
    auto png = testsupport::ReadBytes(d + "g8.png");
    png[20] ^= 0x01;
    testsupport::WriteBytes(f + "flipped.png", png);
    // Three pages whose second directory points past the end of the file.
    auto three = testsupport::ReadBytes(d + "three.tif");
    auto le32 = [&](size_t at) { return uint32_t(three[at] | three[at + 1] << 8 | three[at + 2] << 16 | three[at + 3] << 24); };
    const uint32_t first = le32(4);
    const uint32_t second = le32(first + 2 + 12 * (three[first] | three[first + 1] << 8));
    const size_t link = second + 2 + 12 * (three[second] | three[second + 1] << 8);
    const uint32_t past = uint32_t(three.size() + 4096);
    for (int k = 0; k < 4; ++k) three[link + size_t(k)] = uint8_t(past >> (8 * k));
    testsupport::WriteBytes(f + "broken.tif", three);

    const std::string kind = ": the file is not a kind of picture this program shows.";
    const std::string damaged = ": the file is damaged or is not a picture of its format.";
    const struct {
        const char* name;
        const std::string& said;
    } cases[] = {
        {"zip.tif", kind},      {"zip2.tif", kind},      {"lzma.tif", kind},    {"zstd.tif", kind},
        {"tiled.tif", kind},    {"rgb16.tif", kind},     {"two.png", kind},     {"sixteen.png", kind},
        {"greyalpha.png", kind}, {"note.png", kind},     {"flipped.png", damaged}, {"broken.tif", damaged},
    };
    std::string folderErr;
    Streams("list --source folder --path " + testsupport::Quoted(f), &code, &folderErr);
    EXPECT_EQ(code, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = f + c.name;
        const std::string list = "norvikel-tool: " + file + c.said + " (error 2001 Invalid FileFormat)\n";
        std::string err;
        Streams("probe " + testsupport::Quoted(file), &code, &err);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err, list);
        Streams("list --source items --path " + testsupport::Quoted(file), &code, &err);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err, list);
        EXPECT_NE(folderErr.find(list), std::string::npos) << folderErr;
        const std::string format = std::string(c.name).find(".png") != std::string::npos ? " 44" : " 4";
        for (const std::string& tool : {"ipiinfo", "ipidecode"}) {
            const std::string kernel = testsupport::Shell("(" + testsupport::Quoted(testsupport::BinDir() + "/" + tool) + " " + testsupport::Quoted(file) +
                                                              (tool == "ipidecode" ? format : "") + " 2>&1 >/dev/null)",
                                                          &code);
            EXPECT_EQ(code, 1) << tool;
            EXPECT_EQ(kernel.rfind(tool + ": " + file + c.said + " (error ", 0), 0u) << kernel;
        }
    }
    // The multi-page source and its page extraction refuse the file whose
    // chain breaks as every other reader does, with no page shown.
    std::string err;
    const std::string broken = f + "broken.tif";
    const std::string refusal = "norvikel-tool: " + broken + damaged + " (error 2001 Invalid FileFormat)\n";
    const std::string out = Streams("list --source multipage --path " + testsupport::Quoted(broken), &code, &err);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, refusal);
    Streams("extract " + testsupport::Quoted(broken) + " 1 " + testsupport::Quoted(f + "page1.tif"), &code, &err);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, refusal);
}
