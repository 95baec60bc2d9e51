// The kernel's tables of file readers, decoders and page counters.
// To plug a codec in, include its header and add one line to a table
// (see ipi_registry.h for the contracts).
#include "thumbctl/kernel/ipi_registry.h"

#include "thumbctl/kernel/bitrun.h"
#include "thumbctl/kernel/bmp_codec.h"
#include "thumbctl/kernel/cgm.h"
#include "thumbctl/kernel/ccitt_decoder.h"
#include "thumbctl/kernel/gif_reader.h"
#include "thumbctl/kernel/ipi_import.h"
#include "thumbctl/kernel/jpeg_extent.h"
#include "thumbctl/kernel/jpeg_reader.h"
#include "thumbctl/kernel/kol1.h"
#include "thumbctl/kernel/pcx_reader.h"
#include "thumbctl/kernel/png_codec.h"
#include "thumbctl/kernel/png_reader.h"
#include "thumbctl/kernel/tiff_format.h"
#include "thumbctl/kernel/tiff_reader.h"
#include "thumbctl/kernel/ipi_memory.h"

#include <unistd.h>

#include <cstring>

namespace {

// An extent function's answer for data that is all there is.
template <IpiPrefixExtentFn Extent>
uint64_t WholeDataExtent(const IpiByteSource& src)
{
    return Extent(src).end;
}

// A reader whose format marks where its picture ends.
template <IpiPrefixExtentFn Extent>
constexpr IpiReaderEntry Bounded(int fileFormat, IpiReaderFn read)
{
    return {fileFormat, read, Extent, WholeDataExtent<Extent>};
}

constexpr IpiReaderEntry Unbounded(int fileFormat, IpiReaderFn read) { return {fileFormat, read, nullptr, nullptr}; }

// File readers by file format code.
const IpiReaderEntry kReaders[] = {
    Bounded<BmpFileExtent>(ipiFormatBmp, BmpReadBmp),
    Unbounded(ipiFormatDib, BmpReadDib),
    Bounded<JpegFileExtent>(ipiFormatJpeg, JpegReadFile),
    Bounded<PngFileExtent>(ipiFormatPng, PngReadFile),
    Bounded<PcxFileExtent>(ipiFormatPcx, PcxReadFile),
    Bounded<GifFileExtent>(ipiFormatGif, GifReadFile),
    Bounded<tiff::FileExtent>(ipiFormatTiff, TiffReadFile),
    Unbounded(ipiFormatBilevel, Kol1ReadFile),
    Bounded<CgmContainerExtent>(ipiFormatCgmContainer, CgmContainerReadFile),
};

// The first bytes of a file of each format whose end its extent function
// finds; a BMP, a PCX and a picture container are told by their first
// fields below.
struct Signature {
    int fileFormat;
    const char* bytes;
    size_t length;
};
const Signature kSignatures[] = {
    {ipiFormatJpeg, "\xFF\xD8\xFF", 3},
    {ipiFormatPng, "\x89PNG\r\n\x1A\n", 8},
    {ipiFormatGif, "GIF87a", 6},
    {ipiFormatGif, "GIF89a", 6},
    {ipiFormatTiff, "II*\0", 4},
    {ipiFormatTiff, "MM\0*", 4},
};

// "BM" and a header size below 256: text that begins with "BM" is no BMP.
bool IsBmpHead(const uint8_t* head, size_t n)
{
    return n >= 18 && head[0] == 'B' && head[1] == 'M' && head[15] == 0 && head[16] == 0 && head[17] == 0;
}

bool IsPcxHead(const uint8_t* head, size_t n)
{
    return n >= 3 && head[0] == 10 && (head[1] <= 5 && head[1] != 1) && head[2] == 1;
}

// The container's first record: a decimal header length in two bytes 0xF0 + digit, then 0x23.
bool IsContainerHead(const uint8_t* head, size_t n)
{
    auto digit = [](uint8_t b) { return b >= 0xF0 && b <= 0xF9; };
    return n >= 3 && digit(head[0]) && digit(head[1]) && head[2] == 0x23;
}

// Decoders by compression code.
const IpiDecoderEntry kDecoders[] = {
    {ipiCompressionBmpRle, BmpRleDecode},
    {ipiCompressionPackBits, PackBitsDecode},
    {ipiCompressionJpeg, JpegDecompress},
    {ipiCompressionPng, PngDecodePixels},
    {ipiCompressionPcxRle, PcxDecodeRle},
    {ipiCompressionCcittG3, CcittDecode},
    {ipiCompressionCcittG3_2D, CcittDecode},
    {ipiCompressionCcittG4, CcittDecode},
    {ipiCompressionCcittMH, CcittDecode},
    {ipiCompressionBilevelRun, BitStuffedRunDecode},
};

// Page counters of multi-image formats.
const IpiPageCounterEntry kPageCounters[] = {
    {ipiFormatTiff, TiffCountPages},
    {ipiFormatCgmContainer, CgmCountPages},
};

} // namespace

IpiReaderFn ipiFindReader(int fileFormat)
{
    for (const auto& e : kReaders)
        if (e.fileFormat == fileFormat) return e.read;
    return nullptr;
}

IpiExtentFn ipiFindExtent(int fileFormat)
{
    for (const auto& e : kReaders)
        if (e.fileFormat == fileFormat) return e.wholeExtent;
    return nullptr;
}

IpiPrefixExtentFn ipiFindPrefixExtent(int fileFormat)
{
    for (const auto& e : kReaders)
        if (e.fileFormat == fileFormat) return e.extent;
    return nullptr;
}

int ipiFormatOfHead(const uint8_t* head, size_t n)
{
    for (const Signature& s : kSignatures)
        if (n >= s.length && std::memcmp(head, s.bytes, s.length) == 0) return s.fileFormat;
    if (IsBmpHead(head, n)) return ipiFormatBmp;
    if (IsPcxHead(head, n)) return ipiFormatPcx;
    if (IsContainerHead(head, n)) return ipiFormatCgmContainer;
    return ipiFormatNone;
}

bool ipiHeadOfAnotherFormat(const IpiByteSource& src, int fileFormat)
{
    uint8_t head[kIpiHeadBytes];
    if (src.size < kIpiHeadBytes || !src.read(0, head, kIpiHeadBytes)) return false;
    const int format = ipiFormatOfHead(head, kIpiHeadBytes);
    return format != fileFormat && format == ipiFormatNone;
}

bool ipiFileOfAnotherFormat(const char* path, int fileFormat)
{
    int64_t size = 0;
    const int fd = path ? ipiOpenRegularFile(path, &size) : -1;
    if (fd < 0) return false;
    const bool other = ipiHeadOfAnotherFormat(ipiFileBytes(fd, size), fileFormat);
    ::close(fd);
    return other;
}

IpiDecoderFn ipiFindDecoder(int compression)
{
    for (const auto& e : kDecoders)
        if (e.compression == compression) return e.decode;
    return nullptr;
}

IpiPageCounterFn ipiFindPageCounter(int fileFormat)
{
    for (const auto& e : kPageCounters)
        if (e.fileFormat == fileFormat) return e.count;
    return nullptr;
}
