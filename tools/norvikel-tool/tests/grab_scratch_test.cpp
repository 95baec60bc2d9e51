// norvikel-tool grab's scratch folder (the private class registry it
// registers the control in) is a temporary by the writer's rules: made in
// the user's temporary folder, held while the tool runs, removed when it
// ends; one left by a tool that was killed is cleared by a later run, and
// only once nothing holds it. Past the file-size limit the tool fails as on
// a full disk and leaves nothing. Each run has its own home, runtime folder,
// temporary folder and class registry.
#include "platform/scratch_files.h"
#include "platform/write_rules.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Grab : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* f : {"home", "run", "tmp", "images"}) fs::create_directories(dir_.file(f));
        ::chmod(dir_.file("run").c_str(), 0700);
        int code = 1;
        testsupport::Run({testsupport::BinDir() + "/mkphase", "--size", "40x30", dir_.file("images/a_ph.tif")}, &code);
        ASSERT_EQ(code, 0);
    }
    std::vector<std::string> Environment() const
    {
        return {"HOME=" + dir_.file("home"), "XDG_RUNTIME_DIR=" + dir_.file("run"), "TMPDIR=" + dir_.file("tmp"),
                "SORVANTA_CLASS_REGISTRY=" + dir_.file("home/classes.reg"), "QT_QPA_PLATFORM=offscreen",
                "PATH=/usr/bin:/bin"};
    }
    // The tool's command line: grab the images folder into OUT.
    std::string Command(const std::string& out) const
    {
        return testsupport::Quoted(testsupport::BinDir() + "/norvikel-tool") + " grab --source folder --path " +
               testsupport::Quoted(dir_.file("images")) + " " + testsupport::Quoted(out);
    }
    // Runs the grab under `limit` (a shell's `ulimit -f` line, or ""); the
    // shell's status ($?: 128 + the signal for a tool ended by one).
    int Run(const std::string& out, const std::string& limit = "")
    {
        std::string env;
        for (const std::string& e : Environment()) env += testsupport::Quoted(e) + " ";
        int code = -1;
        const std::string script = limit + " exec " + Command(out) + " >/dev/null 2>&1";
        const std::string said = testsupport::Shell("env -i " + env + "sh -c " + testsupport::Quoted(script) + "; echo $?", &code);
        return std::stoi(said);
    }
    std::set<std::string> Scratch() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.file("tmp"))) names.insert(e.path().filename().string());
        return names;
    }
    testsupport::TempDir dir_{"grab-scratch"};
};

} // namespace

// A run leaves nothing in the temporary folder; a tool stopped in the
// middle of its registration holds its folder there, and killed so it
// leaves it; the next run clears it. A scratch folder held by a live
// process, and names that only resemble one, stay through every run.
TEST_F(Grab, AKilledRunsScratchFolderIsClearedByALaterRunOnlyOnceNothingHoldsIt)
{
    const std::string out = dir_.file("grab.png");
    ASSERT_EQ(Run(out), 0);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(Scratch(), std::set<std::string>{}) << "nothing left by a run";

    platform::ScratchFolder live;
    ASSERT_TRUE(live.make(nullptr, dir_.file("tmp")));
    testsupport::WriteBytes(live.path() + "/mine", {'x'});
    fs::create_directories(dir_.file("tmp/.vh1_dd.tmp"));
    fs::create_directories(dir_.file("tmp/norvikel-abcdef"));
    const std::set<std::string> kept = Scratch();

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<std::string> env = Environment();
        env.push_back("SORVANTA_REGISTRY_TEST_HALT=write");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string tool = testsupport::BinDir() + "/norvikel-tool", images = dir_.file("images"),
                          killed = dir_.file("killed.png");
        const char* argv[] = {"norvikel-tool", "grab", "--source", "folder", "--path", images.c_str(), killed.c_str(),
                              nullptr};
        ::execve(tool.c_str(), const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }
    // The run stops itself once its registry's new text is written, before
    // the rename; then it is killed there.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the run stopped in its registration";
    std::string held;
    for (const std::string& name : Scratch())
        if (!kept.count(name)) held = name;
    EXPECT_TRUE(platform::IsProgramTemporary(held)) << held;
    EXPECT_TRUE(fs::exists(dir_.file("tmp/" + held + "/classes.reg.lock"))) << "the registration under way in it";
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(Scratch().count(held)) << "left by the killed run";

    ASSERT_EQ(Run(out), 0);
    std::set<std::string> after = Scratch();
    EXPECT_FALSE(after.count(held)) << "cleared by the next run";
    EXPECT_EQ(after, kept) << "a live scratch folder and look-alikes stay";
    EXPECT_TRUE(fs::exists(live.path() + "/mine"));
}

// Past the file-size limit the grab fails as on a full disk: no signal ends
// it, the picture is not written and no scratch folder is left.
TEST_F(Grab, PastTheFileSizeLimitTheGrabFailsAndLeavesNothing)
{
    const std::string out = dir_.file("limited.png");
    for (const char* limit : {"ulimit -f 0;", "ulimit -f 1;"}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(Run(out, limit), 1) << "a failed write, not the size-limit signal (128 + 25)";
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(Scratch(), std::set<std::string>{}) << "nothing left";
    }
}
