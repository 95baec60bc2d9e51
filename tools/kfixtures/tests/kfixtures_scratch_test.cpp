// kfixtures' scratch folder (where the Group 4 strip is made by the
// picture tools) is a scratch folder by the writer's rules: held while the
// tool runs; one left by a run that was killed there is cleared by the next
// run, while a folder that only looks like one, and the user's own, stay.
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

} // namespace

TEST(KfixturesScratch, AKilledRunsScratchFolderIsClearedByTheNextRun)
{
    testsupport::TempDir dir("kfix-scratch");
    const std::string tmp = dir.file("tmp"), bin = dir.file("bin");
    fs::create_directories(tmp);
    fs::create_directories(bin);
    fs::create_directories(tmp + "/kfixtures-abcdef");   // the user's, only alike
    // A picture converter that ends the tool which runs it (the tool's shell
    // is its parent): the run is killed while its scratch folder is in use.
    testsupport::WriteBytes(bin + "/convert", {});
    {
        const std::string script = "#!/bin/sh\nkill -KILL $(ps -o ppid= -p $PPID)\nexit 1\n";
        testsupport::WriteBytes(bin + "/convert", std::vector<uint8_t>(script.begin(), script.end()));
    }
    ::chmod((bin + "/convert").c_str(), 0755);
    const std::set<std::string> before = Names(tmp);
    int code = 0;
    testsupport::Shell("TMPDIR=" + testsupport::Quoted(tmp) + " PATH=" + testsupport::Quoted(bin + ":/usr/bin:/bin") + " " +
                           testsupport::Quoted(testsupport::BinDir() + "/kfixtures") + " " + testsupport::Quoted(dir.file("out")) + " >/dev/null 2>&1",
                       &code);
    EXPECT_NE(code, 0) << "the run was killed";
    const std::set<std::string> left = Names(tmp);
    ASSERT_EQ(left.size(), before.size() + 1) << "the killed run's scratch folder is there";

    testsupport::Shell("TMPDIR=" + testsupport::Quoted(tmp) + " PATH=/usr/bin:/bin " + testsupport::Quoted(testsupport::BinDir() + "/kfixtures") + " " + testsupport::Quoted(dir.file("out")) + " >/dev/null 2>&1",
                       &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::is_regular_file(dir.file("out/kol1/pattern-coded.kol1")));
    EXPECT_EQ(Names(tmp), before) << "the killed run's folder cleared, nothing else left or taken";
}

// The Group 4 container is made by the picture tools in the scratch folder,
// whatever the temporary folder's name holds (a space, an apostrophe, '$').
TEST(KfixturesScratch, TheGroup4ContainerIsMadeWhateverTheTemporaryFolderIsCalled)
{
    testsupport::TempDir dir("kfix-names");
    for (const std::string name : {"plain", "a space", "it's", "$HOME `x`"}) {
        SCOPED_TRACE(name);
        const std::string tmp = dir.file(name + "/tmp"), out = dir.file(name + "/out");
        fs::create_directories(tmp);
        ASSERT_EQ(0, ::chmod(tmp.c_str(), 0700));
        int code = -1;
        const std::string said = testsupport::Run({testsupport::BinDir() + "/kfixtures", out}, &code, {"TMPDIR=" + tmp});
        EXPECT_EQ(code, 0) << said;
        EXPECT_TRUE(fs::is_regular_file(out + "/cgm/g4-120x90.cgmc")) << said;
        EXPECT_EQ(Names(tmp), std::set<std::string>{}) << "the scratch folder cleared";
    }
}
