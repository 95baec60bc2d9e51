#pragma once
// JPEG files made by the kernel's own encoder for tests: an encoded scan
// wrapped into a baseline JFIF stream with its tables.
#include <cstdint>
#include <vector>

#include "thumbctl/kernel/jpeg_codec.h"

// Wraps an encoded scan into a JFIF stream the reference decoder reads.
inline std::vector<uint8_t> WrapScan(const JpegTables& t, int w, int h, int bands, int sampling,
                              const std::vector<uint8_t>& scan) {
    std::vector<uint8_t> f = {0xFF, 0xD8};
    auto u16 = [&](int v) {
        f.push_back(static_cast<uint8_t>(v >> 8));
        f.push_back(static_cast<uint8_t>(v));
    };
    for (int q = 0; q < (bands == 3 ? 2 : 1); ++q) {
        f.push_back(0xFF), f.push_back(0xDB), u16(67), f.push_back(static_cast<uint8_t>(q));
        f.insert(f.end(), t.quant[q], t.quant[q] + 64);
    }
    f.push_back(0xFF), f.push_back(0xC0), u16(8 + 3 * bands), f.push_back(8), u16(h), u16(w);
    f.push_back(static_cast<uint8_t>(bands));
    const int yhv = sampling == kJpegSampling2x2 ? 0x22 : (sampling == kJpegSampling2x1 ? 0x21 : 0x11);
    for (int c = 0; c < bands; ++c) {
        f.push_back(static_cast<uint8_t>(c + 1));
        f.push_back(static_cast<uint8_t>(c == 0 && bands == 3 ? yhv : 0x11));
        f.push_back(static_cast<uint8_t>(c == 0 ? 0 : 1));
    }
    const int classes[4] = {0x00, 0x10, 0x01, 0x11};
    for (int s = 0; s < (bands == 3 ? 4 : 2); ++s) {
        int n = 0;
        for (int i = 0; i < 16; ++i) n += t.bits[s][i];
        f.push_back(0xFF), f.push_back(0xC4), u16(19 + n), f.push_back(static_cast<uint8_t>(classes[s]));
        f.insert(f.end(), t.bits[s], t.bits[s] + 16);
        f.insert(f.end(), t.vals[s], t.vals[s] + n);
    }
    if (t.restartInterval) f.push_back(0xFF), f.push_back(0xDD), u16(4), u16(t.restartInterval);
    f.push_back(0xFF), f.push_back(0xDA), u16(6 + 2 * bands), f.push_back(static_cast<uint8_t>(bands));
    for (int c = 0; c < bands; ++c) {
        f.push_back(static_cast<uint8_t>(c + 1));
        f.push_back(static_cast<uint8_t>(c == 0 ? 0x00 : 0x11));
    }
    f.push_back(0), f.push_back(63), f.push_back(0);
    f.insert(f.end(), scan.begin(), scan.end());
    f.push_back(0xFF), f.push_back(0xD9);
    return f;
}

// `pixels` (planar: one plane of w x h bytes a band, red, green and blue for
// colour) coded by the kernel's encoder into a JFIF stream; empty on failure.
inline std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& pixels, int w, int h, int bands, int sampling,
                                       int quality) {
    JpegConstPlane in[3];
    const size_t n = size_t(w) * size_t(h);
    for (int b = 0; b < bands; ++b) in[b] = {pixels.data() + b * n, 1, w};
    JpegTables tables;
    std::vector<uint8_t> scan;
    if (JpegEncodeScan(in, w, h, bands, sampling, quality, 0, &tables, &scan) != 0) return {};
    return WrapScan(tables, w, h, bands, sampling, scan);
}
