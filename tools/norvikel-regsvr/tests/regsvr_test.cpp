// The class registry as norvikel-regsvr and the program use it: the lock
// and the temporary file that a killed writer leaves, a lock file removed
// between its open and its lock, writers at once,
// write failures named with their file and reason, a registry that is a
// symbolic link, the installation's scope that every user reads after the
// user's own, scopes a lookup must pass over, a link or a lock file put in
// place between a check and its use (through the registry's test hooks),
// and where the user's registry is when HOME is unset.
#include "app/browser/thumbnail_client.h"
#include "platform/tests/other_user.h"
#include "testsupport/testsupport.h"
#include "thumbctl/control/constants.h"
#include "platform/write_rules.h"
#include "thumbctl/control/host/registry.h"
#include "thumbctl/control/host/registry_lock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kModule = testsupport::BinDir() + "/libNorvikel.so";
const std::string kProgId = "THUMBNAIL.ThumbnailCtrl.1";

// Runs norvikel-regsvr with the user's registry at `registry`; its output
// (both streams) and exit status.
std::string RegSvr(const std::string& registry, const std::string& args, int* code)
{
    return testsupport::Shell("SORVANTA_CLASS_REGISTRY=" + testsupport::Quoted(registry) + " " + testsupport::Quoted(testsupport::BinDir() +
                                  "/norvikel-regsvr") + " " + args + " 2>&1",
                              code);
}

bool Registers(const std::string& registryFile)
{
    return testsupport::ReadText(registryFile).find("ProgID/" + kProgId) != std::string::npos;
}

// Run once by the next flock of this program, just before the lock is
// taken: what another process does in that moment (nothing when empty).
std::function<void(int fd)> gBeforeLock;

} // namespace

// The system's flock, after gBeforeLock when a test has set it.
extern "C" int flock(int fd, int operation)
{
    using Fn = int (*)(int, int);
    static const Fn system = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "flock"));
    if (gBeforeLock) std::exchange(gBeforeLock, nullptr)(fd);
    return system(fd, operation);
}

// The lock file a change has opened is removed by its holder just before the
// change locks it, and another change makes a new one and holds it: the
// change never takes the removed file's lock for the registry's, and waits
// for the new one's holder.
TEST(ClassRegistry, ALockOnALockFileRemovedMeanwhileIsNotTheRegistrysLock)
{
    testsupport::TempDir dir("regsvr-lock-removed");
    const std::string lockPath = host::RegistryLockPath(dir.file("classes.reg"));
    int other = -1;
    gBeforeLock = [&](int) {
        ::unlink(lockPath.c_str());
        other = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_EQ(0, ::flock(other, LOCK_EX | LOCK_NB));
    };
    host::RegistryLock lock;
    const std::string why = lock.Take(lockPath, 100);
    EXPECT_TRUE(lock.HeldElsewhere()) << why;
    EXPECT_NE(std::string::npos, why.find("locked by another process")) << why;
    // Once the other change has let go, the lock is this change's.
    ::unlink(lockPath.c_str());
    ::close(other);
    EXPECT_EQ("", lock.Take(lockPath, 1000));
}

TEST(ClassRegistry, ALockFileWhoseHolderIsGoneIsLockedAgainAndRemoved)
{
    testsupport::TempDir dir("regsvr-lock");
    const std::string registry = dir.file("classes.reg");
    // An empty lock file, as a registration killed right after making it
    // leaves; and one with another process's text in it.
    for (const std::string& left : {std::string(), std::string("12345\nhost\n")}) {
        testsupport::WriteBytes(registry + ".lock", std::vector<uint8_t>(left.begin(), left.end()));
        int code = -1;
        const std::string said = RegSvr(registry, "register " + testsupport::Quoted(kModule), &code);
        EXPECT_EQ(0, code) << said;
        EXPECT_TRUE(Registers(registry));
        EXPECT_FALSE(fs::exists(registry + ".lock"));
        EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    }
}

TEST(ClassRegistry, PipesAndFoldersInPlaceOfFilesAreNeverWaitedOn)
{
    testsupport::TempDir dir("regsvr-special");
    testsupport::HangGuard guard;
    const std::string registry = dir.file("classes.reg");
    testsupport::MakeFifo(dir.file("libNorvikel.so"));
    testsupport::MakeFifo(registry + ".lock");
    struct Case {
        std::string args, said;
    };
    const Case cases[] = {
        {"register " + testsupport::Quoted(dir.file("libNorvikel.so")), dir.file("libNorvikel.so") + " is not a regular file."},
        {"register " + testsupport::Quoted(dir.path().string()), " is not a regular file."},
        {"register " + testsupport::Quoted(kModule), registry + ".lock: not a regular file"},
    };
    for (const Case& c : cases) {
        int code = -1;
        const std::string said = RegSvr(registry, c.args, &code);
        EXPECT_EQ(1, code) << said;
        EXPECT_NE(std::string::npos, said.find(c.said)) << said;
    }
    // A registered module that became a pipe is not loaded.
    fs::remove(registry + ".lock");
    testsupport::WriteBytes(registry, {});
    host::SetRegistryPath(registry);
    ASSERT_TRUE(host::EditRegistry([&](host::RegistryKeys& k) {
        k["ProgID/" + kProgId]["CLSID"] = "{1}";
        k["CLSID/{1}"]["InprocServer"] = dir.file("libNorvikel.so");
        return true;
    }));
    host::Ref<host::Dispatch> d;
    std::string why;
    EXPECT_EQ(host::kModuleNotFound, host::CreateObject(kProgId, host::kIidDispatch, d.out(), &why));
    EXPECT_NE(std::string::npos, why.find("not a regular file")) << why;
    host::SetRegistryPath("");
}

TEST(ClassRegistry, AWriteThatFailsNamesTheFileAndTheReason)
{
    testsupport::TempDir dir("regsvr-write");
    testsupport::WriteBytes(dir.file("plain"), {'x'});
    fs::create_symlink(dir.file("missing/classes.reg"), dir.file("dangling.reg"));
    struct Case {
        std::string registry, named, reason;
    };
    const Case cases[] = {
        {dir.file("plain/classes.reg"), dir.file("plain"), "is not a folder"},
        {dir.file("dangling.reg"), dir.file("missing/classes.reg"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        for (const char* verb : {"register", "unregister"}) {
            int code = -1;
            const std::string said = RegSvr(c.registry, std::string(verb) + " " + testsupport::Quoted(kModule), &code);
            EXPECT_EQ(1, code) << said;
            EXPECT_NE(std::string::npos, said.find("(0x8004020")) << said;
            EXPECT_NE(std::string::npos, said.find(c.named)) << said;
            EXPECT_NE(std::string::npos, said.find(c.reason)) << said;
            // Nothing to move aside: no advice for a damaged file.
            EXPECT_EQ(std::string::npos, said.find("Move it aside")) << said;
        }
    }
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

// A registry that is a link another user made is neither written nor read
// through: the registration is refused naming the link, the file it leads to
// is never made, and a lookup passes the registry over.
TEST(ClassRegistry, ARegistryThatIsALinkOfAnotherUserIsNotFollowed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
    testsupport::TempDir dir("regsvr-their-link");
    fs::create_directories(dir.file("real"));
    const std::string link = dir.file("classes.reg");
    fs::create_symlink("real/classes.reg", link);
    ASSERT_EQ(0, ::lchown(link.c_str(), 61997, 61997));
    int code = -1;
    const std::string said = RegSvr(link, "register " + testsupport::Quoted(kModule), &code);
    EXPECT_EQ(1, code) << said;
    EXPECT_NE(std::string::npos, said.find("The link " + link + " is not followed: it belongs to another user")) << said;
    EXPECT_FALSE(fs::exists(dir.file("real/classes.reg")));
    // Registered at the file it leads to, a lookup through the link still passes it over.
    EXPECT_EQ("", RegSvr(dir.file("real/classes.reg"), "register " + testsupport::Quoted(kModule) + " >/dev/null", &code));
    ASSERT_EQ(0, code);
    host::SetRegistryPath(link);
    host::SetInstallationRegistryPath(dir.file("none.reg"));
    std::string module, why;
    EXPECT_TRUE(host::Failed(host::ModuleOfClass(thumbctl::kControlClassId, &module, &why))) << module;
    EXPECT_NE(std::string::npos, why.find(link)) << why;
    host::SetInstallationRegistryPath("");
    host::SetRegistryPath("");
}

TEST(ClassRegistry, ARegistryThatIsALinkIsWrittenAtTheFileItNames)
{
    testsupport::TempDir dir("regsvr-link");
    fs::create_directories(dir.file("real"));
    const std::string link = dir.file("classes.reg");
    fs::create_symlink("real/classes.reg", link);  // relative, and dangling at first
    int code = -1;
    EXPECT_EQ("", RegSvr(link, "register " + testsupport::Quoted(kModule) + " >/dev/null", &code));
    EXPECT_EQ(0, code);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(Registers(dir.file("real/classes.reg")));
    RegSvr(link, "unregister " + testsupport::Quoted(kModule), &code);
    EXPECT_EQ(0, code);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(Registers(dir.file("real/classes.reg")));
    EXPECT_EQ(std::vector<std::string>{"classes.reg"}, [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.file("real"))) names.push_back(e.path().filename());
        return names;
    }());
}

TEST(ClassRegistry, TheInstallationsRegistryIsWrittenWithSystemAndReadAfterTheUsers)
{
    testsupport::TempDir dir("regsvr-system");
    // A control installed in an installation's program folder.
    const std::string folder = dir.file("Calverdine/Sorvanta");
    fs::create_directories(folder);
    fs::copy_file(kModule, folder + "/libNorvikel.so");
    const std::string installed = folder + "/libNorvikel.so";
    const std::string user = dir.file("home/classes.reg");
    const std::string system = dir.file("Calverdine/classes.reg");

    int code = -1;
    EXPECT_EQ(system + "\n", RegSvr(user, "where --system " + testsupport::Quoted(installed), &code));
    EXPECT_EQ(0, code);
    RegSvr(user, "register --system " + testsupport::Quoted(installed), &code);
    EXPECT_EQ(0, code);
    EXPECT_TRUE(Registers(system));
    EXPECT_FALSE(fs::exists(user));
    struct stat st {};
    ASSERT_EQ(0, ::stat(system.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);  // every user reads it
    // A module in no installation has no such scope.
    const std::string said = RegSvr(user, "register --system " + testsupport::Quoted(kModule), &code);
    EXPECT_EQ(1, code);
    EXPECT_NE(std::string::npos, said.find("is not in an installation")) << said;

    // Looked up after the user's own registry, which wins when it has the class.
    host::SetRegistryPath(user);
    host::SetInstallationRegistryPath(system);
    std::string classId, module;
    EXPECT_EQ(host::kOk, host::ClassIdFromProgId(kProgId, &classId));
    EXPECT_EQ(host::kOk, host::ModuleOfClass(classId, &module));
    EXPECT_EQ(installed, module);
    RegSvr(user, "register " + testsupport::Quoted(kModule) + " >/dev/null", &code);
    ASSERT_EQ(0, code);
    EXPECT_EQ(host::kOk, host::ModuleOfClass(classId, &module));
    EXPECT_EQ(fs::canonical(kModule).string(), module);

    // Not registered anywhere: the program says how to register the control
    // installed beside it for every user of the installation.
    fs::remove(user);
    fs::remove(system);
    std::string message;
    EXPECT_EQ(nullptr, browser::ThumbnailClient::Create(nullptr, &message));
    EXPECT_NE(std::string::npos, message.find("/norvikel-regsvr' register --system '")) << message;
    host::SetInstallationRegistryPath("");
    host::SetRegistryPath("");
}

// Writers at once that each change keys of their own: every change of
// every writer is in the registry afterwards (a lock that let two writers
// read the same registry would lose one's change).
TEST(ClassRegistry, WritersAtOnceLoseNoChange)
{
    testsupport::HangGuard guard;
    testsupport::TempDir dir("regsvr-writers");
    const std::string registry = dir.file("classes.reg");
    ::setenv("SORVANTA_CLASS_REGISTRY", registry.c_str(), 1);
    constexpr int kWriters = 6, kChanges = 20;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failed = 0;
            for (int c = 0; c < kChanges; ++c) {
                failed += !host::EditRegistry([&](host::RegistryKeys& keys) {
                    keys["Writer/" + std::to_string(w)][std::to_string(c)] = std::to_string(w * 1000 + c);
                    return true;
                });
            }
            ::_exit(failed);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's change failed: " << status;
    }
    host::RegistryKeys keys;
    std::string why;
    ASSERT_TRUE(host::ReadRegistry(&keys, &why)) << why;
    for (int w = 0; w < kWriters; ++w)
        for (int c = 0; c < kChanges; ++c) {
            const auto key = keys.find("Writer/" + std::to_string(w));
            ASSERT_NE(keys.end(), key) << "every change of writer " << w << " is lost";
            EXPECT_EQ(std::to_string(w * 1000 + c), key->second[std::to_string(c)]) << w << "/" << c;
        }
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    ::unsetenv("SORVANTA_CLASS_REGISTRY");
}

// A registration killed while it writes leaves its lock and its temporary
// file; the next change of that registry removes both and writes it whole.
TEST(ClassRegistry, WhatAWriterKilledWhileWritingLeftGoesWithTheNextChange)
{
    testsupport::HangGuard guard;
    testsupport::TempDir dir("regsvr-killed");
    const std::string registry = dir.file("classes.reg");
    const std::string tool = testsupport::BinDir() + "/norvikel-regsvr";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("SORVANTA_CLASS_REGISTRY", registry.c_str(), 1);
        ::setenv("SORVANTA_REGISTRY_TEST_HALT", "write", 1);
        ::execl(tool.c_str(), tool.c_str(), "register", kModule.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Stopped at the write, which the hook makes it wait at.
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, WUNTRACED));
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
    ASSERT_EQ(2u, left.size());
    EXPECT_EQ(1u, left.count("classes.reg.lock"));
    const std::string temporary = *left.begin() == "classes.reg.lock" ? *left.rbegin() : *left.begin();
    EXPECT_TRUE(platform::IsProgramTemporary(temporary)) << temporary;
    // A look-alike of the user's beside it is no leftover of a change.
    testsupport::WriteBytes(dir.file(".classes.reg.backup"), {'m', 'i', 'n', 'e'});
    ::kill(pid, SIGKILL);
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));

    int code = -1;
    const std::string said = RegSvr(registry, "register " + testsupport::Quoted(kModule), &code);
    EXPECT_EQ(0, code) << said;
    EXPECT_TRUE(Registers(registry));
    std::set<std::string> now;
    for (const auto& e : fs::directory_iterator(dir.path())) now.insert(e.path().filename().string());
    EXPECT_EQ((std::set<std::string>{".classes.reg.backup", "classes.reg"}), now);
}

// A lookup passes over a scope it cannot use and says which it used: the
// user's entry naming a library that is gone (an earlier release's place),
// a user's registry that cannot be read, and one that someone other than
// the user or root owns or may write, or whose folder is so.
TEST(ClassRegistry, ALookupPassesOverAScopeItCannotUse)
{
    testsupport::TempDir dir("regsvr-scopes");
    const std::string installed = dir.file("lib/Calverdine/Sorvanta/libNorvikel.so");
    const std::string earlier = dir.file("share/Calverdine/Sorvanta/libNorvikel.so");
    for (const std::string& to : {installed, earlier}) {
        fs::create_directories(fs::path(to).parent_path());
        fs::copy_file(kModule, to);
    }
    const std::string system = dir.file("lib/Calverdine/classes.reg");
    const std::string above = dir.file("home");
    const std::string userFolder = above + "/config";
    const std::string user = userFolder + "/classes.reg";
    int code = -1;
    RegSvr(user, "register --system " + testsupport::Quoted(installed), &code);
    ASSERT_EQ(0, code);
    host::SetRegistryPath(user);
    host::SetInstallationRegistryPath(system);
    const std::string classId = thumbctl::kControlClassId;

    struct Case {
        const char* name;
        std::function<void()> spoil;  // makes the user's scope unusable
        std::string said;             // what the lookup says of it without the installation's
        bool rootOnly;
    };
    const Case cases[] = {
        {"library gone", [&] { fs::remove(earlier); }, "libNorvikel.so: No such file or directory", false},
        {"damaged", [&] { testsupport::WriteBytes(user, {'j', 'u', 'n', 'k', '\n'}); }, " is damaged: line 1",
         false},
        {"written by the group", [&] { ::chmod(user.c_str(), 0664); }, "users other than its owner may write it",
         false},
        {"folder open to all", [&] { ::chmod(userFolder.c_str(), 01777); },
         "users other than its owner may write into its folder", false},
        {"folder open to its group only", [&] { ::chmod(userFolder.c_str(), 0770); },
         "users other than its owner may write into its folder", false},
        {"another user's file", [&] { ASSERT_EQ(0, ::chown(user.c_str(), 65534, 65534)); },
         "belongs to another user (uid 65534)", true},
        {"another user's folder", [&] { ASSERT_EQ(0, ::chown(userFolder.c_str(), 65534, 65534)); },
         "its folder " + userFolder + " belongs to another user (uid 65534)", true},
        {"a folder above open to all", [&] { ::chmod(above.c_str(), 0777); },
         "users other than its owner may write " + above, false},
        {"a folder above open to another group", [&] {
             ASSERT_EQ(0, ::chown(above.c_str(), 0, 65534));
             ::chmod(above.c_str(), 0770);
         },
         "users other than its owner may write " + above + " (its group, gid 65534)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && ::geteuid() != 0) continue;
        fs::remove_all(userFolder);
        fs::create_directories(userFolder);
        ::chmod(userFolder.c_str(), 0700);
        ASSERT_EQ(0, ::chown(above.c_str(), ::geteuid(), ::getegid()));
        ::chmod(above.c_str(), 0700);
        fs::create_directories(fs::path(earlier).parent_path());
        if (!fs::exists(earlier)) fs::copy_file(kModule, earlier);
        RegSvr(user, "register " + testsupport::Quoted(earlier), &code);
        ASSERT_EQ(0, code);
        // Usable, the user's own entry wins.
        std::string module, used, why;
        ASSERT_EQ(host::kOk, host::ModuleOfClass(classId, &module, &why, &used)) << why;
        EXPECT_EQ(fs::canonical(earlier).string(), module);
        EXPECT_EQ(user, used);

        c.spoil();
        module.clear();
        used.clear();
        EXPECT_EQ(host::kOk, host::ModuleOfClass(classId, &module, &why, &used)) << why;
        EXPECT_EQ(installed, module);
        EXPECT_EQ(system, used);
        host::ClassFactory* factory = nullptr;
        used.clear();
        ASSERT_EQ(host::kOk, host::GetClassFactory(classId, &factory, &why, &used)) << why;
        EXPECT_EQ(system, used);
        factory->Release();

        // The registry's reader that tests use reads as the lookup does.
        host::RegistryKeys keys;
        std::string readWhy;
        const bool readable = std::string(c.name) == "library gone";
        EXPECT_EQ(readable, host::ReadRegistry(&keys, &readWhy)) << readWhy;
        if (!readable) {
            EXPECT_NE(std::string::npos, readWhy.find(c.said)) << readWhy;
        }

        // Without the installation's entry, the lookup says why it passed
        // over the user's.
        host::SetInstallationRegistryPath(dir.file("none.reg"));
        why.clear();
        EXPECT_TRUE(host::Failed(host::ModuleOfClass(classId, &module, &why)));
        EXPECT_NE(std::string::npos, why.find(c.said)) << why;
        host::SetInstallationRegistryPath(system);
    }
    // The next change of a registry others could write takes that right
    // away again, and the registry is used again.
    ASSERT_EQ(0, ::chown(above.c_str(), ::geteuid(), ::getegid()));
    ::chmod(above.c_str(), 0700);
    fs::remove_all(userFolder);
    fs::create_directories(userFolder);
    ::chmod(userFolder.c_str(), 0700);
    RegSvr(user, "register " + testsupport::Quoted(earlier), &code);
    ::chmod(user.c_str(), 0666);
    RegSvr(user, "register " + testsupport::Quoted(earlier), &code);
    ASSERT_EQ(0, code);
    struct stat st {};
    ASSERT_EQ(0, ::stat(user.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    std::string module, used;
    EXPECT_EQ(host::kOk, host::ModuleOfClass(classId, &module, nullptr, &used));
    EXPECT_EQ(user, used);
    fs::remove_all(userFolder);
    host::SetInstallationRegistryPath("");
    host::SetRegistryPath("");
}

// A lookup reads the very registry it checked: a folder that someone able
// to rename above it swaps in between the check and the read (open to all,
// naming their library) is never what decides which library is loaded.
TEST(ClassRegistry, ALookupReadsTheRegistryItChecked)
{
    testsupport::TempDir dir("regsvr-swap");
    const std::string mine = dir.file("mine/Sorvanta/libNorvikel.so");
    const std::string planted = dir.file("planted/Sorvanta/libNorvikel.so");
    for (const std::string& to : {mine, planted}) {
        fs::create_directories(fs::path(to).parent_path());
        fs::copy_file(kModule, to);
    }
    const std::string folder = dir.file("config");
    const std::string user = folder + "/classes.reg";
    const std::string theirs = dir.file("theirs");
    int code = -1;
    for (const auto& [registry, module] : {std::pair{user, mine}, std::pair{theirs + "/classes.reg", planted}}) {
        fs::create_directories(fs::path(registry).parent_path());
        ::chmod(fs::path(registry).parent_path().c_str(), 0700);
        RegSvr(registry, "register " + testsupport::Quoted(module), &code);
        ASSERT_EQ(0, code);
    }
    ::chmod(theirs.c_str(), 0777);
    host::SetRegistryPath(user);
    host::SetInstallationRegistryPath(dir.file("none.reg"));
    const std::string classId = thumbctl::kControlClassId;

    int swaps = 0;
    host::SetLookupHook([&](const std::string& path, host::LookupStep step) {
        if (step != host::LookupStep::Read || path != user || swaps++) return;
        fs::rename(folder, dir.file("config.old"));
        fs::rename(theirs, folder);
    });
    std::string module, used, why;
    ASSERT_EQ(host::kOk, host::ModuleOfClass(classId, &module, &why, &used)) << why;
    host::SetLookupHook(nullptr);
    EXPECT_EQ(1, swaps);
    EXPECT_EQ(fs::canonical(mine).string(), module);
    // The swapped-in folder, once checked, is refused.
    EXPECT_TRUE(host::Failed(host::ModuleOfClass(classId, &module, &why)));
    EXPECT_NE(std::string::npos, why.find("users other than its owner may write into its folder")) << why;

    // A folder that is the user's own link to a folder of theirs is still
    // read where the link leads.
    fs::remove_all(folder);
    fs::create_directory_symlink(dir.file("config.old"), folder);
    module.clear();
    ASSERT_EQ(host::kOk, host::ModuleOfClass(classId, &module, &why, &used)) << why;
    EXPECT_EQ(fs::canonical(mine).string(), module);
    host::SetInstallationRegistryPath("");
    host::SetRegistryPath("");
}

// A link in the registry's place is the user's own choice only when the
// lookup finds it there: one that appears after the lookup found a plain
// file, before its open (naming a registry in a folder open to all, whose
// file is this user's own), is refused by the open itself and never read.
TEST(ClassRegistry, ALinkPutInTheRegistrysPlaceBeforeItsOpenIsNotFollowed)
{
    testsupport::TempDir dir("regsvr-link-race");
    const std::string mine = dir.file("mine/Sorvanta/libNorvikel.so");
    const std::string planted = dir.file("planted/Sorvanta/libNorvikel.so");
    for (const std::string& to : {mine, planted}) {
        fs::create_directories(fs::path(to).parent_path());
        fs::copy_file(kModule, to);
    }
    const std::string user = dir.file("config/classes.reg");
    const std::string theirs = dir.file("open/classes.reg");
    int code = -1;
    for (const auto& [registry, module] : {std::pair{user, mine}, std::pair{theirs, planted}}) {
        fs::create_directories(fs::path(registry).parent_path());
        ASSERT_EQ(0, ::chmod(fs::path(registry).parent_path().c_str(), 0700));
        const std::string said = RegSvr(registry, "register " + testsupport::Quoted(module), &code);
        ASSERT_EQ(0, code) << said;
    }
    ASSERT_EQ(0, ::chmod(dir.file("open").c_str(), 0777));
    host::SetRegistryPath(user);
    host::SetInstallationRegistryPath(dir.file("none.reg"));

    int swaps = 0;
    host::SetLookupHook([&](const std::string& path, host::LookupStep step) {
        if (step != host::LookupStep::Open || path != user || swaps++) return;
        fs::rename(user, user + ".mine");
        fs::create_symlink(theirs, user);
    });
    std::string module, why;
    const host::Status found = host::ModuleOfClass(thumbctl::kControlClassId, &module, &why);
    host::SetLookupHook(nullptr);
    EXPECT_EQ(1, swaps);
    EXPECT_EQ(host::kClassNotRegistered, found) << module;
    EXPECT_NE(std::string::npos, why.find(user + " is not used: it is a symbolic link")) << why;
    host::SetInstallationRegistryPath("");
    host::SetRegistryPath("");
}

// A registry named through a chain of links: one the lookup follows to its
// end (40 links) is read where the chain ends and checked there; at the end
// of one link more the lookup never opens through the last link, so a
// registry in a folder others may write, whose folder was never checked, is
// not what decides which library is loaded.
TEST(ClassRegistry, ALookupReadsNoRegistryThroughALinkItDidNotFollow)
{
    testsupport::TempDir dir("regsvr-chain");
    const std::string mine = dir.file("mine/Sorvanta/libNorvikel.so");
    fs::create_directories(fs::path(mine).parent_path());
    fs::copy_file(kModule, mine);
    const std::string links = dir.file("links");
    fs::create_directories(links);
    ::chmod(links.c_str(), 0700);
    host::SetInstallationRegistryPath(dir.file("none.reg"));
    const std::string classId = thumbctl::kControlClassId;
    for (const int n : {40, 41}) {
        SCOPED_TRACE(std::to_string(n) + " links");
        const std::string end = dir.file("end" + std::to_string(n));
        fs::create_directories(end);
        ::chmod(end.c_str(), 0700);
        int code = -1;
        RegSvr(end + "/classes.reg", "register " + testsupport::Quoted(mine), &code);
        ASSERT_EQ(0, code);
        ::chmod(end.c_str(), n == 40 ? 0700 : 0777);
        // link 0 -> link 1 -> ... -> link n-1 -> the registry
        const std::string first = links + "/" + std::to_string(n) + "-0";
        for (int k = 0; k < n; ++k)
            fs::create_symlink(k + 1 < n ? std::to_string(n) + "-" + std::to_string(k + 1) : end + "/classes.reg",
                               links + "/" + std::to_string(n) + "-" + std::to_string(k));
        host::SetRegistryPath(first);
        std::string module, why;
        const host::Status s = host::ModuleOfClass(classId, &module, &why);
        if (n == 40) {
            EXPECT_EQ(host::kOk, s) << why;
            EXPECT_EQ(fs::canonical(mine).string(), module);
        } else {
            EXPECT_TRUE(host::Failed(s)) << module;
            EXPECT_NE(std::string::npos, why.find("it is a symbolic link")) << why;
        }
    }
    host::SetInstallationRegistryPath("");
    host::SetRegistryPath("");
}

// No two changes of a registry ever hold its lock at once: a lock file that
// its holder removed as its change ended, or one put in its place, between
// a change's open of the lock file and its lock is not taken as held; the
// change locks the file the path names then.
TEST(ClassRegistry, ALockFileReplacedBetweenItsOpenAndItsLockIsLockedAnew)
{
    testsupport::TempDir dir("regsvr-lock-race");
    const std::string lockFile = host::RegistryLockPath(dir.file("classes.reg"));
    host::RegistryLock before;   // the change before, when one holds the lock
    struct Case {
        const char* name;
        bool held;                   // a change holds the lock before
        std::function<void()> change;
    };
    const Case cases[] = {
        {"removed by its holder", true, [&] { before.Release(); }},
        {"replaced", false,
         [&] {
             testsupport::WriteBytes(lockFile + ".new", {});
             ::chmod((lockFile + ".new").c_str(), 0600);
             fs::rename(lockFile + ".new", lockFile);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.held) {
            ASSERT_EQ("", before.Take(lockFile));
        }
        const std::function<void()> change = c.change;
        int opened = 0;
        host::SetLockTakeHook([&](const std::string& path) {
            if (path == lockFile && opened++ == 0) change();
        });
        host::RegistryLock mine;
        const std::string why = mine.Take(lockFile);
        host::SetLockTakeHook(nullptr);
        before.Release();
        ASSERT_EQ("", why);
        EXPECT_LE(2, opened) << "the lock file the path names is opened again";
        host::RegistryLock next;
        EXPECT_NE("", next.Take(lockFile, 0)) << "a second change holds the lock too";
        EXPECT_TRUE(next.HeldElsewhere());
        mine.Release();
        EXPECT_EQ("", next.Take(lockFile, 0));
        next.Release();
        EXPECT_FALSE(fs::exists(lockFile));
    }
}

// A registration never reports a registry no lookup would use. The
// registry's own folder left open to the group by an earlier release (made
// at umask 002) is closed again by the change; a folder that is not the
// registry's own, or another user's, is left as it is and the registration
// fails saying why; so does one that would make its folder in another
// user's.
TEST(ClassRegistry, ARegistrationReportsOnlyARegistryALookupUses)
{
    testsupport::TempDir dir("regsvr-folder-history");
    const std::string classId = thumbctl::kControlClassId;
    struct Case {
        const char* name;
        std::string folder;
        mode_t mode;
        uid_t owner;  // 0: this user
        bool registers;
        std::string said;
    };
    const Case cases[] = {
        {"own folder open to the group", dir.file("config/Sorvanta"), 0775, 0, true, ""},
        {"own folder open to all", dir.file("config2/Sorvanta"), 0777, 0, true, ""},
        {"shared folder", dir.file("shared"), 0777, 0, false, "users other than its owner may write into its folder"},
        {"shared folder open to its group only", dir.file("group"), 0770, 0, false,
         "users other than its owner may write into its folder"},
        {"another user's folder", dir.file("theirs/Sorvanta"), 0755, 65534, false, "belongs to another user (uid 65534)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && ::geteuid() != 0) continue;
        fs::create_directories(c.folder);
        ASSERT_EQ(0, ::chmod(c.folder.c_str(), c.mode));
        if (c.owner != 0) {
            ASSERT_EQ(0, ::chown(c.folder.c_str(), c.owner, c.owner));
        }
        const std::string registry = c.folder + "/classes.reg";
        int code = -1;
        const std::string said = RegSvr(registry, "register " + testsupport::Quoted(kModule), &code);
        if (!c.registers) {
            EXPECT_EQ(1, code) << said;
            EXPECT_NE(std::string::npos, said.find(c.said)) << said;
            EXPECT_FALSE(fs::exists(registry));
            struct stat st {};
            ASSERT_EQ(0, ::stat(c.folder.c_str(), &st));
            EXPECT_EQ(c.mode, st.st_mode & 07777);
            continue;
        }
        ASSERT_EQ(0, code) << said;
        struct stat st {};
        ASSERT_EQ(0, ::stat(c.folder.c_str(), &st));
        EXPECT_EQ(0u, st.st_mode & 022);
        host::SetRegistryPath(registry);
        host::SetInstallationRegistryPath(dir.file("none.reg"));
        std::string module, used, why;
        EXPECT_EQ(host::kOk, host::ModuleOfClass(classId, &module, &why, &used)) << why;
        EXPECT_EQ(registry, used);
        host::SetInstallationRegistryPath("");
        host::SetRegistryPath("");
    }
    // Nor is a registry's folder made in a folder others may write: the
    // registration is refused before anything is made there.
    {
        const std::string shared = dir.file("shared-above");
        fs::create_directories(shared);
        ASSERT_EQ(0, ::chmod(shared.c_str(), 0777));
        int code = -1;
        const std::string said = RegSvr(shared + "/Sorvanta/classes.reg", "register " + testsupport::Quoted(kModule), &code);
        EXPECT_EQ(1, code) << said;
        EXPECT_NE(std::string::npos, said.find("users other than its owner may write " + shared)) << said;
        EXPECT_FALSE(fs::exists(shared + "/Sorvanta"));
        // Nor through a registry that is a link to a folder there (the
        // registry's folder this user's own and closed).
        fs::create_directories(shared + "/Sorvanta");
        ASSERT_EQ(0, ::chmod((shared + "/Sorvanta").c_str(), 0700));
        fs::create_directories(dir.file("linked"));
        ASSERT_EQ(0, ::chmod(dir.file("linked").c_str(), 0700));
        fs::create_symlink(shared + "/Sorvanta/classes.reg", dir.file("linked/classes.reg"));
        const std::string again = RegSvr(dir.file("linked/classes.reg"), "register " + testsupport::Quoted(kModule), &code);
        EXPECT_EQ(1, code) << again;
        EXPECT_NE(std::string::npos, again.find("users other than its owner may write " + shared)) << again;
        EXPECT_FALSE(fs::exists(shared + "/Sorvanta/classes.reg"));
    }
    // Root run with another user's HOME (su without a login) makes nothing
    // in that home: a configuration folder of root's there would close the
    // user's own to them.
    if (::geteuid() == 0) {
        const std::string home = dir.file("their-home");
        fs::create_directories(home);
        ASSERT_EQ(0, ::chown(home.c_str(), 65534, 65534));
        int code = -1;
        const std::string said = RegSvr(home + "/.config/Sorvanta/classes.reg", "register " + testsupport::Quoted(kModule), &code);
        EXPECT_EQ(1, code) << said;
        EXPECT_NE(std::string::npos, said.find(home + " belongs to another user (uid 65534)")) << said;
        EXPECT_FALSE(fs::exists(home + "/.config"));
    }
}

// A registry its user may not read is not a damaged one: the tool names
// the system's reason and does not tell the user to move the file aside
// and register every control again. As root, a real second user (an
// unused uid through setpriv) meets the file.
TEST(ClassRegistry, AnUnreadableRegistryIsNamedForWhatItIs)
{
    testsupport::TempDir dir("regsvr-unreadable", 0755);   // the other user reaches it
    std::string as;
    uid_t uid = ::geteuid();
    if (uid == 0) {
        if (testsupport::Shell("command -v setpriv >/dev/null && echo yes", nullptr) != "yes\n")
            GTEST_SKIP() << "as root without setpriv no user is kept from reading a file";
        uid = othertest::UnusedUid();
        as = othertest::AsUser(uid);
    }
    const std::string folder = dir.file("config/Sorvanta");
    fs::create_directories(folder);
    const std::string registry = folder + "/classes.reg";
    testsupport::WriteBytes(registry, {'#', '\n'});
    ASSERT_EQ(0, ::chown(dir.file("config").c_str(), uid, uid));
    ASSERT_EQ(0, ::chown(folder.c_str(), uid, uid));
    ASSERT_EQ(0, ::chown(registry.c_str(), uid, uid));
    ::chmod(folder.c_str(), 0700);
    ::chmod(registry.c_str(), 0);
    int code = -1;
    const std::string said = testsupport::Shell(
        as + "env SORVANTA_CLASS_REGISTRY=" + testsupport::Quoted(registry) + " " + testsupport::Quoted(othertest::ProgramsFolder() +
            "/norvikel-regsvr") + " register " + testsupport::Quoted(othertest::ProgramsFolder() + "/libNorvikel.so") + " 2>&1",
        &code);
    EXPECT_EQ(1, code) << said;
    EXPECT_NE(std::string::npos, said.find("cannot read the class registry " + registry + ": Permission denied"))
        << said;
    EXPECT_EQ(std::string::npos, said.find("Move it aside")) << said;
}

// The user's registry is in the user's configuration folder, found from
// one resolution of the home: with HOME (or a relative one) and
// XDG_CONFIG_HOME unset, the password database's home; never a shared
// folder such as /tmp that another user could have put a registry into.
TEST(ClassRegistry, TheUsersRegistryFollowsTheHomeOfThePasswordDatabaseWhenHomeIsUnset)
{
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(nullptr, pw);
    const std::string fromDatabase = std::string(pw->pw_dir) + "/.config/Sorvanta/classes.reg";
    const std::pair<std::string, std::string> cases[] = {
        {"-u HOME -u XDG_CONFIG_HOME", fromDatabase},
        {"-u XDG_CONFIG_HOME HOME=", fromDatabase},
        {"HOME=relative XDG_CONFIG_HOME=relative", fromDatabase},
        {"-u XDG_CONFIG_HOME HOME=/h", "/h/.config/Sorvanta/classes.reg"},
        {"HOME=/h XDG_CONFIG_HOME=/x", "/x/Sorvanta/classes.reg"},
        {"-u HOME XDG_CONFIG_HOME=/x", "/x/Sorvanta/classes.reg"},
    };
    for (const auto& [env, expected] : cases) {
        int code = -1;
        const std::string said = testsupport::Shell(
            "env -u SORVANTA_CLASS_REGISTRY " + env + " " + testsupport::Quoted(testsupport::BinDir() + "/norvikel-regsvr") + " where", &code);
        EXPECT_EQ(0, code) << env;
        EXPECT_EQ(expected + "\n", said) << env;
    }
    // A user with neither HOME nor an entry in the password database (an
    // unused uid, as root through setpriv) has no registry, and hears so.
    if (::geteuid() == 0 && testsupport::Shell("command -v setpriv >/dev/null && echo yes", nullptr) == "yes\n") {
        int code = -1;
        const std::string said = testsupport::Shell(othertest::AsUser(othertest::UnusedUid()) + "env -i " + testsupport::Quoted(othertest::ProgramsFolder() + "/norvikel-regsvr") + " where 2>&1",
                                                    &code);
        EXPECT_EQ(1, code) << said;
        EXPECT_NE(std::string::npos, said.find("this user has no home folder")) << said;
    }
}

namespace {

bool IsRoot() { return ::geteuid() == 0; }

// Whether another user (`uid`) can open `file` and hold a shared lock on it.
bool OtherUserHoldsALock(uid_t uid, const std::string& file, std::unique_ptr<othertest::Holder>* holder)
{
    *holder = std::make_unique<othertest::Holder>(uid, [file] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    });
    return (*holder)->Running();
}

std::string Listing(const std::string& folder)
{
    std::string names;
    for (const auto& e : fs::directory_iterator(folder)) names += e.path().filename().string() + " ";
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// A registration ended by force leaves its lock file; no other user can
// open it and hold a lock on it for ever. One an earlier release left open
// to all (0644) or to its group (0640), whoever holds a lock on it, is made
// anew.
TEST(ClassRegistry, NoOtherUserCanHoldTheLockOfARegistry)
{
    if (!IsRoot()) GTEST_SKIP() << "needs root: the other user is a real second uid";
    testsupport::TempDir dir("regsvr-lock-other", 0755);   // the other user reaches it
    const uid_t other = othertest::UnusedUid();
    const std::string registry = dir.file("classes.reg");
    // Halted once its temporary file is written, then killed.
    int code = -1;
    const std::string said = testsupport::Shell(
        "SORVANTA_REGISTRY_TEST_HALT=write SORVANTA_CLASS_REGISTRY=" + testsupport::Quoted(registry) + " " + testsupport::Quoted(testsupport::BinDir() +
            "/norvikel-regsvr") + " register " + testsupport::Quoted(kModule) + " >/dev/null 2>&1 & pid=$!; "
            "while [ \"$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)\" != T ]; do "
            "  kill -0 $pid 2>/dev/null || exit 3; sleep 0.01; done; kill -9 $pid; wait $pid; exit 0",
        &code);
    ASSERT_EQ(0, code) << said;
    ASSERT_TRUE(fs::exists(registry + ".lock"));
    std::unique_ptr<othertest::Holder> holder;
    EXPECT_FALSE(OtherUserHoldsALock(other, registry + ".lock", &holder)) << "the lock file is open to others";
    holder.reset();

    // Open to all, or to its group only (the other user's group).
    for (const mode_t mode : {mode_t(0644), mode_t(0640)}) {
        SCOPED_TRACE(mode);
        testsupport::WriteBytes(registry + ".lock", {});
        ASSERT_EQ(0, ::chown((registry + ".lock").c_str(), ::geteuid(), other));
        ::chmod((registry + ".lock").c_str(), mode);
        ASSERT_TRUE(OtherUserHoldsALock(other, registry + ".lock", &holder));
        const std::string again = RegSvr(registry, "register " + testsupport::Quoted(kModule), &code);
        EXPECT_EQ(0, code) << again;
        EXPECT_TRUE(Registers(registry));
        EXPECT_FALSE(fs::exists(registry + ".lock"));
        holder.reset();
    }
}

// A module is loaded (and its registration code run) only when it and every
// folder above it are root's or this user's and closed to others: never one
// another user could swap in, by registration or by lookup.
TEST(ClassRegistry, AModuleAnotherUserCouldChangeIsNeverLoaded)
{
    if (!IsRoot()) GTEST_SKIP() << "needs root: the other user is a real second uid";
    testsupport::TempDir dir("regsvr-module-trust");
    ::chmod(dir.path().c_str(), 0755);
    const uid_t other = othertest::UnusedUid();
    // A folder's group is the other user's: root's own group is root's alone.
    const auto place = [&](const std::string& folder, uid_t folderOwner, mode_t folderMode, uid_t fileOwner) {
        fs::create_directories(folder);
        fs::copy_file(kModule, folder + "/libNorvikel.so", fs::copy_options::overwrite_existing);
        EXPECT_EQ(0, ::chown(folder.c_str(), folderOwner, other));
        EXPECT_EQ(0, ::chmod(folder.c_str(), folderMode));
        EXPECT_EQ(0, ::chown((folder + "/libNorvikel.so").c_str(), fileOwner, fileOwner));
        return folder + "/libNorvikel.so";
    };
    const std::string refused[] = {
        place(dir.file("theirs"), other, 0755, 0),
        place(dir.file("groupopen"), 0, 0775, 0),
        place(dir.file("theirfile"), 0, 0755, other),
        place(dir.file("above/lib"), 0, 0755, 0),
    };
    ASSERT_EQ(0, ::chown(dir.file("above").c_str(), other, other));
    const std::string registry = dir.file("reg/classes.reg");
    for (const std::string& module : refused) {
        int code = -1;
        const std::string said = RegSvr(registry, "register " + testsupport::Quoted(module), &code);
        EXPECT_EQ(1, code) << said;
        EXPECT_NE(std::string::npos, said.find("is not loaded")) << said;
        EXPECT_FALSE(Registers(registry)) << module;
    }
    // A lookup passes over an entry that names such a module.
    fs::create_directories(dir.file("reg"));
    testsupport::WriteBytes(registry, {});
    host::SetRegistryPath(registry);
    host::SetInstallationRegistryPath(dir.file("none.reg"));
    ASSERT_TRUE(host::EditRegistry([&](host::RegistryKeys& keys) {
        keys["CLSID/{T}"]["InprocServer"] = refused[0];
        return true;
    }));
    host::ClassFactory* factory = nullptr;
    std::string why;
    EXPECT_EQ(host::kModuleNotFound, host::GetClassFactory("{T}", &factory, &why)) << why;
    EXPECT_NE(std::string::npos, why.find("belongs to another user")) << why;
    host::SetInstallationRegistryPath("");
    host::SetRegistryPath("");
}

// HOME=/ is no one's home: root's registry is not put in /.config, and
// another user with HOME=/ finds their registry in their real home (the
// password database's; a second account is given one in a mount namespace
// of the test's own, where a copy of the database lists it).
TEST(ClassRegistry, AHomeOfTheRootFolderGivesWayToTheUsersRealHome)
{
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(nullptr, pw);
    int code = -1;
    std::string said = testsupport::Shell("(env -u SORVANTA_CLASS_REGISTRY -u XDG_CONFIG_HOME HOME=/ " + testsupport::Quoted(testsupport::BinDir() + "/norvikel-regsvr") + " where 2>/dev/null)",
                                          &code);
    EXPECT_EQ(0, code);
    EXPECT_EQ(std::string(pw->pw_dir) + "/.config/Sorvanta/classes.reg\n", said);
    if (!IsRoot()) GTEST_SKIP() << "the other user's part needs root: a real second uid";
    if (testsupport::Shell("unshare --mount true 2>&1 && echo yes", nullptr) != "yes\n")
        GTEST_SKIP() << "no mount namespace can be made here: the other user has no entry to give a home";
    testsupport::TempDir dir("regsvr-root-home", 0755);   // the other user's home is in it
    const uid_t other = othertest::UnusedUid();
    const std::string home = dir.file("home");
    fs::create_directories(home);
    ASSERT_EQ(0, ::chown(home.c_str(), other, other));
    const std::string passwdCopy = dir.file("passwd");
    fs::copy_file("/etc/passwd", passwdCopy);
    std::ofstream(passwdCopy, std::ios::app) << "other:x:" << other << ":" << other << "::" << home << ":/bin/sh\n";
    const std::string script = "mount --make-rprivate / && mount --bind " + testsupport::Quoted(passwdCopy) +
                               " /etc/passwd && " + othertest::AsUser(other) +
                               "env -u SORVANTA_CLASS_REGISTRY -u XDG_CONFIG_HOME HOME=/ " +
                               testsupport::Quoted(othertest::ProgramsFolder() + "/norvikel-regsvr") + " register " +
                               testsupport::Quoted(othertest::ProgramsFolder() + "/libNorvikel.so");
    said = testsupport::Shell("unshare --mount sh -c " + testsupport::Quoted(script) + " 2>&1", &code);
    EXPECT_EQ(0, code) << said;
    EXPECT_TRUE(Registers(home + "/.config/Sorvanta/classes.reg")) << said;
    EXPECT_FALSE(fs::exists("/.config/Sorvanta/classes.reg.lock"));
}

// The registry is written by the system's one writer, each registration as
// one change: a read-only registry is refused and stays; a new one has the
// permissions the umask leaves (never writable by others); one that another
// user owns stays theirs; a registration past the file-size limit fails
// (no death by signal) and leaves the registry, its folder and its lock as
// they were: no type library without its classes, no temporary file.
TEST(ClassRegistry, ARegistrationIsOneChangeUnderTheWritersRules)
{
    testsupport::TempDir dir("regsvr-rules");
    const std::string registry = dir.file("classes.reg");
    const std::string before = "# kept\n\n[Other/key]\nvalue=" + std::string(900, 'k') + "\n";
    auto fresh = [&](mode_t mode) {
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        ::chmod(dir.path().c_str(), 0700);
        if (mode) {
            testsupport::WriteBytes(registry, std::vector<uint8_t>(before.begin(), before.end()));
            ::chmod(registry.c_str(), mode);
        }
    };
    int code = -1;

    fresh(0444);
    std::string said = RegSvr(registry, "register " + testsupport::Quoted(kModule), &code);
    EXPECT_EQ(1, code) << said;
    EXPECT_NE(std::string::npos, said.find(registry + ": The file is read-only")) << said;
    EXPECT_EQ(before, testsupport::ReadText(registry));
    EXPECT_EQ(0444u, ModeOf(registry));
    EXPECT_EQ("classes.reg ", Listing(dir.path().string()));

    for (const auto& [umask, mode] : {std::pair<const char*, mode_t>{"077", 0600}, {"022", 0644}, {"002", 0644},
                                      {"027", 0640}}) {
        SCOPED_TRACE(umask);
        fresh(0);
        said = testsupport::Shell("umask " + std::string(umask) + " && SORVANTA_CLASS_REGISTRY=" + testsupport::Quoted(registry) +
                                      " " + testsupport::Quoted(testsupport::BinDir() + "/norvikel-regsvr") + " register " + testsupport::Quoted(kModule) +
                                      " 2>&1",
                                  &code);
        EXPECT_EQ(0, code) << said;
        EXPECT_EQ(mode, ModeOf(registry));
    }

    // A limit of one block: the registration's file is larger.
    fresh(0640);
    said = testsupport::Shell("ulimit -f 1 && SORVANTA_CLASS_REGISTRY=" + testsupport::Quoted(registry) + " " + testsupport::Quoted(testsupport::BinDir() + "/norvikel-regsvr") + " register " + testsupport::Quoted(kModule) + " 2>&1",
                              &code);
    EXPECT_EQ(1, code) << said;
    EXPECT_NE(std::string::npos, said.find("File too large")) << said;
    EXPECT_EQ(before, testsupport::ReadText(registry));
    EXPECT_EQ(0640u, ModeOf(registry));
    EXPECT_EQ("classes.reg ", Listing(dir.path().string()));

    if (::geteuid() == 0) {
        fresh(0640);
        ASSERT_EQ(0, ::chown(registry.c_str(), 4321, 4322));
        said = RegSvr(registry, "register " + testsupport::Quoted(kModule), &code);
        EXPECT_EQ(0, code) << said;
        EXPECT_TRUE(Registers(registry));
        struct stat st {};
        ASSERT_EQ(0, ::stat(registry.c_str(), &st));
        EXPECT_EQ(4321u, st.st_uid);
        EXPECT_EQ(4322u, st.st_gid);
        EXPECT_EQ(0640u, st.st_mode & 07777);
    }
}

// The registry's size limit, for the registry a change reads and for the
// one a lookup reads: a file of exactly the limit is read, one byte more is
// refused unread.
TEST(ClassRegistry, TheSizeLimitTakesAFileOfExactlyItsSize)
{
    testsupport::TempDir dir("regsvr-size");
    const std::string registry = dir.file("classes.reg");
    const std::string entry = "[ProgID/" + kProgId + "]\nCLSID=" + thumbctl::kControlClassId + "\n";
    host::SetRegistryPath(registry);
    host::SetInstallationRegistryPath(dir.file("none.reg"));
    for (const int64_t extra : {int64_t(0), int64_t(1)}) {
        SCOPED_TRACE(extra);
        const int64_t size = host::kMaxRegistryBytes + extra;
        std::string text = entry + "#";
        text += std::string(size_t(size) - text.size() - 1, 'x') + "\n";
        ASSERT_EQ(size, int64_t(text.size()));
        testsupport::WriteBytes(registry, std::vector<uint8_t>(text.begin(), text.end()));
        ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0700));
        ASSERT_EQ(0, ::chmod(registry.c_str(), 0600));
        host::RegistryKeys keys;
        std::string why;
        EXPECT_EQ(extra == 0, host::ReadRegistry(&keys, &why)) << why;
        // A change reads it under the same limit (and writes nothing here).
        bool edited = false;
        why.clear();
        EXPECT_EQ(extra == 0, host::EditRegistry(
                                  [&](host::RegistryKeys& k) {
                                      edited = k.count("ProgID/" + kProgId) == 1;
                                      return false;
                                  },
                                  &why))
            << why;
        EXPECT_EQ(extra == 0, edited);
        if (extra) {
            EXPECT_NE(std::string::npos, why.find("larger than")) << why;
        }
        std::string classId;
        why.clear();
        const host::Status found = host::ClassIdFromProgId(kProgId, &classId, &why);
        EXPECT_EQ(extra == 0, found == host::kOk) << why;
        if (extra) {
            EXPECT_NE(std::string::npos, why.find("larger than")) << why;
        }
    }
    host::SetRegistryPath("");
    host::SetInstallationRegistryPath("");
}

// The folders a registration makes for the user's registry, its own and
// the one above it, are the user's alone.
TEST(ClassRegistry, TheFoldersMadeForARegistryAreTheUsersAlone)
{
    testsupport::TempDir dir("regsvr-new-folders");
    const std::string folder = dir.file("config/Sorvanta");
    int code = -1;
    const std::string said = RegSvr(folder + "/classes.reg", "register " + testsupport::Quoted(kModule), &code);
    ASSERT_EQ(0, code) << said;
    for (const std::string& made : {dir.file("config"), folder}) EXPECT_EQ(0700u, ModeOf(made)) << made;
}
