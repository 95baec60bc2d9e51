// The files the kernel writes, each through the system's writer: its
// scratch files (made in the user's temporary folder by the writer's rules,
// held locked while the kernel needs them, cleared later only once their
// maker has ended, as the scratch folders of the same rules are), a store writing a file of the caller's (replaced whole
// or left as it was) and the error file (a line added by replacing it whole).
#include "platform/scratch_files.h"
#include "platform/tests/other_user.h"
#include "platform/write_rules.h"
#include "testsupport/testsupport.h"
#include "thumbctl/kernel/ipi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::TempDir;

namespace {

// TMPDIR set to a folder of the test's own for the test's length.
class KernelFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old, had_ = true;
        ::setenv("TMPDIR", tmp_.path().c_str(), 1);
        env_ = ipiOpenEnvironment(nullptr);
    }
    void TearDown() override
    {
        ipiCloseEnvironment(env_);
        if (had_) ::setenv("TMPDIR", saved_.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp_.path())) names.insert(e.path().filename().string());
        return names;
    }
    // A 10 x 3 picture of 8-bit samples in a file store (a scratch file when
    // `file` is empty).
    IPIOBJECT* Picture(const std::string& file = "")
    {
        std::vector<IPIATTRIBUTE> a = {{"xDimension", 10}, {"yDimension", 3}, {"repository", 83}};
        if (!file.empty()) a.push_back({"fileName", reinterpret_cast<IPIVALUE>(file.c_str())});
        return ipiCreateGenericImage(env_, "f", nullptr, a.data(), int(a.size()));
    }
    // Writes rows of `value` into the picture's store; the store's close code.
    int WriteRows(IPIOBJECT* o, uint8_t value)
    {
        IPISTORE* s = ipiOpenDataStore(env_, o, "w", 1);
        if (!s) return ipiGetError(env_);
        const std::vector<uint8_t> row(10, value);
        for (int y = 0; y < 3; ++y) ipiWriteLineBytes(env_, s, y * 10, row.data(), 10);
        return ipiCloseDataStore(env_, s);
    }
    TempDir tmp_{"kfiles-tmp"};
    IPIENVIRONMENT* env_ = nullptr;
    std::string saved_;
    bool had_ = false;
};

// The number in a scratch file's name ".vh<pid>_i<n>.tmp", read off the
// file's own name: the folder's random name may hold "_i" too.
unsigned NumberOf(const std::string& path)
{
    const std::string name = fs::path(path).filename().string();
    const size_t i = name.find("_i");
    return unsigned(std::stoul(name.substr(i + 2)));
}

// A child process that makes a scratch file of the kernel's and a scratch
// folder, says their names on `out` and waits to be ended.
pid_t HoldingChild(int out)
{
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const std::string file = ipiMakeTempFile();
    platform::ScratchFolder folder;
    folder.make();
    const std::string said = file + "\n" + folder.path() + "\n";
    if (::write(out, said.data(), said.size()) < 0) ::_exit(1);
    ::pause();
    ::_exit(0);
}

} // namespace

// A scratch file is the kernel's own, made in the temporary folder by the
// writer's rules and removed when its data is freed; names planted where
// the next one would go (links to a file of the user's, a file) are passed
// over and left as they are, as is every name that only resembles one.
TEST_F(KernelFiles, ScratchFilesPassOverPlantedNamesAndLeaveLookAlikes)
{
    TempDir other("kfiles-victim");
    const std::string victim = other.file("victim.txt");
    testsupport::WriteBytes(victim, {'k', 'e', 'e', 'p'});
    const std::string first = ipiMakeTempFile();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(fs::path(first).parent_path(), tmp_.path());
    EXPECT_TRUE(platform::IsProgramTemporary(fs::path(first).filename().string())) << first;
    const std::string stem = fs::path(first).filename().string();
    const std::string prefix = tmp_.file(stem.substr(0, stem.find("_i") + 2));
    const unsigned n = NumberOf(first);
    // The next names: a link, a chain of two links, a live writer's file (of
    // another process-number space: its lock is held).
    ::symlink(victim.c_str(), (prefix + std::to_string(n + 1) + ".tmp").c_str());
    ::symlink(victim.c_str(), tmp_.file("hop").c_str());
    ::symlink(tmp_.file("hop").c_str(), (prefix + std::to_string(n + 2) + ".tmp").c_str());
    const std::string held = prefix + std::to_string(n + 3) + ".tmp";
    testsupport::WriteBytes(held, {'m', 'i', 'n', 'e'});
    const int heldFd = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(heldFd, F_OFD_SETLK, &lock), 0);
    const std::vector<std::string> lookAlikes = {".vh12_i0.tmpx", ".vh1x_i0.tmp", "vh12_i0.tmp", ".vh12_ii0.tmp",
                                                 ".vh12_i.tmp", "ipi123456"};
    for (const std::string& name : lookAlikes) testsupport::WriteBytes(tmp_.file(name), {'x'});
    const std::set<std::string> before = Names();

    IPIOBJECT* o = Picture();
    ASSERT_EQ(WriteRows(o, 7), 0);
    const std::string made = o->fileName;
    EXPECT_EQ(before.count(fs::path(made).filename().string()), 0u) << made << " was a planted name";
    EXPECT_EQ(fs::file_size(made), 30u);
    EXPECT_EQ(ReadText(victim), "keep");
    std::set<std::string> now = Names();
    now.erase(fs::path(made).filename().string());
    EXPECT_EQ(now, before) << "every planted name and look-alike stays";
    EXPECT_EQ(ReadText(held), "mine");
    ipiDestroyObject(env_, o);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(ipiRemoveTempFile(first));
    EXPECT_FALSE(ipiRemoveTempFile(first)) << "once";
    now = Names();
    now.insert(stem);
    EXPECT_EQ(now, before);
    ::close(heldFd);
}

// A scratch file removed and replaced meanwhile (by a link, or another name
// of another file) is never written or read through, and the name put in
// its place is not the kernel's to remove.
TEST_F(KernelFiles, AScratchFileReplacedMeanwhileIsNeitherUsedNorRemoved)
{
    const std::string victim = tmp_.file("victim.txt");
    for (const bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "hard link" : "symbolic link");
        testsupport::WriteBytes(victim, {'k', 'e', 'e', 'p'});
        IPIOBJECT* o = Picture();
        ASSERT_EQ(WriteRows(o, 1), 0);
        const std::string name = o->fileName;
        ASSERT_EQ(0, ::unlink(name.c_str()));
        ASSERT_EQ(0, hardLink ? ::link(victim.c_str(), name.c_str()) : ::symlink(victim.c_str(), name.c_str()));
        for (const char* mode : {"w", "r"}) {
            IPISTORE* s = ipiOpenDataStore(env_, o, mode, 1);
            EXPECT_EQ(nullptr, s) << mode;
            if (s) ipiCloseDataStore(env_, s);
        }
        ipiDestroyObject(env_, o);
        EXPECT_EQ(ReadText(victim), "keep");
        EXPECT_TRUE(fs::exists(fs::symlink_status(name))) << "the planted name stays";
        fs::remove(name);
    }
}

// A scratch file or folder whose maker lives stays, whoever makes the next
// one; once the maker is killed, the next maker clears both.
TEST_F(KernelFiles, AKilledMakersScratchIsClearedOnlyOnceItsLockIsFree)
{
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = HoldingChild(pipe[1]);
    ASSERT_GT(child, 0);
    ::close(pipe[1]);
    std::string said;
    char c;
    while (std::count(said.begin(), said.end(), '\n') < 2 && ::read(pipe[0], &c, 1) == 1) said += c;
    ::close(pipe[0]);
    const std::string file = said.substr(0, said.find('\n'));
    const std::string folder = said.substr(file.size() + 1, said.size() - file.size() - 2);
    ASSERT_TRUE(fs::is_regular_file(file)) << said;
    ASSERT_TRUE(fs::is_directory(folder)) << said;
    testsupport::WriteBytes(folder + "/classes.reg", {'r'});

    const std::string mine = ipiMakeTempFile();
    EXPECT_TRUE(fs::exists(file)) << "a live maker's scratch file stays";
    EXPECT_TRUE(fs::exists(folder + "/classes.reg")) << "a live maker's scratch folder stays";
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(fs::exists(file)) << "nothing clears it until the next maker";

    const std::string next = ipiMakeTempFile();
    EXPECT_FALSE(fs::exists(file)) << "the killed maker's scratch file is cleared";
    EXPECT_FALSE(fs::exists(folder)) << "the killed maker's scratch folder is cleared";
    EXPECT_TRUE(fs::exists(mine)) << "this process's own stays";
    EXPECT_TRUE(ipiRemoveTempFile(mine));
    EXPECT_TRUE(ipiRemoveTempFile(next));
}

// A store writing a file of the caller's goes through the system's writer:
// through a chain of two links to the file they name (the links stay), the
// mode kept, nothing left beside it; a read-only file is refused and stays.
TEST_F(KernelFiles, AStoreWritesTheCallersFileWholeThroughTheWriter)
{
    TempDir dir("kfiles-out");
    const std::string real = dir.file("real.raw"), hop = dir.file("hop"), link = dir.file("pic.raw");
    testsupport::WriteBytes(real, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink(real, hop);
    fs::create_symlink(hop, link);
    IPIOBJECT* o = Picture(link);
    ASSERT_EQ(WriteRows(o, 5), 0);
    EXPECT_EQ(ReadText(real), std::string(30, '\5'));
    EXPECT_TRUE(fs::is_symlink(link) && fs::is_symlink(hop));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Rewritten in part: the rest of the file is what it was.
    {
        IPISTORE* s = ipiOpenDataStore(env_, o, "w", 1);
        ASSERT_NE(s, nullptr);
        const uint8_t row[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(ipiWriteLineBytes(env_, s, 10, row, 4), 0);
        EXPECT_EQ(ipiCloseDataStore(env_, s), 0);
    }
    EXPECT_EQ(ReadText(real), std::string(10, '\5') + std::string(4, '\11') + std::string(16, '\5'));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3) << "nothing left";

    const std::string locked = dir.file("locked.raw");
    testsupport::WriteBytes(locked, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    EXPECT_EQ(WriteRows(Picture(locked), 5), 25) << "a read-only file is refused";
    EXPECT_EQ(ReadText(locked), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4) << "nothing left";
}

// A line is added to the error file by replacing it whole: a link is
// written through, the mode kept; a read-only file and a pipe stay as they are.
TEST_F(KernelFiles, TheErrorFileGetsItsLineThroughTheWriter)
{
    testsupport::HangGuard guard;   // a pipe that would be waited on ends the test, not the run
    TempDir dir("kfiles-err");
    const std::string real = dir.file("errors.txt"), link = dir.file("link.txt");
    testsupport::WriteBytes(real, {'a', '\r', '\n'});
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    fs::create_symlink(real, link);
    ipiWriteErrorMessage(link.c_str(), 25);
    EXPECT_EQ(ReadText(real), "a\r\nipi: File Open Failure\r\n");
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
    ipiWriteErrorMessage(real.c_str(), 22);
    EXPECT_EQ(ReadText(real), "a\r\nipi: File Open Failure\r\n") << "a read-only file is left alone";
    const std::string pipe = dir.file("pipe");
    testsupport::MakeFifo(pipe);
    ipiWriteErrorMessage(pipe.c_str(), 22);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3) << "nothing left";
}

// Two processes adding lines to one error file at once: each line is kept,
// none lost to the other's replacement of the file.
TEST_F(KernelFiles, TwoWritersOfOneErrorFileKeepEveryLine)
{
    TempDir dir("kfiles-two");
    const std::string errors = dir.file("errors.txt");
    testsupport::WriteBytes(errors, {'a', '\r', '\n'});
    constexpr int kLines = 40;
    std::vector<pid_t> children;
    for (const int code : {22, 25}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kLines; ++i) ipiWriteErrorMessage(errors.c_str(), code);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    const std::string text = ReadText(errors);
    auto count = [&](const std::string& line) {
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("ipi: Syntactical error within data stream\r\n"), kLines);
    EXPECT_EQ(count("ipi: File Open Failure\r\n"), kLines);
    EXPECT_EQ(text.rfind("a\r\n", 0), 0u);
}

// Past the file-size limit (the system's signal for it left to its default
// action) each write fails as on a full disk: the process lives, the file
// stays as it was and nothing is left beside it or in the temporary folder.
TEST_F(KernelFiles, AWritePastTheFileSizeLimitFailsAndLeavesNothing)
{
    TempDir dir("kfiles-limit");
    const std::string picture = dir.file("pic.raw"), errors = dir.file("errors.txt");
    testsupport::WriteBytes(picture, {'k', 'e', 'e', 'p'});
    testsupport::WriteBytes(errors, {'k', 'e', 'e', 'p'});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        IPIENVIRONMENT* env = ipiOpenEnvironment(errors.c_str());
        const std::string name = picture;
        IPIATTRIBUTE a[] = {{"xDimension", 10}, {"yDimension", 3}, {"repository", 83},
                            {"fileName", reinterpret_cast<IPIVALUE>(name.c_str())}};
        IPIOBJECT* o = ipiCreateGenericImage(env, "f", nullptr, a, 4);
        IPISTORE* s = ipiOpenDataStore(env, o, "w", 1);
        const int own = s ? ipiCloseDataStore(env, s) : -2;
        IPIOBJECT* t = ipiCreateGenericImage(env, "t", nullptr, a, 3);
        s = ipiOpenDataStore(env, t, "w", 1);
        const int scratch = s ? ipiCloseDataStore(env, s) : -2;
        ipiCloseEnvironment(env);
        ::_exit(own == -1 && scratch == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "both writes report the failure";
    EXPECT_EQ(ReadText(picture), "keep");
    EXPECT_EQ(ReadText(errors), "keep") << "no half line";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "nothing left";
    EXPECT_EQ(Names(), std::set<std::string>{dir.path().filename().string()}) << "no scratch file left";
}

// A scratch folder passes over a link planted at its next name (to a folder
// of the user's): nothing is made or removed through it, and it stays; the
// folder made is removed with what it holds, never what a link in it names.
TEST_F(KernelFiles, AScratchFolderPassesOverAPlantedLinkAndRemovesOnlyItsOwn)
{
    TempDir other("kfiles-victim-folder");
    const std::string victim = other.path().string();
    testsupport::WriteBytes(victim + "/mine.txt", {'k', 'e', 'e', 'p'});
    std::string first;
    {
        platform::ScratchFolder folder;
        ASSERT_TRUE(folder.make());
        first = folder.path();
        struct stat st {};
        ASSERT_EQ(0, ::stat(first.c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 07777) << "a scratch folder is the user's alone";
    }
    EXPECT_FALSE(fs::exists(first));
    const std::string stem = fs::path(first).filename().string();
    const size_t bar = stem.find("_d") + 2;
    const unsigned n = unsigned(std::stoul(stem.substr(bar)));
    const std::string planted = tmp_.file(stem.substr(0, bar) + std::to_string(n + 1) + ".tmp");
    fs::create_directory_symlink(victim, planted);
    {
        platform::ScratchFolder folder;
        ASSERT_TRUE(folder.make());
        EXPECT_NE(folder.path(), planted);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder.path())));
        fs::create_directory_symlink(victim, folder.path() + "/inside");
        testsupport::WriteBytes(folder.path() + "/classes.reg", {'r'});
    }
    EXPECT_TRUE(fs::is_symlink(planted)) << "the planted link stays";
    EXPECT_EQ(ReadText(victim + "/mine.txt"), "keep") << "nothing removed through a link";
    const std::set<std::string> left = {fs::path(planted).filename().string(), fs::path(victim).filename().string()};
    EXPECT_EQ(Names(), left) << "nothing else left";
}

// A folder named as a scratch folder, abandoned (nothing holds it), is
// cleared only when it is this user's own: another user's stays with what
// it holds, whoever may remove it.
TEST_F(KernelFiles, AnAbandonedLookingScratchFolderOfAnotherUserStays)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the other user is a real second uid";
    const uid_t other = othertest::UnusedUid();
    const std::string theirs = tmp_.file(".vh1_d0.tmp"), mine = tmp_.file(".vh1_d1.tmp");
    for (const std::string& folder : {theirs, mine}) {
        fs::create_directory(folder);
        testsupport::WriteBytes(folder + "/kept.txt", {'k'});
    }
    ASSERT_EQ(0, ::chown(theirs.c_str(), other, other));
    platform::RemoveAbandonedScratch(tmp_.path().string());
    EXPECT_TRUE(fs::exists(theirs + "/kept.txt")) << "another user's folder stays";
    EXPECT_FALSE(fs::exists(mine)) << "this user's abandoned folder is cleared";
}

// The error file's turn is a lock any reader of the file could take: one
// held by a user who may not write into the file's folder keeps no writer
// waiting. As root, with a real second user.
TEST_F(KernelFiles, AReadersLockOnTheErrorFileKeepsNoWriterWaiting)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the other user is a real second uid";
    testsupport::HangGuard guard;
    TempDir dir("kfiles-turn", 0755);
    const std::string errors = dir.file("errors.txt");
    testsupport::WriteBytes(errors, {'a', '\r', '\n'});
    ASSERT_EQ(::chmod(errors.c_str(), 0644), 0);
    othertest::Holder reader(othertest::UnusedUid(), [errors] {
        const int fd = ::open(errors.c_str(), O_RDONLY);
        return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
    ASSERT_TRUE(reader.Running());
    ipiWriteErrorMessage(errors.c_str(), 25);
    EXPECT_EQ(ReadText(errors), "a\r\nipi: File Open Failure\r\n");
}
