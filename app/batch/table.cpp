// The batch results table: names, lines and the line-at-a-time writer.
#include "app/batch/table.h"

#include "app/core/reset.h"
#include "app/core/runtime.h"
#include "platform/folders.h"

#include <cstdio>
#include <sys/stat.h>

namespace batch {
namespace {

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

} // namespace

// Trailing slashes are trimmed, but never below one character, so "/" stays "/"; for example,
// "/data/run//" becomes "/data/run" and its last part is "run".
std::string FolderName(const std::string& folder)
{
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return platform::FileNameOf(f);
}

std::string TableFileName(const std::string& folder, bool relative)
{
    std::string f = folder;
    // Every trailing slash is dropped before the name is appended, so "/data/run/" gives
    // "/data/run/Batch Results for run (Abs).txt", and "/" gives a table directly under the root.
    while (!f.empty() && f.back() == '/')
        f.pop_back();
    return f + "/Batch Results for " + FolderName(folder) + (relative ? " (Rel).txt" : " (Abs).txt");
}

std::string CreatedText(std::time_t when)
{
    // Indexing with tm_mon % 12 keeps the lookup inside the twelve entries.
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localtime_r(&when, &t);
    // This is a 12-hour clock: tm_hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
    int hour = t.tm_hour % 12;
    if (hour == 0)
        hour = 12;
    char text[64];
    std::snprintf(text, sizeof text, "%s %02d, %04d %02d:%02d:%02d %s", months[t.tm_mon % 12], t.tm_mday,
                  t.tm_year + 1900, hour, t.tm_min, t.tm_sec, t.tm_hour < 12 ? "AM" : "PM");
    return text;
}

std::string ColumnHeaderRow(const std::string& rotationText)
{
    // The fourth label is the only one that changes; it comes from the rotation text.
    const std::vector<std::string> labels = {"Image Filename", "Min Z", "MaxZ",
                                             core::BatchRangeCaption(rotationText),
                                             "ABMin", "ABMax", "CDMin", "CDMax", "% IPC Twist", "% Bow",
                                             "Center Deflection"};
    std::string row;
    // TABs go only between labels, with none leading or trailing.
    for (size_t i = 0; i < labels.size(); ++i)
        row += (i ? "\t" : "") + labels[i];
    return row;
}

std::vector<std::string> HeaderLines(const TableHeader& h)
{
    std::vector<std::string> l;
    l.push_back("GENERAL INFO");
    l.push_back("Created: " + CreatedText(h.created));
    l.push_back("Folder: " + h.folder);
    l.push_back("Sorvanta Version: " + h.programVersion);
    l.push_back("Varnholde.dll Version: " + h.analysisLibraryVersion);
    l.push_back("");
    l.push_back("ANALYSIS SETTINGS");
    l.push_back(std::string("Use FringeValue.txt: ") + OnOff(h.useFringeFile));
    l.push_back(std::string("Exclude 128: ") + OnOff(h.exclude128));
    l.push_back(std::string("Phase Filter: ") + OnOff(h.phaseFilter));
    l.push_back(std::string("Compensate: ") + OnOff(h.compensate));
    l.push_back(std::string("Normalize Diagonal: ") + OnOff(h.normalizeDiagonal));
    l.push_back("Rotation: " + h.rotation);
    l.push_back("Grating: " + h.grating + " lpi");
    // The exact comparison with -1 is the value's sentinel for "not calibrated".
    l.push_back(h.calibratedFringeValue == -1.0f ? "FringeValue.txt Data: NOT CALIBRATED"
                                                 : "FringeValue.txt Data: " + core::ShortText(h.calibratedFringeValue));
    // Both size boxes must be numeric for two size lines; otherwise one NOT SPECIFIED line
    // replaces them.
    if (core::IsNumeric(h.sampleWidth) && core::IsNumeric(h.sampleHeight)) {
        l.push_back("Image Width: " + h.sampleWidth + " " + h.xyUnits);
        l.push_back("Image Height: " + h.sampleHeight + " " + h.xyUnits);
    } else {
        l.push_back("Image Width/Height: NOT SPECIFIED");
    }
    l.push_back("Mask File: " + (h.useMask ? h.maskCaption : std::string("NONE")));
    l.push_back("");
    l.push_back("DATA SUMMARY (" + h.zUnits + ")");
    // Only relative runs get this line, so the header has one more line than in absolute runs.
    if (h.relative)
        l.push_back("Relative Displacement Reference: " + h.referenceName);
    l.push_back(ColumnHeaderRow(h.rotationText));
    return l;
}

std::string DataRow(const std::string& fileName, const ImageValues& v)
{
    std::string row = fileName;
    // Each of the ten values is preceded by a TAB, giving eleven fields that line up with the
    // column header.
    for (const std::string& f : v.list())
        row += "\t" + f;
    return row;
}

std::string CountLine(int processed, int total)
{
    return "Number of Images Processed: " + std::to_string(processed) + "/" + std::to_string(total);
}

std::string ProcessedCaption(int processed, int total)
{
    return "Phase Images Processed: " + std::to_string(processed) + "/" + std::to_string(total);
}

WriteFolderLocks::WriteFolderLocks(const std::string& batchFolder)
{
    struct stat st {};
    // The caller's own folder is recorded by device and inode with a null lock; an empty path
    // means ".". If stat fails, nothing is recorded, and cover() would then try to lock that
    // folder itself.
    if (::stat(batchFolder.empty() ? "." : batchFolder.c_str(), &st) == 0)
        held_.push_back({st.st_dev, st.st_ino, nullptr});
}

std::string WriteFolderLocks::cover(const std::string& path)
{
    // Folders are matched by device and inode rather than by spelling, so a link target that is
    // the batch folder, or one already locked, reuses the held entry.
    std::string folder = platform::FolderPart(platform::WriteTarget(path));
    if (folder.empty())
        folder = ".";
    struct stat st {};
    // A folder that cannot be examined returns "" so that the write itself reports the failure.
    if (::stat(folder.c_str(), &st) != 0)
        return "";
    for (const Held& h : held_)
        if (h.device == st.st_dev && h.inode == st.st_ino)
            return "";
    auto lock = std::make_unique<FolderLock>();
    switch (lock->acquire(folder)) {
    case FolderLock::Result::Held:
        // Moving the lock into held_ keeps the folder locked until this object is destroyed.
        held_.push_back({st.st_dev, st.st_ino, std::move(lock)});
        return "";
    case FolderLock::Result::Busy: {
        std::string named = folder;
        while (named.size() > 1 && named.back() == '/')
            named.pop_back();
        // With no details from the other writer, a generic busy sentence is used instead.
        const std::string other = lock->busyText("");
        return other.empty() ? "It is a link into " + named + ", where another batch run is writing."
                             : "It is a link into " + named + ": " + other;
    }
    // Here nothing is kept in held_; the lock object is released on return and "" is returned.
    case FolderLock::Result::Unavailable:
        break;
    }
    return "";
}

} // namespace batch
