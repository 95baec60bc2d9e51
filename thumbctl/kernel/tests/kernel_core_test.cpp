// Kernel environment, error file, objects, stores, temporary files, global
// memory handles and the run-length codes.
#include "platform/write_rules.h"
#include "testsupport/testsupport.h"
#include "thumbctl/kernel/bmp_codec.h"
#include "thumbctl/kernel/ipi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using testsupport::ReadText;
using testsupport::TempDir;

namespace {

// Holds one environment for a test's scope. The destructor closes it only while
// ipiCheckEnvironment accepts it, so a test that leaves the environment in an invalid state must
// restore it before the scope ends.
struct Env {
    IPIENVIRONMENT* e;
    explicit Env(const char* file = nullptr) : e(ipiOpenEnvironment(file)) {}
    ~Env() { if (ipiCheckEnvironment(e) == 0) ipiCloseEnvironment(e); }
};

TEST(KernelEnvironment, ErrorFileGetsCrLfLinesAndIsAppended)
{
    TempDir dir("kenv");
    const std::string path = dir.file("errors.txt");
    // The file already holds a line, so the expected text shows that reports are added after it
    // and do not replace it.
    testsupport::WriteBytes(path, {'x', '\r', '\n'});
    {
        Env env(path.c_str());
        ASSERT_NE(env.e, nullptr);
        // Naming an error file turns reporting on.
        EXPECT_EQ(env.e->errorReportingState, 1);
        ipiReportError(env.e, 22);
        ipiReportError(env.e, 25);
        // Only the last reported code is kept: 22 then 25 gives 25.
        EXPECT_EQ(ipiGetError(env.e), 25);
    }
    // Read after the inner block, so the environment has been closed. Each message is prefixed
    // with "ipi: " and ends in CR LF.
    EXPECT_EQ(ReadText(path), "x\r\nipi: Syntactical error within data stream\r\nipi: File Open Failure\r\n");

    // An empty name is treated differently from no name: reporting stays off and no file name is
    // kept.
    Env quiet("");
    EXPECT_EQ(quiet.e->errorReportingState, 0);
    EXPECT_EQ(quiet.e->errorFileName, nullptr);
}

TEST(KernelEnvironment, ReportingWithoutNameWritesFileNamedStderr)
{
    TempDir dir("kenv2");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // Reports without a file name go to a file called "stderr" in the working folder, so the test
    // works inside its own folder and returns to the old one afterwards.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        Env env;
        // With no file named at open, reporting is switched on afterwards through the attribute.
        IPIATTRIBUTE on[] = {{"errorReportingState", 1}};
        EXPECT_EQ(ipiSetEnvironmentAttributes(env.e, on, 1), 0);
        ipiReportError(env.e, 9);
    }
    std::string text = ReadText(dir.file("stderr"));
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(text, "ipi: Invalid instance\r\n");
}

TEST(KernelEnvironment, InvalidHandlesAndSettings)
{
    // A null environment reports 24 rather than failing.
    EXPECT_EQ(ipiGetError(nullptr), 24);
    Env env;
    // These are the values a fresh environment starts with.
    EXPECT_EQ(env.e->nonnegativeIntegerPrecision, 8);
    EXPECT_EQ(env.e->operationalState, 155);
    // The second name is unknown: the first is stored, the third is not.
    IPIATTRIBUTE list[] = {{"byteBoundary", 7}, {"noSuchSetting", 1}, {"debugState", 5}};
    EXPECT_EQ(ipiSetEnvironmentAttributes(env.e, list, 3), 18);
    EXPECT_EQ(env.e->byteBoundary, 7);
    EXPECT_EQ(env.e->debugState, 0);
    IPIATTRIBUTE closed[] = {{"operationalState", 31}};
    ipiSetEnvironmentAttributes(env.e, closed, 1);
    EXPECT_EQ(ipiGetError(env.e), 24);
    EXPECT_EQ(ipiCloseEnvironment(env.e), 24);
    env.e->operationalState = 155;  // let the guard close it
}

TEST(KernelObjects, ClassesTemplatesAndAttributes)
{
    Env env;
    IPIOBJECT* hist = ipiCreateHistogram(env.e, "h", nullptr, nullptr, 0);
    ASSERT_NE(hist, nullptr);
    // A histogram is refused as the template of a colour image, with error 11.
    EXPECT_EQ(ipiCreateObject(env.e, "c", &ipiClassColourImage, hist, nullptr, 0), nullptr);
    EXPECT_EQ(ipiGetError(env.e), 11);
    IPIOBJECT* img = ipiCreateGenericImage(env.e, "g", nullptr, nullptr, 0);
    IPIOBJECT* roi = ipiCreateROI(env.e, "r", img, nullptr, 0);
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(ipiGetObjectAttribute(env.e, roi, "dataType"), 153);

    ipiSetAttribute(env.e, img, "fileName", reinterpret_cast<IPIVALUE>("first"));
    ipiSetAttribute(env.e, img, "fileName", reinterpret_cast<IPIVALUE>("second"));
    // A second set of fileName is ignored: the first value stays.
    EXPECT_STREQ(reinterpret_cast<const char*>(ipiGetObjectAttribute(env.e, img, "fileName")), "first");

    IPIATTRIBUTE bmp[] = {{"resolutionUnit", 145}, {"fileFormat", 225}};
    ipiSetAttributes(env.e, img, bmp, 2);
    EXPECT_EQ(ipiGetObjectAttribute(env.e, img, "resolutionUnit"), 145);
    ipiSetAttribute(env.e, img, "dataType", 161);
    // Setting dataType 161 also changes the derived dataPrecision to 32.
    EXPECT_EQ(ipiGetObjectAttribute(env.e, img, "dataPrecision"), 32);

    // Pointers survive a round trip (64-bit values).
    IPIATTRIBUTE lut[] = {{"lut", reinterpret_cast<IPIVALUE>(hist)}};
    ipiSetAttributes(env.e, img, lut, 1);
    EXPECT_EQ(reinterpret_cast<IPIOBJECT*>(ipiGetObjectAttribute(env.e, img, "lut")), hist);

    // After destruction the pointer is no longer a valid object. The check returns null and sets
    // error 9, the code reported as "Invalid instance" above.
    EXPECT_EQ(ipiDestroyObject(env.e, hist), 0);
    EXPECT_EQ(ipiIsValidObject(env.e, hist), nullptr);
    EXPECT_EQ(ipiGetError(env.e), 9);
    IPIOBJECT* again = ipiCreateTuple(env.e, "t", nullptr, nullptr, 0);
    EXPECT_EQ(again, hist);  // the freed record is reused
}

TEST(KernelStores, TemporaryFilesAreRemoved)
{
    TempDir dir("ktmp");
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    {
        Env env;
        IPIATTRIBUTE a[] = {{"xDimension", 10}, {"yDimension", 3}};
        IPIOBJECT* o = ipiCreateGenericImage(env.e, "f", nullptr, a, 2);
        IPISTORE* s = ipiOpenDataStore(env.e, o, "w", 1);
        ASSERT_NE(s, nullptr);
        // The scratch file's name must match the platform's rule for program temporaries.
        EXPECT_TRUE(platform::IsProgramTemporary(std::filesystem::path(o->fileName).filename().string()));
        EXPECT_EQ(ipiCloseDataStore(env.e, s), 0);
        EXPECT_EQ(std::filesystem::file_size(o->fileName), 30u);  // completed with zeros
        ipiDestroyObject(env.e, o);
        // Destroying the object removes its scratch file, leaving TMPDIR empty.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        // Left to the environment's close.
        IPIOBJECT* p = ipiCreateGenericImage(env.e, "f", nullptr, a, 2);
        ipiCloseDataStore(env.e, ipiOpenDataStore(env.e, p, "w", 1));
        EXPECT_FALSE(std::filesystem::is_empty(dir.path()));
    }
    // Closing the environment removed the scratch file of the object that was never destroyed.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // TMPDIR is restored, or removed if it was unset, so later tests see the original setting.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

// The kernel's temporary file is opened again by its name: whatever someone
// who may write the temporary folder put in its place meanwhile (a link to
// another file, another name of one) is refused, and that file stays as it was.
TEST(KernelStores, ATemporaryFileReplacedMeanwhileIsNeverWrittenThrough)
{
    TempDir dir("ktmp-swap");
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    const std::string victim = dir.path().string() + "/victim.txt";
    // The same swap is tried twice, first with a symbolic link and then with a hard link to the
    // victim.
    for (const bool hardLink : {false, true}) {
        {
            // The victim is rewritten on each round, so the second round starts from "keep me"
            // again.
            std::ofstream(victim, std::ios::binary) << "keep me";
        }
        Env env;
        IPIATTRIBUTE a[] = {{"xDimension", 10}, {"yDimension", 3}};
        IPIOBJECT* o = ipiCreateGenericImage(env.e, "f", nullptr, a, 2);
        // A first open and close creates the scratch file, which gives the object a name that can
        // be swapped.
        ASSERT_EQ(ipiCloseDataStore(env.e, ipiOpenDataStore(env.e, o, "w", 1)), 0);
        const std::string name = o->fileName;
        ASSERT_EQ(0, ::unlink(name.c_str()));
        ASSERT_EQ(0, hardLink ? ::link(victim.c_str(), name.c_str()) : ::symlink(victim.c_str(), name.c_str()));
        // Reopening for writing must refuse the name now standing in for the scratch file.
        IPISTORE* s = ipiOpenDataStore(env.e, o, "w", 1);
        EXPECT_EQ(nullptr, s) << (hardLink ? "hard link" : "symbolic link");
        if (s) ipiCloseDataStore(env.e, s);
        std::ifstream in(victim, std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ("keep me", kept) << (hardLink ? "hard link" : "symbolic link");
        ipiDestroyObject(env.e, o);
        // Destroying the object must not remove the victim, whichever kind of link took the
        // scratch file's name.
        EXPECT_TRUE(std::filesystem::exists(victim));
    }
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST(KernelStores, StridesWindowsAndBoundedReads)
{
    Env env;
    IPIATTRIBUTE bits10[] = {{"dataType", 18}, {"xDimension", 10}, {"repository", 223}};
    IPIOBJECT* b = ipiCreateGenericImage(env.e, "b", nullptr, bits10, 3);
    IPISTORE* s = ipiOpenDataStore(env.e, b, "w", 1);
    // With this dataType the stride follows the width: 10 gives 3 and 16 gives 2.
    EXPECT_EQ(s->stride, 3);
    ipiCloseDataStore(env.e, s);
    ipiSetAttribute(env.e, b, "xDimension", 16);
    s = ipiOpenDataStore(env.e, b, "w", 1);
    EXPECT_EQ(s->stride, 2);
    ipiCloseDataStore(env.e, s);

    uint8_t data[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    // A memory store over the caller's 12 bytes, read as 4 x 3 with one row each of 1, 2 and 3.
    IPIATTRIBUTE mem[] = {{"xDimension", 4}, {"yDimension", 3}, {"repository", 9},
                          {"applicationAddressSpace", reinterpret_cast<IPIVALUE>(data)}, {"size", 12}};
    IPIOBJECT* m = ipiCreateGenericImage(env.e, "m", nullptr, mem, 5);
    s = ipiOpenDataStore(env.e, m, "r", 3);
    // Offset 8 is the start of the third row at stride 4. The returned pointer also reaches the
    // row before it (mid[-4]) and zeros after it.
    const uint8_t* mid = ipiReadAt(env.e, s, 8);  // last line
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid[0], 3);
    EXPECT_EQ(mid[-4], 2);
    EXPECT_EQ(mid[4], 0);  // below the last line: zeros
    uint8_t buf[8];
    // 4 bytes from offset 8 end exactly at the 12-byte size, so the read succeeds.
    EXPECT_EQ(ipiReadFileAt(env.e, s, 8, buf, 4), 4);
    // 4 bytes from offset 9 would pass the end. The exact read fails with -1 and error 8.
    EXPECT_EQ(ipiReadFileAt(env.e, s, 9, buf, 4), -1);
    EXPECT_EQ(ipiGetError(env.e), 8);
    // The bounded read gives the 3 bytes that exist instead of failing.
    EXPECT_EQ(ipiReadFileAtMost(env.e, s, 9, buf, 8), 3);
    ipiCloseDataStore(env.e, s);
}

TEST(KernelStores, StuffedBitStreams)
{
    Env env;
    // 0xFF followed by a stuffed 0x00 reads as 0xFF, and the 0x00 is skipped. 0xFF followed by
    // 0x12 is rejected with 19.
    uint8_t good[] = {0xFF, 0x00, 0xA5};
    uint8_t bad[] = {0xFF, 0x12};
    for (int k = 0; k < 2; ++k) {
        IPIATTRIBUTE mem[] = {{"repository", 9},
                              {"applicationAddressSpace", reinterpret_cast<IPIVALUE>(k ? bad : good)},
                              {"size", k ? 2 : 3}};
        IPIOBJECT* o = ipiCreateGenericImage(env.e, "s", nullptr, mem, 3);
        IPISTORE* s = ipiOpenDataStore(env.e, o, "r", 1);
        uint32_t v = 0;
        int rc = ipiGetBitsStuffed(env.e, s, 8, &v);
        if (k == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(v, 0xFFu);
            EXPECT_EQ(ipiGetBitsStuffed(env.e, s, 8, &v), 0);
            EXPECT_EQ(v, 0xA5u);
        } else {
            EXPECT_EQ(rc, 19);
        }
        ipiCloseDataStore(env.e, s);
    }
}

TEST(KernelMemory, HandlesAreCheckedAndNeverReused)
{
    IPIHANDLE h = ipiGlobalAlloc(100);
    ASSERT_NE(h, 0u);
    auto* p = static_cast<uint8_t*>(ipiGlobalLock(h));
    ASSERT_NE(p, nullptr);
    // New blocks are zero-filled, up to the last byte.
    EXPECT_EQ(p[99], 0);
    EXPECT_TRUE(ipiGlobalUnlock(h));
    // Unlocking succeeds once per lock, and a second unlock returns false.
    EXPECT_FALSE(ipiGlobalUnlock(h));
    EXPECT_EQ(ipiGlobalSize(h), 100);
    EXPECT_TRUE(ipiGlobalFree(h));
    // Freeing twice, or locking after the free, is detected through the handle.
    EXPECT_FALSE(ipiGlobalFree(h));
    EXPECT_EQ(ipiGlobalLock(h), nullptr);
    IPIHANDLE h2 = ipiGlobalAlloc(10);
    EXPECT_NE(h2, h);  // same slot, new generation
    // An arbitrary value is not a valid handle.
    EXPECT_EQ(ipiGlobalLock(0xDEADBEEF), nullptr);
    // A zero size and any size above kIpiMaxBytes are refused with handle 0.
    EXPECT_EQ(ipiGlobalAlloc(0), 0u);
    EXPECT_EQ(ipiGlobalAlloc(kIpiMaxBytes + 1), 0u);
    ipiGlobalFree(h2);
}

// Blocks of every size class (small heap blocks and the large mapped ones,
// odd sizes) come zero-filled, hold their whole size and free cleanly.
TEST(KernelMemory, LargeBlocksAreZeroFilledAndWhole)
{
    const int before = ipiGlobalLiveCount();
    // The sizes are 1 byte, just below 4 MiB, exactly 4 MiB, and 9 MiB plus 3.
    for (int64_t size : {int64_t(1), int64_t(4 << 20) - 1, int64_t(4 << 20), int64_t(9 << 20) + 3}) {
        IPIHANDLE h = ipiGlobalAlloc(size);
        ASSERT_NE(h, 0u) << size;
        EXPECT_EQ(ipiGlobalSize(h), size);
        auto* p = static_cast<uint8_t*>(ipiGlobalLock(h));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[size / 2], 0);
        EXPECT_EQ(p[size - 1], 0);
        // Writing the whole reported size checks that the block really holds every byte.
        std::memset(p, 0x5A, size_t(size));
        ipiGlobalUnlock(h);
        EXPECT_TRUE(ipiGlobalFree(h));
    }
    // Every block was freed, so the live count returns to where it started.
    EXPECT_EQ(ipiGlobalLiveCount(), before);
}

// PackBits strips of random codes (long literals and runs, no-op codes,
// codes cut at the strip's end, codes that run out) expand exactly as a
// plain byte-by-byte reading of the codes does.
TEST(PackBits, RandomStripsExpandAsTheCodesSay)
{
    // A fixed seed and a linear congruential step make each run generate the same 300 strips.
    uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> codes;
        const int count = 1 + int(next() % 40);
        for (int c = 0; c < count; ++c) {
            // Kind 0 gives the no-op code 0x80. Kinds 1 and 2 give a literal of 1 to 128 bytes,
            // headed by its length minus 1. Kinds 3 and 4 give a run of k copies, k from 2 to 128,
            // headed by 257 - k; for example k = 2 gives 255.
            const uint32_t kind = next() % 5;
            if (kind == 0) {
                codes.push_back(0x80);
            } else if (kind < 3) {
                const int len = 1 + int(next() % 128);
                codes.push_back(uint8_t(len - 1));
                for (int j = 0; j < len; ++j) codes.push_back(uint8_t(next()));
            } else {
                codes.push_back(uint8_t(257 - (2 + next() % 127)));
                codes.push_back(uint8_t(next()));
            }
        }
        // Every seventh strip loses 1 to 20 bytes at its end, so its last code may be cut.
        if (round % 7 == 0) codes.resize(codes.size() - 1 - next() % std::min<size_t>(codes.size(), 20));
        // The plain reading, and how many bytes it gives before the codes end.
        std::vector<uint8_t> plain;
        bool complete = true;
        // The reference reading stops at the first code whose bytes run out and marks the strip
        // incomplete.
        for (size_t i = 0; i < codes.size();) {
            const uint8_t c = codes[i++];
            if (c < 128) {
                if (codes.size() - i < size_t(c) + 1) {
                    complete = false;
                    break;
                }
                plain.insert(plain.end(), codes.begin() + long(i), codes.begin() + long(i + c + 1));
                i += c + 1;
            } else if (c > 128) {
                if (i >= codes.size()) {
                    complete = false;
                    break;
                }
                // A run header c expands to 257 - c copies of the next byte.
                plain.insert(plain.end(), size_t(257 - c), codes[i++]);
            }
        }
        // The output sizes tried are the exact size, up to 299 bytes fewer (skipped when not
        // positive), and one byte more.
        for (int64_t n : {int64_t(plain.size()), int64_t(plain.size()) - int64_t(next() % 300), int64_t(plain.size()) + 1}) {
            if (n <= 0) continue;
            std::vector<uint8_t> out(size_t(n), 0xEE);
            const bool ok = PackBitsExpand(codes.data(), int64_t(codes.size()), out.data(), n, 0);
            // Success is required when n fits in the plain output and either the codes were whole
            // or n stops before the cut. A cut strip asked for exactly its plain size has no
            // expectation.
            if (n <= int64_t(plain.size()) && (complete || n < int64_t(plain.size()))) {
                // Enough codes (a code that passes n is cut there).
                ASSERT_TRUE(ok) << "round " << round << " n " << n;
                // The output must equal the first n bytes of the plain reading.
                EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin())) << "round " << round << " n " << n;
            } else if (n > int64_t(plain.size())) {
                // Asking for more bytes than the codes give must fail.
                EXPECT_FALSE(ok) << "round " << round << " n " << n;
            }
        }
    }
}

// Runs a decoder over `code` into a one-byte-per-pixel image, top row first.
std::vector<uint8_t> Decode(int compression, int precision, int width, int height, const std::vector<uint8_t>& code,
                            int* rc)
{
    Env env;
    IPIATTRIBUTE sa[] = {{"xDimension", width}, {"yDimension", height}, {"repository", 9},
                         {"applicationAddressSpace", reinterpret_cast<IPIVALUE>(code.data())},
                         {"size", IPIVALUE(code.size())}, {"compression", compression}, {"dataPrecision", precision}};
    // The source is a memory store holding the compressed bytes, with the compression and
    // precision under test.
    IPIOBJECT* src = ipiCreateGenericImage(env.e, "src", nullptr, sa, 7);
    src->flags |= ipiFlagInited;
    IPIATTRIBUTE ta[] = {{"xDimension", width}, {"yDimension", height}, {"repository", 223}};
    IPIOBJECT* dst = ipiCreateGenericImage(env.e, "dst", nullptr, ta, 3);
    *rc = ipiDecompress(env.e, src, dst);
    std::vector<uint8_t> out(size_t(width * height));
    IPISTORE* s = ipiOpenDataStore(env.e, dst, "r", 1);
    // The bounded read leaves zeros in the vector for any part the destination does not hold.
    ipiReadFileAtMost(env.e, s, 0, out.data(), int64_t(out.size()));
    ipiCloseDataStore(env.e, s);
    return out;
}

TEST(RasterDecoders, BmpRunLengthAndPackBits)
{
    // Each case gives a compression, precision and size, the code bytes, and the expected pixels
    // (top row first) and return code. In "rle8 run", 3,7 gives three 7s and 1,9 gives one 9; then
    // 0,0 ends the row and 0,1 ends the picture.
    struct Case {
        const char* what;
        int compression, precision, width, height;
        std::vector<uint8_t> code, pixels;
        int rc;
    } cases[] = {
        {"rle8 run", 234, 8, 4, 1, {3, 7, 1, 9, 0, 0, 0, 1}, {7, 7, 7, 9}, 0},
        {"rle8 absolute with pad", 234, 8, 4, 1, {0, 3, 1, 2, 3, 0, 1, 5, 0, 1}, {1, 2, 3, 5}, 0},
        {"rle4 run", 234, 4, 3, 1, {3, 0x12, 0, 1}, {1, 2, 1}, 0},
        {"rle4 absolute", 234, 4, 6, 1, {0, 5, 0x12, 0x34, 0x50, 0, 1, 0x90, 0, 1}, {1, 2, 3, 4, 5, 9}, 0},
        // Two pixels, then a delta (2, 1): column 4 of the next row (top row is last).
        {"delta", 234, 8, 6, 2, {2, 1, 0, 2, 2, 1, 1, 8, 0, 1}, {0, 0, 0, 0, 8, 0, 1, 1, 0, 0, 0, 0}, 0},
        // Codes that stop before the picture is complete leave a row no code gave.
        {"ends early", 234, 8, 2, 2, {2, 5}, {0, 0, 5, 5}, 22},
        {"ends with the last row", 234, 8, 2, 2, {2, 5, 0, 0, 2, 6}, {6, 6, 5, 5}, 0},
        {"one byte", 234, 8, 2, 1, {2}, {0, 0}, 22},
        {"packbits", 156, 8, 6, 1, {0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A}, {0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A}, 0},
        {"packbits end code", 156, 8, 2, 2, {0x01, 4, 5, 0x80}, {4, 5, 0, 0}, 0},
        {"packbits short", 156, 8, 4, 1, {0x03, 1, 2}, {1, 2, 0, 0}, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int rc = -5;
        auto px = Decode(c.compression, c.precision, c.width, c.height, c.code, &rc);
        EXPECT_EQ(rc, c.rc);
        // Pixels are compared only when the decode succeeded.
        if (rc == 0) {
            EXPECT_EQ(px, c.pixels);
        }
    }
}

// Encodes one image of 8- or 4-bit samples with the BMP run-length encoder.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, int width, int height, int precision)
{
    Env env;
    IPIATTRIBUTE sa[] = {{"xDimension", width}, {"yDimension", height}, {"repository", 9},
                         {"applicationAddressSpace", reinterpret_cast<IPIVALUE>(pixels.data())},
                         {"size", IPIVALUE(pixels.size())}};
    IPIOBJECT* src = ipiCreateGenericImage(env.e, "src", nullptr, sa, 5);
    src->flags |= ipiFlagInited;
    IPIATTRIBUTE ta[] = {{"xDimension", width}, {"yDimension", height}, {"repository", 223},
                         {"compression", 234}, {"dataPrecision", precision}};
    IPIOBJECT* dst = ipiCreateGenericImage(env.e, "dst", nullptr, ta, 5);
    // The precision is set on the object directly, as well as through the attribute list.
    dst->dataPrecision = precision;
    EXPECT_EQ(ipiTransferPixels(env.e, src, dst), 0);
    // The output is sized from the destination's size after the transfer, so it holds exactly the
    // code written.
    std::vector<uint8_t> out(size_t(dst->size));
    IPISTORE* s = ipiOpenDataStore(env.e, dst, "r", 1);
    ipiReadFileAt(env.e, s, 0, out.data(), int64_t(out.size()));
    ipiCloseDataStore(env.e, s);
    return out;
}

TEST(RasterEncoder, BmpRunLengthCodes)
{
    using V = std::vector<uint8_t>;
    // Rows are padded to a multiple of 4 bytes. Width 5 therefore gets a run of 3 zeros (3,0)
    // before the final 0,1.
    EXPECT_EQ(Encode({5, 5, 5, 5, 7}, 5, 1, 8), (V{4, 5, 1, 7, 3, 0, 0, 1}));
    EXPECT_EQ(Encode({1, 2, 3, 4}, 4, 1, 8), (V{0, 4, 1, 2, 3, 4, 0, 1}));
    // Two differing pixels are coded as two runs of 1, not as an absolute block, followed by a run
    // of 2 padding zeros.
    EXPECT_EQ(Encode({1, 2}, 2, 1, 8), (V{1, 1, 1, 2, 2, 0, 0, 1}));
    // At 4 bits, three pixels pad to 8 nibbles. An absolute block of 4 (1,2,3,0) is followed by a
    // run of 4 zeros.
    EXPECT_EQ(Encode({1, 2, 3}, 3, 1, 4), (V{0, 4, 0x12, 0x30, 4, 0, 0, 1}));
    V same(300, 9);
    V s = Encode(same, 300, 1, 8);
    // Runs stop at 254: 300 nines give 254,9 then 46,9, with no padding since 300 is a multiple of
    // 4.
    EXPECT_EQ(V(s.begin(), s.begin() + 4), (V{254, 9, 46, 9}));
    V distinct(600);
    // Neighbouring values always differ, so the encoder uses absolute blocks of at most 254. Each
    // block costs 2 + 254 bytes, and the third block holds the remaining 600 - 508 = 92.
    for (int i = 0; i < 600; ++i) distinct[size_t(i)] = uint8_t(i * 7 % 251 + (i / 251));
    V d = Encode(distinct, 600, 1, 8);
    EXPECT_EQ(d[1], 254);
    EXPECT_EQ(d[2 + 254 + 1], 254);
    EXPECT_EQ(d[2 * (2 + 254) + 1], 92);
    // Rows end with 0 0, the last with 0 1, and decode back to the pixels.
    V two = {1, 2, 3, 3, 3, 3, 4, 5};
    V code = Encode(two, 4, 2, 8);
    int rc = -5;
    EXPECT_EQ(Decode(234, 8, 4, 2, code, &rc), two);
    EXPECT_EQ(rc, 0);
}

TEST(DibWriter, HeaderOnlyAndUncompressedSizes)
{
    Env env;
    uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    IPIATTRIBUTE a[] = {{"xDimension", 3}, {"yDimension", 2}, {"repository", 9},
                        {"applicationAddressSpace", reinterpret_cast<IPIVALUE>(px)}, {"size", 6}};
    IPIOBJECT* img = ipiCreateGenericImage(env.e, "i", nullptr, a, 5);
    img->flags |= ipiFlagInited;
    std::vector<uint8_t> out(2000, 0xEE);
    EXPECT_EQ(ipiExportDib(env.e, img, out.data(), int64_t(out.size()), 225, nullptr, 0), 0);
    // 3 pixels per row pad to 4 bytes, so the file size is 54 header bytes, 1024 palette bytes and
    // 2 x 4 data bytes. The data starts at 54 + 1024 = 1078.
    EXPECT_EQ(ipiLe32(&out[2]), 54u + 1024 + 8);
    EXPECT_EQ(ipiLe32(&out[10]), 1078u);
    EXPECT_EQ(out[1078], 4);  // bottom row first
    // The second stored row is the top row, which starts with pixel 1.
    EXPECT_EQ(out[1078 + 4], 1);
    // With format 271 a buffer of 1064 bytes is just enough. One byte less returns 8.
    EXPECT_EQ(ipiExportDib(env.e, img, out.data(), 1063, 271, nullptr, 0), 8);  // too small
    EXPECT_EQ(ipiExportDib(env.e, img, out.data(), 1064, 271, nullptr, 0), 0);
    img->compression = 234;
    // An export of this image set to compression 234, with format 255, returns 12.
    EXPECT_EQ(ipiExportCompressed(env.e, img, out.data(), 2000, 255, nullptr, 0), 12);
}

} // namespace
