/*
 * Tests the platform layer's folder listing, path comparison, job guarding, the handover of a path
 * given at start-up, and the scripted message and dialog services. JobGuard keeps a process-wide
 * record of named jobs, and actions passed to WhenIdle run once no job remains. HandleHandover
 * takes its decision from DecideHandover and carries it out on a HandoverTarget; while a job runs
 * it holds the path back until the last guard ends. While a ScriptedMessages or ScriptedDialogs
 * object is alive, ShowMessage, ShowFileDialog and BrowseForFolder take their answers from its
 * queue in order and record each request.
 */
#include "platform/dialogs.h"
#include "platform/folderjobs.h"
#include "platform/handover.h"
#include "platform/messages.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::HandoverAction;

TEST(FolderJobs, ListsMatchingFilesSortedIgnoringCase)
{
    testsupport::TempDir dir("list");
    // The names mix case and extension: "d_ph.tiff" and "notes.txt" must never match, and
    // "c_ph.bmp" matches only the second pattern below.
    for (const char* name : {"b_ph.tif", "A_PH.TIF", "c_ph.bmp", "notes.txt", "d_ph.tiff"})
        std::ofstream(dir.file(name)) << "x";
    fs::create_directory(dir.path() / "sub_ph.tif"); // a folder never counts as a file
    fs::create_directory(dir.path() / "Alpha");

    // Matching ignores case, so "A_PH.TIF" matches "*_ph.tif", and sorting ignores case too,
    // putting "A_PH.TIF" before "b_ph.tif"; "d_ph.tiff" is left out because the pattern must cover
    // the whole name.
    EXPECT_EQ(platform::ListFiles(dir.path().string(), "*_ph.tif"), (std::vector<std::string>{"A_PH.TIF", "b_ph.tif"}));
    // A semicolon separates patterns, and the files from both patterns come back as one list
    // sorted together.
    EXPECT_EQ(platform::ListFiles(dir.path().string(), "*_ph.tif;*_PH.BMP"),
              (std::vector<std::string>{"A_PH.TIF", "b_ph.tif", "c_ph.bmp"}));
    EXPECT_EQ(platform::ListFiles(dir.path().string(), "").size(), 0u);
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_EQ(platform::ListFiles(dir.file("missing"), "*"), std::vector<std::string>{});
    // Subfolders are listed even when their names match a file pattern, and they are sorted
    // ignoring case.
    EXPECT_EQ(platform::ListSubfolders(dir.path().string()), (std::vector<std::string>{"Alpha", "sub_ph.tif"}));
}

TEST(FolderJobs, CanonicalPathsResolveLinksAndTrailingSeparators)
{
    testsupport::TempDir dir("canon");
    fs::create_directories(dir.path() / "real" / "inner");
    // "link" points at "real", so paths through it must resolve to the same place.
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    const std::string real = dir.file("real");

    // A trailing separator, a link, a doubled separator and a ".." step each resolve to the same
    // canonical path.
    EXPECT_TRUE(platform::SamePath(real, real + "/"));
    EXPECT_TRUE(platform::SamePath(real, dir.file("link")));
    EXPECT_TRUE(platform::SamePath(real, dir.file("link") + "//"));
    EXPECT_TRUE(platform::SamePath(real, dir.file("real/inner/..")));
    EXPECT_FALSE(platform::SamePath(real, dir.file("real/inner")));
    // A destination that does not exist yet still compares.
    EXPECT_TRUE(platform::SamePath(dir.file("link/new/"), dir.file("real/new")));
    // The root keeps its one separator rather than being stripped to an empty string.
    EXPECT_EQ(platform::CanonicalPath("/"), "/");
}

TEST(FolderJobs, JobGuardRefusesASecondStartAndRunsIdleActionsAfterwards)
{
    std::vector<std::string> log;
    // The record of jobs is shared by the whole process, so this checks that no earlier test left
    // a guard running.
    EXPECT_FALSE(platform::JobGuard::AnyRunning());
    // With no job running, WhenIdle runs the action at once.
    platform::JobGuard::WhenIdle([&] { log.push_back("at once"); });
    {
        platform::JobGuard crop("Crop Domains");
        ASSERT_TRUE(crop.started());
        {
            platform::JobGuard again("Crop Domains");
            // A second guard with a name already running does not start.
            EXPECT_FALSE(again.started());
        }
        EXPECT_TRUE(platform::JobGuard::IsRunning("Crop Domains")); // the refused guard ended nothing
        // A job with a different name starts alongside the first.
        platform::JobGuard burn("Burn Mask");
        EXPECT_TRUE(burn.started());
        // Actions queued while jobs run wait, and they run in the order they were queued.
        platform::JobGuard::WhenIdle([&] { log.push_back("first"); });
        platform::JobGuard::WhenIdle([&] { log.push_back("second"); });
        platform::YieldToUi(); // harmless without an application object
        // Yielding to the UI does not run idle actions while jobs remain.
        EXPECT_EQ(log, std::vector<std::string>{"at once"});
    }
    EXPECT_FALSE(platform::JobGuard::AnyRunning());
    // The actions run only when the last guard is destroyed, not when "burn" alone ends.
    EXPECT_EQ(log, (std::vector<std::string>{"at once", "first", "second"}));
}

namespace {

// Records each action as a string so that the order of calls can be compared; JobRunning also
// reports a real JobGuard through the base class.
struct FakeTarget : platform::HandoverTarget {
    bool pending = false;
    bool job = false;
    std::vector<std::string> calls;
    bool UnitsDialogPending() const override { return pending; }
    void SetPendingFile(const std::string& p) override { calls.push_back("pending " + p); }
    void ForgetMask() override { calls.push_back("forget mask"); }
    void LoadPhaseImage(const std::string& p) override { calls.push_back("load " + p); }
    void ClearCurrentImage() override { calls.push_back("clear"); }
    bool JobRunning() const override { return job || platform::HandoverTarget::JobRunning(); }
};

} // namespace

TEST(Handover, DecidesFromPendingDialogJobAndName)
{
    struct {
        const char* text;
        bool pending, job;
        HandoverAction action;
    } cases[] = {
        {"/r/a_ph.tif", true, false, HandoverAction::KeptPending},
        {"", true, false, HandoverAction::KeptPending},
        {"/r/x.bmp", true, false, HandoverAction::KeptPending},
        {"", false, false, HandoverAction::Ignored},
        {"/r/a.bmp", false, false, HandoverAction::Ignored},
        {"/r/a_ph.bmp", false, false, HandoverAction::Ignored},
        {"/r/a_PH.TIF", false, false, HandoverAction::Opened},
        {"/r/Configuration Phase.tif", false, false, HandoverAction::Opened},
        {"/r/partNOPHASE.TIF", false, false, HandoverAction::Cleared},
        {"/r/a_ph.tif", false, true, HandoverAction::Queued},
        {"/r/a.bmp", false, true, HandoverAction::Ignored},
    };
    // A pending units dialog keeps any text, even an empty one. Otherwise a phase image opens, a
    // "NOPHASE" name clears the image and anything else is ignored; during a job only phase images
    // are queued.
    for (auto& c : cases)
        EXPECT_EQ(platform::DecideHandover(c.text, c.pending, c.job), c.action) << c.text;
    // "A_PH.TIF" is accepted and "A.TIF" is refused.
    EXPECT_TRUE(platform::IsPhaseImageCommandLine("/r/A_PH.TIF"));
    EXPECT_FALSE(platform::IsPhaseImageCommandLine("/r/A.TIF"));
}

TEST(Handover, ActsOnTheTarget)
{
    FakeTarget t;
    t.pending = true;
    // While the dialog is pending, each path is only handed to SetPendingFile.
    platform::HandleHandover("/r/one_ph.tif", t);
    platform::HandleHandover("/r/two_ph.tif", t); // the last one wins in the target
    t.pending = false;
    platform::HandleHandover("/r/img_PH.tif", t);
    // This name forgets the mask before loading, as the expected calls show.
    platform::HandleHandover("/r/Configuration Phase.tif", t);
    platform::HandleHandover("/r/partNoPhase.tif", t);
    // An image that is not a phase image makes no call at all.
    platform::HandleHandover("/r/other.png", t);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"pending /r/one_ph.tif", "pending /r/two_ph.tif", "load /r/img_PH.tif",
                                                 "forget mask", "load /r/Configuration Phase.tif", "clear"}));
}

TEST(Handover, APathArrivingDuringAJobWaitsForItsEnd)
{
    FakeTarget t;
    {
        platform::JobGuard batch("Batch Run");
        ASSERT_TRUE(batch.started());
        // During a job the path is queued and the target is not touched.
        EXPECT_EQ(platform::HandleHandover("/r/first_ph.tif", t), HandoverAction::Queued);
        EXPECT_EQ(platform::HandleHandover("/r/second_ph.tif", t), HandoverAction::Queued);
        EXPECT_TRUE(t.calls.empty()); // the image under the job is left alone
    }
    // Only the last queued path is loaded when the job ends; the first is dropped.
    EXPECT_EQ(t.calls, std::vector<std::string>{"load /r/second_ph.tif"});
}

// A start with nothing to open, during a job, comes forward once the job has
// ended; it never takes the place of a path that waits to be opened.
TEST(Handover, AStartWithNothingToOpenDuringAJobComesForwardAfterItAndKeepsTheWaitingPath)
{
    // Records BringForward, which the plain FakeTarget leaves unrecorded.
    struct Raising : FakeTarget {
        void BringForward() override { calls.push_back("forward"); }
    };
    const struct {
        std::vector<std::string> texts;
        std::vector<std::string> after;
    } cases[] = {
        {{""}, {"forward"}},
        {{"", "/r/first_ph.tif", "", "/r/notes.txt"}, {"load /r/first_ph.tif", "forward"}},
    };
    for (const auto& c : cases) {
        Raising t;
        {
            platform::JobGuard batch("Batch Run");
            ASSERT_TRUE(batch.started());
            for (const std::string& text : c.texts) platform::HandleHandover(text, t);
            EXPECT_TRUE(t.calls.empty()) << "came forward during the job";
        }
        EXPECT_EQ(t.calls, c.after);
    }
}

TEST(ScriptedServices, AQuestionFlowGetsTheScriptedAnswer)
{
    // A flow in the program's manner: ask, then act on the answer.
    auto confirmQuit = [] {
        return platform::ShowMessage("Are you sure you want to quit?", platform::kMsgQuestion, "Sorvanta") ==
               platform::kAnsYes;
    };
    // While this object lives, each ShowMessage call takes the next queued answer and is recorded.
    platform::ScriptedMessages messages;
    messages.queue(platform::kAnsNo);
    EXPECT_FALSE(confirmQuit());
    messages.queue(platform::kAnsYes);
    EXPECT_TRUE(confirmQuit());
    ASSERT_EQ(messages.records.size(), 2u);
    EXPECT_EQ(messages.records[0].text, "Are you sure you want to quit?");
    // The record keeps the style value that was passed, here kMsgQuestion.
    EXPECT_EQ(messages.records[0].style, 36);
    EXPECT_EQ(messages.records[0].title, "Sorvanta");
}

TEST(ScriptedServices, FileDialogsAndFolderBrowseAnswerFromTheScript)
{
    platform::FileDialogRequest save;
    save.kind = platform::FileDialogRequest::Save;
    save.title = "Save Legend";
    save.filter = "Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg)|*.jpg";
    save.filterIndex = 2;
    save.initialFolder = "/results";
    {
        platform::ScriptedDialogs dialogs;
        dialogs.queueFile("/results/a.jpg");
        // The second argument sets the filter index returned; without it, the request's own index
        // 2 comes back, as r1 shows.
        dialogs.queueFile("/results/b.bmp", 1);
        dialogs.queueFileCancel();
        auto r1 = platform::ShowFileDialog(save);
        EXPECT_TRUE(r1.confirmed);
        EXPECT_EQ(r1.path, "/results/a.jpg");
        EXPECT_EQ(r1.filterIndex, 2);
        EXPECT_EQ(platform::ShowFileDialog(save).filterIndex, 1);
        EXPECT_FALSE(platform::ShowFileDialog(save).confirmed);
        // Each call is recorded, including the one made after the script has run out, which makes
        // four requests.
        EXPECT_FALSE(platform::ShowFileDialog(save).confirmed); // script used up: cancelled
        ASSERT_EQ(dialogs.fileRequests.size(), 4u);
        EXPECT_EQ(dialogs.fileRequests[0].title, "Save Legend");
        EXPECT_EQ(dialogs.fileRequests[0].initialFolder, "/results");

        platform::FolderBrowseRequest browse;
        browse.prompt = "Select the folder containing the phase images to crop:";
        browse.initialFolder = "/results";
        dialogs.queueFolder("/data/run1");
        dialogs.queueFolderCancel();
        auto f1 = platform::BrowseForFolder(browse);
        EXPECT_TRUE(f1.confirmed);
        EXPECT_EQ(f1.folder, "/data/run1");
        EXPECT_FALSE(platform::BrowseForFolder(browse).confirmed);
        ASSERT_EQ(dialogs.folderRequests.size(), 2u);
        // BrowseForFolder fills in the title and root itself, since the request set only the
        // prompt and the initial folder.
        EXPECT_EQ(dialogs.folderRequests[0].title, "Browse For Folder");
        EXPECT_EQ(dialogs.folderRequests[0].root, "Desktop");
        EXPECT_EQ(dialogs.folderRequests[0].prompt, browse.prompt);
    }
    // Without a script and without the real dialogs installed: cancelled, nothing waits.
    EXPECT_FALSE(platform::ShowFileDialog(save).confirmed);
    EXPECT_FALSE(platform::BrowseForFolder({}).confirmed);
}

TEST(ScriptedServices, FilterTextsSplitIntoPairs)
{
    // The text splits at "|" into description and pattern pairs, and each pattern field keeps its
    // semicolons.
    auto f = platform::ParseFileFilter("Phase Images (*_ph.tif)|*_ph.tif;*_PH.TIF|All Files|*.*");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].description, "Phase Images (*_ph.tif)");
    EXPECT_EQ(f[0].patterns, "*_ph.tif;*_PH.TIF");
    EXPECT_EQ(f[1].patterns, "*.*");
    // An empty filter text gives no pairs.
    EXPECT_TRUE(platform::ParseFileFilter("").empty());
}
