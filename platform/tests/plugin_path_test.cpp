// Where a program run as root takes Qt's plugins from: a plugin folder named
// by QT_PLUGIN_PATH that another user owns is never searched, one of root's
// own is. Tried end to end with a real program and a plugin whose load
// leaves a mark; as root, with a real second user.
#include "platform/tests/other_user.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A plugin folder (`<root>/imageformats` holding the probe plugin) of `uid`,
// every part of it mode 0755.
void PluginFolder(const std::string& root, uid_t uid)
{
    fs::create_directories(root + "/imageformats");
    const std::string plugin = root + "/imageformats/libprobe_image_plugin.so";
    fs::copy_file(PROBE_IMAGE_PLUGIN, plugin, fs::copy_options::overwrite_existing);
    for (const std::string& path : {root, root + "/imageformats", plugin}) {
        ASSERT_EQ(0, ::chown(path.c_str(), uid, uid)) << path;
        ASSERT_EQ(0, ::chmod(path.c_str(), 0755)) << path;
    }
}

} // namespace

// sorvanta-plot makes a Qt application and writes a picture through Qt's
// image writer, which asks every image-format plugin it finds. As root with
// QT_PLUGIN_PATH naming a folder of another user's alone, the plugin there is
// never loaded; the same plugin in a folder of root's own is (the control
// that shows the plugin loads at all).
TEST(PluginPath, RootLoadsNoPluginFromAFolderOfAnotherUser)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the plugin folder's owner is a real second uid";
    const testsupport::TempDir dir("plugin-path", 0755);
    const uid_t other = othertest::UnusedUid();
    const std::string home = dir.file("home");
    fs::create_directories(home + "/.config");
    fs::create_directories(dir.file("run"));
    ASSERT_EQ(0, ::chmod(dir.file("run").c_str(), 0700));
    const std::string image = dir.file("in_ph.tif");
    int code = -1;
    testsupport::Shell(testsupport::Quoted(testsupport::BinDir() + "/mkphase") + " --size 32x32 --surface dome:0.002 " +
                           testsupport::Quoted(image) + " >/dev/null 2>&1",
                       &code);
    ASSERT_EQ(0, code) << "mkphase failed";
    struct Case {
        const char* name;
        uid_t owner;
        bool loads;
    };
    for (const Case& c : {Case{"theirs", other, false}, Case{"own", 0, true}}) {
        SCOPED_TRACE(c.name);
        const std::string plugins = dir.file(std::string(c.name) + "-plugins");
        PluginFolder(plugins, c.owner);
        const std::string mark = dir.file(std::string(c.name) + ".mark");
        const std::string out = dir.file(std::string(c.name) + "_3D.bmp");
        const std::string said = testsupport::Shell(
            "HOME=" + testsupport::Quoted(home) + " XDG_CONFIG_HOME=" + testsupport::Quoted(home + "/.config") +
                " XDG_RUNTIME_DIR=" + testsupport::Quoted(dir.file("run")) + " SORVANTA_CLASS_REGISTRY=" +
                testsupport::Quoted(dir.file("classes.reg")) + " QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=" +
                testsupport::Quoted(plugins) + " SORVANTA_PROBE_PLUGIN_MARK=" + testsupport::Quoted(mark) + " " +
                testsupport::Quoted(testsupport::BinDir() + "/sorvanta-plot") + " --kind 3d --out " +
                testsupport::Quoted(out) + " " + testsupport::Quoted(image) + " 2>&1",
            &code);
        EXPECT_EQ(0, code) << said;
        EXPECT_TRUE(fs::exists(out)) << said;
        EXPECT_EQ(c.loads, fs::exists(mark)) << said;
    }
}
