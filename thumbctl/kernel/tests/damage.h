/*
 * Collects sample files and makes damaged copies of them for the mutation tests. AllSamples reads
 * every regular file under the source fixtures directory in sorted order and then calls
 * MakeToolSamples. MakeToolSamples runs shell commands into the given TempDir and appends each
 * file that was made, followed by two files from the kfix builders. FormatOfName tags each sample
 * with a decode format, chosen by its extension. Mutations turns the bytes of one sample into a
 * repeatable list of damaged copies, so a failure can be reproduced from the sample and the seed.
 */
#pragma once
// The damaged-file sweep shared by the mutation tests: sample files of every
// format the kernel reads (the committed fixtures, small files made by
// ImageMagick, tiffcp and cjpeg at test start, and the kernel's own
// builders), and deterministic damage to each: truncations, bit flips with
// a fixed seed, and 32-bit fields set to extreme values.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "tools/kfixtures/kfixtures.h"

namespace kdamage {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kFormatKol1 = -215;  // imported, not decoded
// These are all the decode format numbers FormatOfName can return, apart from kFormatKol1 and 0.
constexpr int kAllFormats[] = {4, 5, 6, 7, 40, 44, 45};

// One sample file. name is either the path relative to the fixtures root or the file name a tool
// job wrote. bytes holds the whole file, or only its first 64 KB for a large fixture.
struct Sample {
    std::string name;
    int format;  // decode format, kFormatKol1, or 0 (unknown: every format)
    Bytes bytes;
};

// The extension is lowercased before the lookup, so "A.TIF" gives ".tif" and then 4. Only the last
// extension counts. A name with no extension, or with one that is not listed, gives 0.
inline int FormatOfName(const std::string& name)
{
    std::string ext = fs::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::map<std::string, int> kByExt = {
        {".tif", 4}, {".tiff", 4}, {".jpg", 5}, {".jpeg", 5}, {".gif", 6}, {".bmp", 7}, {".dib", 7},
        {".pcx", 40}, {".png", 44}, {".cgmc", 45}, {".kol1", kFormatKol1}};
    auto it = kByExt.find(ext);
    return it == kByExt.end() ? 0 : it->second;
}

// Small files of every format the kernel reads, made by the reference tools.
inline void MakeToolSamples(const testsupport::TempDir& dir, std::vector<Sample>* out)
{
    // Each job writes into this directory under its own name, and ReadBytes reads the file back by
    // that same name.
    const std::string d = dir.path().string() + "/";
    // The order matters: the g4, g3, packbits and pages jobs read mono.tif and grey.tif, so the
    // jobs that make those two files must run first.
    const std::vector<std::pair<std::string, std::string>> jobs = {
        {"grey8.bmp", "convert -size 13x7 gradient:black-white -depth 8 -type grayscale BMP3:" + testsupport::Quoted(d + "grey8.bmp")},
        {"rgb24.bmp", "convert -size 9x5 gradient:red-blue -type truecolor BMP3:" + testsupport::Quoted(d + "rgb24.bmp")},
        {"mono1.bmp", "convert -size 19x6 pattern:checkerboard -monochrome BMP3:" + testsupport::Quoted(d + "mono1.bmp")},
        {"pal4.bmp", "convert -size 11x6 plasma:fractal -seed 3 -colors 12 -type palette BMP3:" + testsupport::Quoted(d + "pal4.bmp")},
        {"rle8.bmp", "convert -size 21x6 gradient:black-white -colors 40 -type palette -compress rle BMP3:" + testsupport::Quoted(d + "rle8.bmp")},
        {"plain.tif", "convert -size 12x7 gradient:red-blue -depth 8 -compress none " + testsupport::Quoted(d + "plain.tif")},
        {"grey.tif", "convert -size 12x7 gradient:black-white -depth 8 -type grayscale -compress none " + testsupport::Quoted(d + "grey.tif")},
        {"mono.tif", "convert -size 33x9 pattern:checkerboard -monochrome -depth 1 -compress none " + testsupport::Quoted(d + "mono.tif")},
        {"g4.tif", "tiffcp -c g4 " + testsupport::Quoted(d + "mono.tif") + " " + testsupport::Quoted(d + "g4.tif")},
        {"g3.tif", "tiffcp -c g3:2d " + testsupport::Quoted(d + "mono.tif") + " " + testsupport::Quoted(d + "g3.tif")},
        {"packbits.tif", "tiffcp -c packbits -r 3 " + testsupport::Quoted(d + "grey.tif") + " " + testsupport::Quoted(d + "packbits.tif")},
        {"pages.tif", "tiffcp " + testsupport::Quoted(d + "grey.tif") + " " + testsupport::Quoted(d + "mono.tif") + " " + testsupport::Quoted(d + "pages.tif")},
        {"grey.png", "convert -size 10x6 gradient:black-white -depth 8 -type grayscale " + testsupport::Quoted(d + "grey.png")},
        {"rgba.png", "convert -size 10x6 gradient:red-none " + testsupport::Quoted(d + "rgba.png")},
        {"pal.png", "convert -size 10x6 gradient:red-blue -colors 5 -type palette PNG8:" + testsupport::Quoted(d + "pal.png")},
        {"interlaced.png", "convert -size 10x6 gradient:red-blue -interlace PNG " + testsupport::Quoted(d + "interlaced.png")},
        {"colour.jpg", "convert -size 17x11 gradient:red-blue -depth 8 ppm:- | cjpeg -quality 70 > " + testsupport::Quoted(d + "colour.jpg")},
        {"grey.jpg", "convert -size 17x11 gradient:black-white -depth 8 pgm:- | cjpeg -grayscale -restart 1 > " + testsupport::Quoted(d + "grey.jpg")},
        {"rgb.pcx", "convert -size 9x5 gradient:red-blue -type truecolor " + testsupport::Quoted(d + "rgb.pcx")},
        {"pal.pcx", "convert -size 9x5 gradient:red-blue -colors 7 -type palette " + testsupport::Quoted(d + "pal.pcx")},
        {"pic.gif", "convert -size 9x5 gradient:red-blue " + testsupport::Quoted(d + "pic.gif")},
    };
    for (const auto& job : jobs) {
        // A sample is kept only when its command ended with code 0 and left a non-empty file. A
        // failed job therefore drops its sample instead of stopping the sweep.
        int code = 1;
        testsupport::Shell(job.second, &code);
        Bytes b = testsupport::ReadBytes(d + job.first);
        if (code == 0 && !b.empty()) out->push_back({job.first, FormatOfName(job.first), b});
    }
    // The kernel's own formats, from their builders.
    const kfix::Bilevel pic = kfix::PatternBilevel(21, 9, 2);
    out->push_back({"built.kol1", kFormatKol1, kfix::Kol1File(21, 9, kfix::EncodeRunPlane(pic, {3}), 0xF4)});
    // Both built samples come from the same 21x9 pattern. The first is a Kol1 file made from its
    // run-coded plane. The second is a CGMC container whose first picture is marked continued,
    // with piece 40, and is followed by a second uncompressed picture.
    kfix::CgmPicture p = kfix::UncompressedPicture(pic);
    p.continued = true;
    p.continuationPiece = 40;
    out->push_back({"built.cgmc", 45, kfix::CgmContainer({p, kfix::UncompressedPicture(pic)})});
}

inline std::vector<Sample> AllSamples(const testsupport::TempDir& dir)
{
    std::vector<Sample> out;
    // A missing fixtures directory gives no fixture samples rather than an error; the tool samples
    // and built samples are still added.
    const fs::path root = fs::path(testsupport::SourceDir()) / "thumbctl/kernel/tests/fixtures";
    std::vector<fs::path> files;
    if (fs::is_directory(root))
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) files.push_back(e.path());
    // Directory iteration order is unspecified, so sorting is what makes the order of the samples
    // repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        Bytes b = testsupport::ReadBytes(f.string());
        // Large fixtures are cut to their first 64 KB: the damage is in the headers.
        if (b.size() > 65536) b.resize(65536);
        if (!b.empty()) out.push_back({f.lexically_relative(root).string(), FormatOfName(f.string()), b});
    }
    // The tool samples and built samples are appended after all the fixtures.
    MakeToolSamples(dir, &out);
    return out;
}

// Damaged copies of one file: truncations, flips, extreme 32-bit fields.
inline std::vector<Bytes> Mutations(const Bytes& b, uint32_t seed)
{
    std::vector<Bytes> out;
    const size_t n = b.size();
    // The cut points are these fixed lengths, plus each twelfth of the size from 1 to 11, plus one
    // byte short of the size. Duplicates are removed, and so is any length that is not strictly
    // between 0 and n. Example, n = 100: the 14 fixed lengths below 100, eight new twelfths (25,
    // 41, 50, 58, 66, 75, 83, 91), and 99, giving 23 prefixes.
    std::vector<size_t> cuts = {1, 2, 3, 4, 7, 8, 12, 14, 16, 26, 27, 33, 54, 64, 128};
    for (int i = 1; i < 12; ++i) cuts.push_back(n * size_t(i) / 12);
    cuts.push_back(n - 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t c : cuts)
        if (c > 0 && c < n) out.emplace_back(b.begin(), b.begin() + long(c));

    // With the same seed and the same bytes, this always gives the same 24 copies, each with 1 to
    // 4 single-bit flips. The order of the rng() calls is part of that result, so reordering them
    // changes every copy.
    std::mt19937 rng(seed);
    for (int i = 0; i < 24; ++i) {
        Bytes m = b;
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            // Half of the flips land in the first 64 bytes, where the headers are.
            const size_t at = (rng() & 1) ? rng() % std::min<size_t>(n, 64) : rng() % n;
            m[at] ^= uint8_t(1u << (rng() % 8));
        }
        out.push_back(std::move(m));
    }

    const uint32_t values[] = {0u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    // Each value is written little-endian at every even offset whose four bytes fit within the
    // first 44 bytes; 0x7FFFFFFF is stored as FF FF FF 7F. For n >= 44 that is offsets 0 to 40: 21
    // positions times 3 values, 63 copies. Shorter files get fewer copies, and files under 4 bytes
    // get none.
    for (size_t at = 0; at + 4 <= std::min<size_t>(n, 44); at += 2)
        for (uint32_t v : values) {
            Bytes m = b;
            for (int k = 0; k < 4; ++k) m[at + size_t(k)] = uint8_t(v >> (8 * k));
            out.push_back(std::move(m));
        }
    return out;
}

} // namespace kdamage
