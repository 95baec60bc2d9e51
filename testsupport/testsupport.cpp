/*
 * Implements the helpers of testsupport.h on POSIX calls. Scratch folders are made by mkdtemp
 * under a base chosen for their use: the temporary folder, one short enough for socket paths, or
 * one every user can search. TempDir's destructor removes each one whole. Commands run through
 * popen with a shell, or through fork and execvp on a pipe; both gather standard output and error
 * into one string and report the exit status. PATH is pruned once, during static initialization,
 * before main runs a test.
 */
#include "testsupport/testsupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Makes a new folder "sorv_<tag>_XXXXXX" in `base` with exactly `mode`.
fs::path MakeNewFolder(const std::string& base, const std::string& tag, mode_t mode)
{
    // mkdtemp replaces the six X's in place, so it is handed the string's own writable buffer.
    std::string name = (fs::path(base) / ("sorv_" + tag + "_XXXXXX")).string();
    if (!::mkdtemp(&name[0])) throw std::runtime_error("cannot make a folder in " + base + ": " + std::strerror(errno));
    // chmod sets exactly `mode` over the 0700 that mkdtemp gives. On failure the new folder is
    // removed, and errno is saved first because rmdir may overwrite it.
    if (::chmod(name.c_str(), mode) != 0) {
        const int err = errno;
        ::rmdir(name.c_str());
        throw std::runtime_error("cannot set the mode of " + name + ": " + std::strerror(err));
    }
    return name;
}

// The programs a test starts inherit its PATH: a folder on it this user may
// not search (kept from another user's environment, as `runuser` or `sudo`
// leave it) is left out, so that no program a test runs names it in a
// warning the test would read as the program's own output.
const bool gPathSettled = [] {
    const char* value = std::getenv("PATH");
    // With PATH unset nothing is written and the flag is false.
    if (!value) return false;
    const std::string all = value;
    std::string kept;
    bool first = true;
    // `<=` lets a trailing ':' yield a final empty entry; "/a::/b:" splits into "/a", "", "/b",
    // "". The loop ends when start passes the end.
    for (size_t start = 0; start <= all.size();) {
        const size_t end = std::min(all.find(':', start), all.size());
        const std::string folder = all.substr(start, end - start);
        struct stat st {};
        // Only an entry whose stat fails with EACCES is dropped. Empty entries, folders that stat,
        // and missing ones (ENOENT) are kept; errno is read only after stat failed.
        if (folder.empty() || ::stat(folder.c_str(), &st) == 0 || errno != EACCES) {
            kept += (first ? "" : ":") + folder;
            first = false;
        }
        start = end + 1;
    }
    ::setenv("PATH", kept.c_str(), 1);
    return true;
}();

// $TMPDIR, or /tmp when it is unset or empty.
std::string TemporaryBase()
{
    const char* value = std::getenv("TMPDIR");
    return value && *value ? std::string(value) : std::string("/tmp");
}

// The folder for a TempDir whose sockets need `room` bytes below it:
// $TMPDIR when short enough, else /tmp.
std::string SocketBase(const std::string& tag, size_t room)
{
    // For tag "t", "/sorv_t_XXXXXX/" is 15 bytes; with a room of 64, below is 79, so a base of up
    // to 28 bytes fits 107.
    const size_t below = ("/sorv_" + tag + "_XXXXXX/").size() + room;
    for (const std::string& base : {TemporaryBase(), std::string("/tmp")})
        if (base.size() + below <= kSocketPathMax) return base;
    throw std::runtime_error("no folder short enough for the sockets of \"" + tag + "\": a local socket's path takes at most " +
                             std::to_string(kSocketPathMax) + " bytes, and " + std::to_string(below) +
                             " of them are needed below the folder (" + TemporaryBase() + " and /tmp are too long)");
}

} // namespace

TempDir::TempDir(const std::string& tag) : path_(MakeNewFolder(TemporaryBase(), tag, 0700)) {}

TempDir::TempDir(const std::string& tag, SocketRoom room) : path_(MakeNewFolder(SocketBase(tag, room.bytes), tag, 0700))
{
}

TempDir::TempDir(const std::string& tag, mode_t mode) : path_(MakeNewFolder(FolderEveryUserReaches(), tag, mode)) {}

bool EveryUserReaches(const std::string& folder)
{
    // realpath resolves links so the folders checked are those actually passed through; a missing
    // folder gives false.
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return false;
    fs::path at = real;
    std::free(real);
    for (;;) {
        struct stat st {};
        // Only the others' search bit counts, for every folder up to and including the root.
        if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH)) return false;
        // The parent of "/" is "/", so the walk stops there.
        if (at == at.root_path()) return true;
        at = at.parent_path();
    }
}

std::string FolderEveryUserReaches()
{
    for (const std::string& base : {TemporaryBase(), std::string("/tmp"), std::string("/var/tmp")})
        if (EveryUserReaches(base)) return base;
    throw std::runtime_error("no folder every user can reach: $TMPDIR, /tmp and /var/tmp are closed to some");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left without a word.
    fs::remove_all(path_, ec);
}

std::string Shell(const std::string& command, int* exitCode)
{
    std::string out;
    FILE* f = popen((command + " 2>&1").c_str(), "r");
    if (!f) {
        if (exitCode) *exitCode = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int status = pclose(f);
    // An end by a signal gives -1, the same as a failed popen.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Quoted(const std::string& text)
{
    std::string out = "'";
    // "it's" becomes 'it'\''s'.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Run(const std::vector<std::string>& argv, int* exitCode, const std::vector<std::string>& extraEnv)
{
    // -1 stays when the pipe or fork fails or the child is not reaped.
    if (exitCode) *exitCode = -1;
    if (argv.empty()) return {};
    int fds[2];
    // The read end closes in the child at exec; dup2's copies of the write end on 1 and 2 do not
    // carry O_CLOEXEC.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        // putenv runs in the child alone, so this process's environment is untouched.
        for (const std::string& item : extraEnv) ::putenv(const_cast<char*>(item.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        // A failed exec is reported on the pipe and ends with 127; _exit skips the handlers and
        // stdio buffers the child copied.
        const std::string why = argv[0] + ": " + std::strerror(errno) + "\n";
        (void)!::write(2, why.data(), why.size());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent closed its write end first, so read sees end of file once the child's copies
    // close.
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    // pid > 0 skips the wait when fork failed.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void PutLe16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // v = 0x1234 at 0 gives 0x34, 0x12.
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // 0x12345678 gives 78 56 34 12.
    PutLe16(b, at, v & 0xFFFF);
    PutLe16(b, at + 2, v >> 16);
}

void MakeFifo(const std::string& path)
{
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make the pipe " + path);
}

int OpenPipeOnceRead(const std::string& path, const std::function<bool()>& givenUp)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    for (;;) {
        // A non-blocking write open of a FIFO fails with ENXIO while no reader has it, so polling
        // never blocks.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        // Any other error, givenUp, or the deadline ends the wait with -1; givenUp is asked about
        // every 5 ms.
        if (errno != ENXIO || givenUp() || std::chrono::steady_clock::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));   // the reader's open is what is waited on
    }
}

void MakeSparseFile(const std::string& path, const std::vector<uint8_t>& head, int64_t size)
{
    WriteBytes(path, head);
    // truncate extends the file with a hole read as zeros; a size below head's length cuts head.
    if (::truncate(path.c_str(), off_t(size)) != 0) throw std::runtime_error("cannot size " + path);
}

namespace {
// Only write(), signal() and raise() are called here. The default action is restored before
// raising, so the process ends by SIGALRM and its status shows it.
void HangGuardFired(int)
{
    static const char line[] = "\nhang guard: a wait outlived its guard; the test program ends\n";
    (void)!::write(2, line, sizeof line - 1);
    ::signal(SIGALRM, SIG_DFL);
    ::raise(SIGALRM);
}
} // namespace

// There is one alarm per process: a second guard replaces the first one's timer, and any guard's
// destructor cancels whatever alarm is pending.
HangGuard::HangGuard(unsigned seconds)
{
    ::signal(SIGALRM, HangGuardFired);
    ::alarm(seconds);
}
HangGuard::~HangGuard() { ::alarm(0); }

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::string& path)
{
    auto b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

std::vector<uint8_t> MagickPixels(const std::string& imagePath, const std::string& map)
{
    // The raw file lives in a TempDir removed on return, after ReadBytes has copied it.
    TempDir tmp("magick");
    const std::string raw = tmp.file("pixels.raw");
    int code = 0;
    // "[0]" reads only the first frame; map:path writes bare 8-bit samples in that channel order.
    Run({"convert", imagePath + "[0]", "-depth", "8", map + ":" + raw}, &code);
    if (code != 0) return {};
    return ReadBytes(raw);
}

std::string SourceDir() { return SORVANTA_SOURCE_DIR; }
std::string BinDir() { return SORVANTA_BIN_DIR; }

} // namespace testsupport
