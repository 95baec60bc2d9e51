// The rules the analysis library keeps a copy of, held alike with the
// program's own. The library is loaded by file name and links no part of the
// program, so it reads the grating compensation table, judges the sample
// against the grating's compensated area, finds a grating's fringe value by
// its lines per inch and converts to microns on its own; what the program
// decides before it calls the library must be what the library then does.
#include "app/core/grating.h"
#include "app/core/model/model.h"
#include "app/core/settings.h"
#include "app/outside/varnholde_calls.h"
#include "platform/folders.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// GratingComp.txt with the eight numbers of grating position 1 (100 lpi)
// spelt as given, after eight ordinary ones for position 0, and `pad` bytes of
// a line no number reads in front.
std::string GratingCompText(const std::vector<std::string>& second, size_t pad = 0)
{
    std::string text;
    if (pad > 0) text = std::string(pad - 1, '#') + "\n";
    for (int i = 0; i < 8; ++i) text += "3." + std::to_string(i + 1) + "\r\n";
    for (const std::string& s : second) text += s + "\r\n";
    return text;
}

class LibraryRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetSystemFolder(SORVANTA_BIN_DIR);
        model::ResetModel();
    }
    void TearDown() override { model::ResetModel(); }
    testsupport::TempDir dir{"library_rules"};
};

} // namespace

// Whether a sample is compensated: the program's check before the analysis
// and the library's own refusal agree for every spelling of the table's
// numbers, at the area's edge on either side, for an area a float holds only
// roughly, for missing, zero and negative parameters, and at the largest
// table either reads.
TEST_F(LibraryRules, TheProgramAndTheLibraryAgreeWhichSampleTheGratingTableCompensates)
{
    const std::vector<std::string> coefficients = {"0.01", "0.002", "-0.003", "0.0004", "0.0005", "-0.0006"};
    auto with = [&](const std::string& w, const std::string& h) {
        std::vector<std::string> v = {w, h};
        v.insert(v.end(), coefficients.begin(), coefficients.end());
        return v;
    };
    const float above2 = std::nextafter(2.0f, 3.0f), below2 = std::nextafter(2.0f, 1.0f);
    struct Case {
        std::string name;
        std::string text;
        float width, height;
    };
    const size_t limit = size_t(1) << 20;
    const std::vector<Case> cases = {
        {"inside", GratingCompText(with("2", "3")), 1.5f, 2.5f},
        {"the area itself", GratingCompText(with("2", "3")), 2.0f, 3.0f},
        {"one step wider", GratingCompText(with("2", "3")), above2, 3.0f},
        {"one step narrower", GratingCompText(with("2", "3")), below2, 3.0f},
        {"one step taller", GratingCompText(with("3", "2")), 3.0f, above2},
        {"an area a float rounds up", GratingCompText(with("1.1", "1.1")), 1.1f, 1.1f},
        {"an area a float rounds down", GratingCompText(with("2.05", "2.05")), 2.05f, 2.05f},
        {"spaces and a plus", GratingCompText(with(" +2 ", "\t3")), 2.0f, 3.0f},
        {"exponents", GratingCompText(with("2e0", "30E-1")), 2.0f, 3.0f},
        {"leading and trailing points", GratingCompText(with(".5", "5.")), 0.5f, 5.0f},
        {"a decimal comma", GratingCompText(with("2,5", "3")), 2.0f, 3.0f},
        {"hexadecimal", GratingCompText(with("0x2", "3")), 2.0f, 3.0f},
        {"not finite", GratingCompText(with("inf", "3")), 2.0f, 3.0f},
        {"not a number", GratingCompText(with("nan", "3")), 2.0f, 3.0f},
        {"a zero parameter", GratingCompText({"2", "3", "0.01", "0", "0.1", "0.1", "0.1", "0.1"}), 1.0f, 1.0f},
        {"an area no float holds", GratingCompText(with("2", "1e-50")), 1.0f, 1e-6f},
        {"a parameter no float holds", GratingCompText({"2", "3", "0.01", "1e-50", "0.1", "0.1", "0.1", "0.1"}), 1.0f,
         1.0f},
        {"a negative area", GratingCompText(with("-2", "3")), 1.0f, 1.0f},
        {"seven numbers only", GratingCompText({"2", "3", "0.1", "0.1", "0.1", "0.1", "0.1"}), 1.0f, 1.0f},
        {"the largest table", GratingCompText(with("2", "3"), limit - GratingCompText(with("2", "3")).size()),
         1.0f, 1.0f},
        {"one byte more", GratingCompText(with("2", "3"), limit + 1 - GratingCompText(with("2", "3")).size()),
         1.0f, 1.0f},
    };
    int compensated = 0;
    for (const Case& c : cases) {
        const std::string path = dir.file("GratingComp.txt");
        testsupport::WriteBytes(path, std::vector<uint8_t>(c.text.begin(), c.text.end()));
        model::files.GratingCompTable.fill(0.0f);
        core::LoadGratingCompTable(path);
        const std::string program = core::CheckCompensationArea(1, c.width, c.height);
        std::vector<float> d(6, 1.0f);
        const int32_t library = outside::Compensate_Standard(d.data(), path.c_str(), 2, 3, c.width, c.height, 1);
        EXPECT_EQ(program.empty(), library == 0)
            << c.name << ": the program says \"" << program << "\", the library " << library << " \""
            << outside::LastError() << "\"";
        compensated += library == 0;
    }
    EXPECT_GT(compensated, 3) << "the cases reach the library's compensation";
}

// The grating a list position names is the one whose line of FringeValue.txt
// the library reads: the program's positions and the library's lines per
// inch are the same six gratings in the same order.
TEST_F(LibraryRules, EachGratingPositionReadsItsOwnLineOfTheFringeValueFile)
{
    const std::string path = dir.file("FringeValue.txt");
    std::string text = "LPI\tMils per fringe\r\n";
    const int lpis[] = {1000, 500, 300, 200, 100, 50};   // not in list order
    for (int lpi : lpis) text += std::to_string(lpi) + "\t" + std::to_string(lpi) + ".25\r\n";
    testsupport::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    for (int position = 0; position < 6; ++position) {
        const int lpi = core::GratingLpi(position);
        ASSERT_GT(lpi, 0) << position;
        EXPECT_EQ(core::GratingPosition(lpi), position);
        EXPECT_EQ(outside::ReadFringeValue(path.c_str(), uint8_t(position)), float(lpi) + 0.25f)
            << "position " << position << " (" << lpi << " lpi): " << outside::LastError();
    }
}

// The library's microns are its mils times the program's millimetres per
// inch, the factor the program scales by around the compensation.
TEST_F(LibraryRules, TheLibrarysMicronsAreItsMilsTimesTheProgramsMillimetresPerInch)
{
    const std::vector<float> phase = {0.5f, -3.0f, 12.25f, 9999.0f, 100.0f, -0.001f};
    std::vector<float> mils(phase.size()), microns(phase.size());
    ASSERT_EQ(outside::PhiToMils(phase.data(), 2, 3, 0.75f, mils.data()), 0) << outside::LastError();
    ASSERT_EQ(outside::PhiToMicrons(phase.data(), 2, 3, 0.75f, microns.data()), 0) << outside::LastError();
    for (size_t i = 0; i < phase.size(); ++i) {
        if (mils[i] == model::NoDataValue) {
            EXPECT_EQ(microns[i], model::NoDataValue) << i;
            continue;
        }
        EXPECT_NEAR(microns[i], mils[i] * model::MmPerInch, 1e-5 * std::fabs(microns[i]) + 1e-6) << i;
    }
}
