#include "tifflib/strandel.h"
#include "tifflib/deflate_strips.h"

#include "tifflib/tests/tiff_fixtures.h"

#include "testsupport/peak_memory.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Text {
    char* p;
    explicit Text(char* s) : p(s) {}
    ~Text() { std::free(p); }
    std::string str() const { return p ? std::string(p) : std::string("<null>"); }
};

using testsupport::Shell;

class StrandelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp = std::make_unique<testsupport::TempDir>("st");
        dir = tmp->path();
    }

    std::vector<uint8_t> Ramp(int cols, int rows)
    {
        std::vector<uint8_t> px(size_t(cols) * rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) px[size_t(y) * cols + x] = uint8_t((x * 7 + y * 13) & 0xFF);
        return px;
    }

    std::unique_ptr<testsupport::TempDir> tmp;
    fs::path dir;
};

const char* kHeader =
    "Calverdine Phase Measurement\r\nNumber of fields: 9\r\n1: a\r\n2: b\r\n3: c\r\n4: d\r\n5: e\r\n6: f\r\n7: g\r\n"
    "8: h\r\n9: 10.25\r\n\\EndHeader\r\n";

TEST_F(StrandelTest, RoundTripKeepsPixelsAndHeaderAndWritesTheFixedTagSet)
{
    const int cols = 37, rows = 21;
    auto px = Ramp(cols, rows);
    const std::string path = (dir / "round_ph.tif").string();
    ASSERT_EQ(WriteTIFFFile(path.c_str(), cols, rows, kHeader, px.data()), STRANDEL_OK);

    EXPECT_EQ(GetTIFFCols(path.c_str()), cols);
    EXPECT_EQ(GetTIFFRows(path.c_str()), rows);
    std::vector<uint8_t> back(px.size(), 0xAA);
    Text text(ReadTIFFFile(path.c_str(), back.data()));
    EXPECT_EQ(text.str(), kHeader);
    EXPECT_EQ(back, px);

    // Byte order and the fixed tag set, as another reader sees them.
    std::ifstream f(path, std::ios::binary);
    char magic[2];
    f.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "II");
    const std::string dump = Shell("tiffdump " + testsupport::Quoted(path));
    for (const char* line : {"Make (271) ASCII (2) 29<", "Artist (315) ASCII (2) 11<Calverdine\\0>",
                             "HostComputer (316) ASCII (2) 3<PC\\0>", "RowsPerStrip (278) SHORT (3) 1<8>",
                             "Compression (259) SHORT (3) 1<1>", "Photometric (262) SHORT (3) 1<1>",
                             "(32768) ASCII (2) "})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    EXPECT_NE(Shell("tiffinfo " + testsupport::Quoted(path)).find("Make: Calverdine's Video Digitizer"), std::string::npos);
    // Tag 32768 is the last entry of the directory.
    const auto tagLine = dump.find("(32768)");
    ASSERT_NE(tagLine, std::string::npos);
    EXPECT_EQ(dump.find(") ", dump.find('\n', tagLine)), std::string::npos) << dump;
    // 21 rows in strips of 8: three strips.
    EXPECT_NE(dump.find("StripOffsets (273) LONG (4) 3<"), std::string::npos) << dump;
}

TEST_F(StrandelTest, EmptyHeaderIsWrittenAsLoneNulAndReadBackEmpty)
{
    auto px = Ramp(8, 8);
    const std::string path = (dir / "empty.tif").string();
    ASSERT_EQ(WriteTIFFFile(path.c_str(), 8, 8, "", px.data()), 0);
    const std::string dump = Shell("tiffdump " + testsupport::Quoted(path));
    EXPECT_NE(dump.find("(32768) ASCII (2) 1<\\0>"), std::string::npos) << dump;
    std::vector<uint8_t> back(px.size());
    Text text(ReadTIFFFile(path.c_str(), back.data()));
    EXPECT_EQ(text.str(), "");
    EXPECT_EQ(back, px);
}

// Path completion: ".tif" is appended only when the path holds no '.'.
TEST_F(StrandelTest, PathCompletionTable)
{
    auto px = Ramp(4, 3);
    const fs::path dotted = dir / "with.dot";
    fs::create_directories(dotted);
    struct Case {
        std::string writeAs;   // path passed to WriteTIFFFile
        std::string expectOn;  // file that must appear on disk
    };
    const std::string cwdDir = dir.string();
    std::vector<Case> cases = {
        {(dir / "plain.tif").string(), (dir / "plain.tif").string()},
        {(dotted / "bare").string(), (dotted / "bare").string()},   // '.' in the folder name
        {(dotted / "named.tif").string(), (dotted / "named.tif").string()},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(WriteTIFFFile(c.writeAs.c_str(), 4, 3, "x", px.data()), 0) << c.writeAs;
        EXPECT_TRUE(fs::exists(c.expectOn)) << c.writeAs;
        EXPECT_EQ(GetTIFFCols(c.writeAs.c_str()), 4) << c.writeAs;
    }
    // A path without any '.': relative name in the working folder.
    const auto old = fs::current_path();
    fs::current_path(dir);
    EXPECT_EQ(WriteTIFFFile("nodot", 4, 3, "x", px.data()), 0);
    EXPECT_TRUE(fs::exists(dir / "nodot.tif"));
    EXPECT_EQ(GetTIFFRows("nodot"), 3);
    fs::current_path(old);
}

TEST_F(StrandelTest, LongNamesAreReadAndWrittenWhole)
{
    auto px = Ramp(4, 3);
    // A deep folder and a 250-character name: far beyond 79 characters.
    fs::path deep = dir;
    for (int i = 0; i < 6; ++i) deep /= std::string(60, char('a' + i));
    fs::create_directories(deep);
    const std::string name = (deep / (std::string(246, 'n') + "_ph.tif")).string();
    ASSERT_GT(name.size(), 600u);
    ASSERT_EQ(WriteTIFFFile(name.c_str(), 4, 3, "x", px.data()), 0);
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(GetTIFFCols(name.c_str()), 4);
    EXPECT_EQ(GetTIFFRows(name.c_str()), 3);
    std::vector<uint8_t> buf(12, 7);
    int32_t status = -1;
    Text t(ReadTIFFFileSized(name.c_str(), buf.data(), buf.size(), &status));
    EXPECT_EQ(status, STRANDEL_OK);
    EXPECT_EQ(t.str(), "x");
    EXPECT_EQ(buf, px);
    // Without any '.', the completed name of any length.
    const std::string bare = (deep / std::string(200, 'b')).string();
    ASSERT_EQ(WriteTIFFFile(bare.c_str(), 4, 3, "x", px.data()), 0);
    EXPECT_TRUE(fs::exists(bare + ".tif"));
}

TEST_F(StrandelTest, OnlyRegularFilesAreRead)
{
    testsupport::HangGuard guard;   // a pipe that would be waited on ends the test, not the run
    const std::string fifo = (dir / "pipe_ph.tif").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);   // opened without a writer: must not wait
    EXPECT_EQ(GetTIFFCols(fifo.c_str()), 0);
    std::vector<uint8_t> buf(12, 7);
    int32_t status = 0;
    Text t(ReadTIFFFileSized(fifo.c_str(), buf.data(), buf.size(), &status));
    EXPECT_EQ(status, STRANDEL_ERR_OPEN);
    EXPECT_EQ(GetTIFFCols(dir.string().c_str()), 0);   // a folder
}

TEST_F(StrandelTest, MissingFileGivesZeroSizesAndBlankText)
{
    const std::string path = (dir / "missing.tif").string();
    EXPECT_EQ(GetTIFFCols(path.c_str()), 0);
    EXPECT_EQ(GetTIFFRows(path.c_str()), 0);
    std::vector<uint8_t> buf(4, 9);
    int32_t status = 0;
    Text t(ReadTIFFFileSized(path.c_str(), buf.data(), buf.size(), &status));
    EXPECT_EQ(t.str(), " ");
    EXPECT_EQ(status, STRANDEL_ERR_OPEN);
    EXPECT_EQ(buf, std::vector<uint8_t>(4, 9));
    EXPECT_EQ(WriteTIFFFile((dir / "no/such/folder/x.tif").string().c_str(), 2, 2, "", buf.data()),
              STRANDEL_ERR_OPEN);
}

TEST_F(StrandelTest, SizedReadRefusesAnImageLargerThanTheBuffer)
{
    auto px = Ramp(16, 16);
    const std::string path = (dir / "big.tif").string();
    ASSERT_EQ(WriteTIFFFile(path.c_str(), 16, 16, "hdr", px.data()), 0);
    std::vector<uint8_t> small(100, 0x55);
    int32_t status = 0;
    Text t(ReadTIFFFileSized(path.c_str(), small.data(), small.size(), &status));
    EXPECT_EQ(status, STRANDEL_ERR_TOO_LARGE);
    EXPECT_EQ(t.str(), "hdr");
    EXPECT_EQ(small, std::vector<uint8_t>(100, 0x55));
    std::vector<uint8_t> fits(256);
    Text t2(ReadTIFFFileSized(path.c_str(), fits.data(), fits.size(), &status));
    EXPECT_EQ(status, STRANDEL_OK);
    EXPECT_EQ(fits, px);
}

// Files written by other tools: the same pixels as ImageMagick reads, or the
// tag text with the buffer untouched for kinds the library does not read.
TEST_F(StrandelTest, FilesFromOtherWriters)
{
    const int cols = 40, rows = 30;
    auto px = Ramp(cols, rows);
    const std::string src = (dir / "src.tif").string();
    ASSERT_EQ(WriteTIFFFile(src.c_str(), cols, rows, "keep me", px.data()), 0);

    struct Case {
        const char* name;
        std::string command;  // %s = output path (quoted)
        bool readsPixels;
    };
    const std::vector<Case> cases = {
        {"bigendian", "tiffcp -B " + testsupport::Quoted(src) + " %s", true},
        {"lzw", "tiffcp -c lzw " + testsupport::Quoted(src) + " %s", true},
        {"packbits", "tiffcp -c packbits " + testsupport::Quoted(src) + " %s", true},
        {"deflate", "tiffcp -c zip " + testsupport::Quoted(src) + " %s", true},
        {"strips7", "tiffcp -r 7 -c lzw -B " + testsupport::Quoted(src) + " %s", true},
        {"rgb", "convert " + testsupport::Quoted(src) + " -type TrueColor -define tiff:preserve-compression=false %s", false},
        {"grey16", "convert " + testsupport::Quoted(src) + " -depth 16 %s", false},
        {"twosamples", "convert " + testsupport::Quoted(src) + " -alpha set -type GrayscaleAlpha %s", false},
    };
    for (const auto& c : cases) {
        const std::string out = (dir / (std::string(c.name) + ".tif")).string();
        std::string cmd = c.command;
        cmd.replace(cmd.find("%s"), 2, testsupport::Quoted(out));
        Shell(cmd);
        ASSERT_TRUE(fs::exists(out)) << c.name << ": " << cmd;
        ASSERT_EQ(GetTIFFCols(out.c_str()), cols) << c.name;
        ASSERT_EQ(GetTIFFRows(out.c_str()), rows) << c.name;
        std::vector<uint8_t> back(px.size(), 0xEE);
        int32_t status = 0;
        Text t(ReadTIFFFileSized(out.c_str(), back.data(), back.size(), &status));
        if (c.readsPixels) {
            EXPECT_EQ(status, STRANDEL_OK) << c.name;
            // ImageMagick's reading of the same file, as raw grey bytes.
            const std::string raw = (dir / (std::string(c.name) + ".gray")).string();
            Shell("convert " + testsupport::Quoted(out) + " -depth 8 " + testsupport::Quoted("gray:" + raw));
            std::ifstream f(raw, std::ios::binary);
            std::vector<uint8_t> magick((std::istreambuf_iterator<char>(f)), {});
            EXPECT_EQ(back, magick) << c.name;
            EXPECT_EQ(back, px) << c.name;
        } else {
            EXPECT_NE(status, STRANDEL_OK) << c.name;
            EXPECT_EQ(back, std::vector<uint8_t>(px.size(), 0xEE)) << c.name;
        }
    }
}

TEST_F(StrandelTest, NarrowDepthsAreWidenedWithoutOverRead)
{
    // A 1-bit and a 4-bit image: one byte a pixel out, never more than the rows hold.
    const std::string src = (dir / "bits.pgm").string();
    {
        std::ofstream f(src, std::ios::binary);
        f << "P5\n13 5\n255\n";
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) f.put(char(((x + y) % 2) ? 255 : 0));
    }
    for (int depth : {1, 4}) {
        const std::string out = (dir / ("d" + std::to_string(depth) + ".tif")).string();
        Shell("convert " + testsupport::Quoted(src) + " -depth " + std::to_string(depth) + " -compress none " + testsupport::Quoted(out));
        ASSERT_EQ(GetTIFFCols(out.c_str()), 13);
        std::vector<uint8_t> back(13 * 5 + 8, 0xCC);
        int32_t status = -1;
        Text t(ReadTIFFFileSized(out.c_str(), back.data(), 13 * 5, &status));
        ASSERT_EQ(status, STRANDEL_OK) << depth;
        const uint8_t high = depth == 1 ? 1 : 15;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) {
                const uint8_t v = back[size_t(y) * 13 + x];
                const bool white = (x + y) % 2;
                // Photometric may be either; the raw sample is copied.
                EXPECT_TRUE(v == 0 || v == high) << depth << " " << x << "," << y;
                EXPECT_EQ(v == back[0], ((x + y) % 2) == 0) << depth;
                (void)white;
            }
        for (size_t i = 13 * 5; i < back.size(); ++i) EXPECT_EQ(back[i], 0xCC);
    }
}

// One entry of the first directory of a little-endian TIFF, and rewriting it.
struct Entry {
    std::streamoff at = 0;  // file offset of the entry
    uint32_t type = 0, count = 0, value = 0;
};

class TiffPatch {
public:
    explicit TiffPatch(const std::string& path) : f_(path, std::ios::in | std::ios::out | std::ios::binary) {}
    uint32_t get(std::streamoff at, int n)
    {
        uint32_t v = 0;
        f_.seekg(at);
        for (int i = 0; i < n; ++i) v |= uint32_t(uint8_t(f_.get())) << (8 * i);
        return v;
    }
    void put(std::streamoff at, int n, uint32_t v)
    {
        f_.seekp(at);
        for (int i = 0; i < n; ++i) f_.put(char(v >> (8 * i)));
    }
    Entry find(uint16_t tag)
    {
        const uint32_t ifd = get(4, 4);
        const uint32_t n = get(ifd, 2);
        for (uint32_t i = 0; i < n; ++i) {
            const std::streamoff e = ifd + 2 + 12 * std::streamoff(i);
            if (get(e, 2) == tag) return {e, get(e + 2, 2), get(e + 4, 4), get(e + 8, 4)};
        }
        ADD_FAILURE() << "no tag " << tag;
        return {};
    }
    void set(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        const Entry e = find(tag);
        put(e.at + 2, 2, type);
        put(e.at + 4, 4, count);
        put(e.at + 8, 4, value);
    }

private:
    std::fstream f_;
};

// Strips that do not lie inside the file: the file counts as one that cannot
// be opened, before its declared size is used, and none of it is read.
TEST_F(StrandelTest, StripsOutsideTheFileAreRefusedAsUnopenable)
{
    struct Case {
        const char* name;
        uint16_t rows;
        uint16_t tag, type;
        uint32_t count, value;  // value 0xFFFFFFFF: the file's size minus 10
    };
    const Case cases[] = {
        {"offsets count 0", 20, 273, 4, 0, 8},
        {"short offsets, wrong count", 20, 273, 3, 1, 300},
        {"one strip past the end", 8, 273, 4, 1, 0xFFFFFFFFu},
        {"rows beyond the data", 8, 257, 3, 1, 30000},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / "bad.tif").string();
        auto px = Ramp(16, c.rows);
        ASSERT_EQ(WriteTIFFFile(path.c_str(), 16, c.rows, "hdr", px.data()), 0);
        const uint32_t value = c.value == 0xFFFFFFFFu ? uint32_t(fs::file_size(path) - 10) : c.value;
        TiffPatch(path).set(c.tag, c.type, c.count, value);
        EXPECT_EQ(GetTIFFCols(path.c_str()), 0) << c.name;
        EXPECT_EQ(GetTIFFRows(path.c_str()), 0) << c.name;
        std::vector<uint8_t> buf(16 * 30000, 0xEE);  // room for every declared size
        int32_t status = 0;
        Text t(ReadTIFFFileSized(path.c_str(), buf.data(), buf.size(), &status));
        EXPECT_EQ(status, STRANDEL_ERR_OPEN) << c.name;
        EXPECT_EQ(t.str(), " ") << c.name;
        EXPECT_EQ(buf, std::vector<uint8_t>(buf.size(), 0xEE)) << c.name;
    }
    // A file of under a kilobyte that declares 30000 x 30000 pixels in one strip.
    const std::string huge = (dir / "huge.tif").string();
    auto px = Ramp(16, 8);
    ASSERT_EQ(WriteTIFFFile(huge.c_str(), 16, 8, "hdr", px.data()), 0);
    {
        TiffPatch p(huge);
        p.set(256, 3, 1, 30000);
        p.set(257, 3, 1, 30000);
        p.set(278, 3, 1, 30000);
    }
    ASSERT_LT(fs::file_size(huge), 1024u);
    EXPECT_EQ(GetTIFFCols(huge.c_str()), 0);
    EXPECT_EQ(GetTIFFRows(huge.c_str()), 0);
}

// A row that cannot be decoded ends the read: the rows before it are filled,
// no row after it is read.
TEST_F(StrandelTest, ReadStopsAtTheFirstFailedRow)
{
    const std::string path = (dir / "short.tif").string();
    auto px = Ramp(16, 20);  // strips of 8 rows
    ASSERT_EQ(WriteTIFFFile(path.c_str(), 16, 20, "hdr", px.data()), 0);
    {
        // The first strip's byte count covers two of its eight rows.
        TiffPatch p(path);
        const Entry counts = p.find(279);
        ASSERT_EQ(counts.count, 3u);
        p.put(counts.value, counts.type == 3 ? 2 : 4, 32);
    }
    std::vector<uint8_t> buf(px.size(), 0xEE);
    int32_t status = 0;
    Text t(ReadTIFFFileSized(path.c_str(), buf.data(), buf.size(), &status));
    EXPECT_EQ(status, STRANDEL_ERR_READ);
    EXPECT_TRUE(std::equal(px.begin(), px.begin() + 32, buf.begin()));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 8 * 16, buf.end()), std::vector<uint8_t>(buf.size() - 8 * 16, 0xEE));
}

// ---------------------------------------------------------------- every compression

namespace {

namespace tf = tifffixtures;

constexpr int64_t kPeakBound = 50 << 20;

// A read through the row interface: the rows given before the read ended.
struct RowRead {
    int32_t status = 0;
    std::string text;
    uint32_t width = 0, length = 0;
    bool sized = false;
    bool inOrder = true;   // rows came top first, one after another
    std::vector<uint8_t> pixels;
};

RowRead ReadRows(const std::string& path)
{
    RowRead r;
    StrandelRowReader reader{};
    reader.context = &r;
    reader.size = [](void* c, uint32_t w, uint32_t h) {
        auto* self = static_cast<RowRead*>(c);
        self->sized = true;
        self->width = w;
        self->length = h;
        return 1;
    };
    reader.row = [](void* c, uint32_t y, const uint8_t* px) {
        auto* self = static_cast<RowRead*>(c);
        self->inOrder = self->inOrder && size_t(y) * self->width == self->pixels.size();
        self->pixels.insert(self->pixels.end(), px, px + self->width);
        return 1;
    };
    Text t(ReadTIFFRows(path.c_str(), &reader, &r.status));
    r.text = t.str();
    return r;
}

// What a reader must give for the pixels of `path`: the pixels themselves, or
// for JPEG what libtiff decodes of the intact file.
std::vector<uint8_t> Expected(const tf::Compression& c, const std::vector<uint8_t>& pixels, const std::string& intact)
{
    return c.lossy ? tf::DecodeWithLibtiff(intact) : pixels;
}

bool IsPrefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

} // namespace

// Each compression the library reads, in strips of 16 rows, and its most
// compressed image (one strip of zeros, as dense as the codec packs it): both
// read exactly, so no bound on what a strip may hold refuses real data.
TEST_F(StrandelTest, EveryCompressionIsReadExactlyItsDensestImageToo)
{
    for (const tf::Compression& c : tf::Compressions()) {
        const int w = 97, h = 64;
        const auto px = tf::Pattern(w, h, c.bits);
        const std::string path = (dir / (std::string(c.name) + ".tif")).string();
        tf::Write(path, tf::ValidTiff(c, w, h, px, 16, "text of " + std::string(c.name)));
        const RowRead r = ReadRows(path);
        EXPECT_EQ(r.status, STRANDEL_OK) << c.name;
        EXPECT_TRUE(r.inOrder) << c.name;
        EXPECT_EQ(r.text, "text of " + std::string(c.name)) << c.name;
        EXPECT_EQ(r.pixels, Expected(c, px, path)) << c.name;
        if (!c.lossy) {
            std::vector<uint8_t> buf(px.size(), 0xEE);
            int32_t status = -1;
            Text t(ReadTIFFFileSized(path.c_str(), buf.data(), buf.size(), &status));
            EXPECT_EQ(status, STRANDEL_OK) << c.name;
            EXPECT_EQ(buf, px) << c.name;
        }

        const int side = 2048;
        const std::vector<uint8_t> zeros(size_t(side) * side, 0);
        const std::string dense = (dir / (std::string(c.name) + "_zeros.tif")).string();
        tf::Write(dense, tf::ValidTiff(c, side, side, zeros, side));
        const RowRead z = ReadRows(dense);
        EXPECT_EQ(z.status, STRANDEL_OK) << c.name << " densest";
        EXPECT_EQ(z.pixels, Expected(c, zeros, dense)) << c.name << " densest";
    }
}

// A file of under a kilobyte that declares 30000 x 30000 pixels in one strip,
// for every compression: refused as a file that cannot be opened before any
// row is decoded or any buffer sized, and in a few megabytes.
TEST_F(StrandelTest, DeclaredSizesTheStripCannotFillAreRefusedAtOnce)
{
    for (const tf::Compression& c : tf::Compressions()) {
        const std::string path = (dir / (std::string(c.name) + "_huge.tif")).string();
        const auto bytes = tf::HugeDeclaredTiff(c);
        if (c.code == COMPRESSION_PACKBITS) {
            EXPECT_EQ(bytes.size(), 948u);
        }
        EXPECT_LT(bytes.size(), 1024u) << c.name;
        tf::Write(path, bytes);
        EXPECT_EQ(GetTIFFCols(path.c_str()), 0) << c.name;
        EXPECT_EQ(GetTIFFRows(path.c_str()), 0) << c.name;
        RowRead r;
        const int64_t peak = testsupport::PeakBytes([&] {
            r = ReadRows(path);
            return r.status == STRANDEL_ERR_OPEN && r.pixels.empty();
        });
        EXPECT_GE(peak, 0) << c.name << ": refused as a file that cannot be opened, no row given";
        EXPECT_LT(peak, kPeakBound) << c.name;
        r = ReadRows(path);
        EXPECT_EQ(r.status, STRANDEL_ERR_OPEN) << c.name;
        EXPECT_TRUE(r.pixels.empty()) << c.name;
    }
}

// A PackBits strip of runs of 128 zeros (81 00), one row of 128 pixels each:
// the rows its runs fill read exactly, one row more is refused as a file
// that cannot be opened, before any row is given.
TEST_F(StrandelTest, APackBitsStripDeclaresNoMoreRowsThanItsRunsFill)
{
    const int runs = 40, width = 128;
    tf::Layout l;
    l.width = width;
    l.compression = COMPRESSION_PACKBITS;
    l.strips.emplace_back();
    for (int i = 0; i < runs; ++i) l.strips[0].insert(l.strips[0].end(), {0x81, 0x00});
    for (const int rows : {runs, runs + 1}) {
        SCOPED_TRACE(rows);
        l.length = uint32_t(rows);
        const std::string path = (dir / ("runs" + std::to_string(rows) + ".tif")).string();
        tf::Write(path, tf::BuildTiff(l));
        const RowRead r = ReadRows(path);
        if (rows == runs) {
            EXPECT_EQ(r.status, STRANDEL_OK);
            EXPECT_EQ(r.pixels, std::vector<uint8_t>(size_t(width) * rows, 0));
        } else {
            EXPECT_EQ(r.status, STRANDEL_ERR_OPEN);
            EXPECT_TRUE(r.pixels.empty());
        }
    }
}

// Strips that end early, for every compression and at several points: the
// read is refused (as unopenable, or with the failed row), or, where the
// bytes cut were not needed, read exactly; the rows given before a failure are
// the image's own. A CCITT or JPEG strip that runs out is reported by libtiff
// only as a warning; that is a failed row too.
TEST_F(StrandelTest, AStripThatEndsEarlyIsAFailedRow)
{
    for (const tf::Compression& c : tf::Compressions()) {
        const int w = 97, h = 64;
        const auto px = tf::Pattern(w, h, c.bits);
        const auto valid = tf::ValidTiff(c, w, h, px, h);
        const std::string intact = (dir / (std::string(c.name) + "_intact.tif")).string();
        tf::Write(intact, valid);
        const auto expected = Expected(c, px, intact);
        const size_t at = tf::FirstByteCountOffset(valid);
        const uint32_t count = uint32_t(valid[at]) | uint32_t(valid[at + 1]) << 8 | uint32_t(valid[at + 2]) << 16 |
                               uint32_t(valid[at + 3]) << 24;
        for (const double part : {0.25, 0.5, 0.75, -1.0}) {
            const uint32_t kept = part < 0 ? count - 1 : uint32_t(count * part);
            auto cut = valid;
            for (int k = 0; k < 4; ++k) cut[at + k] = uint8_t(kept >> (8 * k));
            cut.resize(cut.size() - (count - kept));   // the file ends where the strip now does
            const std::string path = (dir / "cut.tif").string();
            tf::Write(path, cut);
            const RowRead r = ReadRows(path);
            const std::string what = std::string(c.name) + " cut to " + std::to_string(kept) + " of " +
                                     std::to_string(count) + " bytes";
            if (part > 0) {
                EXPECT_NE(r.status, STRANDEL_OK) << what;
            }
            if (r.status == STRANDEL_OK) {
                EXPECT_EQ(r.pixels, expected) << what;
            } else {
                EXPECT_TRUE(r.status == STRANDEL_ERR_READ || r.status == STRANDEL_ERR_OPEN) << what << ": " << r.status;
                EXPECT_LT(r.pixels.size(), expected.size()) << what;
                EXPECT_TRUE(IsPrefix(r.pixels, expected)) << what;
            }
        }
    }
}

namespace {

// An image written by libtiff itself in `compression` with `predictor`, in
// strips of rowsPerStrip rows; the offset and byte count of every strip.
struct CodedFile {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> stripAt, stripBytes;
};

CodedFile WriteCoded(const std::string& path, uint16_t compression, uint16_t predictor, int w, int h, int rowsPerStrip,
                     const std::vector<uint8_t>& px)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
    std::vector<uint8_t> line(static_cast<size_t>(w));   // a predictor codes the row it is given in place
    for (int y = 0; y < h; ++y) {
        std::copy(px.begin() + long(y) * w, px.begin() + long(y + 1) * w, line.begin());
        TIFFWriteScanline(tif, line.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
    CodedFile f;
    tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return {};
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        f.stripAt.push_back(TIFFGetStrileOffset(tif, s));
        f.stripBytes.push_back(TIFFGetStrileByteCount(tif, s));
    }
    TIFFClose(tif);
    f.bytes = testsupport::ReadBytes(path);
    return f;
}

} // namespace

// Every single-bit flip in a middle strip and in the last strip of each kind
// of coded strip that carries its own check (Deflate under both numbers,
// with and without the horizontal predictor) is refused as damaged before
// any row is given, or reads the very pixels: libtiff stops inflating once a
// strip's rows are full, so a flip whose damage only the stream's check
// shows would otherwise give wrong rows with success.
TEST_F(StrandelTest, EveryBitFlippedInACheckedStripIsRefusedOrHarmless)
{
    struct Kind {
        const char* name;
        uint16_t compression, predictor;
    };
    const Kind kinds[] = {{"deflate", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE},
                          {"deflate-old", COMPRESSION_DEFLATE, PREDICTOR_NONE},
                          {"deflate+predictor", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL}};
    const int w = 48, h = 24;
    std::vector<uint8_t> px(size_t(w) * h);   // a smooth dome, as phase images are
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t(200 - ((x - 24) * (x - 24) + (y - 12) * (y - 12)) / 4);
    for (const Kind& k : kinds) {
        const std::string path = (dir / "coded.tif").string();
        const CodedFile f = WriteCoded(path, k.compression, k.predictor, w, h, 8, px);
        ASSERT_EQ(f.stripAt.size(), 3u) << k.name;
        ASSERT_EQ(ReadRows(path).pixels, px) << k.name;
        for (const size_t strip : {size_t(1), size_t(2)}) {
            ASSERT_GT(f.stripBytes[strip], 8u) << k.name;
            int refused = 0, wrong = 0;
            for (uint64_t bit = 0; bit < 8 * f.stripBytes[strip]; ++bit) {
                auto bad = f.bytes;
                bad[size_t(f.stripAt[strip] + bit / 8)] ^= uint8_t(1u << (bit % 8));
                tf::Write(path, bad);
                const RowRead r = ReadRows(path);
                if (r.status != STRANDEL_OK) {
                    ++refused;
                    EXPECT_EQ(r.status, STRANDEL_ERR_READ) << k.name << " strip " << strip << " bit " << bit;
                    EXPECT_TRUE(r.pixels.empty()) << k.name << " strip " << strip << " bit " << bit;
                } else if (r.pixels != px) {
                    ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << k.name << " strip " << strip << ": flips read as other pixels with success";
            EXPECT_GT(refused, 0) << k.name << " strip " << strip;
        }
    }
}

// A strip too large to inflate whole is inflated in pieces, under the same
// rules as a whole one: read exactly, with or without the predictor, and
// refused with no row given when its check fails, or when its stream holds
// one row more than the header declares or ends one row short of it.
TEST_F(StrandelTest, AStripTooLargeToInflateWholeIsHeldToTheSameRules)
{
    const int w = 4096, h = int(strandel::kWholeStripBytes / uint64_t(w)) + 37;
    const std::vector<uint8_t> px = tf::Pattern(w, h, 8);
    const std::string path = (dir / "large.tif").string();
    for (const uint16_t predictor : {uint16_t(PREDICTOR_NONE), uint16_t(PREDICTOR_HORIZONTAL)}) {
        const CodedFile f = WriteCoded(path, COMPRESSION_ADOBE_DEFLATE, predictor, w, h, h, px);
        ASSERT_EQ(f.stripAt.size(), 1u);
        const RowRead intact = ReadRows(path);
        EXPECT_EQ(intact.status, STRANDEL_OK) << predictor;
        EXPECT_TRUE(intact.inOrder && intact.pixels == px) << predictor;
        auto bad = f.bytes;
        bad[size_t(f.stripAt[0] + f.stripBytes[0] - 1)] ^= 0x01;   // the check's last byte
        tf::Write(path, bad);
        const RowRead r = ReadRows(path);
        EXPECT_EQ(r.status, STRANDEL_ERR_READ) << predictor;
        EXPECT_TRUE(r.pixels.empty()) << predictor;
    }
    std::vector<uint8_t> stream(compressBound(uLong(px.size())));
    uLongf n = uLongf(stream.size());
    ASSERT_EQ(compress2(stream.data(), &n, px.data(), uLong(px.size()), 6), Z_OK);
    stream.resize(n);
    for (const int declared : {h - 1, h + 1}) {
        tf::Layout l;
        l.width = uint32_t(w);
        l.length = uint32_t(declared);
        l.compression = COMPRESSION_ADOBE_DEFLATE;
        l.strips = {stream};
        tf::Write(path, tf::BuildTiff(l));
        const RowRead r = ReadRows(path);
        EXPECT_EQ(r.status, STRANDEL_ERR_READ) << declared << " rows declared, " << h << " in the stream";
        EXPECT_TRUE(r.pixels.empty()) << declared;
    }
}

// A valid image with a gigabyte after it (a sparse file): read exactly, and
// only its strips are read.
TEST_F(StrandelTest, AnImagePaddedToAGigabyteReadsOnlyItsStrips)
{
    for (const tf::Compression& c : tf::Compressions()) {
        const int w = 97, h = 64;
        const auto px = tf::Pattern(w, h, c.bits);
        const std::string intact = (dir / "intact.tif").string();
        tf::Write(intact, tf::ValidTiff(c, w, h, px, 16));
        const std::string path = (dir / "padded.tif").string();
        testsupport::MakeSparseFile(path, testsupport::ReadBytes(intact), int64_t(1) << 30);
        const auto expected = Expected(c, px, intact);
        const int64_t peak = testsupport::PeakBytes([&] {
            const RowRead r = ReadRows(path);
            return r.status == STRANDEL_OK && r.inOrder && r.pixels == expected;
        });
        EXPECT_GE(peak, 0) << c.name << ": read exactly";
        EXPECT_LT(peak, kPeakBound) << c.name;
    }
}

// A strip whose byte count runs far past what its rows can take (64 MB, in
// a file that holds them: holes after the strip) comes with libtiff's
// notice "Too large strip byte count": the library reads the strip only as
// far as its rows can need, the image kernel too, and the data is whole.
// Read exactly, within a bounded peak of memory, in every compression.
TEST_F(StrandelTest, AByteCountFarPastItsRowsIsReadOnlyAsFarAsTheyNeed)
{
    for (const tf::Compression& c : tf::Compressions()) {
        const int w = 97, h = 64;
        const auto px = tf::Pattern(w, h, c.bits);
        const std::string intact = (dir / "intact.tif").string();
        std::vector<uint8_t> file = tf::ValidTiff(c, w, h, px, h);
        tf::Write(intact, file);
        const size_t at = tf::FirstByteCountOffset(file);
        const uint32_t count = 64u << 20;
        for (int k = 0; k < 4; ++k) file[at + size_t(k)] = uint8_t(count >> (8 * k));
        const std::string path = (dir / "long_count.tif").string();
        testsupport::MakeSparseFile(path, file, int64_t(count) + int64_t(file.size()));
        const auto expected = Expected(c, px, intact);
        const int64_t peak = testsupport::PeakBytes([&] {
            const RowRead r = ReadRows(path);
            return r.status == STRANDEL_OK && r.inOrder && r.pixels == expected;
        });
        EXPECT_GE(peak, 0) << c.name << ": read exactly";
        EXPECT_LT(peak, kPeakBound) << c.name;
    }
}

// A strip of megabytes whose byte count runs ten times past its rows (holes
// after the strip in the file): its bytes are read only as far as its stream
// goes, so the read costs about its rows, not the count; whole strips and
// those inflated in pieces alike, the predictor undone and the fill order
// reversed as for any strip.
TEST_F(StrandelTest, AStripsMemoryGrowsWithItsStreamNotItsByteCount)
{
    const struct {
        int width, length;
        uint16_t predictor, fill;
    } cases[] = {
        {1024, 8192, PREDICTOR_NONE, FILLORDER_MSB2LSB},
        {1024, 8192, PREDICTOR_HORIZONTAL, FILLORDER_LSB2MSB},
        {4096, int(strandel::kWholeStripBytes / 4096) + 8, PREDICTOR_HORIZONTAL, FILLORDER_LSB2MSB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length));
        std::vector<uint8_t> px(size_t(c.width) * size_t(c.length));
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i / size_t(c.width)) ^ (i % 251));
        const std::string path = (dir / "long_strip.tif").string();
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(c.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(c.length));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, c.predictor);
        TIFFSetField(tif, TIFFTAG_FILLORDER, c.fill);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(c.length));
        std::vector<uint8_t> line(size_t(c.width));   // a predictor codes the row it is given in place
        for (int y = 0; y < c.length; ++y) {
            std::copy_n(px.begin() + long(y) * c.width, c.width, line.begin());
            ASSERT_EQ(TIFFWriteScanline(tif, line.data(), uint32_t(y), 0), 1);
        }
        TIFFClose(tif);
        std::vector<uint8_t> file = testsupport::ReadBytes(path);
        const size_t at = tf::FirstByteCountOffset(file);
        const uint32_t count = uint32_t(10 * px.size());
        for (int k = 0; k < 4; ++k) file[at + size_t(k)] = uint8_t(count >> (8 * k));
        testsupport::MakeSparseFile(path, file, int64_t(count) + int64_t(file.size()));
        struct Check {
            const std::vector<uint8_t>* px;
            size_t width;
            bool same = true;
        } check {&px, size_t(c.width)};
        const int64_t peak = testsupport::PeakBytes([&] {
            StrandelRowReader reader {};
            reader.context = &check;
            reader.row = [](void* k, uint32_t y, const uint8_t* p) {
                auto* self = static_cast<Check*>(k);
                self->same = self->same && std::equal(p, p + self->width, self->px->begin() + long(y * self->width));
                return 1;
            };
            int32_t status = -1;
            std::free(ReadTIFFRows(path.c_str(), &reader, &status));
            return status == STRANDEL_OK && check.same;
        });
        EXPECT_GE(peak, 0) << "read exactly";
        EXPECT_LT(peak, int64_t(px.size()) + (16 << 20)) << "for " << px.size() << " bytes of rows";
    }
}

// LZW of the earliest writers (codes low bit first) comes with libtiff's
// notice "Old-style LZW codes": the data is whole, and read as it is.
TEST_F(StrandelTest, OldStyleLzwIsReadAsItIs)
{
    const int w = 16, h = 12;
    const auto px = tf::Pattern(w, h, 8);
    tf::Layout l;
    l.width = w;
    l.length = h;
    l.compression = COMPRESSION_LZW;
    l.strips.push_back(tf::OldStyleLzwStrip(px));
    l.text = "old";
    const std::string path = (dir / "old_lzw.tif").string();
    tf::Write(path, tf::BuildTiff(l));
    const RowRead r = ReadRows(path);
    EXPECT_EQ(r.status, STRANDEL_OK);
    EXPECT_EQ(r.pixels, px);
}

// A last Deflate strip of fewer rows than the others, as some writers store
// it: padded up to the rows every strip declares it is read as libtiff reads
// it (its own rows kept, its check verified on all it holds); padded past
// them, or with a check that fails, it is damaged.
TEST_F(StrandelTest, ALastDeflateStripPaddedToTheDeclaredRowsIsRead)
{
    const int w = 16, h = 10, perStrip = 4;
    const tf::Compression& deflate = tf::ByName("deflate");
    const auto px = tf::Pattern(w, h + perStrip, 8);   // rows past the image are the padding
    const struct {
        const char* name;
        int lastRows;        // rows the last strip's stream holds (the image has 2)
        bool breakCheck;
        bool read;
    } cases[] = {
        {"its own rows", 2, false, true},
        {"padded to the declared rows", perStrip, false, true},
        {"padded to the declared rows, check failing", perStrip, true, false},
        {"padded past the declared rows", perStrip + 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tf::Layout l;
        l.width = w;
        l.length = h;
        l.compression = deflate.code;
        l.rowsPerStrip = perStrip;
        for (int first = 0; first < h; first += perStrip) {
            const int rows = first + perStrip < h ? perStrip : c.lastRows;
            const std::vector<uint8_t> part(px.begin() + first * w, px.begin() + (first + rows) * w);
            l.strips.push_back(tf::EncodeStrip(deflate, w, rows, part));
        }
        if (c.breakCheck) l.strips.back().back() ^= 1;
        const std::string path = (dir / "padded.tif").string();
        tf::Write(path, tf::BuildTiff(l));
        const RowRead r = ReadRows(path);
        EXPECT_EQ(r.status, c.read ? STRANDEL_OK : STRANDEL_ERR_READ);
        if (c.read) EXPECT_EQ(r.pixels, std::vector<uint8_t>(px.begin(), px.begin() + h * w));
    }
}

// Compressions whose data the library cannot bound or does not read are
// refused as files that cannot be opened, whatever libtiff could make of them.
TEST_F(StrandelTest, OtherCompressionsAreRefused)
{
    const uint16_t others[] = {COMPRESSION_OJPEG, COMPRESSION_CCITTRLEW, COMPRESSION_NEXT, COMPRESSION_THUNDERSCAN,
                               COMPRESSION_PIXARLOG, COMPRESSION_JBIG, COMPRESSION_LZMA, COMPRESSION_ZSTD,
                               COMPRESSION_WEBP, COMPRESSION_LERC, 12345};
    for (const uint16_t code : others) {
        tf::Layout l;
        l.width = 16;
        l.length = 4;
        l.compression = code;
        l.strips.push_back(std::vector<uint8_t>(64, 0));
        const std::string path = (dir / "other.tif").string();
        tf::Write(path, tf::BuildTiff(l));
        EXPECT_EQ(GetTIFFCols(path.c_str()), 0) << code;
        EXPECT_EQ(ReadRows(path).status, STRANDEL_ERR_OPEN) << code;
    }
}

// A path that turns into a pipe between any look at it and the open never
// holds a read: every read ends, refused or read, while another thread keeps
// swapping the path between an image and a pipe. (A read that hangs ends the
// test through the guard.)
TEST_F(StrandelTest, APathSwappedForAPipeNeverHoldsTheRead)
{
    testsupport::HangGuard guard(300);
    auto px = Ramp(8, 8);
    const std::string image = (dir / "image.tif").string(), path = (dir / "swap.tif").string();
    ASSERT_EQ(WriteTIFFFile(image.c_str(), 8, 8, "x", px.data()), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        const std::string fifo = (dir / "fifo.tmp").string(), copy = (dir / "copy.tmp").string();
        for (int i = 0; !stop; ++i) {
            if (i % 2) {
                ::mkfifo(fifo.c_str(), 0600);
                std::rename(fifo.c_str(), path.c_str());
            } else {
                ::link(image.c_str(), copy.c_str());
                std::rename(copy.c_str(), path.c_str());
            }
            ++swaps;
        }
    });
    while (swaps < 2) std::this_thread::yield();   // the path exists and changes from here on
    int read = 0, refused = 0;
    for (int i = 0; i < 1000000 && (read < 500 || refused < 500); ++i) {
        std::vector<uint8_t> buf(px.size());
        int32_t status = -1;
        Text t(ReadTIFFFileSized(path.c_str(), buf.data(), buf.size(), &status));
        if (status == STRANDEL_OK) {
            EXPECT_EQ(buf, px);
            ++read;
        } else {
            EXPECT_EQ(status, STRANDEL_ERR_OPEN);
            ++refused;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

TEST(StrandelMisc, TestFunAndRawImage)
{
    Text t(TestFun());
    EXPECT_EQ(t.str(), "test is passed");
    const testsupport::TempDir dir("strandel-raw");
    const std::string path = dir.file("strandel_raw.bin");
    {
        std::ofstream f(path, std::ios::binary);
        for (int i = 0; i < 12; ++i) f.put(char(i));
    }
    std::vector<uint8_t> buf(12, 0);
    ReadRawImage(path.c_str(), 4, 3, buf.data());
    for (int i = 0; i < 12; ++i) EXPECT_EQ(buf[i], i);
    std::vector<uint8_t> untouched(4, 5);
    ReadRawImage("/nonexistent/raw.bin", 2, 2, untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(4, 5));
}

} // namespace

namespace {

// What the library writes to one of the standard streams (1 or 2) while
// `body` runs.
std::string Captured(int stream, const std::function<void()>& body, const fs::path& scratch)
{
    std::fflush(nullptr);
    const std::string file = (scratch / ("stream" + std::to_string(stream))).string();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int saved = ::dup(stream);
    ::dup2(fd, stream);
    body();
    std::fflush(nullptr);
    ::dup2(saved, stream);
    ::close(saved);
    ::close(fd);
    return testsupport::ReadText(file);
}

} // namespace

// Warnings and errors go to standard error: a command-line caller's results
// on standard output stay its own.
TEST_F(StrandelTest, DiagnosticsGoToStandardErrorNeverStandardOutput)
{
    tifffixtures::Layout l;
    l.width = 4;
    l.length = 2;
    l.strips = {std::vector<uint8_t>(8, 3)};
    std::vector<uint8_t> noSpp = tifffixtures::BuildTiff(l);
    // Tag 277 (SamplesPerPixel) becomes 276, a tag no reader knows.
    const size_t ifd = size_t(noSpp[4]) | size_t(noSpp[5]) << 8;
    bool patched = false;
    for (size_t i = 0, n = size_t(noSpp[ifd]) | size_t(noSpp[ifd + 1]) << 8; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (noSpp[e] == 277 % 256 && noSpp[e + 1] == 277 / 256) noSpp[e] = 276 % 256, patched = true;
    }
    ASSERT_TRUE(patched);
    const std::string path = (dir / "nospp_msk.tif").string();
    tifffixtures::Write(path, noSpp);
    std::vector<uint8_t> px(8, 0);
    const std::string missing = (dir / "no/such/folder/x.tif").string();
    auto diagnose = [&] {
        int32_t status = -1;
        Text t(ReadTIFFFileSized(path.c_str(), px.data(), px.size(), &status));
        EXPECT_EQ(status, STRANDEL_OK);
        EXPECT_EQ(WriteTIFFFile(missing.c_str(), 2, 2, "", px.data()), STRANDEL_ERR_OPEN);
        ReadRawImage(missing.c_str(), 2, 2, px.data());
    };
    EXPECT_EQ(Captured(1, diagnose, dir), "");
    const std::string err = Captured(2, diagnose, dir);
    for (const std::string line : {"Warning SamplesPerPixel tag missing: " + path + "\n",
                                   "Error opening output file: " + missing + ": No such file or directory\n",
                                   "Can not open the image file: " + missing + ": No such file or directory\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << " in " << err;
}

// Every message names the file it is about, as the user knows it, with the
// reason in words: a name the ".tif" rule completed is named completed, a
// folder or a pipe in a file's place says so, and an image written through
// a descriptor of the process names the file that descriptor is open on,
// never "/proc/self/fd/N".
TEST_F(StrandelTest, EveryMessageNamesTheFileAndTheReason)
{
    testsupport::HangGuard guard;   // a pipe that would be waited on ends the test, not the run
    const std::string folder = (dir / "folder.tif").string();
    fs::create_directories(folder);
    const std::string pipe = (dir / "pipe.raw").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string plain = (dir / "gone" / "plain").string();
    std::vector<uint8_t> px(4, 1);
    const int held = ::open((dir / "held.tif").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    const std::string heldName = "/proc/self/fd/./" + std::to_string(held);
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string says;
    } cases[] = {
        {"a folder in the file's place", [&] { WriteTIFFFile(folder.c_str(), 2, 2, "", px.data()); },
         "Error opening output file: " + folder + ": Is a directory\n"},
        {"a name completed with .tif", [&] { WriteTIFFFile(plain.c_str(), 2, 2, "", px.data()); },
         "Error opening output file: " + plain + ".tif: No such file or directory\n"},
        {"a descriptor open for reading only", [&] { WriteTIFFFile(heldName.c_str(), 2, 2, "", px.data()); },
         "Error opening output file: " + (dir / "held.tif").string() + ": Bad file descriptor\n"},
        {"a raw image that is a folder", [&] { ReadRawImage(folder.c_str(), 2, 2, px.data()); },
         "Can not open the image file: " + folder + ": Is a directory\n"},
        {"a raw image that is a pipe", [&] { ReadRawImage(pipe.c_str(), 2, 2, px.data()); },
         "Can not open the image file: " + pipe + ": not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = Captured(2, c.call, dir);
        EXPECT_EQ(err, c.says);
        EXPECT_EQ(err.find("/proc/"), std::string::npos);
    }
    ::close(held);
}

// A writer hands the library its temporary file by the descriptor's name:
// the image goes through that descriptor, so a process that may open no
// more files still writes it, and nothing is said.
TEST_F(StrandelTest, AnImageWrittenThroughADescriptorNeedsNoNewOne)
{
    const std::string path = (dir / "through_ph.tif").string();
    const std::vector<uint8_t> px = Ramp(9, 5);
    const std::string err = Captured(2, [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            // No descriptor above this one can be opened.
            const rlimit limit{rlim_t(fd + 1), rlim_t(fd + 1)};
            if (fd < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
            const std::string name = "/proc/self/fd/./" + std::to_string(fd);
            const int32_t status = WriteTIFFFile(name.c_str(), 9, 5, "through", px.data());
            std::fflush(nullptr);
            ::_exit(status == STRANDEL_OK ? 0 : 1);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }, dir);
    EXPECT_EQ(err, "");
    std::vector<uint8_t> back(px.size(), 0);
    int32_t status = -1;
    Text t(ReadTIFFFileSized(path.c_str(), back.data(), back.size(), &status));
    EXPECT_EQ(status, STRANDEL_OK);
    EXPECT_EQ(t.str(), "through");
    EXPECT_EQ(back, px);
}

// ---------------------------------------------------------------- how samples show

namespace {

namespace tfx = tifffixtures;

// A read through the row interface that is told how the samples show.
struct ShownRead {
    int32_t status = -1;
    bool told = false;
    StrandelSamples samples {};
    uint32_t width = 0;
    std::vector<uint8_t> pixels;
};

ShownRead ReadTelling(const std::string& path, bool asShown, bool takeSamples = true)
{
    ShownRead r;
    StrandelRowReader reader{};
    reader.context = &r;
    reader.size = [](void* c, uint32_t w, uint32_t) {
        static_cast<ShownRead*>(c)->width = w;
        return 1;
    };
    reader.row = [](void* c, uint32_t, const uint8_t* px) {
        auto* self = static_cast<ShownRead*>(c);
        self->pixels.insert(self->pixels.end(), px, px + self->width);
        return 1;
    };
    reader.samples = takeSamples ? [](void* c, const StrandelSamples* s) {
        auto* self = static_cast<ShownRead*>(c);
        self->told = true;
        self->samples = *s;
        return 1;
    } : [](void*, const StrandelSamples*) { return 0; };
    reader.asShown = asShown ? 1 : 0;
    Text t(ReadTIFFRows(path.c_str(), &reader, &r.status));
    return r;
}

} // namespace

// Every depth, photometric interpretation and palette other programs write
// (Group 3 and 4 fax copies stored min-is-white among them): the reader is
// told the depth, whether every value shows as a grey and whether each
// sample is the grey level it shows (8 bits, min-is-black or the grey
// identity palette: phase values); read as it shows, each pixel is the grey
// level a viewer shows (black 0, white 255), and a palette with colour, or
// samples that are signed or floating point, is refused. Read raw, the
// samples come as they are stored.
TEST_F(StrandelTest, EachPictureTellsHowItsSamplesShowAndIsReadAsItShows)
{
    const int w = 11, h = 5;
    const struct {
        const char* name;
        int bits;
        uint16_t photometric, compression;
        std::vector<uint16_t> palette;
        bool grey, levels;
        uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    } cases[] = {
        {"8-bit min-is-black", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, {}, true, true},
        {"8-bit min-is-black deflate", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, {}, true, true},
        {"8-bit min-is-white", 8, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, {}, true, false},
        {"8-bit grey identity palette", 8, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, tfx::GreyPalette(8), true, true},
        {"8-bit reversed grey palette", 8, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, tfx::GreyPalette(8, true), true, false},
        {"8-bit colour palette", 8, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, tfx::ColourPalette(8), false, false},
        {"8-bit palette whose red and green agree but not blue", 8, PHOTOMETRIC_PALETTE, COMPRESSION_NONE,
         [] {
             std::vector<uint16_t> p = tfx::GreyPalette(8);
             p[2 * 256 + 1] = 65535;   // entry 1 blue
             return p;
         }(),
         false, false},
        {"4-bit min-is-black", 4, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, {}, true, false},
        {"4-bit min-is-white packbits", 4, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, {}, true, false},
        {"4-bit grey palette", 4, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, tfx::GreyPalette(4), true, false},
        {"1-bit min-is-black", 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, {}, true, false},
        {"1-bit min-is-white group 4", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, {}, true, false},
        {"1-bit min-is-white group 3", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, {}, true, false},
        {"1-bit min-is-white deflate", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE, {}, true, false},
        {"8-bit signed", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, {}, false, false, SAMPLEFORMAT_INT},
        {"8-bit floating point deflate", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, {}, false, false,
         SAMPLEFORMAT_IEEEFP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tfx::Picture p;
        p.width = w;
        p.length = h;
        p.bits = c.bits;
        p.photometric = c.photometric;
        p.compression = c.compression;
        p.palette = c.palette;
        p.sampleFormat = c.sampleFormat;
        const int most = (1 << c.bits) - 1;
        std::vector<uint8_t> shown;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = (x * 7 + y * 3) % (most + 1);
                p.pixels.push_back(uint8_t(v));
                if (c.photometric == PHOTOMETRIC_PALETTE)
                    shown.push_back(uint8_t(c.palette[size_t(v)] >> 8));
                else
                    shown.push_back(uint8_t(c.photometric == PHOTOMETRIC_MINISWHITE ? 255 - v * 255 / most : v * 255 / most));
            }
        const std::string path = (dir / "shown.tif").string();
        tfx::WritePicture(path, p);

        const ShownRead raw = ReadTelling(path, false);
        EXPECT_EQ(raw.status, STRANDEL_OK);
        EXPECT_TRUE(raw.told);
        EXPECT_EQ(raw.samples.bits, c.bits);
        EXPECT_EQ(raw.samples.photometric, c.photometric);
        EXPECT_EQ(raw.samples.grey != 0, c.grey);
        EXPECT_EQ(raw.samples.levels != 0, c.levels);
        EXPECT_EQ(raw.pixels, p.pixels);

        const ShownRead asShown = ReadTelling(path, true);
        if (c.grey) {
            EXPECT_EQ(asShown.status, STRANDEL_OK);
            EXPECT_EQ(asShown.pixels, shown);
        } else {
            EXPECT_EQ(asShown.status, STRANDEL_ERR_FORMAT);
            EXPECT_TRUE(asShown.pixels.empty());
        }
        const ShownRead refused = ReadTelling(path, false, false);
        EXPECT_EQ(refused.status, STRANDEL_ERR_FORMAT) << "a reader that does not take the samples gets no row";
        EXPECT_TRUE(refused.pixels.empty());
    }
}

// ---------------------------------------------------------------- read once

namespace {

// A read whose row reader, at the first row, rewrites one byte of the file
// in place (through a descriptor of its own, the way another program would).
struct RewritingRead {
    std::string path;
    uint64_t at = 0;
    uint8_t flip = 0;
    uint32_t width = 0;
    int32_t status = -1;
    std::vector<uint8_t> pixels;
};

void ReadWhileRewriting(RewritingRead& r)
{
    StrandelRowReader reader{};
    reader.context = &r;
    reader.size = [](void* c, uint32_t w, uint32_t) {
        static_cast<RewritingRead*>(c)->width = w;
        return 1;
    };
    reader.row = [](void* c, uint32_t y, const uint8_t* px) {
        auto* self = static_cast<RewritingRead*>(c);
        if (y == 0) {
            const int fd = ::open(self->path.c_str(), O_RDWR | O_CLOEXEC);
            uint8_t b = 0;
            if (fd >= 0 && ::pread(fd, &b, 1, off_t(self->at)) == 1) {
                b ^= self->flip;
                if (::pwrite(fd, &b, 1, off_t(self->at)) != 1) ADD_FAILURE() << "no rewrite";
            }
            if (fd >= 0) ::close(fd);
        }
        self->pixels.insert(self->pixels.end(), px, px + self->width);
        return 1;
    };
    Text t(ReadTIFFRows(r.path.c_str(), &reader, &r.status));
}

} // namespace

// A file rewritten in place between the read of its strips and the decode
// of their rows (one bit of the last strip flipped by another descriptor
// once the first row is given, in every byte in turn): the rows are those of
// the bytes whose check held, or the read is refused; never rows decoded
// from bytes no check saw.
TEST_F(StrandelTest, AFileRewrittenInPlaceWhileItIsReadNeverGivesUncheckedRows)
{
    const struct {
        const char* name;
        uint16_t predictor;
    } kinds[] = {{"deflate", PREDICTOR_NONE}, {"deflate+predictor", PREDICTOR_HORIZONTAL}};
    const int w = 48, h = 24;
    std::vector<uint8_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t(200 - ((x - 24) * (x - 24) + (y - 12) * (y - 12)) / 4);
    for (const auto& k : kinds) {
        const std::string path = (dir / "rewritten.tif").string();
        const CodedFile f = WriteCoded(path, COMPRESSION_ADOBE_DEFLATE, k.predictor, w, h, 8, px);
        ASSERT_EQ(f.stripAt.size(), 3u) << k.name;
        int wrong = 0, read = 0;
        for (uint64_t at = 0; at < f.stripBytes[2]; ++at) {
            const uint64_t bit = 8 * at + at % 8;   // every byte, each bit position in turn
            tf::Write(path, f.bytes);
            RewritingRead r;
            r.path = path;
            r.at = f.stripAt[2] + at;
            r.flip = uint8_t(1u << (bit % 8));
            ReadWhileRewriting(r);
            if (r.status == STRANDEL_OK) {
                ++read;
                if (r.pixels != px) ++wrong;
            } else {
                EXPECT_EQ(r.status, STRANDEL_ERR_READ) << k.name << " bit " << bit;
            }
        }
        EXPECT_EQ(wrong, 0) << k.name << ": rows decoded from bytes no check saw";
        EXPECT_GT(read, 0) << k.name;
    }
}

namespace {

void SizeLimitEndsTheWriter(int) { ::_exit(77); }

} // namespace

// The exported writer given a plain path, as any caller of the library gives
// it, writes through the system's one writer: a link in a folder everyone
// may write is not written through, a read-only file is not replaced, a write
// past the file-size limit fails and leaves the old file whole (the
// process lives), and a writer that ends in the middle of the image leaves
// the old file whole too. Each write runs in a child process of its own.
TEST_F(StrandelTest, APlainPathIsWrittenThroughTheSystemsOneWriter)
{
    const std::vector<uint8_t> px = Ramp(256, 256);
    struct Case {
        const char* what;
        int status;                  // the child's exit: the status returned, negated, or 77 when it ended
        std::function<std::string(const fs::path& in)> prepare;   // the path written
        std::function<void()> inChild;
    };
    const std::vector<Case> cases = {
        {"a link in a folder everyone may write", -STRANDEL_ERR_OPEN,
         [](const fs::path& in) {
             fs::create_directories(in / "team");
             ::chmod((in / "team").c_str(), 01777);
             fs::create_symlink(in / "old.tif", in / "team" / "planted.tif");
             return (in / "team" / "planted.tif").string();
         },
         [] {}},
        {"a read-only file", -STRANDEL_ERR_OPEN,
         [](const fs::path& in) {
             ::chmod((in / "old.tif").c_str(), 0444);
             return (in / "old.tif").string();
         },
         [] {}},
        {"a write past the file-size limit", -STRANDEL_ERR_WRITE, [](const fs::path& in) { return (in / "old.tif").string(); },
         [] {
             ::signal(SIGXFSZ, SIG_DFL);
             const rlimit limit{4096, 4096};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         }},
        {"a writer ended in the middle of the image", 77, [](const fs::path& in) { return (in / "old.tif").string(); },
         [] {
             ::signal(SIGXFSZ, SizeLimitEndsTheWriter);
             const rlimit limit{4096, 4096};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = dir / ("case" + std::to_string(&c - cases.data()));
        fs::create_directories(in);
        testsupport::WriteBytes((in / "old.tif").string(), {'k', 'e', 'e', 'p'});
        const std::string path = c.prepare(in);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            c.inChild();
            ::_exit(-WriteTIFFFile(path.c_str(), 256, 256, "hdr", px.data()));
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_TRUE(testsupport::ReadText((in / "old.tif").string()) == "keep") << "the old file was written over";
        ::chmod((in / "team").c_str(), 0700);
    }
    // And a file it may replace is replaced whole.
    const std::string path = (dir / "case0" / "old.tif").string();
    ASSERT_EQ(WriteTIFFFile(path.c_str(), 256, 256, "hdr", px.data()), STRANDEL_OK);
    std::vector<uint8_t> back(px.size(), 0);
    int32_t status = -1;
    Text t(ReadTIFFFileSized(path.c_str(), back.data(), back.size(), &status));
    EXPECT_EQ(status, STRANDEL_OK);
    EXPECT_EQ(back, px);
}

