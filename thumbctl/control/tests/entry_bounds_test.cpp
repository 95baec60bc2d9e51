// What a picture costs through every way in: each format the kernel reads,
// drawn here (JPEG coded by cjpeg), whole, cut, cut with a gigabyte of
// zeros after it, whole with a gigabyte after it, and with a declared byte
// count far beyond its data, read by ipidecode (from the file and from
// memory), ipiinfo, norvikel-tool probe, list and grab, and the reader the
// full-size viewer and the splash share. The peak memory of each stays
// within what the same way in takes for the whole picture, never following
// the file's size; a picture whose data ends before its end is refused.
#include "thumbctl/control/loading_host.h"
#include "testsupport/peak_memory.h"
#include "testsupport/testsupport.h"
#include "tools/kfixtures/kfixtures.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kW = 96, kH = 64;
constexpr int64_t kPadded = int64_t(1) << 30;
// Beyond what a way in takes for the whole picture: a format's allowance
// for what it keeps beside its pixels, read and held at most a few times
// (under the address sanitizer, whose quarantine keeps freed blocks, more;
// either is far below the padding).
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kSlack = int64_t(64) << 20;
#else
constexpr int64_t kSlack = int64_t(16) << 20;
#endif

int Level(int x, int y) { return ((x * 7 + y * 3) ^ (x * y)) & 255; }

void Le16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Le32(Bytes& b, uint32_t v) { Le16(b, v & 0xFFFF), Le16(b, v >> 16); }
void Be32(Bytes& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// 8-bit grey BMP, rows bottom up: plain, or run-length coded in runs of
// equal levels with a line end after each row; `sizeImage` 0: the true one.
Bytes Bmp(bool runLength, uint32_t sizeImage = 0)
{
    Bytes data;
    for (int y = kH - 1; y >= 0; --y) {
        for (int x = 0; x < kW;) {
            int n = 1;
            while (runLength && x + n < kW && n < 255 && Level(x + n, y) == Level(x, y)) ++n;
            if (runLength) data.push_back(uint8_t(n));
            data.push_back(uint8_t(Level(x, y)));
            x += n;
        }
        if (runLength) data.insert(data.end(), {0, uint8_t(y == 0 ? 1 : 0)});
    }
    const uint32_t offset = 14 + 40 + 1024;
    Bytes f{'B', 'M'};
    Le32(f, offset + uint32_t(data.size()));
    Le32(f, 0);
    Le32(f, offset);
    for (uint32_t v : {40u, uint32_t(kW), uint32_t(kH)}) Le32(f, v);
    Le16(f, 1);
    Le16(f, 8);
    Le32(f, runLength ? 1 : 0);
    Le32(f, sizeImage ? sizeImage : uint32_t(data.size()));
    for (uint32_t v : {0u, 0u, 256u, 0u}) Le32(f, v);
    for (int k = 0; k < 256; ++k) f.insert(f.end(), {uint8_t(k), uint8_t(k), uint8_t(k), 0});
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// 8-bit PCX with its 256-colour table.
Bytes Pcx()
{
    Bytes f(128, 0);
    f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 8;
    f[8] = kW - 1, f[10] = kH - 1, f[65] = 1, f[66] = kW, f[68] = 1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW;) {
            int n = 1;
            while (x + n < kW && n < 63 && Level(x + n, y) == Level(x, y)) ++n;
            if (n > 1 || Level(x, y) >= 0xC0) f.push_back(uint8_t(0xC0 | n));
            f.push_back(uint8_t(Level(x, y)));
            x += n;
        }
    f.push_back(12);
    for (int k = 0; k < 256; ++k) f.insert(f.end(), {uint8_t(k), uint8_t(k), uint8_t(k)});
    return f;
}

void Chunk(Bytes& f, const char* type, const Bytes& data)
{
    Be32(f, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    f.insert(f.end(), body.begin(), body.end());
    Be32(f, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// 8-bit grey PNG.
Bytes Png()
{
    Bytes raw;
    for (int y = 0; y < kH; ++y) {
        raw.push_back(0);
        for (int x = 0; x < kW; ++x) raw.push_back(uint8_t(Level(x, y)));
    }
    Bytes z(compressBound(uLong(raw.size())));
    uLongf n = uLongf(z.size());
    compress(z.data(), &n, raw.data(), uLong(raw.size()));
    z.resize(n);
    Bytes f{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, head;
    Be32(head, kW);
    Be32(head, kH);
    head.insert(head.end(), {8, 0, 0, 0, 0});
    Chunk(f, "IHDR", head);
    Chunk(f, "IDAT", z);
    Chunk(f, "IEND", {});
    return f;
}

// GIF of 9-bit codes, a clear code before the table would grow.
Bytes Gif()
{
    Bytes f{'G', 'I', 'F', '8', '9', 'a'};
    Le16(f, kW);
    Le16(f, kH);
    f.insert(f.end(), {0xF7, 0, 0});
    for (int k = 0; k < 256; ++k) f.insert(f.end(), {uint8_t(k), uint8_t(k), uint8_t(k)});
    f.push_back(',');
    for (uint32_t v : {0u, 0u, uint32_t(kW), uint32_t(kH)}) Le16(f, v);
    f.insert(f.end(), {0, 8});
    std::vector<int> codes{256};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            codes.push_back(Level(x, y));
            if (codes.size() % 250 == 0) codes.push_back(256);
        }
    codes.push_back(257);
    Bytes packed;
    uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        acc |= uint32_t(c) << bits, bits += 9;
        for (; bits >= 8; bits -= 8, acc >>= 8) packed.push_back(uint8_t(acc));
    }
    if (bits) packed.push_back(uint8_t(acc));
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        f.push_back(uint8_t(n));
        f.insert(f.end(), packed.begin() + long(at), packed.begin() + long(at + n));
    }
    f.insert(f.end(), {0, ';'});
    return f;
}

// 8-bit grey TIFF of one strip, plain or PackBits (a literal run a row),
// the directory after the strip; `stripBytes` 0: the true count.
Bytes Tiff(bool packBits, uint32_t stripBytes = 0)
{
    Bytes strip;
    for (int y = 0; y < kH; ++y) {
        if (packBits) strip.push_back(uint8_t(kW - 1));
        for (int x = 0; x < kW; ++x) strip.push_back(uint8_t(Level(x, y)));
    }
    Bytes f{'I', 'I', 42, 0};
    Le32(f, uint32_t(8 + strip.size()));
    f.insert(f.end(), strip.begin(), strip.end());
    const uint32_t entries[][3] = {{256, 4, kW}, {257, 4, kH}, {258, 3, 8}, {259, 3, packBits ? 32773u : 1u},
                                   {262, 3, 1},  {273, 4, 8},  {277, 3, 1}, {278, 4, kH},
                                   {279, 4, stripBytes ? stripBytes : uint32_t(strip.size())}};
    Le16(f, 9);
    for (const auto& e : entries) {
        Le16(f, e[0]);
        Le16(f, e[1]);
        Le32(f, 1);
        Le32(f, e[2]);
    }
    Le32(f, 0);
    return f;
}

Bytes Jpeg(const std::string& dir)
{
    const std::string head = "P5\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    Bytes pgm(head.begin(), head.end());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) pgm.push_back(uint8_t(Level(x, y)));
    testsupport::WriteBytes(dir + "/src.pgm", pgm);
    int code = 1;
    const std::string log = testsupport::Run({"cjpeg", "-outfile", dir + "/src.jpg", dir + "/src.pgm"}, &code);
    EXPECT_EQ(code, 0) << log;
    return testsupport::ReadBytes(dir + "/src.jpg");
}

struct Picture {
    const char* name;   // its extension names the format for the tools
    Bytes (*make)(const std::string& dir);
    bool endMarked;     // data cut short is refused even with zeros after it
};

Bytes Cgm(const std::string&)
{
    return kfix::CgmContainer({kfix::UncompressedPicture(kfix::PatternBilevel(kW, kH, 5))});
}

const Picture kPictures[] = {
    {"a.jpg", Jpeg, true},
    {"a.png", [](const std::string&) { return Png(); }, true},
    {"a.bmp", [](const std::string&) { return Bmp(false); }, false},
    {"rle.bmp", [](const std::string&) { return Bmp(true); }, true},
    {"a.pcx", [](const std::string&) { return Pcx(); }, true},
    {"a.gif", [](const std::string&) { return Gif(); }, true},
    {"a.tif", [](const std::string&) { return Tiff(false); }, false},
    {"packbits.tif", [](const std::string&) { return Tiff(true); }, false},
    {"a.cgm", Cgm, false},
    // Declared byte counts far beyond the data.
    {"oversize-rle.bmp", [](const std::string&) { return Bmp(true, 0x7FFFFF00u); }, true},
    {"oversize-strip.tif", [](const std::string&) { return Tiff(false, 0x7FFF0000u); }, false},
    {"oversize-packbits.tif", [](const std::string&) { return Tiff(true, 0x7FFF0000u); }, false},
};

void PrintTo(const Picture& p, std::ostream* os) { *os << p.name; }

struct Variant {
    const char* name;
    bool cut;
    bool padded;
};

// Each picture is a test of its own: a way in is a process started for each
// variant, so that the work of one test stays small under any load.
class EntryPoints : public testing::TestWithParam<Picture> {};

TEST_P(EntryPoints, EveryFormatCutOrPaddedCostsWhatItsPictureCan)
{
    testsupport::TempDir dir("entry-bounds");
    const std::string d = dir.path().string() + "/";
    const Picture& picture = GetParam();
    const struct {
        std::string name;
        Bytes bytes;
        bool endMarked;
    } p = {picture.name, picture.make(dir.path().string()), picture.endMarked};
    const Variant variants[] = {{"cut", true, false}, {"cut and padded", true, true}, {"padded", false, true}};
    auto tool = [](const char* name) { return testsupport::Quoted(testsupport::BinDir() + "/" + name); };
    auto format = [](const std::string& name) {
        const std::string ext = name.substr(name.rfind('.') + 1);
        return ext == "jpg" ? "5" : ext == "png" ? "44" : ext == "bmp" ? "7" : ext == "pcx" ? "40"
             : ext == "gif" ? "6" : ext == "tif" ? "4" : "45";
    };
    const std::string whole = d + "whole-" + p.name, path = d + p.name;
    testsupport::WriteBytes(whole, p.bytes);
    // The ways in, each a command on a file.
    const std::vector<std::string> commands = {
        tool("ipidecode") + " {} " + format(p.name),
        tool("ipidecode") + " {} " + format(p.name) + " --memory",
        tool("ipiinfo") + " {}",
        tool("norvikel-tool") + " probe {}",
        tool("norvikel-tool") + " list --source items --path {}",
        tool("norvikel-tool") + " grab --source items --path {} " + testsupport::Quoted(d + "grab.png"),
    };
    auto run = [](std::string command, const std::string& file, int* exit) {   // {} = the file, quoted
        command.replace(command.find("{}"), 2, testsupport::Quoted(file));
        return testsupport::CommandPeakBytes(command + " >/dev/null 2>&1", exit);
    };
    // The reader of the full-size viewer and the splash, in a child process.
    auto viewer = [](const std::string& file, bool* shown) {
        int error = 0;
        *shown = testsupport::PeakBytes([&] { return !thumbctl::ReadPictureFile(file, &error).isNull(); }) >= 0;
        return testsupport::PeakBytes([&] {
            thumbctl::ReadPictureFile(file, &error);
            return true;
        });
    };
    std::vector<int64_t> wholePeak;
    for (const std::string& c : commands) {
        int exit = -1;
        wholePeak.push_back(run(c, whole, &exit));
        EXPECT_GT(wholePeak.back(), 0) << c;
    }
    bool shownWhole = false;
    const int64_t viewerWhole = viewer(whole, &shownWhole);
    EXPECT_GT(viewerWhole, 0);
    for (const Variant& v : variants) {
        Bytes head = p.bytes;
        if (v.cut) head.resize(head.size() / 2);
        if (v.padded)
            testsupport::MakeSparseFile(path, head, kPadded);
        else
            testsupport::WriteBytes(path, head);
        for (size_t i = 0; i < commands.size(); ++i) {
            SCOPED_TRACE(p.name + " " + v.name + ": " + commands[i]);
            int exit = -1;
            const int64_t peak = run(commands[i], path, &exit);
            EXPECT_GT(peak, 0);
            EXPECT_LT(peak, wholePeak[i] + kSlack);
            // (ipiinfo reads the header alone and shows no picture.)
            if (v.cut && p.endMarked && commands[i].find("ipiinfo") == std::string::npos) EXPECT_EQ(exit, 1);
        }
        SCOPED_TRACE(p.name + " " + v.name + ": the viewer's reader");
        bool shown = false;
        const int64_t peak = viewer(path, &shown);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, viewerWhole + kSlack);
        if (v.cut && p.endMarked) EXPECT_FALSE(shown);
    }
}

// The test's name for a picture: its file name in letters and digits.
std::string PictureName(const testing::TestParamInfo<Picture>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(EachFormat, EntryPoints, testing::ValuesIn(kPictures), PictureName);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
