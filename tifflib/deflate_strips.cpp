// Deflate strips read once and decoded from that copy (deflate_strips.h).
#include "tifflib/deflate_strips.h"

#include <libdeflate.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

namespace strandel {
namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The bytes of one strip, read once: false when the file ends before them.
bool ReadStrip(int fd, uint64_t offset, uint64_t bytes, std::vector<uint8_t>& coded)
{
    coded.resize(size_t(bytes));
    uint64_t done = 0;
    while (done < bytes) {
        const ssize_t got = ::pread(fd, coded.data() + done, size_t(bytes - done), off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += uint64_t(got);
    }
    return true;
}

// The horizontal predictor undone on 8-bit rows: each byte was stored as its
// difference from the one before it.
void UndoPredictor(uint8_t* rows, uint64_t count, uint64_t lineSize)
{
    for (uint64_t r = 0; r < count; ++r) {
        uint8_t* line = rows + r * lineSize;
        for (uint64_t x = 1; x < lineSize; ++x) line[x] = uint8_t(line[x] + line[x - 1]);
    }
}

// The predictor and fill order a strip's bytes are undone by; false for a
// combination that libtiff refuses too (a predictor on fewer than 8 bits,
// the floating-point one, an unknown one).
bool StripCoding(TIFF* tif, bool* predictor, bool* reversed)
{
    uint16_t bits = 8, pred = PREDICTOR_NONE, fill = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &pred);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    *predictor = pred == PREDICTOR_HORIZONTAL;
    *reversed = fill == FILLORDER_LSB2MSB;
    return pred == PREDICTOR_NONE || (*predictor && bits == 8);
}

// Inflates one strip's stream into its `stripBytes` at `out`, exactly: a
// stream that would give one byte more stops there, one that gives fewer or
// fails its check is damaged. A last strip of fewer rows than every strip
// declares (`padded` bytes) may be padded up to them, as some writers store
// it: it is inflated, and checked, in `tail` and its rows copied.
StripsResult InflateStrip(libdeflate_decompressor* inflater, const std::vector<uint8_t>& coded, uint8_t* out,
                          uint64_t stripBytes, uint64_t padded, std::vector<uint8_t>& tail)
{
    size_t used = 0, given = 0;
    if (padded <= stripBytes)
        return libdeflate_zlib_decompress_ex(inflater, coded.data(), coded.size(), out, size_t(stripBytes), &used,
                                             nullptr) == LIBDEFLATE_SUCCESS ? StripsResult::Ok : StripsResult::Damaged;
    try {
        tail.resize(size_t(padded));
    } catch (const std::bad_alloc&) {
        return StripsResult::NoMemory;
    }
    if (libdeflate_zlib_decompress_ex(inflater, coded.data(), coded.size(), tail.data(), tail.size(), &used, &given) !=
            LIBDEFLATE_SUCCESS || given < stripBytes)
        return StripsResult::Damaged;
    std::copy(tail.begin(), tail.begin() + ptrdiff_t(stripBytes), out);
    return StripsResult::Ok;
}

} // namespace

uint64_t MostCodedBytes(uint64_t byteCount, uint64_t stripBytes)
{
    return std::min<uint64_t>(byteCount, 10 * stripBytes + 4096);
}

StripsResult DecodeDeflateStrips(TIFF* tif, uint32_t length, uint64_t lineSize, uint8_t* image)
{
    bool predictor = false, reversed = false;
    uint32_t rowsPerStrip = 0;
    if (!StripCoding(tif, &predictor, &reversed) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0)
        return StripsResult::Damaged;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return StripsResult::NoMemory;
    const uint32_t rows = std::min(rowsPerStrip, length);
    std::vector<uint8_t> coded, tail;
    for (uint32_t s = 0; uint64_t(s) * rows < length; ++s) {
        const uint64_t first = uint64_t(s) * rows;
        const uint64_t count = std::min<uint64_t>(rows, length - first);
        const uint64_t stripBytes = count * lineSize, padded = uint64_t(rows) * lineSize;
        int err = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, s, &err);
        const uint64_t byteCount = err ? 0 : TIFFGetStrileByteCountWithErr(tif, s, &err);
        if (err) return StripsResult::Damaged;
        try {
            if (!ReadStrip(TIFFFileno(tif), offset, MostCodedBytes(byteCount, padded), coded))
                return StripsResult::Damaged;
        } catch (const std::bad_alloc&) {
            return StripsResult::NoMemory;
        }
        if (reversed) TIFFReverseBits(coded.data(), tmsize_t(coded.size()));
        uint8_t* out = image + first * lineSize;
        if (const StripsResult r = InflateStrip(inflater.get(), coded, out, stripBytes, padded, tail);
            r != StripsResult::Ok)
            return r;
        if (predictor) UndoPredictor(out, count, lineSize);
    }
    return StripsResult::Ok;
}

} // namespace strandel
