#pragma once
// Baseline JPEG codec: 8-bit samples, Huffman coding, one component (grey)
// or three (Y, Cb, Cr) in one interleaved scan with 8x8 (238), 16x8 (239) or
// 16x16 (240) MCUs. Works on plain memory: the entropy-coded segment in, the
// pixels out (or the other way round); the kernel objects sit on top of it
// (jpeg_reader.cpp).
//
// Return values are kernel codes: 0, 8 (data ran out), 12 (option or table
// missing), 18, 19 (0xFF followed by a marker inside the data), 22 (no code
// matches, corrupt block), -1 (no memory).
#include "thumbctl/kernel/ipi_base.h"

#include <algorithm>
#include <cmath>
#include <vector>

enum JpegSampling : int {
    kJpegSampling1x1 = 238,
    kJpegSampling2x1 = 239,
    kJpegSampling2x2 = 240,
};

// Table slots: luminance DC/AC, chrominance DC/AC.
enum JpegHuffSlot : int { kJpegLumDC = 0, kJpegLumAC = 1, kJpegChromDC = 2, kJpegChromAC = 3 };

// The tables one scan is coded with, as the file carries them: quantisation
// tables in zig-zag order, Huffman tables as BITS (code counts of length 1 to
// 16) and HUFFVAL (symbols in code order).
struct JpegTables {
    uint8_t quant[2][64] = {};  // 0 luminance, 1 chrominance
    bool hasQuant[2] = {false, false};
    uint8_t bits[4][16] = {};
    uint8_t vals[4][256] = {};
    bool hasHuff[4] = {false, false, false, false};
    int restartInterval = 0;  // MCUs between restart markers, 0 none
};

// Where one band of pixels lies: `origin` is pixel (0, 0); a pixel is
// `pixelStep` bytes from its left neighbour, a row `rowStep` bytes from the
// row above (negative for bottom-up layouts).
struct JpegPlane {
    uint8_t* origin = nullptr;
    ptrdiff_t pixelStep = 1;
    ptrdiff_t rowStep = 0;
};
struct JpegConstPlane {
    const uint8_t* origin = nullptr;
    ptrdiff_t pixelStep = 1;
    ptrdiff_t rowStep = 0;
};

// Natural (row-major) position of zig-zag index k.
extern const uint8_t kJpegZigZag[64];
// Built-in tables of the baseline standard (Annex K): quantisation in natural
// order, Huffman BITS / HUFFVAL per slot.
extern const uint8_t kJpegStdQuant[2][64];
extern const uint8_t kJpegStdBits[4][16];
extern const uint8_t* const kJpegStdVals[4];
extern const int kJpegStdValCount[4];

// MCU size in pixels for a band count and sampling code; false for a colour
// sampling code the codec does not know.
bool JpegMcuSize(int bands, int sampling, int* mcuWidth, int* mcuHeight);

// Detail of a picture that a reduced decode leaves out, as it bears on a
// shrunk picture: a span that ends inside an output pixel takes the pixel as
// flat and misses what the full-size block varies there, summed along the
// span's rows or columns. Gathered over the blocks of every MCU row, in
// levels times picture pixels.
//
// Rms(): over every place inside a block where a span can end: detail finer
// than the reduced pixels (stripes a few pixels wide) gives large sums, the
// same in every block; smooth shading gives none. Each MCU row is a band of
// its own, and the answer is the band that misses most.
//
// WorstLevels(), once ShrinkTo has named the picture the decode is shrunk
// to: at the very places where the edges of that picture's pixels cut the
// blocks, what each of its pixels misses, in levels, and the most any one
// misses: every block row and column that reaches a pixel counts, and
// detail in a band of rows or a part of a row is judged where it lies.
struct JpegDroppedDetail {
    double sumSquares = 0;  // of the missed sums of the band being measured
    int64_t sums = 0;       // how many were added to it
    double worstMeanSquare = 0;  // of the bands ended so far
    // Ends the band being measured.
    void EndBand()
    {
        if (sums > 0) worstMeanSquare = std::max(worstMeanSquare, sumSquares / double(sums));
        sumSquares = 0;
        sums = 0;
    }
    // Root mean square of the missed sums of the band that misses most, 0
    // when none were added.
    double Rms() const
    {
        return std::sqrt(std::max(worstMeanSquare, sums > 0 ? sumSquares / double(sums) : 0.0));
    }

    // The picture (pictureW x pictureH) is to be shrunk to thumbW x thumbH.
    void ShrinkTo(int64_t pictureW, int64_t pictureH, int64_t thumbW, int64_t thumbH);
    // The block measured next: plane 0 luminance, 1 and 2 colour difference;
    // its first picture pixel; picture pixels one of its samples takes.
    // Whether it is to be measured at all: after ShrinkTo only a block that
    // an edge of a pixel of the shrunk picture cuts misses anything there.
    bool Block(int plane, int64_t x, int64_t y, int unitX, int unitY)
    {
        plane_ = plane, x_ = x, y_ = y, unitX_ = unitX, unitY_ = unitY;
        if (!Shrinking()) return true;
        const int64_t w = int64_t(colOf_.size()), h = int64_t(rowOf_.size());
        if (x >= w || y >= h) return false;
        const int64_t xLast = std::min(w, x + 8 * unitX) - 1, yLast = std::min(h, y + 8 * unitY) - 1;
        return colOf_[size_t(x)] != colOf_[size_t(xLast)] || rowOf_[size_t(y)] != rowOf_[size_t(yLast)];
    }
    // What the block misses over its first c samples along its rows
    // (along[c]) and down its columns (down[c]), c = 0 .. 7, per sample row
    // or column: added to the pixels whose edges cut it.
    void AddEdges(const float along[8], const float down[8]);
    // Levels by which the pixel of the shrunk picture that misses most is
    // off (colour differences weighed as they reach red and blue); 0 before
    // ShrinkTo.
    double WorstLevels() const;
    bool Shrinking() const { return !colStart_.empty(); }

private:
    // Pixel i of the shrunk picture starts at picture column colStart_[i]
    // (and row rowStart_[j]); colOf_[x] is the pixel column x lies in.
    std::vector<int64_t> colStart_, rowStart_;
    std::vector<int32_t> colOf_, rowOf_;
    std::vector<double> missed_[3];  // per plane, thumbH x thumbW, levels times picture pixels
    int plane_ = 0, unitX_ = 1, unitY_ = 1;
    int64_t x_ = 0, y_ = 0;
};

// Decodes one scan. `planes` has `bands` entries (1: grey; 3: red, green,
// blue). Only the part of each MCU inside width x height is stored.
//
// With `scale` 2, 4 or 8 the picture comes out at that fraction of its size,
// JpegScaledLength(width, scale) x JpegScaledLength(height, scale): each
// block gives 4 x 4 or 2 x 2 pixels, the means of the pixels the full-size
// decode gives there (up to rounding and the clamp), or at 1/8 one pixel,
// its DC value, for which the other coefficients are read but not used.
// Other scales answer 18.
//
// With `dropped`, a reduced decode also measures the detail it leaves out
// (see JpegDroppedDetail).
int JpegDecodeScan(const uint8_t* data, size_t size, const JpegTables& tables, int width, int height,
                   int bands, int sampling, const JpegPlane* planes, int scale = 1,
                   JpegDroppedDetail* dropped = nullptr);
// Length of a side decoded at 1 / scale: rounded up.
int JpegScaledLength(int length, int scale);

// Vector (SSE2, and AVX2 where the processor has it) paths of the decoder:
// on by default where the build has them; off runs the portable code, which
// stores the very same pixels (tests and benchmarks compare them).
// Process-wide; returns whether the build has vector paths at all.
bool JpegUseVectorCode(bool on);
// The decoder's paths one by one, for tests and benchmarks that compare
// them: 0 the portable code, 1 SSE2 vectors, 2 AVX2 vectors (where the
// processor has them; on by default there). False, changing nothing, for a
// path this build or processor does not have.
bool JpegSelectCode(int path);

// Quantisation divisors in natural order for a quality factor: q >= 1 scales
// the built-in table (T + q/2) / q, q <= 0 gives 1 + |q| (1 + r + c). Every
// divisor is kept within 1..255 so the stored table is the one coded with.
void JpegQuantForQuality(int quality, int table, uint8_t natural[64]);

// Encodes pixels into an entropy-coded segment (stuffed, restart markers
// after every `restartInterval` MCUs, final partial byte padded with 0 bits).
// Fills `tables` with the quantisation and Huffman tables used.
int JpegEncodeScan(const JpegConstPlane* planes, int width, int height, int bands, int sampling,
                   int quality, int restartInterval, JpegTables* tables, std::vector<uint8_t>* out);

// ---- JPEG stream (file) parsing -----------------------------------------
struct JpegStreamInfo {
    int width = 0;
    int height = 0;
    int components = 0;   // 1 or 3
    int sampling = 0;     // 238, 239, 240
    JpegTables tables;
    size_t scanOffset = 0;  // first byte of entropy-coded data
    size_t scanSize = 0;    // from there to the end of the stream
};

// Parses the markers of a baseline JPEG stream up to its scan (junk before
// SOI skipped, APPn and COM skipped; progressive, arithmetic, 12-bit and
// layouts other than 1x1, 2x1, 2x2 refused with 22). Returns a kernel code.
int JpegParseStream(const uint8_t* data, size_t size, JpegStreamInfo* info);
