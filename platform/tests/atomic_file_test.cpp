// The one writer's own mechanisms: its exclusive temporary names, links
// written through only when no other user could have planted them, the
// target judged again before the rename, and the clearing of abandoned
// temporary files only.
#include "platform/atomic_file.h"
#include "platform/folder_lock.h"
#include "platform/link_follower.h"
#include "platform/write_rules.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Holds a whole-file lock on `path` as a live writer does.
int HoldLock(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// A writer in another process: a child holds the lock of `path` until the
// returned pipe is closed; it has taken the lock when this returns.
struct OtherProcessHolding {
    explicit OtherProcessHolding(const std::string& path)
        : OtherProcessHolding(std::function<bool()>([path] { return HoldLock(path) >= 0; }))
    {
    }
    // A child that holds what `take` took (true once it has).
    explicit OtherProcessHolding(const std::function<bool()>& take)
    {
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(done[1]);   // its read ends when the parent closes its end
            const char ok = take() ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            // Until the parent lets go, with a guard that only ends a hung test.
            pollfd until {done[0], POLLIN, 0};
            (void)::poll(&until, 1, 60000);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        char ok = '0';
        held = ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
        release = done[1];
    }
    ~OtherProcessHolding()
    {
        if (release >= 0)
            ::close(release);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
    int release = -1;
    bool held = false;
};

// The number in a temporary name ".vh<pid>_s<n>.tmp".
unsigned Counter(const std::string& temporary)
{
    const std::string name = fs::path(temporary).filename().string();
    const size_t s = name.find("_s");
    return unsigned(std::stoul(name.substr(s + 2)));
}

std::string TemporaryNumbered(const std::string& folder, unsigned n)
{
    return folder + "/.vh" + std::to_string(::getpid()) + "_s" + std::to_string(n) + ".tmp";
}

} // namespace

// Whatever stands at the writer's next temporary names (a link to a file of
// the user's, a dangling link, a folder, a live writer's file) is passed
// over, never opened: the write lands in a fresh name and everything
// planted stays as it was.
TEST(AtomicFile, PassesOverWhatStandsAtItsNextTemporaryNames)
{
    testsupport::TempDir dir("planted");
    const std::string folder = dir.path().string(), target = dir.file("out.txt"), victim = dir.file("victim.txt");
    testsupport::WriteBytes(victim, {'m', 'i', 'n', 'e'});
    unsigned next = 0;
    {
        platform::AtomicFile probe;
        ASSERT_TRUE(probe.open(target)) << probe.error();
        next = Counter(probe.temporary()) + 1;
    }
    const std::string toVictim = TemporaryNumbered(folder, next), dangling = TemporaryNumbered(folder, next + 1),
                      aFolder = TemporaryNumbered(folder, next + 2), live = TemporaryNumbered(folder, next + 3);
    ASSERT_EQ(::symlink(victim.c_str(), toVictim.c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("made-through-a-link").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(::mkdir(aFolder.c_str(), 0700), 0);
    testsupport::WriteBytes(live, {'l', 'i', 'v', 'e'});
    const int liveLock = HoldLock(live);
    ASSERT_GE(liveLock, 0);

    platform::AtomicFile file;
    ASSERT_TRUE(file.open(target)) << file.error();
    EXPECT_EQ(Counter(file.temporary()), next + 4) << file.temporary();
    ASSERT_TRUE(file.write("new") && file.commit()) << file.error();
    ::close(liveLock);

    EXPECT_EQ(testsupport::ReadText(target), "new");
    EXPECT_EQ(testsupport::ReadText(victim), "mine");
    EXPECT_EQ(testsupport::ReadText(live), "live");
    EXPECT_FALSE(Exists(dir.file("made-through-a-link")));
    for (const std::string& planted : {toVictim, dangling, aFolder, live})
        EXPECT_TRUE(Exists(planted)) << planted;
}

// A chain of two links (absolute, then relative into a third folder) is
// written through to the file at its end: both links stay links, the file
// keeps its mode, and the temporary file is made beside that file.
TEST(AtomicFile, WritesThroughAChainOfTwoLinks)
{
    testsupport::TempDir dir("chain");
    for (const char* sub : {"a", "b", "c"})
        fs::create_directories(dir.file(sub));
    const std::string real = dir.file("c/real.txt"), second = dir.file("b/second"), first = dir.file("a/first");
    testsupport::WriteBytes(real, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("../c/real.txt", second.c_str()), 0);
    ASSERT_EQ(::symlink(second.c_str(), first.c_str()), 0);

    platform::AtomicFile file;
    ASSERT_TRUE(file.open(first)) << file.error();
    EXPECT_EQ(fs::path(file.temporary()).parent_path(), fs::path(dir.file("b/../c")));
    ASSERT_TRUE(file.write("new") && file.commit()) << file.error();
    EXPECT_EQ(testsupport::ReadText(real), "new");
    EXPECT_TRUE(fs::is_symlink(first));
    EXPECT_TRUE(fs::is_symlink(second));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    for (const char* sub : {"a", "b", "c"})
        for (const auto& e : fs::directory_iterator(dir.file(sub)))
            EXPECT_FALSE(platform::IsProgramTemporary(e.path().filename().string())) << e.path();
}

// A file is read-only when its mode grants nobody write permission: one that
// only its group, or only everyone else, may write is still replaced by root
// (who passes the access check); one no one may write never is.
TEST(WriteRules, AFileIsReadOnlyOnlyWhenItsModeGrantsNobodyWrite)
{
    testsupport::TempDir dir("read-only");
    const std::string path = dir.file("f.txt");
    testsupport::WriteBytes(path, {'x'});
    const struct {
        mode_t mode;
        bool readOnly;
        bool needsRoot;   // writable by others than its owner only
    } cases[] = {{0444, true, false}, {0644, false, false}, {0464, false, true}, {0446, false, true}};
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(platform::TargetProblem(path), c.readOnly ? "The file is read-only." : "");
    }
}

// Only a temporary file its writer abandoned goes: one whose lock nobody
// holds, whatever process number its name carries (this process's too: a
// writer in another process-number space may have had it). A live writer's
// file stays, in this process or another, and so does everything that
// merely resembles a temporary file, a link of that name (and what it
// names), a pipe and a folder.
TEST(WriteRules, RemovesOnlyTemporaryFilesTheirWritersAbandoned)
{
    testsupport::HangGuard guard;   // a pipe that would be waited on ends the test, not the run
    testsupport::TempDir dir("abandoned");
    const std::string folder = dir.path().string() + "/", own = std::to_string(::getpid());
    const std::vector<std::string> abandoned = {".vh123_s4.tmp", ".vh99_0.tmp", ".vh" + own + "_s7.tmp", ".vh1_x12.tmp"};
    const std::vector<std::string> alike = {".vh12_notes.tmp", ".vh12_s3.tmp~", "vh12_s3.tmp",  ".vh_3.tmp",
                                            ".vhx_3.tmp",      ".vh12_s.tmp",   ".vh12_ss3.tmp", ".vh12_3.txt",
                                            ".VH12_3.tmp",     ".vh12_S3.tmp",  ".vh12_3.tmp.d", ".vh12_-3.tmp"};
    for (const auto& names : {abandoned, alike})
        for (const std::string& name : names)
            testsupport::WriteBytes(folder + name, {'x'});
    const std::string liveHere = folder + ".vh" + own + "_s8.tmp", liveThere = folder + ".vh77_s1.tmp";
    testsupport::WriteBytes(liveHere, {'x'});
    testsupport::WriteBytes(liveThere, {'x'});
    OtherProcessHolding there(liveThere);   // first: the child holds no descriptor of this process's
    ASSERT_TRUE(there.held);
    const int hereLock = HoldLock(liveHere);
    ASSERT_GE(hereLock, 0);
    const std::string victim = dir.file("victim.txt"), link = folder + ".vh5_s1.tmp", pipe = folder + ".vh6_s1.tmp",
                      sub = folder + ".vh7_s1.tmp";
    testsupport::WriteBytes(victim, {'v'});
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);

    EXPECT_EQ(platform::RemoveAbandonedTemporaries(folder), int(abandoned.size()));
    ::close(hereLock);
    for (const std::string& name : abandoned)
        EXPECT_FALSE(Exists(folder + name)) << name;
    for (const std::string& name : alike)
        EXPECT_TRUE(Exists(folder + name)) << name;
    for (const std::string& kept : {liveHere, liveThere, victim, link, pipe, sub})
        EXPECT_TRUE(Exists(kept)) << kept;
    EXPECT_EQ(platform::RemoveAbandonedTemporaries(dir.path().string()), 1) << "the file whose lock was let go";
    EXPECT_TRUE(Exists(liveThere));
}

// A save in another process-number space (a container; another machine on
// a shared folder) never takes this writer's live temporary file for
// abandoned, though this process's number means nothing there: the
// writer's lock, not its number, says it lives.
TEST(AtomicFile, ASaveInAnotherProcessNumberSpaceLeavesALiveTemporaryAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a new process-number space needs root";
    testsupport::TempDir dir("namespace");
    platform::AtomicFile file;
    ASSERT_TRUE(file.open(dir.file("mine.txt"))) << file.error();
    ASSERT_TRUE(file.write("mine"));
    int code = -1;
    const std::string said = testsupport::Shell("unshare --pid --fork " + testsupport::Quoted(std::string(SORVANTA_BIN_DIR) +
                                                    "/mkphase") + " --size 16x16 " + testsupport::Quoted(dir.file("other_ph.tif")) + " 2>&1",
                                                &code);
    if (code != 0 && said.find("unshare") != std::string::npos)
        GTEST_SKIP() << said;
    ASSERT_EQ(code, 0) << said;
    EXPECT_TRUE(Exists(dir.file("other_ph.tif")));
    EXPECT_TRUE(Exists(file.temporary()));
    ASSERT_TRUE(file.commit()) << file.error();
    EXPECT_EQ(testsupport::ReadText(dir.file("mine.txt")), "mine");
}

// What stands at the target is judged again just before the rename, however
// long the save took: a file made read-only or replaced by a pipe in the
// meantime is not replaced, a link made to lead elsewhere is not written
// through to either file, and the mode the new file keeps is the one the
// file has then.
TEST(AtomicFile, WhatStandsAtTheTargetIsJudgedAgainJustBeforeTheRename)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& target, const std::string& other, const std::string& link)> meanwhile;
        bool written;
        mode_t mode;   // of the target after the commit
    };
    const std::vector<Case> cases = {
        {"made read-only", [](const std::string& t, auto&, auto&) { ::chmod(t.c_str(), 0444); }, false, 0444},
        {"replaced by a pipe",
         [](const std::string& t, auto&, auto&) {
             ::unlink(t.c_str());
             ::mkfifo(t.c_str(), 0600);
         },
         false, 0600},
        {"given another mode", [](const std::string& t, auto&, auto&) { ::chmod(t.c_str(), 0640); }, true, 0640},
        {"its link made to lead to another file",
         [](auto&, const std::string& other, const std::string& link) {
             ::unlink(link.c_str());
             (void)::symlink(other.c_str(), link.c_str());
         },
         false, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir("again");
        const std::string target = dir.file("target.txt"), other = dir.file("other.txt"), link = dir.file("link");
        for (const std::string& f : {target, other}) {
            testsupport::WriteBytes(f, {'o', 'l', 'd'});
            ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
        }
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        platform::AtomicFile file;
        ASSERT_TRUE(file.open(link)) << file.error();
        ASSERT_TRUE(file.write("new"));
        platform::SetBeforeRenameHook([&](const std::string&) { c.meanwhile(target, other, link); });
        const bool committed = file.commit();
        platform::SetBeforeRenameHook(nullptr);
        EXPECT_EQ(committed, c.written) << file.error();
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (S_ISREG(st.st_mode)) EXPECT_EQ(testsupport::ReadText(target), c.written ? "new" : "old");
        EXPECT_EQ(testsupport::ReadText(other), "old");
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(platform::IsProgramTemporary(e.path().filename().string())) << e.path();
    }
}

// A link put in the target's place after the links on the way were judged
// again, just before the rename: the new file takes nothing of the file the
// link names (its mode, and as root its owner), and that file stays as it was.
TEST(AtomicFile, ALinkSwappedInAfterTheLastLinkCheckLendsTheNewFileNothing)
{
    const bool root = ::geteuid() == 0;
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "written through a link" : "written by its name");
        testsupport::TempDir dir("swapped");
        const std::string target = dir.file("target.txt"), theirs = dir.file("theirs.txt"), link = dir.file("link");
        testsupport::WriteBytes(target, {'o', 'l', 'd'});
        testsupport::WriteBytes(theirs, {'t', 'h', 'e', 'i', 'r', 's'});
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), 0646), 0);
        if (root) {
            ASSERT_EQ(::chown(theirs.c_str(), 4321, 4321), 0);
        }
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        platform::AtomicFile file;
        ASSERT_TRUE(file.open(throughLink ? link : target)) << file.error();
        ASSERT_TRUE(file.write("new"));
        platform::SetAfterLinkCheckHook([&](const std::string& t) {
            ::unlink(t.c_str());
            (void)::symlink(theirs.c_str(), t.c_str());
        });
        const bool committed = file.commit();
        platform::SetAfterLinkCheckHook(nullptr);
        EXPECT_FALSE(committed);
        struct stat at {}, them {};
        ASSERT_EQ(::lstat(target.c_str(), &at), 0);
        EXPECT_TRUE(S_ISLNK(at.st_mode)) << "mode " << std::oct << (at.st_mode & 07777) << " owner " << at.st_uid;
        ASSERT_EQ(::lstat(theirs.c_str(), &them), 0);
        EXPECT_EQ(them.st_mode & 07777, 0646u);
        EXPECT_EQ(testsupport::ReadText(theirs), "theirs");
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(platform::IsProgramTemporary(e.path().filename().string())) << e.path();
    }
}

// Another process takes the lock of the writer's new temporary file in the
// moment between its making and its locking, and holds it: the writer never
// waits on it but writes through another name, and leaves nothing behind.
TEST(AtomicFile, ALockTakenOnItsNewTemporaryFileMakesTheWriterTakeAnotherName)
{
    testsupport::TempDir dir("taken");
    std::unique_ptr<OtherProcessHolding> holding;
    std::string first;
    platform::SetTemporaryMadeHook([&](const std::string& name) {
        if (holding) return;
        first = name;
        holding = std::make_unique<OtherProcessHolding>(name);
    });
    platform::AtomicFile file;
    const bool opened = file.open(dir.file("out.txt"));
    platform::SetTemporaryMadeHook(nullptr);
    ASSERT_TRUE(holding && holding->held);
    ASSERT_TRUE(opened) << file.error();
    EXPECT_NE(file.temporary(), first);
    ASSERT_TRUE(file.write("new") && file.commit()) << file.error();
    holding.reset();
    EXPECT_EQ(testsupport::ReadText(dir.file("out.txt")), "new");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"out.txt"});
}

// A folder's batch lock, between processes: a run keeps another run and
// every writer out, a writer keeps a run out. Where others may open the
// folder (0755) a lock file only its writers may open decides as well: it
// is left by a run that was killed and taken again, made anew when others
// may open it, and removed by the last holder; where only its owner may
// open it (0700) none is made.
TEST(FolderLock, RunsAndWritersKeepEachOtherOutAndTheLockFileGoesWithTheLastHolder)
{
    struct Case {
        const char* what;
        mode_t folderMode;
        mode_t leftMode;   // of a lock file found there (0: none)
    };
    const std::vector<Case> cases = {{"closed folder", 0700, 0},
                                     {"open folder", 0755, 0},
                                     {"a lock file left there", 0755, 0600},
                                     {"a lock file others may open", 0755, 0644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir("lockfile");
        const std::string folder = dir.file("f"), lockFile = folder + "/.batch-run.lock";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        if (c.leftMode) {
            testsupport::WriteBytes(lockFile, {});
            ASSERT_EQ(::chmod(lockFile.c_str(), c.leftMode), 0);
        }
        const auto run = [folder] { return (new platform::FolderLock)->acquire(folder); };
        {
            OtherProcessHolding otherRun([&run] { return run() == platform::FolderLock::Result::Held; });
            ASSERT_TRUE(otherRun.held);
            platform::FolderLock mine;
            EXPECT_EQ(mine.acquire(folder), platform::FolderLock::Result::Busy);
            platform::AtomicFile file;
            EXPECT_FALSE(file.open(folder + "/a.txt"));
            EXPECT_EQ(file.error(), platform::kFolderBusyWriteText);
            struct stat st {};
            EXPECT_EQ(::lstat(lockFile.c_str(), &st) == 0, c.folderMode == 0755);
            if (c.folderMode == 0755) {
                EXPECT_EQ(st.st_mode & 07777, 0600u);
            }
        }
        {
            platform::AtomicFile file;
            ASSERT_TRUE(file.open(folder + "/b.txt")) << file.error();
            OtherProcessHolding otherRun([&run] { return run() == platform::FolderLock::Result::Held; });
            EXPECT_FALSE(otherRun.held);
            ASSERT_TRUE(file.write("b") && file.commit()) << file.error();
        }
        {
            platform::FolderLock mine;
            EXPECT_EQ(mine.acquire(folder), platform::FolderLock::Result::Held);
        }
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"b.txt"});
    }
}

// The follower judges every link on the way: a link in a folder others may
// write (a sticky one everyone may write too), one whose way to its target
// passes such a folder, a folder link among the path's parts, a missing
// target in a sticky folder (anyone could make it first) and a chain too
// long are refused, naming the link; a link of this user's own in its own
// folders, also to its own file in a sticky folder, is followed, and a path
// without links is left as it is.
TEST(LinkFollower, EveryLinkOnTheWayIsJudgedAndARefusalNamesIt)
{
    testsupport::TempDir dir("follow");
    const std::string own = dir.file("own"), open = dir.file("open"), sticky = dir.file("sticky");
    fs::create_directories(own);
    for (const auto& [folder, mode] : {std::pair{open, 0777}, std::pair{sticky, 01777}}) {
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), mode_t(mode)), 0);
    }
    testsupport::WriteBytes(own + "/file", {'x'});
    testsupport::WriteBytes(sticky + "/mine", {'x'});
    fs::create_symlink("file", own + "/near");
    fs::create_symlink(sticky + "/mine", own + "/to-sticky-mine");
    fs::create_symlink(sticky + "/none-yet", own + "/to-sticky-none");
    fs::create_symlink(open + "/x", own + "/to-open");
    fs::create_symlink(own + "/file", sticky + "/planted");
    fs::create_symlink(sticky + "/planted", own + "/to-planted");
    fs::create_symlink(own, sticky + "/folder-link");
    for (int k = 0; k < 41; ++k)
        fs::create_symlink(k < 40 ? "c" + std::to_string(k + 1) : "file", own + "/c" + std::to_string(k));
    struct Case {
        std::string path;
        std::string target;   // "" when refused
        std::string says;     // part of the refusal
    };
    const std::vector<Case> cases = {
        {own + "/file", own + "/file", ""},
        {own + "/near", own + "/file", ""},
        {own + "/to-sticky-mine", sticky + "/mine", ""},
        {own + "/c1", own + "/file", ""},
        {own + "/c0", "", "The link " + own + "/c40 is not followed: Too many levels of symbolic links."},
        {own + "/to-sticky-none", "", "may write " + sticky + ", a folder on the way to its target"},
        {own + "/to-open", "", "The link " + own + "/to-open is not followed: users other than its owner may write " +
                                   open + ", a folder on the way to its target."},
        {sticky + "/planted", "", "The link " + sticky + "/planted is not followed: users other than its owner may "
                                  "write its folder " + sticky + "."},
        {sticky + "/folder-link/file", "", "The link " + sticky + "/folder-link is not followed"},
        // A sound first link does not vouch for the next one of its chain.
        {own + "/to-planted", "", "The link " + sticky + "/planted is not followed: users other than its owner "
                                   "may write its folder " + sticky + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const platform::FollowedPath f = platform::FollowLinks(c.path);
        if (c.target.empty()) {
            EXPECT_NE(f.refusal.find(c.says), std::string::npos) << f.refusal;
            EXPECT_NE(platform::ReplaceProblem(c.path), "");
        } else {
            EXPECT_EQ(f.refusal, "");
            EXPECT_EQ(fs::path(f.target).lexically_normal(), fs::path(c.target));
        }
    }
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
    const std::string theirs = own + "/theirs";
    fs::create_symlink("file", theirs);
    ASSERT_EQ(::lchown(theirs.c_str(), 61999, 61999), 0);
    EXPECT_EQ(platform::FollowLinks(theirs).refusal,
              "The link " + theirs + " is not followed: it belongs to another user (uid 61999).");
}
