// Data stores (file, caller memory, workspace) and accessors.
#include "thumbctl/kernel/ipi_store.h"

#include "thumbctl/kernel/ipi_env.h"
#include "thumbctl/kernel/ipi_memory.h"
#include "thumbctl/kernel/ipi_object.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records the error on the environment and returns it, so failure paths can end with return
// Fail(...).
int Fail(IPIENVIRONMENT* env, int code)
{
    ipiReportError(env, code);
    return code;
}

// Caller memory and workspace blocks are both plain byte ranges; only file stores go through a
// descriptor.
bool IsMemory(const IPISTORE* s) { return s->repository == ipiRepositoryApplication || s->repository == ipiRepositoryWorkspace; }

// Bytes that can be read from the store.
int64_t Available(const IPISTORE* s)
{
    // A memory store without a pointer has nothing to read. A file store reads up to the size it
    // last knew, which writes extend.
    if (IsMemory(s)) return s->memory ? s->totalSize : 0;
    if (s->fd >= 0) return s->fileSize;
    return 0;
}

// Largest byte offset + 1 that may be written.
int64_t WriteLimit(const IPISTORE* s)
{
    if (IsMemory(s)) return s->memory ? s->totalSize : 0;
    // A file store may be written anywhere below the kernel's limit; the file grows to fit.
    return kIpiMaxBytes;
}

bool PReadAll(int fd, int64_t off, void* buf, int64_t n)
{
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, size_t(n), off_t(off));
        if (r < 0 && errno == EINTR) continue;
        // pread returning 0 (end of file) counts as failure, since the caller asked for bytes it
        // expected to exist.
        if (r <= 0) return false;
        p += r;
        off += r;
        n -= r;
    }
    return true;
}

bool PWriteAll(int fd, int64_t off, const void* buf, int64_t n)
{
    auto* p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        ssize_t r = ::pwrite(fd, p, size_t(n), off_t(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        off += r;
        n -= r;
    }
    return true;
}

// Copies what exists of [off, off + n) into dst, zero-filling the rest.
// Returns false only on an I/O failure.
bool CopyOut(IPISTORE* s, int64_t off, uint8_t* dst, int64_t n)
{
    if (n <= 0) return true;
    int64_t avail = Available(s);
    // Bytes past the data come back as zeros: off 100, n 50, avail 120 copies 20 bytes and zeroes
    // the other 30.
    int64_t take = off < 0 || off >= avail ? 0 : std::min(n, avail - off);
    std::memset(dst + take, 0, size_t(n - take));
    if (take == 0) return true;
    if (IsMemory(s)) {
        std::memcpy(dst, s->memory + off, size_t(take));
        return true;
    }
    return PReadAll(s->fd, off, dst, take);
}

int64_t ByteOffset(const IPISTORE* s, int64_t sampleIndex)
{
    if (sampleIndex < 0) return -1;
    // The 128-bit product keeps index times precision from overflowing before the limit check.
    // Index 3 at 12 bits is bit 36, which gives byte 4; the bit remainder is dropped.
    __int128 bits = __int128(sampleIndex) * s->precision;
    if (bits / 8 > kIpiMaxBytes) return -1;
    return int64_t(bits / 8);
}

} // namespace

int64_t ipiLineStride(int64_t width, int64_t precision)
{
    int64_t bits = width * precision;
    if (bits % 8 == 0) return bits / 8;
    return (bits + 14) / 8;
}

namespace {

// A store's line geometry: precision as stored, samples per line, stride and
// the window of lines (negative `lines`: the whole block as one line).
// False when the window would pass the kernel's limit.
bool SetLines(IPIENVIRONMENT* env, IPISTORE* s, const IPIOBJECT* object, int lines)
{
    s->precision = object->dataPrecision;
    // Non-negative integers below 8 bits take the environment's precision instead of their own.
    if (object->dataType == ipiTypeNonNegative && s->precision < 8) s->precision = env->nonnegativeIntegerPrecision;
    // A precision outside 1 .. 128 falls back to 8.
    if (s->precision <= 0 || s->precision > 128) s->precision = 8;
    int64_t width = std::max<int64_t>(0, object->dim[0]);
    if (lines < 0) {
        // lines = -4 with width 100 gives one window line of 400 samples.
        width *= -int64_t(lines);
        s->window = 1;
    } else {
        s->window = std::max(1, lines);
    }
    s->lineWidth = width;
    // The clamp applies to the stride only; lineWidth keeps the real width.
    if (width > kIpiMaxBytes) width = kIpiMaxBytes;
    s->stride = ipiLineStride(width, s->precision);
    // Divides instead of multiplying, so the check itself cannot overflow.
    return s->stride <= kIpiMaxBytes / s->window;
}

// A workspace store: the object's block, or a new zero-filled one when its
// data is not there yet; 0 or the error to report.
int AttachWorkspace(IPISTORE* s, IPIOBJECT* object, int64_t total)
{
    IPIHANDLE h = IPIHANDLE(object->workSpaceHandle);
    // When the data already existed at open and the block is live, the block is reused as it
    // stands, with its own size.
    if (s->initedAtOpen && ipiGlobalIsValid(h)) {
        s->totalSize = ipiGlobalSize(h);
        s->memory = reinterpret_cast<uint8_t*>(object->workSpace);
        return 0;
    }
    // Otherwise any old block is dropped and a fresh zero-filled one is made.
    if (ipiGlobalIsValid(h)) {
        ipiGlobalUnlock(h);
        ipiGlobalFree(h);
    }
    object->workSpaceHandle = 0;
    object->workSpace = 0;
    // Compressed data takes its own byte count (the block grows when more is
    // written), never the size of the picture it expands to.
    const int64_t bytes = object->compression != 0 && object->size > 0
                              ? object->size
                              : std::max<int64_t>(total, std::max<int64_t>(object->size, 0));
    // At least 1 byte is asked for, because ipiGlobalAlloc refuses 0. A negative total or an
    // over-limit size is reported as a system error with ENOMEM.
    if (total >= 0 && bytes <= kIpiMaxBytes) h = ipiGlobalAlloc(std::max<int64_t>(bytes, 1));
    if (total < 0 || bytes > kIpiMaxBytes || !h) {
        errno = ENOMEM;
        return ipiErrSystem;
    }
    object->workSpaceHandle = IPIVALUE(h);
    // The block stays locked while the object holds it; ipiFreeObjectData and GrowWorkspace unlock
    // it before freeing.
    object->workSpace = reinterpret_cast<IPIVALUE>(ipiGlobalLock(h));
    s->totalSize = bytes;
    s->memory = reinterpret_cast<uint8_t*>(object->workSpace);
    return 0;
}

// The kernel's own scratch file, by the descriptor it holds: never what
// someone who may write the temporary folder put in its name's place (a
// link, or another name of another file); emptied when asked. The
// descriptor, or -1.
int OpenOwnTemporary(const std::string& name, bool empty, int64_t* size)
{
    const int fd = ipiOpenTempFile(name);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || (empty && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return -1;
    }
    *size = empty ? 0 : int64_t(st.st_size);
    return fd;
}

// Copies the first `size` bytes of `from` into `to` (the file a store
// rewrites, into the writer's temporary file); false on a failure.
bool CopyFileBytes(int from, int to, int64_t size)
{
    // Copies in chunks of at most 1 MiB, so a large file needs no buffer of its own size.
    std::vector<uint8_t> buffer(size_t(std::min<int64_t>(size, int64_t(1) << 20)));
    for (int64_t at = 0; at < size;) {
        const int64_t n = std::min<int64_t>(int64_t(buffer.size()), size - at);
        if (!PReadAll(from, at, buffer.data(), n) || !PWriteAll(to, at, buffer.data(), n)) return false;
        at += n;
    }
    return true;
}

// A store that writes a file of the caller's goes through the system's
// writer (platform/atomic_file.h): a temporary file beside it, renamed over
// it at the close; a read-only file, a folder or a pipe is refused. A store
// of data already there (inited) starts from the file's bytes. 0 or the error.
int AttachWriter(IPISTORE* s, const std::string& path)
{
    // A failed allocation reports as an open failure.
    s->writer = new (std::nothrow) platform::AtomicFile;
    if (!s->writer || !s->writer->open(path, 0, true, true)) return ipiErrFileOpenFailure;
    s->fd = s->writer->descriptor();
    s->fileSize = 0;
    // New data starts from the writer's empty temporary file. The old file's bytes are copied in
    // only when the object's data already existed, so a partial rewrite keeps the rest.
    if (!s->initedAtOpen) return 0;
    int64_t size = 0;
    const int old = ipiOpenRegularFile(path.c_str(), &size);
    if (old < 0) return ipiErrFileOpenFailure;
    const bool copied = CopyFileBytes(old, s->fd, size);
    ::close(old);
    // On failure the writer stays attached; the caller's fail path discards it through
    // ReleaseFile.
    if (!copied) return ipiErrSystem;
    s->fileSize = size;
    return 0;
}

// Lets a store's file go: the writer's file put in place when `keep`, else
// dropped; false when it could not be put in place.
bool ReleaseFile(IPISTORE* s, bool keep)
{
    bool ok = true;
    if (s->writer) {
        // commit puts the temporary file in place of the caller's file. On a failed store, discard
        // drops it and the caller's file is left as it was.
        if (keep) ok = s->writer->commit();
        else s->writer->discard();
        delete s->writer;
        s->writer = nullptr;
    } else if (s->fd >= 0) {
        ::close(s->fd);
    }
    s->fd = -1;
    return ok;
}

// A file store: the object's file (a new scratch file when it has none),
// opened to read (a regular file only) or to write; 0 or the error.
int AttachFile(IPISTORE* s, IPIOBJECT* object, int64_t total)
{
    // An object without a file gets a scratch file, flagged ipiFlagTmpnam so that
    // ipiFreeObjectData removes it.
    if (object->fileName.empty()) {
        std::string name = ipiMakeTempFile();
        if (name.empty()) return ipiErrFileOpenFailure;
        object->fileName = name;
        object->flags |= ipiFlagTmpnam;
    }
    if (object->flags & ipiFlagTmpnam) {
        // A scratch file is emptied only when writing data that did not exist yet; reads and
        // rewrites of existing data keep its bytes.
        s->fd = OpenOwnTemporary(object->fileName, !s->readMode && !s->initedAtOpen, &s->fileSize);
        if (s->fd < 0) return ipiErrFileOpenFailure;
    } else if (s->readMode) {
        s->fd = ipiOpenRegularFile(object->fileName.c_str(), &s->fileSize);
        if (s->fd < 0) return ipiErrFileOpenFailure;
    } else if (const int rc = AttachWriter(s, object->fileName)) {
        return rc;
    }
    // Reading sees the file's size. Writing takes the picture's data size, up to which
    // ipiCloseDataStore extends the file.
    s->totalSize = s->readMode ? s->fileSize : std::max<int64_t>(total, 0);
    // transferPos at 512 marks the 512-byte buffer as used up, so the first NextByte refills it.
    s->transfer.assign(512, 0);
    s->transferPos = 512;
    return 0;
}

} // namespace

IPISTORE* ipiOpenDataStore(IPIENVIRONMENT* env, IPIOBJECT* object, const char* mode, int lines)
{
    if (ipiCheckEnvironment(env)) return nullptr;
    if (!ipiIsValidObject(env, object)) return nullptr;
    auto* s = new (std::nothrow) IPISTORE;
    if (!s) {
        errno = ENOMEM;
        ipiReportError(env, ipiErrSystem);
        return nullptr;
    }
    s->object = object;
    // Any mode other than exactly "r" opens for writing.
    s->readMode = mode && std::strcmp(mode, "r") == 0;
    // Captured before attaching, because whether the data already exists decides whether blocks
    // and files are reused or emptied.
    s->initedAtOpen = ipiIsInited(object);
    s->dataType = object->dataType;
    s->compression = object->compression;
    s->repository = int(object->repository);
    // Undoes a half-built store, discarding any writer's temporary file.
    auto fail = [&](int code) -> IPISTORE* {
        ReleaseFile(s, false);
        delete s;
        ipiReportError(env, code);
        return nullptr;
    };
    if (!SetLines(env, s, object, lines)) {
        errno = ENOMEM;
        return fail(ipiErrSystem);
    }
    try {
        // The line buffer holds the whole window, with at least 1 byte per line even for a zero
        // stride.
        s->line.assign(size_t(std::max<int64_t>(1, s->stride) * s->window), 0);
    } catch (...) {
        errno = ENOMEM;
        return fail(ipiErrSystem);
    }
    const int64_t total = ipiObjectDataSize(env, object);
    int rc = 0;
    switch (s->repository) {
    case ipiRepositoryApplication:
        s->memory = reinterpret_cast<uint8_t*>(object->applicationAddressSpace);
        if (!s->memory) rc = ipiErrNonPermissibleOption;
        // Caller memory has no size of its own: the object's `size` wins when positive, otherwise
        // the computed data size.
        s->totalSize = object->size > 0 ? object->size : std::max<int64_t>(0, total);
        break;
    case ipiRepositoryWorkspace: rc = AttachWorkspace(s, object, total); break;
    case ipiRepositoryFile: rc = AttachFile(s, object, total); break;
    // Other repositories get a store with neither memory nor descriptor, so reads see 0 bytes.
    default: break;
    }
    return rc ? fail(rc) : s;
}

int ipiCloseDataStore(IPIENVIRONMENT* env, IPISTORE* s)
{
    // Closing null succeeds, so callers may close what failed to open.
    if (!s) return 0;
    int rc = 0;
    IPIOBJECT* o = s->object;
    if (!s->readMode) {
        if (s->streamedWrite) {
            // bitMask 128 means no bits are pending. Otherwise the partial last byte is flushed
            // with its unused low bits 0.
            if (s->bitMask != 128) {
                uint8_t b = uint8_t(s->pendingByte);
                if (IsMemory(s)) {
                    if (s->streamed < s->totalSize) s->memory[s->streamed] = b;
                    else rc = Fail(env, ipiErrInsufficientSize);
                } else {
                    s->transfer[size_t(s->transferFill++)] = b;
                }
                ++s->streamed;
                s->bitMask = 128;
            }
            // The transfer buffer holds the last transferFill bytes streamed, so they belong at
            // offset streamed - transferFill.
            if (!IsMemory(s) && s->fd >= 0 && s->transferFill > 0) {
                if (!PWriteAll(s->fd, s->streamed - s->transferFill, s->transfer.data(), s->transferFill))
                    rc = Fail(env, ipiErrSystem);
                s->transferFill = 0;
            }
            // After a streamed write, the object's size becomes the number of bytes streamed.
            if (rc == 0) o->size = s->streamed;
        } else if (s->fd >= 0 && (s->compression == 0 || s->compression == ipiCompressionJpeg) &&
                   !s->initedAtOpen && s->fileSize < s->totalSize) {
            // Uncompressed or JPEG data written only in part is extended to its full size;
            // ftruncate fills the gap with zeros.
            if (::ftruncate(s->fd, off_t(s->totalSize)) != 0) rc = Fail(env, ipiErrSystem);
        }
    }
    // Captured before ReleaseFile resets the descriptor.
    bool attached = s->fd >= 0 || s->memory != nullptr;
    if (!ReleaseFile(s, rc == 0) && rc == 0) {
        errno = EIO;
        rc = Fail(env, ipiErrSystem);
    }
    // The data is marked as existing only when the store had memory or a file and nothing failed;
    // read stores mark it too.
    if (attached && rc == 0) o->flags |= ipiFlagInited;
    delete s;
    return rc;
}

int64_t ipiStoreSize(const IPISTORE* store) { return store ? Available(store) : 0; }

const uint8_t* ipiReadAt(IPIENVIRONMENT* env, IPISTORE* s, int64_t sampleIndex)
{
    if (!s) return nullptr;
    int64_t off = ByteOffset(s, sampleIndex);
    int64_t avail = Available(s);
    // For a single-line window, a memory store returns a pointer into its data when a whole stride
    // fits. Otherwise it returns a copy in the line buffer, padded with zeros.
    if (s->window <= 1) {
        if (off < 0 || off >= avail) {
            Fail(env, ipiErrInsufficientSize);
            return nullptr;
        }
        if (IsMemory(s) && off + s->stride <= avail) return s->memory + off;
        if (!CopyOut(s, off, s->line.data(), s->stride)) {
            Fail(env, ipiErrSystem);
            return nullptr;
        }
        return s->line.data();
    }
    if (off < 0) {
        Fail(env, ipiErrInsufficientSize);
        return nullptr;
    }
    // A multi-line window is centred on the asked line. With window 3, lines at off - stride, off
    // and off + stride are copied, lines outside the data read as zeros, and the middle one is
    // returned.
    int half = s->window / 2;
    for (int k = 0; k < s->window; ++k) {
        int64_t lineOff = off + int64_t(k - half) * s->stride;
        if (!CopyOut(s, lineOff, s->line.data() + size_t(k) * size_t(s->stride), s->stride)) {
            Fail(env, ipiErrSystem);
            return nullptr;
        }
    }
    return s->line.data() + size_t(half) * size_t(s->stride);
}

uint8_t* ipiReadAtOffset(IPIENVIRONMENT* env, IPISTORE* s, int64_t sampleIndex)
{
    if (!s) return nullptr;
    int64_t off = ByteOffset(s, sampleIndex);
    // The offset may lie past the data so far, up to WriteLimit. The result is always a copy in
    // the line buffer, which the caller may change and write back with ipiWriteAt.
    if (off < 0 || off >= WriteLimit(s)) {
        Fail(env, ipiErrInsufficientSize);
        return nullptr;
    }
    if (!CopyOut(s, off, s->line.data(), s->stride)) {
        Fail(env, ipiErrSystem);
        return nullptr;
    }
    return s->line.data();
}

namespace {

// Stores one line of `stride` bytes from `src` at the line of `sampleIndex`
// (cut short at the end of the data).
int WriteLine(IPIENVIRONMENT* env, IPISTORE* s, int64_t sampleIndex, const uint8_t* src)
{
    int64_t off = ByteOffset(s, sampleIndex);
    int64_t limit = WriteLimit(s);
    // A file store with a known picture size never writes past it; when totalSize is 0, only the
    // kernel limit applies.
    if (!IsMemory(s) && s->totalSize > 0) limit = std::min(limit, s->totalSize);
    if (off < 0 || off >= limit) return Fail(env, ipiErrInsufficientSize);
    // The last line is cut at the limit: limit 1000, off 990 and stride 16 write 10 bytes.
    int64_t n = std::min(s->stride, limit - off);
    if (IsMemory(s)) {
        std::memcpy(s->memory + off, src, size_t(n));
        return 0;
    }
    if (s->fd < 0) return Fail(env, ipiErrInvalidInstance);
    if (!PWriteAll(s->fd, off, src, n)) return Fail(env, ipiErrSystem);
    s->fileSize = std::max(s->fileSize, off + n);
    return 0;
}

} // namespace

int ipiWriteAt(IPIENVIRONMENT* env, IPISTORE* s, int64_t sampleIndex)
{
    if (!s) return ipiErrInvalidInstance;
    return WriteLine(env, s, sampleIndex, s->line.data());
}

int ipiWriteLineBytes(IPIENVIRONMENT* env, IPISTORE* s, int64_t sampleIndex, const uint8_t* bytes, int64_t count)
{
    if (!s) return ipiErrInvalidInstance;
    // A full line is written directly. A shorter one is merged: the existing line is read, its
    // first `count` bytes are replaced, and the whole stride is written back.
    if (count >= s->stride) return WriteLine(env, s, sampleIndex, bytes);
    uint8_t* line = ipiReadAtOffset(env, s, sampleIndex);
    if (!line) return ipiGetError(env);
    if (count > 0) std::memcpy(line, bytes, size_t(count));
    return WriteLine(env, s, sampleIndex, line);
}

namespace {

bool GrowWorkspace(IPISTORE* s, int64_t bytes)
{
    IPIHANDLE h = ipiGlobalAlloc(bytes);
    if (!h) return false;
    auto* p = static_cast<uint8_t*>(ipiGlobalLock(h));
    // The old contents are copied over; bytes beyond them come zero-filled from ipiGlobalAlloc.
    std::memcpy(p, s->memory, size_t(s->totalSize));
    IPIOBJECT* o = s->object;
    IPIHANDLE old = IPIHANDLE(o->workSpaceHandle);
    // The old block is unlocked before freeing, matching the lock taken when it was attached.
    ipiGlobalUnlock(old);
    ipiGlobalFree(old);
    o->workSpaceHandle = IPIVALUE(h);
    o->workSpace = reinterpret_cast<IPIVALUE>(p);
    s->memory = p;
    s->totalSize = bytes;
    return true;
}

} // namespace

int64_t ipiReadFileAt(IPIENVIRONMENT* env, IPISTORE* s, int64_t offset, void* buffer, int64_t count)
{
    if (!s || !buffer || count < 0 || offset < 0) {
        if (s) Fail(env, ipiErrInsufficientSize);
        return -1;
    }
    int64_t avail = Available(s);
    // Written as count > avail - offset, so offset + count cannot overflow. The read is all or
    // nothing.
    if (offset > avail || count > avail - offset) {
        Fail(env, ipiErrInsufficientSize);
        return -1;
    }
    if (count == 0) return 0;
    if (IsMemory(s)) {
        std::memcpy(buffer, s->memory + offset, size_t(count));
        return count;
    }
    if (!PReadAll(s->fd, offset, buffer, count)) {
        Fail(env, ipiErrSystem);
        return -1;
    }
    return count;
}

const uint8_t* ipiViewStoreAt(const IPISTORE* s, int64_t offset, int64_t count)
{
    // Only memory stores can be viewed without a copy; file stores give null.
    if (!s || !IsMemory(s) || !s->memory || count < 0 || offset < 0) return nullptr;
    const int64_t avail = Available(s);
    if (offset > avail || count > avail - offset) return nullptr;
    return s->memory + offset;
}

int64_t ipiReadFileAtMost(IPIENVIRONMENT* env, IPISTORE* s, int64_t offset, void* buffer, int64_t count)
{
    if (!s || !buffer || count < 0 || offset < 0) return -1;
    int64_t avail = Available(s);
    // The clipped form reads what exists and returns 0 at or past the end.
    if (offset >= avail) return 0;
    int64_t n = std::min(count, avail - offset);
    return ipiReadFileAt(env, s, offset, buffer, n);
}

int64_t ipiWriteToStore(IPIENVIRONMENT* env, IPISTORE* s, int64_t offset, const void* buffer, int64_t count)
{
    if (!s || count < 0 || offset < 0 || (count > 0 && !buffer)) {
        if (s) Fail(env, ipiErrInsufficientSize);
        return -1;
    }
    int64_t limit = WriteLimit(s);
    // A workspace grows to at least double its size, capped at the limit: a 1000-byte block
    // written at 990 for 20 bytes becomes max(1010, 2000) = 2000 bytes.
    if (s->repository == ipiRepositoryWorkspace && s->memory && offset <= kIpiMaxBytes &&
        count <= kIpiMaxBytes - offset && offset + count > limit) {
        // A workspace block grows for bytes written past its end (encoded data).
        if (!GrowWorkspace(s, std::max(offset + count, std::min<int64_t>(kIpiMaxBytes, 2 * limit)))) {
            Fail(env, ipiErrSystem);
            return -1;
        }
        limit = WriteLimit(s);
    }
    if (offset > limit || count > limit - offset) {
        Fail(env, ipiErrInsufficientSize);
        return -1;
    }
    if (count == 0) return 0;
    if (IsMemory(s)) {
        std::memcpy(s->memory + offset, buffer, size_t(count));
        return count;
    }
    if (s->fd < 0 || !PWriteAll(s->fd, offset, buffer, count)) {
        Fail(env, ipiErrSystem);
        return -1;
    }
    s->fileSize = std::max(s->fileSize, offset + count);
    return count;
}

// ---- bit streams ---------------------------------------------------------

namespace {

int PutByte(IPIENVIRONMENT* env, IPISTORE* s, uint8_t b)
{
    // Marks the store as streamed, so ipiCloseDataStore flushes pending bits and sets the object's
    // size.
    s->streamedWrite = true;
    if (IsMemory(s)) {
        if (s->streamed >= s->totalSize) return Fail(env, ipiErrInsufficientSize);
        s->memory[s->streamed++] = b;
        return 0;
    }
    if (s->fd < 0) return Fail(env, ipiErrInvalidInstance);
    // Makes sure the 512-byte transfer buffer exists even when AttachFile did not set it up.
    if (s->transfer.size() < 512) s->transfer.assign(512, 0);
    s->transfer[size_t(s->transferFill++)] = b;
    ++s->streamed;
    // A full buffer goes to the file at the offset where its first byte was streamed.
    if (s->transferFill == 512) {
        if (s->streamed > kIpiMaxBytes) return Fail(env, ipiErrInsufficientSize);
        if (!PWriteAll(s->fd, s->streamed - 512, s->transfer.data(), 512)) return Fail(env, ipiErrSystem);
        s->fileSize = std::max(s->fileSize, s->streamed);
        s->transferFill = 0;
    }
    return 0;
}

int PutBits(IPIENVIRONMENT* env, IPISTORE* s, uint32_t value, int n, bool stuff)
{
    if (n < 0 || n > 32) return Fail(env, ipiErrOutOfRange);
    for (int i = n - 1; i >= 0; --i) {
        // Bits go most significant first: value 5 with n = 3 puts 1, 0, 1 into the pending byte
        // from its highest free position.
        if ((value >> i) & 1u) s->pendingByte |= s->bitMask;
        s->bitMask >>= 1;
        if (s->bitMask == 0) {
            uint8_t b = uint8_t(s->pendingByte);
            s->pendingByte = 0;
            s->bitMask = 128;
            if (int rc = PutByte(env, s, b)) return rc;
            // Stuffing: each 0xFF byte written is followed by a 0 byte, as in JPEG entropy-coded
            // data.
            if (stuff && b == 0xFF)
                if (int rc = PutByte(env, s, 0)) return rc;
        }
    }
    return 0;
}

int NextByte(IPIENVIRONMENT* env, IPISTORE* s, uint8_t* b)
{
    if (s->transfer.size() < 512) s->transfer.assign(512, 0);
    // Refills up to 512 bytes from readPos; at the end of the data the read fails with
    // ipiErrInsufficientSize.
    if (s->transferPos >= s->transferFill) {
        int64_t n = ipiReadFileAtMost(env, s, s->readPos, s->transfer.data(), 512);
        if (n < 0) return ipiGetError(env);
        if (n == 0) return Fail(env, ipiErrInsufficientSize);
        s->transferFill = int(n);
        s->transferPos = 0;
    }
    *b = s->transfer[size_t(s->transferPos++)];
    ++s->readPos;
    // streamed counts the bytes consumed, the same counter the writer uses.
    ++s->streamed;
    return 0;
}

int GetBit(IPIENVIRONMENT* env, IPISTORE* s, bool unstuff, int* bit)
{
    if (s->bitsLeft == 0) {
        uint8_t b = 0;
        if (int rc = NextByte(env, s, &b)) return rc;
        // Unstuffing: a 0xFF must be followed by 0, which is dropped. Any other byte fails as a
        // semantic error.
        if (unstuff && b == 0xFF) {
            uint8_t z = 0;
            if (int rc = NextByte(env, s, &z)) return rc;
            if (z != 0) return Fail(env, ipiErrSemanticalError);
        }
        s->pendingByte = b;
        s->bitsLeft = 8;
    }
    // Bits are taken from the pending byte most significant first.
    --s->bitsLeft;
    *bit = int((s->pendingByte >> s->bitsLeft) & 1u);
    return 0;
}

int GetBits(IPIENVIRONMENT* env, IPISTORE* s, int n, bool unstuff, uint32_t* value)
{
    // n = 0 yields value 0 without reading.
    if (n < 0 || n > 32) return Fail(env, ipiErrOutOfRange);
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        int bit = 0;
        if (int rc = GetBit(env, s, unstuff, &bit)) return rc;
        v = (v << 1) | uint32_t(bit);
    }
    *value = v;
    return 0;
}

} // namespace

int ipiPutBitsStuffed(IPIENVIRONMENT* env, IPISTORE* s, uint32_t value, int n)
{
    if (!s) return ipiErrInvalidInstance;
    return PutBits(env, s, value, n, true);
}

int ipiPutBitsAligned(IPIENVIRONMENT* env, IPISTORE* s, uint32_t value, int n)
{
    if (!s) return ipiErrInvalidInstance;
    // Aligned writing first flushes any partial byte, padded with zeros, so the value starts on a
    // byte boundary.
    if (s->bitMask != 128) {
        uint8_t b = uint8_t(s->pendingByte);
        s->pendingByte = 0;
        s->bitMask = 128;
        if (int rc = PutByte(env, s, b)) return rc;
    }
    return PutBits(env, s, value, n, false);
}

int ipiGetBitsStuffed(IPIENVIRONMENT* env, IPISTORE* s, int n, uint32_t* value)
{
    if (!s || !value) return ipiErrInvalidInstance;
    return GetBits(env, s, n, true, value);
}

int ipiGetBitStuffed(IPIENVIRONMENT* env, IPISTORE* s, int* bit)
{
    if (!s || !bit) return ipiErrInvalidInstance;
    return GetBit(env, s, true, bit);
}

int ipiGetBitsAligned(IPIENVIRONMENT* env, IPISTORE* s, int n, uint32_t* value)
{
    if (!s || !value) return ipiErrInvalidInstance;
    // Discards the bits left in the current byte, so reading resumes at the next byte.
    s->bitsLeft = 0;
    return GetBits(env, s, n, false, value);
}

int ipiSetStreamPosition(IPIENVIRONMENT* env, IPISTORE* s, int64_t byteOffset)
{
    if (!s) return ipiErrInvalidInstance;
    if (byteOffset < 0) return Fail(env, ipiErrOutOfRange);
    s->readPos = byteOffset;
    // Drops buffered bytes and pending bits, so the next read or write starts exactly at
    // byteOffset.
    s->transferPos = 512;
    s->transferFill = 0;
    s->bitsLeft = 0;
    s->streamed = byteOffset;
    s->bitMask = 128;
    s->pendingByte = 0;
    return 0;
}

// ---- accessors ------------------------------------------------------------

IPIACCESSOR* ipiOpenAccessor(IPIENVIRONMENT* env, IPIOBJECT* object, const char* mode, int lines,
                             const IPIATTRIBUTE* options, int count)
{
    IPISTORE* store = ipiOpenDataStore(env, object, mode, lines);
    if (!store) return nullptr;
    auto* a = new (std::nothrow) IPIACCESSOR;
    if (!a) {
        ipiCloseDataStore(env, store);
        errno = ENOMEM;
        ipiReportError(env, ipiErrSystem);
        return nullptr;
    }
    a->store = store;
    a->object = object;
    a->bitOrder = int(object->bitOrder);
    a->byteOrder = int(object->byteOrder);
    a->precision = int(store->precision);
    a->dataType = int(object->dataType);
    // Bit masks for position i within a byte: bit i counted from the low end for LSB-first order,
    // from the top otherwise.
    for (int i = 0; i < 8; ++i) {
        uint8_t m = a->bitOrder == ipiOrderLsbFirst ? uint8_t(1u << i) : uint8_t(0x80u >> i);
        a->setMask[i] = m;
        a->clearMask[i] = uint8_t(~m);
    }
    for (int i = 0; i < 5; ++i) {
        a->dim[i] = object->dim[i];
        a->matchPoint[i] = 0;
    }
    bool askMatch = false, askRoi = false;
    for (int i = 0; options && i < count; ++i) {
        if (!options[i].name) continue;
        // Options only ask. Match points and the ROI are used only when the environment's state
        // enables them as well.
        if (std::strcmp(options[i].name, "matchPointState") == 0 && options[i].value) askMatch = true;
        if (std::strcmp(options[i].name, "roiState") == 0 && options[i].value) askRoi = true;
    }
    if (askMatch && env->matchPointState) {
        a->useMatchPoints = true;
        for (int i = 0; i < 5; ++i) a->matchPoint[i] = object->matchPoint[i];
    }
    if (askRoi && env->roiState && object->roi) {
        auto* roi = reinterpret_cast<IPIOBJECT*>(object->roi);
        if (ipiIsValidObject(env, roi)) {
            // A ROI that fails to open is left unused without failing the accessor.
            a->roiStore = ipiOpenDataStore(env, roi, "r", 1);
            if (a->roiStore) {
                a->roi = roi;
                a->useRoi = true;
            }
        }
    }
    return a;
}

int ipiCloseAccessor(IPIENVIRONMENT* env, IPIACCESSOR* a)
{
    if (!a) return 0;
    // The data store's result is returned; the ROI store's close result is not.
    int rc = ipiCloseDataStore(env, a->store);
    if (a->roiStore) ipiCloseDataStore(env, a->roiStore);
    delete a;
    return rc;
}

IpiAccessorPair::IpiAccessorPair(IPIENVIRONMENT* env, IPIOBJECT* source, IPIOBJECT* target,
                                 const IPIATTRIBUTE* options, int count)
    : env_(env)
{
    in = ipiOpenAccessor(env, source, "r", 1, options, count);
    // If the source fails, nothing more is opened. If the target fails, the source is closed
    // again, so `in` is null whenever the pair did not fully open.
    if (!in) return;
    out = ipiOpenAccessor(env, target, "w", 1, options, count);
    if (!out) {
        ipiCloseAccessor(env, in);
        in = nullptr;
    }
}

int IpiAccessorPair::Close()
{
    // The target is closed first, and its result, which includes putting written data in place,
    // takes precedence over the source's.
    const int outRc = ipiCloseAccessor(env_, out);
    const int inRc = ipiCloseAccessor(env_, in);
    out = in = nullptr;
    return outRc ? outRc : inRc;
}

int ipiFreeObjectData(IPIENVIRONMENT* env, IPIOBJECT* object)
{
    int rc = 0;
    // Only a scratch file is removed; a caller's file name is just forgotten.
    if (object->flags & ipiFlagTmpnam) {
        // The kernel's own scratch file, removed by the kernel only.
        ipiRemoveTempFile(object->fileName);
        object->flags &= ~ipiFlagTmpnam;
    }
    object->fileName.clear();
    IPIHANDLE h = IPIHANDLE(object->workSpaceHandle);
    // The workspace block stays locked while held, so it is unlocked before being freed.
    if (h && ipiGlobalIsValid(h)) {
        ipiGlobalUnlock(h);
        ipiGlobalFree(h);
    }
    object->workSpaceHandle = 0;
    object->workSpace = 0;
    ipiFreeFormatData(env, object);
    object->flags &= ~ipiFlagInited;
    return rc;
}
