#pragma once
// Strandel's own decoder of Deflate strips: every strip of an image is read
// once from the file into memory, and its check (the stream's Adler-32) is
// verified on the very bytes its rows are decoded from. No inflate goes past
// what the header declares a strip holds.
#include <tiffio.h>

#include <cstdint>

namespace strandel {

enum class StripsResult { Ok, Damaged, NoMemory };

// Decodes every strip of the open image (Deflate under either number, 8 bits
// a sample with or without the horizontal predictor, 1 or 4 bits without
// one) into `image`, `length` rows of `lineSize` bytes, the predictor undone.
// Damaged when a strip cannot be read whole, its stream breaks, ends before
// its check, fails it, or decodes to fewer or more bytes than its rows: the
// inflate of a strip stops as soon as its rows are full.
StripsResult DecodeDeflateStrips(TIFF* tif, uint32_t length, uint64_t lineSize, uint8_t* image);

// How far a strip of `stripBytes` decoded bytes is read: its byte count, but
// never more than ten times its rows and 4 KB (what libtiff reads of a strip
// whose byte count runs past its rows).
uint64_t MostCodedBytes(uint64_t byteCount, uint64_t stripBytes);

} // namespace strandel
