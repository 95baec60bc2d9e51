// The batch harness as a user runs it: a folder of images made by mkphase.
#include "app/batch/tests/batch_test_util.h"
#include "platform/strandel_binding.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

namespace {

std::string Bin(const std::string& name) { return testsupport::BinDir() + "/" + name; }

class SorvantaBatch : public ::testing::Test {
protected:
    testsupport::TempDir dir{"sbatch"};
    std::string folder = dir.file("Lot 3");

    void SetUp() override { std::filesystem::create_directories(folder); }

    void Make(const std::string& name, const std::string& args)
    {
        int rc = -1;
        const std::string out = testsupport::Shell(testsupport::Quoted(Bin("mkphase")) + " " + args + " " + testsupport::Quoted(folder + "/" + name), &rc);
        ASSERT_EQ(rc, 0) << out;
    }

    std::string Run(const std::string& args, int* rc)
    {
        return testsupport::Shell(batchtest::ToolEnvironment(dir.file("env")) + testsupport::Quoted(Bin("sorvanta-batch")) + " --base " + testsupport::Quoted(dir.path().string()) + " " + args,
                                  rc);
    }

    // As Run, with standard output returned and standard error in *err.
    std::string RunApart(const std::string& args, int* rc, std::string* err)
    {
        const std::string errors = dir.file("stderr");
        const std::string out = testsupport::Shell("(" + batchtest::ToolEnvironment(dir.file("env")) +
                                                       testsupport::Quoted(Bin("sorvanta-batch")) + " --base " + testsupport::Quoted(dir.path().string()) +
                                                       " " + args + " 2>" + testsupport::Quoted(errors) + ")",
                                                   rc);
        *err = testsupport::ReadText(errors);
        return out;
    }
};

} // namespace

TEST_F(SorvantaBatch, WritesTheTableAndPrintsTheErrorList)
{
    Make("a_ph.tif", "--size 201x101 --fringe 10 --surface cylinder:0.002,100");
    Make("b_ph.tif", "--size 201x101 --fringe 10 --surface plane:0.01,0,0 --no-header");
    Make("c_ph.tif", "--size 101x51 --fringe 10 --surface plane:0.01,0,0");
    int rc = -1;
    // The results on standard output; the error list, a message about each
    // image that failed, on standard error.
    std::string err;
    std::string out = RunApart("--width 2 --height 1 " + testsupport::Quoted(folder), &rc, &err);
    EXPECT_EQ(rc, 0) << out;
    const std::string table = folder + "/Batch Results for Lot 3 (Abs).txt";
    EXPECT_NE(out.find("Table: " + table + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Number of Images Processed: 2/3\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Batch Processing Errors"), std::string::npos) << out;
    EXPECT_EQ(err, "Batch Processing Errors:\n#2 b_ph.tif: Fringe Value needed.\n");
    const std::string text = testsupport::ReadText(table);
    EXPECT_NE(text.find("\r\na_ph.tif\t"), std::string::npos);
    EXPECT_NE(text.find("\r\nImage Width: 2 in\r\n"), std::string::npos);

    out = Run("--relative c_ph.tif " + testsupport::Quoted(folder), &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("#1 a_ph.tif: Image size does not match reference.\n"), std::string::npos) << out;
    EXPECT_NE(testsupport::ReadText(folder + "/Batch Results for Lot 3 (Rel).txt")
                  .find("\r\nc_ph.tif\t0.0\t0.0\t0.0\t"),
              std::string::npos);
}

// Each image that failed is named on standard error with what is wrong with
// it, as sorvanta-analyze names it: a damaged or an empty image, a header
// read only in part (a warning beside the run's figures).
TEST_F(SorvantaBatch, EachImageThatFailedIsNamedWithItsReasonOnStandardError)
{
    Make("a_ph.tif", "--size 61x41 --fringe 10 --surface cylinder:0.002,30");
    testsupport::WriteBytes(folder + "/b_ph.tif", {'I', 'I', 42, 0, 'c', 'u', 't', 0, 0, 0});
    testsupport::WriteBytes(folder + "/c_ph.tif", {});
    std::string header = synth::MakeHeader(10, 61, 41);
    header.erase(header.find("\\\\EndHeader"));
    const std::vector<uint8_t> px =
        synth::WrapToPhase(61, 41, synth::ParseSurface("plane:0.01,0,0", 61, 41, nullptr), 10.0);
    ASSERT_EQ(0, strandel::WriteTIFFFile(folder + "/d_ph.tif", 61, 41, header, px.data())) << strandel::LoadError();
    int rc = -1;
    std::string err;
    const std::string out = RunApart(testsupport::Quoted(folder), &rc, &err);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Number of Images Processed: 2/4\n"), std::string::npos) << out;
    EXPECT_NE(err.find("Warning: " + folder + "/d_ph.tif: Error reading header information; the image is analysed"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Batch Processing Errors:\n"
                       "#2 b_ph.tif: The file cannot be opened: it is damaged or is not an 8-bit grey TIFF image.\n"
                       "#3 c_ph.tif: The file cannot be opened: the file is empty.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find("#2"), std::string::npos) << out;
}

TEST_F(SorvantaBatch, SetupErrorsExitWithAMessage)
{
    struct Case {
        std::string args;
        std::string expected;
    };
    Make("a_ph.tif", "--size 64x48 --fringe 10 --surface plane:0.01,0,0");
    std::filesystem::create_directories(dir.file("empty"));
    const Case cases[] = {
        {testsupport::Quoted(dir.file("empty")), "Folder Selection Error: No phase images found in this folder.\n" + dir.file("empty")},
        {"--mask " + testsupport::Quoted(dir.file("a.tif")) + " " + testsupport::Quoted(folder), "Load Mask File Error: The file cannot be opened.\n" + dir.file("a.tif") + ": Invalid file format."},
        {"--compensate on " + testsupport::Quoted(folder), "Batch Analysis Setup Error: Compensation requires image Width(X) and Height(Y)."},
        {"--fringe-file on " + testsupport::Quoted(folder), "Batch Analysis Setup Error: FringeValue.txt cannot be read."},
        {"--relative z_ph.tif " + testsupport::Quoted(folder), "z_ph.tif is not a phase image of"},
        // Another folder's image of the same name is not this folder's.
        {"--relative " + testsupport::Quoted(dir.file("other/a_ph.tif")) + " " + testsupport::Quoted(folder),
         dir.file("other/a_ph.tif") + " is not a phase image of"},
    };
    std::filesystem::create_directories(dir.file("other"));
    std::filesystem::copy_file(folder + "/a_ph.tif", dir.file("other/a_ph.tif"));
    for (const Case& c : cases) {
        int rc = -1;
        const std::string out = Run(c.args, &rc);
        EXPECT_EQ(rc, 1) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    }
    int rc = -1;
    const std::string out = Run("--relative " + testsupport::Quoted(folder + "/./a_ph.tif") + " " + testsupport::Quoted(folder), &rc);
    EXPECT_EQ(rc, 0) << "the folder's own image named with its folder\n" << out;
    EXPECT_EQ((Run("--save x.dat " + testsupport::Quoted(folder), &rc), rc), 2);
    EXPECT_EQ((Run("", &rc), rc), 2);
}

// Every name in a folder with its bytes and its time of last change.
static std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> Snapshot(const std::string& folder)
{
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files[e.path().filename().string()] = {testsupport::ReadText(e.path().string()), e.last_write_time()};
    return files;
}

// Ranges given for the outputs that cannot be drawn, or half a range (the
// other half would be the run's suggestion, known only after the table),
// refuse the command line before anything is written: the folder keeps the
// table its outputs were made with, and every other file, as it was.
TEST_F(SorvantaBatch, OutputRangesThatAreRefusedLeaveTheFolderAsItWas)
{
    Make("a_ph.tif", "--size 61x41 --fringe 10 --surface cylinder:0.002,30");
    int rc = -1;
    std::string out = Run("--output 3d,data " + testsupport::Quoted(folder) + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << out;
    const std::string table = folder + "/Batch Results for Lot 3 (Abs).txt";
    const std::string before = testsupport::ReadText(table);
    ASSERT_NE(before.find("\r\nRotation: LSF\r\n"), std::string::npos);
    const std::string data = testsupport::ReadText(folder + "/a_ab.dat");
    const auto files = Snapshot(folder);
    const struct {
        std::string args, expected;
    } cases[] = {
        {"--zmin 5 --zmax 1 --output 3d,data", "sorvanta-batch: --zmax 1 must be greater than --zmin 5"},
        {"--diagmin 2 --diagmax 2 --output 3d,data", "sorvanta-batch: --diagmax 2 must be greater than --diagmin 2"},
        {"--diagmin 2 --diagmax 2.0000009 --output 3d,data", "--diagmax must exceed --diagmin by at least 0.000001"},
        {"--zmin -1e300 --zmax 1 --output 3d,data", "sorvanta-batch: --zmin must be a number from"},
        {"--zmin 50 --output 3d,data", "--zmin and --zmax go together"},
        {"--zmax -50 --output 3d", "--zmin and --zmax go together"},
        {"--diagmin 50 --output diagonal", "--diagmin and --diagmax go together"},
        {"--diagmax -50 --output data", "--diagmin and --diagmax go together"},
        {"--zmin 50", "--zmin and --zmax go together"},
        {"--zmin 5 --zmax 1", "sorvanta-batch: --zmax 1 must be greater than --zmin 5"},
        {"--diagmin 1e7 --diagmax 1e8", "sorvanta-batch: --diagmin must be a number from"},
        {"--zmin 1 --zmax 2 --diagmin 3 --output contour", "--diagmin and --diagmax go together"},
        {"--diagmin 1 --diagmax 2 --zmin 3 --zmax 3 --output diagonal",
         "sorvanta-batch: --zmax 3 must be greater than --zmin 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        out = Run("--rotation None " + c.args + " " + testsupport::Quoted(folder) + " 2>&1", &rc);
        EXPECT_EQ(rc, 2) << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        EXPECT_EQ(out.find("Table:"), std::string::npos) << out;
        EXPECT_EQ(testsupport::ReadText(table), before) << "the table its outputs were made with, byte for byte";
        EXPECT_EQ(testsupport::ReadText(folder + "/a_ab.dat"), data);
        EXPECT_TRUE(Snapshot(folder) == files) << "every file of the folder as it was";
    }
}

TEST_F(SorvantaBatch, ATableThatCannotBeWrittenLeavesTheOldOneAndExitsOne)
{
    Make("a_ph.tif", "--size 201x101 --fringe 10 --surface cylinder:0.002,100");
    Make("b_ph.tif", "--size 201x101 --fringe 10 --surface plane:0.01,0,0");
    int rc = -1;
    std::string out = Run(testsupport::Quoted(folder), &rc);
    ASSERT_EQ(rc, 0) << out;
    const std::string table = folder + "/Batch Results for Lot 3 (Abs).txt";
    const std::string before = testsupport::ReadText(table);
    ASSERT_NE(before.find("Number of Images Processed: 2/2"), std::string::npos);

    // A full disk: no file may grow past 1 block (SIGXFSZ ignored, so a write fails).
    const std::string home = dir.file("home"), runtime = dir.file("run");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    const std::string script = "trap '' XFSZ; ulimit -f 1; exec " + testsupport::Quoted(Bin("sorvanta-batch")) +
                               " --base " + testsupport::Quoted(dir.path().string()) + " " + testsupport::Quoted(folder);
    out = testsupport::Shell("HOME=" + testsupport::Quoted(home) + " XDG_RUNTIME_DIR=" + testsupport::Quoted(runtime) +
                                 " sh -c " + testsupport::Quoted(script) + " 2>&1",
                             &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("Cannot write to the specified folder."), std::string::npos) << out;
    EXPECT_EQ(testsupport::ReadText(table), before) << "the old table, byte for byte";
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Two command lines on one folder: the second, started while the first
// writes its outputs (the first held at its first data file by the stand-in
// analysis library until the second has ended), is told the folder is busy
// and writes nothing; every file is the first run's.
TEST_F(SorvantaBatch, ASecondWriterOfTheFolderIsToldItIsBusyAndWritesNothing)
{
    testsupport::HangGuard guard(3 * testsupport::kHangMs / 1000);   // a first run that hangs elsewhere
    for (const char* n : {"a_ph.tif", "b_ph.tif", "c_ph.tif"})
        Make(n, "--size 61x41 --fringe 10 --surface cylinder:0.002,30+plane:0.01,0.005,0");
    // The first run's program beside the stand-in library that holds it.
    const std::string bin = dir.file("held-bin");
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(Bin("sorvanta-batch"), bin + "/sorvanta-batch");
    std::filesystem::create_symlink(std::string(FAULTY_VARNHOLDE_DIR) + "/libVarnholde.so", bin + "/libVarnholde.so");
    std::filesystem::create_symlink(Bin("libStrandel.so"), bin + "/libStrandel.so");
    const std::string fifo = dir.file("hold");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string env = batchtest::ToolEnvironment(dir.file("env1"));

    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        int firstRc = -1;
        std::string first;
        std::atomic<bool> firstEnded{false};
        std::thread firstRun([&] {
            first = testsupport::Shell(env + "VARNHOLDE_PAUSE=" + testsupport::Quoted("SaveSingleAsText:" + fifo) + " " +
                                           testsupport::Quoted(bin + "/sorvanta-batch") + " --base " +
                                           testsupport::Quoted(dir.path().string()) +
                                           " --rotation LSF --output data,diagonal " + testsupport::Quoted(folder) + " 2>&1",
                                       &firstRc);
            firstEnded = true;
        });
        // The pipe opens once the first run has reached its first data file;
        // a first run that ended without is not waited for.
        const int hold = testsupport::OpenPipeOnceRead(fifo, [&] { return firstEnded.load(); });
        if (hold < 0) {
            ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));   // a reader at the pipe goes on
            firstRun.join();
            FAIL() << "the first run never reached its first data file (status " << firstRc << "):\n" << first;
        }
        int secondRc = -1;
        const std::string second = Run("--rotation None --output data " + testsupport::Quoted(folder) + " 2>&1", &secondRc);
        ::close(hold);
        firstRun.join();

        EXPECT_EQ(secondRc, 1) << second;
        EXPECT_NE(second.find("Another batch run is writing the results table of this folder."), std::string::npos)
            << second;
        EXPECT_EQ(second.find("Wrote:"), std::string::npos) << second;
        EXPECT_EQ(firstRc, 0) << first;
        // Every output in the folder is one the first run says it wrote.
        const std::string table = folder + "/Batch Results for Lot 3 (Abs).txt";
        EXPECT_NE(testsupport::ReadText(table).find("\r\nRotation: LSF\r\n"), std::string::npos);
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_ph.tif") == 0) continue;
            if (e.path().string() == table) continue;
            EXPECT_NE(first.find("Wrote: " + e.path().string() + "\n"), std::string::npos) << name << "\n" << first;
            std::filesystem::remove(e.path());
        }
    }
}

// The single-image writers are writers of the folder too: while a run writes
// into it, a picture of sorvanta-plot or a data file of sorvanta-analyze named
// into the folder (by another spelling of it as well) is refused with the
// reason, and every file in the folder is one the run says it wrote.
TEST_F(SorvantaBatch, ASingleImageWriterIntoTheFolderOfARunIsToldItIsBusy)
{
    testsupport::HangGuard guard(3 * testsupport::kHangMs / 1000);   // a first run that hangs elsewhere
    for (const char* n : {"a_ph.tif", "b_ph.tif"})
        Make(n, "--size 61x41 --fringe 10 --surface cylinder:0.002,30+plane:0.01,0.005,0");
    const std::string bin = dir.file("held-bin");
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(Bin("sorvanta-batch"), bin + "/sorvanta-batch");
    std::filesystem::create_symlink(std::string(FAULTY_VARNHOLDE_DIR) + "/libVarnholde.so", bin + "/libVarnholde.so");
    std::filesystem::create_symlink(Bin("libStrandel.so"), bin + "/libStrandel.so");
    const std::string fifo = dir.file("hold");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string other = dir.file("same lot");
    std::filesystem::create_symlink(folder, other);
    const std::string env = batchtest::ToolEnvironment(dir.file("env1"));

    int firstRc = -1;
    std::string first;
    std::atomic<bool> firstEnded{false};
    std::thread firstRun([&] {
        first = testsupport::Shell(env + "VARNHOLDE_PAUSE=" + testsupport::Quoted("SaveSingleAsText:" + fifo) + " " +
                                       testsupport::Quoted(bin + "/sorvanta-batch") + " --base " +
                                       testsupport::Quoted(dir.path().string()) + " --rotation LSF --output data " +
                                       testsupport::Quoted(folder) + " 2>&1",
                                   &firstRc);
        firstEnded = true;
    });
    const int hold = testsupport::OpenPipeOnceRead(fifo, [&] { return firstEnded.load(); });
    if (hold < 0) {
        ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));   // a reader at the pipe goes on
        firstRun.join();
        FAIL() << "the first run never reached its first data file (status " << firstRc << "):\n" << first;
    }
    struct Try {
        const char* what;
        std::string command;
    } tries[] = {
        {"sorvanta-plot --out", testsupport::Quoted(Bin("sorvanta-plot")) + " --base " + testsupport::Quoted(dir.path().string()) +
                                    " --rotation None --kind 3d --out " + testsupport::Quoted(folder + "/a_3D.bmp") + " " + testsupport::Quoted(folder +
                                    "/a_ph.tif")},
        {"sorvanta-plot --out, the folder by a link", testsupport::Quoted(Bin("sorvanta-plot")) + " --base " + testsupport::Quoted(dir.path().string()) +
                                                          " --kind diagonal --out " + testsupport::Quoted(other + "/b_dia.bmp") + " " + testsupport::Quoted(folder + "/b_ph.tif")},
        {"sorvanta-analyze --save", testsupport::Quoted(Bin("sorvanta-analyze")) + " --base " + testsupport::Quoted(dir.path().string()) +
                                        " --rotation None --save " + testsupport::Quoted(folder + "/x_ab.dat") + " " + testsupport::Quoted(folder +
                                        "/a_ph.tif")},
    };
    std::vector<std::pair<int, std::string>> outcomes;
    for (const Try& t : tries) {
        int rc = -1;
        const std::string out = testsupport::Shell(batchtest::ToolEnvironment(dir.file("env2")) + t.command + " 2>&1", &rc);
        outcomes.emplace_back(rc, out);
    }
    ::close(hold);
    firstRun.join();

    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(tries[i].what);
        EXPECT_EQ(outcomes[i].first, 1) << outcomes[i].second;
        EXPECT_NE(outcomes[i].second.find("A batch run is writing its results into this folder."), std::string::npos)
            << outcomes[i].second;
    }
    EXPECT_EQ(firstRc, 0) << first;
    const std::string table = folder + "/Batch Results for Lot 3 (Abs).txt";
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name == "a_ph.tif" || name == "b_ph.tif" || e.path().string() == table) continue;
        EXPECT_NE(first.find("Wrote: " + e.path().string() + "\n"), std::string::npos) << name << "\n" << first;
    }
}

// What the table says is what its figures were made from: the folder the run
// worked in, not the "." it was given; FringeValue.txt in use when images
// without a header (BMP) take its value.
TEST_F(SorvantaBatch, TheTableNamesTheRealFolderAndTheFringeValueItUsed)
{
    Make("a_ph.tif", "--size 61x41 --fringe 10 --surface cylinder:0.002,30");
    int rc = -1;
    std::string out = testsupport::Shell("cd " + testsupport::Quoted(folder) + " && " + batchtest::ToolEnvironment(dir.file("env")) + testsupport::Quoted(Bin("sorvanta-batch")) + " --base " + testsupport::Quoted(dir.path().string()) + " . 2>&1",
                                         &rc);
    ASSERT_EQ(rc, 0) << out;
    const std::string table = folder + "/Batch Results for Lot 3 (Abs).txt";
    EXPECT_NE(out.find("Table: " + table + "\n"), std::string::npos) << out;
    EXPECT_NE(testsupport::ReadText(table).find("\r\nFolder: " + folder + "\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder + "/Batch Results for . (Abs).txt"));

    const std::string utility = dir.file("Calverdine/Utility Files");
    std::filesystem::create_directories(utility);
    testsupport::WriteBytes(utility + "/FringeValue.txt", {'1', '0', '0', '\t', '1', '0', '\n'});
    const std::string bmps = dir.file("Bmp");
    std::filesystem::create_directories(bmps);
    batchtest::WritePhaseBmp(bmps + "/p_ph.bmp", 61, 41, "cylinder:0.002,30");
    out = Run("--format bmp " + testsupport::Quoted(bmps) + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Number of Images Processed: 1/1"), std::string::npos) << out;
    const std::string text = testsupport::ReadText(bmps + "/Batch Results for Bmp (Abs).txt");
    EXPECT_NE(text.find("\r\nUse FringeValue.txt: ON\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nFringeValue.txt Data: 10\r\n"), std::string::npos) << text;
}

// Output names: x_ph.tif's relative pictures and x_rel_ph.tif's absolute
// ones have the same names. A run without outputs refuses nothing: every
// image has its figures in the table. A run with outputs refuses only the
// files that would take the other image's names, in the run that would
// write them; the other image's pictures, and every other file, are kept or
// written.
TEST_F(SorvantaBatch, AnOutputNameOfAnotherImageOfTheFolderIsNeverTaken)
{
    Make("ref_ph.tif", "--size 61x41 --fringe 10 --surface plane:0.01,0,0");
    Make("x_ph.tif", "--size 61x41 --fringe 10 --surface cylinder:0.002,30");
    Make("x_rel_ph.tif", "--size 61x41 --fringe 10 --surface dome:0.002");
    int rc = -1;
    std::string out = Run(testsupport::Quoted(folder) + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Number of Images Processed: 3/3\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Batch Processing Errors"), std::string::npos) << out;
    EXPECT_NE(testsupport::ReadText(folder + "/Batch Results for Lot 3 (Abs).txt").find("\r\nx_rel_ph.tif\t"),
              std::string::npos);

    const std::string xRel3D = folder + "/x_rel_3D.bmp", xRelDia = folder + "/x_rel_dia.bmp";
    // Each file not written is named with its reason on standard error.
    std::string err;
    out = RunApart("--output 3d,diagonal,data " + testsupport::Quoted(folder), &rc, &err);
    EXPECT_EQ(rc, 3) << out;
    EXPECT_NE(out.find("Number of Images Processed: 3/3\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Not written"), std::string::npos) << out;
    EXPECT_NE(err.find("Not written: " + xRel3D + ": The name is also that of an output of x_ph.tif.\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Not written: " + xRelDia + ": The name is also that of an output of x_ph.tif.\n"),
              std::string::npos)
        << err;
    for (const char* n : {"x_rel_ab.dat", "x_3D.bmp", "x_ab.dat", "ref_3D.bmp"})
        EXPECT_NE(out.find("Wrote: " + folder + "/" + n + "\n"), std::string::npos) << n << "\n" << out;
    EXPECT_FALSE(std::filesystem::exists(xRel3D));

    testsupport::WriteBytes(xRel3D, {'m', 'i', 'n', 'e'});   // as an earlier program version left it
    out = Run("--relative ref_ph.tif --output 3d,diagonal,data " + testsupport::Quoted(folder) + " 2>&1", &rc);
    EXPECT_EQ(rc, 3) << out;
    EXPECT_NE(out.find("Not written: " + xRel3D + ": The name is also that of an output of x_rel_ph.tif.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Wrote: " + folder + "/x_rel.dat\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Wrote: " + folder + "/x_rel_rel_3D.bmp\n"), std::string::npos) << out;
    EXPECT_EQ(testsupport::ReadText(xRel3D), "mine");
}

// A folder whose name is not UTF-8 gets its pictures and both legends under
// its own bytes; a table whose path goes beyond the system's limit names it.
TEST_F(SorvantaBatch, PicturesOfAFolderNotInUtf8AndATablePathTooLong)
{
    const std::string latin = dir.file("Fold\xe9r");
    std::filesystem::create_directories(latin);
    int rc = -1;
    testsupport::Shell(testsupport::Quoted(Bin("mkphase")) + " --size 61x41 --fringe 10 --surface cylinder:0.002,30 " + testsupport::Quoted(latin + "/a_ph.tif"),
                       &rc);
    ASSERT_EQ(rc, 0);
    std::string out = Run("--output 3d,contour,diagonal,data --zmin -5 --zmax 25 " + testsupport::Quoted(latin) + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << out;
    for (const char* n : {"a_ab.dat", "a_3D.bmp", "a_ctr.bmp", "a_dia.bmp", "3D Legend (-5.0 to 25.0 mils).bmp",
                          "Contour Legend (-5.0 to 25.0 mils).bmp", "Diagonal Legend.bmp"})
        EXPECT_TRUE(std::filesystem::exists(latin + "/" + n)) << n << "\n" << out;

    const std::string longName = dir.file(std::string(228, 'L'));
    std::filesystem::create_directories(longName);
    testsupport::Shell(testsupport::Quoted(Bin("mkphase")) + " --size 61x41 --fringe 10 --surface plane:0.01,0,0 " + testsupport::Quoted(longName +
                           "/a_ph.tif"),
                       &rc);
    ASSERT_EQ(rc, 0);
    out = Run(testsupport::Quoted(longName) + " 2>&1", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("Cannot write to the specified folder.\n" + longName + "/Batch Results for " +
                       std::string(228, 'L') +
                       " (Abs).txt: A name in the path is longer than 255 bytes, the longest name the system allows."),
              std::string::npos)
        << out;
}

// x_ph.tif and x_ph.bmp name the same outputs: a run of either format
// analyses its x (its figures in the table) and writes none of the files
// that would take the other image's names; the pictures the other format's
// run left stay as they were.
TEST_F(SorvantaBatch, ATifAndABmpOfOneNameNeverTakeEachOthersOutputs)
{
    const std::string utility = dir.file("Calverdine/Utility Files");
    std::filesystem::create_directories(utility);
    testsupport::WriteBytes(utility + "/FringeValue.txt", {'1', '0', '0', '\t', '1', '0', '\n'});
    Make("x_ph.tif", "--size 61x41 --fringe 10 --surface cylinder:0.002,30");
    Make("y_ph.tif", "--size 61x41 --fringe 10 --surface plane:0.01,0,0");
    batchtest::WritePhaseBmp(folder + "/x_ph.bmp", 61, 41, "dome:0.002");
    batchtest::WritePhaseBmp(folder + "/z_ph.bmp", 61, 41, "plane:0.01,0,0");
    // As a run of an earlier version left them.
    for (const char* n : {"x_ab.dat", "x_3D.bmp", "x_dia.bmp"}) testsupport::WriteBytes(folder + "/" + n, {'o', 'l', 'd'});
    const struct {
        std::string format, other, written;
    } runs[] = {
        {"tif", "x_ph.bmp", "y_3D.bmp"},
        {"bmp", "x_ph.tif", "z_3D.bmp"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.format);
        int rc = -1;
        const std::string out = Run("--format " + r.format + " --output 3d,diagonal,data " + testsupport::Quoted(folder) + " 2>&1", &rc);
        EXPECT_EQ(rc, 3) << out;
        EXPECT_NE(out.find("Number of Images Processed: 2/2\n"), std::string::npos) << out;
        for (const char* n : {"x_ab.dat", "x_3D.bmp", "x_dia.bmp"})
            EXPECT_NE(out.find("Not written: " + folder + "/" + n + ": The name is also that of an output of " +
                               r.other + ".\n"),
                      std::string::npos)
                << n << "\n" << out;
        EXPECT_NE(out.find("Wrote: " + folder + "/" + r.written + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Wrote: " + folder + "/x_"), std::string::npos) << out;
        for (const char* n : {"x_ab.dat", "x_3D.bmp", "x_dia.bmp"})
            EXPECT_EQ(testsupport::ReadText(folder + "/" + n), "old") << n;
    }
}

// A run that analyses no image writes no table over an earlier one and
// exits with status 4; a mask whose size is that of no image of the folder
// is refused before the run (status 1). The earlier table stays either way.
TEST_F(SorvantaBatch, ARunThatAnalysesNothingKeepsTheEarlierTableAndFails)
{
    Make("a_ph.tif", "--size 64x48 --fringe 10 --surface plane:0.01,0,0");
    Make("b_ph.tif", "--size 64x48 --fringe 10 --surface cylinder:0.002,30");
    int rc = -1;
    std::string out = Run(testsupport::Quoted(folder) + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << out;
    const std::string table = folder + "/Batch Results for Lot 3 (Abs).txt";
    const std::string before = testsupport::ReadText(table);

    const std::string mask = dir.file("part_msk.tif");
    const std::vector<uint8_t> ones(size_t(40 * 30), 1);
    ASSERT_EQ(0, strandel::WriteTIFFFile(mask, 40, 30, "", ones.data()));
    out = Run("--mask " + testsupport::Quoted(mask) + " " + testsupport::Quoted(folder) + " 2>&1", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("The mask part_msk.tif (40 x 30) has the size of no phase image of " + folder + "."),
              std::string::npos)
        << out;
    EXPECT_EQ(testsupport::ReadText(table), before);

    // Images without a header, with no FringeValue.txt: none can be analysed.
    Make("a_ph.tif", "--size 64x48 --fringe 10 --surface plane:0.01,0,0 --no-header");
    Make("b_ph.tif", "--size 64x48 --fringe 10 --surface plane:0.01,0,0 --no-header");
    out = Run("--output 3d " + testsupport::Quoted(folder) + " 2>&1", &rc);
    EXPECT_EQ(rc, 4) << out;
    EXPECT_NE(out.find("No phase image of " + folder +
                       " could be analyzed: no results table was written.\nThe previous results table is kept."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("#1 a_ph.tif: Fringe Value needed.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Table:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Wrote:"), std::string::npos) << out;
    EXPECT_EQ(testsupport::ReadText(table), before);

    // With no earlier table the run's table lists the failed images; it still fails.
    std::filesystem::remove(table);
    out = Run(testsupport::Quoted(folder) + " 2>&1", &rc);
    EXPECT_EQ(rc, 4) << out;
    EXPECT_NE(testsupport::ReadText(table).find("\r\nNumber of Images Processed: 0/2\r\n"), std::string::npos);
}

// An output that is a link is judged by the file it really replaces, through
// a chain of links: never a phase image, never another image's output (a
// legend's, never any image's); a link into a folder of its own is written
// through.
TEST_F(SorvantaBatch, AnOutputThatIsALinkIsJudgedByTheFileItReplaces)
{
    Make("a_ph.tif", "--size 61x41 --fringe 10 --surface cylinder:0.002,30");
    Make("b_ph.tif", "--size 61x41 --fringe 10 --surface dome:0.003");
    int rc = -1;
    std::string out = Run("--output 3d,data " + testsupport::Quoted(folder) + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << out;
    const std::string aData = testsupport::ReadText(folder + "/a_ab.dat");
    const std::string aImage = testsupport::ReadText(folder + "/a_ph.tif");
    ASSERT_NE(aData, testsupport::ReadText(folder + "/b_ab.dat"));

    namespace fs = std::filesystem;
    fs::create_directories(folder + "/hops");
    fs::create_directories(dir.file("shared"));
    fs::remove(folder + "/b_ab.dat");
    fs::remove(folder + "/b_3D.bmp");
    fs::remove(folder + "/a_3D.bmp");
    fs::create_symlink("hops/b", folder + "/b_ab.dat");   // two links, each relative to its own folder
    fs::create_symlink("../a_ab.dat", folder + "/hops/b");
    fs::create_symlink("a_ph.tif", folder + "/b_3D.bmp");
    fs::create_symlink(dir.file("shared/a.bmp"), folder + "/a_3D.bmp");
    fs::create_symlink("b_dia.bmp", folder + "/Diagonal Legend.bmp");   // the last image's own output
    out = Run("--output 3d,data,diagonal " + testsupport::Quoted(folder) + " 2>&1", &rc);
    EXPECT_EQ(rc, 3) << out;
    EXPECT_NE(out.find("Not written: " + folder + "/b_ab.dat: It is a link to " + folder +
                       "/hops/../a_ab.dat, an output of a_ph.tif.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Not written: " + folder + "/b_3D.bmp: It is a link to " + folder +
                       "/a_ph.tif, a phase image.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Not written: " + folder + "/Diagonal Legend.bmp: It is a link to " + folder +
                       "/b_dia.bmp, an output of b_ph.tif.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Wrote: " + folder + "/b_dia.bmp\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Wrote: " + folder + "/a_3D.bmp\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_regular_file(dir.file("shared/a.bmp")));
    EXPECT_TRUE(testsupport::ReadText(folder + "/a_ab.dat") == aData) << "a's data file holds b's data";
    EXPECT_TRUE(testsupport::ReadText(folder + "/a_ph.tif") == aImage) << "the phase image was replaced";
}

// A results table that is a link is written through to its target, but never
// over a phase image or an output of an image of the folder: the run is
// refused with the reason, the file it would have replaced left as it was.
TEST_F(SorvantaBatch, ATableThatIsALinkNeverGoesOverAnImageOrItsOutput)
{
    Make("a_ph.tif", "--size 61x41 --fringe 10 --surface cylinder:0.002,30");
    Make("b_ph.tif", "--size 61x41 --fringe 10 --surface dome:0.003");
    int rc = -1;
    std::string out = Run("--output data " + testsupport::Quoted(folder) + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << out;
    const std::string table = folder + "/Batch Results for Lot 3 (Abs).txt";
    const struct {
        std::string target, reason;
    } cases[] = {
        {"b_ph.tif", "a phase image."},
        {"a_ab.dat", "an output of a_ph.tif."},
    };
    for (const auto& c : cases) {
        const std::string target = folder + "/" + c.target;
        const std::string before = testsupport::ReadText(target);
        std::filesystem::remove(table);
        std::filesystem::create_symlink(c.target, table);
        out = Run(testsupport::Quoted(folder) + " 2>&1", &rc);
        EXPECT_EQ(rc, 1) << out;
        EXPECT_NE(out.find("Folder Access Error: Cannot write to the specified folder.\n" + table +
                           ": It is a link to " + target + ", " + c.reason),
                  std::string::npos)
            << out;
        EXPECT_TRUE(testsupport::ReadText(target) == before) << c.target << " was replaced by the table";
    }
}

// A run never writes over a file it reads, whatever name leads there: an
// output that is a link to the run's mask or to its FringeValue.txt is not
// written (the rest is), and a table that is a link to the mask refuses the
// run; the files read stay as they were.
TEST_F(SorvantaBatch, ARunNeverWritesOverAFileItReads)
{
    namespace fs = std::filesystem;
    Make("a_ph.tif", "--size 61x41 --fringe 10 --surface cylinder:0.002,30");
    Make("b_ph.tif", "--size 61x41 --fringe 10 --surface dome:0.003");
    Make("run_msk.tif", "--size 61x41 --fringe 10 --surface dome:0.003");
    const std::string utility = dir.file("Calverdine/Utility Files");
    fs::create_directories(utility);
    const std::string fringe = utility + "/FringeValue.txt", mask = folder + "/run_msk.tif";
    testsupport::WriteBytes(fringe, {'5', '0', ' ', '1', '\n'});
    const std::string maskBytes = testsupport::ReadText(mask), fringeBytes = testsupport::ReadText(fringe);
    const std::string args = "--mask " + testsupport::Quoted(mask) + " ";
    fs::create_symlink("run_msk.tif", folder + "/a_3D.bmp");
    fs::create_symlink(fringe, folder + "/b_ab.dat");
    int rc = -1;
    std::string out = Run(args + "--output 3d,data " + testsupport::Quoted(folder) + " 2>&1", &rc);
    EXPECT_EQ(rc, 3) << out;
    for (const auto& [output, read] : {std::pair{folder + "/a_3D.bmp", mask}, std::pair{folder + "/b_ab.dat", fringe}})
        EXPECT_NE(out.find("Not written: " + output + ": It leads to " + read + ", a file the run reads.\n"),
                  std::string::npos)
            << out;
    EXPECT_NE(out.find("Wrote: " + folder + "/b_3D.bmp\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Wrote: " + folder + "/a_ab.dat\n"), std::string::npos) << out;

    const std::string table = folder + "/Batch Results for Lot 3 (Abs).txt";
    fs::remove(table);
    fs::create_symlink("run_msk.tif", table);
    out = Run(args + testsupport::Quoted(folder) + " 2>&1", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find(table + ": It leads to " + mask + ", a file the run reads."), std::string::npos) << out;
    EXPECT_TRUE(testsupport::ReadText(mask) == maskBytes) << "the mask was written over";
    EXPECT_TRUE(testsupport::ReadText(fringe) == fringeBytes) << "FringeValue.txt was written over";
    EXPECT_TRUE(fs::is_symlink(table) && fs::is_symlink(folder + "/a_3D.bmp"));
}

// Root's run on a folder of another user's: a results table the user made a
// link to a file of root's, and an output made a link to a new name in a
// closed folder of root's, are refused, each naming the link; the table's
// refusal stops the run (nothing analysed is written over root's file), the
// output's refusal is listed and the other outputs are written.
TEST_F(SorvantaBatch, RootWritesNothingThroughALinkAnotherUserPlanted)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for a folder of another user";
    namespace fs = std::filesystem;
    const uid_t other = 61998;
    Make("p1_ph.tif", "--size 61x41 --fringe 10 --surface cylinder:0.002,30");
    Make("p2_ph.tif", "--size 61x41 --fringe 10 --surface dome:0.003");
    const std::string secret = dir.file("secret.txt"), closed = dir.file("closed");
    testsupport::WriteBytes(secret, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    fs::create_directories(closed);
    ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string table = folder + "/Batch Results for Lot 3 (Abs).txt", data = folder + "/p1_ab.dat";
    fs::create_symlink(secret, table);
    fs::create_symlink(closed + "/made.dat", data);
    for (const std::string& link : {table, data}) ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
    ASSERT_EQ(::chown(folder.c_str(), other, other), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);

    int rc = -1;
    std::string out = Run("--output data " + testsupport::Quoted(folder) + " 2>&1", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("The link " + table + " is not followed: it belongs to another user (uid 61998)"),
              std::string::npos)
        << out;
    EXPECT_EQ(testsupport::ReadText(secret), "keep");

    fs::remove(table);
    out = Run("--output data " + testsupport::Quoted(folder) + " 2>&1", &rc);
    EXPECT_EQ(rc, 3) << out;
    EXPECT_NE(out.find("Not written: " + data + ": The link " + data +
                       " is not followed: it belongs to another user (uid 61998)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Wrote: " + folder + "/p2_ab.dat\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(closed)) << "a file was made in root's closed folder";
    EXPECT_EQ(testsupport::ReadText(secret), "keep");
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
}
