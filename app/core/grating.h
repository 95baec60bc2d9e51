#pragma once
// The grating compensation table "GratingComp.txt" (utility folder) and the
// check made before any compensation: the grating must have parameters and the
// sample must fit inside its compensated area.
#include <cstdint>
#include <memory>
#include <string>

namespace core {

inline constexpr const char* kGratingCompFileName = "GratingComp.txt";

// UtilityFolder()/"GratingComp.txt".
std::string GratingCompFilePath();

// Reads the numeric lines of the file, in order, into
// model::files.GratingCompTable (at most 48; other lines are skipped). A
// missing file leaves the table as it is. Returns the count of numbers read.
int LoadGratingCompTable(const std::string& path);

// GratingComp.txt as a batch run found it when it began: every compensation
// of the run and of its outputs reads these bytes, so a table recalibrated
// meanwhile changes none of the run's figures (the grid's, the table's and
// those of the pictures and data files written later agree). Kept in memory,
// as an anonymous file the analysis library reads by its /proc name.
class CompensationTable {
public:
    // The file as it is now; null when it cannot be read (each compensation
    // then reads the file itself and says why).
    static std::shared_ptr<const CompensationTable> Take(const std::string& path);
    ~CompensationTable();
    CompensationTable(const CompensationTable&) = delete;
    CompensationTable& operator=(const CompensationTable&) = delete;
    const std::string& path() const { return path_; }

private:
    CompensationTable() = default;
    int fd_ = -1;
    std::string path_;
};

// While one lives, every compensation reads `table` (null: GratingComp.txt).
class CompensationTableInUse {
public:
    explicit CompensationTableInUse(std::shared_ptr<const CompensationTable> table);
    ~CompensationTableInUse();
    CompensationTableInUse(const CompensationTableInUse&) = delete;
    CompensationTableInUse& operator=(const CompensationTableInUse&) = delete;

private:
    std::shared_ptr<const CompensationTable> previous_;
};

// The file a compensation reads now: the table in use, else GratingCompFilePath().
std::string CompensationTablePath();

// grating: index 0..5; width and height: the sample size in inches. Returns ""
// when compensation may go ahead, else the message to show. The area is named
// in model::files.XYUnits ("2\" x 2\"" in inches, "50.8mm x 50.8mm" otherwise).
std::string CheckCompensationArea(uint8_t grating, float width, float height);

} // namespace core
