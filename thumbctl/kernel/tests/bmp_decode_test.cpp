// BMP / DIB decoding through the decode entry points, against ImageMagick's
// reading of the same files, and with hostile input.
#include "testsupport/testsupport.h"
#include "thumbctl/kernel/decode.h"
#include "thumbctl/kernel/ipi_dib.h"
#include "thumbctl/kernel/ipi_memory.h"
#include "thumbctl/kernel/tests/dib_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using testsupport::MagickPixels;
using testsupport::ReadBytes;
using testsupport::Shell;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// The bytes are copied while the lock object lives, reading from its pointer for its reported
// size, so the vector stays valid after the handle is freed.
std::vector<uint8_t> BlockBytes(IPIHANDLE h)
{
    IpiGlobalLock lock(h);
    return std::vector<uint8_t>(lock.ptr(), lock.ptr() + lock.size());
}

// Top-down RGB pixels of a packed DIB; empty unless it is a clean one.
std::vector<uint8_t> DibToRgb(const std::vector<uint8_t>& d)
{
    return ViewDibBytes(d.data(), int64_t(d.size())).rgb;
}

// Holds what one decode call returns: count is 1 for a picture and 0 for a refusal, error is the
// call's error out-value, and dib is filled only when count is 1.
struct Decoded {
    int count = 0;
    int error = 0;
    std::vector<uint8_t> dib;
};

Decoded DecodeFile(const std::string& path)
{
    Decoded r;
    IPIHANDLE h = 0;
    // Asks for at most one handle in the BMP format, with no further options.
    r.count = DecodeImageFromFile(path.c_str(), &h, 1, DecodeFormatBmp, 0, nullptr, 0, &r.error);
    if (r.count == 1) {
        // The block is copied and then freed at once, so a Decoded owns no handle; this keeps the
        // live-block count in the corrupt-file test balanced.
        r.dib = BlockBytes(h);
        ipiGlobalFree(h);
    }
    // A handle must be set exactly when a picture is reported, and stay 0 on refusal.
    EXPECT_EQ(h == 0, r.count == 0);
    return r;
}

Decoded DecodeMemory(const std::vector<uint8_t>& bytes)
{
    Decoded r;
    IPIHANDLE h = 0;
    // The memory form also takes the byte count; a count of 0 is refused with error 22, as
    // RefusesWhatItCannotRead shows.
    r.count = DecodeImageFromMemory(bytes.data(), &h, 1, DecodeFormatBmp, 0, int64_t(bytes.size()), nullptr, 0,
                                    &r.error);
    if (r.count == 1) {
        r.dib = BlockBytes(h);
        ipiGlobalFree(h);
    }
    return r;
}

// Little-endian writers at a byte offset; the vector must already reach at + 2 or at + 4.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) { ipiPutLe16(&v[at], x); }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { ipiPutLe32(&v[at], x); }

// A BMP with a 40-byte header around given pixel bytes.
std::vector<uint8_t> MakeBmp(int w, int h, int bpp, int compression, const std::vector<uint8_t>& table,
                             const std::vector<uint8_t>& pixels)
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header; the colour table and then
    // the pixels follow.
    std::vector<uint8_t> f(54 + table.size() + pixels.size(), 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, uint32_t(f.size()));
    // The pixel offset points past the headers and the table, for example 54 + 64 = 118 for a
    // 16-entry table.
    Put32(f, 10, uint32_t(54 + table.size()));
    Put32(f, 14, 40);
    Put32(f, 18, uint32_t(w));
    Put32(f, 22, uint32_t(h));
    Put16(f, 26, 1);
    Put16(f, 28, uint32_t(bpp));
    Put32(f, 30, uint32_t(compression));
    // The image size field is set only for compressed data and left 0 for uncompressed pixels.
    Put32(f, 34, compression ? uint32_t(pixels.size()) : 0);
    // Each table entry takes 4 bytes, so the colour count is the table size over 4.
    Put32(f, 46, uint32_t(table.size() / 4));
    std::copy(table.begin(), table.end(), f.begin() + 54);
    std::copy(pixels.begin(), pixels.end(), f.begin() + 54 + long(table.size()));
    return f;
}

// Builds every fixture file once for the whole suite in one temporary directory. ImageMagick's
// convert writes most of them from one plasma picture, and MakeBmp writes the 16-bit, 32-bit and
// RLE4 files.
class BmpFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("kbmp");
        const std::string src = dir_->file("src.png");
        // At 37 pixels wide, every depth used here needs row padding: 5 bytes become 8 at 1 bit,
        // 19 become 20 at 4 bits, 37 become 40 at 8 bits, and 111 become 112 at 24 bits.
        Shell("convert -size 37x23 plasma:fractal -seed 7 " + testsupport::Quoted(src));
        auto make = [&](const std::string& name, const std::string& args) {
            // Each args string ends with a format prefix such as BMP3:, so no space is put between
            // it and the quoted path.
            Shell("convert " + testsupport::Quoted(src) + " " + args + testsupport::Quoted(dir_->file(name)));
        };
        make("m1.bmp", "-monochrome BMP3:");
        make("c4.bmp", "-colors 16 -compress none BMP3:");
        make("c8.bmp", "-colors 200 -compress none BMP3:");
        make("rle8.bmp", "-colors 200 -compress RLE BMP3:");
        make("t24.bmp", "-compress none BMP3:");
        make("v5_24.bmp", "-compress none BMP:");      // 124-byte header
        make("v5_4.bmp", "-colors 16 -compress none BMP:");

        // 16-bit 5-5-5 and 32-bit, uncompressed, by hand.
        std::mt19937 rng(3);
        // The 16-bit rows are sized by ipiBmpStride, while the 32-bit rows need no padding because
        // 4 * w is always a multiple of four.
        const int w = 13, h = 9;
        std::vector<uint8_t> p16(size_t(ipiBmpStride(w, 16) * h), 0), p32(size_t(4 * w * h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Put16(p16, size_t(y * ipiBmpStride(w, 16) + 2 * x), rng() & 0xFFFF);
                // All four bytes of each 32-bit pixel are random, the fourth one included.
                for (int k = 0; k < 4; ++k) p32[size_t(4 * (y * w + x) + k)] = uint8_t(rng());
            }
        WriteBytes(dir_->file("s16.bmp"), MakeBmp(w, h, 16, 0, {}, p16));
        WriteBytes(dir_->file("s32.bmp"), MakeBmp(w, h, 32, 0, {}, p32));

        // RLE4 by hand: encoded runs, an absolute run, a delta and an early end.
        std::vector<uint8_t> table(64, 0);
        // Grey palette: entry i has blue, green and red all set to i * 17, so 0 maps to 0 and 15
        // maps to 255.
        for (int i = 0; i < 16; ++i) table[size_t(4 * i)] = table[size_t(4 * i + 1)] = table[size_t(4 * i + 2)] = uint8_t(i * 17);
        // Row 0 is traced as follows: 04 12 gives four pixels alternating 1 and 2, 00 05 gives an
        // absolute run of five nibbles 3 to 7 padded to an even byte count with 00, and 01 F0
        // gives one pixel F, for 10 pixels in all.
        std::vector<uint8_t> rle = {
            0x04, 0x12, 0x00, 0x05, 0x34, 0x56, 0x70, 0x00, 0x01, 0xF0, 0x00, 0x00,  // row 0: 1 2 1 2 3 4 5 6 7 F
            0x00, 0x02, 0x03, 0x01,                                                  // delta right 3, up 1
            0x03, 0xAB, 0x00, 0x00,                                                  // row 2 from x=3: A B A
            0x0A, 0x99, 0x00, 0x00,                                                  // row 3: ten 9s
            0x00, 0x01,
        };
        // The picture is 10 by 4 at 4 bits with compression 2, so MakeBmp also fills in the image
        // size from the stream's length.
        WriteBytes(dir_->file("rle4.bmp"), MakeBmp(10, 4, 4, 2, table, rle));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        // Resetting the pointer leaves no dangling directory if the suite is set up again.
        dir_ = nullptr;
    }
    static std::string F(const std::string& n) { return dir_->file(n); }
    static TempDir* dir_;
};

TempDir* BmpFixtures::dir_ = nullptr;

TEST_F(BmpFixtures, DecodesEqualToImageMagick)
{
    for (const char* name : {"m1.bmp", "c4.bmp", "c8.bmp", "rle8.bmp", "t24.bmp", "v5_24.bmp", "v5_4.bmp", "s16.bmp",
                             "s32.bmp", "rle4.bmp"}) {
        SCOPED_TRACE(name);
        Decoded d = DecodeFile(F(name));
        ASSERT_EQ(d.count, 1) << "error " << d.error;
        // ImageMagick's reading of the same file is the reference, as top-down RGB bytes to match
        // DibToRgb.
        std::vector<uint8_t> expected = MagickPixels(F(name), "rgb");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(DibToRgb(d.dib), expected);
    }
}

TEST_F(BmpFixtures, HandBuiltRle4RowsAndDelta)
{
    Decoded d = DecodeFile(F("rle4.bmp"));
    ASSERT_EQ(d.count, 1);
    IpiDibLayout l;
    ASSERT_TRUE(ipiIsCleanPackedDib(d.dib.data(), int64_t(d.dib.size()), &l));
    EXPECT_EQ(l.bitsPerPixel, 4);
    // Rows are counted from the bottom because the DIB stores the bottom row first. An even x
    // reads the high nibble, an odd x reads the low nibble.
    auto px = [&](int x, int yFromBottom) {
        const uint8_t* row = d.dib.data() + l.headerBytes + yFromBottom * l.stride;
        return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    };
    const int row0[10] = {1, 2, 1, 2, 3, 4, 5, 6, 7, 15};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(x, 0), row0[x]) << x;
    // The delta after the first end of line skips row 1 and moves right 3.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(x, 1), 0) << x;
    // The delta left the position at x = 3, where 03 AB draws A B A (10 11 10) before the end of
    // the line.
    const int row2[10] = {0, 0, 0, 10, 11, 10, 0, 0, 0, 0};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(x, 2), row2[x]) << x;
    // 0A 99 repeats the nibble pair 9 9 for ten pixels.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(x, 3), 9);
}

TEST_F(BmpFixtures, PlainBmpPassesThroughAndFileEqualsMemory)
{
    std::vector<uint8_t> bytes = ReadBytes(F("c8.bmp"));
    Decoded m = DecodeMemory(bytes);
    ASSERT_EQ(m.count, 1);
    // An uncompressed 8-bit BMP3 passes through unchanged: the DIB is the file without its 14-byte
    // file header.
    EXPECT_EQ(m.dib, std::vector<uint8_t>(bytes.begin() + 14, bytes.end()));
    for (const char* name : {"m1.bmp", "c4.bmp", "rle8.bmp", "v5_24.bmp", "s16.bmp", "rle4.bmp"}) {
        SCOPED_TRACE(name);
        // The file and memory paths must give byte-identical DIBs.
        EXPECT_EQ(DecodeFile(F(name)).dib, DecodeMemory(ReadBytes(F(name))).dib);
    }
}

TEST_F(BmpFixtures, ColourTableOfLongHeaderIsTakenAfterTheHeader)
{
    // The 124-byte header puts the table at 14 + 124; a fixed offset of 54
    // would read header bytes as colours.
    Decoded d = DecodeFile(F("v5_4.bmp"));
    ASSERT_EQ(d.count, 1);
    EXPECT_EQ(DibToRgb(d.dib), MagickPixels(F("v5_4.bmp"), "rgb"));
    // The decoded DIB carries a 40-byte header even though the file had a 124-byte one.
    EXPECT_EQ(ipiLe32(d.dib.data()), 40u);
}

TEST_F(BmpFixtures, TruncatedAndCorruptFilesGiveAnErrorOrACleanDib)
{
    // Compared at the end to show that every block was freed, refused decodes included.
    const int liveBefore = ipiGlobalLiveCount();
    std::mt19937 rng(11);
    for (const char* name : {"m1.bmp", "c4.bmp", "c8.bmp", "rle8.bmp", "t24.bmp", "v5_4.bmp", "s16.bmp", "s32.bmp",
                             "rle4.bmp"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> good = ReadBytes(F(name));
        std::vector<std::vector<uint8_t>> cases;
        // Truncations run from 0 bytes in steps of 1 + size / 60 and never reach the whole file; a
        // 600-byte file, for example, is cut every 11 bytes.
        for (size_t n = 0; n < good.size(); n += 1 + good.size() / 60) cases.emplace_back(good.begin(), good.begin() + n);
        for (int i = 0; i < 150; ++i) {
            std::vector<uint8_t> bad = good;
            int flips = 1 + int(rng() % 4);
            for (int k = 0; k < flips; ++k) {
                // Half the time the bound is 80 bytes, aiming at the headers and table; otherwise
                // it is 80 + size, which min reduces to size, so any byte can change.
                size_t at = rng() % std::min<size_t>(bad.size(), 80 + (rng() % 2) * bad.size());
                bad[at] = uint8_t(rng());
            }
            cases.push_back(bad);
        }
        for (const auto& bytes : cases) {
            Decoded d = DecodeMemory(bytes);
            // Exactly two outcomes are allowed: a refusal with a nonzero error, or error 0 with a
            // clean packed DIB.
            if (d.count == 0) {
                EXPECT_NE(d.error, 0);
                continue;
            }
            EXPECT_EQ(d.error, 0);
            EXPECT_TRUE(ipiIsCleanPackedDib(d.dib.data(), int64_t(d.dib.size()), nullptr));
        }
    }
    EXPECT_EQ(ipiGlobalLiveCount(), liveBefore);
}

// A 4-bit picture 9 pixels wide: each row holds 4.5 bytes of pixels and
// is padded to 8, in the file and in the bitmap. With a 124-byte header the
// file is not a bitmap as it stands, so its rows are read and written again:
// the file's padding (garbage here) and the unused low nibble become 0.
TEST(BmpDecode, FourBitRowsOfOddWidthArePadded)
{
    std::vector<uint8_t> table(64, 0);
    // Entry i has blue i and red 16 * i, so the red channel identifies each pixel value.
    for (int i = 0; i < 16; ++i) table[size_t(4 * i)] = uint8_t(i), table[size_t(4 * i + 2)] = uint8_t(16 * i);
    std::vector<uint8_t> rows;  // bottom row first, as stored
    for (int y = 0; y < 3; ++y) {
        // Four bytes hold pixels 2k + y and 2k + 1 + y, mod 16, for k from 0 to 3, which covers
        // the first eight pixels.
        for (int k = 0; k < 4; ++k) rows.push_back(uint8_t(((2 * k + y) & 15) << 4 | ((2 * k + 1 + y) & 15)));
        // The ninth pixel is 8 + y in the high nibble, with D left in the unused low nibble, and
        // three EE bytes pad the row to 8.
        rows.insert(rows.end(), {uint8_t(((8 + y) & 15) << 4 | 0xD), 0xEE, 0xEE, 0xEE});
    }
    // The file starts from an empty 40-byte BMP and is stretched into a 124-byte header. It
    // declares 16 colours and puts the pixels at 14 + 124 + 64 = 202. The size field is set last,
    // once the table and rows are appended.
    std::vector<uint8_t> f = MakeBmp(9, 3, 4, 0, {}, {});
    f.resize(14 + 124, 0);
    Put32(f, 14, 124);
    Put32(f, 46, 16);
    Put32(f, 10, uint32_t(14 + 124 + 64));
    f.insert(f.end(), table.begin(), table.end());
    f.insert(f.end(), rows.begin(), rows.end());
    Put32(f, 2, uint32_t(f.size()));
    const Decoded d = DecodeMemory(f);
    ASSERT_EQ(d.count, 1) << d.error;
    const DibView v = ViewDibBytes(d.dib.data(), int64_t(d.dib.size()));
    ASSERT_EQ(v.width, 9);
    ASSERT_EQ(v.bits, 4);
    std::vector<uint8_t> want = rows;
    for (size_t row = 0; row < 3; ++row) {
        // The expected bytes keep only the high nibble of byte 4 and zero bytes 5 to 7 of each
        // row.
        want[8 * row + 4] &= 0xF0;
        std::fill(want.begin() + long(8 * row + 5), want.begin() + long(8 * row + 8), 0);
    }
    EXPECT_EQ(v.stored, want);
    for (int x = 0; x < 9; ++x)  // the top row is the file's last: values 2 + x
        EXPECT_EQ(v.rgb[size_t(3 * x)], 16 * ((2 + x) & 15)) << x;
}

TEST(BmpDecode, RefusesWhatItCannotRead)
{
    std::vector<uint8_t> px(8, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int error;
    } cases[] = {
        {"top-down", MakeBmp(2, -2, 24, 0, {}, px), 22},
        // Valid codings the reader does not decode: not supported, not damage.
        {"bit fields, 16 bits", MakeBmp(2, 2, 16, 3, std::vector<uint8_t>(12), px), ipiErrExceedImplementation},
        {"bit fields, 32 bits", MakeBmp(2, 2, 32, 3, std::vector<uint8_t>(12), std::vector<uint8_t>(16)),
         ipiErrExceedImplementation},
        {"embedded PNG", MakeBmp(2, 2, 0, 5, {}, px), ipiErrExceedImplementation},
        {"bit fields on 8 bits", MakeBmp(2, 2, 8, 3, std::vector<uint8_t>(1024), px), 22},
        {"RLE8 code on 4 bits", MakeBmp(2, 2, 4, 1, std::vector<uint8_t>(64), px), 22},
        {"RLE4 code on 8 bits", MakeBmp(2, 2, 8, 2, std::vector<uint8_t>(1024), px), 22},
        {"zero width", MakeBmp(0, 2, 24, 0, {}, px), 22},
        {"depth 2", MakeBmp(2, 2, 2, 0, {}, px), 22},
        {"huge", MakeBmp(1 << 30, 1 << 30, 24, 0, {}, px), 22},
        {"not BM", std::vector<uint8_t>(60, 'x'), 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = DecodeMemory(c.bytes);
        EXPECT_EQ(d.count, 0);
        EXPECT_EQ(d.error, c.error);
    }
    // h starts nonzero so the test can show that a refusal sets it to 0.
    IPIHANDLE h = 123;
    int error = 0;
    std::vector<uint8_t> ok = MakeBmp(2, 2, 24, 0, {}, px);
    EXPECT_EQ(DecodeImageFromMemory(ok.data(), &h, 1, 7, 0, 0, nullptr, 0, &error), 0);
    EXPECT_EQ(error, 22);  // zero size
    EXPECT_EQ(h, 0u);
    // Format number 99 is refused with -100.
    EXPECT_EQ(DecodeImageFromMemory(ok.data(), &h, 1, 99, 0, int64_t(ok.size()), nullptr, 0, &error), 0);
    EXPECT_EQ(error, -100);
    // Asking for zero handles is refused with -100 as well.
    EXPECT_EQ(DecodeImageFromMemory(ok.data(), &h, 0, 7, 0, int64_t(ok.size()), nullptr, 0, &error), 0);
    EXPECT_EQ(error, -100);
    EXPECT_EQ(DecodeImageFromFile("/nonexistent/x.bmp", &h, 1, 7, 0, nullptr, 0, &error), 0);
    // A file that does not exist gives 25.
    EXPECT_EQ(error, 25);
}

// Five 24-bit pixels a row: 15 bytes and one of padding. The last row stored
// (the top) may lack its padding and the picture is whole, from memory and
// from a file; without a byte of its pixels it is cut and refused.
TEST(BmpDecode, TheLastRowMayLackItsPaddingButNoPixel)
{
    // Two rows of 16 bytes each: 15 pixel bytes and 1 padding byte.
    std::vector<uint8_t> px(2 * 16);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(7 * i + 1);
    const std::vector<uint8_t> whole = MakeBmp(5, 2, 24, 0, {}, px);
    const Decoded want = DecodeMemory(whole);
    ASSERT_EQ(want.count, 1) << want.error;
    TempDir dir("kbmp");
    const std::string path = dir.file("short.bmp");
    for (const size_t missing : {size_t(1), size_t(2)}) {
        SCOPED_TRACE(std::to_string(missing) + " bytes missing");
        // Dropping 1 byte removes only the top row's padding, while dropping 2 bytes also removes
        // a pixel byte.
        std::vector<uint8_t> part(whole.begin(), whole.end() - long(missing));
        // The size field is rewritten so that the header agrees with the shortened data.
        Put32(part, 2, uint32_t(part.size()));
        WriteBytes(path, part);
        for (const Decoded& d : {DecodeMemory(part), DecodeFile(path)}) {
            if (missing == 1) {
                ASSERT_EQ(d.count, 1) << d.error;
                EXPECT_EQ(DibToRgb(d.dib), DibToRgb(want.dib));
            } else {
                EXPECT_EQ(d.count, 0);
                EXPECT_NE(d.error, 0);
            }
        }
    }
}

// Pipes and devices are refused at once in every format; a BMP padded far
// past the kernel's size cap is read as far as its headers declare.
TEST(BmpDecode, SpecialAndPaddedFiles)
{
    TempDir dir("kernel-special");
    testsupport::HangGuard guard;
    testsupport::MakeFifo(dir.file("pipe"));
    // A named pipe and /dev/zero are both refused with 25 by every format, and no handle is
    // returned.
    for (const std::string& special : {dir.file("pipe"), std::string("/dev/zero")}) {
        for (int format : {DecodeFormatBmp, DecodeFormatTiff, DecodeFormatJpeg, DecodeFormatPng, DecodeFormatPcx}) {
            IPIHANDLE h = 0;
            int error = 0;
            EXPECT_EQ(DecodeImageFromFile(special.c_str(), &h, 1, format, 0, nullptr, 0, &error), 0);
            EXPECT_EQ(error, 25) << special << " " << format;
        }
        int error = 0;
        EXPECT_EQ(CountPagesInFile(special.c_str(), DecodeFormatTiff, nullptr, 0, &error), 0);
        EXPECT_NE(error, 0) << special;
        // Reading the whole file into a block is refused the same way.
        IPIHANDLE whole = ReadFileToGlobal(special.c_str(), &error);
        EXPECT_EQ(whole, 0u);
        EXPECT_EQ(error, 25) << special;
    }
    std::vector<uint8_t> px(3 * 4 * 5);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 11);
    const std::vector<uint8_t> bmp = MakeBmp(5, 3, 24, 0, {}, px);
    WriteBytes(dir.file("plain.bmp"), bmp);
    // The padded file has the same BMP bytes at its start in a file of 2 << 30 = 2147483648 bytes.
    testsupport::MakeSparseFile(dir.file("padded.bmp"), bmp, int64_t(2) << 30);
    const Decoded plain = DecodeFile(dir.file("plain.bmp"));
    const Decoded padded = DecodeFile(dir.file("padded.bmp"));
    ASSERT_EQ(plain.count, 1);
    EXPECT_EQ(padded.count, 1);
    EXPECT_EQ(padded.error, 0);
    // Only the bytes the headers declare are read, so the result equals the plain file's DIB.
    EXPECT_EQ(padded.dib, plain.dib);
}

TEST(BmpDecode, PageCounts)
{
    int error = 0;
    // The GIF count is 1 with error 0 even for a path that does not exist, while PNG gives 0 pages
    // with -100.
    EXPECT_EQ(CountPagesInFile("/nonexistent.gif", DecodeFormatGif, nullptr, 0, &error), 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(CountPagesInFile("/nonexistent.png", DecodeFormatPng, nullptr, 0, &error), 0);
    EXPECT_EQ(error, -100);
    // A TIFF header whose first directory offset is 0 has no pages, and this counts without an
    // error.
    const uint8_t zeroIfd[] = {'I', 'I', 42, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CountPagesInMemory(zeroIfd, DecodeFormatTiff, sizeof(zeroIfd), nullptr, 0, &error), 0);
    EXPECT_EQ(error, 0);
    // One directory whose next-offset lies past the end of the data.
    const uint8_t cut[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CountPagesInMemory(cut, DecodeFormatTiff, sizeof(cut), nullptr, 0, &error), 0);
    EXPECT_EQ(error, 8);
    // Two directories that point at each other count once each.
    std::vector<uint8_t> loop(40, 0);
    loop[0] = loop[1] = 'I';
    loop[2] = 42;
    loop[4] = 8;
    // Each directory has a 2-byte entry count followed by its next offset: 8 + 2 = 10 holds 20,
    // and 20 + 2 = 22 holds 8.
    loop[10] = 20;  // IFD at 8: 0 entries, next 20
    loop[22] = 8;   // IFD at 20: 0 entries, next 8
    // The loop is cut once a directory repeats, so the count stops at 2.
    EXPECT_EQ(CountPagesInMemory(loop.data(), DecodeFormatTiff, int64_t(loop.size()), nullptr, 0, &error), 2);
}

} // namespace
