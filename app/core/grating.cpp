/*
 * Reads the grating compensation table, keeps one run's copy of it in memory, and checks a sample
 * against a grating's compensated area. Take reads the file as a regular file of at most 1 MiB,
 * copies it into an anonymous memory file and hands out that file's /proc/self/fd path. While a
 * CompensationTableInUse lives, CompensationTablePath returns that path; otherwise it returns the
 * utility folder file. LoadGratingCompTable fills model::files.GratingCompTable, and
 * CheckCompensationArea reads eight entries of it per grating.
 */
#include "app/core/grating.h"

#include "app/core/model/model.h"
#include "app/core/runtime.h"
#include "platform/regular_file.h"
#include "platform/folders.h"

#include <sstream>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

namespace core {

std::string GratingCompFilePath() { return platform::JoinPath(platform::UtilityFolder(), kGratingCompFileName); }

namespace {

std::shared_ptr<const CompensationTable> gTableInUse;

} // namespace

std::shared_ptr<const CompensationTable> CompensationTable::Take(const std::string& path)
{
    constexpr size_t kMaxTableBytes = 1 << 20;   // as the library reads it
    std::string text;
    if (!platform::ReadRegularFile(path, kMaxTableBytes, &text))
        return nullptr;
    const int fd = ::memfd_create("GratingComp.txt", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::shared_ptr<CompensationTable> table(new CompensationTable);
    // The table owns the descriptor from here, so each failed write below returns null and its
    // destructor closes the file.
    table->fd_ = fd;
    // A write may take fewer bytes than asked, so the loop resumes at done; an empty file skips
    // the loop and gives an empty table.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return nullptr;
        done += size_t(n);
    }
    // This name stays valid only while the table, and so its descriptor, lives.
    table->path_ = "/proc/self/fd/" + std::to_string(fd);
    return table;
}

CompensationTable::~CompensationTable()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The new table goes into gTableInUse and the one it replaces is kept, to be put back by the
// destructor.
CompensationTableInUse::CompensationTableInUse(std::shared_ptr<const CompensationTable> table)
    : previous_(std::exchange(gTableInUse, std::move(table)))
{
}

CompensationTableInUse::~CompensationTableInUse() { gTableInUse = std::move(previous_); }

std::string CompensationTablePath() { return gTableInUse ? gTableInUse->path() : GratingCompFilePath(); }

int LoadGratingCompTable(const std::string& path)
{
    // A pipe, a device or a file far larger than a table is no table.
    constexpr size_t kMaxTableBytes = 1 << 20;
    std::string text;
    if (!platform::ReadRegularFile(path, kMaxTableBytes, &text))
        return 0;
    std::istringstream in(text);
    auto& table = model::files.GratingCompTable;
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of CRLF lines so they still parse.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        double v = 0;
        // A line that does not parse leaves count where it is, and once the table is full every
        // later line is ignored.
        if (count < static_cast<int>(table.size()) && ParseNumber(line, &v))
            table[count++] = static_cast<float>(v);
    }
    return count;
}

std::string CheckCompensationArea(uint8_t grating, float width, float height)
{
    if (grating > 5)
        return "There are no compensation parameters available for this grating.";
    const auto& t = model::files.GratingCompTable;
    // Each grating owns eight entries: grating 2 reads entries 16 to 23.
    const int base = 8 * grating;
    for (int i = 0; i < 8; ++i)
        if (t[base + i] == 0.0f)
            return "There are no compensation parameters available for this grating.";
    const float areaWidth = t[base];
    const float areaHeight = t[base + 1];
    // Both sides must fit: an area of 2 x 2 inches refuses a sample of 2.5 x 1.
    if (areaWidth >= width && areaHeight >= height)
        return std::string();
    std::string area;
    if (EqualsNoCase(model::files.XYUnits, "in")) {
        area = ShortText(areaWidth) + "\" x " + ShortText(areaHeight) + "\"";
    } else {
        // The table is in inches, so an area of 2 becomes "50.8mm".
        area = ShortText(static_cast<float>(areaWidth * model::MmPerInch)) + "mm x " +
               ShortText(static_cast<float>(areaHeight * model::MmPerInch)) + "mm";
    }
    return "Image dimensions exceed the compensated area of " + area + " for this grating.";
}

} // namespace core
