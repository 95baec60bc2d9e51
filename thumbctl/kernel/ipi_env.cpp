// Kernel environment, error codes and the error file.
#include "thumbctl/kernel/ipi_env.h"

#include "thumbctl/kernel/ipi_memory.h"
#include "thumbctl/kernel/ipi_object.h"

#include "platform/atomic_file.h"
#include "platform/folder_lock.h"
#include "platform/write_rules.h"
#include "platform/scratch_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Indexed by kernel error code 0 to 26, one message for each code.
const char* const kMessages[] = {
    "No error",
    "Closure failure",
    "Division by zero",
    "Exceed implementation",
    "Illegal data type conversion",
    "Incorrect data type",
    "Incorrect object class",
    "Initialization failure",
    "Insufficient size",
    "Invalid instance",
    "Mismatch data type",
    "Mismatch object class",
    "Non-permissible option",
    "Not integer multiples of the block",
    "Not a positive integer",
    "Not a positive even integer",
    "Not a positive odd integer",
    "Not a power of two",
    "Out of range",
    "Semantical error within data stream",
    "State is CLOSED when OPEN is expected",
    "State is OPEN when CLOSED is expected",
    "Syntactical error within data stream",
    "Upper bound is smaller than lower bound",
    "Invalid handle",
    "File Open Failure",
    "File Not Found",
};

// The settings block, in record order, with its defaults.
struct Setting {
    const char* name;
    // Pointer to the environment member this entry stands for, so one table serves defaults, set
    // and get.
    int32_t IPIENVIRONMENT::*field;
    int32_t value;
};

// Defaults applied by ipiOpenEnvironment; lookups by name go through FindSetting.
const Setting kSettings[] = {
    {"booleanPrecision", &IPIENVIRONMENT::booleanPrecision, 1},
    {"nonnegativeIntegerPrecision", &IPIENVIRONMENT::nonnegativeIntegerPrecision, 8},
    {"signedIntegerPrecision", &IPIENVIRONMENT::signedIntegerPrecision, 16},
    {"realArithmeticPrecision", &IPIENVIRONMENT::realArithmeticPrecision, 32},
    {"complexArithmeticPrecision", &IPIENVIRONMENT::complexArithmeticPrecision, 64},
    {"boundaryCondition", &IPIENVIRONMENT::boundaryCondition, 231},
    {"colourQuantization", &IPIENVIRONMENT::colourQuantization, 211},
    {"comformanceProfile", &IPIENVIRONMENT::comformanceProfile, 86},
    {"errorDiffusion", &IPIENVIRONMENT::errorDiffusion, 85},
    {"errorReportingState", &IPIENVIRONMENT::errorReportingState, 0},
    {"indexAssignmentState", &IPIENVIRONMENT::indexAssignmentState, 0},
    {"interpolation", &IPIENVIRONMENT::interpolation, 191},
    {"matchPointState", &IPIENVIRONMENT::matchPointState, 0},
    {"morphologicalOperation", &IPIENVIRONMENT::morphologicalOperation, 0},
    {"operationalState", &IPIENVIRONMENT::operationalState, ipiStateClosed},
    {"realArithmeticImplementation", &IPIENVIRONMENT::realArithmeticImplementation, 161},
    {"roiState", &IPIENVIRONMENT::roiState, 0},
    {"synchronicityState", &IPIENVIRONMENT::synchronicityState, 1},
    {"thresholdRamp", &IPIENVIRONMENT::thresholdRamp, 42},
    {"byteBoundary", &IPIENVIRONMENT::byteBoundary, 0},
    {"progressive", &IPIENVIRONMENT::progressive, 0},
    {"interlacePass", &IPIENVIRONMENT::interlacePass, 1},
    {"debugState", &IPIENVIRONMENT::debugState, 0},
    {"xDimensionLimit", &IPIENVIRONMENT::xDimensionLimit, 0x7FFFFFFF},
    {"yDimensionLimit", &IPIENVIRONMENT::yDimensionLimit, 0x7FFFFFFF},
    {"zDimensionLimit", &IPIENVIRONMENT::zDimensionLimit, 0x7FFFFFFF},
    {"tDimensionLimit", &IPIENVIRONMENT::tDimensionLimit, 0x7FFFFFFF},
    {"bDimensionLimit", &IPIENVIRONMENT::bDimensionLimit, 0x7FFFFFFF},
};

// A linear, exact, case-sensitive match; a null or unknown name gives null.
const Setting* FindSetting(const char* name)
{
    if (!name) return nullptr;
    for (const auto& s : kSettings)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

} // namespace

const char* ipiErrorText(int code)
{
    // Codes outside 0-26, including the negative ones, have no text here.
    if (code >= 0 && code <= 26) return kMessages[code];
    return nullptr;
}

// Returns null if either allocation fails; the caller owns the result until ipiCloseEnvironment.
IPIENVIRONMENT* ipiOpenEnvironment(const char* errorFile)
{
    auto* env = static_cast<IPIENVIRONMENT*>(std::calloc(1, sizeof(IPIENVIRONMENT)));
    if (!env) return nullptr;
    env->magic = ipiEnvironmentMagic;
    // calloc has zeroed every other field; the defaults leave operationalState closed until the
    // next line opens it.
    for (const auto& s : kSettings) env->*(s.field) = s.value;
    env->operationalState = ipiStateOpen;
    if (errorFile && *errorFile) {
        size_t n = std::strlen(errorFile) + 1;
        env->errorFileName = static_cast<char*>(std::malloc(n));
        // The partly built block is zeroed before it is freed, as in ipiCloseEnvironment.
        if (!env->errorFileName) {
            std::memset(env, 0, sizeof(*env));
            std::free(env);
            return nullptr;
        }
        std::memcpy(env->errorFileName, errorFile, n);
        // Reporting is switched on only when a non-empty error-file name was given.
        env->errorReportingState = 1;
    }
    return env;
}

// An environment counts as valid only with the magic value set and the state open; a null one
// gives ipiErrInvalidHandle.
int ipiCheckEnvironment(const IPIENVIRONMENT* env)
{
    if (!env || env->magic != ipiEnvironmentMagic || env->operationalState != ipiStateOpen)
        return ipiErrInvalidHandle;
    return 0;
}

int ipiCloseEnvironment(IPIENVIRONMENT* env)
{
    if (int rc = ipiCheckEnvironment(env)) return rc;
    ipiFreeObjectTree(env);
    std::free(env->workBuffer);
    std::free(env->errorFileName);
    // Zeroing clears the magic value before the block is freed.
    std::memset(env, 0, sizeof(*env));
    std::free(env);
    return 0;
}

namespace {

// Holds the file `path` names (a link's target) locked against other
// writers of it, from before its bytes are read until its replacement is in
// place: the lock is on the file as it was opened, so a writer that waited
// for it finds the name given to a new file and takes that file's lock.
class FileTurn {
public:
    // Gives up without a lock when the target is missing, is not a regular file, or is locked only
    // by those who cannot write its folder.
    explicit FileTurn(const std::string& path)
    {
        const std::string target = platform::WriteTarget(path);
        // Retries when the name came to point at a new file while this one waited; after 100 tries
        // it goes ahead unlocked.
        for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
            // O_NONBLOCK keeps open from waiting on special files; the S_ISREG check below rejects
            // them.
            const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (fd >= 0) ::close(fd);
                return;   // none yet, or none the writer replaces
            }
            // A lock of one who may not write the file's folder (any reader
            // may take one) decides nothing: the write goes ahead.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
                platform::HeldOnlyByNonWriters(fd, platform::FolderPart(target))) {
                ::close(fd);
                return;
            }
            // The blocking lock waits for the current holder; StillNames then checks that the path
            // still names this file before the lock is kept.
            if (::flock(fd, LOCK_EX) == 0 && platform::StillNames(fd, target)) fd_ = fd;
            else ::close(fd);
        }
    }
    ~FileTurn()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;

private:
    int fd_ = -1;
};

// The file's bytes with `line` after them, written whole through the
// system's writer; a failure leaves the file as it was.
void AppendThroughWriter(const char* fileName, const std::string& line)
{
    // errno is restored on exit, so the caller's errno, which a message may rely on, is unchanged.
    const int saved = errno;
    const FileTurn turn(fileName);
    std::string bytes;
    // A missing file (ENOENT) leaves `bytes` empty, and the write below creates it.
    const int cause = ipiReadRegularFile(fileName, kIpiMaxErrorFileBytes, &bytes);
    // A file that cannot be read (too large, not a regular file) stays.
    if (cause == 0 || cause == ENOENT) {
        platform::AtomicFile file;
        // Only a complete rewrite is committed; a failed write leaves the old file in place.
        if (file.open(fileName) && file.write(bytes) && file.write(line)) file.commit();
    }
    errno = saved;
}

} // namespace

// Code -1 takes its text from errno, so errno must still hold the failing call's value.
void ipiWriteErrorMessage(const char* fileName, int code)
{
    if (!fileName) return;
    char text[300];
    std::memset(text, 0, sizeof(text));
    const char* message = code == -1 ? std::strerror(errno) : ipiErrorText(code);
    if (!message) message = "Unknown error";
    std::snprintf(text, sizeof(text), "ipi: %s\n", message);
    size_t len = std::strlen(text);
    // Turns the final "\n" into "\r\n". For example, "ipi: No error\n" (14 bytes) becomes 15
    // bytes. The length limit keeps the terminating zero, which comes from the memset, inside the
    // buffer, and text cut short by snprintf has no final newline and is left as is.
    if (len < 298 && len > 0 && text[len - 1] == '\n') {
        text[len - 1] = '\r';
        text[len] = '\n';
        ++len;
    }
    AppendThroughWriter(fileName, std::string(text, len));
}

int ipiReportError(IPIENVIRONMENT* env, int code)
{
    // An invalid environment or code 0 returns the code without recording or writing anything.
    if (ipiCheckEnvironment(env) != 0 || code == 0) return code;
    int savedErrno = errno;
    env->lastError = code;
    if (env->errorReportingState) {
        errno = savedErrno;
        // Without an error-file name, the text is written to the path "stderr".
        ipiWriteErrorMessage(env->errorFileName ? env->errorFileName : "stderr", code);
    }
    errno = savedErrno;
    return code;
}

int ipiGetError(const IPIENVIRONMENT* env)
{
    if (int rc = ipiCheckEnvironment(env)) return rc;
    return env->lastError;
}

int ipiSetEnvironmentAttributes(IPIENVIRONMENT* env, const IPIATTRIBUTE* attributes, int count)
{
    if (int rc = ipiCheckEnvironment(env)) return rc;
    if (count < 1 || !attributes) return 0;
    for (int i = 0; i < count; ++i) {
        const Setting* s = FindSetting(attributes[i].name);
        // Stops at the first unknown name; entries before it have already been applied.
        if (!s) return ipiReportError(env, ipiErrOutOfRange);
        // Values are cut to 32 bits.
        env->*(s->field) = int32_t(attributes[i].value);
    }
    return 0;
}

// Each attribute's value is the address of an IPIVALUE that receives the setting; a null address
// is skipped.
int ipiGetEnvironmentAttribute(IPIENVIRONMENT* env, const IPIATTRIBUTE* attributes, int count)
{
    if (int rc = ipiCheckEnvironment(env)) return rc;
    if (count < 1 || !attributes) return 0;
    for (int i = 0; i < count; ++i) {
        const Setting* s = FindSetting(attributes[i].name);
        if (!s) return ipiReportError(env, ipiErrOutOfRange);
        if (auto* out = reinterpret_cast<IPIVALUE*>(attributes[i].value)) *out = env->*(s->field);
    }
    return 0;
}

int32_t ipiGetEnvironmentValue(const IPIENVIRONMENT* env, const char* name)
{
    if (ipiCheckEnvironment(env)) return 0;
    const Setting* s = FindSetting(name);
    // 0 for an invalid environment or unknown name, which cannot be told apart from a setting
    // whose value is 0.
    return s ? env->*(s->field) : 0;
}

void* ipiAllocZero(IPIENVIRONMENT* env, int64_t size)
{
    void* p = nullptr;
    // Sizes of 0 or less, or above kIpiMaxBytes, are refused without allocating.
    if (size > 0 && size <= kIpiMaxBytes) p = std::calloc(1, size_t(size));
    if (!p) {
        // errno is set before reporting, so a report built from errno reads as out of memory.
        errno = ENOMEM;
        ipiReportError(env, ipiErrSystem);
    }
    return p;
}

void ipiFree(void* block) { std::free(block); }
