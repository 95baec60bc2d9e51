// Global-memory blocks behind 32-bit handles, whole-file reads and
// scratch files.
#include "thumbctl/kernel/ipi_memory.h"

#include "platform/scratch_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// handle = generation (high 12 bits, never 0) << 20 | (slot + 1)
constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
// Allocation stops at kMaxSlots slots, so the slot part of a handle stays within 1 .. kSlotMask -
// 1 and never reaches all ones.
constexpr uint32_t kMaxSlots = kSlotMask - 1;
// Generations wrap within 12 bits; with the 20 slot bits a handle fills exactly 32 bits.
constexpr uint32_t kGenMask = 0xFFFu;

// One table entry. A freed slot keeps its raised generation, so handles it gave out earlier stay
// refused after the slot is reused.
struct Slot {
    uint8_t* data = nullptr;
    int64_t size = 0;
    size_t mapped = 0;  // bytes mapped for the block; 0 for a heap block
    int locks = 0;
    uint32_t generation = 1;
    bool live = false;
};

// The process-wide table, guarded by `mutex`. `freeSlots` holds zero-based indices of freed slots,
// reused last-freed first. `live` counts blocks for ipiGlobalLiveCount.
struct Table {
    std::mutex mutex;
    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    int live = 0;
};

// A function-local static, so the table is built once on first use, whichever thread calls first.
Table& table()
{
    static Table t;
    return t;
}

// Decodes a handle and returns its slot only when the slot is live and carries the handle's
// generation. It is called with the table mutex held. Handle 0 has slot part 0 and is refused
// here.
Slot* Find(Table& t, IPIHANDLE h)
{
    uint32_t index = h & kSlotMask;
    uint32_t gen = h >> kSlotBits;
    if (index == 0 || index > t.slots.size()) return nullptr;
    Slot& s = t.slots[index - 1];
    if (!s.live || s.generation != gen) return nullptr;
    return &s;
}

// Blocks from this size on (the bitmaps of large pictures) are mapped on
// their own and asked to use 2 MiB pages: the first write to a fresh block
// then costs one page fault for every 2 MiB instead of one for every 4 KiB.
constexpr int64_t kMappedBlockBytes = int64_t(4) << 20;
constexpr size_t kLargePage = size_t(2) << 20;

// A zero-filled block of `size` bytes; *mapped receives the bytes mapped
// for it, 0 for a heap block.
uint8_t* AllocateZeroed(int64_t size, size_t* mapped)
{
    *mapped = 0;
    // Below 4 MiB, calloc gives zeroed heap memory; `mapped` stays 0, so Release uses free.
    if (size < kMappedBlockBytes) return static_cast<uint8_t*>(std::calloc(1, size_t(size)));
    // Rounds up to whole 2 MiB pages: a 5 MiB request maps 6 MiB.
    const size_t length = (size_t(size) + kLargePage - 1) / kLargePage * kLargePage;
    // Maps one large page more than needed, so a 2 MiB-aligned start lies within the mapping;
    // anonymous pages come zero-filled.
    void* raw = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    // Keep the large-page-aligned part only.
    auto* start = static_cast<uint8_t*>(raw);
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kLargePage - 1) &
                                               ~uintptr_t(kLargePage - 1));
    if (aligned > start) ::munmap(start, size_t(aligned - start));
    // Unmaps whatever lies past the aligned region. The mapping had length + 2 MiB bytes and the
    // kept part covers length, so the head and tail trimmed add up to 2 MiB.
    const size_t tail = size_t(start + length + kLargePage - (aligned + length));
    if (tail) ::munmap(aligned + length, tail);
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, length, MADV_HUGEPAGE);
#endif
    *mapped = length;
    return aligned;
}

// Frees a block by the way it was got: munmap of the kept length for a mapped block, free for a
// heap block.
void Release(uint8_t* data, size_t mapped)
{
    if (mapped) ::munmap(data, mapped);
    else std::free(data);
}

} // namespace

IPIHANDLE ipiGlobalAlloc(int64_t size)
{
    // Zero, negative or over-limit sizes give handle 0.
    if (size <= 0 || size > kIpiMaxBytes) return 0;
    size_t mapped = 0;
    // Memory is got before the lock is taken, so the lock covers only the table update.
    uint8_t* data = AllocateZeroed(size, &mapped);
    if (!data) return 0;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uint32_t index;
    if (!t.freeSlots.empty()) {
        index = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        // A full table frees the new memory and fails rather than overflow the 20-bit slot field.
        if (t.slots.size() >= kMaxSlots) {
            Release(data, mapped);
            return 0;
        }
        t.slots.emplace_back();
        index = uint32_t(t.slots.size() - 1);
    }
    Slot& s = t.slots[index];
    s.data = data;
    s.size = size;
    s.mapped = mapped;
    s.locks = 0;
    s.live = true;
    ++t.live;
    // Slot index 4 with generation 1 gives (1 << 20) | 5 = 0x100005.
    return (s.generation << kSlotBits) | (index + 1);
}

void* ipiGlobalLock(IPIHANDLE handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Slot* s = Find(t, handle);
    if (!s) return nullptr;
    // Locks are only counted; the data pointer stays the same until the block is freed, so every
    // lock returns the same address.
    ++s->locks;
    return s->data;
}

bool ipiGlobalUnlock(IPIHANDLE handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Slot* s = Find(t, handle);
    // Unlocking an unlocked block fails instead of letting the count go negative.
    if (!s || s->locks == 0) return false;
    --s->locks;
    return true;
}

bool ipiGlobalFree(IPIHANDLE handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Slot* s = Find(t, handle);
    if (!s) return false;
    Release(s->data, s->mapped);
    s->data = nullptr;
    s->size = 0;
    s->mapped = 0;
    s->locks = 0;
    s->live = false;
    // Raising the generation makes every earlier handle to this slot fail in Find. It wraps from
    // 4095 to 1, skipping 0.
    s->generation = (s->generation + 1) & kGenMask;
    if (s->generation == 0) s->generation = 1;
    // Slot index from the handle's low bits, minus the 1 that ipiGlobalAlloc added.
    t.freeSlots.push_back((handle & kSlotMask) - 1);
    --t.live;
    return true;
}

int64_t ipiGlobalSize(IPIHANDLE handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Slot* s = Find(t, handle);
    return s ? s->size : 0;
}

bool ipiGlobalIsValid(IPIHANDLE handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return Find(t, handle) != nullptr;
}

int ipiGlobalLiveCount()
{
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.live;
}

int64_t ipiFileSize(const char* path)
{
    struct stat st;
    // Pipes, devices and folders report -1, as a failed stat does.
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

int ipiOpenRegularFile(const char* path, int64_t* size)
{
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // Non-blocking, so that a pipe without a writer or a device never holds
    // the open; only a regular file is kept, and its reads block again.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int cause = 0;
    // The checks use fstat on the descriptor, not the path, so they apply to the file actually
    // opened. For a regular file, O_NONBLOCK is then cleared, so later reads block as usual.
    if (::fstat(fd, &st) != 0) cause = errno;
    else if (S_ISDIR(st.st_mode)) cause = EISDIR;
    else if (!S_ISREG(st.st_mode)) cause = ENODEV;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) cause = errno;
    if (cause) {
        ::close(fd);
        // close may change errno, so the saved cause is put back after it.
        errno = cause;
        return -1;
    }
    if (size) *size = int64_t(st.st_size);
    return fd;
}

int64_t ipiReadAt(int fd, int64_t offset, void* buffer, int64_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < n) {
        // pread leaves the descriptor's file offset alone, so callers sharing one descriptor do
        // not disturb each other.
        const ssize_t got = ::pread(fd, out + done, size_t(n - done), off_t(offset + done));
        // Interrupted reads are retried. A 0 return (end of file) or any other error ends the loop
        // with what was read so far.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    return done;
}

int ipiReadRegularFile(const char* path, int64_t maxBytes, std::string* bytes)
{
    int64_t size = 0;
    const int fd = ipiOpenRegularFile(path, &size);
    if (fd < 0) return errno;
    int cause = 0;
    // The size checked is the one fstat gave at open; only that many bytes are read, even if the
    // file grows meanwhile.
    if (size > maxBytes) {
        cause = EFBIG;
    } else {
        try {
            bytes->assign(size_t(size), '\0');
        } catch (const std::bad_alloc&) {
            cause = ENOMEM;
        }
        // A short read, because the file shrank or an I/O error occurred, is reported as EIO.
        if (!cause && ipiReadAt(fd, 0, &(*bytes)[0], size) != size) cause = EIO;
    }
    ::close(fd);
    // On any failure *bytes is left empty.
    if (cause) bytes->clear();
    return cause;
}

namespace {

// The first `size` bytes of the open file `fd` into a new block.
IPIHANDLE ReadOpenFileToGlobal(int fd, int64_t size, int* error)
{
    // Error 22 covers an empty file and an extent that answered 0 or less.
    if (size <= 0) {
        *error = 22;
        return 0;
    }
    if (size > kIpiMaxBytes) {
        errno = EFBIG;
        *error = -1;
        return 0;
    }
    IPIHANDLE h = ipiGlobalAlloc(size);
    if (!h) {
        errno = ENOMEM;
        *error = -1;
        return 0;
    }
    // The block is locked only for the read and handed out unlocked.
    auto* p = static_cast<uint8_t*>(ipiGlobalLock(h));
    const int64_t done = ipiReadAt(fd, 0, p, size);
    ipiGlobalUnlock(h);
    // A short read frees the block, so no handle is left live.
    if (done != size) {
        ipiGlobalFree(h);
        *error = -1;
        return 0;
    }
    return h;
}

} // namespace

IPIHANDLE ReadFileToGlobal(const char* path, int* error, IpiExtentFn extent)
{
    int dummy = 0;
    // A null `error` is allowed; the codes then go to a local.
    if (!error) error = &dummy;
    *error = 0;
    int64_t fileSize = 0;
    const int fd = ipiOpenRegularFile(path, &fileSize);
    if (fd < 0) {
        *error = 25;
        return 0;
    }
    // With an extent function, its answer replaces the file size, so only that many bytes from the
    // start are read.
    const int64_t size = extent ? int64_t(extent(ipiFileBytes(fd, fileSize))) : fileSize;
    const IPIHANDLE h = ReadOpenFileToGlobal(fd, size, error);
    ::close(fd);
    return h;
}

namespace {

// The scratch files the kernel made and holds, each with its locked descriptor.
std::mutex gTempMutex;
std::map<std::string, int>& HeldTempFiles()
{
    static auto* held = new std::map<std::string, int>;   // never destroyed: files may be let go at exit
    return *held;
}

} // namespace

std::string ipiMakeTempFile()
{
    std::string name;
    // The descriptor stays open in the map: the file stays locked and is reached later through
    // this descriptor, not by its name.
    const int fd = platform::MakeScratchFile("i", &name);
    if (fd < 0) return std::string();
    std::lock_guard<std::mutex> lock(gTempMutex);
    HeldTempFiles()[name] = fd;
    return name;
}

int ipiOpenTempFile(const std::string& name)
{
    std::lock_guard<std::mutex> lock(gTempMutex);
    const auto it = HeldTempFiles().find(name);
    if (it == HeldTempFiles().end()) {
        errno = ENOENT;
        return -1;
    }
    // When platform::StillNames says the name no longer leads to the held file, the call fails
    // with ESTALE.
    if (!platform::StillNames(it->second, name)) {
        errno = ESTALE;
        return -1;
    }
    // Returns a close-on-exec duplicate, so the caller may close it while the map keeps the
    // original.
    return ::fcntl(it->second, F_DUPFD_CLOEXEC, 0);
}

bool ipiRemoveTempFile(const std::string& name)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(gTempMutex);
        const auto it = HeldTempFiles().find(name);
        if (it == HeldTempFiles().end()) return false;
        fd = it->second;
        // The entry is erased under the lock and the removal runs after the lock is released, so
        // the file-system work holds no other scratch-file call.
        HeldTempFiles().erase(it);
    }
    platform::RemoveScratchFile(fd, name);
    return true;
}
