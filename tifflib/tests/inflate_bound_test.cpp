// How much the library inflates, counted by the process itself: this program
// puts its own zlib `inflate` and libdeflate zlib decoders in front of the
// libraries' (the same calls, passed on), adding up the bytes each call may
// produce. A strip whose stream holds its rows and then gigabytes of zeros
// must be refused after inflating about its rows, not the stream.
#include "tifflib/strandel.h"

#include "tifflib/tests/tiff_fixtures.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <libdeflate.h>
#include <tiffio.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::atomic<uint64_t> gInflated {0};

template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int inflate(z_streamp strm, int flush)
{
    static const auto next = Next<int (*)(z_streamp, int)>("inflate");
    const uInt before = strm->avail_out;
    const int rc = next(strm, flush);
    gInflated += before - strm->avail_out;
    return rc;
}

extern "C" enum libdeflate_result libdeflate_zlib_decompress_ex(struct libdeflate_decompressor* d, const void* in,
                                                                size_t inBytes, void* out, size_t outBytes,
                                                                size_t* inUsed, size_t* outUsed)
{
    using Fn = enum libdeflate_result (*)(struct libdeflate_decompressor*, const void*, size_t, void*, size_t,
                                          size_t*, size_t*);
    static const auto next = Next<Fn>("libdeflate_zlib_decompress_ex");
    gInflated += outBytes;   // the most this call can produce
    return next(d, in, inBytes, out, outBytes, inUsed, outUsed);
}

extern "C" enum libdeflate_result libdeflate_zlib_decompress(struct libdeflate_decompressor* d, const void* in,
                                                             size_t inBytes, void* out, size_t outBytes,
                                                             size_t* outUsed)
{
    using Fn = enum libdeflate_result (*)(struct libdeflate_decompressor*, const void*, size_t, void*, size_t,
                                          size_t*);
    static const auto next = Next<Fn>("libdeflate_zlib_decompress");
    gInflated += outBytes;
    return next(d, in, inBytes, out, outBytes, outUsed);
}

namespace {

namespace tf = tifffixtures;

// Deflate output of `data` up to a full flush (byte-aligned, no reference
// back past it), appended to `out`.
void Flushed(z_stream& z, const std::vector<uint8_t>& data, int flush, std::vector<uint8_t>& out)
{
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    uint8_t buf[1 << 16];
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        deflate(&z, flush);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (z.avail_out == 0);
}

// One zlib stream holding `rows`, then `mib` MiB of zeros, then its end and
// the right Adler-32 of all of it: the compressed MiB of zeros, which refers
// to nothing before it, is repeated.
std::vector<uint8_t> RowsThenZeros(const std::vector<uint8_t>& rows, uint32_t mib)
{
    z_stream z {};
    deflateInit(&z, 9);
    std::vector<uint8_t> stream, zeros;
    Flushed(z, rows, Z_FULL_FLUSH, stream);
    const std::vector<uint8_t> mebibyte(size_t(1) << 20, 0);
    Flushed(z, mebibyte, Z_FULL_FLUSH, zeros);
    deflateEnd(&z);
    uLong adler = adler32(adler32(0, nullptr, 0), rows.data(), uInt(rows.size()));
    const uLong zerosAdler = adler32(adler32(0, nullptr, 0), mebibyte.data(), uInt(mebibyte.size()));
    for (uint32_t i = 0; i < mib; ++i) {
        stream.insert(stream.end(), zeros.begin(), zeros.end());
        adler = adler32_combine(adler, zerosAdler, z_off_t(mebibyte.size()));
    }
    stream.push_back(0x03);   // the last block: empty, fixed codes
    stream.push_back(0x00);
    for (int k = 3; k >= 0; --k) stream.push_back(uint8_t(adler >> (8 * k)));
    return stream;
}

struct Counted {
    int32_t status = -1;
    uint64_t inflated = 0;
    std::vector<uint8_t> pixels;
};

Counted ReadCounted(const std::string& path)
{
    Counted c;
    std::vector<uint8_t> px(400 * 300 + 1, 0xEE);
    gInflated = 0;
    char* text = ReadTIFFFileSized(path.c_str(), px.data(), px.size(), &c.status);
    c.inflated = gInflated;
    std::free(text);
    px.resize(400 * 300);
    c.pixels = px;
    return c;
}

} // namespace

// A one-strip phase image whose stream holds its rows and then zeros (up to
// 4 GiB, a 4 MB file, its check right): refused as damaged after inflating
// no more than its rows, whether the rest of the stream lies within what is
// read of the strip or past it. The rows alone read exactly, at the same cost.
TEST(StrandelInflate, AStreamPastItsRowsIsRefusedAfterInflatingOnlyThem)
{
    testsupport::TempDir dir("inflate");
    const int w = 400, h = 300;
    const uint64_t image = uint64_t(w) * h;
    const std::vector<uint8_t> rows = tf::Pattern(w, h, 8);
    // The stream builder is checked once on a small case: zlib takes it whole.
    {
        const std::vector<uint8_t> s = RowsThenZeros(rows, 2);
        std::vector<uint8_t> back(size_t(image) + (size_t(2) << 20) + 1);
        uLongf n = uLongf(back.size());
        ASSERT_EQ(uncompress(back.data(), &n, s.data(), uLong(s.size())), Z_OK);
        ASSERT_EQ(n, image + (uLongf(2) << 20));
    }
    const struct {
        const char* name;
        uint32_t mib;
        bool accepted;
    } cases[] = {{"rows alone", 0, true}, {"then 64 MiB of zeros", 64, false}, {"then 4 GiB of zeros", 4096, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tf::Layout l;
        l.width = w;
        l.length = h;
        l.compression = COMPRESSION_ADOBE_DEFLATE;
        l.strips.push_back(RowsThenZeros(rows, c.mib));
        const std::string path = dir.file("zeros_ph.tif");
        tf::Write(path, tf::BuildTiff(l));
        const Counted r = ReadCounted(path);
        if (c.accepted) {
            EXPECT_EQ(r.status, STRANDEL_OK);
            EXPECT_EQ(r.pixels, rows);
        } else {
            EXPECT_EQ(r.status, STRANDEL_ERR_READ);
            EXPECT_EQ(r.pixels, std::vector<uint8_t>(size_t(image), 0xEE)) << "no row given";
        }
        EXPECT_GT(r.inflated, 0u);
        EXPECT_LE(r.inflated, 2 * image) << "bytes inflated";
    }
}
