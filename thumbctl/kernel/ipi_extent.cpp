// Bounded byte sources over memory, files and stores, and the cursor the
// extent functions walk them with.
#include "thumbctl/kernel/ipi_extent.h"

#include "thumbctl/kernel/ipi_memory.h"
#include "thumbctl/kernel/ipi_store.h"

#include <algorithm>
#include <cstring>

namespace {

// True when the range of `count` bytes at `offset` fits in `size`. Testing `offset` first and then
// comparing against `size - offset` means no sum can wrap. For example, size 10, offset 8, count 3
// gives 3 > 2, so false.
bool Within(uint64_t size, uint64_t offset, uint64_t count) { return offset <= size && count <= size - offset; }

// The cursor keeps at most this many bytes (64 KiB) at a time, so one Fill never asks a source for
// more.
constexpr uint64_t kPiece = 65536;

} // namespace

IpiByteSource ipiMemoryBytes(const void* data, int64_t size)
{
    IpiByteSource s;
    // Null data or a size of 0 or less gives an empty source. Every nonzero read then fails, while
    // a zero-count read at offset 0 succeeds without touching memory.
    s.size = data && size > 0 ? uint64_t(size) : 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    s.read = [bytes, n = s.size](uint64_t offset, void* buffer, uint64_t count) {
        if (!Within(n, offset, count)) return false;
        if (count) std::memcpy(buffer, bytes + offset, size_t(count));
        return true;
    };
    return s;
}

IpiByteSource ipiFileBytes(int fd, int64_t size)
{
    IpiByteSource s;
    s.size = fd >= 0 && size > 0 ? uint64_t(size) : 0;
    s.read = [fd, n = s.size](uint64_t offset, void* buffer, uint64_t count) {
        // A short read counts as a failure, the same as a range past `n`.
        return Within(n, offset, count) && ipiReadAt(fd, int64_t(offset), buffer, int64_t(count)) == int64_t(count);
    };
    return s;
}

IpiByteSource ipiStoreBytes(IPIENVIRONMENT* env, IPIACCESSOR* in)
{
    IpiByteSource s;
    // A negative store size becomes 0, so every nonzero read of that store fails.
    s.size = uint64_t(std::max<int64_t>(0, ipiStoreSize(in)));
    s.read = [env, in, n = s.size](uint64_t offset, void* buffer, uint64_t count) {
        return Within(n, offset, count) &&
               ipiReadFileAt(env, in, int64_t(offset), buffer, int64_t(count)) == int64_t(count);
    };
    return s;
}

IpiByteSource ipiBytesUpTo(const IpiByteSource& src, uint64_t bound)
{
    IpiByteSource s;
    s.size = std::min(src.size, bound);
    // The inner reader is captured by value, so the view does not depend on `src` staying alive.
    // The bound check here hides everything past `n`, even when `src` holds more.
    s.read = [read = src.read, n = s.size](uint64_t offset, void* buffer, uint64_t count) {
        return Within(n, offset, count) && read(offset, buffer, count);
    };
    return s;
}

IpiByteSource ipiOpenEnded(const IpiByteSource& src, bool* passedEnd)
{
    IpiByteSource s;
    // The reported size stops a cursor only at INT64_MAX. The real limit is the inner size `n`
    // checked in the reader, and `passedEnd` must outlive the returned source. The flag is only
    // ever set, never cleared.
    s.size = uint64_t(INT64_MAX);
    s.read = [read = src.read, n = src.size, passedEnd](uint64_t offset, void* buffer, uint64_t count) {
        if (Within(n, offset, count)) return read(offset, buffer, count);
        *passedEnd = true;
        return false;
    };
    return s;
}

uint64_t ipiBoundOf(uint64_t a, uint64_t b, uint64_t c)
{
    constexpr uint64_t kMax = UINT64_MAX;
    // When `b > kMax / a`, the product would exceed UINT64_MAX. For example, a = 2^33 and b = 2^32
    // returns kMax before any multiplication.
    if (a != 0 && b > kMax / a) return kMax;
    const uint64_t ab = a * b;
    return ab > kMax - c ? kMax : ab + c;
}

bool IpiByteCursor::Fill()
{
    // The current piece already covers `pos_`, so nothing is read.
    if (pos_ >= pieceAt_ && pos_ < pieceAt_ + piece_.size()) return true;
    if (pos_ >= src_.size) return false;
    // For example, with a size of 100000 and `pos_` at 70000, the piece is min(65536, 30000) =
    // 30000 bytes.
    const uint64_t n = std::min(kPiece, src_.size - pos_);
    piece_.resize(size_t(n));
    pieceAt_ = pos_;
    if (!src_.read(pos_, piece_.data(), n)) {
        // After a failed read the piece is cleared, so a later call retries the source instead of
        // serving bytes it never got.
        piece_.clear();
        return false;
    }
    return true;
}

int IpiByteCursor::Get()
{
    if (!Fill()) return -1;
    return piece_[size_t(pos_++ - pieceAt_)];
}

bool IpiByteCursor::Skip(uint64_t n)
{
    // A skip past the end parks the cursor at the end, so the next Get returns -1.
    if (!Within(src_.size, pos_, n)) {
        pos_ = src_.size;
        return false;
    }
    pos_ += n;
    return true;
}

bool IpiByteCursor::Read(void* buffer, uint64_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        if (!Fill()) return false;
        const uint64_t at = pos_ - pieceAt_;
        const uint64_t take = std::min<uint64_t>(n, piece_.size() - at);
        std::memcpy(out, piece_.data() + at, size_t(take));
        out += take;
        pos_ += take;
        n -= take;
    }
    return true;
}

bool IpiByteCursor::Find(uint8_t b)
{
    while (Fill()) {
        const uint64_t at = pos_ - pieceAt_;
        // Only the unread tail of the piece is searched. On a miss the cursor moves to the piece's
        // end, and the loop fetches the next piece, stopping at the end of the data or at a failed
        // read.
        const void* hit = std::memchr(piece_.data() + at, b, size_t(piece_.size() - at));
        if (hit) {
            pos_ = pieceAt_ + uint64_t(static_cast<const uint8_t*>(hit) - piece_.data());
            return true;
        }
        pos_ = pieceAt_ + piece_.size();
    }
    return false;
}
