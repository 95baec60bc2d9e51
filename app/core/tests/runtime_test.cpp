/*
 * Tests the core runtime's numeric helpers (half-even rounding, number checking and reading,
 * pattern formatting, short float text, case-insensitive wildcard matching) and its atomic file
 * writing and regular-file reading. The numeric tests walk a table of inputs and expected outputs
 * through one function, streaming the input into the failure message so the failing row is named.
 * The file tests build a temporary folder and force failures with a file-size limit, a folder in
 * the target's place, a hook run just before the rename, or overlong paths. They then check that
 * the old contents survive and that the folder holds no leftover temporary file. The rename hook
 * is global, so it must be cleared before the test that sets it ends.
 */
#include "app/core/runtime.h"
#include "platform/regular_file.h"

#include "platform/atomic_file.h"

#include "app/core/tests/file_limit.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace core;

TEST(Runtime, RoundHalfEven)
{
    // Exact halves go to the even neighbour (2.5 gives 2, 3.5 gives 4, 0.5 gives 0), while 2.4999
    // and 2.5001 round to the nearer integer.
    struct { double in; double out; } cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {2.5001, 3},
        {319.5, 320}, {239.5, 240}, {240.5, 240}, {23.95, 24}, {-0.4, 0}, {-0.6, -1},
    };
    for (auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
    // RoundToInt16 reports false when the rounded value falls outside the int16 range; 32767.4
    // rounds down to 32767, so it fits.
    int16_t v = 0;
    EXPECT_TRUE(RoundToInt16(32767.4, &v));
    EXPECT_EQ(v, 32767);
    EXPECT_FALSE(RoundToInt16(32767.5, &v));   // rounds to 32768
    EXPECT_TRUE(RoundToInt16(-32768.5, &v));   // halves to even: -32768
    EXPECT_EQ(v, -32768);
    // A value far outside the range is refused as well.
    EXPECT_FALSE(RoundToInt16(1e300, &v));
}

TEST(Runtime, NumberCheckAndLeadingNumber)
{
    // The val column is what Val reads from the front of the text even when IsNumeric rejects the
    // whole. "1 2" gives 12, so Val skips the inner space. "1E" stops before the bare exponent
    // mark and gives 1.
    struct { const char* text; bool numeric; double val; } cases[] = {
        {"12", true, 12},       {" 10.25 ", true, 10.25}, {"-0.4", true, -0.4}, {"+3", true, 3},
        {".5", true, 0.5},      {"5.", true, 5},          {"1E3", true, 1000},  {"2.5e-1", true, 0.25},
        {"", false, 0},         {".", false, 0},          {"-", false, 0},      {"abc", false, 0},
        {"12abc", false, 12},   {"1.2.3", false, 1.2},    {"1 2", false, 12},   {"0100", true, 100},
        {"1E", false, 1},       {"  7  x", false, 7},
    };
    for (auto& c : cases) {
        EXPECT_EQ(IsNumeric(c.text), c.numeric) << c.text;
        EXPECT_DOUBLE_EQ(Val(c.text), c.val) << c.text;
    }
}

TEST(Runtime, FormatPatterns)
{
    // FormatNumber sends halves away from zero, unlike RoundHalfEven: 0.05 gives 0.1, 0.25 gives
    // 0.3, -2.5 gives -3. 1.005, stored just below 1.005 as a double, still gives 1.01. -0.04
    // rounds to zero and shows no minus sign.
    struct { double v; const char* pattern; const char* out; } cases[] = {
        {0.05, "0.0", "0.1"},       {0.15, "0.0", "0.2"},      {0.25, "0.0", "0.3"},   {-0.05, "0.0", "-0.1"},
        {2.5, "0", "3"},            {-2.5, "0", "-3"},         {0.4, "0", "0"},        {-0.04, "0.0", "0.0"},
        {12.345, "0.00", "12.35"},  {1.005, "0.00", "1.01"},   {9.96, "0.0", "10.0"},  {9999, "0.0", "9999.0"},
        {10.25, "0.000000", "10.250000"}, {20.0, "0.0", "20.0"}, {0, "0.00", "0.00"},  {123456.75, "0.0", "123456.8"},
    };
    for (auto& c : cases)
        EXPECT_EQ(FormatNumber(c.v, c.pattern), c.out) << c.v << " " << c.pattern;
    // A float is taken at its 7-digit text: 2.675f is 2.67499995... in binary.
    EXPECT_EQ(FormatNumber(2.675f, "0.00"), "2.68");
    // 0.05f, read as its text "0.05", rounds up to 0.1.
    EXPECT_EQ(FormatNumber(0.05f, "0.0"), "0.1");
    EXPECT_EQ(FormatNumber(-1.0f, "0.00"), "-1.00");
}

TEST(Runtime, ShortTextOfFloat)
{
    // At most seven significant digits are kept, trailing zeros and a bare point are dropped, and
    // 12345678 needs eight digits, so it switches to 1.234568E+07.
    struct { float v; const char* out; } cases[] = {
        {0, "0"}, {2.5f, "2.5"}, {9999, "9999"}, {0.1f, "0.1"}, {-0.4f, "-0.4"}, {50.8f, "50.8"},
        {76.2f, "76.2"}, {1.0f / 3.0f, "0.3333333"}, {12345678.0f, "1.234568E+07"}, {100, "100"},
    };
    for (auto& c : cases)
        EXPECT_EQ(ShortText(c.v), c.out) << c.v;
}

TEST(Runtime, WildcardMatchIgnoresCase)
{
    // The match must cover the whole name: "*" takes any run, including an empty one or a '/', and
    // "?" takes one character. "abcd" fails against "a*c" because the "d" is left over.
    struct { const char* name; const char* pattern; bool match; } cases[] = {
        {"A_PH.TIF", "*_ph.tif", true},       {"part7_ph.tif", "*_ph.tif", true},  {"part7_ph.tiff", "*_ph.tif", false},
        {"x/CurrentPhase.tif", "*CurrentPhase.tif", true}, {"NoPhase.tif", "*NoPhase.tif", true},
        {"a_ph.bmp", "*_ph.tif", false},      {"Calverdine v2", "Calverdine*", true}, {"lsf rotation", "*Lsf*", true},
        {"4 Pt Rotation", "*Lsf*", false},    {"ab", "a?", true},                   {"", "*", true},
        {"abc", "a*c*", true},                {"abcd", "a*c", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

namespace {

std::string ReadAll(const std::string& path)
{
    std::string bytes;
    // Reads at most 1 MiB. A failed read returns a marker text, so a comparison against expected
    // contents fails visibly instead of meeting an empty string.
    return platform::ReadRegularFile(path, 1 << 20, &bytes) ? bytes : "(unreadable)";
}

size_t FilesIn(const std::string& folder)
{
    // Counts entries of every kind, so a leftover temporary file or folder beside the target shows
    // up.
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++n;
    }
    return n;
}

} // namespace

TEST(Runtime, AtomicWriteOnAFullDiskKeepsTheOldFile)
{
    testsupport::TempDir dir("fulldisk");
    const std::string path = dir.file("settings.txt");
    ASSERT_TRUE(core::WriteFileAtomically(path, "old contents\r\n"));
    // Sizes below and above the 16 KiB a buffered writer would hold back.
    for (size_t size : {size_t(5000), size_t(40000)}) {
        const std::string bytes(size, 'x');
        // The lambda returns true when the write succeeded or failed without a message. The
        // EXPECT_FALSE therefore demands a failure that gives a reason, at both sizes.
        EXPECT_FALSE(coretest::WithFileSizeLimit(1000, [&] {
            std::string error;
            const bool ok = core::WriteFileAtomically(path, bytes, &error);
            return ok || error.empty();   // a failure must say why
        })) << size;
        EXPECT_EQ(ReadAll(path), "old contents\r\n") << size;
        EXPECT_EQ(FilesIn(dir.path().string()), 1u) << "no temporary file is left";
    }
    // With a 100000-byte limit the same 5000 bytes are written, which shows the earlier failures
    // came from the limit.
    EXPECT_TRUE(coretest::WithFileSizeLimit(100000, [&] { return core::WriteFileAtomically(path, std::string(5000, 'y')); }));
    EXPECT_EQ(ReadAll(path), std::string(5000, 'y'));
}

TEST(Runtime, AtomicWriteThatCannotReplaceItsTargetFails)
{
    testsupport::TempDir dir("commit");
    // The target is a folder: nothing may report success, the folder stays.
    const std::string folder = dir.file("target");
    std::filesystem::create_directories(folder + "/inside");
    std::string error;
    // The target is a non-empty folder, so replacing it must fail and leave the folder as it was.
    EXPECT_FALSE(core::WriteFileAtomically(folder, "bytes", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    EXPECT_EQ(FilesIn(dir.path().string()), 1u) << "no temporary file is left";

    // A path beyond the system's limits is refused with the limit named.
    const std::string longName = dir.file(std::string(256, 'n'));
    // 256 bytes is one more than the 255-byte name limit quoted in the message.
    EXPECT_FALSE(core::WriteFileAtomically(longName, "bytes", &error));
    EXPECT_EQ(error, "A name in the path is longer than 255 bytes, the longest name the system allows.");
    std::string longPath = dir.path().string();
    while (longPath.size() <= 4095) longPath += "/" + std::string(200, 'd');
    // The loop adds 201-byte segments until the path passes 4095 bytes.
    EXPECT_FALSE(core::WriteFileAtomically(longPath, "bytes", &error));
    EXPECT_EQ(error, "The path is longer than 4095 bytes, the longest path the system opens.");
}

// The rename over the target is the last step that can fail: a folder made in
// the target's place after the data were written (this holds for root too,
// which permissions would not stop) fails the write and leaves nothing behind.
TEST(Runtime, AtomicWriteWhoseFinalRenameFailsReportsIt)
{
    testsupport::TempDir dir("rename");
    const std::string target = dir.file("table.txt");
    // The hook gets the target path just before the rename; a folder created there makes the
    // rename the step that fails.
    platform::SetBeforeRenameHook([](const std::string& path) {
        std::filesystem::create_directories(path + "/inside");
    });
    std::string error;
    const bool written = core::WriteFileAtomically(target, "bytes", &error);
    // Cleared before any check, so later writes in the run go through without the hook.
    platform::SetBeforeRenameHook(nullptr);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
    EXPECT_EQ(FilesIn(dir.path().string()), 1u) << "no temporary file is left";
}

// What a replaced file may be: a link is written through to its target, a
// file that grants nobody write permission is refused (also for root), a
// file keeps its permissions, a name that is not UTF-8 is written under its
// own bytes.
TEST(Runtime, AtomicWriteRulesForLinksReadOnlyFilesAndNames)
{
    testsupport::TempDir dir("replace");
    const std::string real = dir.file("real.txt"), link = dir.file("link.txt");
    ASSERT_TRUE(core::WriteFileAtomically(real, "old"));
    // A relative link target, resolved inside the temporary folder.
    std::filesystem::create_symlink("real.txt", link);
    ASSERT_TRUE(core::WriteFileAtomically(link, "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays";
    EXPECT_EQ(ReadAll(real), "new");

    // Mode 0444 grants write to nobody, so the refusal comes from the mode check and holds even
    // when the test runs as root.
    ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
    std::string error;
    EXPECT_FALSE(core::WriteFileAtomically(real, "newer", &error));
    EXPECT_EQ(error, "The file is read-only.");
    // Through the link the target's mode is checked too, and the contents stay "new".
    EXPECT_FALSE(core::WriteFileAtomically(link, "newer", &error));
    EXPECT_EQ(ReadAll(real), "new");

    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    ASSERT_TRUE(core::WriteFileAtomically(real, "kept mode"));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file-type bits; the replaced file keeps 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string odd = dir.file("lat\xe9.txt");
    ASSERT_TRUE(core::WriteFileAtomically(odd, "latin-1 name", &error)) << error;
    EXPECT_EQ(ReadAll(odd), "latin-1 name");
    // Three names: real.txt, link.txt and the Latin-1 name.
    EXPECT_EQ(FilesIn(dir.path().string()), 3u) << "no temporary file and no other name";
}

TEST(Runtime, SmallFileReaderTakesRegularFilesOnly)
{
    testsupport::HangGuard guard;   // a pipe that would be waited on ends the test, not the run
    testsupport::TempDir dir("readers");
    const std::string fifo = dir.file("pipe.txt"), big = dir.file("big.txt"), small = dir.file("small.txt");
    // A FIFO opened for reading normally waits for a writer; the reader must turn it down first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(core::WriteFileAtomically(big, std::string(2000, 'b')));
    ASSERT_TRUE(core::WriteFileAtomically(small, "abc"));
    std::string bytes, error;
    EXPECT_FALSE(platform::ReadRegularFile(fifo, 1000, &bytes, &error));   // returns at once, no writer needed
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    // 2000 bytes exceeds the 1000-byte cap, so the file is refused as too large.
    EXPECT_FALSE(platform::ReadRegularFile(big, 1000, &bytes, &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    // A character device and a folder are refused in the same way as the FIFO.
    EXPECT_FALSE(platform::ReadRegularFile("/dev/zero", 1000, &bytes, &error));
    EXPECT_FALSE(platform::ReadRegularFile(dir.path().string(), 1000, &bytes, &error));
    EXPECT_FALSE(core::IsRegularFile(fifo));
    EXPECT_TRUE(core::IsRegularFile(small));
    ASSERT_TRUE(platform::ReadRegularFile(small, 1000, &bytes, &error));
    EXPECT_EQ(bytes, "abc");
}
