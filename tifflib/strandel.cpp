// Strandel over libtiff.
#include "tifflib/strandel.h"
#include "tifflib/deflate_strips.h"

#include "platform/atomic_file.h"

#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr ttag_t kInfoTag = 32768;

// Tag 32768 is known to libtiff before any file is opened.
TIFFExtendProc gParentExtender = nullptr;

void ExtendTags(TIFF* tif)
{
    static const TIFFFieldInfo kFields[] = {
        {kInfoTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
         const_cast<char*>("CalverdineInf")},
    };
    TIFFMergeFieldInfo(tif, kFields, sizeof kFields / sizeof kFields[0]);
    if (gParentExtender) gParentExtender(tif);
}

void Initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gParentExtender = TIFFSetTagExtender(ExtendTags);
        // A windowed caller never sees libtiff's own chatter.
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
}

char* CopyText(const char* s)
{
    size_t n = std::strlen(s);
    char* out = static_cast<char*>(std::malloc(n + 1));
    if (out) std::memcpy(out, s, n + 1);
    return out;
}

// The ".tif" completion rule. Names of any length the system allows pass.
bool CompletePath(const char* path, std::string& out)
{
    if (!path || !*path) return false;
    out = path;
    if (out.find('.') == std::string::npos) out += ".tif";
    return true;
}

// The descriptor a name of this process's own open files stands for
// ("/proc/self/fd/N" or "/dev/fd/N", "./" steps allowed before N); -1 for
// any other name.
int OwnDescriptor(const std::string& path)
{
    std::string rest;
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"})
        if (path.compare(0, std::strlen(prefix), prefix) == 0) rest = path.substr(std::strlen(prefix));
    while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
    if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(rest.c_str());
}

// The file a message names: the one a descriptor name is open on, as the
// system names it (never the descriptor's own name), else the name given.
std::string ShownName(const std::string& path)
{
    const int fd = OwnDescriptor(path);
    if (fd < 0) return path;
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : path;
}

// Every diagnostic of the library, on standard error: what happened, the
// file it happened to, and why in words when there is a reason.
// The caller's errno stays as it was.
void Tell(const char* what, const std::string& path, const std::string& why = std::string())
{
    const int cause = errno;
    const std::string shown = ShownName(path);
    std::fprintf(stderr, "%s: %s%s%s\n", what, shown.c_str(), why.empty() ? "" : ": ", why.c_str());
    errno = cause;
}

// What libtiff reports while a file is open. Messages while the pixels are
// decoded mean a row came out wrong or incomplete (a strip that ends early,
// a bad code, a run past the row), whatever the codec: the row failed.
struct Reports {
    bool decoding = false;
    bool lostData = false;
};

// Notices that come with intact data while decoding.
bool IsNotice(const char* fmt)
{
    if (!fmt) return false;
    // LZW of the earliest writers, bit order reversed: read as it is.
    if (std::strncmp(fmt, "Old-style LZW codes", 19) == 0) return true;
    // A strip byte count far beyond what its rows can take coded: the library
    // reads the strip only that far (ten times its rows, and 4 KB), as the
    // image kernel does; whatever the rows then lack is reported as damage.
    return std::strncmp(fmt, "Too large strip byte count", 26) == 0;
}

int OnMessage(TIFF*, void* user, const char*, const char* fmt, va_list)
{
    auto* r = static_cast<Reports*>(user);
    if (r && r->decoding && !IsNotice(fmt)) r->lostData = true;
    return 1;   // handled: a windowed caller never sees libtiff's chatter
}

// The most rows of lineSize bytes that byteCount bytes of a strip can decode
// to, for each compression the library reads; false for any other. No codec
// makes more of its data than this, so a strip that declares more rows than
// its bytes can fill is refused before anyone sizes a buffer for it.
bool MostRows(uint16_t compression, uint64_t byteCount, uint64_t lineSize, uint64_t* rows)
{
    uint64_t bytes = 0;
    switch (compression) {
    case COMPRESSION_PACKBITS:   // a count byte and one value give at most 128 bytes
        bytes = 64 * byteCount;
        break;
    case COMPRESSION_LZW: {      // codes of 9 bits or more; the n-th code after a clear adds
                                 // at most n bytes, and no entry of the 4096-code table more
        const uint64_t codes = byteCount * 8 / 9;
        bytes = std::min(codes * (codes + 1) / 2, codes * 4096);
        break;
    }
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:    // deflate expands at most 1032 times
        bytes = 1032 * byteCount;
        break;
    case COMPRESSION_JPEG:       // at least one bit for every block of 8 x 8 samples
        bytes = 512 * byteCount;
        break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:  // at least one bit a row, whatever its width
        *rows = 8 * byteCount;
        return true;
    default:
        return false;
    }
    *rows = lineSize > 0 ? bytes / lineSize : 0;
    return true;
}

// The first directory's strips lie inside the file and can hold the image:
// none starts in the header, each holds its data within the file's size (an
// uncompressed strip the bytes of all its rows, a compressed one its byte
// count), and a compressed strip's bytes can decode to all its rows. A
// StripOffsets entry that libtiff ignored or padded (a count of 0, a wrong
// count) leaves offsets of 0 and fails here, and an image that declares far
// more rows than its bytes can hold, or a compression the library does not
// read, is refused before anyone sizes a buffer for it.
bool StripsHoldTheImage(TIFF* tif, uint64_t fileSize)
{
    if (TIFFIsTiled(tif)) return false;  // the scanline reader takes strips only
    uint32_t length = 0, rowsPerStrip = 0;
    uint16_t compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length)) return true;  // the reader refuses it
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip == 0) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    const uint64_t lineBytes = uint64_t(lineSize > 0 ? lineSize : 0);
    uint64_t unused = 0;
    if (compression != COMPRESSION_NONE && !MostRows(compression, 0, lineBytes, &unused)) return false;
    const uint32_t strips = TIFFNumberOfStrips(tif);
    const uint32_t rows = rowsPerStrip < length ? rowsPerStrip : length;
    if (length > 0 && (strips == 0 || uint64_t(strips) < (uint64_t(length) + rows - 1) / rows)) return false;
    for (uint32_t s = 0; s < strips && uint64_t(s) * rows < length; ++s) {
        int err = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, s, &err);
        if (err) return false;
        const uint64_t byteCount = TIFFGetStrileByteCountWithErr(tif, s, &err);
        if (err) return false;
        const uint64_t stripRows = std::min<uint64_t>(rows, uint64_t(length) - uint64_t(s) * rows);
        const uint64_t bytes = compression == COMPRESSION_NONE ? stripRows * lineBytes : byteCount;
        if (offset < 8 || offset > fileSize || bytes > fileSize - offset) return false;
        uint64_t most = 0;
        if (compression != COMPRESSION_NONE && (!MostRows(compression, byteCount, lineBytes, &most) || most < stripRows))
            return false;
    }
    return true;
}

// Opens a regular file for reading without waiting: a pipe or device in its
// place never holds the open, and the check is made on the open descriptor
// itself, so a path swapped for a pipe after any earlier look is refused too.
// Returns the descriptor (-1 when refused, why in words in *why) and the
// file's size.
int OpenRegularFile(const std::string& path, uint64_t* fileSize, std::string* why = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        if (why) *why = !known ? std::strerror(errno) : S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *fileSize = uint64_t(st.st_size);
    return fd;
}

// Only regular files are read. The file is read, not mapped: one that shrinks
// while it is read gives a read error, never a fault.
TIFF* OpenTiff(const char* path, Reports* reports, uint64_t* fileSize)
{
    Initialise();
    std::string full;
    if (!CompletePath(path, full)) return nullptr;
    const int fd = OpenRegularFile(full, fileSize);
    if (fd < 0) return nullptr;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        ::close(fd);
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnMessage, reports);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnMessage, reports);
    TIFF* tif = TIFFFdOpenExt(fd, full.c_str(), "rm", options);
    TIFFOpenOptionsFree(options);
    if (!tif) ::close(fd);   // libtiff closes the descriptor only with the file it opened
    return tif;
}

// A file whose strips cannot hold its image counts as one that cannot be opened.
TIFF* OpenForReading(const char* path, Reports* reports)
{
    uint64_t fileSize = 0;
    TIFF* tif = OpenTiff(path, reports, &fileSize);
    if (tif && !StripsHoldTheImage(tif, fileSize)) {
        TIFFClose(tif);
        return nullptr;
    }
    return tif;
}

uint16_t ReadSizeTag(const char* path, ttag_t tag)
{
    Reports reports;
    TIFF* tif = OpenForReading(path, &reports);
    if (!tif) return 0;
    uint32_t v = 0;
    if (!TIFFGetField(tif, tag, &v)) v = 0;
    TIFFClose(tif);
    return static_cast<uint16_t>(v & 0xFFFF);
}

// Copies one decoded scanline into one byte a pixel.
void WidenRow(const uint8_t* line, uint32_t width, uint16_t bits, uint8_t* out)
{
    if (bits == 8) {
        std::memcpy(out, line, width);
    } else if (bits == 4) {
        for (uint32_t x = 0; x < width; ++x) out[x] = (x & 1) ? (line[x >> 1] & 0x0F) : (line[x >> 1] >> 4);
    } else {
        for (uint32_t x = 0; x < width; ++x) out[x] = (line[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

// Where the rows of a read go: told the declared size first (before the
// file's strips are checked, so nothing may be taken for it yet), then given
// each row.
class RowSink {
public:
    virtual ~RowSink() = default;
    // STRANDEL_OK when an image of this size is wanted, else the status that
    // refuses it.
    virtual int32_t size(uint32_t width, uint32_t length) = 0;
    // False ends the read (STRANDEL_ERR_NOMEM).
    virtual bool row(uint32_t y, const uint8_t* pixels) = 0;
};

// The rows go into a caller's buffer of bufferBytes (no limit when unsized).
class BufferSink : public RowSink {
public:
    BufferSink(uint8_t* pixels, bool sized, size_t bufferBytes) : pixels_(pixels), sized_(sized), bytes_(bufferBytes) {}
    int32_t size(uint32_t width, uint32_t length) override
    {
        width_ = width;
        return sized_ && uint64_t(width) * length > bytes_ ? STRANDEL_ERR_TOO_LARGE : STRANDEL_OK;
    }
    bool row(uint32_t y, const uint8_t* pixels) override
    {
        std::memcpy(pixels_ + uint64_t(y) * width_, pixels, width_);
        return true;
    }

private:
    uint8_t* pixels_;
    bool sized_;
    size_t bytes_;
    uint32_t width_ = 0;
};

// The rows go to a caller's functions.
class CallbackSink : public RowSink {
public:
    explicit CallbackSink(const StrandelRowReader& reader) : reader_(reader) {}
    int32_t size(uint32_t width, uint32_t length) override
    {
        return reader_.size && !reader_.size(reader_.context, width, length) ? STRANDEL_ERR_TOO_LARGE : STRANDEL_OK;
    }
    bool row(uint32_t y, const uint8_t* pixels) override
    {
        return !reader_.row || reader_.row(reader_.context, y, pixels) != 0;
    }

private:
    const StrandelRowReader& reader_;
};

// Opens the image for a sink. An image the sink does not want at its
// declared size is kept open with the refusal in *refusal (the header text is
// still read); any other must have strips that hold it. Null when it cannot
// be opened.
TIFF* OpenForSink(const char* path, Reports* reports, RowSink& sink, int32_t* refusal)
{
    uint64_t fileSize = 0;
    TIFF* tif = OpenTiff(path, reports, &fileSize);
    uint32_t declaredWidth = 0, declaredLength = 0;
    *refusal = STRANDEL_OK;
    if (tif && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &declaredWidth) &&
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &declaredLength))
        *refusal = sink.size(declaredWidth, declaredLength);
    if (tif && *refusal == STRANDEL_OK && !StripsHoldTheImage(tif, fileSize)) {
        TIFFClose(tif);
        tif = nullptr;
    }
    return tif;
}

// The layout of an image's pixels; a tag the reader can do without is
// warned about and takes its usual value.
struct PixelLayout {
    uint32_t width = 0, length = 0;
    uint16_t bits = 0, spp = 0, planar = 0, photometric = 0;
};

// False when the image is no grey or palette picture of 1, 4 or 8 bits.
bool ReadPixelLayout(TIFF* tif, PixelLayout* l)
{
    const std::string path = TIFFFileName(tif);
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l->width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l->length))
        return false;
    if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &l->bits)) {
        Tell("Warning BitsPerSample tag missing", path);
        l->bits = 1;
    }
    if (l->bits != 1 && l->bits != 4 && l->bits != 8) return false;
    if (!TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &l->spp)) {
        Tell("Warning SamplesPerPixel tag missing", path);
        l->spp = 1;
    }
    if (!TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &l->planar)) {
        Tell("Warning PlanarConfig tag missing", path);
        l->planar = 1;
    }
    return TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l->photometric) &&
           (l->photometric == 0 || l->photometric == 1 || l->photometric == 3);
}

// What each sample value shows: its grey level (0 black, 255 white), and
// whether every value shows as a grey and each is its own grey level.
struct Shades {
    StrandelSamples samples {};
    uint8_t level[256] = {};
};

// A palette entry's grey level, or -1 for a colour. Palettes of 16-bit
// entries (the standard) and of 8-bit entries (early writers) are both read.
int PaletteGrey(uint16_t r, uint16_t g, uint16_t b, bool eightBit)
{
    if (r != g || g != b) return -1;
    return eightBit ? r : r >> 8;
}

Shades ShadesOf(TIFF* tif, const PixelLayout& l)
{
    Shades s;
    s.samples.bits = l.bits;
    s.samples.photometric = l.photometric;
    const int values = 1 << l.bits;
    // Only unsigned samples are levels: a signed, floating-point or untyped
    // sample shows no grey level its bits could be taken for.
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    s.samples.grey = format == SAMPLEFORMAT_UINT;
    for (int v = 0; v < values; ++v) {
        const int spread = v * 255 / (values - 1);
        s.level[v] = uint8_t(l.photometric == PHOTOMETRIC_MINISWHITE ? 255 - spread : spread);
    }
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
            s.samples.grey = 0;
        } else {
            bool eightBit = true;
            for (int v = 0; v < values; ++v) eightBit = eightBit && r[v] < 256 && g[v] < 256 && b[v] < 256;
            for (int v = 0; v < values; ++v) {
                const int grey = PaletteGrey(r[v], g[v], b[v], eightBit);
                s.samples.grey = s.samples.grey && grey >= 0;
                s.level[v] = uint8_t(grey < 0 ? 0 : grey);
            }
        }
    }
    bool identity = s.samples.grey != 0;
    for (int v = 0; v < values && identity; ++v) identity = s.level[v] == v;
    s.samples.levels = l.bits == 8 && l.photometric != PHOTOMETRIC_MINISWHITE && identity;
    return s;
}

// Gives one decoded scanline to the sink: widened to a byte a pixel, as the
// picture shows it when the reader asks so.
class RowGiver {
public:
    RowGiver(const PixelLayout& l, const Shades& shades, bool asShown, RowSink& sink)
        : l_(l), shades_(shades), asShown_(asShown), sink_(sink)
    {
    }
    void ready() { wide_.resize(l_.width); }
    bool give(uint32_t row, const uint8_t* line)
    {
        WidenRow(line, l_.width, l_.bits, wide_.data());
        if (asShown_)
            for (uint8_t& v : wide_) v = shades_.level[v];
        return sink_.row(row, wide_.data());
    }

private:
    const PixelLayout& l_;
    const Shades& shades_;
    bool asShown_;
    RowSink& sink_;
    std::vector<uint8_t> wide_;
};

bool IsDeflate(TIFF* tif)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
}

// Deflate: the rows Strandel's own decoder gives once every strip, read
// once, has had its check verified on those bytes.
class DeflateRows : public strandel::StripRows {
public:
    DeflateRows(uint64_t lineSize, RowGiver& giver) : lineSize_(lineSize), giver_(giver) {}
    bool rows(uint32_t first, uint32_t count, const uint8_t* data) override
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!giver_.give(first + i, data + uint64_t(i) * lineSize_)) return false;
        return true;
    }

private:
    uint64_t lineSize_;
    RowGiver& giver_;
};

int32_t ReadDeflateRows(TIFF* tif, const PixelLayout& l, uint64_t lineSize, RowGiver& giver)
{
    DeflateRows rows(lineSize, giver);
    using strandel::StripsResult;
    const StripsResult r = strandel::DecodeDeflateStrips(tif, l.length, lineSize, rows);
    if (r == StripsResult::Ok) return STRANDEL_OK;
    return r == StripsResult::NoMemory ? STRANDEL_ERR_NOMEM : STRANDEL_ERR_READ;
}

// Decodes the rows in order, each widened to a byte a pixel, into the sink.
// A row that libtiff could not decode, or that it reported damage in, fails:
// the image is damaged and no row after it is read.
int32_t ReadRows(TIFF* tif, const PixelLayout& l, uint8_t* line, Reports& reports, RowGiver& giver)
{
    int32_t result = STRANDEL_OK;
    reports.decoding = true;
    for (uint32_t row = 0; row < l.length; ++row) {
        if (TIFFReadScanline(tif, line, row, 0) < 0 || reports.lostData) {
            result = STRANDEL_ERR_READ;
            break;
        }
        if (!giver.give(row, line)) {
            result = STRANDEL_ERR_NOMEM;
            break;
        }
    }
    reports.decoding = false;
    return result;
}

// How the reader takes the samples: STRANDEL_OK, or the status that refuses them.
int32_t TakeSamples(const Shades& shades, const StrandelRowReader* options)
{
    if (!options) return STRANDEL_OK;
    if (options->samples && !options->samples(options->context, &shades.samples)) return STRANDEL_ERR_FORMAT;
    return options->asShown && !shades.samples.grey ? STRANDEL_ERR_FORMAT : STRANDEL_OK;
}

// The rows of an open image of this layout into the sink.
int32_t ReadLaidOut(TIFF* tif, const PixelLayout& l, uint8_t* line, tmsize_t lineSize, Reports& reports,
                    RowSink& sink, const StrandelRowReader* options)
{
    const Shades shades = ShadesOf(tif, l);
    if (const int32_t taken = TakeSamples(shades, options); taken != STRANDEL_OK) return taken;
    RowGiver giver(l, shades, options && options->asShown, sink);
    try {
        giver.ready();
    } catch (const std::bad_alloc&) {
        return STRANDEL_ERR_NOMEM;
    }
    return IsDeflate(tif) ? ReadDeflateRows(tif, l, uint64_t(lineSize), giver)
                          : ReadRows(tif, l, line, reports, giver);
}

// The pixels of an open image into the sink, after the checks that keep a
// scanline from being over-read; the status of the read.
int32_t ReadPixels(TIFF* tif, int32_t refusal, Reports& reports, RowSink& sink, const StrandelRowReader* options)
{
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    uint8_t* line = lineSize > 0 ? static_cast<uint8_t*>(_TIFFmalloc(lineSize)) : nullptr;
    if (!line) return lineSize > 0 ? STRANDEL_ERR_NOMEM : STRANDEL_ERR_FORMAT;
    int32_t result = STRANDEL_ERR_FORMAT;
    PixelLayout l;
    if (ReadPixelLayout(tif, &l) && l.spp == 1) {
        // A scanline shorter than the row it must hold would be over-read.
        if (uint64_t(lineSize) * 8 < uint64_t(l.width) * l.bits)
            result = STRANDEL_ERR_FORMAT;
        else if (refusal != STRANDEL_OK)
            result = refusal;
        else
            result = ReadLaidOut(tif, l, line, lineSize, reports, sink, options);
    }
    _TIFFfree(line);
    return result;
}

char* ReadImpl(const char* path, RowSink& sink, int32_t* status, const StrandelRowReader* options = nullptr)
{
    Reports reports;
    int32_t refusal = STRANDEL_OK;
    TIFF* tif = OpenForSink(path, &reports, sink, &refusal);
    if (!tif) {
        if (status) *status = STRANDEL_ERR_OPEN;
        return CopyText(" ");
    }
    char* tagText = nullptr;
    std::string text;
    if (TIFFGetField(tif, kInfoTag, &tagText) && tagText) text = tagText;
    const int32_t result = ReadPixels(tif, refusal, reports, sink, options);
    TIFFClose(tif);
    if (status) *status = result;
    return CopyText(text.c_str());
}

// A file written through a descriptor the caller holds: at explicit
// offsets, so the descriptor's own offset is left alone, and never closed
// (it stays the caller's). No new descriptor is opened for it.
struct HeldFile {
    int fd;
    toff_t at;
};

tmsize_t HeldRead(thandle_t h, void* buffer, tmsize_t n)
{
    auto* f = static_cast<HeldFile*>(h);
    const ssize_t got = ::pread(f->fd, buffer, size_t(n), off_t(f->at));
    if (got > 0) f->at += toff_t(got);
    return got;
}

tmsize_t HeldWrite(thandle_t h, void* buffer, tmsize_t n)
{
    auto* f = static_cast<HeldFile*>(h);
    tmsize_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(f->fd, static_cast<const char*>(buffer) + done, size_t(n - done),
                                     off_t(f->at + toff_t(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return -1;
        done += put;
    }
    f->at += toff_t(done);
    return done;
}

toff_t HeldSize(thandle_t h)
{
    struct stat st {};
    return ::fstat(static_cast<HeldFile*>(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

toff_t HeldSeek(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<HeldFile*>(h);
    if (whence == SEEK_SET) f->at = offset;
    else if (whence == SEEK_CUR) f->at += offset;
    else if (whence == SEEK_END) f->at = HeldSize(h) + offset;
    return f->at;
}

int HeldClose(thandle_t h)
{
    delete static_cast<HeldFile*>(h);
    return 0;
}

int HeldMap(thandle_t, void**, toff_t*) { return 0; }
void HeldUnmap(thandle_t, void*, toff_t) {}

// Opens a new little-endian TIFF on the descriptor `fd`, emptied first,
// which stays the caller's; `name` is the file a message names. A refusal
// is told with the file and the reason in words.
TIFF* OpenOnDescriptor(int fd, const std::string& name)
{
    TIFF* tif = nullptr;
    if (const int flags = ::fcntl(fd, F_GETFL); flags != -1 && (flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;   // not open for writing
    } else if (flags != -1 && ::ftruncate(fd, 0) == 0) {
        // The file frees its handle when closed; one it refuses to open is freed here.
        auto held = std::make_unique<HeldFile>(HeldFile{fd, 0});
        tif = TIFFClientOpen(ShownName(name).c_str(), "wl", held.get(), HeldRead, HeldWrite, HeldSeek, HeldClose,
                             HeldSize, HeldMap, HeldUnmap);
        if (tif) held.release();
    }
    if (!tif) Tell("Error opening output file", name, std::strerror(errno ? errno : EIO));
    return tif;
}

// The system writer's words without their full stop, for a message line.
std::string Words(std::string why)
{
    if (!why.empty() && why.back() == '.') why.pop_back();
    return why;
}

// Sets the fixed tags and writes the rows; closes `tif` on every path.
int32_t WriteImage(TIFF* tif, uint16_t cols, uint16_t rows, const char* info, const uint8_t* pixels)
{
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(cols));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_MAKE, "Calverdine's Video Digitizer");
    TIFFSetField(tif, TIFFTAG_ARTIST, "Calverdine");
    TIFFSetField(tif, kInfoTag, info ? info : "");
    TIFFSetField(tif, TIFFTAG_HOSTCOMPUTER, "PC");
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);

    tmsize_t lineSize = TIFFScanlineSize(tif);
    uint8_t* row = static_cast<uint8_t*>(_TIFFmalloc(lineSize > 0 ? lineSize : 1));
    if (!row) {
        Tell("Error: No memory for RowBuffer", TIFFFileName(tif), std::strerror(ENOMEM));
        TIFFClose(tif);
        return STRANDEL_ERR_NOMEM;
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    for (uint16_t r = 0; r < rows; ++r) {
        std::memcpy(row, pixels + uint64_t(r) * cols, cols);
        if (TIFFWriteScanline(tif, row, r, 0) < 0) {
            TIFFClose(tif);
            _TIFFfree(row);
            return STRANDEL_ERR_WRITE;
        }
    }
    // The directory is written on close; a failed flush means a broken file.
    int flushed = TIFFFlush(tif);
    TIFFClose(tif);
    _TIFFfree(row);
    return flushed ? STRANDEL_OK : STRANDEL_ERR_WRITE;
}

} // namespace

extern "C" {

uint16_t GetTIFFCols(const char* path) { return ReadSizeTag(path, TIFFTAG_IMAGEWIDTH); }

uint16_t GetTIFFRows(const char* path) { return ReadSizeTag(path, TIFFTAG_IMAGELENGTH); }

char* ReadTIFFFile(const char* path, uint8_t* pixels)
{
    BufferSink sink(pixels, false, 0);
    return ReadImpl(path, sink, nullptr);
}

char* ReadTIFFFileSized(const char* path, uint8_t* pixels, size_t bufferBytes, int32_t* status)
{
    BufferSink sink(pixels, true, bufferBytes);
    return ReadImpl(path, sink, status);
}

char* ReadTIFFRows(const char* path, const StrandelRowReader* reader, int32_t* status)
{
    if (!reader) {
        if (status) *status = STRANDEL_ERR_FORMAT;
        return CopyText(" ");
    }
    CallbackSink sink(*reader);
    return ReadImpl(path, sink, status, reader);
}

int32_t WriteTIFFFile(const char* path, uint16_t cols, uint16_t rows, const char* info, const uint8_t* pixels)
{
    Initialise();
    errno = 0;
    std::string full;
    if (!CompletePath(path, full)) {
        errno = ENOENT;
        Tell("Error opening output file", path ? path : "", "no file name given");
        return STRANDEL_ERR_OPEN;
    }
    // A caller's own descriptor (a writer's temporary file) is written as it is.
    if (const int fd = OwnDescriptor(full); fd >= 0) {
        TIFF* tif = OpenOnDescriptor(fd, full);
        return tif ? WriteImage(tif, cols, rows, info, pixels) : STRANDEL_ERR_OPEN;
    }
    // Any other name through the system's writer: a temporary file beside the
    // file, renamed over it once whole, with every rule of the writer.
    platform::AtomicFile file;
    if (!file.open(full)) {
        Tell("Error opening output file", full, Words(file.error()));
        return STRANDEL_ERR_OPEN;
    }
    TIFF* tif = OpenOnDescriptor(file.descriptor(), full);
    if (!tif) return STRANDEL_ERR_OPEN;
    if (const int32_t status = WriteImage(tif, cols, rows, info, pixels); status != STRANDEL_OK) return status;
    if (!file.commit()) {
        Tell("Error writing output file", full, Words(file.error()));
        return STRANDEL_ERR_WRITE;
    }
    return STRANDEL_OK;
}

void ReadRawImage(const char* path, int16_t cols, int16_t rows, uint8_t* buffer)
{
    uint64_t size = 0;
    std::string why = std::strerror(ENOENT);
    const int fd = path && *path ? OpenRegularFile(path, &size, &why) : -1;
    if (fd < 0) {
        Tell("Can not open the image file", path ? path : "", why);
        return;
    }
    const long n = long(cols) * long(rows);
    size_t done = 0;
    while (n > 0 && buffer && done < size_t(n)) {
        const ssize_t got = ::read(fd, buffer + done, size_t(n) - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    ::close(fd);
}

char* TestFun(void) { return CopyText("test is passed"); }

} // extern "C"
