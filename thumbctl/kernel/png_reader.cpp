// PNG file reader and pixel decoder over kernel objects.
#include "thumbctl/kernel/png_reader.h"

#include "thumbctl/kernel/codec_io.h"
#include "thumbctl/kernel/ipi_dib.h"
#include "thumbctl/kernel/ipi_env.h"
#include "thumbctl/kernel/ipi_object.h"
#include "thumbctl/kernel/ipi_store.h"
#include "thumbctl/kernel/png_codec.h"

#include <algorithm>

// Parses the whole source before anything is set, then gives the source its shape attributes
// whatever the selector is. With the header selector the target gets shape, colour and
// transparency attributes and a palette; with the data selector it gets the IDAT bytes.
int PngReadFile(IPIENVIRONMENT* env, IPIOBJECT* source, IPIOBJECT* target, int selector)
{
    if (int rc = ipiCheckEnvironment(env)) return rc;
    CodecSourceBytes bytes;
    if (int rc = bytes.Open(env, source, -1)) return rc;
    PngStreamInfo info;
    // A refusal of a sound stream of a kind the kernel does not read goes through ipiRefuseKind;
    // every other parse failure goes through ipiReportError.
    if (int rc = PngParseStream(bytes.data(), bytes.size(), &info))
        return info.kindNotRead ? ipiRefuseKind(env, rc) : ipiReportError(env, rc);
    const int bands = info.channels;
    // The parser refuses 2 and 16 bits, so any stream reaching this line is 1, 4 or 8 bits; only 1
    // bit is boolean.
    const int dataType = info.bitDepth == 1 ? ipiTypeBoolean : ipiTypeNonNegative;
    IPIATTRIBUTE shape[] = {{"xDimension", info.width}, {"yDimension", info.height}, {"zDimension", 1},
                            {"tDimension", 1}, {"bDimension", bands}, {"dataType", dataType},
                            {"dataPrecision", info.bitDepth}, {"bitOrder", ipiOrderMsbFirst}};
    // The source's result is not checked; the target's at the next step is.
    ipiSetAttributes(env, source, shape, 8);
    if (bands >= 3) ipiSetAttribute(env, source, "colourSpace", ipiColourSpaceRgb);

    if (selector == ipiSelectAll || selector == ipiSelectHeader) {
        if (int rc = ipiSetAttributes(env, target, shape, 8)) return rc;
        // The size given is idatTotal, the compressed byte count, which is the same total the data
        // branch writes and stores in target->size.
        IPIATTRIBUTE a[] = {{"colourSpace", source->colourSpace}, {"byteOrder", ipiOrderMsbFirst},
                            {"compression", ipiCompressionPng}, {"size", IPIVALUE(info.idatTotal)}};
        if (int rc = ipiSetAttributes(env, target, a, 4)) return rc;
        if (target->fileFormat == ipiFormatPng) {
            ipiSetAttribute(env, target, "interlacedImage", info.interlaced);
            ipiSetAttribute(env, target, "colourType", info.KernelColourCode());
            if (info.hasTransparency) {
                ipiSetAttribute(env, target, "transparency", 1);
                if (info.colourType == 0) {
                    ipiSetAttribute(env, target, "transparencyGray", info.transparentGrey);
                } else if (info.colourType == 2) {
                    ipiSetAttribute(env, target, "transparencyRed", info.transparentRed);
                    ipiSetAttribute(env, target, "transparencyGreen", info.transparentGreen);
                    ipiSetAttribute(env, target, "transparencyBlue", info.transparentBlue);
                } else {
                    // Gives the number of tRNS alpha values, which may be fewer than the palette's
                    // entries.
                    ipiSetAttribute(env, target, "transparencyEntry", IPIVALUE(info.paletteAlpha.size()));
                    ipiSetAttribute(env, target, "transparencyPaletteIndex",
                                    reinterpret_cast<IPIVALUE>(info.paletteAlpha.data()));
                }
            }
        }
        auto* lut = reinterpret_cast<IPIOBJECT*>(target->lut);
        if (lut && ipiIsValidObject(env, lut)) {
            // The table has as many slots as the depth can index: a 4-bit palette of 10 entries
            // gives 16 slots, 10 of them from PLTE. Without a palette it has 0 slots.
            const int entries = info.paletteEntries > 0 ? 1 << info.bitDepth : 0;
            if (int rc = CodecWritePalette(env, lut, entries, info.palette.data(), info.paletteEntries)) return rc;
        }
    }
    if (selector == ipiSelectAll || selector == ipiSelectData) {
        // The image data chunks one after the other, written as they lie.
        IPIACCESSOR* out = ipiOpenAccessor(env, target, "w", 1, nullptr, 0);
        if (!out) return ipiGetError(env);
        int rc = 0;
        int64_t at = 0;
        for (const PngStreamInfo::Range& r : info.idat) {
            // After the first failed write, later chunks are skipped but `at` still advances.
            // Zero-length IDAT chunks are never written.
            if (rc == 0 && r.length > 0 &&
                ipiWriteToStore(env, out, at, bytes.data() + r.offset, int64_t(r.length)) != int64_t(r.length))
                rc = ipiGetError(env);
            at += int64_t(r.length);
        }
        // The accessor is closed even after a failed write, and the write's error takes precedence
        // over the close's.
        const int closeRc = ipiCloseAccessor(env, out);
        if (rc == 0) rc = closeRc;
        if (rc) return rc;
        target->size = at;
    }
    return 0;
}

namespace {

// Context for DeliverRow; since the sink returns nothing, rc keeps the row writer's first error
// for PngDecodePixels to read.
struct Delivery {
    CodecRowWriter* out;
    int depth, channels;
    int64_t width;
    std::vector<uint8_t> tmp;
    int rc = 0;
};

void DeliverRow(void* context, int y, const uint8_t* row)
{
    auto* d = static_cast<Delivery*>(context);
    // Once a row has failed, later rows are dropped while the decoder runs on to the end.
    if (d->rc) return;
    CodecRowWriter& out = *d->out;
    // Rows are clipped to the narrower of the picture and the destination.
    const int64_t w = std::min(d->width, out.Width());
    if (out.BitmapLayout()) {
        if (d->channels == 3) {
            ipiRgbToBgr(row, d->tmp.data(), w);
            d->rc = out.PutBitmapRow(y, d->tmp.data(), 3 * w);
        } else if (d->channels == 4) {  // blue, green, red; the alpha sample is dropped
            const int c = d->channels;
            // For x = 1, the RGBA bytes 4..7 become tmp[3] = row[6], tmp[4] = row[5] and tmp[5] =
            // row[4].
            for (int64_t x = 0; x < w; ++x) {
                d->tmp[size_t(3 * x)] = row[c * x + 2];
                d->tmp[size_t(3 * x + 1)] = row[c * x + 1];
                d->tmp[size_t(3 * x + 2)] = row[c * x];
            }
            d->rc = out.PutBitmapRow(y, d->tmp.data(), 3 * w);
        } else if (d->depth < 8 && (w * d->depth) % 8) {
            // The padding bits of the row's last byte are cleared.
            const int64_t n = PngRowBytes(w, d->depth, 1);
            std::copy(row, row + n, d->tmp.begin());
            // With w = 5 at 1 bit, 5 bits are used and 0xFF00 >> 5 truncates to 0xF8, keeping the
            // top five bits. With w = 3 at 4 bits, the mask is 0xF0.
            d->tmp[size_t(n - 1)] &= uint8_t(0xFF00 >> ((w * d->depth) % 8));
            d->rc = out.PutBitmapRow(y, d->tmp.data(), n);
        } else {
            d->rc = out.PutBitmapRow(y, row, PngRowBytes(w, d->depth, 1));
        }
        return;
    }
    if (d->depth == 1) {
        d->rc = out.PutBitRow(y, row, w);
    } else if (d->depth == 4) {
        // An even x takes the high nibble and an odd x the low one: x = 3 reads row[1] & 15.
        for (int64_t x = 0; x < w; ++x) d->tmp[size_t(x)] = (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
        d->rc = out.PutBandRow(0, y, d->tmp.data(), w);
    } else if (d->channels == 1) {
        d->rc = out.PutBandRow(0, y, row, w);
    } else {
        // Splits interleaved samples into one band per channel, stopping at the first writer
        // error.
        for (int c = 0; d->rc == 0 && c < d->channels; ++c) {
            for (int64_t x = 0; x < w; ++x) d->tmp[size_t(x)] = row[x * d->channels + c];
            d->rc = out.PutBandRow(c, y, d->tmp.data(), w);
        }
    }
}

}  // namespace

int PngDecodePixels(IPIENVIRONMENT* env, IPIOBJECT* source, IPIOBJECT* destination)
{
    if (int rc = ipiCheckEnvironment(env)) return rc;
    const int64_t colourType = source->fileFormat == ipiFormatPng ? ipiGetObjectAttribute(env, source, "colourType") : 0;
    const bool interlaced =
        source->fileFormat == ipiFormatPng && ipiGetObjectAttribute(env, source, "interlacedImage") != 0;
    const bool progressive = env->progressive != 0;
    // An out-of-range pass is reported here, before the source or destination is opened.
    if (progressive && (env->interlacePass < 1 || env->interlacePass > 7)) return ipiReportError(env, ipiErrOutOfRange);
    PngShape s;
    s.width = int(std::min<int64_t>(source->dim[0], kIpiMaxDimension));
    s.height = int(std::min<int64_t>(source->dim[1], kIpiMaxDimension));
    s.bitDepth = int(source->dataPrecision);
    s.channels = int(source->dim[4]);
    s.interlaced = interlaced;
    (void)colourType;
    // Supported pairs of source and destination.
    const bool bits = s.bitDepth == 1 && s.channels == 1;
    // Accepted cases are 1-bit single-band booleans with matching bit order on both sides, and
    // 4-bit grey or 8-bit grey, RGB or RGBA into non-negative data.
    const bool ok = (bits && source->dataType == ipiTypeBoolean && destination->dataType == ipiTypeBoolean &&
                     source->bitOrder == destination->bitOrder) ||
                    (!bits && (s.bitDepth == 4 || s.bitDepth == 8) && destination->dataType == ipiTypeNonNegative &&
                     (s.channels == 1 || (s.bitDepth == 8 && (s.channels == 3 || s.channels == 4))));
    if (!ok || (s.bitDepth == 4 && s.channels != 1))
        return ipiReportError(env, ipiErrMismatchDataType);

    CodecSourceBytes z;
    // Reads source->size bytes, the IDAT total PngReadFile stored, or -1 when no size is set.
    if (int rc = z.Open(env, source, source->size > 0 ? source->size : -1)) return rc;
    CodecRowWriter out(env, destination);
    if (int rc = out.Open()) return rc;
    // A tmp of width * 4 + 8 bytes holds any row DeliverRow builds: 3 * w bytes of BGR, w unpacked
    // samples, or one packed row.
    Delivery d{&out, s.bitDepth, s.channels, s.width, std::vector<uint8_t>(size_t(s.width) * 4 + 8)};
    int rc = PngDecodeRows(z.data(), z.size(), s, progressive, env->interlacePass, DeliverRow, &d);
    if (rc == 0) rc = d.rc;
    const int closeRc = out.Close();
    // An error from the row writer is returned as it stands, and one from the decoder is passed to
    // ipiReportError. The close's result counts only when decoding succeeded.
    if (rc) return rc == d.rc ? rc : ipiReportError(env, rc);
    return closeRc;
}
