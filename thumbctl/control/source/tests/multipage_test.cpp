// Multi-page source: the page index, the layout of an extracted page in
// both byte orders, strip offsets stored as SHORT values, looping directory
// chains, damaged structures, and pages of files written by tiffcp (strips
// in both byte orders, and tiles) that tiffinfo reads back and whose pixels
// match ImageMagick's.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/peak_memory.h"
#include "testsupport/testsupport.h"
#include "thumbctl/control/constants.h"
#include "thumbctl/control/source/multipage.h"
#include "thumbctl/control/source/tests/tiffbuild.h"
#include "thumbctl/kernel/decode.h"

namespace {

using thumbctl::CMultiPageSource;
using Bytes = std::vector<uint8_t>;

Bytes BlockBytes(IPIHANDLE h)
{
    IpiGlobalLock lock(h);
    return lock.ptr() ? Bytes(lock.ptr(), lock.ptr() + lock.size()) : Bytes();
}

uint32_t U16(const Bytes& b, size_t at, bool little) { return little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1]; }
uint32_t U32(const Bytes& b, size_t at, bool little)
{
    return little ? uint32_t(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24
                  : uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | uint32_t(b[at + 3]);
}

// Top-down 8-bit grey rows of a decoded packed DIB (palette index = grey).
Bytes DibGreyRows(IPIHANDLE dib)
{
    const Bytes d = BlockBytes(dib);
    if (d.size() < 40) return {};
    const int32_t w = int32_t(U32(d, 4, true)), h = int32_t(U32(d, 8, true));
    const uint32_t bits = U16(d, 14, true), used = U32(d, 32, true);
    if (bits != 8) return {};
    const size_t table = 4 * (used ? used : 256), stride = (size_t(w) + 3) / 4 * 4;
    Bytes out;
    for (int y = 0; y < h; ++y) {
        const size_t row = 40 + table + stride * size_t(h - 1 - y);
        for (int x = 0; x < w; ++x) out.push_back(d.at(40 + 4 * size_t(d.at(row + size_t(x)))));  // blue of the entry
    }
    return out;
}

Bytes DecodePage(IPIHANDLE page)
{
    const Bytes b = BlockBytes(page);
    IPIHANDLE dib = 0;
    int error = -5;
    if (DecodeImageFromMemory(b.data(), &dib, 1, DecodeFormatTiff, 0, int64_t(b.size()), nullptr, 0, &error) != 1)
        return {};
    Bytes rows = DibGreyRows(dib);
    ipiGlobalFree(dib);
    return rows;
}

std::vector<tiffbuild::Page> ThreePages()
{
    std::vector<tiffbuild::Page> pages(3);
    pages[0].seed = 10;
    pages[1] = {9, 5, 2, 100, false, {}};
    pages[2].seed = 200;
    return pages;
}

class FromMemory : public ::testing::TestWithParam<bool> {};

TEST_P(FromMemory, ThreePagesIndexAndTheSecondComesOutWhole)
{
    const bool little = GetParam();
    tiffbuild::Writer w(little);
    auto pages = ThreePages();
    pages[1].extra = {{297, 3, 2, w.shorts({1, 3})},                                  // PageNumber, in the entry
                      {305, 2, 12, {'S', 'o', 'r', 'v', 'a', 'n', 't', 'a', ' ', 't', 'e', 0}}};  // Software, out of line
    const Bytes file = tiffbuild::MultiPage(pages, little);
    CMultiPageSource source;
    ASSERT_TRUE(source.OpenMemory(file.data(), int64_t(file.size())));
    ASSERT_TRUE(source.ReadPageIndex(false));
    ASSERT_EQ(source.PageCount(), 3);
    EXPECT_EQ(source.Page(1).stripCount, 2u);

    const int before = ipiGlobalLiveCount();
    IPIHANDLE h = source.ExtractPage(1);
    ASSERT_NE(h, 0u) << source.Error();
    const Bytes out = BlockBytes(h);
    const uint32_t n = source.Page(1).entryCount;
    EXPECT_EQ(out[0], little ? 'I' : 'M');
    EXPECT_EQ(U16(out, 2, little), 42u);
    EXPECT_EQ(U32(out, 4, little), 8u);
    EXPECT_EQ(U16(out, 8, little), n);
    EXPECT_EQ(U32(out, 10 + 12 * n, little), 0u);
    // Out-of-line values: the Software text, the two strip byte counts and the two strip offsets.
    const uint32_t D = 12 * n + 14, S = D + 12 + 8 + 8;
    EXPECT_EQ(out.size(), S + 9u * 5u);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = 10 + 12 * size_t(i);
        const uint32_t tag = U16(out, e, little);
        if (tag == 273) {
            EXPECT_EQ(U16(out, e + 2, little), 4u);
            const uint32_t at = U32(out, e + 8, little);
            EXPECT_EQ(U32(out, at, little), S);
            EXPECT_EQ(U32(out, at + 4, little), S + 27);  // first strip: 3 rows of 9
        }
        if (tag == 297) {
            EXPECT_EQ(U32(out, e + 8, little), U32(w.shorts({1, 3}), 0, little));
        }
        if (tag == 305) {
            EXPECT_EQ(std::string(out.begin() + U32(out, e + 8, little), out.begin() + U32(out, e + 8, little) + 11),
                      "Sorvanta te");
        }
    }
    EXPECT_EQ(DecodePage(h), tiffbuild::PagePixels(pages[1]));
    ipiGlobalFree(h);
    EXPECT_EQ(ipiGlobalLiveCount(), before);
}

TEST_P(FromMemory, SingleStripOffsetInTheEntryAndShortOffsetsWidened)
{
    const bool little = GetParam();
    std::vector<tiffbuild::Page> pages(3);
    pages[1].shortStripOffsets = true;       // one SHORT offset in the entry
    pages[2] = {7, 6, 3, 50, true, {}};      // three SHORT offsets out of line
    const Bytes file = tiffbuild::MultiPage(pages, little);
    CMultiPageSource source;
    ASSERT_TRUE(source.OpenMemory(file.data(), int64_t(file.size())));
    ASSERT_TRUE(source.ReadPageIndex(false));
    for (int p = 0; p < 3; ++p) {
        IPIHANDLE h = source.ExtractPage(p);
        ASSERT_NE(h, 0u) << p;
        const Bytes out = BlockBytes(h);
        const uint32_t n = source.Page(p).entryCount;
        if (pages[size_t(p)].strips == 1) {
            for (uint32_t i = 0; i < n; ++i) {
                if (U16(out, 10 + 12 * i, little) == 273) {
                    EXPECT_EQ(U32(out, 10 + 12 * i + 8, little), 12 * n + 14) << p;
                }
            }
        }
        EXPECT_EQ(DecodePage(h), tiffbuild::PagePixels(pages[size_t(p)])) << p;
        ipiGlobalFree(h);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, FromMemory, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "LittleEndian" : "BigEndian"; });

// FNV-1a of a block's bytes.
uint64_t Fnv1a(const Bytes& b)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t c : b) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// Every page of the files above, in both byte orders, comes out byte for byte
// as it always has (the digests were taken from the pages as first written).
TEST(MultiPageSource, ExtractedPagesAreByteForByteAsBefore)
{
    std::vector<tiffbuild::Page> widened(3);
    widened[1].shortStripOffsets = true;
    widened[2] = {7, 6, 3, 50, true, {}};
    // Values in the entry and out of line (PageNumber, Software, XResolution).
    auto withValues = [](bool little) {
        tiffbuild::Writer w(little);
        std::vector<tiffbuild::Page> pages = ThreePages();
        pages[1].extra = {{297, 3, 2, w.shorts({1, 3})},
                          {305, 2, 12, {'S', 'o', 'r', 'v', 'a', 'n', 't', 'a', ' ', 't', 'e', 0}},
                          {282, 5, 1, w.longs({72, 1})}};
        return pages;
    };
    struct Case {
        const char* name;
        std::vector<tiffbuild::Page> pages;
        bool little;
        std::vector<uint64_t> digests;
    } cases[] = {
        {"three pages, II", ThreePages(), true, {0x015edc6f75274c13ull, 0xb0d319c56426a702ull, 0xac1f14ec4e7b09fbull}},
        {"three pages, MM", ThreePages(), false, {0x8355d16d94ab0c6full, 0x3e31cc84ace7ffe0ull, 0xe7e766de99d912e7ull}},
        {"short offsets, II", widened, true, {0x6c93bdfca29fad6bull, 0x6c93bdfca29fad6bull, 0xe565796d45346f4full}},
        {"values, II", withValues(true), true, {0x015edc6f75274c13ull, 0x42c03be49358523bull, 0xac1f14ec4e7b09fbull}},
        {"values, MM", withValues(false), false, {0x8355d16d94ab0c6full, 0x0917633f5a0ebd2dull, 0xe7e766de99d912e7ull}},
        {"short offsets, MM", widened, false, {0x689cffa294d50b97ull, 0x689cffa294d50b97ull, 0xea4e91960c31561dull}},
    };
    for (const Case& c : cases) {
        const Bytes file = tiffbuild::MultiPage(c.pages, c.little);
        CMultiPageSource source;
        ASSERT_TRUE(source.OpenMemory(file.data(), int64_t(file.size())));
        ASSERT_TRUE(source.ReadPageIndex(false));
        ASSERT_EQ(source.PageCount(), int(c.digests.size())) << c.name;
        for (int p = 0; p < source.PageCount(); ++p) {
            const IPIHANDLE h = source.ExtractPage(p);
            ASSERT_NE(h, 0u) << c.name << " " << p;
            EXPECT_EQ(Fnv1a(BlockBytes(h)), c.digests[size_t(p)]) << c.name << " page " << p;
            ipiGlobalFree(h);
        }
    }
}

TEST(MultiPageSource, StateErrors)
{
    const Bytes file = tiffbuild::MultiPage(ThreePages(), true);
    CMultiPageSource source;
    ASSERT_TRUE(source.OpenMemory(file.data(), int64_t(file.size())));
    EXPECT_FALSE(source.Open("/tmp/other.tif"));
    EXPECT_EQ(source.Error(), thumbctl::ErrSourceState);
    ASSERT_TRUE(source.ReadPageIndex(false));
    EXPECT_EQ(source.ExtractPage(5), 0u);
    EXPECT_EQ(source.Error(), thumbctl::ErrSourceState);
    EXPECT_EQ(source.ExtractPage(-1), 0u);
    source.Close();
    EXPECT_FALSE(source.IsOpen());
    EXPECT_EQ(source.Error(), 0);

    const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    ASSERT_TRUE(source.OpenMemory(text.data(), int64_t(text.size())));
    EXPECT_FALSE(source.ReadPageIndex(false));
    EXPECT_EQ(source.Error(), thumbctl::trkErrNotSupportFileFormat);
    source.Close();

    ASSERT_TRUE(source.Open("file:///no/such/folder/x%20y.tif"));
    EXPECT_EQ(source.Location(), "/no/such/folder/x y.tif");
    EXPECT_FALSE(source.ReadPageIndex(false));
    EXPECT_EQ(source.Error(), thumbctl::trkErrFileLoadIncomplete);
    source.Close();

    // No fetcher for remote locations in this process.
    EXPECT_FALSE(source.Open("http://example.invalid/pages.tif"));
    EXPECT_EQ(source.Error(), thumbctl::trkErrFileNotFound);
}

TEST(MultiPageSource, LoopingChainEndsAndDamagedPagesFail)
{
    tiffbuild::Writer le(true);
    Bytes file = tiffbuild::MultiPage(ThreePages(), true);
    // The third directory links back to the first.
    const uint32_t d1 = U32(file, 4, true);
    const uint32_t d2 = U32(file, d1 + 2 + 12 * U16(file, d1, true), true);
    const uint32_t d3 = U32(file, d2 + 2 + 12 * U16(file, d2, true), true);
    le.put32(file, d3 + 2 + 12 * U16(file, d3, true), d1);
    CMultiPageSource source;
    ASSERT_TRUE(source.OpenMemory(file.data(), int64_t(file.size())));
    ASSERT_TRUE(source.ReadPageIndex(false));
    EXPECT_EQ(source.PageCount(), 3);
    source.Close();

    // A strip offset past the end: the page cannot be cut out, and nothing leaks.
    for (uint32_t i = 0; i < U16(file, d1, true); ++i)
        if (U16(file, d1 + 2 + 12 * i, true) == 273) le.put32(file, d1 + 2 + 12 * i + 8, 0xFFFFFFF0u);
    ASSERT_TRUE(source.OpenMemory(file.data(), int64_t(file.size())));
    ASSERT_TRUE(source.ReadPageIndex(false));
    const int before = ipiGlobalLiveCount();
    EXPECT_EQ(source.ExtractPage(0), 0u);
    EXPECT_EQ(source.Error(), thumbctl::trkErrInvalidFileFormat);
    EXPECT_EQ(ipiGlobalLiveCount(), before);
    const IPIHANDLE other = source.ExtractPage(1);  // the other pages still come out
    EXPECT_NE(other, 0u);
    ipiGlobalFree(other);
}

// Uncompressed strips whose byte counts are shorter than their rows: the
// kernel reads the rows, so the copy carries them whole and decodes as the
// source page does; rows that pass the end of the file make the page an error.
TEST(MultiPageSource, ShortStripByteCountsAreCopiedAsTheKernelReadsThem)
{
    tiffbuild::Writer le(true);
    const auto pages = ThreePages();  // page 1: 9 x 5 in strips of 3 and 2 rows
    Bytes file = tiffbuild::MultiPage(pages, true);
    const uint32_t d1 = U32(file, 4, true);
    const uint32_t d2 = U32(file, d1 + 2 + 12 * U16(file, d1, true), true);
    uint32_t countsAt = 0;
    for (uint32_t i = 0; i < U16(file, d2, true); ++i)
        if (U16(file, d2 + 2 + 12 * i, true) == 279) countsAt = U32(file, d2 + 2 + 12 * i + 8, true);
    ASSERT_NE(countsAt, 0u);
    le.put32(file, countsAt, 9);  // the first strip's count covers one row of three

    IPIHANDLE source = 0;
    int error = 0;
    ASSERT_EQ(DecodeImageFromMemory(file.data(), &source, 1, DecodeFormatTiff, 1, int64_t(file.size()), nullptr, 0,
                                    &error), 1);
    const Bytes sourceRows = DibGreyRows(source);
    ipiGlobalFree(source);
    EXPECT_EQ(sourceRows, tiffbuild::PagePixels(pages[1]));

    CMultiPageSource pagesOf;
    ASSERT_TRUE(pagesOf.OpenMemory(file.data(), int64_t(file.size())));
    ASSERT_TRUE(pagesOf.ReadPageIndex(false));
    IPIHANDLE h = pagesOf.ExtractPage(1);
    ASSERT_NE(h, 0u) << pagesOf.Error();
    EXPECT_EQ(DecodePage(h), sourceRows);
    ipiGlobalFree(h);

    // A strip whose 4-byte count fits in the file but whose rows pass its end.
    Bytes cut = tiffbuild::MultiPage({pages[0]}, true);
    const uint32_t d = U32(cut, 4, true);
    for (uint32_t i = 0; i < U16(cut, d, true); ++i) {
        const uint32_t tag = U16(cut, d + 2 + 12 * i, true);
        if (tag == 273) le.put32(cut, d + 2 + 12 * i + 8, uint32_t(cut.size() - 10));
        if (tag == 279) le.put32(cut, d + 2 + 12 * i + 8, 4);
    }
    pagesOf.Close();
    ASSERT_TRUE(pagesOf.OpenMemory(cut.data(), int64_t(cut.size())));
    ASSERT_TRUE(pagesOf.ReadPageIndex(false));
    const int before = ipiGlobalLiveCount();
    EXPECT_EQ(pagesOf.ExtractPage(0), 0u);
    EXPECT_EQ(pagesOf.Error(), thumbctl::trkErrInvalidFileFormat);
    EXPECT_EQ(ipiGlobalLiveCount(), before);
}

namespace {

struct RawEntry {
    uint16_t tag, type;
    uint32_t count, value;  // the value itself, or its offset
};

// A little-endian file: the header, `blob` at offset 8, then the directories
// chained in order.
Bytes RawTiff(const Bytes& blob, const std::vector<std::vector<RawEntry>>& dirs)
{
    tiffbuild::Writer le(true);
    Bytes f(8 + blob.size(), 0);
    f[0] = f[1] = 'I';
    f[2] = 42;
    std::copy(blob.begin(), blob.end(), f.begin() + 8);
    size_t linkAt = 4;
    for (const auto& entries : dirs) {
        le.put32(f, linkAt, uint32_t(f.size()));
        le.u16(f, uint32_t(entries.size()));
        for (const RawEntry& e : entries) {
            le.u16(f, e.tag);
            le.u16(f, e.type);
            le.u32(f, e.count);
            le.u32(f, e.value);
        }
        linkAt = f.size();
        le.u32(f, 0);
    }
    return f;
}

Bytes Longs(size_t n, uint32_t value)
{
    tiffbuild::Writer le(true);
    Bytes b;
    for (size_t i = 0; i < n; ++i) le.u32(b, value);
    return b;
}

} // namespace

// Structures used over and over: pages that all share one big strip table,
// and a page whose strips all lie on the same big block. The index holds
// every page the kernel counts but reads no more of their tables than the
// file can hold (the others' when they are cut out, the last page as the
// first), and the copy of a page whose strips share one block is refused
// before it is made, each within a bounded peak of memory.
TEST(MultiPageSource, SharedStructuresAreBoundedByTheFile)
{
    constexpr uint32_t kStrips = 16384;
    // 4000 pages whose strip tables are the same two tables of 16384 values.
    Bytes tables = Longs(kStrips, 8);
    const Bytes counts = Longs(kStrips, 1);
    tables.insert(tables.end(), counts.begin(), counts.end());
    const std::vector<RawEntry> sharing = {{273, 4, kStrips, 8}, {279, 4, kStrips, 8 + 4 * kStrips}};
    // One page of 100 strips, each the whole 4 MB block after the header.
    const uint32_t block = 4u << 20;
    Bytes blockAndTables(block, 7);
    const Bytes offsets = Longs(100, 8), lengths = Longs(100, block);
    blockAndTables.insert(blockAndTables.end(), offsets.begin(), offsets.end());
    blockAndTables.insert(blockAndTables.end(), lengths.begin(), lengths.end());
    const std::vector<RawEntry> repeating = {{273, 4, 100, 8 + block}, {279, 4, 100, 8 + block + 400}};

    struct Case {
        const char* name;
        Bytes file;
        int pages;
        int error;  // of extracting the first page and the last
    } cases[] = {
        {"pages sharing their strip tables", RawTiff(tables, std::vector<std::vector<RawEntry>>(4000, sharing)), 4000,
         0},
        {"strips on the same block", RawTiff(blockAndTables, {repeating}), 1, thumbctl::trkErrInvalidFileFormat},
    };
    // Index and page 0 as the list takes them: pages and error as expected.
    auto indexAndCut = [](const Case& c, int* pages, int* error) {
        CMultiPageSource source;
        if (!source.OpenMemory(c.file.data(), int64_t(c.file.size())) || !source.ReadPageIndex(false)) return false;
        *pages = source.PageCount();
        bool same = *pages == c.pages;
        for (const int page : {0, *pages - 1}) {
            const IPIHANDLE h = source.ExtractPage(page);
            *error = source.Error();
            if (h) ipiGlobalFree(h);
            same = same && *error == c.error && (h != 0) == (c.error == 0);
        }
        return same;
    };
    for (const Case& c : cases) {
        int pages = -1, error = -1;
        const int64_t peak = testsupport::PeakBytes([&] {
            indexAndCut(c, &pages, &error);
            return true;
        });
        EXPECT_GE(peak, 0) << c.name;
        EXPECT_LT(peak, int64_t(50) << 20) << c.name;
        if (peak < 0 || peak >= int64_t(50) << 20) continue;
        // What came out, here, now that it is known to stay within the bound.
        EXPECT_TRUE(indexAndCut(c, &pages, &error)) << c.name;
        EXPECT_EQ(pages, c.pages) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// An uncompressed page whose strip byte count runs far past its rows (in a
// file that holds that many bytes: half a gigabyte of holes) is copied with
// its rows alone, within a bounded peak of memory, and decodes as before.
TEST(MultiPageSource, AnUncompressedStripIsCopiedAsFarAsItsRows)
{
    testsupport::TempDir dir("multipage-long");
    tiffbuild::Writer le(true);
    const std::vector<tiffbuild::Page> pages(1);
    Bytes file = tiffbuild::MultiPage(pages, true);
    const uint32_t d = U32(file, 4, true);
    for (uint32_t i = 0; i < U16(file, d, true); ++i)
        if (U16(file, d + 2 + 12 * i, true) == 279) le.put32(file, d + 2 + 12 * i + 8, 512u << 20);
    testsupport::MakeSparseFile(dir.file("long.tif"), file, int64_t(600) << 20);
    Bytes rows;
    const int64_t peak = testsupport::PeakBytes([&] {
        CMultiPageSource source;
        if (!source.Open(dir.file("long.tif")) || !source.ReadPageIndex(false)) return false;
        const IPIHANDLE h = source.ExtractPage(0);
        if (h) ipiGlobalFree(h);
        return h != 0;
    });
    EXPECT_GE(peak, 0);
    EXPECT_LT(peak, int64_t(50) << 20);
    if (peak < 0 || peak >= int64_t(50) << 20) return;
    CMultiPageSource source;
    ASSERT_TRUE(source.Open(dir.file("long.tif")));
    ASSERT_TRUE(source.ReadPageIndex(false));
    const IPIHANDLE h = source.ExtractPage(0);
    ASSERT_NE(h, 0u) << source.Error();
    EXPECT_EQ(DecodePage(h), tiffbuild::PagePixels(pages[0]));
    ipiGlobalFree(h);
}

// A PackBits page whose strip byte counts run far past what their rows can
// take coded (in a file that holds that many bytes: holes after the page) is
// copied only as far as the kernel reads it, with the byte counts of the
// copy saying so (in their own type, in the entry or out of line), within a
// bounded peak of memory, and decodes as before.
TEST(MultiPageSource, ACompressedStripIsCopiedAsFarAsItsRowsCanTakeCoded)
{
    constexpr uint32_t kW = 64, kH = 16;
    // Each row one literal run: the pixels of row y are seed + x + 3y.
    Bytes strips;
    Bytes pixels;
    for (uint32_t y = 0; y < kH; ++y) {
        strips.push_back(uint8_t(kW - 1));
        for (uint32_t x = 0; x < kW; ++x) {
            strips.push_back(uint8_t(20 + x + 3 * y));
            pixels.push_back(uint8_t(20 + x + 3 * y));
        }
    }
    const uint32_t rowCodes = kW + 1;
    struct Case {
        const char* name;
        uint32_t rowsPerStrip;
        uint16_t countType;
        uint32_t count;      // every strip's declared byte count
        int64_t fileSize;    // the file, holes after the page
    } cases[] = {
        {"one strip, a LONG count of 512 MB", kH, 4, 512u << 20, int64_t(600) << 20},
        {"four strips, SHORT counts out of line", 4, 3, 60000, int64_t(8) << 20},
    };
    testsupport::TempDir dir("multipage-coded");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t n = kH / c.rowsPerStrip;
        Bytes blob = strips;
        tiffbuild::Writer le(true);
        const uint32_t offsetsAt = uint32_t(8 + blob.size());
        for (uint32_t k = 0; k < n; ++k) le.u32(blob, 8 + k * c.rowsPerStrip * rowCodes);
        const uint32_t countsAt = uint32_t(8 + blob.size());
        for (uint32_t k = 0; k < n; ++k) c.countType == 3 ? le.u16(blob, c.count) : le.u32(blob, c.count);
        const std::vector<RawEntry> entries = {
            {256, 4, 1, kW}, {257, 4, 1, kH}, {258, 3, 1, 8}, {259, 3, 1, 32773}, {262, 3, 1, 1},
            {273, 4, n, n == 1 ? 8 : offsetsAt}, {277, 3, 1, 1}, {278, 4, 1, c.rowsPerStrip},
            {279, c.countType, n, n == 1 ? c.count : countsAt}};
        const std::string path = dir.file("coded.tif");
        testsupport::MakeSparseFile(path, RawTiff(blob, {entries}), c.fileSize);
        int64_t copied = -1;
        const int64_t peak = testsupport::PeakBytes([&] {
            CMultiPageSource source;
            if (!source.Open(path) || !source.ReadPageIndex(false)) return false;
            const IPIHANDLE h = source.ExtractPage(0);
            if (h) ipiGlobalFree(h);
            return h != 0;
        });
        EXPECT_GE(peak, 0);
        EXPECT_LT(peak, int64_t(50) << 20);
        if (peak < 0 || peak >= int64_t(50) << 20) continue;
        CMultiPageSource source;
        ASSERT_TRUE(source.Open(path));
        ASSERT_TRUE(source.ReadPageIndex(false));
        const IPIHANDLE h = source.ExtractPage(0);
        ASSERT_NE(h, 0u) << source.Error();
        const Bytes page = BlockBytes(h);
        copied = int64_t(page.size());
        // No more than the rows' most coded bytes a strip, beside the directory.
        EXPECT_LT(copied, int64_t(n) * (2 * c.rowsPerStrip * kW + 16) + 1024);
        EXPECT_EQ(DecodePage(h), pixels);
        ipiGlobalFree(h);
        // The copy's counts: each strip's bytes lie within the copy.
        const uint32_t d = U32(page, 4, true);
        uint32_t stripsAt = 0, countsValue = 0, type = 0;
        for (uint32_t i = 0; i < U16(page, d, true); ++i) {
            const size_t e = d + 2 + 12 * i;
            if (U16(page, e, true) == 273) stripsAt = U32(page, e + 8, true);
            if (U16(page, e, true) == 279) type = U16(page, e + 2, true), countsValue = U32(page, e + 8, true);
        }
        ASSERT_EQ(type, c.countType);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t offset = n == 1 ? stripsAt : U32(page, stripsAt + 4 * k, true);
            const uint32_t count = n == 1 ? countsValue
                                 : type == 3 ? U16(page, countsValue + 2 * k, true)
                                             : U32(page, countsValue + 4 * k, true);
            EXPECT_LE(uint64_t(offset) + count, page.size()) << "strip " << k;
            EXPECT_GE(count, c.rowsPerStrip * rowCodes) << "strip " << k;
        }
    }
}

TEST(MultiPageSource, PagesOfTiffcpFilesMatchImageMagick)
{
    testsupport::TempDir dir("multipage");
    const std::string d = dir.path().string() + "/";
    int code = 1;
    testsupport::Shell("convert -size 20x10 gradient:black-white -depth 8 -type grayscale -compress none " + testsupport::Quoted(d + "a.tif") + " && "
                       "convert -size 13x17 plasma:fractal -seed 4 -depth 8 -compress none " + testsupport::Quoted(d + "b.tif") + " && "
                       "convert -size 30x12 gradient:white-black -depth 8 -type grayscale -compress none " + testsupport::Quoted(d + "c.tif") + " && "
                       "tiffcp -r 4 " + testsupport::Quoted(d + "a.tif") + " " + testsupport::Quoted(d + "b.tif") + " " + testsupport::Quoted(d + "c.tif") + " " + testsupport::Quoted(d + "le.tif") + " && "
                       "tiffcp -B -r 5 " + testsupport::Quoted(d + "a.tif") + " " + testsupport::Quoted(d + "b.tif") + " " + testsupport::Quoted(d + "c.tif") + " " + testsupport::Quoted(d + "be.tif") + " && "
                       "tiffcp -t -w 16 -l 16 " + testsupport::Quoted(d + "a.tif") + " " + testsupport::Quoted(d + "b.tif") + " " + testsupport::Quoted(d + "c.tif") + " " + testsupport::Quoted(d + "tiled.tif"),
                       &code);
    ASSERT_EQ(code, 0);
    // Tiles are cut out like strips.
    for (const char* name : {"le.tif", "be.tif", "tiled.tif"}) {
        CMultiPageSource source;
        ASSERT_TRUE(source.Open(d + name));
        ASSERT_TRUE(source.ReadPageIndex(false)) << source.Error();
        ASSERT_EQ(source.PageCount(), 3) << name;
        for (int page = 0; page < 3; ++page) {
            IPIHANDLE h = source.ExtractPage(page);
            ASSERT_NE(h, 0u) << name << " " << page;
            const std::string out = d + "page.tif";
            testsupport::WriteBytes(out, BlockBytes(h));
            ipiGlobalFree(h);
            testsupport::Shell("tiffinfo -D " + testsupport::Quoted(out) + " > /dev/null 2>&1", &code);
            EXPECT_EQ(code, 0) << name << " " << page;
            const std::string ref = d + "ref.rgb", got = d + "got.rgb";
            testsupport::Shell("convert " + testsupport::Quoted(d + name + "[" + std::to_string(page) + "]") + " -depth 8 rgb:" + testsupport::Quoted(ref) +
                                   " && convert " + testsupport::Quoted(out) + " -depth 8 rgb:" + testsupport::Quoted(got), &code);
            ASSERT_EQ(code, 0);
            const Bytes a = testsupport::ReadBytes(ref), b = testsupport::ReadBytes(got);
            EXPECT_FALSE(a.empty());
            EXPECT_EQ(a, b) << name << " page " << page;
        }
        // Padded to a gigabyte of holes: the same pages, within a bounded
        // peak of memory.
        const Bytes whole = testsupport::ReadBytes(d + name);
        testsupport::MakeSparseFile(d + "padded.tif", whole, int64_t(1) << 30);
        auto samePages = [&] {
            CMultiPageSource padded;
            if (!padded.Open(d + "padded.tif") || !padded.ReadPageIndex(false) || padded.PageCount() != 3) return false;
            for (int page = 0; page < 3; ++page) {
                const IPIHANDLE a = padded.ExtractPage(page), b = source.ExtractPage(page);
                const bool same = a && b && BlockBytes(a) == BlockBytes(b);
                if (a) ipiGlobalFree(a);
                if (b) ipiGlobalFree(b);
                if (!same) return false;
            }
            return true;
        };
        const int64_t peak = testsupport::PeakBytes(samePages);
        EXPECT_GE(peak, 0) << name << ": the padded file's pages differ";
        EXPECT_LT(peak, int64_t(50) << 20) << name;
    }
}

} // namespace

// A directory chain that breaks (a directory or its link past the data,
// after one page, after two or at the first) makes the file damaged as a
// whole: the index is refused as an invalid file, as the kernel refuses to
// count its pages. A chain that loops back ends where it repeats: its pages
// are the file's, each whole, and the kernel counts as many.
TEST(MultiPageSource, ABrokenChainRefusesTheFileAsTheKernelCountDoes)
{
    for (const bool little : {true, false}) {
        tiffbuild::Writer w(little);
        const Bytes whole = tiffbuild::MultiPage(ThreePages(), little);
        std::vector<uint32_t> dirs = {U32(whole, 4, little)};
        for (int k = 0; k < 2; ++k)
            dirs.push_back(U32(whole, dirs.back() + 2 + 12 * U16(whole, dirs.back(), little), little));
        auto link = [&](uint32_t d) { return d + 2 + 12 * U16(whole, d, little); };
        auto entryCount = [&](Bytes& f, uint32_t d, uint32_t n) {
            f[d] = uint8_t(little ? n : n >> 8);
            f[d + 1] = uint8_t(little ? n >> 8 : n);
        };
        struct Case {
            const char* what;
            std::function<void(Bytes&)> damage;
            int pages;  // pages indexed, each whole; 0: the file refused
        };
        const uint32_t size = uint32_t(whole.size());
        const Case cases[] = {
            {"page 2's directory past the end", [&](Bytes& f) { w.put32(f, link(dirs[0]), size + 1000); }, 0},
            {"page 2's link past the end", [&](Bytes& f) { w.put32(f, link(dirs[0]), size - 2); }, 0},
            {"page 2's entries past the end", [&](Bytes& f) { entryCount(f, dirs[1], 60000); }, 0},
            {"the last page's entries past the end", [&](Bytes& f) { entryCount(f, dirs[2], 60000); }, 0},
            {"the last page's link cut off", [&](Bytes& f) { f.resize(link(dirs[2]) + 2); }, 0},
            {"the first directory past the end", [&](Bytes& f) { w.put32(f, 4, size + 8); }, 0},
            {"the last page links back to the first", [&](Bytes& f) { w.put32(f, link(dirs[2]), dirs[0]); }, 3},
            {"page 2 links to itself", [&](Bytes& f) { w.put32(f, link(dirs[1]), dirs[1]); }, 2},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (little ? " II" : " MM"));
            Bytes file = whole;
            c.damage(file);
            int error = 0;
            EXPECT_EQ(CountPagesInMemory(file.data(), DecodeFormatTiff, int64_t(file.size()), nullptr, 0, &error),
                      c.pages);
            CMultiPageSource source;
            ASSERT_TRUE(source.OpenMemory(file.data(), int64_t(file.size())));
            if (c.pages == 0) {
                EXPECT_FALSE(source.ReadPageIndex(false));
                EXPECT_EQ(source.Error(), thumbctl::trkErrInvalidFileFormat);
                EXPECT_EQ(source.PageCount(), 0);
                continue;
            }
            ASSERT_TRUE(source.ReadPageIndex(false));
            ASSERT_EQ(source.PageCount(), c.pages);
            for (int p = 0; p < c.pages; ++p) {
                const IPIHANDLE page = source.ExtractPage(p);
                ASSERT_NE(page, 0u) << "page " << p + 1;
                EXPECT_EQ(DecodePage(page), tiffbuild::PagePixels(ThreePages()[size_t(p)])) << "page " << p + 1;
                ipiGlobalFree(page);
            }
        }
    }
}
