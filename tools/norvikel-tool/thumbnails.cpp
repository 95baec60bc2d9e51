// norvikel-tool list and grab: the thumbnail list's loading and its window.
//   list --source folder|list|multipage|items --path P [--path P ...] [--pattern P]
//        each item's file name, page flag and thumbnail size on standard output;
//        each file (or page) refused named on standard error with its reason
//   grab (same options) [--size WxH] [--caption N] OUT.png
//        the control in an offscreen window, drawn to a picture; the number of
//        items on standard output, refusals named as list names them
#include "tools/cli/args.h"
#include "tools/norvikel-tool/refusal.h"
#include "tools/norvikel-tool/thumbnails.h"

#include "app/core/runtime.h"
#include "platform/folders.h"
#include "thumbctl/control/loading_host.h"
#include "thumbctl/control/view_embed.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using thumbctl::ThumbnailList;
using thumbctl::ThumbnailLoader;

struct Options {
    int source = 0;
    std::vector<std::string> paths;
    std::string pattern = "*.*";
    int width = 440, height = 330;
    int caption = 2;
    std::string out;
};

// Options from argv[2] on; the status of a usage message, or -1 to go on.
int Parse(int argc, char** argv, bool grab, Options* o)
{
    cli::Parser p("norvikel-tool", norvikeltool::kUsage);
    std::string source;
    p.choice("--source", &source, {"folder", "list", "multipage", "items"})
        .paths("--path", &o->paths)
        .text("--pattern", &o->pattern);
    // The picture is written as PNG: its name says so.
    if (grab)
        p.size("--size", &o->width, &o->height, 1, 8000)
            .integer("--caption", &o->caption, 1, 5)
            .pathOperand("OUT.png", &o->out, {".png"});
    std::vector<std::string> operands;
    if (const int status = p.parse(argc, argv, &operands, 2); status >= 0) return status;
    o->source = source == "items"       ? thumbctl::sourceDirect
                : source == "folder"    ? thumbctl::sourceFolder
                : source == "multipage" ? thumbctl::sourceMultiPage
                : source == "list"      ? thumbctl::sourceListFile
                                        : 0;
    if (operands.size() > (grab ? 1u : 0u)) return p.usage("unexpected argument " + operands.back());
    if (o->source == 0 || o->paths.empty() || (grab && o->out.empty()))
        return p.usage(std::string("needs --source, --path") + (grab ? " and OUT.png" : ""));
    // A folder, list file or multi-page file is one source: a second would go unread.
    if (o->source != thumbctl::sourceDirect && o->paths.size() > 1)
        return p.usage("--path is given once with --source " + source + " (more than once with items only)");
    return -1;
}

// The loader's host for the tool: the control's own, noting every local
// file it is asked to probe, every page whose loading starts and every
// remote item whose loading ended without a thumbnail (with the loader's
// error then), so that what the list left out can be named.
class RecordingHost : public thumbctl::StandaloneHost {
public:
    explicit RecordingHost(const ThumbnailList& list) : list_(list) {}
    const ThumbnailLoader* loader = nullptr;
    bool ProbeFile(const std::string& path, int* probeType, int* error) override
    {
        if (std::find(probed.begin(), probed.end(), path) == probed.end()) probed.push_back(path);
        return StandaloneHost::ProbeFile(path, probeType, error);
    }
    void LoadingStart(long index, const std::string& path) override
    {
        if (list_.valid(index)) pagesStarted.insert(list_.items[size_t(index)]->page);
        StandaloneHost::LoadingStart(index, path);
    }
    void LoadingEnd(long index, const std::string& path) override
    {
        if (loader && list_.valid(index) && !list_.items[size_t(index)]->thumbnail) NoteRemote(path, loader->lastError);
        StandaloneHost::LoadingEnd(index, path);
    }
    void ItemLeftOut(const std::string& location, int error) override { NoteRemote(location, error); }
    std::vector<std::string> probed;
    std::set<int> pagesStarted;
    std::map<std::string, int> remoteFailed;

private:
    void NoteRemote(const std::string& location, int error)
    {
        std::string local;
        if (thumbctl::ResolvePath(location, &local) && !remoteFailed.count(location)) remoteFailed[location] = error;
    }
    const ThumbnailList& list_;
};

// The list's error for one file added on its own, as the list adds a file.
int ErrorOfFileAlone(const std::string& location)
{
    ThumbnailList list;
    thumbctl::StandaloneHost host;
    ThumbnailLoader loader(list, host);
    loader.dataSource = thumbctl::sourceDirect;
    return loader.Add(-1, location, "", "") ? 0 : loader.lastError;
}

// Names on standard error what a load of a folder, list file or multi-page
// file left out (each file, or page, with its reason); the source itself
// when nothing else can be named and `error` is not 0. How many it named.
int NameWhatWasLeftOut(const Options& o, const ThumbnailList& list, const RecordingHost& host, int error)
{
    int named = 0;
    if (o.source == thumbctl::sourceMultiPage) {
        std::set<int> listed;
        for (const auto& it : list.items) listed.insert(it->page);
        for (const int page : host.pagesStarted)
            if (!listed.count(page)) {
                norvikeltool::Refuse(o.paths.front(), error, "page " + std::to_string(page + 1));
                ++named;
            }
    } else if (o.source != thumbctl::sourceDirect) {
        std::set<std::string> listed;
        for (const auto& it : list.items) {
            std::string local;
            listed.insert(it->fullPath);
            if (!thumbctl::ResolvePath(it->fullPath, &local)) listed.insert(local);
        }
        for (const std::string& file : host.probed)
            if (!listed.count(file)) {
                const int alone = ErrorOfFileAlone(file);
                norvikeltool::Refuse(file, alone ? alone : error);
                ++named;
            }
        // A URL (a list file's line) is fetched once: named with the error
        // its loading ended with.
        for (const auto& [url, urlError] : host.remoteFailed)
            if (!listed.count(url)) {
                norvikeltool::Refuse(url, urlError ? urlError : error);
                ++named;
            }
    }
    if (named == 0 && error != 0) {
        norvikeltool::Refuse(o.paths.front(), error);
        ++named;
    }
    return named;
}

// Loads the source of `o` into `list` as the control does, naming on
// standard error every file it refused; true when nothing was refused.
bool LoadNamingRefusals(const Options& o, ThumbnailList& list)
{
    RecordingHost host(list);
    ThumbnailLoader loader(list, host);
    host.loader = &loader;
    loader.dataSource = o.source;
    loader.pattern = o.pattern;
    if (o.source == thumbctl::sourceDirect) {
        // Each path added as the container adds a file, each refusal named.
        bool ok = true;
        for (const auto& p : o.paths)
            if (!loader.Add(-1, p, "", "")) {
                norvikeltool::Refuse(p, loader.lastError);
                ok = false;
            }
        return ok;
    }
    loader.dataPath = o.paths.front();
    const bool ok = loader.Update();
    // A file refused on the way (damaged, not supported, unreadable) fails
    // the run as a source that could not be loaded does.
    return NameWhatWasLeftOut(o, list, host, loader.lastError) == 0 && ok && loader.lastError == 0;
}

} // namespace

int ListThumbnails(int argc, char** argv)
{
    Options o;
    if (const int status = Parse(argc, argv, false, &o); status >= 0) return status;
    QCoreApplication app(argc, argv);  // URLs are fetched through its event system
    ThumbnailList list;
    const bool ok = LoadNamingRefusals(o, list);
    for (long i = 0; i < list.count(); ++i) {
        const thumbctl::CThumbnailItem& it = *list.items[size_t(i)];
        int64_t w = 0, h = 0;
        int bits = 0;
        const bool has = thumbctl::GetDibInfo(it.thumbnail.get(), &w, &h, &bits);
        std::string flag = it.multiPage ? "multi-page" : "single";
        if (o.source == thumbctl::sourceMultiPage) flag = "page " + std::to_string(it.page + 1);
        std::printf("%s\t%s\t%s\n", it.namePart.c_str(), flag.c_str(),
                    has ? (std::to_string(w) + "x" + std::to_string(h)).c_str() : "-");
    }
    return ok ? 0 : 1;
}

namespace {

// Fills the control with the source of `o`; true when it loaded all of it.
// A direct item refused is named on standard error at once.
bool FillControl(thumbctl::EmbeddedControl& control, const Options& o)
{
    using host::Variant;
    control.Put("CaptionType", Variant::Short(int16_t(o.caption)));
    control.Put("DataSource", Variant::Short(int16_t(o.source)));
    control.Put("Pattern", Variant::String(o.pattern));
    if (o.source == thumbctl::sourceDirect) {
        bool loaded = true;
        for (const auto& p : o.paths)
            if (!control.Call("Add", {Variant::Long(-1), Variant::String(p), Variant::String(""), Variant::String("")})
                     .boolean()) {
                norvikeltool::Refuse(p, control.Call("GetErrorCode").integer());
                loaded = false;
            }
        return loaded;
    }
    control.Put("AutoUpdate", Variant::Bool(false));
    control.Put("DataPath", Variant::String(o.paths.front()));
    return control.Call("Update").boolean();
}

} // namespace

int GrabThumbnails(int argc, char** argv)
{
    Options o;
    if (const int status = Parse(argc, argv, true, &o); status >= 0) return status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(o.width, o.height);
    std::string why;
    // The control's module is found in the tool's own folder, as the bytes of
    // the tool's path (a folder whose name is not UTF-8 too).
    auto control = thumbctl::EmbeddedControl::Create(&window, platform::SystemFolder(), &why);
    if (!control) {
        std::fprintf(stderr, "norvikel-tool: %s\n", why.c_str());
        return 1;
    }
    control->widget()->setGeometry(0, 0, o.width, o.height);
    window.show();
    QApplication::processEvents();
    // As list: a run fails when the list could not load its source (a
    // direct item refused, a missing folder or file) or refused any file;
    // a failed run draws no picture and keeps any file of the name.
    const bool loaded = FillControl(*control, o);
    const int error = control->Call("GetErrorCode").integer();
    if (!loaded || error != 0) {
        // What the control refused, named as the list names it (the same
        // loading code, run here for the names); its own code when the list
        // names none.
        ThumbnailList list;
        if (o.source != thumbctl::sourceDirect && LoadNamingRefusals(o, list))
            norvikeltool::Refuse(o.paths.front(), error ? error : thumbctl::trkErrSystemError);
        return 1;
    }
    QApplication::processEvents();
    const QImage picture = window.grab().toImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    if (!core::WriteFileAtomically(o.out, bytes.toStdString(), &why)) {
        std::fprintf(stderr, "norvikel-tool: cannot write %s: %s\n", o.out.c_str(), why.c_str());
        return 1;
    }
    std::printf("%ld items\n", long(control->Get("ListCount").integer()));
    return 0;
}
