/*
 * Tests for the program's settings file: reading it, repairing it, rewriting it on exit and
 * keeping any refused copy, plus the text-box and angle helpers that feed it. Each variant starts
 * from the defaults fixture, usually with one value replaced from column 59 on, and is written to
 * a temporary folder. The test then checks the result of ReadSettingsFile, the single message
 * recorded, the bytes left on disk and model::settings. The fixture resets the model before each
 * test and unregisters the windows after it, so every test starts from model defaults with no
 * window attached.
 */
#include "app/core/model/model.h"
#include "app/core/settings.h"
#include "platform/messages.h"
#include "app/core/tests/file_limit.h"
#include "platform/tests/other_user.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include <vector>

using namespace core;

namespace {

// Reads a file of the test data folder under the source tree as text.
std::string Fixture(const std::string& name)
{
    return testsupport::ReadText(testsupport::SourceDir() + "/app/core/tests/data/" + name);
}

// Splits at each "\r\n" and drops the terminators, so "a\r\nb\r\n" gives {"a", "b"}, as the CRLF
// fixtures are laid out.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find("\r\n", pos);
        lines.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    return lines;
}

// Puts `end` after every line, the last included, so Join(SplitLines(t)) gives t back for CRLF
// text; an empty vector gives "".
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n")
{
    std::string out;
    for (auto& l : lines)
        out += l + end;
    return out;
}

// The defaults file with the value of one line (1-based) replaced.
std::string WithValue(int line, const std::string& value)
{
    auto lines = SplitLines(Fixture("defaults_settings.txt"));
    // The 1-based line becomes index line - 1; the first 58 characters (label and padding) stay
    // and the value starts in column 59.
    lines[line - 1] = lines[line - 1].substr(0, 58) + value;
    return Join(lines);
}

// Values unlike the defaults, so that a later equality with model::Settings{} proves the reader
// replaced the model.
model::Settings Odd()
{
    model::Settings s;
    s.SettingRotation = "3Pt";
    s.SettingGrating = 1000;
    s.SettingWidth = 7;
    return s;
}

// Counts PushSettings calls and keeps the last settings pushed. GatherSettings fills fixed values,
// passing the width and z-limit text through the same helpers TextBoxRules checks, so the width
// "12.34" is gathered as 12.3.
struct StubWindows : SettingsWindows {
    int pushes = 0;
    model::Settings pushed;
    std::string width = "12.34", zmin = "-1.46", rotationText;
    void PushSettings(const model::Settings& s) override
    {
        ++pushes;
        pushed = s;
    }
    void GatherSettings(model::Settings& s) override
    {
        s.SettingGrating = 500;
        s.SettingRotation = RotationName(5);
        s.SettingWidth = GatherSampleSize(width);
        s.SettingZMin = GatherZLimit(zmin, "0.0");
        // -90 and 360 are the ends of the altitude and rotation ranges the reader accepts, as the
        // refused cases 91, -90.6 and 361 show.
        s.SettingPlotAltitude = -90;
        s.SettingPlotRotation = 360;
        s.SettingBatchGraphFormat = "JPG";
    }
};

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { model::ResetModel(); }
    // Clears the registration so a StubWindows living on a test's stack is not left in use after
    // the test returns.
    void TearDown() override { SetSettingsWindows(nullptr); }
    testsupport::TempDir dir{"settings"};
    std::string path = dir.file("Sorvanta Settings.txt");
    // Its records hold each message shown during the test, with text, style and title.
    platform::ScriptedMessages messages;
};

} // namespace

TEST_F(SettingsFile, MissingFileWritesTheDefaultsByteForByte)
{
    // Odd values go in first, so the last check shows the defaults were put in their place.
    model::settings = Odd();
    EXPECT_EQ(ReadSettingsFile(path), SettingsReadResult::Missing);
    ASSERT_EQ(messages.records.size(), 1u);
    EXPECT_EQ(messages.records[0].text,
              "Sorvanta Settings.txt is missing.\rA new file with default settings will be created.");
    EXPECT_EQ(messages.records[0].style, 48);
    EXPECT_EQ(messages.records[0].title, "Warning");
    // The new file must equal the defaults fixture byte for byte.
    EXPECT_EQ(testsupport::ReadText(path), Fixture("defaults_settings.txt"));
    EXPECT_EQ(model::settings, model::Settings{});

    // A first run: the utility folder does not exist yet.
    const std::string nested = dir.file("Calverdine/Utility Files/Sorvanta Settings.txt");
    // Neither folder on the way exists yet; the read still reports Missing and creates them along
    // with the file.
    EXPECT_EQ(ReadSettingsFile(nested), SettingsReadResult::Missing);
    EXPECT_EQ(testsupport::ReadText(nested), Fixture("defaults_settings.txt"));
}

TEST_F(SettingsFile, RewriteOnExitCarriesGatheredValues)
{
    // Bytes, not text, are copied so the fixture's line ends reach the file unchanged.
    testsupport::WriteBytes(path, testsupport::ReadBytes(testsupport::SourceDir() +
                                                         "/app/core/tests/data/defaults_settings.txt"));
    ASSERT_EQ(ReadSettingsFile(path), SettingsReadResult::Read);
    EXPECT_TRUE(messages.records.empty());

    StubWindows windows;
    SetSettingsWindows(&windows);
    ApplySettingsToForms();
    EXPECT_EQ(windows.pushes, 1);
    // ApplySettingsToForms sets these indexes from the defaults read above before pushing once to
    // the windows.
    EXPECT_EQ(model::files.DataFormatIndex, 2);
    EXPECT_EQ(model::files.GraphFormatIndex, 1);

    // Changed after the push, so the rewrite can only carry them if CollectSettings takes them
    // from model::files.
    model::files.XYUnits = "mm";
    model::files.ZUnits = "microns";
    model::files.GraphFormatIndex = 2;
    CollectSettings();
    ASSERT_TRUE(SaveSettingsFile(path));
    EXPECT_EQ(testsupport::ReadText(path), Fixture("rewritten_settings.txt"));

    // And the rewrite reads back to the same values.
    model::Settings before = model::settings;
    model::settings = model::Settings{};
    EXPECT_EQ(ReadSettingsFile(path), SettingsReadResult::Read);
    EXPECT_EQ(model::settings, before);
}

TEST_F(SettingsFile, OneBadLineGivesTheCorruptedWarningAndDefaults)
{
    struct { int line; const char* value; } cases[] = {
        {1, "British"}, {3, "PNG"},   {4, "0100"},   {4, "150"},  {4, " 1e2"},  {5, "LSF*"},  {6, "yes"},
        {11, "-0.6"},   {11, "abc"},  {11, "40000"}, {12, ""},    {13, "x"},    {14, "1e999"}, {15, "91"},
        {15, "-90.6"},  {16, "361"},  {16, "-1"},    {16, "99999"}, {17, "Rainbow"}, {19, "100.0"},
        {27, "-1"},     {34, "abc"},  {35, "360.6"}, {37, "GIF"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + " '" + c.value + "'");
        testsupport::WriteBytes(path, {});
        const std::string text = WithValue(c.line, c.value);
        testsupport::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        // Reset before each case so each one proves its own fallback to the defaults.
        model::settings = Odd();
        messages.records.clear();
        EXPECT_EQ(ReadSettingsFile(path), SettingsReadResult::Corrupted);
        ASSERT_EQ(messages.records.size(), 1u);
        EXPECT_EQ(messages.records[0].text,
                  "Sorvanta Settings.txt is corrupted.\rA new file with default settings will be created.");
        EXPECT_EQ(testsupport::ReadText(path), Fixture("defaults_settings.txt"));
        // The refused bytes are kept whole under the same name plus ".bad".
        EXPECT_EQ(testsupport::ReadText(path + ".bad"), text) << "the refused file is kept beside it";
        EXPECT_EQ(model::settings, model::Settings{});
    }
}

TEST_F(SettingsFile, ShortFilesCountAsCorrupted)
{
    auto lines = SplitLines(Fixture("defaults_settings.txt"));
    for (size_t keep : {size_t(0), size_t(1), size_t(36)}) {
        std::vector<std::string> part(lines.begin(), lines.begin() + keep);
        std::string text = Join(part);
        model::Settings parsed;
        // ParseSettingsText returns the 1-based number of the first missing line, so keeping 0, 1
        // or 36 lines gives 1, 2 or 37; a complete file gives 0.
        EXPECT_EQ(ParseSettingsText(text, &parsed), static_cast<int>(keep) + 1) << keep;   // the first missing line
        testsupport::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        EXPECT_EQ(ReadSettingsFile(path), SettingsReadResult::Corrupted) << keep;
        EXPECT_EQ(testsupport::ReadText(path), Fixture("defaults_settings.txt"));
    }
}

TEST_F(SettingsFile, AcceptedOddities)
{
    auto lines = SplitLines(Fixture("defaults_settings.txt"));
    // The whole label is replaced: 36 characters plus 22 spaces put the value in column 59 again.
    lines[3] = "Lines per inch of the grating in use" + std::string(22, ' ') + "100";  // any label
    lines[4] = lines[4].substr(0, 58) + "lsf+";                // other letter case, stored as written
    lines[5] = lines[5].substr(0, 58) + "on";
    lines[6] = lines[6].substr(0, 58) + "OFF";
    lines[10] = lines[10].substr(0, 58) + "-0.4";              // rounds to 0
    lines[12] = lines[12].substr(0, 58) + "-1.5";
    lines[14] = lines[14].substr(0, 58) + "-89.6";             // rounds to -90
    lines[15] = lines[15].substr(0, 58) + "360";
    lines[16] = lines[16].substr(0, 58) + "colorfill";
    // 13 characters plus 50 spaces put the value in column 64, past the usual column.
    lines[18] = "Batch Grating" + std::string(50, ' ') + "1000";  // value beyond column 59
    std::string text = Join(lines, "\n");                      // LF-only line ends
    testsupport::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    model::Settings parsed;
    // 0 means no line was refused.
    EXPECT_EQ(ParseSettingsText(text, &parsed), 0);

    ASSERT_EQ(ReadSettingsFile(path), SettingsReadResult::Read);
    EXPECT_TRUE(messages.records.empty());
    const auto& s = model::settings;
    EXPECT_EQ(s.SettingGrating, 100);
    EXPECT_EQ(s.SettingRotation, "lsf+");
    // The lookup ignores letter case: "lsf+" finds position 4, next to "LSF-" at 5.
    EXPECT_EQ(RotationPosition(s.SettingRotation), 4);
    EXPECT_EQ(s.SettingUseFringeValue, "on");
    EXPECT_EQ(s.SettingExclude128, "OFF");
    // The width is stored as written; only its rounded value, 0, was checked.
    EXPECT_FLOAT_EQ(s.SettingWidth, -0.4f);
    EXPECT_FLOAT_EQ(s.SettingZMin, -1.5f);
    // The altitude is stored rounded: -89.6 becomes -90.
    EXPECT_EQ(s.SettingPlotAltitude, -90);
    EXPECT_EQ(s.SettingPlotRotation, 360);
    EXPECT_EQ(s.SettingContourStyle, "colorfill");
    EXPECT_EQ(s.SettingBatchGrating, 1000);
}

// GatherSampleSize rounds to one decimal and gives 0 for zero, negative or non-numeric text. An
// empty z limit and 9999 map to each other. The second argument is the format: "0.0" keeps one
// decimal, and "0" rounds to whole numbers, -12.5 going to -13. The position lookups return -1 for
// an unknown value, and the name lookups return "" out of range.
TEST(SettingsGather, TextBoxRules)
{
    EXPECT_FLOAT_EQ(GatherSampleSize("12.34"), 12.3f);
    EXPECT_FLOAT_EQ(GatherSampleSize("12.35"), 12.4f);
    EXPECT_EQ(GatherSampleSize("0"), 0.0f);
    EXPECT_EQ(GatherSampleSize("-3"), 0.0f);
    EXPECT_EQ(GatherSampleSize("abc"), 0.0f);
    EXPECT_EQ(GatherZLimit("", "0.0"), 9999.0f);
    EXPECT_FLOAT_EQ(GatherZLimit("1.25", "0.0"), 1.3f);
    EXPECT_FLOAT_EQ(GatherZLimit("-12.5", "0"), -13.0f);
    EXPECT_EQ(ZLimitText(9999, "0.0"), "");
    EXPECT_EQ(ZLimitText(-1.5f, ""), "-1.5");
    EXPECT_EQ(ZLimitText(2, "0.0"), "2.0");
    EXPECT_EQ(GratingPosition(1000), 5);
    EXPECT_EQ(GratingPosition(150), -1);
    EXPECT_EQ(RotationPosition("LSF-"), 5);
    EXPECT_EQ(ContourStylePosition("BLACKLINE"), 3);
    EXPECT_EQ(RotationPosition("Lsf Rotation"), -1);
    EXPECT_EQ(ContourStylePosition(""), -1);
    EXPECT_EQ(RotationName(0), "None");
    EXPECT_EQ(RotationName(6), "");
    EXPECT_EQ(ContourStyleName(3), "BlackLine");
    EXPECT_EQ(ContourStyleName(4), "");
    EXPECT_EQ(ContourStyleName(-1), "");
}

TEST_F(SettingsFile, AFailedSaveAtExitIsReportedAndKeepsTheOldFile)
{
    const std::string defaults = Fixture("defaults_settings.txt");
    testsupport::WriteBytes(path, std::vector<uint8_t>(defaults.begin(), defaults.end()));
    model::settings = Odd();
    // The disk fills up: the save says so, and the file keeps the last good settings.
    EXPECT_TRUE(coretest::WithFileSizeLimit(100, [&] {
        return !SaveSettingsFile(path) && messages.records.size() == 1 && messages.records[0].title == "Warning" &&
               messages.records[0].style == 48 &&
               messages.records[0].text.find("Sorvanta Settings.txt cannot be saved") == 0;
    }));
    // The defaults written before the save are still there, unchanged.
    EXPECT_EQ(testsupport::ReadText(path), defaults);
}

TEST_F(SettingsFile, APipeOrAHugeFileIsNoSettingsFile)
{
    testsupport::HangGuard guard;   // a pipe that would be waited on ends the test, not the run
    // Opening a FIFO with no writer for reading would block; the reader must treat it as no
    // settings file, refuse it and write the defaults in its place.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);   // read without a writer: must not wait
    EXPECT_EQ(ReadSettingsFile(path), SettingsReadResult::Corrupted);
    EXPECT_EQ(testsupport::ReadText(path), Fixture("defaults_settings.txt"));

    std::string huge = Fixture("defaults_settings.txt");
    // 100 KiB of padding makes the file too large for the reader, even though its first lines are
    // the valid defaults.
    huge += std::string(100 * 1024, ' ');
    testsupport::WriteBytes(path, std::vector<uint8_t>(huge.begin(), huge.end()));
    messages.records.clear();
    EXPECT_EQ(ReadSettingsFile(path), SettingsReadResult::Corrupted);
    ASSERT_EQ(messages.records.size(), 1u);
    EXPECT_EQ(messages.records[0].text,
              "Sorvanta Settings.txt is corrupted.\rA new file with default settings will be created.");
    // Even a file too large to read is kept whole in its ".bad" copy.
    EXPECT_EQ(testsupport::ReadText(path + ".bad"), huge) << "too large to read, kept all the same";
}

TEST(SettingsAngles, ViewAnglesComeIntoTheFileRanges)
{
    struct Case {
        double in;
        int elevation, rotation;
    };
    // Rotation comes into 0..360 and elevation into -90..90. For example, -10 gives rotation 350;
    // 100 gives elevation 90; 350 gives elevation -10; 1e9 gives rotation 280 (1e9 minus 2777777
    // times 360) and elevation -80; 360 stays 360 while 720.4 gives 0.
    const Case cases[] = {{100, 90, 100},  {-10, -10, 350}, {400, 40, 40},   {-100, -90, 260},
                          {350, -10, 350}, {360, 0, 360},   {720.4, 0, 0},   {-90.5, -90, 270},
                          {1e9, -80, 280},  {45, 45, 45}};
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsElevation(c.in), c.elevation) << c.in;
        EXPECT_EQ(SettingsRotation(c.in), c.rotation) << c.in;
    }
    EXPECT_EQ(SettingsRotation(std::nan("")), 0);
}

namespace {

// Windows whose controls hold what a drag or a typed angle can leave.
struct WildWindows : SettingsWindows {
    double elevation = 0, rotation = 0;
    float width = 0, zmin = 0;
    void PushSettings(const model::Settings&) override {}
    void GatherSettings(model::Settings& s) override
    {
        s.SettingPlotAltitude = SettingsElevation(elevation);
        s.SettingPlotRotation = SettingsRotation(rotation);
        // Out-of-range batch values: the read-back below expects 90 and 350, so CollectSettings
        // must bring them into range.
        s.SettingBatchPlotAltitude = int16_t(100);   // a window that did not bring it into range
        s.SettingBatchPlotRotation = int16_t(-10);
        s.SettingWidth = width;
        s.SettingZMin = zmin;
    }
};

} // namespace

TEST_F(SettingsFile, EveryCollectedValueReadsBackWithoutAReset)
{
    struct Case {
        double elevation, rotation;
        float width, zmin;
        int16_t wantAltitude, wantRotation;
    };
    const Case cases[] = {
        {100, -10, 40000, -1.2345678e-5f, 90, 350},
        {-135, 400, 7, 3, -90, 40},
    };
    for (const Case& c : cases) {
        model::ResetModel();
        // Earlier values are set so the checks can tell a kept old value from a gathered one.
        model::settings.SettingWidth = 5;
        model::settings.SettingZMin = 9999;
        WildWindows windows;
        windows.elevation = c.elevation;
        windows.rotation = c.rotation;
        windows.width = c.width;
        windows.zmin = c.zmin;
        SetSettingsWindows(&windows);
        CollectSettings();
        // The save must produce a file that reads back as Read, with no corrupted-file warning.
        ASSERT_TRUE(SaveSettingsFile(path));
        const model::Settings written = model::settings;
        model::ResetModel();
        messages.records.clear();
        EXPECT_EQ(ReadSettingsFile(path), SettingsReadResult::Read) << c.elevation;
        EXPECT_TRUE(messages.records.empty()) << "no corrupted-file warning";
        EXPECT_EQ(model::settings, written);
        EXPECT_EQ(model::settings.SettingPlotAltitude, c.wantAltitude);
        EXPECT_EQ(model::settings.SettingPlotRotation, c.wantRotation);
        EXPECT_EQ(model::settings.SettingBatchPlotAltitude, 90);
        EXPECT_EQ(model::settings.SettingBatchPlotRotation, 350);
        // A width the file cannot hold keeps the earlier one; others stand.
        EXPECT_EQ(model::settings.SettingWidth, c.width > 32767 ? 5.0f : c.width);
        EXPECT_EQ(model::settings.SettingZMin, c.zmin == 3 ? 3.0f : 9999.0f);
    }
}

// The copy of a refused settings file is no more readable than the file:
// a file closed to others stays closed in its ".bad" copy, and an earlier
// copy open to others is narrowed before it receives the text.
TEST_F(SettingsFile, TheCopyOfARefusedFileKeepsItsRestrictiveMode)
{
    // Permission bits, including set-id and sticky bits, or -1 when stat fails.
    const auto modeOf = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const std::string text = WithValue(3, "PNG");
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0644)}) {
        for (const bool earlierCopy : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (earlierCopy ? " over an earlier copy" : ""));
            ::unlink((path + ".bad").c_str());
            if (earlierCopy) {
                // An earlier copy open to everyone (0666) must be narrowed to the refused file's
                // mode.
                testsupport::WriteBytes(path + ".bad", {'o', 'l', 'd'});
                ::chmod((path + ".bad").c_str(), 0666);
            }
            testsupport::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
            ::chmod(path.c_str(), mode);
            EXPECT_EQ(ReadSettingsFile(path), SettingsReadResult::Corrupted);
            EXPECT_EQ(testsupport::ReadText(path + ".bad"), text);
            // Whichever mode the refused file had, its copy ends with exactly that mode.
            EXPECT_EQ(int(mode), modeOf(path + ".bad"));
        }
    }
}

// Root run with a data folder of another user: that user's planted link in
// "Utility Files" leads to nothing of root's. Neither is the root file it
// names overwritten with the defaults, nor is its text copied into a ".bad"
// file where that user reads it.
TEST_F(SettingsFile, AFileInAnotherUsersFolderIsNeitherWrittenNorCopied)
{
    // A second real uid needs root to give files to it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the other user is a real second uid";
    const uid_t other = othertest::UnusedUid();
    ::chmod(dir.path().c_str(), 0755);
    const std::string secret = dir.file("secret");
    testsupport::WriteBytes(secret, {'k', 'e', 'y', '\n'});
    ::chmod(secret.c_str(), 0600);
    const std::string theirs = dir.file("theirs");
    const std::string utility = theirs + "/Calverdine/Utility Files";
    std::filesystem::create_directories(utility);
    // The other user owns the whole chain of folders above the planted link.
    for (const std::string& f : {theirs, theirs + "/Calverdine", utility}) ASSERT_EQ(0, ::chown(f.c_str(), other, other));
    const std::string planted = utility + "/Sorvanta Settings.txt";
    // The link names root's 0600 file and is itself owned by the other user.
    std::filesystem::create_symlink(secret, planted);
    ASSERT_EQ(0, ::lchown(planted.c_str(), other, other));

    // The result does not matter here; only the secret's bytes and the absence of a ".bad" copy
    // are checked.
    ReadSettingsFile(planted);
    EXPECT_EQ("key\n", testsupport::ReadText(secret));
    EXPECT_FALSE(std::filesystem::exists(planted + ".bad"));
    EXPECT_FALSE(SaveSettingsFile(planted));
    EXPECT_EQ("key\n", testsupport::ReadText(secret));
    // A settings file in a missing folder there is not made either.
    ReadSettingsFile(theirs + "/new/Sorvanta Settings.txt");
    EXPECT_FALSE(std::filesystem::exists(theirs + "/new"));
}

// A refused settings file whose ".bad" copy the writer may not replace (read
// only, or a folder in its place) is never lost: it stays as it was, the
// earlier copy too, and the session runs on the defaults saying so. Both
// ways of keeping it: its text copied, and a file too large to read moved;
// and a folder others may write, where nothing is written.
TEST_F(SettingsFile, ARefusedFileThatCannotBeKeptStaysAsItWas)
{
    std::string huge = WithValue(3, "PNG");
    huge += std::string(100 * 1024, ' ');
    // A small refused text, which would be copied, and one too large to read, which would be
    // moved.
    const std::string refusedTexts[] = {WithValue(3, "PNG"), huge};
    for (const std::string& refused : refusedTexts) {
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(std::string(refused.size() > 1000 ? "too large" : "read") + (folder ? ", a folder" : ", read only"));
            std::filesystem::remove_all(path + ".bad");
            // The ".bad" name is taken by either a folder or a read-only file holding "old",
            // neither of which the writer may replace.
            if (folder) {
                std::filesystem::create_directory(path + ".bad");
            } else {
                testsupport::WriteBytes(path + ".bad", {'o', 'l', 'd'});
                ::chmod((path + ".bad").c_str(), 0444);
            }
            testsupport::WriteBytes(path, std::vector<uint8_t>(refused.begin(), refused.end()));
            model::settings.SettingWidth = 77;
            messages.records.clear();
            EXPECT_EQ(ReadSettingsFile(path), SettingsReadResult::Corrupted);
            EXPECT_EQ(testsupport::ReadText(path), refused) << "the refused file stays";
            if (!folder) EXPECT_EQ(testsupport::ReadText(path + ".bad"), "old");
            EXPECT_EQ(model::settings.SettingWidth, model::Settings{}.SettingWidth) << "the session runs on the defaults";
            ASSERT_EQ(messages.records.size(), 1u);
            // rfind with position 0 tests that the message starts with this text.
            EXPECT_EQ(messages.records[0].text.rfind("Sorvanta Settings.txt is corrupted.\rIt is kept as it is", 0), 0u)
                << messages.records[0].text;
            // The message names the ".bad" path that could not be used.
            EXPECT_NE(messages.records[0].text.find(path + ".bad"), std::string::npos) << messages.records[0].text;
        }
    }
    std::filesystem::remove_all(path + ".bad");
    // In a folder others may write, nothing is written: the file stays, and
    // the user is told so, not that a new file was made.
    ::chmod(dir.path().c_str(), 0777);
    const std::string refused = WithValue(3, "PNG");
    testsupport::WriteBytes(path, std::vector<uint8_t>(refused.begin(), refused.end()));
    messages.records.clear();
    EXPECT_EQ(ReadSettingsFile(path), SettingsReadResult::Corrupted);
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(testsupport::ReadText(path), refused);
    // No copy was made in the folder others may write.
    EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
    ASSERT_EQ(messages.records.size(), 1u);
    EXPECT_EQ(messages.records[0].text.rfind("Sorvanta Settings.txt is corrupted.\rIt is kept as it is", 0), 0u)
        << messages.records[0].text;
}
