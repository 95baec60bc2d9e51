// Every writer of a whole file a user names, tools and window saves alike,
// against each rule of the program's one writer (platform::AtomicFile), which the
// analysis library's data files are written by too: a link is written through to its
// target; a file nobody may write is refused and left as it was; the mode is
// kept; a hidden file planted beside the target is never followed; two
// writers of one name never share a temporary file; nothing is left behind;
// the stale temporary files of ended runs are cleared in the folder actually
// written to; and every file is synced before it is renamed into place.
//
// The test program stands between the writers in this process and the C
// library's fsync and rename (the analysis library, loaded by file name,
// binds to them too): it records each sync and each rename, and lets a test
// act just before a rename.
#include "app/batch/table.h"
#include "platform/atomic_file.h"
#include "platform/folder_lock.h"
#include "platform/regular_file.h"
#include "app/core/runtime.h"
#include "app/editor/core/image_files.h"
#include "app/editor/core/partition_file.h"
#include "app/outside/varnholde_calls.h"
#include "platform/folders.h"
#include "platform/strandel_binding.h"
#include "platform/tests/other_user.h"
#include "plots/charts/chartexport.h"
#include "testsupport/testsupport.h"
#include "thumbctl/kernel/ipi.h"
#include "tifflib/tests/tiff_fixtures.h"
#include "tools/synth/synth.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct FileEvent {
    std::string op;     // "fsync" or "rename"
    std::string path;   // the file synced, or renamed from
    std::string to;     // renamed to
};

std::mutex gEventsMutex;
// Never destroyed: a rename made while the program ends is still recorded safely.
std::vector<FileEvent>& gEvents = *new std::vector<FileEvent>;
std::function<void(const std::string& from, const std::string& to)> gBeforeRename;
bool gInHook = false;

void Record(FileEvent e)
{
    const std::lock_guard<std::mutex> lock(gEventsMutex);
    gEvents.push_back(std::move(e));
}

std::vector<FileEvent> TakeEvents()
{
    const std::lock_guard<std::mutex> lock(gEventsMutex);
    return std::exchange(gEvents, {});
}

// An absolute, link-free spelling of a path whose last part may be gone.
std::string Canonical(const std::string& path)
{
    const fs::path p = fs::absolute(path);
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
    return (folder / p.filename()).string();
}

} // namespace

extern "C" int fsync(int fd)
{
    const int rc = int(::syscall(SYS_fsync, fd));
    const int saved = errno;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (rc == 0 && n > 0) Record({"fsync", std::string(target, size_t(n)), ""});
    errno = saved;
    return rc;
}

extern "C" int rename(const char* from, const char* to)
{
    if (gBeforeRename && !gInHook) {
        gInHook = true;
        gBeforeRename(Canonical(from), Canonical(to));
        gInHook = false;
    }
    Record({"rename", Canonical(from), Canonical(to)});
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

// Set in a child process that writes as a second user: its programs are
// those that user may run.
bool gAsOtherUser = false;

std::string Bin(const std::string& name)
{
    return (gAsOtherUser ? othertest::ProgramsFolder() : testsupport::BinDir()) + "/" + name;
}

// The folders of the fixtures below, made when the test program starts (a
// folder first made in a child process, which ends without clearing up,
// would be left behind); a second user of a test reaches them too.
const testsupport::TempDir gToolHome("writers-home", 0700);
const testsupport::TempDir gImageFolder("writers-image", 0755);
const testsupport::TempDir gBmpFolder("writers-bmp", 0755);
// The folder that holds a tool's home, runtime folder and registry: a child
// that writes as a second user gives its tools one of that user's own.
std::string gToolHomeFolder = gToolHome.path().string();

// A tool run as a user runs it, with its own home and runtime folder.
bool RunTool(const std::string& command)
{
    const std::string& home = gToolHomeFolder;
    int rc = -1;
    testsupport::Shell("HOME=" + testsupport::Quoted(home + "/home") + " XDG_CONFIG_HOME=" + testsupport::Quoted(home + "/home/.config") +
                           " XDG_RUNTIME_DIR=" + testsupport::Quoted(home) + " SORVANTA_CLASS_REGISTRY=" +
                           testsupport::Quoted(home + "/classes.reg") + " " + command + " >/dev/null 2>&1",
                       &rc);
    return rc == 0;
}

const std::vector<uint8_t>& Pixels()
{
    static const std::vector<uint8_t> px = synth::WrapToPhase(
        16, 16, synth::ParseSurface("cylinder:0.002,8", 16, 16, nullptr), 10.0);
    return px;
}

// A 16 x 16 phase image sorvanta-analyze reads.
std::string PhaseImage()
{
    const std::string path = gImageFolder.file("in_ph.tif");
    if (!fs::exists(path) && strandel::WriteTIFFFile(path, 16, 16, synth::MakeHeader(10.0, 16, 16), Pixels().data()) != 0)
        return std::string();
    return path;
}

// A grey BMP ipidecode decodes.
std::string BmpImage()
{
    const std::string path = gBmpFolder.file("in.bmp");
    if (!fs::exists(path) && !editor::WriteGreyBmp(path, 16, 16, Pixels().data())) return std::string();
    return path;
}

std::vector<float> Heights()
{
    std::vector<float> v(12);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(i) * 0.25f;
    return v;
}

// One writer: the name it writes (in a folder of the test's choosing) and how
// it is made to write a path. `twin` is the same writing code run in this
// process, for a writer that runs as a process of its own (two writes of one
// name, one of each, must keep apart); `stale` a temporary name of the
// writer's own kind, left by a process that has ended (its pid replaces "P").
using WriteFn = std::function<bool(const std::string& path)>;

// A case of the table (a test's name) that a writer's own rule puts out of
// its reach, with the reason.
using NotApplicable = std::vector<std::pair<std::string, std::string>>;

struct Writer {
    Writer(std::string l, std::string n, WriteFn w, WriteFn t, std::string s, std::string sb = "", bool others = false,
           NotApplicable na = {})
        : label(std::move(l)), name(std::move(n)), write(std::move(w)), twin(std::move(t)), stale(std::move(s)),
          sub(std::move(sb)), writesOthers(others), notApplicable(std::move(na))
    {
    }
    std::string label;
    std::string name;
    std::function<bool(const std::string& path)> write;
    std::function<bool(const std::string& path)> twin;   // empty: `write` runs in this process
    std::string stale;
    std::string sub;           // a tool writing FOLDER/SUB/NAME: the sub-folder
    bool writesOthers = false; // a tool writing other files beside it
    NotApplicable notApplicable;
    bool inProcess() const { return !twin; }
};

bool TableWrite(const std::string& path)
{
    batch::TableWriter table;
    return table.open(path) && table.writeLine("GENERAL INFO") && table.writeLine("1 of 1") && table.commit();
}

// The image kernel writing a 10 x 3 picture into a file of the caller's
// through a file store (repository 83).
bool KernelStoreWrite(const std::string& path)
{
    IPIENVIRONMENT* env = ipiOpenEnvironment(nullptr);
    IPIATTRIBUTE a[] = {{"xDimension", 10}, {"yDimension", 3}, {"repository", 83},
                        {"fileName", reinterpret_cast<IPIVALUE>(path.c_str())}};
    IPIOBJECT* o = ipiCreateGenericImage(env, "f", nullptr, a, 4);
    IPISTORE* s = o ? ipiOpenDataStore(env, o, "w", 1) : nullptr;
    const uint8_t row[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    bool ok = s != nullptr;
    for (int y = 0; ok && y < 3; ++y) ok = ipiWriteLineBytes(env, s, y * 10, row, 10) == 0;
    if (s) ok = ipiCloseDataStore(env, s) == 0 && ok;
    ipiCloseEnvironment(env);
    return ok;
}

// The image kernel adding an error line to its error file: true when the
// file (a regular file) now ends with it.
bool KernelErrorFileWrite(const std::string& path)
{
    ipiWriteErrorMessage(path.c_str(), 25);
    std::string text;
    const std::string line = "ipi: File Open Failure\r\n";
    return platform::ReadRegularFile(path, 1 << 20, &text) && text.size() >= line.size() &&
           text.compare(text.size() - line.size(), line.size(), line) == 0;
}

bool PictureWrite(const std::string& path)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QString why;
    return charts::SavePicture(image, QString::fromStdString(path), charts::PictureFormat::Bmp, 100, &why);
}

// The cases the class registry's own rules put out of the table's reach. Its
// write is the system's writer, but a registry is never written where no
// lookup would use it, and the table's stand-in for a user's file ("keep",
// "run") is no registry: a damaged registry is never replaced.
NotApplicable RegistryOutOfReach()
{
    const std::string standIn = "the file the case replaces holds \"keep\", which is no registry, and a damaged "
                                "registry is never replaced (norvikel-regsvr's own tests replace real registries: ";
    return {
        {"WriteThroughALinkIntoTheTargetsFolderAndClearItsStaleTemporaries", standIn + "a link is written through)"},
        {"ReadOnlyFileIsRefusedAndAReplacedFileKeepsItsMode", standIn + "read-only refused, mode kept)"},
        {"AReplacedFileKeepsItsOwnerAndGroup",
         "a registry never keeps write permission for its group (the case's 0664): a lookup would not use it"},
        {"AReplacedFileKeepsItsAccessList", standIn + "no access list case there)"},
        {"ASetIdBitNeverPassesToTheWritersOwnUser",
         "a registry in a folder others may write (the case's 0777 folder) is never written: no lookup would use it"},
        {"AWritePastTheFileSizeLimitFailsAndTheWriterLives",
         standIn + "the file-size limit leaves the registry, its folder and its lock as they were)"},
        {"TwoWritersOfOneNameNeverShareATemporaryFile",
         "changes of one registry are ordered by its lock: a second change waits until the first is in place"},
        {"AFolderABatchRunWritesIntoTakesNoOtherWritersFile",
         "a registry's changes are ordered by its own lock, not by the folder's batch lock (the upgrade holds an "
         "installation's folder while a registration it runs writes there)"},
    };
}

// The writers the running test applies to: a row whose own rule puts the
// test out of its reach is left out of it, the reason said.
std::vector<Writer> AllWriters()
{
    static const std::vector<Writer> writers = [] {
        const std::string core = ".vhP_s0.tmp";
        auto tiff = [](const std::string& p) {
            return strandel::WriteTIFFFile(p, 16, 16, "hdr", Pixels().data()) == 0;
        };
        auto bytes = [](const std::string& p) { return core::WriteFileAtomically(p, "in-process bytes\n"); };
        auto text = [](const std::string& p) {
            const std::vector<float> v = Heights();
            return outside::SaveSingleAsText(v.data(), 3, 4, -1, p.c_str()) == 0;
        };
        auto binary = [](const std::string& p) {
            const std::vector<float> v = Heights();
            return outside::SaveSingleAsBinary(v.data(), 3, 4, 0, p.c_str()) == 0;
        };
        // Tools writing a folder of fixed names: the path names one of them.
        auto mkutility = [](const std::string& p) { return RunTool(testsupport::Quoted(Bin("mkutility")) + " " + testsupport::Quoted(fs::path(p).parent_path())); };
        auto parentOfSub = [](const std::string& p) { return testsupport::Quoted(fs::path(p).parent_path().parent_path()); };
        auto registry = [](const std::string& p) {
            return RunTool("SORVANTA_CLASS_REGISTRY=" + testsupport::Quoted(p) + " " + testsupport::Quoted(Bin("norvikel-regsvr")) + " register " +
                           testsupport::Quoted(Bin("libNorvikel.so")));
        };
        std::vector<Writer> w = {
            {"mkphase", "v_ph.tif", [](const std::string& p) { return RunTool(testsupport::Quoted(Bin("mkphase")) + " --size 16x16 " + testsupport::Quoted(p)); },
             tiff, core},
            {"mkutility sample image", "Configuration Phase.tif", mkutility, tiff, core, "", true},
            {"mkutility Diagonal.dat", "Diagonal.dat", mkutility, bytes, core, "", true},
            {"sorvanta-analyze --save", "out_ab.dat",
             [](const std::string& p) { return RunTool(testsupport::Quoted(Bin("sorvanta-analyze")) + " --save " + testsupport::Quoted(p) + " " + testsupport::Quoted(PhaseImage())); },
             text, core},
            {"sorvanta-icon", "sorvanta.png",
             [=](const std::string& p) { return RunTool(testsupport::Quoted(Bin("sorvanta-icon")) + " " + parentOfSub(p) + " 16"); }, bytes, core,
             "16"},
            {"kfixtures", "pattern-coded.kol1",
             [=](const std::string& p) { return RunTool(testsupport::Quoted(Bin("kfixtures")) + " " + parentOfSub(p)); }, bytes, core, "kol1",
             true},
            {"ipidecode -o", "out.bmp",
             [](const std::string& p) { return RunTool(testsupport::Quoted(Bin("ipidecode")) + " " + testsupport::Quoted(BmpImage()) + " 7 -o " + testsupport::Quoted(p)); },
             bytes, core},
            {"norvikel-tool extract", "page.tif",
             [](const std::string& p) {
                 return RunTool(testsupport::Quoted(Bin("norvikel-tool")) + " extract " + testsupport::Quoted(PhaseImage()) + " 1 " + testsupport::Quoted(p));
             },
             bytes, core},
            {"sorvanta-plot --out", "p_3D.bmp",
             [](const std::string& p) {
                 return RunTool(testsupport::Quoted(Bin("sorvanta-plot")) + " --kind legend --out " + testsupport::Quoted(p) + " " + testsupport::Quoted(PhaseImage()));
             },
             bytes, core},
            {"norvikel-tool grab", "grab.png",
             [](const std::string& p) {
                 return RunTool(testsupport::Quoted(Bin("norvikel-tool")) + " grab --source folder --path " +
                                testsupport::Quoted(fs::path(PhaseImage()).parent_path()) + " " + testsupport::Quoted(p));
             },
             bytes, core},
            {"editor partition file", "p.par",
             [](const std::string& p) {
                 return editor::WritePartitionFile(p, {model::Domain{0, 0, 8, 8, "a"}}, 16, 16);
             },
             nullptr, core},
            {"editor image save (TIFF)", "e_ph.tif",
             [](const std::string& p) { return editor::WriteTiffImage(p, 16, 16, "hdr", Pixels().data()); }, nullptr, core},
            {"editor image save (BMP)", "e_ph.bmp",
             [](const std::string& p) { return editor::WriteGreyBmp(p, 16, 16, Pixels().data()); }, nullptr, core},
            {"data file, text", "d_ab.dat", text, nullptr, core},
            {"data file, binary", "d_ab.bin", binary, nullptr, core},
            {"batch results table", "Batch Results for F (Abs).txt", TableWrite, nullptr, core},
            {"chart picture", "chart.bmp", PictureWrite, nullptr, core},
            {"program's writer", "settings.txt", bytes, nullptr, core},
            {"image kernel file store", "k.raw", KernelStoreWrite, nullptr, core},
            {"image kernel error file", "errors.txt", KernelErrorFileWrite, nullptr, core},
            {"class registry (norvikel-regsvr register)", "classes.reg", registry, registry, core, "", false,
             RegistryOutOfReach()},
        };
        return w;
    }();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<Writer> applying;
    for (const Writer& w : writers) {
        const auto out = std::find_if(w.notApplicable.begin(), w.notApplicable.end(),
                                      [&](const auto& na) { return na.first == test; });
        if (out == w.notApplicable.end()) applying.push_back(w);
        else std::printf("[ not applicable ] %s: %s\n", w.label.c_str(), out->second.c_str());
    }
    return applying;
}

// A folder to write in for one writer and one case: "WORK/<where>" holds the
// target (in the writer's sub-folder, when it has one).
std::string Folder(const testsupport::TempDir& dir, const Writer& w, const std::string& where)
{
    std::string folder = dir.file(where);
    if (!w.sub.empty()) folder += "/" + w.sub;
    fs::create_directories(folder);
    return folder;
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::string Text(const std::string& path) { return testsupport::ReadText(path); }

mode_t Mode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

pid_t EndedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

class Writers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::SetSystemFolder(SORVANTA_BIN_DIR); }
    void SetUp() override { TakeEvents(); }
    void TearDown() override { gBeforeRename = nullptr; }
};

} // namespace

// A link is written through: its target (in another folder) gets the new
// file, the link stays, and neither folder keeps a temporary file; the stale
// temporary files of an ended run are cleared in the target's folder, the
// folder actually written to.
TEST_F(Writers, WriteThroughALinkIntoTheTargetsFolderAndClearItsStaleTemporaries)
{
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string here = Folder(dir, w, "here"), there = dir.file("there");
        fs::create_directories(there);
        const std::string target = there + "/real", link = here + "/" + w.name;
        testsupport::WriteBytes(target, {'k', 'e', 'e', 'p'});
        fs::create_symlink(target, link);
        std::string stale = w.stale;
        stale.replace(stale.find('P'), 1, std::to_string(EndedProcess()));
        testsupport::WriteBytes(there + "/" + stale, {'x'});
        const std::set<std::string> beforeHere = Names(here);

        ASSERT_TRUE(w.write(link));
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
        EXPECT_NE(Text(target), "keep") << "its target was written";
        EXPECT_GT(fs::file_size(target), 4u);
        EXPECT_EQ(Names(there), std::set<std::string>{"real"}) << "the stale temporary file is cleared, no new one left";
        if (!w.writesOthers) {
            EXPECT_EQ(Names(here), beforeHere) << "nothing new beside the link";
        }
    }
}

// A link is written through only when no other user could have made it lead
// where it does: a link of another user, one in a folder others may write
// (a sticky team folder everyone may write included), and one whose way to
// its target passes a folder of another user or one its group may write
// are refused, every writer naming nothing but failing, the file they lead
// to left as it was and the link kept. The cases that need a second user
// run as root only.
TEST_F(Writers, ALinkAnotherUserCouldHavePlantedIsNeverWrittenThrough)
{
    const uid_t other = othertest::UnusedUid();
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool needsRoot;
        // Given the link's folder and the victim's folder, before the link is made.
        std::function<void(const std::string& holder, const std::string& victims)> prepare;
        bool linkOfOther;
    };
    const std::vector<Case> cases = {
        {"a link of another user in a folder of this user's", true, [](auto&, auto&) {}, true},
        {"a link of another user in a sticky team folder everyone may write", true,
         [](const std::string& holder, auto&) { ::chmod(holder.c_str(), 01777); }, true},
        {"this user's own link in a sticky folder everyone may write", false,
         [](const std::string& holder, auto&) { ::chmod(holder.c_str(), 01777); }, false},
        {"this user's own link in a folder its group may write", true,
         [other](const std::string& holder, auto&) {
             (void)::chown(holder.c_str(), uid_t(-1), gid_t(other));
             ::chmod(holder.c_str(), 0770);
         },
         false},
        {"a link into a folder of another user", true,
         [other](auto&, const std::string& victims) { (void)::chown(victims.c_str(), other, other); }, false},
        {"a link into a folder everyone may write", false,
         [](auto&, const std::string& victims) { ::chmod(victims.c_str(), 0777); }, false},
    };
    for (const Writer& w : AllWriters()) {
        for (const Case& c : cases) {
            if (c.needsRoot && !root) continue;
            SCOPED_TRACE(w.label + std::string(": ") + c.what);
            testsupport::TempDir dir("writers");
            const std::string holder = Folder(dir, w, "here"), victims = dir.file("victims");
            fs::create_directories(victims);
            const std::string victim = victims + "/secret", link = holder + "/" + w.name;
            testsupport::WriteBytes(victim, {'k', 'e', 'e', 'p'});
            ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
            c.prepare(holder, victims);
            fs::create_symlink(victim, link);
            if (c.linkOfOther) ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
            EXPECT_FALSE(w.write(link)) << "refused";
            EXPECT_EQ(Text(victim), "keep");
            EXPECT_EQ(Mode(victim), 0600u);
            EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
            EXPECT_EQ(Names(victims), std::set<std::string>{"secret"}) << "nothing made beside the file";
            ::chmod(holder.c_str(), 0700);   // removable by the test's user again
        }
    }
    if (!root) GTEST_SKIP() << "the cases of a second user need root: only those of this user's own ran";
}

// A file nobody may write is refused and left as it was; a file of mode 600
// is replaced and stays 600; nothing is left behind either way.
TEST_F(Writers, ReadOnlyFileIsRefusedAndAReplacedFileKeepsItsMode)
{
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f"), path = folder + "/" + w.name;
        testsupport::WriteBytes(path, {'k', 'e', 'e', 'p'});
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        const std::set<std::string> before = Names(folder);
        EXPECT_FALSE(w.write(path)) << "a file nobody may write is refused";
        EXPECT_EQ(Text(path), "keep");
        EXPECT_EQ(Mode(path), 0444u);
        if (!w.writesOthers) {
            EXPECT_EQ(Names(folder), before) << "nothing left after a failure";
        }

        testsupport::TempDir dir2("writers");
        const std::string folder2 = Folder(dir2, w, "f"), path2 = folder2 + "/" + w.name;
        testsupport::WriteBytes(path2, {'k', 'e', 'e', 'p'});
        ASSERT_EQ(::chmod(path2.c_str(), 0600), 0);
        const std::set<std::string> before2 = Names(folder2);
        ASSERT_TRUE(w.write(path2));
        EXPECT_NE(Text(path2), "keep");
        EXPECT_EQ(Mode(path2), 0600u) << "the mode is kept";
        if (!w.writesOthers) {
            EXPECT_EQ(Names(folder2), before2) << "nothing left after a success";
        }
    }
}

// Only a regular file is replaced: a pipe in the place of the file, named
// itself or through a link, is refused and stays a pipe (a device such as
// /dev/null would be swapped for a file just the same); nothing is left.
TEST_F(Writers, APipeInThePlaceOfTheFileIsRefusedAndStays)
{
    testsupport::HangGuard guard;   // a pipe that would be waited on ends the test, not the run
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f"), pipe = folder + "/" + w.name;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const std::string there = dir.file("there");
        fs::create_directories(there);
        const std::string linkedPipe = there + "/pipe", link = Folder(dir, w, "l") + "/" + w.name;
        ASSERT_EQ(::mkfifo(linkedPipe.c_str(), 0600), 0);
        fs::create_symlink(linkedPipe, link);
        for (const std::string& path : {pipe, link}) {
            SCOPED_TRACE(path);
            const std::string in = fs::path(path).parent_path().string();
            const std::set<std::string> before = Names(in);
            EXPECT_FALSE(w.write(path)) << "refused";
            EXPECT_TRUE(fs::is_fifo(pipe)) << "still a pipe";
            EXPECT_TRUE(fs::is_fifo(linkedPipe)) << "still a pipe";
            EXPECT_EQ(Names(there), std::set<std::string>{"pipe"});
            if (!w.writesOthers) {
                EXPECT_EQ(Names(in), before) << "nothing left";
            }
        }
    }
}

// A path ending in '/' names a folder, there or not: the write is refused and
// no file is made anywhere (a name without any '.' is not completed into a
// hidden ".tif" inside the folder). Tools writing names of their own are
// given a folder, never a file's path, and are left out.
TEST_F(Writers, APathEndingInASlashIsRefusedAndWritesNothing)
{
    for (const Writer& w : AllWriters()) {
        if (w.writesOthers || !w.sub.empty()) continue;
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f");
        fs::create_directories(folder + "/ab");
        for (const std::string& path : {folder + "/ab/", folder + "/new/"}) {
            SCOPED_TRACE(path);
            EXPECT_FALSE(w.write(path)) << "refused";
            for (const auto& e : fs::recursive_directory_iterator(folder))
                EXPECT_FALSE(e.is_regular_file()) << e.path() << " written";
        }
    }
}

// Hidden names a writer could take for its temporary file, planted as links
// to a file of the user's: none is followed, none is changed.
TEST_F(Writers, PlantedHiddenLinksBesideTheTargetAreNeverFollowed)
{
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f"), victim = dir.file("v.txt");
        testsupport::WriteBytes(victim, {'k', 'e', 'e', 'p'});
        const std::string n = w.name;
        const std::vector<std::string> planted = {"." + n.substr(0, n.size() - 1), "." + n, n + ".part", n + ".tmp",
                                                  "." + n + ".tmp"};
        for (const std::string& p : planted) fs::create_symlink(victim, folder + "/" + p);
        ASSERT_TRUE(w.write(folder + "/" + n));
        EXPECT_EQ(Text(victim), "keep");
        for (const std::string& p : planted) EXPECT_TRUE(fs::is_symlink(folder + "/" + p)) << p;
        EXPECT_FALSE(fs::is_symlink(folder + "/" + n));
    }
}

// A second write of the same name made while the first is between its last
// byte and its rename: each has its own temporary file, both succeed, the
// later rename wins, and nothing is left behind.
TEST_F(Writers, TwoWritersOfOneNameNeverShareATemporaryFile)
{
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f"), path = folder + "/" + w.name;
        const auto& first = w.inProcess() ? w.write : w.twin;
        bool secondTried = false, secondWritten = false;
        std::string secondBytes;
        gBeforeRename = [&](const std::string&, const std::string& to) {
            if (secondTried || Canonical(path) != to) return;
            secondTried = true;
            secondWritten = w.write(path);
            secondBytes = Text(path);
        };
        const std::set<std::string> before = Names(folder);
        EXPECT_TRUE(first(path)) << "the first write";
        gBeforeRename = nullptr;
        EXPECT_TRUE(secondWritten) << "the second write, made before the first one's rename";
        EXPECT_FALSE(secondBytes.empty());
        EXPECT_FALSE(Text(path).empty());
        std::set<std::string> after = Names(folder);
        if (!w.writesOthers) {
            after.erase(w.name);
            EXPECT_EQ(after, before) << "no temporary file left";
        }
    }
}

// Every file written in this process is synced before it is renamed over its
// target: the program's writer and the analysis library's.
TEST_F(Writers, EveryFileIsSyncedBeforeItIsRenamedIntoPlace)
{
    for (const Writer& w : AllWriters()) {
        if (!w.inProcess()) continue;
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f"), path = folder + "/" + w.name;
        TakeEvents();
        ASSERT_TRUE(w.write(path));
        const std::vector<FileEvent> events = TakeEvents();
        bool renamed = false, synced = false;
        for (const FileEvent& e : events) {
            if (e.op == "rename" && e.to == Canonical(path)) {
                renamed = true;
                for (const FileEvent& s : events) {
                    if (&s == &e) break;
                    if (s.op == "fsync" && s.path == e.path) synced = true;
                }
            }
        }
        EXPECT_TRUE(renamed) << "written under another name and renamed into place";
        EXPECT_TRUE(synced) << "the temporary file is synced before the rename";
    }
}

// Strandel's warnings go to standard error: a mask written by another
// program without SamplesPerPixel leaves sorvanta-analyze's results alone on
// standard output.
TEST_F(Writers, StrandelWarningsStayOffTheResultsOnStandardOutput)
{
    testsupport::TempDir dir("writers");
    tifffixtures::Layout l;
    l.width = 16;
    l.length = 16;
    l.strips = {std::vector<uint8_t>(256, 255)};
    std::vector<uint8_t> mask = tifffixtures::BuildTiff(l);
    // Tag 277 (SamplesPerPixel) becomes 276, a tag no reader knows.
    const size_t ifd = size_t(mask[4]) | size_t(mask[5]) << 8 | size_t(mask[6]) << 16 | size_t(mask[7]) << 24;
    const size_t count = size_t(mask[ifd]) | size_t(mask[ifd + 1]) << 8;
    bool patched = false;
    for (size_t i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (mask[e] == 277 % 256 && mask[e + 1] == 277 / 256) {
            mask[e] = 276 % 256;
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    const std::string maskFile = dir.file("m_msk.tif");
    tifffixtures::Write(maskFile, mask);
    const std::string command = "HOME=" + testsupport::Quoted(dir.file("home")) + " XDG_RUNTIME_DIR=" + testsupport::Quoted(dir.path().string()) +
                                " " + testsupport::Quoted(Bin("sorvanta-analyze")) + " --mask " + testsupport::Quoted(maskFile) + " " + testsupport::Quoted(PhaseImage());
    int rc = -1;
    const std::string out = testsupport::Shell("(" + command + " 2>/dev/null)", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.rfind("Max Z:", 0), 0u) << out;
    const std::string err = testsupport::Shell("(" + command + " 2>&1 >/dev/null)");
    EXPECT_NE(err.find("Warning SamplesPerPixel tag missing"), std::string::npos) << err;
}

// A replaced file keeps its owner and group, where the process may give
// them: any owner for root; else a group of the user's own other than the
// one its new files get.
TEST_F(Writers, AReplacedFileKeepsItsOwnerAndGroup)
{
    uid_t owner = ::geteuid();
    gid_t group = gid_t(-1);
    if (owner == 0) {
        owner = 4321;
        group = 4322;
    } else {
        std::vector<gid_t> groups(size_t(::getgroups(0, nullptr)) + 1);
        groups.resize(size_t(std::max(0, ::getgroups(int(groups.size()), groups.data()))));
        for (gid_t g : groups)
            if (g != ::getegid()) group = g;
    }
    if (group == gid_t(-1)) GTEST_SKIP() << "the user has no group but its own: no group to keep";
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f"), path = folder + "/" + w.name;
        testsupport::WriteBytes(path, {'k', 'e', 'e', 'p'});
        ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
        ASSERT_TRUE(w.write(path));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_NE(Text(path), "keep");
        EXPECT_EQ(st.st_uid, owner) << "the owner is kept";
        EXPECT_EQ(st.st_gid, group) << "the group is kept";
        EXPECT_EQ(st.st_mode & 07777, 0664u);
    }
}

// A user replacing another user's file (one it may write, in a folder it
// may write) cannot keep the file's owner or group: a set-user-id or
// set-group-id bit is dropped rather than passed to the writer's own user or
// group, and the other bits are kept. Each writer runs as that user.
TEST_F(Writers, ASetIdBitNeverPassesToTheWritersOwnUser)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    const uid_t owner = 4321, writer = 4330;
    (void)PhaseImage();
    (void)BmpImage();
    (void)othertest::ProgramsFolder();
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers", 0777);   // the writer's user writes in it
        const testsupport::TempDir home("writers-home", 0700);   // that user's tools' own
        ASSERT_EQ(::chown(home.path().c_str(), writer, writer), 0);
        const std::string folder = Folder(dir, w, "f"), path = folder + "/" + w.name;
        for (const std::string& f : {dir.file("f"), folder})   // a tool writes beside it too
            ASSERT_EQ(::chmod(f.c_str(), 0777), 0);
        testsupport::WriteBytes(path, {'k', 'e', 'e', 'p'});
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), 06777), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            gAsOtherUser = true;   // its programs and libraries are those that user reaches
            platform::SetSystemFolder(othertest::ProgramsFolder());
            gToolHomeFolder = home.path().string();
            const bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(writer, writer, writer) == 0 &&
                            ::setresuid(writer, writer, writer) == 0 && w.write(path);
            ::_exit(ok ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write as the other user";
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_NE(Text(path), "keep");
        EXPECT_EQ(st.st_uid, writer);
        EXPECT_EQ(st.st_mode & 07777, 0777u) << "set-id bits dropped, the others kept";
    }
}

// A file whose access list grants one more user write access (its group
// only reading) keeps that list: the user keeps access, and the group is
// not given the write access the mode's group bits (the list's mask) show.
TEST_F(Writers, AReplacedFileKeepsItsAccessList)
{
    // The system's stored form: a version, then (tag, permissions, id) entries.
    std::string list;
    auto put = [&list](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) list += char((v >> (8 * k)) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : {std::tuple<uint32_t, uint32_t, uint32_t>{0x01, 6, ~0u}, {0x02, 6, 4321},
                                        {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}}) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f"), path = folder + "/" + w.name;
        testsupport::WriteBytes(path, {'k', 'e', 'e', 'p'});
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        if (::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
            GTEST_SKIP() << "the file system keeps no access lists";
        ASSERT_TRUE(w.write(path));
        EXPECT_NE(Text(path), "keep");
        std::string kept(list.size() + 64, '\0');
        const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", kept.data(), kept.size());
        kept.resize(size_t(std::max<ssize_t>(n, 0)));
        EXPECT_EQ(kept, list) << "the access list is kept";
        EXPECT_EQ(Mode(path), 0660u);
    }
}

// A write past the file-size limit (a full disk's stand-in: RLIMIT_FSIZE of
// 8 bytes, the system's signal for it left to its default action) fails as
// on a full disk: the writer reports it and lives on (a window keeps its
// unsaved work), the file stays as it was and no temporary file is left.
// Each write runs in a child process of its own, which the limit binds
// (a tool inherits it).
TEST_F(Writers, AWritePastTheFileSizeLimitFailsAndTheWriterLives)
{
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f"), path = folder + "/" + w.name;
        testsupport::WriteBytes(path, {'k', 'e', 'e', 'p'});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{8, 8};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(w.write(path) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (w.inProcess()) {
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << "the failed write is reported";
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the tool reports the failed write";
        }
        EXPECT_EQ(Text(path), "keep");
        for (const std::string& name : Names(folder))
            EXPECT_FALSE(platform::IsProgramTemporary(name)) << name << " left";
    }
}

// A run killed while writing leaves its temporary file; the next write into
// that folder clears it, also one made by a process that has written there
// before (a window left open while a tool was killed).
TEST_F(Writers, AKilledWritersTemporaryIsClearedByTheNextWrite)
{
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f"), path = folder + "/" + w.name;
        ASSERT_TRUE(w.write(path)) << "a first write into the folder";
        std::string stale = w.stale;
        stale.replace(stale.find('P'), 1, std::to_string(EndedProcess()));
        testsupport::WriteBytes(folder + "/" + stale, std::vector<uint8_t>(4096, 'x'));
        ASSERT_TRUE(w.write(path)) << "the next write";
        EXPECT_FALSE(fs::exists(folder + "/" + stale)) << stale << " left";
    }
}

// A tool's scratch files are its own: a name planted in the temporary folder
// (a link to a folder of the user's) is never written through, nor removed.
TEST_F(Writers, AToolsScratchFilesNeverFollowANamePlantedInTheTemporaryFolder)
{
    testsupport::TempDir dir("writers");
    const std::string tmp = dir.file("tmp"), victim = dir.file("victim");
    fs::create_directories(tmp);
    fs::create_directories(victim);
    testsupport::WriteBytes(victim + "/mine.txt", {'k', 'e', 'e', 'p'});
    fs::create_symlink(victim, tmp + "/kfixtures-scratch");
    EXPECT_TRUE(RunTool("TMPDIR=" + testsupport::Quoted(tmp) + " " + testsupport::Quoted(Bin("kfixtures")) + " " + testsupport::Quoted(dir.file("out"))));
    EXPECT_TRUE(fs::is_regular_file(dir.file("out/kol1/pattern-coded.kol1")));
    EXPECT_EQ(Names(victim), std::set<std::string>{"mine.txt"}) << "nothing written through the planted link";
    EXPECT_TRUE(fs::is_symlink(tmp + "/kfixtures-scratch")) << "the planted name is not the tool's to remove";
    EXPECT_EQ(Names(tmp), std::set<std::string>{"kfixtures-scratch"}) << "no scratch folder left";
}

// A folder a batch run of another holder writes into (another program's run,
// whatever spelling of the folder it took) takes no file of any writer, and
// the file there stays the run's; a run of this program writes on under its
// own lock, while the tools, other programs, are refused; once the run ends
// every writer writes again (the analysis library's too, whose own copy of
// the writer sees this program's run).
TEST_F(Writers, AFolderABatchRunWritesIntoTakesNoOtherWritersFile)
{
    for (const Writer& w : AllWriters()) {
        SCOPED_TRACE(w.label);
        testsupport::TempDir dir("writers");
        const std::string folder = Folder(dir, w, "f"), path = folder + "/" + w.name;
        testsupport::WriteBytes(path, {'r', 'u', 'n'});
        const std::string other = dir.file("other spelling");
        fs::create_symlink(folder, other);
        const std::set<std::string> before = Names(folder);
        {
            const int run = ::open((other + "/.").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(run, 0);
            ASSERT_EQ(::flock(run, LOCK_EX | LOCK_NB), 0);
            EXPECT_FALSE(w.write(path)) << "refused while another holder's run writes";
            EXPECT_EQ(Text(path), "run");
            EXPECT_EQ(Names(folder), before) << "nothing written, nothing left";
            ::close(run);
        }
        {
            batch::FolderLock own;
            ASSERT_EQ(own.acquire(folder), batch::FolderLock::Result::Held);
            // The run's own (its lock file, where the folder needs one).
            const std::set<std::string> underRun = Names(folder);
            if (w.inProcess()) {
                EXPECT_TRUE(w.write(path)) << "this program's run writes under its own lock";
                EXPECT_NE(Text(path), "run");
                testsupport::WriteBytes(path, {'r', 'u', 'n'});
            } else {
                EXPECT_FALSE(w.write(path)) << "another program is refused";
                EXPECT_EQ(Text(path), "run");
            }
            if (!w.writesOthers) {
                EXPECT_EQ(Names(folder), underRun);
            }
        }
        if (!w.writesOthers) {
            EXPECT_EQ(Names(folder), before) << "the run leaves nothing behind";
        }
        EXPECT_TRUE(w.write(path)) << "written once the run has ended";
        EXPECT_NE(Text(path), "run");
    }
}

// A writer holds the folder from the moment it decides to write until its
// file is in place: a run that starts meanwhile is told the folder is busy.
TEST(FolderLock, AWriteInProgressKeepsARunOutAndAnotherRunsLockKeepsTheWriterOut)
{
    testsupport::TempDir dir("writers");
    const std::string folder = dir.file("f");
    fs::create_directories(folder);
    {
        platform::AtomicFile file;
        ASSERT_TRUE(file.open(folder + "/a.txt")) << file.error();
        batch::FolderLock run;
        EXPECT_EQ(run.acquire(folder), batch::FolderLock::Result::Busy);
        ASSERT_TRUE(file.write("a") && file.commit());
        EXPECT_EQ(run.acquire(folder), batch::FolderLock::Result::Held);
    }
    const int run = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(run, LOCK_EX | LOCK_NB), 0);
    platform::AtomicFile file;
    EXPECT_FALSE(file.open(folder + "/b.txt"));
    EXPECT_EQ(file.error(), platform::kFolderBusyWriteText);
    ::close(run);
    EXPECT_TRUE(file.open(folder + "/b.txt")) << file.error();
}
