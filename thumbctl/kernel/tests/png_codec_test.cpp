// PNG chunk parser and pixel decoder against ImageMagick's reading, and
// crafted damaged streams.
#include "thumbctl/kernel/png_codec.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

using testsupport::MagickPixels;
using testsupport::ReadBytes;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

// Receives decoded rows. CollectRow copies row y to offset y times rowBytes without checking size,
// so bytes must already hold rowBytes times the height before decoding starts; Decode arranges
// this.
struct Rows {
    int64_t rowBytes = 0;
    std::vector<uint8_t> bytes;
};

// Row callback handed to PngDecodeRows, with ctx pointing at a Rows. Each call overwrites row y in
// full, so a row delivered twice keeps only its last contents.
void CollectRow(void* ctx, int y, const uint8_t* row) {
    Rows* r = static_cast<Rows*>(ctx);
    std::memcpy(r->bytes.data() + y * r->rowBytes, row, static_cast<size_t>(r->rowBytes));
}

// code first holds PngParseStream's result, then PngDecodeRows'. When parsing fails, decoding is
// skipped and rows stays empty, with rowBytes 0.
struct Decoded {
    int code = -999;
    PngStreamInfo info;
    Rows rows;
};

// Runs the whole pipeline: parse the chunks, build a PngShape from the header, size the row
// buffer, join the IDAT payloads into one zlib stream, then decode. progressive and pass go
// straight to PngDecodeRows. The interlace test expects a pass outside 1 to 7 to give
// ipiErrOutOfRange.
Decoded Decode(const std::vector<uint8_t>& file, bool progressive = false, int pass = 1) {
    Decoded d;
    d.code = PngParseStream(file.data(), file.size(), &d.info);
    if (d.code) return d;
    PngShape s;
    s.width = d.info.width;
    s.height = d.info.height;
    s.bitDepth = d.info.bitDepth;
    s.channels = d.info.channels;
    s.interlaced = d.info.interlaced != 0;
    d.rows.rowBytes = PngRowBytes(s.width, s.bitDepth, s.channels);
    // Zero-filled, so rows the decoder never delivers stay zero. The pass comparisons further down
    // rely on this being repeatable.
    d.rows.bytes.assign(static_cast<size_t>(d.rows.rowBytes * s.height), 0);
    // Concatenates the bodies of the IDAT chunks the parser recorded in info.
    // ChunkRulesAreEnforced checks that a stream split over three chunks comes back whole.
    const std::vector<uint8_t> z = PngGatherImageData(file.data(), d.info);
    d.code = PngDecodeRows(z.data(), z.size(), s, progressive, pass, CollectRow, &d.rows);
    return d;
}

// Decoded pixels as 8-bit RGB (or RGBA for 4 channels), palette applied.
std::vector<uint8_t> Expand(const Decoded& d) {
    // Multi-channel rows are copied byte for byte. Every multi-channel case here is 8-bit, so each
    // sample is one byte.
    std::vector<uint8_t> out;
    const int depth = d.info.bitDepth;
    for (int y = 0; y < d.info.height; ++y) {
        const uint8_t* row = d.rows.bytes.data() + y * d.rows.rowBytes;
        for (int x = 0; x < d.info.width; ++x) {
            if (d.info.channels > 1) {
                for (int c = 0; c < d.info.channels; ++c) out.push_back(row[x * d.info.channels + c]);
                continue;
            }
            // Single-channel samples are packed most significant bits first. At depth 4, perByte
            // is 2; for x = 3 that reads byte 1 and shifts it by (2 - 1 - 1) * 4 = 0, giving the
            // low nibble. At depth 8, perByte is 1, the shift is 0 and the mask is 255.
            const int perByte = 8 / depth;
            const int v = (row[x / perByte] >> ((perByte - 1 - x % perByte) * depth)) & ((1 << depth) - 1);
            // Colour type 3 looks the index up in the palette, which is stored as RGB triples,
            // three bytes per entry.
            if (d.info.colourType == 3) {
                for (int c = 0; c < 3; ++c) out.push_back(d.info.palette[v * 3 + c]);
            } else {
                // Grey levels are stretched to 0–255. At depth 1, value 1 becomes 255; at depth 4,
                // value 9 becomes 9 * 255 / 15 = 153.
                const int g = v * 255 / ((1 << depth) - 1);
                for (int c = 0; c < 3; ++c) out.push_back(static_cast<uint8_t>(g));
            }
        }
    }
    return out;
}

// ImageMagick options for writing the file, plus the colour type and bit depth the parser must
// then report for it.
struct MagickCase {
    const char* options;
    int colourType;
    int bitDepth;
};

// Each MagickCase runs twice: interlaced and plain.
class PngAgainstMagick : public ::testing::TestWithParam<std::tuple<MagickCase, bool>> {};

TEST_P(PngAgainstMagick, DecodesEqualToImageMagick) {
    const MagickCase c = std::get<0>(GetParam());
    const bool interlace = std::get<1>(GetParam());
    TempDir dir("png");
    const std::string path = dir.file("a.png");
    // A plasma picture with a gradient alpha channel. Cases that pass -alpha off drop the alpha,
    // and only colour type 6 keeps it, which is why the comparison asks ImageMagick for rgba only
    // when there are 4 channels.
    Shell(std::string("convert -size 67x45 -seed 3 plasma:yellow-blue \\( -size 67x45 gradient:white-black "
                      "-alpha copy \\) -compose copy-opacity -composite ") +
          c.options + (interlace ? " -interlace PNG " : " -interlace none ") + testsupport::Quoted(path));
    const std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_FALSE(file.empty());
    const Decoded d = Decode(file);
    ASSERT_EQ(d.code, 0) << c.options;
    ASSERT_EQ(d.info.colourType, c.colourType) << c.options;
    ASSERT_EQ(d.info.bitDepth, c.bitDepth) << c.options;
    ASSERT_EQ(d.info.interlaced, interlace ? 1 : 0);
    EXPECT_EQ(Expand(d), MagickPixels(path, d.info.channels == 4 ? "rgba" : "rgb")) << c.options;
}

// The naming lambda produces test names such as ColourType3_Depth4_Interlaced.
INSTANTIATE_TEST_SUITE_P(
    EveryType, PngAgainstMagick,
    ::testing::Combine(
        ::testing::Values(
            MagickCase{"-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=1", 0, 1},
            MagickCase{"-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=4", 0, 4},
            MagickCase{"-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=8", 0, 8},
            MagickCase{"-alpha off -monochrome -define png:color-type=3 -define png:bit-depth=1", 3, 1},
            MagickCase{"-alpha off -colors 14 -define png:color-type=3 -define png:bit-depth=4", 3, 4},
            MagickCase{"-alpha off -colors 200 -define png:color-type=3 -define png:bit-depth=8", 3, 8},
            MagickCase{"-alpha off -define png:color-type=2 -define png:bit-depth=8", 2, 8},
            MagickCase{"-define png:color-type=6 -define png:bit-depth=8", 6, 8}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<MagickCase, bool>>& info) {
        const MagickCase& c = std::get<0>(info.param);
        return "ColourType" + std::to_string(c.colourType) + "_Depth" + std::to_string(c.bitDepth) +
               (std::get<1>(info.param) ? "_Interlaced" : "_Plain");
    });

// ---- crafted streams --------------------------------------------------------

void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
    // Big-endian, as PNG stores integers: 13 becomes 00 00 00 0D.
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// Appends a complete chunk: length, type, body, then a CRC-32. The CRC covers the type and body
// but not the length, which is why at marks where the type starts.
void Chunk(std::vector<uint8_t>& f, const char* type, const std::vector<uint8_t>& body) {
    PutBe32(f, static_cast<uint32_t>(body.size()));
    const size_t at = f.size();
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), body.begin(), body.end());
    PutBe32(f, static_cast<uint32_t>(crc32(0, f.data() + at, static_cast<uInt>(body.size() + 4))));
}

// The 13-byte IHDR body: width, height, depth, colour type, compression 0, filter 0, interlace.
std::vector<uint8_t> Ihdr(int w, int h, int depth, int ct, int interlace = 0) {
    std::vector<uint8_t> b;
    PutBe32(b, static_cast<uint32_t>(w));
    PutBe32(b, static_cast<uint32_t>(h));
    b.push_back(static_cast<uint8_t>(depth));
    b.push_back(static_cast<uint8_t>(ct));
    b.push_back(0);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(interlace));
    return b;
}

// zlib's compress writes a zlib-wrapped stream that ends in an Adler-32 of the raw bytes. The
// image-data bit-flip test depends on that trailer.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(n);
    compress(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(n);
    return out;
}

// The fixed eight-byte PNG signature, placed at the start of every crafted file.
const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A 4x3 8-bit grey image whose rows use the given filter bytes.
std::vector<uint8_t> GreyFile(const std::vector<int>& filters, const std::vector<uint8_t>& tail = {}) {
    // One row per filter byte; the height is filters.size(). Row y holds 10y to 10y+3. These
    // values are stored as if already filtered, so the decoder undoes each filter over them. tail
    // lands after the zlib stream, inside the same IDAT chunk.
    std::vector<uint8_t> raw;
    for (size_t y = 0; y < filters.size(); ++y) {
        raw.push_back(static_cast<uint8_t>(filters[y]));
        for (int x = 0; x < 4; ++x) raw.push_back(static_cast<uint8_t>(10 * y + x));
    }
    std::vector<uint8_t> z = Deflate(raw);
    z.insert(z.end(), tail.begin(), tail.end());
    std::vector<uint8_t> f(kSig, kSig + 8);
    Chunk(f, "IHDR", Ihdr(4, static_cast<int>(filters.size()), 8, 0));
    Chunk(f, "IDAT", z);
    Chunk(f, "IEND", {});
    return f;
}

TEST(PngCrafted, FiltersAndStreamEnds) {
    // Rows 0 to 4 use filter types 0 to 4, one each.
    const Decoded ok = Decode(GreyFile({0, 1, 2, 3, 4}));
    ASSERT_EQ(ok.code, 0);
    // Each filter undone over the raw bytes gives: row0 as is; row1 sums of
    // left neighbours; ... just check the Up row: raw + row above.
    const uint8_t* r1 = ok.rows.bytes.data() + 4;
    // Row 1 uses filter 1, so each byte adds the decoded byte to its left. The first byte has no
    // left neighbour and stays 10; the second is 11 + 10 = 21.
    EXPECT_EQ(r1[0], 10);
    EXPECT_EQ(r1[1], 10 + 11);
    // Filter types only go from 0 to 4, so a row with 5 is refused.
    EXPECT_EQ(Decode(GreyFile({0, 5, 0})).code, ipiErrSyntacticalError);
    EXPECT_EQ(Decode(GreyFile({0, 0}, {1, 2, 3})).code, ipiErrSyntacticalError);  // bytes after the zlib end

    // Truncated image data.
    std::vector<uint8_t> raw(3 * 5, 0);
    std::vector<uint8_t> z = Deflate(raw);
    z.resize(z.size() / 2);
    std::vector<uint8_t> f(kSig, kSig + 8);
    Chunk(f, "IHDR", Ihdr(4, 3, 8, 0));
    Chunk(f, "IDAT", z);
    Chunk(f, "IEND", {});
    EXPECT_EQ(Decode(f).code, ipiErrSyntacticalError);
}

TEST(PngCrafted, ChunkRulesAreEnforced) {
    // Six palette entries. The IDAT holds one row: filter 0, then four pixels of index 0.
    const std::vector<uint8_t> plte(6 * 3, 7);
    const std::vector<uint8_t> idat = Deflate({0, 0, 0, 0, 0});  // 1 row of 4 px, 8-bit palette
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::vector<uint8_t>>> chunks;
        int code;
    } cases[] = {
        {"plain", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", plte}, {"IDAT", idat}, {"IEND", {}}}, 0},
        {"text before IHDR", {{"tEXt", {'a', 0, 'b'}}, {"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", plte}, {"IDAT", idat}, {"IEND", {}}}, 0},
        {"second IHDR", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", plte}, {"IDAT", idat}, {"IEND", {}}}, 22},
        {"PLTE first", {{"PLTE", plte}, {"IHDR", Ihdr(4, 1, 8, 3)}, {"IDAT", idat}, {"IEND", {}}}, 22},
        {"IDAT before PLTE", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"IDAT", idat}, {"PLTE", plte}, {"IEND", {}}}, 22},
        {"PLTE of 100 bytes", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", std::vector<uint8_t>(100, 1)}, {"IDAT", idat}, {"IEND", {}}}, 22},
        {"PLTE of 300 entries", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", std::vector<uint8_t>(900, 1)}, {"IDAT", idat}, {"IEND", {}}}, 22},
        {"tRNS longer than PLTE", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", plte}, {"tRNS", std::vector<uint8_t>(7, 0)}, {"IDAT", idat}, {"IEND", {}}}, 22},
        {"digit in type", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", plte}, {"a1bC", {}}, {"IDAT", idat}, {"IEND", {}}}, 22},
        {"unknown letters", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", plte}, {"prVt", {1, 2}}, {"IDAT", idat}, {"IEND", {}}}, 0},
        {"split IDAT", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", plte}, {"IDAT", {idat.begin(), idat.begin() + 3}}, {"IDAT", {idat.begin() + 3, idat.begin() + 5}}, {"IDAT", {idat.begin() + 5, idat.end()}}, {"IEND", {}}}, 0},
        {"IDAT not contiguous", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", plte}, {"IDAT", {idat.begin(), idat.begin() + 3}}, {"tEXt", {'a', 0}}, {"IDAT", {idat.begin() + 3, idat.end()}}, {"IEND", {}}}, 22},
        {"16-bit", {{"IHDR", Ihdr(4, 1, 16, 0)}, {"IDAT", idat}, {"IEND", {}}}, 22},
        {"2-bit", {{"IHDR", Ihdr(4, 1, 2, 0)}, {"IDAT", idat}, {"IEND", {}}}, 22},
        {"grey alpha", {{"IHDR", Ihdr(4, 1, 8, 4)}, {"IDAT", idat}, {"IEND", {}}}, 22},
        {"zero width", {{"IHDR", Ihdr(0, 1, 8, 0)}, {"IDAT", idat}, {"IEND", {}}}, 22},
        {"gAMA after PLTE", {{"IHDR", Ihdr(4, 1, 8, 3)}, {"PLTE", plte}, {"gAMA", {0, 0, 0, 1}}, {"IDAT", idat}, {"IEND", {}}}, 22},
    };
    // Every chunk gets a correct CRC, so only ordering, count and size rules decide each result.
    // Accepted cases must also report the whole stream's size and return it joined, the split case
    // included.
    for (const Case& c : cases) {
        std::vector<uint8_t> f(kSig, kSig + 8);
        for (const auto& ch : c.chunks) Chunk(f, ch.first, ch.second);
        PngStreamInfo info;
        EXPECT_EQ(PngParseStream(f.data(), f.size(), &info), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(info.idatTotal, idat.size()) << c.name;
            EXPECT_EQ(PngGatherImageData(f.data(), info), idat) << c.name;
        }
    }
}

// An RGB picture whose tRNS holds three 16-bit samples: red 1, green 2, blue 3. Its raw data is
// one row of filter 0 plus 2 pixels of 3 bytes, 7 bytes in all.
TEST(PngCrafted, CrcAndTransparency) {
    std::vector<uint8_t> f(kSig, kSig + 8);
    Chunk(f, "IHDR", Ihdr(2, 1, 8, 2));
    Chunk(f, "tRNS", {0, 1, 0, 2, 0, 3});
    const size_t textAt = f.size();
    Chunk(f, "tEXt", {'k', 0, 'v'});
    const size_t idatAt = f.size();
    Chunk(f, "IDAT", Deflate({0, 1, 2, 3, 4, 5, 6}));
    Chunk(f, "IEND", {});
    PngStreamInfo info;
    ASSERT_EQ(PngParseStream(f.data(), f.size(), &info), 0);
    EXPECT_TRUE(info.hasTransparency);
    EXPECT_EQ(info.transparentRed, 1);
    EXPECT_EQ(info.transparentGreen, 2);
    EXPECT_EQ(info.transparentBlue, 3);
    EXPECT_EQ(info.KernelColourCode(), kPngColourRgb);
    std::vector<uint8_t> bad = f;
    // textAt + 8 skips the length and type fields. The body is 3 bytes long, so + 3 reaches the
    // first CRC byte.
    bad[textAt + 8 + 3] ^= 1;  // tEXt CRC
    EXPECT_EQ(PngParseStream(bad.data(), bad.size(), &info), ipiErrSyntacticalError);
    bad = f;
    bad[idatAt + 8 + 15 - 1] ^= 1;  // IDAT CRC
    EXPECT_EQ(PngParseStream(bad.data(), bad.size(), &info), ipiErrSyntacticalError);
    // Every truncation refused.
    for (size_t n = 0; n + 1 < f.size(); ++n)
        EXPECT_EQ(PngParseStream(f.data(), n, &info), ipiErrSyntacticalError) << n;
}

// Every single-bit flip anywhere in a file of every chunk kind the reader
// knows (and an unknown one) is refused by the parser, before any pixel is
// decoded: each chunk's CRC is checked, the image data's included.
TEST(PngCrafted, EveryBitFlippedInAnyChunkIsRefused) {
    // Eight rows using filters 0 to 4 in turn. Each pixel value is taken modulo 6 so it stays a
    // valid index into the six-entry palette.
    std::vector<uint8_t> raw;
    for (int y = 0; y < 8; ++y) {
        raw.push_back(uint8_t(y % 5));  // each filter type
        for (int x = 0; x < 16; ++x) raw.push_back(uint8_t((x * 3 + y * 5) % 6));
    }
    const std::vector<uint8_t> z = Deflate(raw);
    std::vector<uint8_t> f(kSig, kSig + 8);
    Chunk(f, "IHDR", Ihdr(16, 8, 8, 3));
    Chunk(f, "gAMA", {0, 1, 0x86, 0xA0});
    Chunk(f, "PLTE", std::vector<uint8_t>(6 * 3, 7));
    // Two transparency entries, within the palette's six, so the intact file parses.
    Chunk(f, "tRNS", {0, 0x80});
    Chunk(f, "tEXt", {'k', 0, 'v'});
    Chunk(f, "prVt", {1, 2, 3});
    // The stream is split across two adjacent IDAT chunks, so the flips also land in a second IDAT
    // header and its CRC.
    Chunk(f, "IDAT", {z.begin(), z.begin() + long(z.size() / 2)});
    Chunk(f, "IDAT", {z.begin() + long(z.size() / 2), z.end()});
    Chunk(f, "IEND", {});
    PngStreamInfo info;
    ASSERT_EQ(PngParseStream(f.data(), f.size(), &info), 0);
    // Flips every bit of the file, signature and length fields included. Each single flip must be
    // refused.
    for (size_t bit = 0; bit < 8 * f.size(); ++bit) {
        std::vector<uint8_t> bad = f;
        bad[bit / 8] ^= uint8_t(1u << (bit % 8));
        EXPECT_EQ(PngParseStream(bad.data(), bad.size(), &info), ipiErrSyntacticalError) << "bit " << bit;
    }
}

// Image data whose chunk CRC was made over damaged bytes (a writer's fault):
// zlib's Adler-32 at the end of the stream still refuses every flip that
// would change a pixel, interlaced or not.
TEST(PngCrafted, EveryBitFlippedInTheImageDataIsRefusedOrHarmless) {
    for (const int interlace : {0, 1}) {
        std::vector<uint8_t> raw;
        if (interlace) {
            // Seven passes of a 16 x 8 grey picture, rows of filter 0.
            const int cols[7] = {2, 2, 4, 4, 8, 8, 16}, rows[7] = {1, 1, 1, 2, 2, 4, 4};
            for (int p = 0; p < 7; ++p)
                for (int r = 0; r < rows[p]; ++r) {
                    raw.push_back(0);
                    for (int x = 0; x < cols[p]; ++x) raw.push_back(uint8_t(40 + 9 * x + 17 * r + p));
                }
        } else {
            for (int y = 0; y < 8; ++y) {
                raw.push_back(uint8_t(y % 5));
                for (int x = 0; x < 16; ++x) raw.push_back(uint8_t(x * 11 + y * 7));
            }
        }
        const std::vector<uint8_t> z = Deflate(raw);
        // Rebuilds the file around the given data with a freshly computed CRC. The chunk therefore
        // always passes its check, and only zlib's own checks can catch the damage.
        auto file = [&](const std::vector<uint8_t>& data) {
            std::vector<uint8_t> f(kSig, kSig + 8);
            Chunk(f, "IHDR", Ihdr(16, 8, 8, 0, interlace));
            Chunk(f, "IDAT", data);
            Chunk(f, "IEND", {});
            return f;
        };
        const Decoded intact = Decode(file(z));
        ASSERT_EQ(intact.code, 0) << interlace;
        // The progressive view of an early pass gives the same answer as the
        // whole picture: a stream the full decode refuses shows no pass.
        const int passes[] = {1, 3, 6};
        std::vector<Decoded> intactPass;
        for (const int pass : passes) intactPass.push_back(Decode(file(z), true, pass));
        int refused = 0;
        // A flipped bit must either be refused or leave every decoded byte unchanged. For
        // interlaced data, each progressive pass must also accept or refuse exactly as the full
        // decode did.
        for (size_t bit = 0; bit < 8 * z.size(); ++bit) {
            std::vector<uint8_t> bad = z;
            bad[bit / 8] ^= uint8_t(1u << (bit % 8));
            const Decoded d = Decode(file(bad));
            if (d.code != 0) {
                ++refused;
            } else {
                EXPECT_EQ(d.rows.bytes, intact.rows.bytes) << "interlace " << interlace << " bit " << bit;
            }
            for (size_t i = 0; interlace && i < intactPass.size(); ++i) {
                const Decoded view = Decode(file(bad), true, passes[i]);
                EXPECT_EQ(view.code != 0, d.code != 0) << "pass " << passes[i] << " bit " << bit;
                if (view.code == 0) {
                    EXPECT_EQ(view.rows.bytes, intactPass[i].rows.bytes) << passes[i] << " " << bit;
                }
            }
        }
        // At least one flip must be refused, so the loop cannot pass just by accepting everything.
        EXPECT_GT(refused, 0) << interlace;
    }
}

TEST(PngCrafted, ImageDataThatCannotFillThePictureIsRefused) {
    // Deflate makes at most 1032 bytes of one; 20 bytes of image data cannot
    // fill 30000 rows, one of them enough for a 4 x 1 picture.
    for (const uint32_t height : {1u, 30000u}) {
        std::vector<uint8_t> f(kSig, kSig + 8);
        Chunk(f, "IHDR", Ihdr(4, height, 8, 0));
        Chunk(f, "IDAT", Deflate({0, 1, 2, 3, 4}));
        Chunk(f, "IEND", {});
        PngStreamInfo info;
        EXPECT_EQ(PngParseStream(f.data(), f.size(), &info), height == 1 ? 0 : ipiErrSyntacticalError) << height;
    }
}

TEST(PngInterlace, OnePixelAndProgressiveBlocks) {
    TempDir dir("png");
    // 1x1 interlaced: only the first pass holds a pixel.
    Shell("convert -size 1x1 xc:'#123456' -define png:color-type=2 -interlace PNG " + testsupport::Quoted(dir.file("one.png")));
    // A 1x1 RGB picture decodes to its three colour bytes, 12 34 56.
    const Decoded one = Decode(ReadBytes(dir.file("one.png")));
    ASSERT_EQ(one.code, 0);
    EXPECT_EQ(one.rows.bytes, (std::vector<uint8_t>{0x12, 0x34, 0x56}));

    Shell("convert -size 16x16 -seed 4 plasma: -depth 8 -define png:color-type=2 -interlace PNG " + testsupport::Quoted(dir.file("p.png")));
    const std::vector<uint8_t> file = ReadBytes(dir.file("p.png"));
    const Decoded full = Decode(file);
    ASSERT_EQ(full.code, 0);
    const Decoded first = Decode(file, true, 1);
    ASSERT_EQ(first.code, 0);
    // After pass 1, each pixel repeats the pass-1 sample of its 8 x 8 block. For example, x = 13,
    // y = 5 takes the pixel at column 8, row 0.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(first.rows.bytes[(y * 16 + x) * 3 + c], full.rows.bytes[((y & ~7) * 16 + (x & ~7)) * 3 + c]);
    // Pass 7 completes the picture, so it must match the full decode. Passes 0 and 8 are out of
    // range.
    const Decoded last = Decode(file, true, 7);
    EXPECT_EQ(last.rows.bytes, full.rows.bytes);
    EXPECT_EQ(Decode(file, true, 0).code, ipiErrOutOfRange);
    EXPECT_EQ(Decode(file, true, 8).code, ipiErrOutOfRange);
}

TEST(PngCrafted, RandomDamageNeverCrashes) {
    TempDir dir("png");
    Shell("convert -size 40x30 -seed 9 plasma: -depth 8 -interlace PNG " + testsupport::Quoted(dir.file("p.png")));
    const std::vector<uint8_t> good = ReadBytes(dir.file("p.png"));
    ASSERT_FALSE(good.empty());
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> f = good;
        // Three random bytes are overwritten past the signature in each of 300 rounds. The fixed
        // seed makes every run repeatable. The result is ignored: the test only requires that
        // decoding returns without crashing.
        for (int k = 0; k < 3; ++k) f[8 + rng() % (f.size() - 8)] = static_cast<uint8_t>(rng());
        Decode(f);
    }
}

}  // namespace
