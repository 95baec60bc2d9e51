/*
 * Tests the platform layer's basic services against the libStrandel.so built in SORVANTA_BIN_DIR:
 * version markers read from files, path joining and base folders, binding symbols by name, the
 * Strandel TIFF binding's reads and writes, and scripted message boxes. Each Strandel test first
 * sets the system folder to SORVANTA_BIN_DIR before calling the binding. Files are written through
 * the binding and read back, and the checks cover status codes, pixels, headers and which entries
 * remain in the temporary folder.
 */
#include "platform/dynlib.h"
#include "sorvanta_versions.h"
#include "platform/fileversion.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/strandel_binding.h"
#include "tifflib/strandel.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(FileVersion, ReadsTheMarkerOfOurLibrariesAndNothingElse)
{
    EXPECT_EQ(platform::FileVersionOf(std::string(SORVANTA_BIN_DIR) + "/libStrandel.so"), SORVANTA_TIFF_LIBRARY_VERSION);
    // A path that cannot be opened gives an empty string, not an error.
    EXPECT_EQ(platform::FileVersionOf("/nonexistent/lib.so"), "");
    const testsupport::TempDir dir("fileversion");
    const std::string txt = dir.file("fileversion_plain.txt");
    // Text that looks like a version number is still not taken as a marker.
    std::ofstream(txt) << "1.1.0.0 is not a marker";
    EXPECT_EQ(platform::FileVersionOf(txt), "");
    // An ELF file without a marker (the C library).
    EXPECT_EQ(platform::FileVersionOf("/bin/true"), "");
}

TEST(Folders, JoinAndSplit)
{
    // A trailing slash on the first part or a leading one on the second collapses to a single
    // separator ("/x/" + "/y" gives "/x/y"), and an empty part yields the other unchanged.
    struct {
        const char *a, *b, *joined;
    } cases[] = {{"/x", "y", "/x/y"}, {"/x/", "y", "/x/y"}, {"/x/", "/y", "/x/y"}, {"", "y", "y"}, {"/x", "", "/x"}};
    for (auto& c : cases) EXPECT_EQ(platform::JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
    EXPECT_EQ(platform::JoinPath("/a", "b", "c.txt"), "/a/b/c.txt");
    // FolderOf keeps the trailing slash, and a bare name has an empty folder.
    EXPECT_EQ(platform::FolderOf("/a/b/c.tif"), "/a/b/");
    EXPECT_EQ(platform::FolderOf("c.tif"), "");
    EXPECT_EQ(platform::FileNameOf("/a/b/c.tif"), "c.tif");
    // The base folder is global state; both derived folders lie under its Calverdine subfolder.
    platform::SetBaseFolder("/base");
    EXPECT_EQ(platform::UtilityFolder(), "/base/Calverdine/Utility Files");
    EXPECT_EQ(platform::ResultsFolder(), "/base/Calverdine/Results");
}

TEST(DynamicLibrary, BindsByNameAndExplainsWhatIsMissing)
{
    platform::SetSystemFolder(SORVANTA_BIN_DIR);
    platform::DynamicLibrary lib("libStrandel.so");
    EXPECT_NE(lib.symbol("TestFun"), nullptr);
    // An unknown symbol gives nullptr and leaves lastError naming that symbol.
    EXPECT_EQ(lib.symbol("NoSuchFunction"), nullptr);
    EXPECT_NE(lib.lastError().find("NoSuchFunction"), std::string::npos);

    platform::DynamicLibrary missing("libDoesNotExist.so");
    // LazyFunction over a library that failed to load gives nullptr, and the library's lastError
    // names the missing file.
    platform::LazyFunction<int()> fn(missing, "Anything");
    EXPECT_EQ(fn.get(), nullptr);
    EXPECT_NE(missing.lastError().find("libDoesNotExist.so"), std::string::npos);
}

TEST(StrandelBinding, ReadsThroughTheLoadedLibrary)
{
    platform::SetSystemFolder(SORVANTA_BIN_DIR);
    const testsupport::TempDir dir("binding");
    const std::string path = dir.file("binding_ph.tif");
    std::vector<uint8_t> px(6 * 4);
    // The values run 0, 9, 18 … 207 (23 × 9), so none wraps and a misplaced pixel shows.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 9);
    ASSERT_EQ(strandel::WriteTIFFFile(path, 6, 4, "hdr", px.data()), 0);
    auto r = strandel::ReadImage(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.cols, 6);
    EXPECT_EQ(r.rows, 4);
    EXPECT_EQ(r.header, "hdr");
    EXPECT_EQ(r.pixels, px);
    // A failed read reports a nonzero status and no pixels.
    auto bad = strandel::ReadImage(path + ".missing");
    EXPECT_NE(bad.status, 0);
    EXPECT_TRUE(bad.pixels.empty());
}

TEST(Messages, ScriptedAnswersAndRecords)
{
    platform::ScriptedMessages script;
    // Only the first call takes the queued answer; later calls fall back to Yes for a question and
    // Ok for information.
    script.queue(platform::kAnsNo);
    EXPECT_EQ(platform::ShowMessage("Are you sure you want to quit?", platform::kMsgQuestion, "Sorvanta"),
              platform::kAnsNo);
    EXPECT_EQ(platform::ShowMessage("Again?", platform::kMsgQuestion, "T"), platform::kAnsYes);
    EXPECT_EQ(platform::ShowMessage("Done", platform::kMsgInformation, "T"), platform::kAnsOk);
    // Every call is recorded, whether it was answered from the queue or not.
    ASSERT_EQ(script.records.size(), 3u);
    EXPECT_EQ(script.records[0].text, "Are you sure you want to quit?");
    EXPECT_EQ(script.records[0].style, 36);
    EXPECT_EQ(script.records[2].title, "T");
}

TEST(StrandelBinding, WritesThroughAHiddenTemporaryThatNeverLengthensTheName)
{
    platform::SetSystemFolder(SORVANTA_BIN_DIR);
    testsupport::TempDir dir("bind");
    std::vector<uint8_t> px(4 * 3, 7);
    // Success: the file is there, nothing else is left in the folder.
    ASSERT_EQ(strandel::WriteTIFFFile(dir.file("a_ph.tif"), 4, 3, "h", px.data()), 0);
    // Exactly one entry: the written file, with no temporary left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(strandel::ReadImage(dir.file("a_ph.tif")).pixels, px);
    // A target that cannot be replaced (a folder of that name): failure, the
    // folder untouched, no temporary left.
    fs::create_directories(dir.path() / "b_ph.tif" / "keep");
    EXPECT_NE(strandel::WriteTIFFFile(dir.file("b_ph.tif"), 4, 3, "h", px.data()), 0);
    EXPECT_TRUE(fs::is_directory(dir.path() / "b_ph.tif" / "keep"));
    // Two entries: a_ph.tif and the untouched b_ph.tif folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    // Names of any length: a 240-character name in a folder, read back whole.
    const std::string longName = dir.file(std::string(233, 'n') + "_ph.tif");
    EXPECT_EQ(strandel::WriteTIFFFile(longName, 4, 3, "h", px.data()), 0);
    EXPECT_EQ(strandel::ReadImage(longName).pixels, px);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// A write the disk refuses (a file size limit, as a full disk would): the
// reason says so in words, never as the library's status number, and the
// user's file is left as it was.
TEST(StrandelBinding, AFailedWriteSaysWhyInWords)
{
    platform::SetSystemFolder(SORVANTA_BIN_DIR);
    testsupport::TempDir dir("bindfail");
    const std::string path = dir.file("c_ph.tif");
    // 400 × 300 = 120000 bytes, far over the 16 KB limit set below; the first write uses only its
    // first 4 × 3.
    std::vector<uint8_t> px(size_t(400) * 300, 9);
    ASSERT_EQ(strandel::WriteTIFFFile(path, 4, 3, "h", px.data()), 0);
    const auto before = testsupport::ReadBytes(path);
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    // With SIGXFSZ ignored, going past the limit makes the write fail with EFBIG instead of ending
    // the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string why;
    const int32_t status = strandel::WriteTIFFFile(path, 400, 300, "h", px.data(), &why);
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status, STRANDEL_ERR_WRITE);
    EXPECT_EQ(why, "The image could not be written to the disk: " + std::string(std::strerror(EFBIG)) + ".");
    // The earlier 4 × 3 file is byte-for-byte unchanged.
    EXPECT_EQ(testsupport::ReadBytes(path), before);
}

namespace {

// Sets the ImageWidth and ImageLength entries of a little-endian TIFF.
void DeclareSize(const std::string& path, uint32_t cols, uint32_t rows)
{
    // The IFD offset is at bytes 4–7; each IFD holds a 2-byte count and then 12-byte entries of
    // tag, type, count and, at offset 8, the value.
    std::vector<uint8_t> b = testsupport::ReadBytes(path);
    ASSERT_GE(b.size(), 8u);
    auto u16 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t ifd = u32(4);
    for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const uint32_t tag = u16(e), type = u16(e + 2);
        if (tag != 256 && tag != 257) continue;
        const uint32_t v = tag == 256 ? cols : rows;
        // A value of type 3 (SHORT) takes 2 bytes and any other type 4, so 65535 as a SHORT is
        // written as FF FF.
        const int bytes = type == 3 ? 2 : 4;
        for (int k = 0; k < bytes; ++k) b[e + 8 + k] = uint8_t(v >> (8 * k));
    }
    testsupport::WriteBytes(path, b);
}

} // namespace

TEST(StrandelBinding, DeclaredSizeIsCheckedAndTheNamedFileIsRead)
{
    platform::SetSystemFolder(SORVANTA_BIN_DIR);
    testsupport::TempDir dir("bind");
    std::vector<uint8_t> px(4 * 3, 7), other(4 * 3, 9);
    // A small file declaring 65535 x 65535 (4 GB) is refused before any allocation.
    const std::string big = dir.file("big_ph.tif");
    ASSERT_EQ(strandel::WriteTIFFFile(big, 4, 3, "h", px.data()), 0);
    // 65535 × 65535 is about 4.29 billion bytes, declared by a file of a few hundred bytes.
    DeclareSize(big, 65535, 65535);
    const strandel::ReadResult r = strandel::ReadImage(big);
    EXPECT_EQ(r.status, STRANDEL_ERR_TOO_LARGE);
    EXPECT_TRUE(r.pixels.empty());
    // A name without any '.' is read as itself, not as NAME.tif beside it.
    const std::string plain = dir.file("plain");
    ASSERT_EQ(strandel::WriteTIFFFile(dir.file("plain_ph.tif"), 4, 3, "h", px.data()), 0);
    // "plain" holds px with header "h", and "plain.tif" beside it holds other with "other", so
    // reading back px shows that no ".tif" was added.
    fs::rename(dir.file("plain_ph.tif"), plain);
    ASSERT_EQ(strandel::WriteTIFFFile(plain + ".tif", 4, 3, "other", other.data()), 0);
    const strandel::ReadResult p = strandel::ReadImage(plain);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.pixels, px);
    EXPECT_EQ(p.header, "h");
    EXPECT_EQ(strandel::GetTIFFCols(plain), 4);
    // The same from the working folder, where the name has no '.' at all.
    const auto old = fs::current_path();
    // The working folder is process-wide, so it is restored straight after the read.
    fs::current_path(dir.path());
    EXPECT_EQ(strandel::ReadImage("plain").pixels, px);
    fs::current_path(old);
}
