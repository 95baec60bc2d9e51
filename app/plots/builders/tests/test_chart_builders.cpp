// Chart builders: texts, axes, levels, legend labels and proportions.
#include "app/core/figures.h"
#include "plots/builders/chart_builders.h"
#include "plots/builders/plot_result.h"
#include "app/core/model/model.h"
#include "app/core/runtime.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plots;
using charts::Axis2D;
using charts::Axis3D;

namespace {

// Result figures for a fake result: Z from -2.5 to 10 (range 12.5) and the last column and row
// index as xMax/yMax, so Facts(640, 480) gives xMax 639 and yMax 479.
ResultFacts Facts(int cols, int rows, const std::string& zFormat = "0.0")
{
    ResultFacts f;
    f.dataSetName = "plate7";
    f.zRange = 12.5f;
    f.minZ = -2.5f;
    f.maxZ = 10.0f;
    f.zFormat = zFormat;
    f.xMax = cols - 1;
    f.yMax = rows - 1;
    return f;
}

// Owns a cols×rows buffer of 1.0 and a GridInput pointing at it; a copied Grid's `in` would still
// point at the original's vector, so each test keeps its Grid alive and uncopied while builds use
// `g.in`.
struct Grid {
    std::vector<float> v;
    GridInput in;
    Grid(int cols, int rows, bool reduced) : v(size_t(cols) * size_t(rows), 1.0f)
    {
        in = {&v, cols, rows, reduced};
    }
};

} // namespace

// The grid is 50×50 while the figures say 640 wide, so the pixel X spacing is 639 / 49, about
// 13.04: the result's width spread over the grid's 49 gaps. Width and height boxes both filled
// switch the spacing to inches, 2 / 49.
TEST(Surface3D, FooterAxesAndProportions)
{
    charts::Chart3D c;
    Grid g(50, 50, true);
    struct Case {
        std::string rotation, width, height;
        const char* footer;
        const char* xTitle;
        double xSpacing;
    } cases[] = {
        {"LSF-", "", "", "Coplanarity = 12.5 mils", "X (pixels)", 639 / 49.0},
        {"lsf+", "2.5", "", "Coplanarity = 12.5 mils", "X (pixels)", 639 / 49.0},
        {"4Pt", "2", "1.5", "Maximum Deflection = 12.5 mils", "X (in)", 2 / 49.0},
    };
    for (const Case& k : cases) {
        // Only the rotation box picks the footer: "LSF-" and lowercase "lsf+" give the coplanarity
        // text, "4Pt" the maximum deflection text. A width box alone, as in the second case, still
        // leaves the X title in pixels.
        OptionBoxes b{k.rotation, k.width, k.height, "", ""};
        Setup3DChart(c, g.in, Facts(640, 480), b);
        EXPECT_EQ(c.footerText().toStdString(), k.footer) << k.rotation;
        EXPECT_EQ(c.axisTitle(Axis3D::X).toStdString(), k.xTitle);
        EXPECT_DOUBLE_EQ(c.spacingX(), k.xSpacing);
    }
    // The chart still holds the last case, so the X axis ends at its 2-inch width.
    EXPECT_EQ(c.axisMax(Axis3D::X), 2.0);
    EXPECT_EQ(c.axisMin(Axis3D::X), 0.0);
    EXPECT_EQ(c.headerText(), "plate7");
    EXPECT_EQ(c.axisTitle(Axis3D::Z), "Displacement (mils)");
    // The extents keep the result's shape with the long side at 800: 640×480 gives 800×600.
    EXPECT_EQ(c.plotExtentX(), 800);
    EXPECT_EQ(c.plotExtentY(), 600);
    // A portrait result swaps the extents to 600×800, and Y now spans yMax 639 over 49 gaps.
    Setup3DChart(c, g.in, Facts(480, 640), {});
    EXPECT_EQ(c.plotExtentX(), 600);
    EXPECT_EQ(c.plotExtentY(), 800);
    EXPECT_DOUBLE_EQ(c.spacingY(), 639 / 49.0);
}

TEST(Surface3D, LevelsAndLegendFromTheZBoxesAndRebuildRemovesThePick)
{
    charts::Chart3D c;
    Grid g(50, 50, true);
    // A chart label added before the build must be gone afterwards (checked below: count 0).
    c.addChartLabel();
    // Z boxes 0 and 64 give 64 levels one unit apart: level 1 is 0 and level 64 is 63. With format
    // "0", each fourth level's label shows its whole number.
    const SurfaceBuild r = Setup3DChart(c, g.in, Facts(640, 480, "0"), {"None", "", "", "0", "64"});
    EXPECT_TRUE(r.levelStepWritten);
    EXPECT_EQ(r.levelStep, 1.0f);
    ASSERT_EQ(c.levelCount(), 64);
    EXPECT_EQ(c.level(1), 0.0);
    EXPECT_EQ(c.level(64), 63.0);
    EXPECT_EQ(c.legendLabelSecondText(1), "0");
    EXPECT_EQ(c.legendLabelSecondText(2), "0");
    EXPECT_EQ(c.legendLabelText(4), "4");
    EXPECT_EQ(c.legendLabelText(60), "60");
    EXPECT_EQ(c.legendLabelSecondText(64), "64");
    EXPECT_EQ(c.chartLabelCount(), 0);
    // Without Z boxes: even levels over the data, labels from the figures.
    const SurfaceBuild a = Setup3DChart(c, g.in, Facts(640, 480), {"None", "", "", "", "1"});
    EXPECT_FALSE(a.levelStepWritten);
    EXPECT_TRUE(c.axisMaxAuto(Axis3D::Z));
    EXPECT_EQ(c.levelCount(), 64);
    EXPECT_EQ(c.legendLabelSecondText(1), "-2.5");
    EXPECT_EQ(c.legendLabelText(8), "-0.9");   // -2.5 + 2 * 12.5 / 16
    EXPECT_EQ(c.legendLabelSecondText(64), "10.0");
}

TEST(Surface3D, BatchTwinSetsTitlesOnlyWhereAskedFor)
{
    charts::Chart3D c;
    Grid g(50, 50, true);
    c.setHeaderText("mine");
    c.setFooterText("my footer");
    c.setAxisTitle(Axis3D::Z, "kept");
    // "custom" header and footer and zLabel false leave the user's own texts untouched.
    BatchChartOptions o;
    o.header = "custom";
    o.footer = "custom";
    o.zLabel = false;
    SetupBatch3DChart(c, g.in, Facts(640, 480), OptionBoxes{"LSF", "", "", "", ""}, o);
    EXPECT_EQ(c.headerText(), "mine");
    EXPECT_EQ(c.footerText(), "my footer");
    EXPECT_EQ(c.axisTitle(Axis3D::Z), "kept");
    // "auto" in any case writes the figures' texts: the dataset name as header, and the footer
    // from the LSF rotation.
    o.header = "auto";
    o.footer = "AUTO";
    SetupBatch3DChart(c, g.in, Facts(640, 480), OptionBoxes{"LSF", "", "", "", ""}, o);
    EXPECT_EQ(c.headerText(), "plate7");
    EXPECT_EQ(c.footerText(), "Coplanarity = 12.5 mils");
}

TEST(Contour, FillAndLineLayoutsFromTheZBoxes)
{
    charts::Chart3D c;
    Grid g(50, 50, true);
    c.setContourFilled(true);
    // Filled contour from Z boxes -2 and 6: sixteen bands of 8 / 16 = 0.5, so 17 levels from -2 to
    // 6. The legend has 18 labels, the first empty, and label k+2 names -2 + 0.5k.
    ContourBuild r = SetupContourChart(c, g.in, Facts(640, 480), {"None", "", "", "-2", "6"}, false);
    EXPECT_EQ(r.levelStep, 0.5f);
    EXPECT_EQ(r.contourZMin, -2.0f);
    EXPECT_EQ(r.contourZMax, 6.0f);
    ASSERT_EQ(c.levelCount(), 17);
    EXPECT_EQ(c.level(17), 6.0);
    EXPECT_EQ(c.legendMode(), 2);
    ASSERT_EQ(c.legendLabelCount(), 18);
    EXPECT_EQ(c.legendLabelText(1), "");
    EXPECT_EQ(c.legendLabelText(2), "-2.0");
    EXPECT_EQ(c.legendLabelText(3), "-1.5");
    EXPECT_EQ(c.legendLabelText(18), "6.0");
    EXPECT_EQ(c.headerText(), "plate7");
    EXPECT_EQ(c.axisTitle(Axis3D::Z), "Z (mils)");
    // The contour extents are 10 by 7.5 for a 640×480 result, the long side at 10.
    EXPECT_EQ(c.plotExtentX(), 10);
    EXPECT_EQ(c.plotExtentY(), 7.5);

    c.setContourFilled(false);
    // The last argument asks for a chord pick, so the header shows the pick prompt instead of the
    // dataset name.
    r = SetupContourChart(c, g.in, Facts(640, 480), {"None", "", "", "-2", "6"}, true);
    EXPECT_EQ(c.headerText().toStdString(), kChordPickPrompt);
    // Lines use eighteen bands of 8 / 18, about 0.444: 19 levels. The 17 inner ones are labelled,
    // so label 2 is -2 + 0.444 = -1.556, read as "-1.6".
    EXPECT_EQ(c.levelCount(), 19);
    EXPECT_EQ(c.legendMode(), 1);
    const char* expected[] = {"",    "-1.6", "-1.1", "-0.7", "-0.2", "0.2", "0.7", "1.1", "1.6",
                              "2.0", "2.4",  "2.9",  "3.3",  "3.8",  "4.2", "4.7", "5.1", "5.6"};
    ASSERT_EQ(c.legendLabelCount(), 18);
    for (int k = 0; k < 18; ++k) EXPECT_EQ(c.legendLabelText(k + 1).toStdString(), expected[k]) << k;
    // One Z box alone: the figures' limits.
    r = SetupContourChart(c, g.in, Facts(50, 50), {"None", "", "", "", "6"}, false);
    EXPECT_EQ(r.contourZMin, -2.5f);
    EXPECT_EQ(r.contourZMax, 10.0f);
    EXPECT_EQ(c.plotExtentX(), 10);
    EXPECT_EQ(c.plotExtentY(), 10);
    // Batch: a footer box holding Auto with the box unticked leaves the footer.
    c.setFooterText("keep");
    BatchChartOptions o;
    o.footerTicked = false;
    SetupBatchContourChart(c, g.in, Facts(50, 50), OptionBoxes{"LSF", "", "", "", ""}, o);
    EXPECT_EQ(c.footerText(), "keep");
}

TEST(Diagonal, LengthTitlesAndXValues)
{
    charts::Chart2D c;
    ConfigureDiagonalChart(c, false);
    // 400 points over an axis of 500 pixels put the points 1.25 apart from 0: x(2) is 1.25 and
    // x(400) is 399 × 1.25 = 498.75.
    std::vector<float> ab(400, 1.0f), cd(400, 2.0f);
    DiagonalBuild r = SetupDiagonalChart(c, ab, cd, false, Facts(400, 300), {});
    EXPECT_TRUE(r.built);
    EXPECT_EQ(c.pointCount(), 400);
    EXPECT_EQ(c.axisMax(Axis2D::X), 500.0);
    EXPECT_EQ(c.x(2), 1.25);
    EXPECT_EQ(c.x(400), 498.75);
    EXPECT_EQ(c.axisTitle(Axis2D::X), "Position Along Diagonal (pixels)");
    EXPECT_EQ(c.axisTitle(Axis2D::Y), "Displacement (mils)");
    EXPECT_EQ(c.seriesLabel(1).toStdString(), kSeriesAB);
    EXPECT_EQ(c.y(2, 7), 2.0);
    std::vector<float> s3(3, 0.0f);
    SetupDiagonalChart(c, s3, s3, false, Facts(3, 3), {});
    EXPECT_EQ(c.axisMax(Axis2D::X), 4.0);
    EXPECT_NEAR(c.x(2), 4.0 / 3, 1e-6);
    // Width and height boxes put the length in inches and end the axis at 5; the Z Min box -1
    // fixes the Y axis minimum.
    SetupDiagonalChart(c, s3, s3, false, Facts(3, 3), {"", "4", "3", "-1", "1"});
    EXPECT_EQ(c.axisMax(Axis2D::X), 5.0);
    EXPECT_EQ(c.axisTitle(Axis2D::X), "Position Along Diagonal (in)");
    EXPECT_EQ(c.axisMin(Axis2D::Y), -1.0);
}

TEST(Diagonal, NormalisingAndTheCornerMask)
{
    std::vector<float> p = {1, 2, 9999, 4, 5};
    // The line through the two end values is subtracted from every other value, and 9999 holes are
    // left as they are. Here 1 to 5 is a slope of 1 per point, so 2 and 4 both become 0.
    NormaliseProfile(p);
    EXPECT_EQ(p, (std::vector<float>{0, 0, 9999, 0, 0}));
    p = {3, 5, 4};
    NormaliseProfile(p);
    // The line from 3 to 4 passes 3.5 at the middle, and 5 - 3.5 = 1.5.
    EXPECT_EQ(p, (std::vector<float>{0, 1.5f, 0}));

    charts::Chart2D c;
    const std::vector<float> masked = {9999, 1, 2};
    // A 9999 first value with the corner mask on refuses the whole chart: nothing is built and no
    // points are set. With the mask off, the same profile is drawn.
    DiagonalBuild r = SetupDiagonalChart(c, masked, masked, true, Facts(3, 3), {});
    EXPECT_TRUE(r.cornerMasked);
    EXPECT_FALSE(r.built);
    EXPECT_EQ(c.pointCount(), 0);
    r = SetupDiagonalChart(c, masked, masked, false, Facts(3, 3), {});
    EXPECT_TRUE(r.built);
}

TEST(Diagonal, BatchFooterFigures)
{
    charts::Chart2D c;
    ConfigureDiagonalChart(c, true);
    const std::vector<float> ab = {-1.24f, 0.5f, 9999, 2.0f}, cd = {0.25f, 0.3f, 0.35f, 0.4f};
    const DiagonalBuild r = SetupBatchDiagonalChart(c, ab, cd, false, Facts(4, 4), {}, BatchChartOptions{});
    // The 9999 hole is skipped, and -1.24 is kept as -1.2, one decimal as in the "0.0" format of
    // the figures.
    EXPECT_EQ(r.minAB, -1.2f);
    EXPECT_EQ(r.maxAB, 2.0f);
    const std::string f = c.footerText().toStdString();
    EXPECT_EQ(f.rfind("Min AB: -1.2       Max AB: 2       Min CD: ", 0), 0u) << f;
    EXPECT_EQ(f.substr(f.size() - 13), "       (mils)") << f;
    // All holes: the start figures stay.
    const std::vector<float> none(4, 9999.0f);
    const DiagonalBuild e = SetupBatchDiagonalChart(c, none, none, false, Facts(4, 4), {}, BatchChartOptions{});
    // When every value is a hole, the minima stay at their starting 5000 and the maxima at -5000.
    EXPECT_EQ(e.minAB, 5000.0f);
    EXPECT_EQ(e.maxCD, -5000.0f);
}

TEST(Diagonal, AMissingEndValueIsNeverComputedWith)
{
    // The line through the ends is unknown: the profile stays as it is.
    std::vector<float> p = {9999, 2, 3, 5};
    // With 9999 at an end, no line through the ends exists, so the call returns false and changes
    // nothing.
    EXPECT_FALSE(NormaliseProfile(p));
    EXPECT_EQ(p, (std::vector<float>{9999, 2, 3, 5}));
    p = {1, 2, 9999};
    EXPECT_FALSE(NormaliseProfile(p));
    EXPECT_EQ(p[1], 2.0f);

    // Batch twin: the masked profile is drawn plain, the other normalised,
    // and the footer figures never see a value computed from 9999.
    charts::Chart2D c;
    const std::vector<float> ab = {9999, 1, 2}, cd = {1, 5, 3};
    const DiagonalBuild r = SetupBatchDiagonalChart(c, ab, cd, true, Facts(3, 3), {}, BatchChartOptions{});
    EXPECT_TRUE(r.built);
    EXPECT_TRUE(r.cornerMasked);
    EXPECT_EQ(r.ab, ab);
    // cd's ends 1 and 3 put the line at 2 in the middle, and 5 - 2 = 3. The masked ab is kept as
    // given, and its min and max, 1 and 2, skip its 9999.
    EXPECT_EQ(r.cd, (std::vector<float>{0, 3, 0}));
    EXPECT_EQ(r.minAB, 1.0f);
    EXPECT_EQ(r.maxAB, 2.0f);
}

TEST(Surface3D, OnePixelAxesKeepAFiniteSpacing)
{
    charts::Chart3D c;
    // A one-column grid has no gaps along X. The X spacing must still be finite, and Y spreads the
    // 3-inch height over 39 gaps.
    Grid g(1, 40, false);
    Setup3DChart(c, g.in, Facts(1, 40), {"LSF", "2", "3", "", ""});
    EXPECT_TRUE(std::isfinite(c.spacingX()));
    EXPECT_DOUBLE_EQ(c.spacingY(), 3.0 / 39);
    charts::Chart3D k;
    k.setContourFilled(true);
    SetupContourChart(k, g.in, Facts(1, 40), {"LSF", "2", "3", "", ""}, false);
    EXPECT_TRUE(std::isfinite(k.spacingX()));
    EXPECT_FALSE(k.renderImage().isNull());
}

TEST(Surface3D, BatchFooterFollowsTheSwitchOfTheChartBeingFilled)
{
    charts::Chart3D c;
    Grid g(50, 50, true);
    c.setFooterText("keep");
    BatchChartOptions o;   // footer "Auto"
    // With the footer unticked, "Auto" leaves the user's footer. Once ticked, rotation "None"
    // writes the maximum deflection footer.
    o.footerTicked = false;
    OptionBoxes boxes;
    boxes.rotation = "LSF";
    SetupBatch3DChart(c, g.in, Facts(50, 50), boxes, o);
    EXPECT_EQ(c.footerText(), "keep");
    o.footerTicked = true;
    boxes.rotation = "None";
    SetupBatch3DChart(c, g.in, Facts(50, 50), boxes, o);
    EXPECT_EQ(c.footerText(), "Maximum Deflection = 12.5 mils");
}

TEST(Legends, TitleAndNameCarryTheUnit)
{
    struct Case {
        bool threeD;
        double lo, hi;
        const char* format;
        const char* units;
        const char* name;
    };
    const Case cases[] = {
        {true, -2, 3.5, "0.0", "mils", "3D Legend (-2.0 to 3.5 mils)"},
        {false, 0, 64, "0", "microns", "Contour Legend (0 to 64 microns)"},
        {true, -50, 90, "0", "microns", "3D Legend (-50 to 90 microns)"},
    };
    for (const Case& k : cases) {
        charts::Chart3D c;
        c.setKind(charts::ChartKind::LegendOnly);
        c.setHeaderShown(false);
        c.setContourFilled(true);
        // The surface legend divides the range into 64 steps and the contour legend into 16, so -2
        // to 3.5 gives 5.5 / 64, about 0.086, per level. Either call shows the header as "Z
        // (units)" even where it was hidden.
        const float step = k.threeD ? FillSurfaceLegend(c, k.lo, k.hi, k.format, k.units)
                                    : FillContourLegend(c, k.lo, k.hi, k.format, k.units);
        EXPECT_TRUE(c.headerShown());
        EXPECT_EQ(c.headerText().toStdString(), std::string("Z (") + k.units + ")");
        EXPECT_EQ(LegendName(k.threeD, k.lo, k.hi, k.format, k.units), k.name);
        EXPECT_FLOAT_EQ(step, float((k.hi - k.lo) / (k.threeD ? 64 : 16)));
        EXPECT_EQ(c.levelCount(), k.threeD ? 64 : 17);
    }
}

TEST(Legends, LabelsShowAsManyDecimalsAsTheirStepNeeds)
{
    const struct {
        double step;
        const char* zFormat;
        const char* pattern;
    } formats[] = {
        {0.25, "0.0", "0.00"},  {0.2, "0.0", "0.0"},   {1, "0.0", "0.0"},     {0.125, "0.0", "0.000"},
        {1.0 / 3, "0.0", "0.0"},   {2, "0", "0"},       {0.5, "0", "0.0"},
        {float(0.1), "0.0", "0.0"}, {-0.25, "0", "0.00"},
        // Steps under the format's last decimal get the decimals that keep
        // neighbours apart (the format alone repeated labels: 0, 0, 1, 1, ...).
        {8.0 / 18, "0", "0.0"}, {0.0625, "0", "0.0000"}, {0.0005, "0.0", "0.0000"},
    };
    // Only as many decimals as the step needs: 0.25 takes two and 0.125 three, while 1/3 keeps the
    // format's own. A step under the format's last decimal, such as 8/18 with "0", gains decimals
    // until neighbouring labels differ.
    for (const auto& f : formats)
        EXPECT_EQ(f.pattern, LegendLabelFormat(f.step, f.zFormat)) << f.step << " " << f.zFormat;

    // A contour legend from 0 to 4 mils: sixteen bands of 0.25, every edge
    // shown as it is (not 0.3 for 0.25).
    charts::Chart3D contour;
    contour.setContourFilled(true);
    // 0 to 4 in sixteen bands is 0.25 per band, so labels 2 to 18 read 0.00 to 4.00.
    FillContourLegend(contour, 0, 4, "0.0", "mils");
    ASSERT_EQ(18, contour.legendLabelCount());
    for (int k = 0; k <= 16; ++k)
        EXPECT_EQ(core::FormatNumber(k * 0.25, "0.00"), contour.legendLabelText(k + 2).toStdString()) << k;
    // Lines from 0 to 4.5 mils: eighteen bands of 0.25, levels 2 to 18 named.
    contour.setContourFilled(false);
    // Lines over 0 to 4.5 use eighteen bands of 0.25 and name only the 17 inner levels, from 0.25
    // up to 17 × 0.25 = 4.25.
    FillContourLegend(contour, 0, 4.5, "0.0", "mils");
    EXPECT_EQ("0.25", contour.legendLabelText(2).toStdString());
    EXPECT_EQ("4.25", contour.legendLabelText(18).toStdString());
    // Lines from 0 to 1.8 mils: tenths, as the format already shows them.
    FillContourLegend(contour, 0, 1.8, "0.0", "mils");
    EXPECT_EQ("0.1", contour.legendLabelText(2).toStdString());
    EXPECT_EQ("1.7", contour.legendLabelText(18).toStdString());

    // The 3D legend from -1 to 1 mils labels every 0.125.
    charts::Chart3D surface;
    // 2 / 64 = 0.03125 per level, and every fourth level is labelled, so the labels are 0.125
    // apart and take three decimals.
    FillSurfaceLegend(surface, -1, 1, "0.0", "mils");
    EXPECT_EQ("-1.000", surface.legendLabelSecondText(1).toStdString());
    EXPECT_EQ("-0.875", surface.legendLabelText(4).toStdString());
    EXPECT_EQ("-0.750", surface.legendLabelText(8).toStdString());
    EXPECT_EQ("1.000", surface.legendLabelSecondText(64).toStdString());
}

namespace {

// The labels of a legend as read, bottom to top, beside the values they name.
struct ReadLabels {
    std::vector<std::string> texts;
    std::vector<double> values;
};

// Fails the test on text that does not parse, and then returns 0.
double Parsed(const std::string& text)
{
    double v = 0;
    EXPECT_TRUE(core::ParseNumber(text, &v)) << text;
    return v;
}

} // namespace

// Neighbouring legend labels never read the same and stand evenly apart:
// exactly one step apart where the step is a short decimal, else within one
// unit of their last decimal; every label is its value rounded. Over tiny,
// huge, negative and offset ranges in both formats, on the 3D legend from the
// Z boxes and from the result's figures, and on the filled and line contour
// legends.
TEST(Legends, NeighbouringLabelsAreDistinctAndEvenlySpaced)
{
    struct Range {
        double lo, hi;
        const char* format;
    };
    const Range ranges[] = {
        {0, 1, "0.0"},        {0, 1, "0"},          {0, 1e-3, "0.0"},       {0, 64, "0"},
        {-5, -1, "0.0"},      {1000.3, 1000.4, "0.0"}, {-24.75, 15.25, "0.0"}, {0, 1e6, "0.0"},
        {-1e6, 1e6, "0"},     {0.5, 0.50001, "0"},  {-2, 6, "0.0"},         {-0.003, 0.0049, "0.0"},
        {-63.8, 42.5, "0.0"}, {12.3456, 12.9, "0"},
    };
    enum Layout { Boxes3D, Figures3D, Filled, Lines };
    for (const Range& r : ranges) {
        for (Layout layout : {Boxes3D, Figures3D, Filled, Lines}) {
            // The decimals of the first label set the unit, 10^-decimals. Each label must lie
            // within half a unit of its value, and the gaps between neighbours may differ by at
            // most one unit.
            SCOPED_TRACE(testing::Message() << r.lo << " to " << r.hi << " " << r.format << " layout " << int(layout));
            charts::Chart3D c;
            ReadLabels read;
            double step = 0;
            if (layout == Boxes3D || layout == Figures3D) {
                Grid g(50, 50, true);
                ResultFacts f = Facts(50, 50, r.format);
                f.minZ = float(r.lo);
                f.maxZ = float(r.hi);
                f.zRange = f.maxZ - f.minZ;
                OptionBoxes b;
                if (layout == Boxes3D) {
                    b.zMin = core::FormatNumber(r.lo, "0.000000");
                    b.zMax = core::FormatNumber(r.hi, "0.000000");
                }
                Setup3DChart(c, g.in, f, b);
                // Boxes3D takes the exact range. Figures3D takes the range stored as floats in
                // ResultFacts, so its step and `span` below use the float-rounded ends.
                step = layout == Boxes3D ? (r.hi - r.lo) / 16 : f.zRange / 16.0;
                read.texts.push_back(c.legendLabelSecondText(1).toStdString());
                // The 17 label texts are level 1's second text, every fourth level's text, and
                // level 64's second text: sixteen bands of four levels.
                for (int k = 1; k <= 15; ++k) read.texts.push_back(c.legendLabelText(4 * k).toStdString());
                read.texts.push_back(c.legendLabelSecondText(64).toStdString());
                for (int k = 0; k <= 16; ++k) read.values.push_back((layout == Boxes3D ? r.lo : f.minZ) + k * step);
            } else {
                c.setContourFilled(layout == Filled);
                step = FillContourLegend(c, r.lo, r.hi, r.format, "mils");
                ASSERT_EQ(18, c.legendLabelCount());
                for (int j = 2; j <= 18; ++j) {
                    read.texts.push_back(c.legendLabelText(j).toStdString());
                    // A filled legend names its band edges, lo + (j-2) × step. A line legend names
                    // its drawn levels, which are read back from the chart.
                    read.values.push_back(layout == Filled ? r.lo + (j - 2) * double(step) : c.level(j));
                }
            }
            const std::string& first = read.texts.front();
            const size_t point = first.find('.');
            const int decimals = point == std::string::npos ? 0 : int(first.size() - point - 1);
            const double unit = std::pow(10.0, -decimals);
            double least = 1e300, most = -1e300;
            for (size_t k = 0; k < read.texts.size(); ++k) {
                const double v = Parsed(read.texts[k]);
                EXPECT_NEAR(v, read.values[k], unit / 2 + std::fabs(read.values[k]) * 1e-6) << read.texts[k];
                if (k == 0) continue;
                EXPECT_NE(read.texts[k], read.texts[k - 1]);
                const double apart = v - Parsed(read.texts[k - 1]);
                least = std::min(least, apart);
                most = std::max(most, apart);
            }
            EXPECT_LE(most - least, unit * 1.001) << first << " ... " << read.texts.back();
            // The step as the range gives it: a short decimal reads exactly even.
            const double span = layout == Figures3D ? double(float(r.hi) - float(r.lo)) : r.hi - r.lo;
            // Lines have eighteen bands, the others sixteen. When the step is a whole number of
            // units, the gaps must be equal. For example, 0 to 1 filled has a step of 0.0625, four
            // decimals, and 625 units exactly.
            const double units = span / (layout == Lines ? 18 : 16) / unit;
            if (std::fabs(units - std::round(units)) < 1e-6 + 1e-12 * units) {
                EXPECT_LE(most - least, unit * 1e-3) << first << " ... " << read.texts.back();
            }
        }
    }
}

// A Z range beyond what the charts can draw is refused with its reason; the
// builders take such boxes as no range.
TEST(Legends, RangesTheChartsCannotDrawAreRefused)
{
    const char* low = "Z Min must be a number from -999999 to 999999.";
    const char* high = "Z Max must be a number from -999999 to 999999.";
    const char* narrow = "Z Max must exceed Z Min by at least 0.000001.";
    const struct {
        double lo, hi;
        const char* problem;
    } cases[] = {
        {0, 1e300, high},       {-1e300, 0, low},       {0, INFINITY, high},  {NAN, 1, low},
        {-999999, 999999, ""},  {0, 1000000, high},     {0, 1e-7, narrow},    {1, 1 + 1e-6, ""},
        {1000.3, 1000.4, ""},   {5, 5, ""},             {6, 2, ""},
    };
    // Beyond ±999999, an infinity or a NaN is refused, and a NaN reports against Z Min. A
    // difference under 0.000001 is too narrow. Equal or reversed ends get no message from this
    // check.
    for (const auto& k : cases) EXPECT_EQ(k.problem, core::PlotRangeProblem(k.lo, k.hi)) << k.lo << " " << k.hi;

    charts::Chart3D c;
    Grid g(50, 50, true);
    // A refused Z Max box counts as no range: the axis stays automatic and the labels come from
    // the figures, ending at 10.0.
    const SurfaceBuild r = Setup3DChart(c, g.in, Facts(640, 480), {"None", "", "", "0", "1e300"});
    EXPECT_FALSE(r.levelStepWritten);
    EXPECT_TRUE(c.axisMaxAuto(Axis3D::Z));
    EXPECT_EQ(c.legendLabelSecondText(64), "10.0");
    c.setContourFilled(true);
    const ContourBuild k = SetupContourChart(c, g.in, Facts(640, 480), {"None", "", "", "-1e300", "6"}, false);
    EXPECT_EQ(k.contourZMin, -2.5f);
    EXPECT_EQ(c.legendLabelText(18), "10.0");
}

// The snapshot's extent is its own result's, whatever its shape: the
// diagonals run from corner to corner of the result taken.
TEST(PlotResultSnapshot, TheDiagonalsRunCornerToCornerOfTheResultTaken)
{
    for (const auto& [cols, rows] : {std::pair{7, 4}, std::pair{4, 9}, std::pair{5, 5}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        model::images.ResultMatrix.resize(cols, rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) model::images.ResultMatrix(x, y) = float(100 * x + y);
        const plots::PlotResultPtr r = plots::TakePlotResult(plots::OptionBoxes());
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(cols - 1, r->facts.xMax);
        EXPECT_EQ(rows - 1, r->facts.yMax);
        std::vector<float> ab, cd;
        r->Diagonals(&ab, &cd);
        ASSERT_FALSE(ab.empty());
        ASSERT_FALSE(cd.empty());
        EXPECT_EQ(0.0f, ab.front());
        EXPECT_EQ(float(100 * (cols - 1) + rows - 1), ab.back());
        EXPECT_EQ(float(rows - 1), cd.front());
        EXPECT_EQ(float(100 * (cols - 1)), cd.back());
        EXPECT_EQ(size_t(std::max(cols, rows)), ab.size());
    }
    // ResultMatrix is shared model state, so it is emptied after the test.
    model::images.ResultMatrix.clear();
}
