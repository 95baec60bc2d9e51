// The trust check of folder chains, the user's folders that rest on it, and
// the libraries loaded only through it; as root, with a real second user.
#include "platform/dynlib.h"
#include "platform/folders.h"
#include "platform/tests/other_user.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
