#pragma once
// Small helpers shared by the test suites: a scratch folder, running a shell
// command (reference tools such as ImageMagick or tiffcp), reading files.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The longest path a local (Unix-domain) socket can be bound to: the 108
// bytes of sun_path less the terminating NUL.
inline constexpr size_t kSocketPathMax = 107;

// The room a TempDir leaves inside it for the paths of the sockets made
// there (the folders on the way and the socket's name), within
// kSocketPathMax.
struct SocketRoom {
    size_t bytes;
};

// The room below a test's scratch folder that the program's instance socket
// takes when the folder holds its runtime folder: "run/" and the socket's
// name on an X display ("Sorvanta_APPLICATION_MUTEX-<uid>-x11:<n>.sock").
inline constexpr size_t kInstanceSocketRoom = 64;

// A fresh folder of one test, removed on destruction; made anew (never one
// that was there before) with the mode it is given, whatever the umask.
// - TempDir(tag): this user's own, mode 0700, in the system temporary folder
//   ($TMPDIR, which may be a private 0700 folder).
// - TempDir(tag, mode): for a test in which another user (a second uid, see
//   platform/tests/other_user.h) must reach the folder or what is in it: made
//   with `mode` in FolderEveryUserReaches(), so that a private TMPDIR keeps
//   no one out. A fixture such a user reads is made in such a folder too.
// - TempDir(tag, SocketRoom{n}): this user's own, mode 0700, for a test whose
//   programs make local sockets in it: in $TMPDIR when a socket path of n
//   more bytes fits, else in /tmp; throws naming the limit when neither is
//   short enough.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "t");
    TempDir(const std::string& tag, mode_t mode);
    TempDir(const std::string& tag, SocketRoom room);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Whether a user who is neither the owner nor in the group of any folder on
// the way may search every folder from the root down to `folder`.
bool EveryUserReaches(const std::string& folder);
// A folder in which every user may search every folder from the root down:
// $TMPDIR when it is so, else /tmp, else /var/tmp. Throws when none is.
std::string FolderEveryUserReaches();

// Runs a shell command; returns its standard output and error together.
// Every path (or other value) put into the command goes through Quoted():
// a test never writes shell text around a path itself.
std::string Shell(const std::string& command, int* exitCode = nullptr);
// `text` as one word of shell text, whatever bytes it holds (spaces,
// apostrophes, '$', a leading '-' is left to the program's own "--"):
// 'text' with each ' written '\''.
std::string Quoted(const std::string& text);

// Runs `argv` (no shell; argv[0] looked up on PATH) with `extraEnv`
// ("NAME=value" items) added to this process's environment; returns its
// standard output and error together; *exitCode as for Shell().
std::string Run(const std::vector<std::string>& argv, int* exitCode = nullptr,
                const std::vector<std::string>& extraEnv = {});

// Whole file as bytes (empty when missing).
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadText(const std::string& path);

// Little-endian numbers in bytes laid out by hand (picture headers): the low
// 16 or 32 bits of v at `at`.
void PutLe16(std::vector<uint8_t>& b, size_t at, uint32_t v);
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v);

// Special files for the tests of readers that must never wait or read
// without end: a named pipe with no writer, and a sparse file of `size`
// bytes (its holes read as zeros) that begins with `head`.
void MakeFifo(const std::string& path);
// Opens the named pipe `path` for writing once a reader has it open (a
// program a test holds at the pipe): never blocks, gives up (-1) once
// `givenUp` says the reader will not come (its program ended) or after
// kHangMs. The descriptor returned blocks as usual.
int OpenPipeOnceRead(const std::string& path, const std::function<bool()>& givenUp);
void MakeSparseFile(const std::string& path, const std::vector<uint8_t>& head, int64_t size);

// The bound of a wait on something that must come (a process that ends, a
// line it prints, a window that shows, a state the events bring): so long
// that only a hung test reaches it, on a loaded machine and under the
// sanitizers alike. Never a speed check: a test waits on the event itself.
inline constexpr int kHangMs = 120000;

// Turns a hang into a failure: the process ends (SIGALRM) when the guard is
// still alive after `seconds`, also inside a blocking system call (an open()
// of a pipe with no writer) or a nested event loop (a modal dialog), with a
// line on standard error that names the guard. Generous by intent; never a
// speed check: by default it fires only shortly before the test command
// would end the test (600 s), so that a test of many runs of a program on a
// loaded machine under the sanitizers is never taken for a hang.
inline constexpr unsigned kHangGuardSeconds = 480;
class HangGuard {
public:
    explicit HangGuard(unsigned seconds = kHangGuardSeconds);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

// Pixels of any image as ImageMagick reads it, 8-bit grey ("gray") or
// 8-bit RGB ("rgb"); empty when it cannot read the file.
std::vector<uint8_t> MagickPixels(const std::string& imagePath, const std::string& map = "gray");

// Folder of the source tree and of the built binaries.
std::string SourceDir();
std::string BinDir();

} // namespace testsupport
