// norvikel-tool list and grab on a generated folder: the items the list
// accepts, their thumbnail sizes and page flags, and a picture of the window.
#include "thumbctl/control/source/tests/tiffbuild.h"
#include "thumbctl/control/tests/folder_maker.h"
#include "testsupport/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using testsupport::Shell;
using testsupport::TempDir;

namespace {

std::string Tool() { return testsupport::BinDir() + "/norvikel-tool"; }

// The tool's standard output alone; its standard error in *err.
std::string RunList(const std::string& args, int* code, std::string* err)
{
    TempDir own("toolerr");
    const std::string errFile = own.file("err");
    const std::string out = Shell("(" + testsupport::Quoted(Tool()) + " " + args + " 2>" + testsupport::Quoted(errFile) + ")", code);
    *err = testsupport::ReadText(errFile);
    return out;
}

// A refusal as the tool names it on standard error.
std::string Refused(const std::string& said, const std::string& code)
{
    return "norvikel-tool: " + said + " (error " + code + ")\n";
}
const char* const kDamaged = "the file is damaged or is not a picture of its format.";

uint32_t Le32(const tiffbuild::Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The offset of page n's directory (0 the first).
size_t DirectoryOf(const tiffbuild::Bytes& f, int n)
{
    size_t at = Le32(f, 4);
    for (int k = 0; k < n; ++k) at = Le32(f, at + 2 + 12 * (size_t(f[at]) | size_t(f[at + 1]) << 8));
    return at;
}

// Sets the value of `tag` in page n's directory (an entry of one value).
void SetEntry(tiffbuild::Bytes& f, int n, uint16_t tag, uint32_t value)
{
    const size_t d = DirectoryOf(f, n);
    for (size_t i = 0; i < (size_t(f[d]) | size_t(f[d + 1]) << 8); ++i) {
        const size_t e = d + 2 + 12 * i;
        if ((f[e] | f[e + 1] << 8) == tag) tiffbuild::Writer(true).put32(f, e + 8, value);
    }
}

} // namespace

TEST(NorvikelToolList, FolderListsTheAcceptedPictures)
{
    TempDir dir("toollist");
    thumbctl::testkit::MakeMixedFolder(dir.path().string());
    int code = 0;
    std::string err;
    const std::string out = RunList("list --source folder --path " + testsupport::Quoted(dir.path().string()), &code, &err);
    EXPECT_EQ(out,
              "pages.tif\tmulti-page\t64x48\n"
              "photo.jpg\tsingle\t80x60\n"
              "pic.pcx\tsingle\t80x60\n"
              "small.png\tsingle\t40x30\n"
              "wide.bmp\tsingle\t80x40\n");
    // Each file of the folder the list refused, named with its reason.
    EXPECT_EQ(err, Refused(dir.file("anim.gif") + ": the file is not a kind of picture this program shows.",
                           "2000 NotSupport FileFormat") +
                       Refused(dir.file("notes.txt") + ": " + kDamaged, "2001 Invalid FileFormat"));
    EXPECT_EQ(code, 1);

    const std::string pages = RunList("list --source multipage --path " + testsupport::Quoted(dir.file("pages.tif")), &code, &err);
    EXPECT_EQ(pages, "pages.tif\tpage 1\t64x48\npages.tif\tpage 2\t64x48\npages.tif\tpage 3\t64x48\n"
                     "pages.tif\tpage 4\t64x48\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(code, 0);

    const std::string items = RunList("list --source items --path " + testsupport::Quoted(dir.file("anim.gif")) + " --path " +
                                      testsupport::Quoted(dir.file("small.png")), &code, &err);
    EXPECT_EQ(items, "small.png\tsingle\t40x30\n");
    EXPECT_EQ(err, Refused(dir.file("anim.gif") + ": the file is not a kind of picture this program shows.",
                           "2000 NotSupport FileFormat"));
    EXPECT_EQ(code, 1);

    EXPECT_EQ(RunList("list --source folder --path " + testsupport::Quoted(dir.file("none")), &code, &err), "");
    EXPECT_EQ(err, Refused("Cannot open " + dir.file("none") + ": No such file or directory.", "2112 Path NotFound"));
    EXPECT_EQ(code, 1);
}

TEST(NorvikelToolGrab, DrawsTheGrid)
{
    TempDir dir("toolgrab");
    thumbctl::testkit::MakeMixedFolder(dir.path().string());
    const std::string png = dir.file("grid.png");
    int code = 0;
    std::string err;
    // The pictures the list shows (anim.gif and notes.txt it refuses).
    std::string out = RunList("grab --source folder --path " + testsupport::Quoted(dir.path().string()) +
                                  " --pattern '*.bmp;*.jpg;*.png;*.tif;*.pcx' --size 330x250 " + testsupport::Quoted(png),
                              &code, &err);
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(out, "5 items\n");
    const std::vector<uint8_t> drawn = testsupport::ReadBytes(png);
    // The whole folder: files refused, so the run fails, drawing nothing,
    // and the picture of the earlier run is kept.
    out = RunList("grab --source folder --path " + testsupport::Quoted(dir.path().string()) + " --size 330x250 " + testsupport::Quoted(png), &code, &err);
    EXPECT_EQ(code, 1) << out;
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(Refused(dir.file("notes.txt") + ": " + kDamaged, "2001 Invalid FileFormat")), std::string::npos)
        << err;
    EXPECT_EQ(testsupport::ReadBytes(png), drawn);
    const QImage img(QString::fromStdString(png));
    ASSERT_EQ(img.size(), QSize(330, 250));
    // The small PNG is flat orange: its thumbnail is somewhere in the picture.
    bool orange = false;
    for (int y = 0; y < img.height() && !orange; ++y)
        for (int x = 0; x < img.width() && !orange; ++x) orange = img.pixel(x, y) == qRgb(255, 165, 0);
    EXPECT_TRUE(orange);
}

// A three-page file with damage in one page: every page the damage leaves
// whole is listed (a page whose directory's values cannot be read, or whose
// rows pass the end, is left out, the pages after it are not), the damage is
// an invalid file (2001), and the run fails. A directory whose link the
// damage sends past the end breaks the chain: no page is listed, as no other
// reader takes the file.
TEST(NorvikelToolList, MultipageListsEveryWholePageAndFailsOnADamagedOne)
{
    TempDir dir("toolpages");
    std::vector<tiffbuild::Page> pages(3);
    for (int k = 0; k < 3; ++k) pages[size_t(k)] = {40, 30, 3, uint8_t(40 * k), false, {}};
    const tiffbuild::Bytes whole = tiffbuild::MultiPage(pages, true);
    struct Case {
        const char* what;
        std::function<void(tiffbuild::Bytes&)> damage;
        const char* listed;
    } cases[] = {
        {"intact", [](tiffbuild::Bytes&) {}, "123"},
        {"page 2's strips past the end", [](tiffbuild::Bytes& f) { SetEntry(f, 1, 273, 0xFFFFFF00u); }, "13"},
        {"page 3's rows past the end", [](tiffbuild::Bytes& f) { SetEntry(f, 2, 257, 3000); }, "12"},
        {"page 2's directory broken, its link past the end", [](tiffbuild::Bytes& f) {
             const size_t d = DirectoryOf(f, 1);
             f[d] = 0, f[d + 1] = 0;
         }, ""},
        {"page 3 cut in its directory, zeros after", [](tiffbuild::Bytes& f) {
             const size_t at = DirectoryOf(f, 2) + 40;
             std::fill(f.begin() + long(at), f.end(), 0);
         }, "12"},
    };
    const std::string path = dir.file("pages.tif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tiffbuild::Bytes file = whole;
        c.damage(file);
        testsupport::WriteBytes(path, file);
        int code = -1;
        std::string err;
        const std::string out = RunList("list --source multipage --path " + testsupport::Quoted(path), &code, &err);
        std::string expected;
        for (const char* p = c.listed; *p; ++p) expected += "pages.tif\tpage " + std::string(1, *p) + "\t40x30\n";
        const bool intact = std::string(c.listed) == "123";
        EXPECT_EQ(out, expected);
        EXPECT_EQ(code, intact ? 0 : 1);
        // The file named, with each page the damage left out where pages
        // were reached.
        if (intact) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find("norvikel-tool: " + path + ": "), std::string::npos) << err;
            EXPECT_NE(err.find(std::string(kDamaged) + " (error 2001 Invalid FileFormat)\n"), std::string::npos) << err;
        }
    }
}
