#pragma once
// Strandel's own decoder of Deflate strips: every strip of an image is read
// once from the file into memory, and its check (the stream's Adler-32) is
// verified on the very bytes its rows are decoded from. No inflate goes past
// what the header declares a strip holds, and memory grows with the rows a
// strip's data fills, not with the size its header declares.
#include <tiffio.h>

#include <cstdint>

namespace strandel {

enum class StripsResult { Ok, Damaged, NoMemory };

// Takes decoded rows: `count` rows of `lineSize` bytes from row `first`.
// False when it cannot keep them (no memory): the decode stops.
class StripRows {
public:
    virtual ~StripRows() = default;
    virtual bool rows(uint32_t first, uint32_t count, const uint8_t* data) = 0;
};

// A strip of up to this many decoded bytes is inflated whole; a larger one
// in pieces of about kPieceBytes, so that a strip whose data breaks off
// early costs what it decoded.
constexpr uint64_t kWholeStripBytes = uint64_t(32) << 20;
constexpr uint64_t kPieceBytes = uint64_t(4) << 20;

// Decodes every strip of the open image (Deflate under either number, 8 bits
// a sample with or without the horizontal predictor, 1 or 4 bits without
// one), `length` rows of `lineSize` bytes, the predictor undone, into `out`
// in row order. Damaged when a strip cannot be read whole, its stream
// breaks, ends before its check, fails it, or decodes to fewer or more bytes
// than its rows: the inflate of a strip stops as soon as its rows are full.
// The rows are held as they are decoded and given only once every strip's
// check has held. A strip whose byte count runs far past its stream is read
// as its inflate takes its bytes, not up to the count.
StripsResult DecodeDeflateStrips(TIFF* tif, uint32_t length, uint64_t lineSize, StripRows& out);

// How far a strip of `stripBytes` decoded bytes is read: its byte count, but
// never more than ten times its rows and 4 KB (what libtiff reads of a strip
// whose byte count runs past its rows).
uint64_t MostCodedBytes(uint64_t byteCount, uint64_t stripBytes);

} // namespace strandel
