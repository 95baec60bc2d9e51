// One answer for one fault in a multi-page TIFF, whatever the source reads
// it: a chain that breaks (a directory of page 2 of 3 or of the last page
// whose entries or link lie past the end, a next-offset past the end) makes
// the file damaged as a whole; a chain that loops back ends where it
// repeats; a page whose strip lies past the end is a damaged page. Through a
// folder, items added one by one, and the multi-page source from a file and
// from a URL. Every refusal is an invalid file (2001).
#include "thumbctl/control/loading.h"
#include "thumbctl/control/source/tests/tiffbuild.h"
#include "thumbctl/control/tests/loopback_server.h"
#include "thumbctl/control/tests/test_host.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace thumbctl;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// What a source shows of a file: the pages listed (1 = first), its last error.
struct Shown {
    std::vector<int> pages;
    int error = 0;
};

struct Case {
    const char* what;
    std::function<void(Bytes&, const std::vector<uint32_t>& dirs)> damage;
    Shown pages;     // the multi-page source, from a file or a URL
    Shown oneItem;   // a folder or an added item: the file by its first page (page 0: not shown)
};

// The file as one source shows it.
Shown Show(const std::string& how, const std::string& path, const std::string& url)
{
    ThumbnailList list;
    testkit::TestHost host{list};
    ThumbnailLoader loader{list, host};
    Shown s;
    if (how == "items") {
        loader.dataSource = sourceDirect;
        loader.Add(-1, path, "", "");
    } else {
        loader.dataSource = how == "folder" ? sourceFolder : sourceMultiPage;
        loader.dataPath = how == "folder" ? std::filesystem::path(path).parent_path().string()
                          : how == "url"  ? url
                                          : path;
        loader.Update();
    }
    for (const auto& item : list.items)
        if (item->thumbnail) s.pages.push_back(item->page + 1);
    s.error = loader.lastError;
    return s;
}

} // namespace

TEST(MultiPageDamage, EverySourceGivesOneAnswerForABrokenChainALoopAndADamagedPage)
{
    std::vector<tiffbuild::Page> three(3);
    for (int k = 0; k < 3; ++k) three[size_t(k)].seed = uint8_t(40 * k);
    const Bytes whole = tiffbuild::MultiPage(three, true);
    std::vector<uint32_t> dirs = {Le32(whole, 4)};
    for (int k = 0; k < 2; ++k) dirs.push_back(Le32(whole, dirs.back() + 2 + 12 * Le16(whole, dirs.back())));
    const tiffbuild::Writer le(true);
    auto link = [](const Bytes& f, uint32_t d) { return d + 2 + 12 * Le16(f, d); };
    const uint32_t size = uint32_t(whole.size());
    const Shown all{{1, 2, 3}, 0}, file{{1}, 0}, refused{{}, trkErrInvalidFileFormat};
    const Case cases[] = {
        {"whole", [](Bytes&, const std::vector<uint32_t>&) {}, all, file},
        {"page 2's directory past the end",
         [&](Bytes& f, const std::vector<uint32_t>& d) { le.put32(f, link(f, d[0]), size + 4000); }, refused, refused},
        {"page 2's entries past the end", [&](Bytes& f, const std::vector<uint32_t>& d) { f[d[1] + 1] = 0x70; },
         refused, refused},
        {"page 2's link past the end",
         [&](Bytes& f, const std::vector<uint32_t>& d) { le.put32(f, link(f, d[0]), size - 3); }, refused, refused},
        {"page 3's directory past the end",
         [&](Bytes& f, const std::vector<uint32_t>& d) { le.put32(f, link(f, d[1]), size + 4000); }, refused, refused},
        {"the last page's entries past the end", [&](Bytes& f, const std::vector<uint32_t>& d) { f[d[2] + 1] = 0x70; },
         refused, refused},
        {"the last page's link cut off", [&](Bytes& f, const std::vector<uint32_t>& d) { f.resize(link(f, d[2]) + 2); },
         refused, refused},
        {"the chain loops back to page 1",
         [&](Bytes& f, const std::vector<uint32_t>& d) { le.put32(f, link(f, d[2]), d[0]); }, all, file},
        {"the chain loops back to page 2",
         [&](Bytes& f, const std::vector<uint32_t>& d) { le.put32(f, link(f, d[2]), d[1]); }, all, file},
        // The folder and the items show a file by its first page: a later
        // page's strips are read only by the multi-page source.
        {"page 2's strip past the end",
         [&](Bytes& f, const std::vector<uint32_t>& d) {
             for (uint32_t i = 0; i < Le16(f, d[1]); ++i)
                 if (Le16(f, d[1] + 2 + 12 * i) == 273) le.put32(f, d[1] + 2 + 12 * i + 8, size + 4000);
         },
         {{1, 3}, trkErrInvalidFileFormat}, file},
    };
    testkit::LoopbackServer server;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir("pagedamage");
        Bytes bytes = whole;
        c.damage(bytes, dirs);
        const std::string path = dir.file("pages.tif");
        testsupport::WriteBytes(path, bytes);
        const std::string url = server.Url() + "/pages" + std::to_string(n++) + ".tif";
        server.Serve(url.substr(server.Url().size()), bytes);
        for (const char* how : {"multipage", "url"}) {
            const Shown s = Show(how, path, url);
            EXPECT_EQ(s.pages, c.pages.pages) << how;
            EXPECT_EQ(s.error, c.pages.error) << how;
        }
        for (const char* how : {"folder", "items"}) {
            const Shown s = Show(how, path, url);
            EXPECT_EQ(s.pages.size(), c.oneItem.pages.size()) << how;
            EXPECT_EQ(s.error, c.oneItem.error) << how;
        }
    }
}

// A page in a coding the kernel does not decode (Deflate) is refused by its
// directory alone and hides no other page: the multi-page source shows pages
// 1 and 3 from the file, and from a URL whether the body ends with the file
// or more bytes follow it (its directories then all lie in what the download
// has when it asks where the picture ends).
TEST(MultiPageDamage, APageInACodingNotDecodedHidesNoOtherPageFromAFileOrAUrl)
{
    std::vector<tiffbuild::Page> three(3);
    for (int k = 0; k < 3; ++k) three[size_t(k)].seed = uint8_t(50 * k);
    Bytes bytes = tiffbuild::MultiPage(three, true);
    const uint32_t first = Le32(bytes, 4);
    const uint32_t second = Le32(bytes, first + 2 + 12 * Le16(bytes, first));
    int patched = 0;
    for (uint32_t i = 0; i < Le16(bytes, second); ++i) {
        const uint32_t e = second + 2 + 12 * i;
        if (Le16(bytes, e) == 259) bytes[e + 8] = 8, bytes[e + 9] = 0, ++patched;
    }
    ASSERT_EQ(patched, 1);
    testsupport::TempDir dir("pagecoding");
    const std::string path = dir.file("pages.tif");
    testsupport::WriteBytes(path, bytes);
    testkit::LoopbackServer server;
    server.Serve("/exact.tif", bytes);
    server.Serve("/followed.tif", bytes);
    server.Pad("/followed.tif", int64_t(24) << 20, 0);
    const Shown expected{{1, 3}, ErrKindNotShown};
    for (const std::string& url : {std::string(), server.Url() + "/exact.tif", server.Url() + "/followed.tif"}) {
        const Shown s = Show(url.empty() ? "multipage" : "url", path, url);
        EXPECT_EQ(s.pages, expected.pages) << (url.empty() ? path : url);
        EXPECT_EQ(s.error, expected.error) << (url.empty() ? path : url);
    }
}
