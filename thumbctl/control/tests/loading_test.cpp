// Loading the thumbnail list: folders and their patterns, list files, the
// load events and cancelling, handed-over bitmaps, URLs on a loopback server.
#include "thumbctl/control/loading.h"
#include "thumbctl/control/loading_url.h"
#include "thumbctl/control/tests/dib_maker.h"
#include "thumbctl/control/tests/folder_maker.h"
#include "thumbctl/control/tests/loopback_server.h"
#include "thumbctl/control/tests/test_host.h"
#include "thumbctl/control/thumbnail_dib.h"
#include "thumbctl/kernel/decode.h"
#include "thumbctl/kernel/tests/jpeg_file.h"
#include "testsupport/peak_memory.h"
#include "testsupport/testsupport.h"
#include "tools/kfixtures/kfixtures.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace thumbctl;
using testsupport::TempDir;

namespace {

class MixedFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("thumbload");
        testkit::MakeMixedFolder(dir_->path().string());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Dir() { return dir_->path().string(); }
    static TempDir* dir_;

    ThumbnailList list;
    testkit::TestHost host{list};
    ThumbnailLoader loader{list, host};

    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const auto& it : list.items) out.push_back(it->namePart);
        return out;
    }
};
TempDir* MixedFolder::dir_ = nullptr;

QSize ThumbSizeOf(const CThumbnailItem& it)
{
    int64_t w = 0, h = 0;
    int bits = 0;
    if (!GetDibInfo(it.thumbnail.get(), &w, &h, &bits)) return {};
    return QSize(int(w), int(h));
}

} // namespace

TEST_F(MixedFolder, FolderListsTheAcceptedPicturesWithTheirThumbnailSizes)
{
    loader.dataPath = Dir();
    ASSERT_TRUE(loader.Update());
    EXPECT_EQ(Names(), (std::vector<std::string>{"pages.tif", "photo.jpg", "pic.pcx", "small.png", "wide.bmp"}));
    EXPECT_EQ(loader.lastError, 2001);  // the last refusal: notes.txt (anim.gif before it: 2000)
    const QSize expected[] = {{64, 48}, {80, 60}, {80, 60}, {40, 30}, {80, 40}};
    for (size_t k = 0; k < list.items.size(); ++k) EXPECT_EQ(ThumbSizeOf(*list.items[k]), expected[k]) << k;
    EXPECT_TRUE(list.items[0]->multiPage);
    EXPECT_FALSE(list.items[1]->multiPage);
    EXPECT_EQ(list.items[4]->type, itemBmp);
    // Every item had a start and an end event, in order.
    EXPECT_EQ(host.events, (std::vector<std::string>{"S0", "E0", "S1", "E1", "S2", "E2", "S3", "E3", "S4", "E4"}));
}

TEST_F(MixedFolder, PatternsKeepTheirOrderIgnoreCaseAndMayRepeat)
{
    loader.dataPath = Dir() + "/";
    loader.pattern = "*.PNG;*.bmp;;*.png;";
    ASSERT_TRUE(loader.Update());
    EXPECT_EQ(Names(), (std::vector<std::string>{"small.png", "wide.bmp", "small.png"}));

    loader.pattern = "*.xyz";
    EXPECT_TRUE(loader.Update());
    EXPECT_EQ(list.count(), 0);

    // Sorting happens once, after the patterns.
    loader.pattern = "*.bmp;*.jpg;*.png";
    loader.sortType = 2;  // names descending
    ASSERT_TRUE(loader.Update());
    EXPECT_EQ(Names(), (std::vector<std::string>{"wide.bmp", "small.png", "photo.jpg"}));
}

TEST_F(MixedFolder, MissingFolderAndEmptyPath)
{
    loader.dataPath = Dir() + "/no such folder";
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, 2112);
    loader.dataPath.clear();
    EXPECT_TRUE(loader.Update());
    EXPECT_EQ(loader.lastError, 0);
    EXPECT_EQ(list.count(), 0);
}

TEST_F(MixedFolder, CancelFromTheStartOfItemThree)
{
    loader.dataPath = Dir();
    long countInHandler = -1;
    host.onStart = [&](long index) {
        if (index != 3) return;
        countInHandler = list.count();
        loader.Cancel();
    };
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, 1110);
    EXPECT_EQ(countInHandler, 5);
    EXPECT_EQ(list.count(), 3);
    EXPECT_FALSE(loader.loading);
    EXPECT_EQ(host.events.back(), "S3");
    // Outside loading a cancel does nothing.
    loader.Cancel();
    EXPECT_FALSE(loader.cancelRequested);
}

TEST_F(MixedFolder, ListFilesWithLfAndCrLfLinesKeepEveryCharacter)
{
    const std::string d = Dir() + "/";
    struct Case { const char* name; std::string text; } cases[] = {
        {"lf.txt", d + "wide.bmp,k1,l1\n" + d + "small.png\tk2\n\n  " + d + "photo.jpg,,third\n"},
        {"crlf.txt", d + "wide.bmp,k1,l1\r\n" + d + "small.png\tk2\r\n\r\n  " + d + "photo.jpg,,third"},
        {"cr.txt", d + "wide.bmp,k1,l1\r" + d + "small.png\tk2\r \t\r  " + d + "photo.jpg,,third\r"},
    };
    for (const auto& c : cases) {
        const std::string listPath = d + c.name;
        std::ofstream(listPath, std::ios::binary) << c.text << ",nothing\n";
        loader.dataSource = sourceListFile;
        loader.dataPath = listPath;
        ASSERT_TRUE(loader.Update()) << c.name;
        ASSERT_EQ(Names(), (std::vector<std::string>{"wide.bmp", "small.png", "photo.jpg"})) << c.name;
        EXPECT_EQ(list.items[0]->key, "k1");
        EXPECT_EQ(list.items[0]->label, "l1");
        EXPECT_EQ(list.items[1]->key, "k2");
        EXPECT_EQ(list.items[2]->key, "");
        EXPECT_EQ(list.items[2]->label, "third");
    }
    loader.dataPath = d + "missing.txt";
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, 2110);
    loader.dataPath = d + "nowhere/missing.txt";
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, 2112);
}

TEST_F(MixedFolder, MultiPageSourceGivesEachPageItsOwnPixels)
{
    loader.dataSource = sourceMultiPage;
    loader.dataPath = Dir() + "/pages.tif";
    ASSERT_TRUE(loader.Update());
    ASSERT_EQ(list.count(), 4);
    for (long p = 0; p < 4; ++p) {
        const CThumbnailItem& it = *list.items[size_t(p)];
        EXPECT_FALSE(it.multiPage);
        EXPECT_EQ(it.page, p);
        // Each page is flat grey 20, 40, 60, 80 percent.
        const QImage img = DibToImage(it.thumbnail.get());
        ASSERT_EQ(img.size(), QSize(64, 48));
        const int grey = (20 + 20 * int(p)) * 255 / 100;
        EXPECT_NEAR(qRed(img.pixel(10, 10)), grey, 1) << p;
        EXPECT_NEAR(qBlue(img.pixel(63, 47)), grey, 1) << p;
    }
    // Not a TIFF.
    loader.dataPath = Dir() + "/wide.bmp";
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, 2001);
}

// Pipes, devices and huge sparse files in every place the list opens a file:
// each is refused at once with an error code, never waited on or read whole.
TEST_F(MixedFolder, SpecialAndHugeFilesAreRefusedAtOnce)
{
    TempDir scratch("thumbspecial");
    const std::string d = scratch.path().string() + "/";
    testsupport::HangGuard guard;
    testsupport::MakeFifo(d + "pipe.bmp");
    const std::string good = Dir() + "/wide.bmp";

    loader.dataSource = sourceListFile;
    loader.dataPath = d + "pipe.bmp";  // the list file itself
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, trkErrSystemError);
    loader.dataPath = "/dev/zero";
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, trkErrSystemError);
    testsupport::MakeSparseFile(d + "huge.txt", std::vector<uint8_t>(good.begin(), good.end()),
                                kMaxListFileBytes + 1);
    loader.dataPath = d + "huge.txt";
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, trkErrOutofMemory);

    // Entries of a list file: the pipe and the device are skipped, the picture stays.
    std::ofstream(d + "list.txt") << d << "pipe.bmp\n/dev/zero\n" << good << "\n";
    loader.dataPath = d + "list.txt";
    EXPECT_TRUE(loader.Update());
    EXPECT_EQ(Names(), (std::vector<std::string>{"wide.bmp"}));

    loader.dataSource = sourceMultiPage;
    loader.dataPath = d + "pipe.bmp";
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, trkErrFileIOError);

    loader.dataSource = sourceDirect;
    EXPECT_FALSE(loader.Add(-1, d + "pipe.bmp", "", ""));
    EXPECT_EQ(loader.lastError, trkErrFileIOError);

    // A folder of a pipe and an 8 GB file of zeros next to a picture.
    std::filesystem::copy_file(good, d + "wide.bmp");
    testsupport::MakeSparseFile(d + "zeros.bmp", std::vector<uint8_t>(16, 0), int64_t(8) << 30);
    loader.dataSource = sourceFolder;
    loader.dataPath = d;
    loader.pattern = "*.bmp";
    EXPECT_TRUE(loader.Update());
    EXPECT_EQ(Names(), (std::vector<std::string>{"wide.bmp"}));
}

TEST(ListFile, LineAndFieldRules)
{
    EXPECT_EQ(SplitListLines("a\nb"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitListLines("ab\r\ncd\r\n"), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(SplitListLines("x\n\n\ny\n"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(SplitListLines(" \t\x81\x40\nz"), (std::vector<std::string>{"z"}));
    const ListEntry e = SplitListFields("  a b.png,key,label,more");
    EXPECT_EQ(e.file, "a b.png");
    EXPECT_EQ(e.key, "key");
    EXPECT_EQ(e.label, "label");
    EXPECT_EQ(SplitListFields(",x").file, "");
    EXPECT_EQ(SplitListFields("f,,l").key, "");
    EXPECT_EQ(SplitListFields("f,,l").label, "l");
}

TEST_F(MixedFolder, AddAndAddDibFollowTheIndexRules)
{
    loader.dataSource = sourceDirect;
    const std::string d = Dir() + "/";
    EXPECT_TRUE(loader.Add(-1, d + "wide.bmp", "a", ""));
    EXPECT_TRUE(loader.Add(1, d + "small.png", "b", ""));
    list.SetSelectionFlag(0, true);
    EXPECT_TRUE(loader.Add(0, d + "photo.jpg", "c", ""));
    EXPECT_EQ(Names(), (std::vector<std::string>{"photo.jpg", "wide.bmp", "small.png"}));
    EXPECT_EQ(list.selected, (std::vector<uint32_t>{1}));
    EXPECT_EQ(host.events, (std::vector<std::string>{"S0", "E0", "S1", "E1", "S0", "E0"}));

    EXPECT_FALSE(loader.Add(-1, d + "anim.gif", "", ""));
    EXPECT_EQ(loader.lastError, 2000);
    EXPECT_FALSE(loader.Add(-1, d + "notes.txt", "", ""));
    EXPECT_EQ(loader.lastError, 2001);
    EXPECT_FALSE(loader.Add(-1, "", "", ""));
    EXPECT_EQ(loader.lastError, 1001);
    EXPECT_EQ(list.count(), 3);

    // A copy is kept when the caller keeps its bitmap.
    std::vector<testkit::PixelBgr> grey;
    for (int k = 0; k < 256; ++k) grey.push_back({uint8_t(k), uint8_t(k), uint8_t(k)});
    const IPIHANDLE dib = testkit::MakeDib(300, 30, 8, grey, [](int64_t x, int64_t) {
        return testkit::PixelBgr{uint8_t(x), 0, 0};
    });
    EXPECT_TRUE(loader.AddDib(-1, dib, false, "dib", ""));
    EXPECT_TRUE(ipiGlobalIsValid(dib));
    EXPECT_NE(list.items.back()->sourceDib.get(), dib);
    EXPECT_EQ(ThumbSizeOf(*list.items.back()), QSize(80, 8));
    EXPECT_TRUE(loader.AddDib(0, dib, true, "owned", ""));
    EXPECT_EQ(list.items[0]->sourceDib.get(), dib);
    EXPECT_FALSE(loader.AddDib(0, 0, true, "", ""));
    EXPECT_EQ(loader.lastError, 1001);

    // Sorted adds report where the item landed.
    loader.sortType = 7;  // key ascending
    EXPECT_TRUE(loader.Add(-1, d + "wide.bmp", "aa", ""));
    long landed = -1;
    for (long k = 0; k < list.count(); ++k)
        if (list.items[size_t(k)]->key == "aa") landed = k;
    EXPECT_EQ(landed, 1);

    loader.dataSource = sourceFolder;
    EXPECT_FALSE(loader.Add(-1, d + "wide.bmp", "", ""));
    EXPECT_EQ(loader.lastError, 1004);
}

TEST_F(MixedFolder, UrlsOnALoopbackServer)
{
    testkit::LoopbackServer server;
    const std::string d = Dir() + "/";
    server.Serve("/pics/wide.bmp", testsupport::ReadBytes(d + "wide.bmp"));
    server.Serve("/pics/photo.jpg", testsupport::ReadBytes(d + "photo.jpg"));
    const std::string base = server.Url();
    const std::string listText = base + "/pics/wide.bmp,remote\r\n" + base + "/pics/missing.png\r\nfile://" + d +
                                 "small.png,local\r\n" + base + "/pics/photo.jpg\r\n";
    server.Serve("/list.txt", std::vector<uint8_t>(listText.begin(), listText.end()));

    loader.dataSource = sourceListFile;
    loader.dataPath = base + "/list.txt";
    ASSERT_TRUE(loader.Update());
    EXPECT_EQ(Names(), (std::vector<std::string>{"wide.bmp", "small.png", "photo.jpg"}));
    EXPECT_EQ(list.items[0]->key, "remote");
    EXPECT_EQ(ThumbSizeOf(*list.items[0]), QSize(80, 40));
    EXPECT_EQ(ThumbSizeOf(*list.items[2]), QSize(80, 60));

    loader.dataPath = base + "/nothing.txt";
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, 2110);

    loader.urlSupported = false;
    loader.dataPath = base + "/list.txt";
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, 2110);

    loader.urlSupported = true;
    loader.dataSource = sourceFolder;
    loader.dataPath = base + "/pics";
    EXPECT_FALSE(loader.Update());
    EXPECT_EQ(loader.lastError, 2112);
}

TEST(Locations, FileUrlsAreLocal)
{
    std::string local;
    EXPECT_FALSE(ResolvePath("/tmp/a b.png", &local));
    EXPECT_EQ(local, "/tmp/a b.png");
    EXPECT_FALSE(ResolvePath("file:///tmp/a%20b.png", &local));
    EXPECT_EQ(local, "/tmp/a b.png");
    EXPECT_TRUE(ResolvePath("http://127.0.0.1:9/x.png", &local));
    EXPECT_EQ(local, "http://127.0.0.1:9/x.png");
    EXPECT_FALSE(ResolvePath("C:\\pics\\a.bmp", &local));
    IPIHANDLE h = 0;
    int64_t size = 0;
    EXPECT_EQ(FetchUrl("http://127.0.0.1:1/none", &h, &size, 2000), 2120);
    EXPECT_EQ(h, 0u);
}

TEST(Locations, ASilentServerRunsIntoTheTimeOut)
{
    // Listens but never answers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(fd, 4);
    IPIHANDLE h = 0;
    int64_t size = 0;
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/slow.png";
    EXPECT_EQ(FetchUrl(url, &h, &size, 300), 2120);
    EXPECT_EQ(h, 0u);
    ::close(fd);
}

TEST(Locations, EveryFetchEndsByItsDeadlineOrItsCap)
{
    testkit::LoopbackServer server;
    using Mode = testkit::LoopbackServer::Mode;
    server.Misbehave("/trickle", Mode::Trickle);
    server.Misbehave("/stream", Mode::Stream);
    server.Serve("/big", std::vector<uint8_t>(200000, 7));
    server.Serve("/fits", std::vector<uint8_t>(50000, 7));
    // The deadlines are guards except where the deadline is what ends the
    // fetch: a trickle resets no clock.
    struct Case {
        const char* path;
        int deadlineMs;
        int64_t cap;
        int error;
        int64_t size;
    } cases[] = {
        {"/trickle", 600, kUrlMaxBytes, trkErrFileIOError, 0},
        {"/stream", kUrlDeadlineMs, 1 << 20, trkErrFileIOError, 0},
        {"/big", 60000, 100000, trkErrFileIOError, 0},
        {"/fits", 60000, 100000, 0, 50000},
    };
    for (const Case& c : cases) {
        FetchLimits limits;
        limits.deadlineMs = c.deadlineMs;
        limits.maxBytes = c.cap;
        IPIHANDLE h = 0;
        int64_t size = 0;
        EXPECT_EQ(FetchUrl(server.Url() + c.path, &h, &size, limits), c.error) << c.path;
        EXPECT_EQ(size, c.size) << c.path;
        EXPECT_EQ(h != 0, c.size != 0) << c.path;
        if (h) ipiGlobalFree(h);
    }
    EXPECT_EQ(kUrlDeadlineMs, 20000);
    EXPECT_EQ(kUrlMaxBytes, 256 << 20);
}

namespace {

// `size` zero bytes compressed as a gzip member (`gzip`) or a zlib stream.
std::vector<uint8_t> CompressedZeros(int64_t size, bool gzip)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, gzip ? 15 + 16 : 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> zeros(1 << 20, 0), out;
    uint8_t buffer[1 << 16];
    for (int64_t left = size; left >= 0;) {
        const int64_t take = std::min<int64_t>(left, int64_t(zeros.size()));
        left -= take;
        z.next_in = zeros.data();
        z.avail_in = uInt(take);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&z);
    return out;
}

} // namespace

// A body sent compressed is taken as it comes: the bytes the server sent
// count against the cap, never what they would expand to. The fetch asks for
// the body as it is stored; a server that compresses it anyway hands over
// bytes that are no picture (refused by the probe), at once.
TEST(Locations, ACompressedBodyIsNeverExpanded)
{
    testkit::LoopbackServer server;
    struct Case {
        const char* encoding;
        bool gzip;
    } cases[] = {{"gzip", true}, {"deflate", false}};
    for (const Case& c : cases) {
        const std::string path = std::string("/bomb.") + c.encoding;
        const std::vector<uint8_t> body = CompressedZeros(int64_t(64) << 20, c.gzip);
        ASSERT_LT(body.size(), 1u << 20);
        server.Serve(path, body);
        server.Encode(path, c.encoding);
        FetchLimits limits;
        limits.maxBytes = 1 << 20;    // the 64 MB it expands to pass the cap
        limits.deadlineMs = 60000;  // a guard only
        IPIHANDLE h = 0;
        int64_t size = 0;
        EXPECT_EQ(FetchUrl(server.Url() + path, &h, &size, limits), 0) << c.encoding;
        EXPECT_EQ(size, int64_t(body.size())) << c.encoding;
        EXPECT_NE(server.lastRequest().find("Accept-Encoding: identity\r\n"), std::string::npos)
            << server.lastRequest();
        if (h) ipiGlobalFree(h);
    }
}

namespace {

// A small picture of each format whose end the kernel can find.
struct RemotePicture {
    std::string name;
    std::vector<uint8_t> bytes;
    // Where the download of the picture followed by more bytes stops: its
    // end (a GIF's first image, as its reader takes it), or for a PCX (whose header marks no end) the most its lines can
    // take coded, with its header and colour table.
    int64_t stop;
    // The fetch's answer for its first half followed by endless zeros: the
    // zeros refuse it (no end within what its header allows) or complete it
    // (a BMP's rows or a PCX's runs, a GIF's blocks end there).
    int cutError;
};

std::vector<RemotePicture> RemotePictures(const std::string& d)
{
    testsupport::Shell("convert -size 64x48 plasma:navy-orange -seed 11 -depth 8 " + testsupport::Quoted(d + "src.ppm"));
    const struct {
        const char* name;
        std::string make;
        int cutError;
    } made[] = {
        {"p.jpg", "cjpeg -quality 85 -outfile " + testsupport::Quoted(d + "p.jpg") + " " + testsupport::Quoted(d + "src.ppm"), trkErrInvalidFileFormat},
        {"p.png", "convert " + testsupport::Quoted(d + "src.ppm") + " " + testsupport::Quoted(d + "p.png"), trkErrInvalidFileFormat},
        {"p.gif", "convert " + testsupport::Quoted(d + "src.ppm") + " " + testsupport::Quoted(d + "p.gif"), 0},
        {"p.bmp", "convert " + testsupport::Quoted(d + "src.ppm") + " BMP3:" + testsupport::Quoted(d + "p.bmp"), 0},
        {"p.pcx", "(convert " + testsupport::Quoted(d + "src.ppm") + " -colors 200 ppm:- | ppmtopcx -8bit 2>/dev/null) > " + testsupport::Quoted(d + "p.pcx"), 0},
        {"p.tif", "convert " + testsupport::Quoted(d + "src.ppm") + " -compress none " + testsupport::Quoted(d + "p.tif"), trkErrInvalidFileFormat},
    };
    std::vector<RemotePicture> out;
    for (const auto& m : made) {
        int code = 0;
        const std::string log = testsupport::Shell(m.make, &code);
        EXPECT_EQ(code, 0) << m.make << "\n" << log;
        const std::vector<uint8_t> bytes = testsupport::ReadBytes(d + m.name);
        out.push_back({m.name, bytes, int64_t(bytes.size()), m.cutError});
    }
    out[2].stop -= 1;  // a GIF's first image, without the trailer after it
    RemotePicture& pcx = out[4];
    const auto le16 = [&](size_t at) { return int64_t(pcx.bytes[at] | pcx.bytes[at + 1] << 8); };
    pcx.stop = 128 + 2 * int64_t(pcx.bytes[65]) * le16(66) * (le16(10) - le16(6) + 1) + 769;
    const std::vector<uint8_t> cgm = kfix::CgmContainer({kfix::UncompressedPicture(kfix::PatternBilevel(64, 48, 5))});
    out.push_back({"p.cgmc", cgm, int64_t(cgm.size()), trkErrInvalidFileFormat});
    return out;
}

// What a fetch may take beyond a picture's bytes before it stops: the checks
// come each time the body has doubled, past a few megabytes (what a file
// may keep beside its pixels) for a cut one, and the connection holds some
// more on its way.
constexpr int64_t kMostSentBeyond = int64_t(32) << 20;

} // namespace

// A picture whose format marks its end is downloaded only that far, however
// long its body: a 200 MB body of zeros after it with its length announced,
// endless bytes without a length, the picture arriving in pieces of a few
// bytes. A cut picture followed by endless zeros is refused, or taken to the
// end its header allows, just as early. The bytes the server sent show it.
TEST(Locations, AFetchStopsWhereThePictureEnds)
{
    TempDir dir("fetchend");
    const std::vector<RemotePicture> pictures = RemotePictures(dir.path().string() + "/");
    testkit::LoopbackServer server;
    struct Body {
        const char* kind;
        bool cut;          // the first half of the picture only
        int64_t total;     // with the filler: bytes in all, negative for endless
        uint8_t fill;
        int pieces;        // bytes a piece of the picture, 0 for as it comes
    } bodies[] = {
        {"exact", false, 0, 0, 0},
        {"exact-in-pieces", false, 0, 0, 5},
        {"padded-200MB", false, int64_t(200) << 20, 0, 0},
        {"endless", false, -1, 'x', 0},
        {"endless-in-pieces", false, -1, 0, 3},
        {"cut-endless-zeros", true, -1, 0, 0},
    };
    for (const RemotePicture& p : pictures) {
        for (const Body& b : bodies) {
            const std::string path = "/" + std::string(b.kind) + "/" + p.name;
            std::vector<uint8_t> bytes = p.bytes;
            if (b.cut) bytes.resize(bytes.size() / 2);
            const int64_t served = b.total == 0 ? int64_t(bytes.size()) : b.total;
            server.Serve(path, bytes);
            if (b.total != 0) server.Pad(path, b.total, b.fill);
            if (b.pieces) server.InPieces(path, b.pieces);
            FetchLimits limits;
            limits.deadlineMs = 120000;  // a guard only
            IPIHANDLE h = 0;
            int64_t size = 0;
            const int error = FetchUrl(server.Url() + path, &h, &size, limits);
            const int64_t sent = server.SentOnceDone(path);
            if (b.cut) {
                EXPECT_EQ(error, p.cutError) << path;
                EXPECT_LE(size, p.stop) << path;
            } else {
                // The picture's bytes alone; an exact body may be kept whole
                // (a GIF's trailer with it).
                EXPECT_EQ(error, 0) << path;
                if (b.total != 0 || size != int64_t(p.bytes.size())) EXPECT_EQ(size, p.stop) << path;
                if (h) {
                    IpiGlobalLock lock(h);
                    const int64_t own = std::min(size, int64_t(p.bytes.size()));  // a PCX: then its filler
                    EXPECT_TRUE(std::equal(lock.ptr(), lock.ptr() + own, p.bytes.begin())) << path;
                }
            }
            if (served < 0 || served > kMostSentBeyond) EXPECT_LT(sent, int64_t(p.bytes.size()) + kMostSentBeyond) << path;
            else EXPECT_EQ(sent, served) << path;
            if (h) ipiGlobalFree(h);
        }
    }
}

// A picture whose body announces more than it sends, the connection held
// open after the picture, is taken at its end as soon as the body pauses,
// not at the deadline: small pictures and larger ones alike.
TEST(Locations, APictureWhoseBodyPausesAfterItIsTakenAtItsEnd)
{
    TempDir dir("fetchpause");
    const std::vector<RemotePicture> pictures = RemotePictures(dir.path().string() + "/");
    testkit::LoopbackServer server;
    int taken = 0;
    for (const RemotePicture& p : pictures) {
        if (p.name == "p.pcx") continue;  // its header marks no end: the filler would be its end
        for (const int64_t extra : {int64_t(1), int64_t(1) << 20}) {
            const std::string path = "/held-" + std::to_string(extra) + "/" + p.name;
            server.Serve(path, p.bytes);
            server.HoldAfterBody(path, int64_t(p.bytes.size()) + extra);
            FetchLimits limits;
            limits.deadlineMs = 120000;  // a guard only
            IPIHANDLE h = 0;
            int64_t size = 0;
            EXPECT_EQ(FetchUrl(server.Url() + path, &h, &size, limits), 0) << path;
            EXPECT_EQ(size, p.stop) << path;
            taken += h != 0;
            if (h) ipiGlobalFree(h);
        }
    }
    EXPECT_EQ(taken, 2 * int(pictures.size() - 1));
}

// A BMP whose header declares more rows than the download can bring is
// refused from its first bytes: beyond the cap (an endless body) as a body
// over the cap, beyond the length its body announced as the invalid file it
// is; one that fits is taken whole.
TEST(Locations, ABmpThatCannotArriveWholeIsRefusedFromItsHeader)
{
    auto bmp = [](int32_t side) {
        const uint32_t stride = uint32_t(side) * 3 + (4 - uint32_t(side) * 3 % 4) % 4;
        std::vector<uint8_t> b(54, 0);
        auto le = [&](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
        };
        b[0] = 'B', b[1] = 'M';
        le(2, uint32_t(54 + uint64_t(stride) * side), 4);
        le(10, 54, 4), le(14, 40, 4), le(18, uint32_t(side), 4), le(22, uint32_t(side), 4);
        le(26, 1, 2), le(28, 24, 2);
        return b;
    };
    testkit::LoopbackServer server;
    const struct {
        const char* path;
        int32_t side;
        int64_t total;  // bytes in all (the length announced), negative for endless
        int error;
    } cases[] = {
        {"/endless.bmp", 20000, -1, trkErrFileIOError},
        {"/announced.bmp", 20000, int64_t(100) << 20, trkErrInvalidFileFormat},
        {"/fits.bmp", 600, 54 + 600 * 1800, 0},
    };
    for (const auto& c : cases) {
        server.Serve(c.path, bmp(c.side));
        server.Pad(c.path, c.total, 0);
        IPIHANDLE h = 0;
        int64_t size = 0;
        EXPECT_EQ(FetchUrl(server.Url() + c.path, &h, &size, 120000), c.error) << c.path;
        EXPECT_EQ(size, c.error ? 0 : c.total) << c.path;
        EXPECT_LT(server.SentOnceDone(c.path), kMostSentBeyond) << c.path;
        if (h) ipiGlobalFree(h);
    }
}

// A TIFF whose directory chain goes on past what the download can bring (its
// first directory at 2 GB, or its second) is refused from the bytes that
// show it, as the BMP above: beyond the cap as a body over the cap, beyond
// the length announced as an invalid file; one whose chain ends within the
// body is taken to its end.
TEST(Locations, ATiffWhoseChainCannotArriveIsRefusedFromItsFirstBytes)
{
    auto tiff = [](uint32_t second) {
        // One 4 x 2 grey page whose directory links to `second`.
        std::vector<uint8_t> t = {'I', 'I', 42, 0, 16, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        auto le = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) t.push_back(uint8_t(v >> (8 * i)));
        };
        const uint32_t entries[][3] = {{256, 3, 4}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1},
                                       {262, 3, 1}, {273, 4, 8}, {278, 3, 2}, {279, 4, 8}};
        le(8, 2);
        for (const auto& e : entries) le(e[0], 2), le(e[1], 2), le(1, 4), le(e[2], 4);
        le(second, 4);
        return t;
    };
    testkit::LoopbackServer server;
    const struct {
        const char* path;
        bool first;      // the first directory at 2 GB, else the second
        int64_t total;  // bytes in all (the length announced), negative for endless
        int error;
    } cases[] = {
        {"/endless.tif", true, -1, trkErrFileIOError},
        {"/announced.tif", true, int64_t(100) << 20, trkErrInvalidFileFormat},
        {"/second-endless.tif", false, -1, trkErrFileIOError},
        {"/second-announced.tif", false, int64_t(100) << 20, trkErrInvalidFileFormat},
        {"/ends.tif", false, int64_t(1) << 20, 0},
    };
    const uint32_t far = 0x7FFFFFF0u;
    for (const auto& c : cases) {
        const bool ends = c.error == 0;
        std::vector<uint8_t> body = tiff(c.first || ends ? 0 : far);
        if (c.first) body[4] = uint8_t(far), body[5] = uint8_t(far >> 8), body[6] = uint8_t(far >> 16), body[7] = uint8_t(far >> 24);
        server.Serve(c.path, body);
        server.Pad(c.path, c.total, 0);
        IPIHANDLE h = 0;
        int64_t size = 0;
        EXPECT_EQ(FetchUrl(server.Url() + c.path, &h, &size, 120000), c.error) << c.path;
        EXPECT_EQ(size, c.error ? 0 : int64_t(body.size())) << c.path;
        EXPECT_LT(server.SentOnceDone(c.path), kMostSentBeyond) << c.path;
        if (h) ipiGlobalFree(h);
    }
}

// A redirection's target is read as the request itself is: no faster than
// its body is taken, so an endless body after a redirection stops at the
// picture's end (a JPEG) or at the cap (bytes of no picture), each time; a
// redirection that comes back to itself ends as a failed download.
TEST(Locations, ARedirectionsTargetIsReadAsTheRequestIs)
{
    TempDir dir("fetchredirect");
    const std::vector<RemotePicture> pictures = RemotePictures(dir.path().string() + "/");
    const RemotePicture& jpeg = pictures[0];
    ASSERT_EQ(jpeg.name, "p.jpg");
    testkit::LoopbackServer server;
    server.Redirect("/loop", "/loop");
    constexpr int64_t kCap = 1 << 20;
    for (int round = 0; round < 5; ++round) {
        for (const bool picture : {true, false}) {
            const std::string target = "/" + std::to_string(round) + (picture ? "/endless.jpg" : "/endless.bin");
            server.Serve(target, picture ? jpeg.bytes : std::vector<uint8_t>());
            server.Pad(target, -1, picture ? 0 : 'x');
            server.Redirect("/to" + target, server.Url() + target);
            FetchLimits limits;
            limits.deadlineMs = 120000;  // a guard only
            limits.maxBytes = kCap;
            IPIHANDLE h = 0;
            int64_t size = 0;
            const int error = FetchUrl(server.Url() + "/to" + target, &h, &size, limits);
            EXPECT_EQ(error, picture ? 0 : trkErrFileIOError) << target;
            if (picture) EXPECT_EQ(size, jpeg.stop) << target;
            EXPECT_LT(server.SentOnceDone(target), (picture ? int64_t(jpeg.bytes.size()) : kCap) + kMostSentBeyond)
                << target;
            if (h) ipiGlobalFree(h);
        }
    }
    IPIHANDLE h = 0;
    int64_t size = 0;
    EXPECT_EQ(FetchUrl(server.Url() + "/loop", &h, &size, 120000), trkErrFileIOError);
    EXPECT_EQ(h, IPIHANDLE(0));
}

// An error page is answered by its status, however long its body: the body
// is not downloaded, also when a redirection leads to it, and a page that is
// not there stays "not there" rather than a download over the cap.
TEST(Locations, AnErrorPagesBodyIsNotDownloaded)
{
    testkit::LoopbackServer server;
    server.Pad("/gone", -1, 'x');  // not served: 404 with endless bytes
    server.Pad("/gone-long", int64_t(64) << 20, 'x');
    server.Redirect("/to-gone", server.Url() + "/gone");
    for (const char* path : {"/gone", "/gone-long", "/to-gone"}) {
        FetchLimits limits;
        limits.deadlineMs = 120000;  // a guard only
        IPIHANDLE h = 0;
        int64_t size = 0;
        EXPECT_EQ(FetchUrl(server.Url() + path, &h, &size, limits), trkErrFileNotFound) << path;
        EXPECT_EQ(h, IPIHANDLE(0)) << path;
        const std::string served = std::string(path) == "/to-gone" ? "/gone" : path;
        EXPECT_LT(server.SentOnceDone(served), kMostSentBeyond) << path;
    }
}

// The list's items and its multi-page source fetch through the same stop: a
// JPEG followed by endless bytes, and a TIFF padded to 200 MB, each get their
// thumbnail from a download that stopped at the picture's end.
TEST_F(MixedFolder, RemotePicturesInTheListStopAtTheirEnd)
{
    testkit::LoopbackServer server;
    const std::string d = Dir() + "/";
    server.Serve("/photo.jpg", testsupport::ReadBytes(d + "photo.jpg"));
    server.Pad("/photo.jpg", -1, 0);
    const std::vector<uint8_t> tiff = testsupport::ReadBytes(d + "pages.tif");
    ASSERT_FALSE(tiff.empty());
    server.Serve("/pages.tif", tiff);
    server.Pad("/pages.tif", int64_t(200) << 20, 0);

    loader.dataSource = sourceDirect;
    EXPECT_TRUE(loader.Add(-1, server.Url() + "/photo.jpg", "", ""));
    EXPECT_LT(server.SentOnceDone("/photo.jpg"), kMostSentBeyond);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(ThumbSizeOf(*list.items[0]), QSize(80, 60));

    loader.dataSource = sourceMultiPage;
    loader.dataPath = server.Url() + "/pages.tif";
    EXPECT_TRUE(loader.Update()) << loader.lastError;
    EXPECT_GT(list.count(), 1);
    EXPECT_LT(server.SentOnceDone("/pages.tif"), int64_t(tiff.size()) + kMostSentBeyond);
}

// Bytes that refuse the picture they begin get one answer wherever they are
// read from: the invalid-file code from a disk, and from a server whether the
// body ends after them or never does.
TEST_F(MixedFolder, APictureItsOwnBytesRefuseIsAnInvalidFileFromADiskOrAServer)
{
    auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
    };
    auto chunk = [&](std::vector<uint8_t>& f, const char* type, const std::vector<uint8_t>& body) {
        be32(f, uint32_t(body.size()));
        const size_t at = f.size();
        f.insert(f.end(), type, type + 4);
        f.insert(f.end(), body.begin(), body.end());
        be32(f, uint32_t(crc32(0, f.data() + at, uInt(body.size() + 4))));
    };
    // A 2000 x 2000 grey PNG with one small data chunk, then zeros where its
    // next chunk should be; a JPEG cut in half, then zeros.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ihdr;
    be32(ihdr, 2000);
    be32(ihdr, 2000);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    std::vector<uint8_t> z(compressBound(4000));
    uLongf zn = z.size();
    ASSERT_EQ(compress(z.data(), &zn, std::vector<uint8_t>(4000, 0).data(), 4000), Z_OK);
    z.resize(zn);
    chunk(png, "IDAT", z);
    std::vector<uint8_t> jpeg = testsupport::ReadBytes(Dir() + "/photo.jpg");
    ASSERT_GT(jpeg.size(), 100u);
    jpeg.resize(jpeg.size() / 2);

    testkit::LoopbackServer server;
    TempDir dir("ownbytes");
    for (const auto& [name, head] : {std::pair<std::string, std::vector<uint8_t>>{"zeros.png", png}, {"cut.jpg", jpeg}}) {
        std::vector<uint8_t> file = head;
        file.resize(head.size() + (1 << 20), 0);
        testsupport::WriteBytes(dir.file(name), file);
        loader.dataSource = sourceDirect;
        EXPECT_FALSE(loader.Add(-1, dir.file(name), "", "")) << name;
        EXPECT_EQ(loader.lastError, trkErrInvalidFileFormat) << name << " on a disk";
        for (const bool endless : {false, true}) {
            const std::string path = std::string(endless ? "/endless/" : "/ends/") + name;
            server.Serve(path, endless ? head : file);
            if (endless) server.Pad(path, -1, 0);
            EXPECT_FALSE(loader.Add(-1, server.Url() + path, "", "")) << path;
            EXPECT_EQ(loader.lastError, trkErrInvalidFileFormat) << path;
        }
    }
    EXPECT_EQ(list.count(), 0);
}

// Bytes whose first ones no reader takes (bytes of no format, a text, a
// GIF) are answered from a server as the same bytes on a disk are, and the
// download stops there: a body without end or one announced at 250 MB costs
// no more than its first bytes.
TEST_F(MixedFolder, ABodyNoReaderTakesStopsAtItsFirstBytesWithTheAnswerOfTheFile)
{
    std::vector<uint8_t> noise(100);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    noise[0] = 0x5A;  // no format begins so
    const std::string text = "A note on the measurement, not a picture: the part was flat.\n";
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* name;
        std::vector<uint8_t> head;
        int64_t total;  // the body in all (the length announced), negative for endless
        uint8_t fill;
        int error;
    } cases[] = {
        {"noise.png", noise, -1, 0x5A, ErrKindNotShown},
        {"note.tif", std::vector<uint8_t>(text.begin(), text.end()), int64_t(250) << 20, ' ', ErrKindNotShown},
        {"moving.gif", gif, -1, 0, trkErrNotSupportFileFormat},
    };
    testkit::LoopbackServer server;
    TempDir dir("noreader");
    for (const auto& c : cases) {
        std::vector<uint8_t> file = c.head;
        file.resize(c.head.size() + (1 << 20), c.fill);
        testsupport::WriteBytes(dir.file(c.name), file);
        loader.dataSource = sourceDirect;
        EXPECT_FALSE(loader.Add(-1, dir.file(c.name), "", "")) << c.name;
        EXPECT_EQ(loader.lastError, c.error) << c.name << " on a disk";
        const std::string path = std::string("/") + c.name;
        server.Serve(path, c.head);
        server.Pad(path, c.total, c.fill);
        EXPECT_FALSE(loader.Add(-1, server.Url() + path, "", "")) << path;
        EXPECT_EQ(loader.lastError, c.error) << path;
        EXPECT_LT(server.SentOnceDone(path), kMostSentBeyond) << path;
    }
    EXPECT_EQ(list.count(), 0);
}

TEST_F(MixedFolder, CancelWhileAUrlWaitsEndsTheListFile)
{
    // Three lines whose server never answers: the first fetch waits, the
    // program's events run meanwhile, and a cancel ends the whole list.
    testkit::LoopbackServer server;
    server.Misbehave("/a.bmp", testkit::LoopbackServer::Mode::Stall);
    TempDir here("thumbstall");
    const std::string listFile = here.file("stalled.txt");
    std::ofstream(listFile) << server.Url() << "/a.bmp\n" << server.Url() << "/a.bmp\n" << server.Url() << "/a.bmp\n";
    // The cancel comes once the server holds the first request.
    bool cancelled = false;
    server.PostOnRequest([&](const std::string&) {
        loader.Cancel();
        cancelled = true;
    });
    loader.urlTimeoutMs = 60000;  // a guard only: the cancel ends the wait
    loader.dataSource = sourceListFile;
    loader.dataPath = listFile;
    EXPECT_FALSE(loader.Update());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(loader.lastError, trkErrUserAbort);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(loader.cancelRequested);
    EXPECT_FALSE(loader.fetching);

    // Outside a fetch or a load a cancel does nothing.
    loader.Cancel();
    EXPECT_FALSE(loader.cancelRequested);
}

TEST_F(MixedFolder, AMultiPageUrlIsReadAsAListLineIs)
{
    // The URL is read once, for the format, the page count and the pages:
    // that read waits as a list line's does, with the program's events
    // running, the cancel honoured and the list's deadline.
    testkit::LoopbackServer server;
    server.Serve("/pages.tif", testsupport::ReadBytes(Dir() + "/pages.tif"));
    loader.dataSource = sourceMultiPage;
    loader.dataPath = server.Url() + "/pages.tif";
    ASSERT_TRUE(loader.Update());
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(ThumbSizeOf(*list.items[3]), QSize(64, 48));
    EXPECT_EQ(host.events, (std::vector<std::string>{"S0", "E0", "S1", "E1", "S2", "E2", "S3", "E3"}));
    EXPECT_EQ(server.requests(), 1);

    struct Case {
        const char* what;
        bool cancel;
        int timeoutMs;
        int error;
    } cases[] = {
        // A guard deadline: the cancel, sent once the server holds the
        // request, ends the wait.
        {"cancelled", true, 60000, trkErrUserAbort},
        // The deadline ends it: the server never answers.
        {"deadline", false, 2000, trkErrFileIOError},
    };
    for (const Case& c : cases) {
        const int before = server.requests();
        server.StallAfter("/pages.tif", 0);
        host.events.clear();
        // An event posted now runs only while the fetch waits.
        bool eventsRan = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { eventsRan = true; }, Qt::QueuedConnection);
        if (c.cancel)
            server.PostOnRequest([&](const std::string&) { loader.Cancel(); });
        else
            server.OnRequest(nullptr);
        loader.urlTimeoutMs = c.timeoutMs;
        EXPECT_FALSE(loader.Update()) << c.what;
        EXPECT_EQ(loader.lastError, c.error) << c.what;
        EXPECT_TRUE(eventsRan) << c.what;
        EXPECT_EQ(server.requests() - before, 1) << c.what;
        EXPECT_EQ(list.count(), 0) << c.what;
        EXPECT_TRUE(host.events.empty()) << c.what;
        EXPECT_FALSE(loader.cancelRequested) << c.what;
        EXPECT_FALSE(loader.fetching) << c.what;
    }
}

// Each URL is read once for everything the list needs of it: its format, its
// page count and its picture come from the same bytes, within one deadline,
// whether it is a list line, an Add or the multi-page source, in every
// format; the thumbnails are those of the same files read locally. A picture
// that cannot be decoded from its bytes is removed in its turn, with the
// decode's error, without being read again.
TEST_F(MixedFolder, EachUrlIsFetchedOnce)
{
    testkit::LoopbackServer server;
    const std::string d = Dir() + "/";
    const std::vector<std::string> names = {"wide.bmp", "photo.jpg", "small.png", "pic.pcx", "pages.tif"};
    std::string lines;
    for (const std::string& name : names) {
        server.Serve("/" + name, testsupport::ReadBytes(d + name));
        lines += server.Url() + "/" + name + "\r\n";
    }
    // A JPEG cut in half: recognised, but its picture cannot be decoded.
    std::vector<uint8_t> cut = testsupport::ReadBytes(d + "photo.jpg");
    cut.resize(cut.size() / 2);
    server.Serve("/cut.jpg", cut);
    TempDir scratch("thumbcut");
    testsupport::WriteBytes(scratch.file("cut.jpg"), cut);
    lines += server.Url() + "/cut.jpg\r\n";
    server.Serve("/list.txt", std::vector<uint8_t>(lines.begin(), lines.end()));

    // The same pictures read locally, for their thumbnails.
    std::vector<std::vector<uint8_t>> local;
    for (const std::string& name : names) {
        ThumbnailList localList;
        testkit::TestHost localHost{localList};
        ThumbnailLoader localLoader{localList, localHost};
        localLoader.dataSource = sourceDirect;
        ASSERT_TRUE(localLoader.Add(-1, d + name, "", "")) << name;
        IpiGlobalLock thumb(localList.items[0]->thumbnail.get());
        local.emplace_back(thumb.ptr(), thumb.ptr() + thumb.size());
    }
    // The error the same cut file gets when read locally.
    int16_t cutError = 0;
    {
        ThumbnailList localList;
        testkit::TestHost localHost{localList};
        ThumbnailLoader localLoader{localList, localHost};
        localLoader.dataSource = sourceDirect;
        EXPECT_FALSE(localLoader.Add(-1, scratch.file("cut.jpg"), "", ""));
        cutError = localLoader.lastError;
        EXPECT_NE(cutError, 0);
    }
    auto expectLocalThumbnails = [&](const char* how) {
        ASSERT_EQ(list.count(), long(names.size())) << how;
        for (size_t k = 0; k < names.size(); ++k) {
            IpiGlobalLock thumb(list.items[k]->thumbnail.get());
            ASSERT_TRUE(thumb.ptr()) << how << " " << names[k];
            EXPECT_EQ(std::vector<uint8_t>(thumb.ptr(), thumb.ptr() + thumb.size()), local[k]) << how << " " << names[k];
        }
        EXPECT_TRUE(list.items.back()->multiPage) << how;
    };

    loader.dataSource = sourceListFile;
    loader.dataPath = server.Url() + "/list.txt";
    ASSERT_TRUE(loader.Update());
    EXPECT_EQ(server.requests(), 1 + int(names.size()) + 1);
    EXPECT_EQ(loader.lastError, cutError);
    EXPECT_EQ(host.events.size(), 2 * (names.size() + 1));
    expectLocalThumbnails("list file");

    loader.dataSource = sourceDirect;
    loader.RemoveAll();
    const int before = server.requests();
    for (const std::string& name : names) EXPECT_TRUE(loader.Add(-1, server.Url() + "/" + name, "", "")) << name;
    EXPECT_FALSE(loader.Add(-1, server.Url() + "/cut.jpg", "", ""));
    EXPECT_EQ(loader.lastError, cutError);
    EXPECT_EQ(server.requests() - before, int(names.size()) + 1);
    expectLocalThumbnails("Add");

    loader.dataSource = sourceMultiPage;
    loader.dataPath = server.Url() + "/pages.tif";
    const int beforePages = server.requests();
    ASSERT_TRUE(loader.Update());
    EXPECT_EQ(server.requests() - beforePages, 1);
    EXPECT_EQ(list.count(), 4);
}

namespace {

// A list item's thumbnail beside the one made from the picture's full-size
// decode: that decode's size and the size it fits into the box.
struct FullSizeThumbnail {
    int64_t width = 0, height = 0;
    ThumbSize size;
    IPIHANDLE thumbnail = 0;
};

// Loads the folder's JPEG pictures as a list in each of three boxes and
// hands every item to `check` with its full-size thumbnail; a fatal failure
// (here or in `check`) ends the whole run.
template <typename Check>
void CompareWithFullSize(const TempDir& dir, size_t count, Check check)
{
    for (const QSize box : {QSize(80, 60), QSize(160, 120), QSize(300, 300)}) {
        ThumbnailList list;
        testkit::TestHost host{list};
        ThumbnailLoader loader{list, host};
        loader.dataPath = dir.path().string();
        loader.pattern = "*.jpg";
        loader.thumbnailWidth = box.width();
        loader.thumbnailHeight = box.height();
        ASSERT_TRUE(loader.Update());
        ASSERT_EQ(list.items.size(), count);
        for (const auto& item : list.items) {
            const std::string where = item->namePart + " in " + std::to_string(box.width()) + "x" +
                                      std::to_string(box.height());
            IPIHANDLE full = 0;
            int error = 0;
            ASSERT_EQ(DecodeImageFromFile(item->fullPath.c_str(), &full, 1, DecodeFormatJpeg, 0, nullptr, 0, &error), 1);
            DibHandle fullDib(full);
            FullSizeThumbnail reference;
            int bits = 0;
            ASSERT_TRUE(GetDibInfo(full, &reference.width, &reference.height, &bits));
            reference.size = FitIntoBox(reference.width, reference.height, box.width(), box.height());
            DibHandle made(ReduceDib(full, reference.size.width, reference.size.height));
            reference.thumbnail = made.get();
            check(*item, box, where, reference);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// A thumbnail from the list lies within four levels, on average over its
// pixels, of the one made from the full-size decode.
void WithinFourLevelsOnAverage(const CThumbnailItem& item, QSize, const std::string& where,
                               const FullSizeThumbnail& reference)
{
    IpiGlobalLock got(item.thumbnail.get()), ref(reference.thumbnail);
    ASSERT_EQ(got.size(), ref.size()) << where;
    long sum = 0;
    for (int64_t k = 40; k < got.size(); ++k) sum += std::abs(int(got.ptr()[k]) - int(ref.ptr()[k]));
    EXPECT_LE(double(sum) / double(got.size() - 40), 4.0) << where;
}

} // namespace

// JPEG thumbnails come from a decode at 1/2, 1/4 or 1/8 of the picture's
// size: each is exactly that decode shrunk to the size the whole picture
// fits into the box, unless the kernel's measure of what that decode left
// out says some pixel of it would lie further than the list's threshold from
// the full-size decode's, when it is the full-size decode's thumbnail; the
// measure tells how far the pixel that misses most lies off; and over the
// whole set they lie within two levels on average of the thumbnails made
// from the full-size decodes.
namespace {

// Peak memory `work` adds in this process (the loopback server's thread
// rules out a child process): the peak reset first, then read back.
int64_t PeakInProcess(const std::function<void()>& work)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = testsupport::StatusKb("VmRSS:");
    work();
    const int64_t peak = testsupport::StatusKb("VmHWM:");
    return before >= 0 && peak >= 0 ? (peak - before) * 1024 : -1;
}

} // namespace

// A valid picture in a coding the kernel does not decode (a progressive
// JPEG, a BMP in bit fields of 16 or 32 bits) is a file not supported
// (2000), never called damaged.
TEST_F(MixedFolder, ValidPicturesInCodingsWithoutADecoderAreNotSupported)
{
    TempDir scratch("thumbcoding");
    const std::string jpeg = scratch.file("progressive.jpg");
    int code = 0;
    testsupport::Shell("convert -size 40x30 plasma:navy-orange -seed 3 -interlace JPEG " + testsupport::Quoted(jpeg), &code);
    ASSERT_EQ(code, 0);
    std::vector<std::string> paths = {jpeg};
    for (const int bits : {16, 32}) {
        const uint32_t stride = uint32_t((40 * bits / 8 + 3) & ~3), masks = 12;
        std::vector<uint8_t> bmp(54 + masks + stride * 30, 0x55);
        auto put = [&](size_t at, uint32_t v, int n) {
            for (int k = 0; k < n; ++k) bmp[at + size_t(k)] = uint8_t(v >> (8 * k));
        };
        bmp[0] = 'B', bmp[1] = 'M';
        put(2, uint32_t(bmp.size()), 4), put(6, 0, 4), put(10, 54 + masks, 4), put(14, 40, 4), put(18, 40, 4);
        put(22, 30, 4), put(26, 1, 2), put(28, uint32_t(bits), 2), put(30, 3, 4), put(34, stride * 30, 4);
        put(38, 2835, 4), put(42, 2835, 4), put(46, 0, 4), put(50, 0, 4);
        const bool five = bits == 16;
        put(54, five ? 0xF800 : 0xFF0000, 4), put(58, five ? 0x07E0 : 0xFF00, 4), put(62, five ? 0x1F : 0xFF, 4);
        paths.push_back(scratch.file("fields" + std::to_string(bits) + ".bmp"));
        testsupport::WriteBytes(paths.back(), bmp);
    }
    for (const std::string& path : paths) {
        loader.RemoveAll();
        loader.dataSource = sourceDirect;
        loader.lastError = 0;
        EXPECT_FALSE(loader.Add(-1, path, "", "")) << path;
        EXPECT_EQ(loader.lastError, trkErrNotSupportFileFormat) << path;
    }
}

// A damaged picture is an invalid file (2001), never a failure of the
// system (9900); a picture cut short with zeros after it is read no further
// than its picture can take, from a file or a URL.
TEST_F(MixedFolder, DamagedAndCutPicturesAreInvalidFilesReadWithinTheirPicture)
{
    TempDir scratch("thumbdamage");
    const std::string d = Dir() + "/";
    int tries = 0, refused = 0;
    for (const std::string name : {"photo.jpg", "wide.bmp", "small.png", "pic.pcx"}) {
        const std::vector<uint8_t> good = testsupport::ReadBytes(d + name);
        const std::string path = scratch.file("damaged-" + name);
        for (size_t at = 2; at < good.size(); at += std::max<size_t>(1, good.size() / 97)) {
            for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x10)}) {
                std::vector<uint8_t> bad = good;
                bad[at] ^= flip;
                testsupport::WriteBytes(path, bad);
                loader.RemoveAll();
                loader.dataSource = sourceDirect;
                loader.lastError = 0;
                ++tries;
                if (loader.Add(-1, path, "", "")) continue;
                ++refused;
                // A flip in the first bytes can leave no picture of a kind the
                // list shows.
                EXPECT_TRUE(loader.lastError == trkErrInvalidFileFormat || loader.lastError == trkErrNotSupportFileFormat ||
                            loader.lastError == ErrKindNotShown)
                    << name << " byte " << at << " ^ " << int(flip) << ": " << loader.lastError;
            }
        }
        // Cut in half, then zeros up to 48 MB: from the file and from a URL.
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
        testsupport::MakeSparseFile(path, cut, int64_t(48) << 20);
        loader.RemoveAll();
        const int64_t peak = testsupport::PeakBytes([&] {
            loader.Add(-1, path, "", "");
            return true;
        });
        EXPECT_GE(peak, 0) << name;
        EXPECT_LT(peak, int64_t(16) << 20) << name << " cut and padded";
    }
    EXPECT_GT(refused, tries / 10);
}

// A URL's body whose length is announced is held once: a 48 MB picture whose
// body is all picture (an uncompressed grey BMP, fetched to its end) costs
// the body while it is fetched, never a second copy of it.
TEST_F(MixedFolder, AFetchedBodyIsHeldOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed blocks in quarantine, so a peak says nothing of the copies held";
#endif
    testkit::LoopbackServer server;
    const int32_t width = 8192, height = 6144;   // 8-bit rows of 8192 bytes: 48 MB of pixels
    const uint32_t offset = 14 + 40 + 256 * 4, pixels = uint32_t(width) * uint32_t(height);
    std::vector<uint8_t> body(size_t(offset) + pixels, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) body[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    body[0] = 'B';
    body[1] = 'M';
    put32(2, uint32_t(body.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    body[26] = 1;
    body[28] = 8;
    put32(34, pixels);
    for (uint32_t i = 0; i < 256; ++i) put32(54 + 4 * i, i * 0x010101u);
    for (size_t i = offset; i < body.size(); i += 4099) body[i] = uint8_t(i);
    const int64_t size = int64_t(body.size());
    server.Serve("/large.bmp", std::move(body));
    IPIHANDLE h = 0;
    int64_t fetched = 0;
    const int64_t peak = PeakInProcess([&] {
        EXPECT_EQ(FetchUrl(server.Url() + "/large.bmp", &h, &fetched, FetchLimits{}), 0);
    });
    EXPECT_EQ(fetched, size);
    if (h) ipiGlobalFree(h);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, size + size / 2) << "one copy of the body";
}

TEST(JpegThumbnails, ReducedDecodesStayWithinTwoLevelsOfTheFullSize)
{
    TempDir dir("thumbjpeg");
    const std::string d = dir.path().string() + "/";
    struct Picture {
        const char* name;
        const char* size;
        const char* cjpeg;
        bool edges;  // a checkerboard laid over the plasma
    } pictures[] = {
        {"a.jpg", "1600x1200", "-sample 2x2", false},
        {"b.jpg", "1203x797", "-sample 2x1 -quality 95", true},
        {"c.jpg", "999x1001", "-sample 1x1 -restart 3", true},
        {"d.jpg", "640x480", "-grayscale", false},
        {"e.jpg", "1000x700", "-sample 2x2 -quality 50", true},
    };
    int seed = 1;
    for (const Picture& p : pictures) {
        const std::string ppm = d + "src.ppm";
        std::string make = std::string("convert -size ") + p.size + " -seed " + std::to_string(seed++) +
                           " plasma:red-blue ";
        if (p.edges) make += std::string("\\( -size ") + p.size + " pattern:checkerboard \\) -compose overlay -composite ";
        testsupport::Shell(make + "-depth 8 ppm:" + testsupport::Quoted(ppm) + " && cjpeg " + p.cjpeg + " -outfile " + testsupport::Quoted(d + p.name) + " " + testsupport::Quoted(ppm) +
                           " && rm " + testsupport::Quoted(ppm));
    }

    long total = 0, values = 0;
    int worst = 0;
    CompareWithFullSize(dir, std::size(pictures), [&](const CThumbnailItem& item, QSize box, const std::string& where,
                                                      const FullSizeThumbnail& reference) {
        const int64_t w = reference.width, h = reference.height;
        // The reduced decode, shrunk to the same size.
        IPIVALUE own[2] = {0, 0}, dropped = 0;
        const IPIATTRIBUTE a[] = {{"boxWidth", box.width()}, {"boxHeight", box.height()},
                                  {"pictureSize", reinterpret_cast<IPIVALUE>(own)},
                                  {"droppedDetail", reinterpret_cast<IPIVALUE>(&dropped)}};
        IPIHANDLE small = 0;
        int error = 0;
        ASSERT_EQ(DecodeImageFromFile(item.fullPath.c_str(), &small, 1, DecodeFormatJpeg, 0, a, 4, &error), 1);
        DibHandle smallDib(small);
        int64_t sw = 0, sh = 0;
        int bits = 0;
        ASSERT_TRUE(GetDibInfo(small, &sw, &sh, &bits));
        EXPECT_LT(sw, w) << where;
        EXPECT_EQ(own[0], w);
        EXPECT_EQ(own[1], h);
        DibHandle expected(
            ReduceDib(small, reference.size.width, reference.size.height, ExtentOfScaledPicture(sw, sh, w, h)));

        IpiGlobalLock got(item.thumbnail.get()), ref(reference.thumbnail), exp(expected.get());
        ASSERT_EQ(got.size(), ref.size()) << where;
        ASSERT_EQ(got.size(), exp.size()) << where;
        const double missed = double(dropped) / 100.0;
        const bool reduced = missed <= kMostMissedLevels;
        EXPECT_EQ(0, std::memcmp(got.ptr(), (reduced ? exp : ref).ptr(), size_t(got.size()))) << where << ", " << missed;
        int reducedMost = 0;
        for (int64_t k = 40; k < exp.size(); ++k)
            reducedMost = std::max(reducedMost, std::abs(int(exp.ptr()[k]) - int(ref.ptr()[k])));
        EXPECT_NEAR(missed, reducedMost, 3.0 + 0.5 * reducedMost) << where;
        long sum = 0;
        int most = 0;
        for (int64_t k = 40; k < got.size(); ++k) {
            const int diff = std::abs(int(got.ptr()[k]) - int(ref.ptr()[k]));
            sum += diff;
            most = std::max(most, diff);
        }
        const int64_t n = got.size() - 40;
        // Hard edges that a span of the full picture cuts inside an 8 x 8
        // block differ most; a fault in the scale or the covered extent
        // gives far more.
        EXPECT_LE(double(sum) / double(n), 4.0) << where;
        total += sum;
        values += n;
        worst = std::max(worst, most);
    });
    if (HasFatalFailure()) return;
    std::printf("JPEG thumbnails against full-size decodes: mean %.3f, max %d levels\n",
                double(total) / double(values), worst);
    EXPECT_LE(double(total) / double(values), 2.0);
}

// Stripes a few pixels wide are finer than the pixels of a reduced decode:
// their thumbnails from the list still lie within four levels on average of
// those made from the full-size decodes, in every box.
TEST(JpegThumbnails, FineStripesStayWithinFourLevelsOfTheFullSize)
{
    TempDir dir("thumbstripes");
    const std::string d = dir.path().string() + "/";
    // One period of the pattern, tiled over the picture. The pictures are
    // large enough for the reduced decode of every box (at least eight times
    // the 80 x 60 box) and no larger: the test's work stays far inside its
    // guard on a loaded machine.
    struct Picture {
        const char* name;
        const char* tile;
        const char* size;
        const char* cjpeg;
    } pictures[] = {
        {"v3.jpg", "-size 6x8 xc:black -fill white -draw 'rectangle 3,0 5,7'", "1500x1000", "-sample 2x2"},
        {"h3.jpg", "-size 8x6 xc:black -fill white -draw 'rectangle 0,3 7,5'", "1500x1000", "-sample 1x1"},
        {"c3.jpg", "-size 6x8 xc:red -fill blue -draw 'rectangle 3,0 5,7'", "803x501", "-sample 2x2 -quality 95"},
        {"v5.jpg", "-size 10x8 xc:black -fill white -draw 'rectangle 5,0 9,7'", "1200x900", "-grayscale"},
        {"v7.jpg", "-size 14x8 xc:black -fill white -draw 'rectangle 7,0 13,7'", "1500x1000", "-sample 2x1"},
    };
    for (const Picture& p : pictures)
        testsupport::Shell(std::string("convert ") + p.tile + " -write mpr:t +delete -size " + p.size +
                           " tile:mpr:t -depth 8 ppm:" + testsupport::Quoted(d + "s.ppm") + " && cjpeg " + p.cjpeg + " -outfile " + testsupport::Quoted(d + p.name) +
                           " " + testsupport::Quoted(d + "s.ppm") + " && rm " + testsupport::Quoted(d + "s.ppm"));
    CompareWithFullSize(dir, std::size(pictures), WithinFourLevelsOnAverage);
}

namespace {

// Every row of the list's thumbnail lies within four levels on average of
// the same row of the one made from the full-size decode.
void WithinFourLevelsInEveryRow(const CThumbnailItem& item, QSize, const std::string& where,
                                const FullSizeThumbnail& reference)
{
    IpiGlobalLock got(item.thumbnail.get()), ref(reference.thumbnail);
    ASSERT_EQ(got.size(), ref.size()) << where;
    int64_t w = 0, h = 0;
    int bits = 0;
    ASSERT_TRUE(GetDibInfo(item.thumbnail.get(), &w, &h, &bits)) << where;
    const int64_t stride = (w * bits + 31) / 32 * 4, at = got.size() - stride * h;
    for (int64_t y = 0; y < h; ++y) {
        long sum = 0;
        for (int64_t k = at + y * stride; k < at + (y + 1) * stride; ++k)
            sum += std::abs(int(got.ptr()[k]) - int(ref.ptr()[k]));
        EXPECT_LE(double(sum) / double(stride), 4.0) << where << ", DIB row " << y;
    }
}

} // namespace

// Stripes a few pixels wide in one band of rows of a smooth picture: the
// reduced decode is judged band by band, so the band's rows of the
// thumbnail lie as near those of the full-size decode as the rest.
TEST(JpegThumbnails, FineStripesInOneBandStayWithinFourLevelsInEveryRow)
{
    TempDir dir("thumbband");
    const std::string d = dir.path().string() + "/";
    struct Picture {
        const char* name;
        const char* tile;
        const char* band;   // its size and place
    } pictures[] = {
        {"across.jpg", "-size 6x8 xc:black -fill white -draw 'rectangle 3,0 5,7'", "3000x300+0+900"},
        {"down.jpg", "-size 8x6 xc:black -fill white -draw 'rectangle 0,3 7,5'", "3000x240+0+1500"},
    };
    for (const Picture& p : pictures) {
        const std::string band = p.band, size = band.substr(0, band.find('+')), place = band.substr(band.find('+'));
        testsupport::Shell(std::string("convert ") + p.tile + " -write mpr:t +delete -size 3000x2000 xc:gray50 " +
                           "\\( -size " + size + " tile:mpr:t \\) -geometry " + place + " -composite -depth 8 " +
                           "-colorspace gray pgm:" + testsupport::Quoted(d + "s.pgm") + " && cjpeg -grayscale -outfile " + testsupport::Quoted(d + p.name) + " " +
                           testsupport::Quoted(d + "s.pgm") + " && rm " + testsupport::Quoted(d + "s.pgm"));
    }
    CompareWithFullSize(dir, std::size(pictures), WithinFourLevelsInEveryRow);
}

namespace {

// Every pixel of the list's thumbnail lies within four levels of the one
// made from the full-size decode.
void WithinFourLevelsAtEveryPixel(const CThumbnailItem& item, QSize, const std::string& where,
                                  const FullSizeThumbnail& reference)
{
    IpiGlobalLock got(item.thumbnail.get()), ref(reference.thumbnail);
    ASSERT_EQ(got.size(), ref.size()) << where;
    int worst = 0;
    int64_t at = 0;
    for (int64_t k = 40; k < got.size(); ++k)
        if (std::abs(int(got.ptr()[k]) - int(ref.ptr()[k])) > worst) {
            worst = std::abs(int(got.ptr()[k]) - int(ref.ptr()[k]));
            at = k;
        }
    EXPECT_LE(worst, 4) << where << ", byte " << at;
}

} // namespace

// Stripes a few pixels wide in colour pictures coded 4:2:0 at quality 90,
// confined to a band of rows that lies between MCU rows a sparser measure
// would look at (rows 20 to 124, 144 to 240), to a third of the width, or
// of half contrast: the decision looks at every MCU row and every part of
// it, so no thumbnail pixel lies further than four levels from the one of
// the full-size decode.
TEST(JpegThumbnails, StripesBetweenAnyRowsOrInPartOfARowStayWithinFourLevelsAtEveryPixel)
{
    TempDir dir("thumbeveryrow");
    const std::string d = dir.path().string() + "/";
    const char* const full = "-size 6x8 xc:black -fill white -draw 'rectangle 3,0 5,7'";
    const char* const half = "-size 6x8 xc:gray38 -fill gray62 -draw 'rectangle 3,0 5,7'";
    struct Picture {
        const char* name;
        const char* tile;
        const char* band;  // its size and place
    } pictures[] = {
        {"rows20.jpg", full, "3000x104+0+20"},
        {"rows144.jpg", full, "3000x96+0+144"},
        {"third.jpg", full, "1000x104+1000+20"},
        {"half.jpg", half, "3000x104+0+20"},
    };
    for (const Picture& p : pictures) {
        const std::string band = p.band, size = band.substr(0, band.find('+')), place = band.substr(band.find('+'));
        int code = 1;
        testsupport::Shell(std::string("convert ") + p.tile + " -write mpr:t +delete -size 3000x2000 " +
                               "gradient:'#5080a0'-'#a07050' \\( -size " + size + " tile:mpr:t \\) -geometry " +
                               place + " -composite -depth 8 ppm:" + testsupport::Quoted(d + "s.ppm") +
                               " && cjpeg -quality 90 -sample 2x2 -outfile " + testsupport::Quoted(d + p.name) + " " +
                               testsupport::Quoted(d + "s.ppm") + " && rm " + testsupport::Quoted(d + "s.ppm"),
                           &code);
        ASSERT_EQ(code, 0) << p.name;
    }
    CompareWithFullSize(dir, std::size(pictures), WithinFourLevelsAtEveryPixel);
}

// Stripes across a band of columns (one between the block columns a sparser
// measure would look at, one in the middle of the picture) of a smooth
// colour picture, coded 4:2:0 at quality 90 by the kernel's own encoder:
// the decision covers every block column as it covers every row, so no
// thumbnail pixel lies further than four levels from the full-size decode's.
TEST(JpegThumbnails, StripesInABandOfColumnsStayWithinFourLevelsAtEveryPixel)
{
    TempDir dir("thumbcolumns");
    const int w = 3000, h = 2000;
    const struct {
        const char* name;
        int left, width;
    } bands[] = {{"columns20.jpg", 20, 104}, {"columns1000.jpg", 1000, 96}};
    for (const auto& b : bands) {
        std::vector<uint8_t> rgb(size_t(3) * w * h);
        const size_t n = size_t(w) * h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inBand = x >= b.left && x < b.left + b.width;
                const int smooth = 80 + 96 * x / w;
                const int v = inBand ? ((y / 3) % 2 ? 255 : 0) : smooth;
                rgb[size_t(y) * w + x] = uint8_t(inBand ? v : smooth);
                rgb[n + size_t(y) * w + x] = uint8_t(inBand ? v : 128);
                rgb[2 * n + size_t(y) * w + x] = uint8_t(inBand ? v : 255 - smooth);
            }
        const std::vector<uint8_t> jpeg = EncodeJpeg(rgb, w, h, 3, kJpegSampling2x2, 90);
        ASSERT_FALSE(jpeg.empty()) << b.name;
        testsupport::WriteBytes(dir.file(b.name), jpeg);
    }
    CompareWithFullSize(dir, std::size(bands), WithinFourLevelsAtEveryPixel);
}

// Stripes and checkerboards of every period up to two blocks, both ways,
// grey and colour, drawn here and coded by cjpeg: whatever the reduced
// decode leaves out, each thumbnail from the list lies within four levels on
// average of the one made from the full-size decode, in every box. (A
// period that divides the 8-pixel block averages away in the 1/8 decode.)
TEST(JpegThumbnails, StripesOfEveryPeriodStayWithinFourLevelsOfTheFullSize)
{
    TempDir dir("thumbperiods");
    const std::string d = dir.path().string() + "/";
    enum Kind { Across, Down, Board };
    struct Picture {
        Kind kind;
        int period;
        bool colour;
    } const pictures[] = {
        {Across, 2, false}, {Across, 4, false}, {Across, 8, false}, {Across, 16, false},
        {Down, 2, false},   {Down, 4, true},    {Down, 8, false},   {Down, 16, true},
        {Board, 2, false},  {Board, 4, false},  {Board, 8, true},   {Board, 16, false},
        {Across, 8, true},  {Down, 8, true},
    };
    const int w = 2000, h = 1500;
    for (const Picture& p : pictures) {
        const std::string name = std::string(p.kind == Across ? "across" : p.kind == Down ? "down" : "board") +
                                 std::to_string(p.period) + (p.colour ? "c" : "g");
        const std::string head = std::string(p.colour ? "P6" : "P5") + "\n" + std::to_string(w) + " " +
                                 std::to_string(h) + "\n255\n";
        std::vector<uint8_t> bytes(head.begin(), head.end());
        const int half = p.period / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool on = p.kind == Across ? (x / half) % 2 : p.kind == Down ? (y / half) % 2
                                                                                    : ((x / half) + (y / half)) % 2;
                if (p.colour)
                    bytes.insert(bytes.end(), {uint8_t(on ? 220 : 30), uint8_t(60), uint8_t(on ? 40 : 230)});
                else
                    bytes.push_back(on ? 235 : 20);
            }
        testsupport::WriteBytes(d + name + ".pnm", bytes);
        int code = 1;
        const std::string log =
            testsupport::Shell("cjpeg -outfile " + testsupport::Quoted(d + name + ".jpg") + " " + testsupport::Quoted(d + name + ".pnm") +
                               " && rm " + testsupport::Quoted(d + name + ".pnm"),
                               &code);
        ASSERT_EQ(code, 0) << log;
    }
    CompareWithFullSize(dir, std::size(pictures), WithinFourLevelsOnAverage);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
