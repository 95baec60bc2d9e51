// Deflate phase-TIFF load time: the program's loader (core::ReadPhaseImageFile,
// through Strandel, which reads each strip once, verifies its Adler-32 and
// decodes its rows from that copy) beside libtiff's whole-strip read of the
// same file (open, TIFFReadEncodedStrip of every strip into one image
// buffer, close), both timed in turn in each iteration of one process.
// The inputs are ordinary Deflate phase images as other programs write them
// (libtiff's default strips of about 8 KB, with and without the horizontal
// predictor, one row a strip, the whole image in one strip; 400 x 300,
// 1024^2 and 2048^2), made at start-up in a scratch folder removed at exit.
// Each input's ratio ours / libtiff is a counter, and BM_DeflateLoadWorst
// gives the worst of them over the same repetition (`worst_over_libtiff`).
// Run with repetitions (set below) and read the medians and the spread.
#include "app/core/loader.h"
#include "bench/bench_common.h"
#include "tools/synth/synth.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Input {
    const char* name;
    int side, length;
    uint16_t predictor;
    uint32_t rowsPerStrip;   // 0: libtiff's default strip size
};

const Input kInputs[] = {
    {"400x300", 400, 300, PREDICTOR_NONE, 0},
    {"1024", 1024, 1024, PREDICTOR_NONE, 0},
    {"1024_predictor", 1024, 1024, PREDICTOR_HORIZONTAL, 0},
    {"1024_row_a_strip", 1024, 1024, PREDICTOR_NONE, 1},
    {"1024_one_strip", 1024, 1024, PREDICTOR_NONE, 1024},
    {"2048", 2048, 2048, PREDICTOR_NONE, 0},
};
constexpr int kInputCount = int(sizeof kInputs / sizeof kInputs[0]);

// A phase image of the input's size written by libtiff in Deflate (as
// `tiffcp -c zip` writes one); false when it cannot be written.
bool WriteInput(const Input& in, const std::string& path)
{
    std::string error;
    const auto z = synth::ParseSurface("dome:0.00001+saddle:0.000005+noise:0.02,7", in.side, in.length, &error);
    const auto px = synth::WrapToPhase(in.side, in.length, z, 10.0);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(in.side));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(in.length));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, in.predictor);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, in.rowsPerStrip ? in.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
    std::vector<uint8_t> line(size_t(in.side));   // the predictor codes the row it is given in place
    bool ok = true;
    for (int y = 0; y < in.length && ok; ++y) {
        std::copy_n(px.begin() + long(y) * in.side, in.side, line.begin());
        ok = TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// The inputs' paths, written once per process; empty when they could not be.
const std::vector<std::string>& Paths()
{
    static const benchcommon::ScratchFolder dir("sorvanta_bench_deflate_");
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> out;
        for (const Input& in : kInputs) {
            const std::string path = dir.file(std::string(in.name) + "_ph.tif");
            if (dir.path().empty() || !WriteInput(in, path)) return std::vector<std::string>();
            out.push_back(path);
        }
        return out;
    }();
    return paths;
}

// Ours: the loader every window and tool reads phase images through.
bool LoadOurs(const std::string& path)
{
    const core::PhaseImageFile f = core::ReadPhaseImageFile(path);
    benchmark::DoNotOptimize(f.pixels.data());
    return f.ok;
}

// libtiff's whole-strip read into one image buffer.
bool LoadLibtiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint8_t> image(size_t(w) * h);
    const tmsize_t stripSize = TIFFStripSize(tif);
    bool ok = true;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif) && ok; ++s) {
        const size_t at = size_t(s) * size_t(stripSize);
        ok = TIFFReadEncodedStrip(tif, s, image.data() + at, tmsize_t(std::min(size_t(stripSize), image.size() - at))) >= 0;
    }
    benchmark::DoNotOptimize(image.data());
    TIFFClose(tif);
    return ok;
}

void BM_DeflateLoad(benchmark::State& st)
{
    const auto& paths = Paths();
    if (paths.empty() || !LoadOurs(paths[size_t(st.range(0))]) || !LoadLibtiff(paths[size_t(st.range(0))])) {
        st.SkipWithError("inputs not written or not read");
        return;
    }
    const std::string& path = paths[size_t(st.range(0))];
    st.SetLabel(kInputs[st.range(0)].name);
    benchcommon::CompareInTurn(st, "ours_over_libtiff", [&] { LoadOurs(path); }, [&] { LoadLibtiff(path); });
}

// Every input in turn in each iteration; the worst ratio of the repetition.
void BM_DeflateLoadWorst(benchmark::State& st)
{
    const auto& paths = Paths();
    if (paths.empty()) {
        st.SkipWithError("inputs not written");
        return;
    }
    std::vector<double> ours(paths.size()), reference(paths.size());
    bool referenceFirst = false;
    for (auto _ : st) {
        for (size_t i = 0; i < paths.size(); ++i) {
            if (referenceFirst) reference[i] += benchcommon::Seconds([&] { LoadLibtiff(paths[i]); });
            ours[i] += benchcommon::Seconds([&] { LoadOurs(paths[i]); });
            if (!referenceFirst) reference[i] += benchcommon::Seconds([&] { LoadLibtiff(paths[i]); });
        }
        referenceFirst = !referenceFirst;
    }
    double worst = 0;
    for (size_t i = 0; i < paths.size(); ++i) worst = std::max(worst, reference[i] > 0 ? ours[i] / reference[i] : 0);
    st.counters["worst_over_libtiff"] = worst;
}

} // namespace

BENCHMARK(BM_DeflateLoad)->DenseRange(0, kInputCount - 1)->Apply(benchcommon::Repeated);
BENCHMARK(BM_DeflateLoadWorst)->Apply(benchcommon::Repeated);
