// Deflate strips read once and decoded from that copy (deflate_strips.h).
#include "tifflib/deflate_strips.h"

#include <libdeflate.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <vector>

namespace strandel {
namespace {

// The coded bytes of one strip, within those read.
struct Coded {
    const uint8_t* data;
    uint64_t size;
};

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// `bytes` of the file from `offset`, read once: false when the file ends
// before them.
bool ReadBytes(int fd, uint64_t offset, uint64_t bytes, std::vector<uint8_t>& coded)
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

// The decoded rows of a read, held until every strip's check has held, in
// blocks of whole rows: memory grows with the rows decoded, whatever size the
// header declares. A thread keeps up to kKeptBytes of blocks for its next
// read, so that a run of loads (a batch) takes no fresh memory for each image.
class HeldRows {
public:
    static constexpr uint64_t kBlockBytes = kPieceBytes;
    static constexpr uint64_t kKeptBytes = uint64_t(64) << 20;

    explicit HeldRows(uint64_t lineSize) : lineSize_(lineSize), blocks_(Kept())
    {
        for (Block& b : blocks_) b.used = 0;
    }
    ~HeldRows()
    {
        uint64_t kept = 0;
        size_t n = 0;
        while (n < blocks_.size() && kept + blocks_[n].size <= kKeptBytes) kept += blocks_[n++].size;
        blocks_.resize(n);
    }
    // Contiguous room for `bytes` after the rows held; null without memory.
    uint8_t* room(uint64_t bytes)
    {
        for (; at_ < blocks_.size(); ++at_)
            if (blocks_[at_].size - blocks_[at_].used >= bytes) return blocks_[at_].data.get() + blocks_[at_].used;
        const uint64_t size = std::max(bytes, kBlockBytes);
        Block b;
        b.data.reset(new (std::nothrow) uint8_t[size_t(size)]);
        if (!b.data) return nullptr;
        b.size = size;
        try {
            blocks_.insert(blocks_.begin() + ptrdiff_t(at_), std::move(b));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return blocks_[at_].data.get();
    }
    // The first `rows` rows of the room last given are held.
    void hold(uint64_t rows) { blocks_[at_].used += rows * lineSize_; }
    // Gives every row held, in order, from row 0.
    bool give(StripRows& out) const
    {
        uint64_t row = 0;
        for (size_t i = 0; i <= at_ && i < blocks_.size(); ++i) {
            const uint64_t rows = blocks_[i].used / lineSize_;
            if (rows && !out.rows(uint32_t(row), uint32_t(rows), blocks_[i].data.get())) return false;
            row += rows;
        }
        return true;
    }

private:
    struct Block {
        std::unique_ptr<uint8_t[]> data;
        uint64_t size = 0, used = 0;
    };
    static std::vector<Block>& Kept()
    {
        static thread_local std::vector<Block> kept;
        return kept;
    }
    uint64_t lineSize_;
    std::vector<Block>& blocks_;
    size_t at_ = 0;
};

// Inflates a strip of at most kWholeStripBytes whole, after the rows held:
// exactly its `count` rows, or, for a last strip of fewer rows than every
// strip declares (`padded` bytes), at least its rows and at most the
// declared ones, as some writers store it.
StripsResult InflateWhole(libdeflate_decompressor* inflater, Coded coded, uint64_t count,
                          uint64_t lineSize, uint64_t padded, bool predictor, HeldRows& held)
{
    const uint64_t stripBytes = count * lineSize;
    uint8_t* buffer = held.room(padded);
    if (!buffer) return StripsResult::NoMemory;
    size_t used = 0, given = 0;
    const libdeflate_result r =
        padded == stripBytes
            ? libdeflate_zlib_decompress_ex(inflater, coded.data, size_t(coded.size), buffer, size_t(stripBytes), &used,
                                            nullptr)
            : libdeflate_zlib_decompress_ex(inflater, coded.data, size_t(coded.size), buffer, size_t(padded), &used,
                                            &given);
    if (r != LIBDEFLATE_SUCCESS || (padded != stripBytes && given < stripBytes)) return StripsResult::Damaged;
    if (predictor) UndoPredictor(buffer, count, lineSize);
    held.hold(count);
    return StripsResult::Ok;
}

// zlib's inflate over the strip's bytes, fed in pieces its counters hold:
// bytes already read, or bytes read from the file a chunk at a time as the
// inflate takes them (each read once, its bits reversed for the fill order).
class Inflater {
public:
    explicit Inflater(Coded coded) : coded_(coded) {}
    Inflater(int fd, uint64_t offset, uint64_t size, bool reversed)
        : coded_ {nullptr, size}, fd_(fd), offset_(offset), reversed_(reversed)
    {
    }
    ~Inflater()
    {
        if (ready_) inflateEnd(&z_);
    }
    bool start() { return ready_ = inflateInit(&z_) == Z_OK; }
    // Inflates into `out` until it is full or the stream ends: Z_OK when
    // full, Z_STREAM_END at the end (its check verified by zlib), any other
    // result when the stream breaks or runs out of bytes.
    int fill(uint8_t* out, uint64_t bytes, uint64_t* got)
    {
        uint64_t left = bytes;
        int r = Z_OK;
        while (left > 0 && r == Z_OK) {
            if (z_.avail_in == 0 && fed_ < coded_.size && (r = feed()) != Z_OK) break;
            const uInt room = uInt(std::min<uint64_t>(left, UINT_MAX));
            z_.next_out = out + (bytes - left);
            z_.avail_out = room;
            r = inflate(&z_, Z_NO_FLUSH);
            left -= room - z_.avail_out;
        }
        *got = bytes - left;
        return r;
    }

private:
    static constexpr uint64_t kChunkBytes = uint64_t(1) << 20;
    // The next bytes of the strip to the inflate: Z_OK, Z_ERRNO when the
    // file ends before them, Z_MEM_ERROR without memory for them.
    int feed()
    {
        const uint64_t n = std::min<uint64_t>(coded_.size - fed_, fd_ < 0 ? UINT_MAX : kChunkBytes);
        const uint8_t* at = coded_.data + fed_;
        if (fd_ >= 0) {
            try {
                if (!ReadBytes(fd_, offset_ + fed_, n, chunk_)) return Z_ERRNO;
            } catch (const std::bad_alloc&) {
                return Z_MEM_ERROR;
            }
            if (reversed_) TIFFReverseBits(chunk_.data(), tmsize_t(n));
            at = chunk_.data();
        }
        z_.next_in = const_cast<Bytef*>(at);
        z_.avail_in = uInt(n);
        fed_ += n;
        return Z_OK;
    }

    Coded coded_;
    int fd_ = -1;
    uint64_t offset_ = 0;
    bool reversed_ = false;
    std::vector<uint8_t> chunk_;
    uint64_t fed_ = 0;
    z_stream z_ {};
    bool ready_ = false;
};

// Inflates a larger strip in pieces of whole rows, each held as it comes;
// the strip is held to the same sizes as a whole one, and its stream must
// end, check verified, right after its rows.
StripsResult InflatePieces(Inflater& z, uint64_t count, uint64_t lineSize, uint64_t padded,
                           bool predictor, HeldRows& held)
{
    const uint64_t stripBytes = count * lineSize;
    if (!z.start()) return StripsResult::NoMemory;
    const uint64_t pieceRows = std::max<uint64_t>(1, kPieceBytes / lineSize);
    uint64_t done = 0;   // decoded bytes of the strip
    int r = Z_OK;
    while (done < padded && r == Z_OK) {
        const uint64_t want = std::min(pieceRows * lineSize, padded - done);
        uint8_t* piece = held.room(want);
        if (!piece) return StripsResult::NoMemory;
        uint64_t got = 0;
        r = z.fill(piece, want, &got);
        if (r != Z_OK && r != Z_STREAM_END) return r == Z_MEM_ERROR ? StripsResult::NoMemory : StripsResult::Damaged;
        // Whole rows of the strip's own; a padded strip's extra rows are dropped.
        const uint64_t row = done / lineSize;
        const uint64_t rows = std::min(got / lineSize, row < count ? count - row : 0);
        if (predictor) UndoPredictor(piece, rows, lineSize);
        held.hold(rows);
        done += got;
    }
    if (r == Z_OK) {
        // Its rows are full: the stream must end here, not one byte later.
        uint8_t extra = 0;
        uint64_t got = 0;
        r = z.fill(&extra, 1, &got);
        if (r != Z_STREAM_END || got != 0) return StripsResult::Damaged;
    }
    return done >= stripBytes ? StripsResult::Ok : StripsResult::Damaged;
}

} // namespace

// Strips whose bytes follow each other are read together up to this many.
constexpr uint64_t kRunBytes = uint64_t(1) << 20;

uint64_t MostCodedBytes(uint64_t byteCount, uint64_t stripBytes)
{
    return std::min<uint64_t>(byteCount, 10 * stripBytes + 4096);
}

namespace {

// A strip whose byte count runs past what any writer's stream of its rows
// takes (stored blocks and all) is not read up front: its bytes are read as
// its inflate takes them, so memory grows with the stream, not the count.
bool ReadAsInflated(uint64_t codedBytes, uint64_t stripBytes)
{
    return codedBytes > kRunBytes && codedBytes > stripBytes + stripBytes / 64 + 4096;
}

} // namespace

StripsResult DecodeDeflateStrips(TIFF* tif, uint32_t length, uint64_t lineSize, StripRows& out)
{
    bool predictor = false, reversed = false;
    uint32_t rowsPerStrip = 0;
    if (!StripCoding(tif, &predictor, &reversed) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0)
        return StripsResult::Damaged;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return StripsResult::NoMemory;
    const uint32_t rows = std::min(rowsPerStrip, length);
    const uint64_t padded = uint64_t(rows) * lineSize;
    const uint32_t strips = uint32_t((uint64_t(length) + rows - 1) / rows);
    // Where each strip's bytes lie: no further than MostCodedBytes.
    auto place = [&](uint32_t s, uint64_t* offset, uint64_t* bytes) {
        int err = 0;
        *offset = TIFFGetStrileOffsetWithErr(tif, s, &err);
        const uint64_t byteCount = err ? 0 : TIFFGetStrileByteCountWithErr(tif, s, &err);
        *bytes = MostCodedBytes(byteCount, padded);
        return err == 0;
    };
    std::vector<uint8_t> coded;
    HeldRows held(lineSize);
    for (uint32_t s = 0; s < strips;) {
        // A run of strips whose bytes follow each other (as writers store
        // them) is read at once, up to kRunBytes; a larger strip alone.
        uint64_t start = 0, bytes = 0;
        if (!place(s, &start, &bytes)) return StripsResult::Damaged;
        if (ReadAsInflated(bytes, padded)) {
            Inflater z(TIFFFileno(tif), start, bytes, reversed);
            const uint64_t count = std::min<uint64_t>(rows, length - uint64_t(s) * rows);
            const StripsResult r = InflatePieces(z, count, lineSize, padded, predictor, held);
            if (r != StripsResult::Ok) return r;
            ++s;
            continue;
        }
        std::vector<Coded> run {{nullptr, bytes}};
        uint64_t end = start + bytes, offset = 0;
        while (s + run.size() < strips && place(s + uint32_t(run.size()), &offset, &bytes) && offset == end &&
               end - start + bytes <= kRunBytes) {
            run.push_back({nullptr, bytes});
            end += bytes;
        }
        try {
            if (!ReadBytes(TIFFFileno(tif), start, end - start, coded)) return StripsResult::Damaged;
        } catch (const std::bad_alloc&) {
            return StripsResult::NoMemory;
        }
        if (reversed) TIFFReverseBits(coded.data(), tmsize_t(coded.size()));
        const uint8_t* at = coded.data();
        for (Coded& c : run) {
            c.data = at;
            at += c.size;
            const uint64_t count = std::min<uint64_t>(rows, length - uint64_t(s) * rows);
            Inflater z(c);
            const StripsResult r = padded <= kWholeStripBytes
                                       ? InflateWhole(inflater.get(), c, count, lineSize, padded, predictor, held)
                                       : InflatePieces(z, count, lineSize, padded, predictor, held);
            if (r != StripsResult::Ok) return r;
            ++s;
        }
    }
    return held.give(out) ? StripsResult::Ok : StripsResult::NoMemory;
}

} // namespace strandel
