// The trust check of folder chains, the user's folders that rest on it, and
// the libraries loaded only through it; as root, with a real second user.
#include "platform/dynlib.h"
#include "platform/environment.h"
#include "platform/atomic_file.h"
#include "platform/folder_lock.h"
#include "platform/folders.h"
#include "platform/link_follower.h"
#include "platform/tests/other_user.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <grp.h>
#include <filesystem>
#include <array>
#include <map>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>
#include <sys/xattr.h>

namespace fs = std::filesystem;

namespace {

// Sets environment variables for the life of the object and puts the old
// values back after.
class Environment {
public:
    ~Environment()
    {
        for (const auto& [name, value] : saved_) {
            if (value.first) ::setenv(name.c_str(), value.second.c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value)
    {
        Save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name)
    {
        Save(name);
        ::unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name)
    {
        if (saved_.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved_[name] = {v != nullptr, v ? v : ""};
    }
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

std::string PasswordHome()
{
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A folder (made with its parents) of `uid` with `mode`.
std::string Folder(const std::string& path, uid_t uid, mode_t mode)
{
    fs::create_directories(path);
    EXPECT_EQ(0, ::chown(path.c_str(), uid, uid));
    EXPECT_EQ(0, ::chmod(path.c_str(), mode));
    return path;
}

class TrustedFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the other user is a real second uid";
        ::chmod(dir.path().c_str(), 0755);
    }
    testsupport::TempDir dir{"trust"};
    uid_t other = othertest::UnusedUid();
};

} // namespace

// Each folder on the way, each link and where it leads: this user's or
// root's, closed to others; a folder everyone may write (sticky) passes only
// entries of this user or root.
TEST_F(TrustedFolders, EveryFolderAndLinkOnTheWayBelongsToThisUserOrRootAndIsClosedToOthers)
{
    const std::string own = Folder(dir.file("own/deeper"), 0, 0700);
    const std::string theirs = Folder(dir.file("theirs"), other, 0755);
    const std::string groupOpen = Folder(dir.file("groupopen"), 0, 0775);
    ASSERT_EQ(0, ::chown(groupOpen.c_str(), 0, other));   // a group that is not root's own
    const std::string worldOpen = Folder(dir.file("worldopen"), 0, 0777);
    const std::string sticky = Folder(dir.file("sticky"), 0, 01777);
    const std::string theirsInSticky = Folder(sticky + "/theirs", other, 0700);
    const std::string ownInSticky = Folder(sticky + "/own", 0, 0700);
    fs::create_directory_symlink(own, sticky + "/their-link");
    ASSERT_EQ(0, ::lchown((sticky + "/their-link").c_str(), other, other));
    fs::create_directory_symlink(own, sticky + "/own-link");
    fs::create_directory_symlink(theirs, dir.file("own/to-theirs"));
    fs::create_directory_symlink("deeper", dir.file("own/relative"));
    testsupport::WriteBytes(dir.file("own/open-file"), {'x'});
    ::chmod(dir.file("own/open-file").c_str(), 0646);

    const struct {
        std::string path, problem;   // problem: "" or a part of the reason
    } cases[] = {
        {own, ""},
        {own + "/not-yet/made", ""},
        {dir.file("own/relative/x"), ""},
        {ownInSticky + "/x", ""},
        {sticky + "/own-link/x", ""},
        {theirs, theirs + " belongs to another user (uid " + std::to_string(other) + ")"},
        {theirs + "/missing", "belongs to another user"},
        {groupOpen + "/x", "users other than its owner may write " + groupOpen},
        {worldOpen + "/x", "users other than its owner may write " + worldOpen},
        {theirsInSticky + "/x", "belongs to another user"},
        // Missing where anyone may make it first: another user's folder
        // renamed in after the check would be used.
        {sticky + "/not-yet", "does not exist, in a folder everyone may write"},
        {sticky + "/not-yet/lib.so", "does not exist, in a folder everyone may write"},
        {ownInSticky + "/../not-yet", "does not exist, in a folder everyone may write"},
        {sticky + "/own-link/../not-yet", ""},   // the folder the link leads to, closed
        {sticky + "/their-link/x", "is a link another user"},
        {sticky + "/own/../their-link/x", "is a link another user"},   // back into the sticky folder
        {ownInSticky + "/../own-link/x", ""},
        {dir.file("own/to-theirs/x"), "belongs to another user"},
        {dir.file("own/open-file"), "users other than its owner may write"},
        {"relative/path", "not an absolute path"},
    };
    for (const auto& c : cases) {
        const std::string why = platform::TrustProblem(c.path);
        if (c.problem.empty()) EXPECT_EQ("", why) << c.path;
        else EXPECT_TRUE(Contains(why, c.problem)) << c.path << ": " << why;
    }

    // Nothing is made in a folder that is not this user's to trust.
    std::string error;
    EXPECT_FALSE(platform::MakeFolders(theirs + "/Calverdine/Utility Files", &error));
    EXPECT_TRUE(Contains(error, "belongs to another user")) << error;
    EXPECT_FALSE(fs::exists(theirs + "/Calverdine"));
    EXPECT_FALSE(platform::MakeFolders(dir.file("own/to-theirs/Calverdine"), &error));
    EXPECT_FALSE(fs::exists(theirs + "/Calverdine"));
    EXPECT_TRUE(platform::MakeFolders(own + "/Calverdine/Results", &error)) << error;
}

// Root run with another user's HOME or XDG folders (su without "-", sudo -E)
// uses the password database's home, and the home is never the root folder.
TEST_F(TrustedFolders, AnotherUsersHomeOrDataFolderGivesWayToThePasswordDatabasesHome)
{
    const std::string database = PasswordHome();
    ASSERT_FALSE(database.empty());
    const std::string theirHome = Folder(dir.file("home/them"), other, 0755);
    Folder(theirHome + "/.local/share", other, 0700);
    const std::string ownHome = Folder(dir.file("home/root"), 0, 0700);
    const std::string ownData = Folder(dir.file("data"), 0, 0700);
    const std::string linkToTheirs = dir.file("link-to-theirs");
    fs::create_directory_symlink(theirHome + "/.local/share", linkToTheirs);
    const struct {
        const char* home;
        std::string homeValue;
        const char* variable;
        std::string value;
        std::string home_, data, config, cache;
    } cases[] = {
        {"HOME", theirHome, nullptr, "", database, database + "/.local/share", database + "/.config",
         database + "/.cache"},
        {"HOME", "/", nullptr, "", database, database + "/.local/share", database + "/.config", database + "/.cache"},
        // The root folder by another spelling.
        {"HOME", "/.", nullptr, "", database, database + "/.local/share", database + "/.config", database + "/.cache"},
        {"HOME", "//", nullptr, "", database, database + "/.local/share", database + "/.config", database + "/.cache"},
        {"HOME", ownHome + "/../../../../../../../../../../..", nullptr, "", database, database + "/.local/share",
         database + "/.config", database + "/.cache"},
        {"HOME", ownHome, "XDG_DATA_HOME", theirHome + "/.local/share", ownHome, ownHome + "/.local/share",
         ownHome + "/.config", ownHome + "/.cache"},
        {"HOME", ownHome, "XDG_CONFIG_HOME", linkToTheirs, ownHome, ownHome + "/.local/share", ownHome + "/.config",
         ownHome + "/.cache"},
        {"HOME", ownHome, "XDG_CACHE_HOME", theirHome, ownHome, ownHome + "/.local/share", ownHome + "/.config",
         ownHome + "/.cache"},
        {"HOME", ownHome, "XDG_DATA_HOME", ownData, ownHome, ownData, ownHome + "/.config", ownHome + "/.cache"},
    };
    for (const auto& c : cases) {
        Environment env;
        env.Set(c.home, c.homeValue);
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) env.Unset(v);
        if (c.variable) env.Set(c.variable, c.value);
        const std::string at = c.homeValue + (c.variable ? std::string(" ") + c.variable + "=" + c.value : "");
        EXPECT_EQ(c.home_, platform::HomeFolder()) << at;
        EXPECT_EQ(c.data, platform::UserDataFolder()) << at;
        EXPECT_EQ(c.config, platform::UserConfigFolder()) << at;
        EXPECT_EQ(c.cache, platform::UserCacheFolder()) << at;
    }
    // The scratch folder: $TMPDIR only when this user may trust it.
    for (const auto& [tmpdir, used] : {std::pair<std::string, std::string>{theirHome, "/tmp"}, {linkToTheirs, "/tmp"},
                                       {ownData, ownData}, {"relative", "/tmp"}, {"", "/tmp"}}) {
        Environment env;
        env.Set("TMPDIR", tmpdir);
        EXPECT_EQ(used, platform::TempFolder()) << tmpdir;
    }
}

// A TMPDIR this user may trust but not make files in (root's own, closed,
// inherited by another user) gives way to /tmp; one of its own is used.
TEST_F(TrustedFolders, ATemporaryFolderThisUserCannotWriteInGivesWayToTmp)
{
    const testsupport::TempDir reached("trust-tmp", 0755);   // every user reaches it
    const std::string roots = Folder(reached.file("roots"), 0, 0700);
    const std::string readable = Folder(reached.file("readable"), 0, 0755);
    const std::string theirOwn = Folder(reached.file("their-own"), other, 0700);
    for (const auto& [tmpdir, used] : {std::pair{roots, std::string("/tmp")}, {readable, std::string("/tmp")},
                                       {theirOwn, theirOwn}}) {
        const int status = othertest::RunAs(other, [&, tmpdir = tmpdir, used = used] {
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
            return platform::TempFolder() == used ? 0 : 1;
        });
        EXPECT_EQ(0, status) << tmpdir << " should give " << used;
    }
}

// A library is loaded only when it and its folders are this user's or
// root's and closed to others: never one another user could swap.
TEST_F(TrustedFolders, ALibraryAnotherUserCouldChangeIsNotLoaded)
{
    const std::string source = std::string(SORVANTA_BIN_DIR) + "/libStrandel.so";
    const auto place = [&](const std::string& folder, uid_t fileOwner, mode_t fileMode) {
        fs::copy_file(source, folder + "/libStrandel.so", fs::copy_options::overwrite_existing);
        EXPECT_EQ(0, ::chown((folder + "/libStrandel.so").c_str(), fileOwner, fileOwner));
        EXPECT_EQ(0, ::chmod((folder + "/libStrandel.so").c_str(), fileMode));
        return folder;
    };
    const std::string theirs = place(Folder(dir.file("theirs"), other, 0755), 0, 0755);
    const std::string open = place(Folder(dir.file("open"), 0, 0777), 0, 0755);
    const std::string theirFile = place(Folder(dir.file("theirfile"), 0, 0755), other, 0755);
    const std::string writable = place(Folder(dir.file("writable"), 0, 0755), 0, 0757);
    const std::string below = place(Folder(dir.file("theirs2/lib"), 0, 0755), 0, 0755);
    Folder(dir.file("theirs2"), other, 0755);
    for (const std::string& folder : {theirs, open, theirFile, writable, below}) {
        platform::SetSystemFolder(folder);
        platform::DynamicLibrary lib("libStrandel.so");
        EXPECT_EQ(nullptr, lib.symbol("TestFun")) << folder;
        EXPECT_TRUE(Contains(lib.lastError(), "is not loaded")) << folder << ": " << lib.lastError();
    }
    const std::string own = place(Folder(dir.file("own"), 0, 0755), 0, 0755);
    platform::SetSystemFolder(own);
    platform::DynamicLibrary lib("libStrandel.so");
    EXPECT_NE(nullptr, lib.symbol("TestFun")) << lib.lastError();
    platform::SetSystemFolder(SORVANTA_BIN_DIR);
}

// What is used is what was checked: the descriptor OpenTrusted gives is the
// file its walk checked, whatever is renamed into the path afterwards; and a
// library in a folder that is missing from a folder everyone may write is
// refused (another user could rename a folder in and out of that name).
TEST_F(TrustedFolders, TheObjectOpenedIsTheObjectChecked)
{
    const std::string own = Folder(dir.file("own"), 0, 0755);
    testsupport::WriteBytes(own + "/file", {'o', 'w', 'n'});
    std::string why;
    const int fd = platform::OpenTrusted(own + "/file", O_RDONLY, &why);
    ASSERT_GE(fd, 0) << why;
    // Another user's folder takes the checked one's name.
    fs::rename(own, dir.file("own-away"));
    const std::string theirs = Folder(dir.file("own"), other, 0755);
    testsupport::WriteBytes(theirs + "/file", {'t', 'h', 'e', 'i', 'r', 's'});
    char buf[16] = {};
    EXPECT_EQ(3, ::pread(fd, buf, sizeof buf, 0));
    EXPECT_EQ("own", std::string(buf, 3));
    ::close(fd);
    EXPECT_EQ(-1, platform::OpenTrusted(theirs + "/file", O_RDONLY, &why));
    EXPECT_TRUE(Contains(why, "belongs to another user")) << why;

    const std::string sticky = Folder(dir.file("sticky"), 0, 01777);
    void* handle = platform::OpenTrustedLibrary(sticky + "/theirs/libStrandel.so", &why);
    EXPECT_EQ(nullptr, handle);
    EXPECT_TRUE(Contains(why, "is not loaded") && Contains(why, "everyone may write")) << why;
}

namespace {

// Real accounts in the password and group databases, removed again by the
// destructor: for rules that read those databases.
class Accounts {
public:
    ~Accounts()
    {
        for (auto it = users_.rbegin(); it != users_.rend(); ++it) Run("userdel " + *it);
        for (const std::string& g : groups_) Run("groupdel " + g);
    }
    // A group of `name`; its gid.
    gid_t Group(const std::string& name)
    {
        if (!Run("groupadd " + name)) return gid_t(-1);
        groups_.push_back(name);
        const group* gr = ::getgrnam(name.c_str());
        return gr ? gr->gr_gid : gid_t(-1);
    }
    // A user of `name` whose primary group is `group`; its uid.
    uid_t User(const std::string& name, const std::string& primary)
    {
        if (!Run("useradd --no-create-home --no-user-group --gid " + primary + " " + name)) return uid_t(-1);
        users_.push_back(name);
        const passwd* pw = ::getpwnam(name.c_str());
        return pw ? pw->pw_uid : uid_t(-1);
    }

private:
    static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    std::vector<std::string> users_, groups_;
};

} // namespace

// A group is the owner's own only when no other account writes with it: not
// as a listed member, nor as that account's primary group.
TEST_F(TrustedFolders, AGroupAnotherAccountHasAsItsPrimaryGroupIsNotPrivate)
{
    Accounts accounts;
    const std::string tag = std::to_string(::getpid());
    const std::string ownerName = "sv" + tag + "b";
    ASSERT_NE(gid_t(-1), accounts.Group(ownerName)) << "groupadd failed";
    const uid_t owner = accounts.User(ownerName, ownerName);
    ASSERT_NE(uid_t(-1), owner) << "useradd failed";
    const gid_t group = ::getgrnam(ownerName.c_str())->gr_gid;
    const testsupport::TempDir reached("trust-group", 0755);
    const std::string folder = Folder(reached.file("b"), owner, 0755);
    const std::string library = folder + "/libx.so";
    testsupport::WriteBytes(library, {'x'});
    ASSERT_EQ(0, ::chown(library.c_str(), owner, group));
    ASSERT_EQ(0, ::chmod(library.c_str(), 0664));
    const auto problemAsOwner = [&] {
        return othertest::RunAs(owner, [&] { return platform::TrustProblem(library).empty() ? 0 : 1; });
    };
    // B's private group: B's file open to it is B's alone.
    EXPECT_EQ(0, problemAsOwner());
    // Another account whose primary group is B's may write it.
    ASSERT_NE(uid_t(-1), accounts.User("sv" + tag + "c", ownerName)) << "useradd failed";
    EXPECT_EQ(1, problemAsOwner());
}

// Before any library starts, the environment another user left is settled:
// the folders the program passed over are replaced by those it chose, and
// every variable that names where code or settings come from is checked by
// the same rule (a list keeps its trusted places) or, where it only names a
// choice made in that environment, dropped.
TEST_F(TrustedFolders, TheEnvironmentEveryLibraryReadsIsSettledFirst)
{
    const std::string database = PasswordHome();
    const std::string theirs = Folder(dir.file("theirs"), other, 0755);
    Folder(theirs + "/plugins", other, 0755);
    Folder(theirs + "/run", other, 0700);
    testsupport::WriteBytes(theirs + "/fonts.conf", {'<'});
    const std::string own = Folder(dir.file("own"), 0, 0755);
    Environment env;
    const std::map<std::string, std::string> given = {
        {"HOME", theirs},
        {"XDG_CONFIG_HOME", theirs},
        {"XDG_STATE_HOME", theirs},
        {"TMPDIR", theirs},
        {"XDG_RUNTIME_DIR", theirs + "/run"},
        {"QT_PLUGIN_PATH", theirs + "/plugins:" + own},
        {"QT_QPA_PLATFORM_PLUGIN_PATH", theirs + "/plugins"},
        {"XDG_DATA_DIRS", theirs + ":/usr/share"},
        {"XDG_CONFIG_DIRS", theirs},
        {"FONTCONFIG_FILE", theirs + "/fonts.conf"},
        {"FONTCONFIG_PATH", theirs},
        {"LD_LIBRARY_PATH", theirs},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + theirs + "/run/bus"},
        {"QT_QPA_PLATFORMTHEME", "theirs"},
        {"QT_STYLE_OVERRIDE", "theirs"},
        {"QT_IM_MODULE", "theirs"},
        {"GTK_MODULES", "theirs"},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    for (const auto& [name, value] : given) env.Set(name, value);
    env.Unset("XDG_DATA_HOME");
    env.Unset("XDG_CACHE_HOME");
    platform::SettleEnvironment();
    const auto value = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? v : "(unset)";
    };
    EXPECT_EQ(database, value("HOME"));
    EXPECT_EQ(database + "/.config", value("XDG_CONFIG_HOME"));
    EXPECT_EQ(database + "/.local/state", value("XDG_STATE_HOME"));
    EXPECT_EQ("/tmp", value("TMPDIR"));
    EXPECT_EQ(own, value("QT_PLUGIN_PATH"));
    EXPECT_EQ("/usr/share", value("XDG_DATA_DIRS"));
    for (const char* gone : {"XDG_RUNTIME_DIR", "QT_QPA_PLATFORM_PLUGIN_PATH", "XDG_CONFIG_DIRS", "FONTCONFIG_FILE",
                             "FONTCONFIG_PATH", "LD_LIBRARY_PATH", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORMTHEME",
                             "QT_STYLE_OVERRIDE", "QT_IM_MODULE", "GTK_MODULES", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        EXPECT_EQ("(unset)", value(gone)) << gone;
    EXPECT_EQ("offscreen", value("QT_QPA_PLATFORM"));

    // In the user's own environment its choices stand.
    Environment own_;
    own_.Set("HOME", own);
    own_.Unset("XDG_CONFIG_HOME");
    own_.Unset("XDG_STATE_HOME");
    own_.Unset("TMPDIR");
    own_.Set("QT_QPA_PLATFORMTHEME", "mine");
    own_.Set("XDG_CONFIG_DIRS", own + ":/etc/xdg");
    platform::SettleEnvironment();
    EXPECT_EQ(own, value("HOME"));
    EXPECT_EQ("mine", value("QT_QPA_PLATFORMTHEME"));
    EXPECT_EQ(own + ":/etc/xdg", value("XDG_CONFIG_DIRS"));
}

// The time zone, the text and zone data of the libraries, the resolver's
// host aliases and the graphics libraries' caches and layers are places as
// well: another user's are passed over, the user's own and a zone's name stay.
TEST_F(TrustedFolders, TheDataAndCachePlacesOfTheLibrariesAreSettledToo)
{
    const std::string theirs = Folder(dir.file("theirs"), other, 0755);
    testsupport::WriteBytes(theirs + "/zone", {'T', 'Z', 'i', 'f'});
    const std::string own = Folder(dir.file("own"), 0, 0755);
    const std::vector<std::string> variables = {"TZDIR", "ICU_DATA", "ICU_TIMEZONE_FILES_DIR", "HOSTALIASES",
                                                "MESA_SHADER_CACHE_DIR", "VK_LAYER_PATH", "VK_ADD_LAYER_PATH"};
    const auto value = [](const std::string& name) -> std::string {
        const char* v = std::getenv(name.c_str());
        return v ? v : "(unset)";
    };
    for (const std::string& zone : {theirs + "/zone", ":" + theirs + "/zone"}) {
        Environment env;
        for (const std::string& name : variables) env.Set(name, theirs);
        env.Set("TZ", zone);
        platform::SettleEnvironment();
        for (const std::string& name : variables) EXPECT_EQ("(unset)", value(name)) << name;
        EXPECT_EQ("(unset)", value("TZ")) << zone;
    }
    for (const std::string& zone : {std::string("Europe/Berlin"), ":" + own + "/zone", std::string("UTC0")}) {
        Environment env;
        for (const std::string& name : variables) env.Set(name, own);
        env.Set("TZ", zone);
        platform::SettleEnvironment();
        for (const std::string& name : variables) EXPECT_EQ(own, value(name)) << name;
        EXPECT_EQ(zone, value("TZ"));
    }
}

// A lock that decides whether a write goes ahead counts only when its holder
// may make that write: another user who may only read a folder (homes are
// 0755) and holds its lock keeps no writer out, and a run that cannot take
// the lock says another user holds it, never that a batch run writes there.
TEST_F(TrustedFolders, AFolderLockCountsOnlyForThoseWhoMayWriteThere)
{
    const testsupport::TempDir reached("trust-lock", 0755);
    const std::string readOnly = Folder(reached.file("read-only"), 0, 0755);
    const std::string theirs = Folder(reached.file("theirs"), other, 0755);
    for (const auto& [folder, writerKeptOut] : {std::pair{readOnly, false}, {theirs, true}}) {
        SCOPED_TRACE(folder);
        othertest::Holder holder(other, [folder = folder] {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        });
        ASSERT_TRUE(holder.Running());
        platform::FolderWriteShare share;
        const std::string said = share.acquire(folder);
        share.release();
        if (writerKeptOut) {
            // The holder may write there: it is named as another user.
            EXPECT_EQ(platform::OtherUserHoldsText(other), said);
        } else {
            EXPECT_EQ("", said);
            platform::AtomicFile file;
            ASSERT_TRUE(file.open(folder + "/written.txt")) << file.error();
            ASSERT_TRUE(file.write("x", 1));
            EXPECT_TRUE(file.commit()) << file.error();
        }
        // Nor does it keep a run out, unless the holder may write there.
        platform::FolderLock run;
        EXPECT_EQ(writerKeptOut ? platform::FolderLock::Result::Busy : platform::FolderLock::Result::Held,
                  run.acquire(folder));
        if (writerKeptOut) EXPECT_EQ(platform::OtherUserHoldsText(other), run.busyText("a batch run"));
    }
    EXPECT_TRUE(fs::exists(readOnly + "/written.txt"));
    // This user's own holder is a batch run, as before.
    const int own = ::open(readOnly.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(0, ::flock(own, LOCK_EX | LOCK_NB));
    platform::FolderWriteShare share;
    EXPECT_EQ(platform::kFolderBusyWriteText, share.acquire(readOnly));
    platform::FolderLock run;
    EXPECT_EQ(platform::FolderLock::Result::Busy, run.acquire(readOnly));
    EXPECT_EQ("a batch run", run.busyText("a batch run"));
    ::close(own);
}

// The next uid after `uid` that no account or group has.
uid_t NextUnusedUid(uid_t uid)
{
    do ++uid;
    while (::getpwuid(uid) || ::getgrgid(gid_t(uid)));
    return uid;
}

// A user who may only read a folder holds every lock it can take there: the
// folder's own, and a lock file planted in it that it may open (by one who
// may write there, as a release that knew no better might have left it),
// both ways. Neither keeps a writer or a run out; the two users who may
// write there (the folder's owner and root) still keep each other's runs,
// and writes during a run, out, and say who holds the lock as they did.
TEST_F(TrustedFolders, ANonWriterHoldingEveryLockItCanTakeKeepsNoWriterOut)
{
    const uid_t reader = NextUnusedUid(other);
    const testsupport::TempDir reached("trust-lock-all", 0755);
    const std::string folder = Folder(reached.file("theirs"), other, 0755);
    const std::string planted = folder + "/.batch-run.lock";
    ASSERT_EQ(0, othertest::RunAs(other, [&planted] {
        const int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::fchmod(fd, 0644) == 0 ? 0 : 1;
    }));
    othertest::Holder holder(reader, [folder, planted] {
        const int onFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        const int onFile = ::open(planted.c_str(), O_RDONLY), onRange = ::open(planted.c_str(), O_RDONLY);
        struct flock range {};
        range.l_type = F_RDLCK;
        return ::flock(onFolder, LOCK_EX | LOCK_NB) == 0 && ::flock(onFile, LOCK_EX | LOCK_NB) == 0 &&
               ::fcntl(onRange, F_OFD_SETLK, &range) == 0;
    });
    ASSERT_TRUE(holder.Running());
    platform::FolderWriteShare share;
    EXPECT_EQ("", share.acquire(folder));
    share.release();
    platform::AtomicFile file;
    ASSERT_TRUE(file.open(folder + "/written.txt")) << file.error();
    ASSERT_TRUE(file.write("x", 1));
    EXPECT_TRUE(file.commit()) << file.error();
    {
        othertest::Holder rootRun(0, [folder] {
            return (new platform::FolderLock)->acquire(folder) == platform::FolderLock::Result::Held;
        });
        ASSERT_TRUE(rootRun.Running());
        // The owner, during root's run: a run of root's, as before.
        EXPECT_EQ(0, othertest::RunAs(other, [&folder] {
            platform::FolderLock theirs;
            platform::FolderWriteShare write;
            const bool busy = theirs.acquire(folder) == platform::FolderLock::Result::Busy;
            return busy && theirs.busyText("a run") == "a run" &&
                           write.acquire(folder) == platform::kFolderBusyWriteText
                       ? 0
                       : 1;
        }));
    }
    // Root, during the owner's run: another user holds the lock.
    othertest::Holder owner(other, [folder] {
        return (new platform::FolderLock)->acquire(folder) == platform::FolderLock::Result::Held;
    });
    ASSERT_TRUE(owner.Running());
    platform::FolderLock run;
    EXPECT_EQ(platform::FolderLock::Result::Busy, run.acquire(folder));
    EXPECT_EQ(platform::OtherUserHoldsText(other), run.busyText("a run"));
    EXPECT_EQ(platform::OtherUserHoldsText(other), share.acquire(folder));
    platform::AtomicFile refused;
    EXPECT_FALSE(refused.open(folder + "/refused.txt"));
    EXPECT_FALSE(fs::exists(folder + "/refused.txt"));
}

// A lock taken by a process that has ended, held on by a descriptor it
// handed to another (`flock` run by a shell whose child lives on): its
// holder cannot be told, and no run holds its lock that way.
TEST_F(TrustedFolders, ALockHandedOnByAProcessThatEndedKeepsNoWriterOut)
{
    const testsupport::TempDir reached("trust-lock-gone", 0755);
    const std::string folder = Folder(reached.file("read-only"), 0, 0755);
    othertest::Holder holder(other, [folder] {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        const pid_t locker = ::fork();
        if (locker == 0) ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
        int status = 1;
        return locker > 0 && ::waitpid(locker, &status, 0) == locker && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    });
    ASSERT_TRUE(holder.Running());
    struct stat st {};
    ASSERT_EQ(0, ::stat(folder.c_str(), &st));
    ASSERT_EQ(1u, platform::LockHolders(st).size());   // still held, by the descriptor alone
    platform::FolderWriteShare share;
    EXPECT_EQ("", share.acquire(folder));
    share.release();
    platform::AtomicFile file;
    ASSERT_TRUE(file.open(folder + "/written.txt")) << file.error();
    ASSERT_TRUE(file.write("x", 1));
    EXPECT_TRUE(file.commit()) << file.error();
    EXPECT_TRUE(fs::exists(folder + "/written.txt"));
}

// Whether the process `pid` runs with the effective uid `uid` (its status
// as the system lists it).
bool RunsAs(pid_t pid, uid_t uid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        unsigned long real = 0, effective = 0;
        if (line.rfind("Uid:", 0) == 0 && std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2)
            return effective == uid;
    }
    return false;
}

// A user who may only read a folder locks it and then runs a set-user-ID
// program of root's (su, passwd and chfn wait at their prompt as long as it
// likes), which takes the descriptor with it: the lock's process now runs
// with root's effective uid, but the user who took the lock is still its
// real one. It keeps neither a writer nor a run out.
TEST_F(TrustedFolders, ALockCarriedIntoASetUserIdProgramKeepsNoWriterOut)
{
    const uid_t reader = NextUnusedUid(other);
    const testsupport::TempDir reached("trust-lock-setuid", 0755);
    const std::string folder = Folder(reached.file("theirs"), other, 0755);
    const std::string program = reached.file("waits");   // stands in for su at its prompt
    fs::copy_file("/bin/sleep", program);
    ASSERT_EQ(0, ::chmod(program.c_str(), 04755));
    int ready[2];
    ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);   // handed on to the program
        if (::setgroups(0, nullptr) != 0 || ::setresgid(reader, reader, reader) != 0 ||
            ::setresuid(reader, reader, reader) != 0 || fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            ::_exit(1);
        ::execl(program.c_str(), "waits", "1000", static_cast<char*>(nullptr));
        ::_exit(1);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(0, ::read(ready[0], &c, 1));   // the end: the program has started, or the child ended
    ::close(ready[0]);
    for (int i = 0; i < 100000 && !RunsAs(pid, 0); ++i) ::sched_yield();
    const bool running = RunsAs(pid, 0);
    platform::FolderWriteShare share;
    const std::string said = share.acquire(folder);
    share.release();
    const int asOwner = othertest::RunAs(other, [&folder] {
        platform::FolderWriteShare write;
        return write.acquire(folder).empty() ? 0 : 1;
    });
    platform::FolderLock run;
    const platform::FolderLock::Result taken = run.acquire(folder);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(running) << "the set-user-ID program did not start";
    EXPECT_EQ("", said);
    EXPECT_EQ(platform::FolderLock::Result::Held, taken) << run.busyText("a batch run");
    EXPECT_EQ(0, asOwner);
}

// Gives `path` an access list: owner rwx, each (tag, id, permission) of
// `named`, the owning group r-x, mask `mask`, others r-x.
bool SetAccessList(const std::string& path, const std::vector<std::array<uint32_t, 3>>& named, uint32_t mask)
{
    std::string list;
    const auto put = [&list](uint32_t tag, uint32_t permission, uint32_t id) {
        for (int i = 0; i < 2; ++i) list += char((tag >> (8 * i)) & 0xff);
        for (int i = 0; i < 2; ++i) list += char((permission >> (8 * i)) & 0xff);
        for (int i = 0; i < 4; ++i) list += char((id >> (8 * i)) & 0xff);
    };
    list = std::string("\x02\0\0\0", 4);
    put(0x01, 7, ~0u);
    // Sorted by tag, as the system takes them: named users, then groups.
    for (const auto& [tag, id, permission] : named)
        if (tag == 0x02) put(tag, permission, id);
    put(0x04, 5, ~0u);
    for (const auto& [tag, id, permission] : named)
        if (tag == 0x08) put(tag, permission, id);
    put(0x10, mask, ~0u);
    put(0x20, 5, ~0u);
    return ::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) == 0;
}

// A folder of root's whose access list lets another user or a group write
// it is no folder only its owner may change: nothing below it is trusted
// and no link in it, or on the way through it, is followed.
TEST_F(TrustedFolders, AFolderAnAccessListLetsOthersWriteIsNotTrusted)
{
    const testsupport::TempDir reached("trust-acl", 0755);
    const std::string closed = Folder(reached.file("closed"), 0, 0700);
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 3>> named;   // tag, id, permission
        uint32_t mask;
        bool othersWrite;
    };
    const uint32_t user = 0x02, group = 0x08;
    const std::vector<Case> cases = {
        {"user-writes", {{user, uint32_t(other), 7}}, 7, true},
        {"group-writes", {{group, uint32_t(other), 7}}, 7, true},
        {"user-reads", {{user, uint32_t(other), 5}}, 7, false},
        {"mask-withholds", {{user, uint32_t(other), 7}}, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder(reached.file(c.name), 0, 0755);
        if (!SetAccessList(folder, c.named, c.mask)) GTEST_SKIP() << "no access lists on this file system";
        fs::create_directory(folder + "/lib");
        EXPECT_EQ(c.othersWrite, !platform::TrustProblem(folder + "/lib").empty()) << platform::TrustProblem(folder + "/lib");
        // A link of root's in that folder, and one of root's led through it.
        const std::string link = folder + "/out.txt", through = closed + "/" + c.name + ".txt";
        ASSERT_EQ(0, ::symlink((closed + "/written.txt").c_str(), link.c_str()));
        ASSERT_EQ(0, ::symlink((folder + "/lib/written.txt").c_str(), through.c_str()));
        for (const std::string& path : {link, through}) {
            const platform::FollowedPath followed = platform::FollowLinks(path);
            EXPECT_EQ(c.othersWrite, !followed.refusal.empty()) << path << ": " << followed.refusal;
        }
    }
}

// Every program settles its environment first, before its command line and
// before any library starts: each says which of another user's places it
// passes over, --help included.
TEST_F(TrustedFolders, EveryProgramSettlesItsEnvironmentFirst)
{
    const std::string plugins = Folder(dir.file("theirs/plugins"), other, 0755);
    Folder(dir.file("theirs"), other, 0755);
    for (const char* program : {"SorvantaUpgrade", "sorvanta-plot", "sorvanta-batch", "sorvanta-analyze", "mkphase",
                                "mkutility", "norvikel-tool", "norvikel-regsvr", "ipidecode", "ipiinfo", "kfixtures",
                                "sorvanta-icon"}) {
        int code = -1;
        // Standard error alone: the usage goes to standard output.
        const std::string said = testsupport::Shell("{ QT_PLUGIN_PATH=" + testsupport::Quoted(plugins) + " " +
                                                    testsupport::Quoted(testsupport::BinDir() + "/" + program) +
                                                    " --help 2>&1 >/dev/null; }", &code);
        EXPECT_TRUE(Contains(said, "QT_PLUGIN_PATH=" + plugins + " is not used")) << program << ": " << said;
    }
}

// Who may make files in a folder, so that a lock of theirs counts: its owner
// by the owner's bits, a member of its group (primary or supplementary) by
// the group's, anyone else by the others'; root always.
TEST(FolderLock, WhoMayWriteIntoAFolderByOwnerGroupAndOthers)
{
    struct Case {
        const char* who;
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
        mode_t mode;
        bool may;
    };
    const Case cases[] = {
        {"owner", 1000, 1, {}, 0755, true},
        {"owner without the owner's write", 1000, 2000, {}, 0575, false},
        {"primary group", 1001, 2000, {}, 0775, true},
        {"primary group without the group's write", 1001, 2000, {}, 0757, false},
        {"supplementary group", 1001, 1, {3, 2000}, 0775, true},
        {"supplementary group without the group's write", 1001, 1, {3, 2000}, 0757, false},
        {"other", 1001, 1, {3}, 0757, true},
        {"other without the others' write", 1001, 1, {3}, 0775, false},
        {"root", 0, 0, {}, 0500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        struct stat folder {};
        folder.st_uid = 1000;
        folder.st_gid = 2000;
        folder.st_mode = S_IFDIR | c.mode;
        platform::LockHolder h;
        h.uid = c.uid;
        h.gid = c.gid;
        h.groups = c.groups;
        EXPECT_EQ(platform::MayWriteInto(h, folder), c.may);
    }
}
