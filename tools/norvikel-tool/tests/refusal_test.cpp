// Every subcommand of norvikel-tool against each way a file can fail (gone,
// a folder in its place, empty, damaged, of a kind the list does not show,
// a 256-byte name): a refusal goes to standard error naming the file with
// the reason in words (the system's where the file cannot be opened) and
// the list's code; standard output keeps the results alone; status 1 (2 for
// a name the system cannot take). A list file's URLs are named as its files are.
#include "thumbctl/control/tests/loopback_server.h"
#include "tools/cli/tests/run_tool.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

TEST(NorvikelToolRefusals, EverySubcommandNamesTheFileAndWhyOnStandardError)
{
    testsupport::TempDir dir("nvt-refusals");
    const std::string cwd = dir.path().string();
    int code = 1;
    testsupport::Shell("cd " + testsupport::Quoted(cwd) + " && " + testsupport::Quoted(testsupport::BinDir() + "/mkphase") + " --size 40x30 ok_ph.tif && " +
                           "convert -size 9x5 gradient:red-blue other.gif",
                       &code);
    ASSERT_EQ(code, 0);
    const auto good = testsupport::ReadBytes(dir.file("ok_ph.tif"));
    testsupport::WriteBytes(dir.file("cut.tif"), std::vector<uint8_t>(good.begin(), good.begin() + 100));
    testsupport::WriteBytes(dir.file("empty.tif"), {});
    std::filesystem::create_directories(dir.file("folder.tif"));
    const std::string tooLong = std::string(252, 'n') + ".tif";

    struct Kind {
        const char* what;
        std::string file;
        std::string says;   // after the file's name
        const char* code;   // the list's, with its text
    };
    const std::string damaged = ": the file is damaged or is not a picture of its format.";
    const Kind kinds[] = {
        {"missing file", "gone.tif", ": No such file or directory.", "2110 File NotFound"},
        {"folder", "folder.tif", " is not a regular file.", "2120 FileIOError"},
        {"empty", "empty.tif", ": the file is empty.", ""},
        {"damaged", "cut.tif", damaged, "2001 Invalid FileFormat"},
        {"unsupported", "other.gif", ": the file is not a kind of picture this program shows.", "2000 NotSupport FileFormat"},
        {"256-byte name", tooLong, "longer than 255 bytes", ""},
    };
    struct Command {
        const char* name;
        std::string before, after;
        std::string out;   // its result line, when it has one on a refusal
    };
    const Command commands[] = {
        {"probe", "probe ", "", ""},
        {"list", "list --source items --path ", "", ""},
        {"grab", "grab --source items --path ", " g.png", ""},
        {"extract", "extract ", " 1 page.tif", ""},
    };
    // extract takes TIFF files alone: a picture of another kind is not one.
    for (const Command& c : commands)
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(c.name) + " x " + k.what);
            const Streams s = RunTool(cwd, "norvikel-tool", c.before + testsupport::Quoted(k.file) + c.after);
            std::printf("| %s | %s | %d | %s |\n", c.name, k.what, s.rc, s.err.substr(0, s.err.find('\n')).c_str());
            const bool limit = k.file == tooLong;
            EXPECT_EQ(limit ? 2 : 1, s.rc) << s.out << s.err;
            EXPECT_EQ(limit ? "" : c.out, s.out);
            if (std::string(c.name) != "extract" || k.file != "other.gif")
                EXPECT_NE(std::string::npos, s.err.find(limit ? k.says : k.file + k.says)) << s.err;
            if (!limit) EXPECT_EQ(0u, s.err.rfind("norvikel-tool: ", 0)) << s.err;
            if (std::string(c.name) == "extract" && k.file == "other.gif") {
                EXPECT_NE(std::string::npos, s.err.find("other.gif: it is not a TIFF file")) << s.err;
            } else if (*k.code) {
                EXPECT_NE(std::string::npos, s.err.find(k.says + " (error " + k.code + ")\n")) << s.err;
            } else if (!limit) {
                EXPECT_NE(std::string::npos, s.err.find(" (error ")) << s.err;
            }
            // A failed command writes nothing.
            EXPECT_FALSE(std::filesystem::exists(dir.file("page.tif")));
            EXPECT_FALSE(std::filesystem::exists(dir.file("g.png")));
        }
}

// A folder and a list file given to list and grab: each file the list left
// out is named with its reason, the files it took are listed.
TEST(NorvikelToolRefusals, FolderAndListSourcesNameEachFileLeftOut)
{
    testsupport::TempDir dir("nvt-sources");
    const std::string cwd = dir.path().string();
    std::filesystem::create_directories(dir.file("f"));
    int code = 1;
    testsupport::Shell("cd " + testsupport::Quoted(cwd) + " && " + testsupport::Quoted(testsupport::BinDir() + "/mkphase") + " --size 40x30 f/a_ph.tif", &code);
    ASSERT_EQ(code, 0);
    const auto good = testsupport::ReadBytes(dir.file("f/a_ph.tif"));
    testsupport::WriteBytes(dir.file("f/b_cut.tif"), std::vector<uint8_t>(good.begin(), good.begin() + 120));
    testsupport::WriteBytes(dir.file("f/c_empty.bmp"), {});
    const std::string list = "f/a_ph.tif\nf/b_cut.tif\nf/gone.tif\n";
    testsupport::WriteBytes(dir.file("l.txt"), std::vector<uint8_t>(list.begin(), list.end()));
    const std::string cut = "f/b_cut.tif" + std::string(": the file is damaged or is not a picture of its format.");

    Streams s = RunTool(cwd, "norvikel-tool", "list --source folder --path f");
    EXPECT_EQ(1, s.rc);
    EXPECT_EQ("a_ph.tif\tsingle\t40x30\n", s.out);
    EXPECT_NE(std::string::npos, s.err.find("norvikel-tool: " + cut + " (error 2001 Invalid FileFormat)\n")) << s.err;
    EXPECT_NE(std::string::npos, s.err.find("norvikel-tool: f/c_empty.bmp: the file is empty. (error ")) << s.err;

    s = RunTool(cwd, "norvikel-tool", "list --source list --path l.txt");
    EXPECT_EQ(1, s.rc);
    EXPECT_EQ("a_ph.tif\tsingle\t40x30\n", s.out);
    EXPECT_NE(std::string::npos, s.err.find("norvikel-tool: " + cut + " (error 2001 Invalid FileFormat)\n")) << s.err;
    EXPECT_NE(std::string::npos, s.err.find("norvikel-tool: Cannot open f/gone.tif: No such file or directory. (error 2110"))
        << s.err;

    // One folder, list file or multi-page file a run: a second --path, which
    // would go unread, is refused with the command line.
    for (const char* twice : {"list --source folder --path f --path f", "list --source list --path l.txt --path f",
                              "list --source multipage --path f/a_ph.tif --path f/a_ph.tif",
                              "grab --source folder --path f --path f g.png"}) {
        const Streams refused = RunTool(cwd, "norvikel-tool", twice);
        EXPECT_EQ(2, refused.rc) << twice;
        EXPECT_EQ("", refused.out) << twice;
        EXPECT_NE(std::string::npos, refused.err.find("--path is given once")) << twice << refused.err;
    }

    // A grab that fails draws no picture and prints no count.
    s = RunTool(cwd, "norvikel-tool", "grab --source list --path l.txt g.png");
    EXPECT_EQ(1, s.rc);
    EXPECT_EQ("", s.out);
    EXPECT_FALSE(std::filesystem::exists(dir.file("g.png")));
    EXPECT_NE(std::string::npos, s.err.find("norvikel-tool: " + cut + " (error 2001 Invalid FileFormat)\n")) << s.err;
}

// A list file's lines that are URLs: each one the list left out (a page not
// there, a damaged picture) is named with its reason as a file's line is,
// not the list file in its place; the picture it took is listed.
TEST(NorvikelToolRefusals, AListFilesUrlsLeftOutAreNamedToo)
{
    testsupport::TempDir dir("nvt-urls");
    const std::string cwd = dir.path().string();
    int code = 1;
    testsupport::Shell("cd " + testsupport::Quoted(cwd) + " && " + testsupport::Quoted(testsupport::BinDir() + "/mkphase") + " --size 40x30 a_ph.tif", &code);
    ASSERT_EQ(code, 0);
    const auto good = testsupport::ReadBytes(dir.file("a_ph.tif"));
    thumbctl::testkit::LoopbackServer server;
    server.Serve("/a_ph.tif", good);
    server.Serve("/cut.tif", std::vector<uint8_t>(good.begin(), good.begin() + 120));
    const std::string url = server.Url();
    const std::string list = url + "/a_ph.tif\n" + url + "/cut.tif\n" + url + "/gone.tif\n";
    testsupport::WriteBytes(dir.file("l.txt"), std::vector<uint8_t>(list.begin(), list.end()));
    for (const char* command : {"list --source list --path l.txt", "grab --source list --path l.txt g.png"}) {
        SCOPED_TRACE(command);
        const Streams s = RunTool(cwd, "norvikel-tool", command);
        EXPECT_EQ(1, s.rc);
        EXPECT_EQ(std::string(command).rfind("list", 0) == 0 ? "a_ph.tif\tsingle\t40x30\n" : "", s.out);
        EXPECT_NE(std::string::npos, s.err.find("norvikel-tool: " + url + "/gone.tif: the file is not there. (error 2110"))
            << s.err;
        EXPECT_NE(std::string::npos, s.err.find("norvikel-tool: " + url +
                                                "/cut.tif: the file is damaged or is not a picture of its format. "
                                                "(error 2001"))
            << s.err;
        EXPECT_EQ(std::string::npos, s.err.find("l.txt")) << s.err;
    }
}
