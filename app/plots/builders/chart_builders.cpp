/*
 * Builds the contents of the 3D surface, contour, diagonal and chord charts from a result grid,
 * its figures and the main window's option boxes, and writes the level tables and legend label
 * texts. The public setup functions pass a null batch-options pointer for an interactive chart;
 * with a non-null pointer, the batch header, footer and axis-label settings decide what is
 * written. The builders wrap their changes in setIsBatched(true) and setIsBatched(false), and
 * report what they derived (level step, contour limits, profiles, batch minima and maxima) in a
 * build struct. A Z range comes from the option boxes only when both are numeric and
 * core::PlotRangeProblem finds no problem; otherwise the chart's automatic range or the result's
 * own minimum and maximum are used.
 */
#include "chart_builders.h"

#include "app/core/figures.h"
#include "app/core/model/model.h"
#include "app/core/runtime.h"
#include "platform/qtext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plots {

using charts::Axis2D;
using charts::Axis3D;
using charts::Chart2D;
using charts::Chart3D;

const char* const kChordPickPrompt = "Click and hold left mouse button to select initial point:";
const char* const kCornerMaskMessage = "Data cannot be normalized due to corner mask.";
const char* const kSeriesAB = "Upper Left to Lower Right (AB)";
const char* const kSeriesCD = "Lower Left to Upper Right (CD)";

namespace {

// A displacement without data, a hole in every chart.
constexpr double kNoData = model::NoDataValue;

using platform::Q;
// Matches "Auto" in any letter case.
bool Auto(const std::string& box) { return core::EqualsNoCase(box, "Auto"); }
bool BothNumeric(const std::string& a, const std::string& b) { return core::IsNumeric(a) && core::IsNumeric(b); }
// Gaps between the points along an axis; a one-point axis counts one gap so
// that its spacing stays finite.
double GapCount(int points) { return points > 1 ? points - 1.0 : 1.0; }

// Grid, header, footer, X and Y axes: the steps the surface and contour builders share.
void CommonSteps(Chart3D& chart, const GridInput& grid, const ResultFacts& facts, const OptionBoxes& boxes,
                 const BatchChartOptions* batch, bool setHeader, const std::string& headerText)
{
    // Grid values equal to kNoData are drawn as holes.
    chart.setHoleValue(kNoData);
    chart.setPointsX(grid.cols);
    chart.setPointsY(grid.rows);
    if (setHeader) chart.setHeaderText(Q(headerText));
    // An interactive chart always gets the range footer; a batch chart gets it only when the
    // footer box is Auto and ticked.
    const bool setFooter = !batch || (Auto(batch->footer) && (batch->footerTicked));
    if (setFooter) chart.setFooterText(Q(RangeFooter(boxes.rotation, facts)));
    const bool xTitle = !batch || batch->xLabel, yTitle = !batch || batch->yLabel;
    // With a numeric sample width and height, the axes run in sample units from 0 to the size. For
    // example, a width of 10 over 5 columns gives a spacing of 10 / 4 = 2.5, which puts the last
    // column at 10.
    if (BothNumeric(boxes.sampleWidth, boxes.sampleHeight)) {
        const double w = core::Val(boxes.sampleWidth), h = core::Val(boxes.sampleHeight);
        chart.setSpacingX(w / GapCount(grid.cols));
        chart.setOriginX(0.0);
        chart.setAxisMax(Axis3D::X, w);
        chart.setAxisMin(Axis3D::X, 0.0);
        if (xTitle) chart.setAxisTitle(Axis3D::X, Q("X (" + facts.xyUnits + ")"));
        chart.setSpacingY(h / GapCount(grid.rows));
        chart.setOriginY(0.0);
        chart.setAxisMax(Axis3D::Y, h);
        chart.setAxisMin(Axis3D::Y, 0.0);
        if (yTitle) chart.setAxisTitle(Axis3D::Y, Q("Y (" + facts.xyUnits + ")"));
    } else {
        // Without a sample size, the axes count pixels. The full grid has one unit per node. The
        // 50-node reduced grid (49 gaps) spreads over the result's XMax, so an XMax of 980 gives a
        // spacing of 20.
        chart.setSpacingX(grid.reduced ? facts.xMax / 49.0 : 1.0);
        chart.setSpacingY(grid.reduced ? facts.yMax / 49.0 : 1.0);
        chart.setOriginX(0.0);
        chart.setAxisMaxAuto(Axis3D::X, true);
        chart.setAxisMinAuto(Axis3D::X, true);
        if (xTitle) chart.setAxisTitle(Axis3D::X, "X (pixels)");
        chart.setOriginY(0.0);
        chart.setAxisMaxAuto(Axis3D::Y, true);
        chart.setAxisMinAuto(Axis3D::Y, true);
        if (yTitle) chart.setAxisTitle(Axis3D::Y, "Y (pixels)");
    }
}

// Replaces the level table with count levels from lo up in steps of
// (hi - lo) / divisions (the step kept as a 4-byte float); returns the step.
float EvenLevelTable(Chart3D& chart, double lo, double hi, int divisions, int count)
{
    chart.setLevelTableReset(true);
    chart.setLevelCount(0);
    // The step is rounded to float before the levels are made, so the levels and the returned step
    // agree. For example, lo 0, hi 1, 16 divisions and count 17 give a step of 0.0625 and levels 0
    // through 1.
    const float step = float((hi - lo) / divisions);
    for (int i = 0; i < count; ++i) chart.addLevel(lo + i * double(step));
    return step;
}

// Copies the grid's values, or returns an empty vector when the grid holds none.
std::vector<float> Values(const GridInput& grid) { return grid.values ? *grid.values : std::vector<float>(); }

// The 3D legend's labels in sixteenths from zmin, `labelStep` apart: label 1
// and 2 second text the minimum, label 4k main text the k-th sixteenth,
// label 64 second text the maximum.
void Label3DLegend(Chart3D& chart, double zmin, double labelStep, const std::string& zFormat)
{
    std::vector<double> values;
    // Makes 17 values, from zmin to zmin + 16 * labelStep.
    for (int k = 0; k <= 16; ++k) values.push_back(zmin + k * labelStep);
    const std::vector<std::string> texts = LegendLabelTexts(values, labelStep, zFormat);
    chart.setLegendLabelSecondText(1, Q(texts[0]));
    chart.setLegendLabelSecondText(2, chart.legendLabelSecondText(1));
    // Main texts go on labels 4, 8, up to 60, taken from texts 1 to 15.
    for (int k = 1; k <= 15; ++k) chart.setLegendLabelText(4 * k, Q(texts[size_t(k)]));
    chart.setLegendLabelSecondText(64, Q(texts[16]));
}

// The Z range of a pair of boxes: both numeric and a range the charts can
// draw (core::PlotRangeProblem); otherwise the builders take the automatic
// range.
bool BoxRange(const OptionBoxes& boxes, double* zmin, double* zmax)
{
    if (!BothNumeric(boxes.zMin, boxes.zMax)) return false;
    *zmin = core::Val(boxes.zMin);
    *zmax = core::Val(boxes.zMax);
    // zmin and zmax are written even when the range is rejected. Contour then overwrites them, and
    // the other callers ignore them.
    return core::PlotRangeProblem(*zmin, *zmax).empty();
}

// Fills a 3D surface chart. levelStepWritten is set only when a box range produced the level
// table.
SurfaceBuild Surface(Chart3D& chart, const GridInput& grid, const ResultFacts& facts, const OptionBoxes& boxes,
                     const BatchChartOptions* batch)
{
    SurfaceBuild out;
    chart.setIsBatched(true);
    // The header is written for an interactive chart, or for a batch chart whose header box is
    // Auto.
    const bool header = !batch || Auto(batch->header);
    CommonSteps(chart, grid, facts, boxes, batch, header, facts.dataSetName);
    if (!batch || batch->zLabel) chart.setAxisTitle(Axis3D::Z, Q("Displacement (" + facts.zUnits + ")"));
    double zmin, zmax;
    if (BoxRange(boxes, &zmin, &zmax)) {
        chart.setAxisMax(Axis3D::Z, zmax);
        chart.setAxisMin(Axis3D::Z, zmin);
        out.levelStepWritten = true;
        // A box range gives 64 even levels. For example, 0 to 6.4 gives a step of 0.1 and legend
        // labels 0.4 apart.
        out.levelStep = Apply3DLevels(chart, zmin, zmax, facts.zFormat);
    } else {
        chart.setAxisMinAuto(Axis3D::Z, true);
        chart.setAxisMaxAuto(Axis3D::Z, true);
        // With an automatic range, the level table is reset with 64 levels but no values added.
        // The legend is labelled from the result's minimum in sixteenths of facts.zRange.
        chart.setLevelTableReset(true);
        chart.setLevelCount(64);
        Label3DLegend(chart, facts.minZ, facts.zRange / 16.0f, facts.zFormat);
    }
    chart.setGridValues(Values(grid));
    // The longer side gets an extent of 800 and the other keeps the grid's aspect. For example,
    // XMax 399 and YMax 799 give an X extent of 800 * 400 / 800 = 400. Equal sides both get 800.
    if (facts.xMax <= facts.yMax) {
        chart.setPlotExtentY(800);
        chart.setPlotExtentX(800.0 * (facts.xMax + 1) / (facts.yMax + 1));
    } else {
        chart.setPlotExtentX(800);
        chart.setPlotExtentY(800.0 * (facts.yMax + 1) / (facts.xMax + 1));
    }
    if (chart.chartLabelCount() >= 1) chart.removeAllChartLabels();
    chart.setIsBatched(false);
    return out;
}

// Fills a contour chart. In chord-pick mode, an interactive chart shows the pick prompt as its
// header instead of the data set name.
ContourBuild Contour(Chart3D& chart, const GridInput& grid, const ResultFacts& facts, const OptionBoxes& boxes,
                     const BatchChartOptions* batch, bool chordPickMode)
{
    ContourBuild out;
    chart.setIsBatched(true);
    const bool header = !batch || Auto(batch->header);
    CommonSteps(chart, grid, facts, boxes, batch, header,
                !batch && chordPickMode ? std::string(kChordPickPrompt) : facts.dataSetName);
    chart.setAxisTitle(Axis3D::Z, Q("Z (" + facts.zUnits + ")"));
    double zmax, zmin;
    if (BoxRange(boxes, &zmin, &zmax)) {
        // An interactive chart rounds the box range to float, so the axis limits equal the float
        // limits recorded below. A batch chart keeps the doubles.
        if (!batch) {
            zmax = float(zmax);
            zmin = float(zmin);
        }
    } else {
        zmax = facts.maxZ;
        zmin = facts.minZ;
    }
    // Only interactive charts record contour limits for the caller.
    if (!batch) {
        out.contourLimitsWritten = true;
        out.contourZMax = float(zmax);
        out.contourZMin = float(zmin);
    }
    chart.setAxisMax(Axis3D::Z, zmax);
    chart.setAxisMin(Axis3D::Z, zmin);
    // The levels are laid out from the limits read back from the chart, and follow the filled flag
    // the current appearance set.
    out.levelStep = ApplyContourLayout(chart, chart.contourFilled(), chart.axisMin(Axis3D::Z),
                                       chart.axisMax(Axis3D::Z), facts.zFormat);
    chart.setGridValues(Values(grid));
    // Same aspect rule as the surface, but on a scale of 10. A tie gives the Y side 10.
    if (facts.xMax > facts.yMax) {
        chart.setPlotExtentX(10);
        chart.setPlotExtentY(10.0 * (facts.yMax + 1) / (facts.xMax + 1));
    } else {
        chart.setPlotExtentY(10);
        chart.setPlotExtentX(10.0 * (facts.xMax + 1) / (facts.yMax + 1));
    }
    chart.setIsBatched(false);
    return out;
}

// Fills the two-series diagonal chart. It returns the drawn, possibly normalised profiles, the
// corner-mask flag, the batch minima and maxima, and whether the chart was built.
DiagonalBuild Diagonal(Chart2D& chart, const std::vector<float>& profileAB, const std::vector<float>& profileCD,
                       bool normalise, const ResultFacts& facts, const OptionBoxes& boxes,
                       const BatchChartOptions* batch)
{
    DiagonalBuild out;
    const float hole = float(kNoData);
    const size_t n = profileAB.size();
    out.ab = profileAB;
    out.cd = profileCD;
    // CD is padded with holes or cut to AB's length, so both series have n points.
    out.cd.resize(n, hole);
    if (normalise && n > 0) {
        const bool masked =
            out.ab.front() == hole || out.ab.back() == hole || out.cd.front() == hole || out.cd.back() == hole;
        // A hole at any of the four corners sets the flag. An interactive chart returns here with
        // built left false, while a batch chart goes on drawing.
        if (masked) {
            out.cornerMasked = true;
            if (!batch) return out;
        }
        // A profile whose end value is missing keeps its plain values: the line
        // through its ends is not known.
        NormaliseProfile(out.ab);
        NormaliseProfile(out.cd);
    }
    if (batch) {
        // Holes are skipped. Each value is compared raw, but the value stored as a minimum or
        // maximum is first rounded to zFormat.
        auto track = [&](float v, float& mn, float& mx) {
            if (v == hole) return;
            const float rounded = float(core::Val(core::FormatNumber(v, facts.zFormat)));
            if (v > mx) mx = rounded;
            if (v < mn) mn = rounded;
        };
        for (size_t i = 0; i < n; ++i) {
            track(out.ab[i], out.minAB, out.maxAB);
            track(out.cd[i], out.minCD, out.maxCD);
        }
    }
    chart.setIsBatched(true);
    chart.setHoleValue(kNoData);
    chart.setSeriesCount(2);
    chart.setPointCount(int(n));
    if (!batch || Auto(batch->header)) chart.setHeaderText(Q(facts.dataSetName));
    // The min/max footer is written only for a batch chart whose footer box is Auto.
    if (batch && Auto(batch->footer)) {
        const std::string gap = "       ";
        chart.setFooterText(Q("Min AB: " + core::ShortText(out.minAB) + gap + "Max AB: " + core::ShortText(out.maxAB) +
                              gap + "Min CD: " + core::ShortText(out.minCD) + gap + "Max CD: " +
                              core::ShortText(out.maxCD) + gap + "(" + facts.zUnits + ")"));
    }
    float length;
    std::string title;
    // The axis length is the diagonal: a 3 by 4 sample gives 5. In pixels it is measured over XMax
    // + 1 by YMax + 1 and rounded half-even, so 300 by 400 pixels gives 500.
    if (BothNumeric(boxes.sampleWidth, boxes.sampleHeight)) {
        const double w = core::Val(boxes.sampleWidth), h = core::Val(boxes.sampleHeight);
        length = float(std::sqrt(w * w + h * h));
        title = "Position Along Diagonal (" + facts.xyUnits + ")";
    } else {
        const double c = facts.xMax + 1.0, r = facts.yMax + 1.0;
        length = float(core::RoundHalfEven(std::sqrt(c * c + r * r)));
        title = "Position Along Diagonal (pixels)";
    }
    if (!batch || batch->xLabel) chart.setAxisTitle(Axis2D::X, Q(title));
    chart.setAxisMax(Axis2D::X, length);
    // Point i (1-based) sits at (i - 1) * length / n, so the last point is one step short of the
    // axis maximum. For example, n 5 and length 10 give 0, 2, 4, 6, 8.
    for (size_t i = 1; i <= n; ++i) chart.setX(int(i), double(float(i - 1) * length / float(n)));
    if (!batch || batch->yLabel) chart.setAxisTitle(Axis2D::Y, Q("Displacement (" + facts.zUnits + ")"));
    double lo, hi;
    if (BoxRange(boxes, &lo, &hi)) {
        chart.setAxisMin(Axis2D::Y, lo);
        chart.setAxisMax(Axis2D::Y, hi);
    } else {
        chart.setAxisMinAuto(Axis2D::Y, true);
        chart.setAxisMaxAuto(Axis2D::Y, true);
    }
    // Series 1 holds AB and series 2 holds CD, with points counted from 1.
    for (size_t i = 1; i <= n; ++i) chart.setY(1, int(i), out.ab[i - 1]);
    for (size_t i = 1; i <= n; ++i) chart.setY(2, int(i), out.cd[i - 1]);
    chart.setIsBatched(false);
    out.built = true;
    return out;
}

// Upper limit on the decimals LegendLabelFormat will choose.
constexpr int kMostLabelDecimals = 12;

// Counts the characters after the first '.', so "0.000" gives 3 and a pattern with no point gives
// 0.
int DecimalsOf(const std::string& zFormat)
{
    const size_t point = zFormat.find('.');
    return point == std::string::npos ? 0 : int(zFormat.size() - point - 1);
}

// For example, PatternWith(3) gives "0.000".
std::string PatternWith(int decimals) { return decimals == 0 ? "0" : "0." + std::string(size_t(decimals), '0'); }

// A value as the 4-byte floats of the results hold it: the nearest decimal
// of seven significant digits (0.1f is 0.1, not 0.100000001).
double Snapped(double v)
{
    if (v == 0.0 || !std::isfinite(v)) return v;
    char text[32];
    // "%.7g" keeps seven significant digits. The double of 0.1f, 0.100000001490116, prints as 0.1.
    std::snprintf(text, sizeof text, "%.7g", v);
    return std::strtod(text, nullptr);
}

// Whole within a relative tolerance of 1e-9, which absorbs the error left by multiplying by a
// power of ten.
bool Whole(double scaled) { return std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, std::fabs(scaled)); }

// Half-way between two values of the last decimal: either rounding is as true.
bool HalfWay(double scaled)
{
    // The fractional part of the value. Both 12.5 and -12.5 count as half-way.
    const double f = std::fabs(scaled - std::trunc(scaled));
    return std::fabs(f - 0.5) < 1e-6;
}

// The text of n units of the last of `decimals` decimals.
std::string UnitsText(long long n, int decimals)
{
    std::string digits = std::to_string(n < 0 ? -n : n);
    // Pads with zeros so at least one digit stands before the point. For example, n 5 with 3
    // decimals becomes "0005", then "0.005"; -5 gives "-0.005".
    if (int(digits.size()) <= decimals) digits.insert(0, size_t(decimals + 1) - digits.size(), '0');
    std::string out = n < 0 ? "-" : "";
    out += digits.substr(0, digits.size() - size_t(decimals));
    if (decimals > 0) out += "." + digits.substr(digits.size() - size_t(decimals));
    return out;
}

} // namespace

// For example, with format "0.00", step 0.25 keeps "0.00" (25 units) and step 0.125 gives "0.000",
// because 12.5 is not whole but 125 is. Step 0.001 gives at least "0.000", since 0.1 hundredths
// would make neighbouring labels look alike.
std::string LegendLabelFormat(double labelStep, const std::string& zFormat, double first)
{
    const int shown = DecimalsOf(zFormat);
    const double step = std::fabs(Snapped(labelStep));
    first = Snapped(first);
    // A zero, negative-free, NaN or infinite step keeps zFormat unchanged.
    if (!(step > 0) || !std::isfinite(step)) return zFormat;
    // The fewest decimals that keep neighbouring labels apart ...
    int least = shown;
    while (least < kMostLabelDecimals && step * std::pow(10.0, least) < 1.0 - 1e-9) ++least;
    // ... or up to two more, where they write the step exactly and the first
    // label not half-way between two values: then every label is exact and
    // the labels read evenly spaced.
    for (int d = least; d <= std::min(least + 2, kMostLabelDecimals); ++d) {
        const double scale = std::pow(10.0, d);
        if (Whole(step * scale) && !HalfWay(first * scale)) return d == shown ? zFormat : PatternWith(d);
    }
    // If no candidate writes the step exactly, the fewest distinguishing decimals are used.
    return least == shown ? zFormat : PatternWith(least);
}

std::vector<std::string> LegendLabelTexts(const std::vector<double>& values, double step, const std::string& zFormat)
{
    std::vector<std::string> out;
    if (values.empty()) return out;
    const std::string pattern = LegendLabelFormat(step, zFormat, values.front());
    const int d = DecimalsOf(pattern);
    const double scale = std::pow(10.0, d);
    bool sane = true;
    // Values whose scaled size reaches 1e17 could overflow llround, so those labels are formatted
    // one by one with core::FormatNumber instead.
    for (double v : values) sane = sane && std::isfinite(v) && std::fabs(v * scale) < 1e17;
    if (!sane) {
        for (double v : values) out.push_back(core::FormatNumber(v, pattern));
        return out;
    }
    // A step the decimals write exactly: the first label and whole steps from
    // it, so that every pair of neighbours is the same distance apart, as
    // long as each label stays its value rounded; otherwise each value rounded.
    const double units = Snapped(step) * scale;
    std::vector<long long> n;
    bool exact = Whole(units);
    for (size_t k = 0; k < values.size() && exact; ++k) {
        // n_k = round(first * scale) + k * round(units). For example, first 0.1, step 0.125 and 3
        // decimals give 100, 225, 350, written as 0.100, 0.225, 0.350.
        n.push_back(std::llround(Snapped(values.front()) * scale) + static_cast<long long>(k) * std::llround(units));
        // The even run holds only while each n_k lies within half a unit of its own value times
        // scale.
        exact = std::fabs(double(n.back()) - values[k] * scale) <= 0.5 + 1e-6 * std::max(1.0, std::fabs(values[k] * scale));
    }
    if (!exact) {
        n.clear();
        // Falls back to rounding each value separately, with halves going away from zero.
        for (double v : values) n.push_back(std::llround(v * scale));
    }
    for (long long units_k : n) out.push_back(UnitsText(units_k, d));
    return out;
}

float Apply3DLevels(Chart3D& chart, double zmin, double zmax, const std::string& zFormat)
{
    // Makes 64 levels in 64ths of the range, so zmax itself is not a level. The legend labels
    // every fourth level. For example, 0 to 6.4 gives a step of 0.1 and a label step of 0.4.
    const float step = EvenLevelTable(chart, zmin, zmax, 64, 64);
    Label3DLegend(chart, zmin, 4 * double(step), zFormat);
    return step;
}

float ApplyContourLayout(Chart3D& chart, bool filled, double lo, double hi, const std::string& zFormat)
{
    chart.removeAllLegendLabels();
    // Filled uses 16 divisions and 17 levels; lines use 18 divisions and 19 levels. Both span lo
    // to hi inclusive.
    const float step = filled ? EvenLevelTable(chart, lo, hi, 16, 17) : EvenLevelTable(chart, lo, hi, 18, 19);
    chart.setLegendMode(filled ? 2 : 1);
    // An empty label is appended first, ahead of the level labels.
    chart.appendLegendLabel("");
    // Filled: every level; lines: the levels 2 to 18 as the chart holds them.
    std::vector<double> values;
    for (int j = filled ? 1 : 2; j <= (filled ? 17 : 18); ++j) values.push_back(chart.level(j));
    // Labels use the level step, so neighbouring texts keep an even spacing where LegendLabelTexts
    // can manage it.
    for (const std::string& t : LegendLabelTexts(values, step, zFormat)) chart.appendLegendLabel(Q(t));
    return step;
}

std::string LegendTitle(const std::string& zUnits) { return "Z (" + zUnits + ")"; }

// Legend names read "3D Legend (min to max units)" or "Contour Legend (...)", with both ends
// formatted in zFormat.
std::string LegendName(bool threeD, double zmin, double zmax, const std::string& zFormat, const std::string& zUnits)
{
    return std::string(threeD ? "3D Legend (" : "Contour Legend (") + core::FormatNumber(zmin, zFormat) + " to " +
           core::FormatNumber(zmax, zFormat) + " " + zUnits + ")";
}

namespace {
void ShowLegendTitle(Chart3D& chart, const std::string& zUnits)
{
    chart.setHeaderText(Q(LegendTitle(zUnits)));
    chart.setHeaderShown(true);
}
} // namespace

float FillSurfaceLegend(Chart3D& chart, double zmin, double zmax, const std::string& zFormat,
                        const std::string& zUnits)
{
    chart.setIsBatched(true);
    chart.setLegendMode(0);
    // Legend mode is set to 0 before the levels and labels are written.
    const float step = Apply3DLevels(chart, zmin, zmax, zFormat);
    ShowLegendTitle(chart, zUnits);
    chart.setIsBatched(false);
    return step;
}

float FillContourLegend(Chart3D& chart, double zmin, double zmax, const std::string& zFormat,
                        const std::string& zUnits)
{
    chart.setIsBatched(true);
    // Uses the filled flag already on the chart, so the level count follows whichever appearance
    // was applied last.
    const float step = ApplyContourLayout(chart, chart.contourFilled(), zmin, zmax, zFormat);
    ShowLegendTitle(chart, zUnits);
    chart.setIsBatched(false);
    return step;
}

std::string RangeFooter(const std::string& rotation, const ResultFacts& facts)
{
    // A rotation matching the wildcard pattern "*Lsf*" labels the range as coplanarity; any other
    // rotation labels it as maximum deflection.
    const std::string word = core::MatchesPattern(rotation, "*Lsf*") ? "Coplanarity = " : "Maximum Deflection = ";
    return word + core::FormatNumber(facts.zRange, facts.zFormat) + " " + facts.zUnits;
}

SurfaceBuild Setup3DChart(Chart3D& chart, const GridInput& grid, const ResultFacts& facts, const OptionBoxes& boxes)
{
    return Surface(chart, grid, facts, boxes, nullptr);
}

SurfaceBuild SetupBatch3DChart(Chart3D& chart, const GridInput& grid, const ResultFacts& facts,
                               const OptionBoxes& boxes, const BatchChartOptions& options)
{
    return Surface(chart, grid, facts, boxes, &options);
}

ContourBuild SetupContourChart(Chart3D& chart, const GridInput& grid, const ResultFacts& facts,
                               const OptionBoxes& boxes, bool chordPickMode)
{
    return Contour(chart, grid, facts, boxes, nullptr, chordPickMode);
}

ContourBuild SetupBatchContourChart(Chart3D& chart, const GridInput& grid, const ResultFacts& facts,
                                    const OptionBoxes& boxes, const BatchChartOptions& options)
{
    return Contour(chart, grid, facts, boxes, &options, false);
}

void ConfigureDiagonalChart(Chart2D& chart, bool batch)
{
    chart.setIsBatched(true);
    chart.setSeriesCount(2);
    chart.setSeriesLabel(1, kSeriesAB);
    chart.setSeriesLabel(2, kSeriesCD);
    // A batch chart gets placeholder header, footer and "(units)" titles. An interactive chart
    // gets bare axis titles.
    if (batch) {
        chart.setHeaderText("Phase Image Name");
        chart.setFooterText("Min/Max Values");
        chart.setAxisTitle(Axis2D::X, "Position Along Diagonal (units)");
        chart.setAxisTitle(Axis2D::Y, "Displacement (units)");
    } else {
        chart.setAxisTitle(Axis2D::X, "Position Along Diagonal");
        chart.setAxisTitle(Axis2D::Y, "Displacement");
    }
    chart.setIsBatched(false);
}

// Subtracts the straight line through the two ends, so both ends become 0. For example, [2, 5, 4]
// has a = 2 and d = 2, and becomes [0, 2, 0].
bool NormaliseProfile(std::vector<float>& p)
{
    const size_t n = p.size();
    // An empty profile counts as normalised.
    if (n == 0) return true;
    // A hole at either end leaves the profile unchanged and returns false.
    if (p.front() == float(kNoData) || p.back() == float(kNoData)) return false;
    // A single point becomes 0. This also keeps n - 1 below from dividing by zero.
    if (n < 2) {
        p[0] = 0.0f;
        return true;
    }
    const float a = p.front(), b = p.back();
    const float d = b - a;
    for (size_t i = 0; i < n; ++i) {
        // Interior holes stay holes, and the line is still subtracted at their neighbours'
        // positions.
        if (p[i] == float(kNoData)) continue;
        p[i] = p[i] - a - float(i) * d / float(n - 1);
    }
    return true;
}

DiagonalBuild SetupDiagonalChart(Chart2D& chart, const std::vector<float>& profileAB,
                                 const std::vector<float>& profileCD, bool normalise, const ResultFacts& facts,
                                 const OptionBoxes& boxes)
{
    return Diagonal(chart, profileAB, profileCD, normalise, facts, boxes, nullptr);
}

// Returns the chord length in pixels. With a numeric sample size, each axis is scaled by size over
// pixel count: dx 100 with XMax 199 and width 10 gives 100 * 10 / 200 = 5.
float ChordLength(int x1, int y1, int x2, int y2, int xMax, int yMax, const std::string& widthText,
                  const std::string& heightText, bool* inSampleUnits)
{
    const bool sized = BothNumeric(widthText, heightText);
    // inSampleUnits may be null when the caller does not need it.
    if (inSampleUnits) *inSampleUnits = sized;
    double dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    if (sized) {
        dx = dx * core::Val(widthText) / (xMax + 1.0);
        dy = dy * core::Val(heightText) / (yMax + 1.0);
    }
    return float(std::sqrt(dx * dx + dy * dy));
}

std::vector<double> ProfileXValues(int n, float length)
{
    // A count of zero or less gives an empty vector. The spacing matches the diagonal chart's: n 4
    // and length 8 give 0, 2, 4, 6.
    std::vector<double> x(n > 0 ? size_t(n) : 0);
    for (int i = 1; i <= n; ++i) x[size_t(i - 1)] = double(i - 1) * double(length) / n;
    return x;
}

// Fills the one-series chord chart. The axis length comes from the chord's end points through
// ChordLength, and the Y range follows the same box rule as the diagonal chart.
void SetupChordChart(Chart2D& c, const std::vector<float>& profile, int x1, int y1, int x2, int y2,
                     const ResultFacts& facts, const OptionBoxes& boxes)
{
    const int n = int(profile.size());
    c.setIsBatched(true);
    c.setHoleValue(kNoData);
    c.setSeriesCount(1);
    c.setPointCount(n);
    c.setHeaderText(Q(facts.dataSetName));
    c.setAxisTitle(Axis2D::Y, Q("Displacement (" + facts.zUnits + ")"));
    bool sized = false;
    // sized tells whether the length, and so the X title, is in sample units or pixels.
    const float length = ChordLength(x1, y1, x2, y2, facts.xMax, facts.yMax, boxes.sampleWidth, boxes.sampleHeight, &sized);
    c.setAxisTitle(Axis2D::X, Q(sized ? "Position Along Chord (" + facts.xyUnits + ")" : std::string("Position Along Chord (pixels)")));
    c.setAxisMax(Axis2D::X, length);
    const std::vector<double> xs = ProfileXValues(n, length);
    for (int i = 1; i <= n; ++i) c.setX(i, xs[size_t(i - 1)]);
    double lo, hi;
    if (BoxRange(boxes, &lo, &hi)) {
        c.setAxisMin(Axis2D::Y, lo);
        c.setAxisMax(Axis2D::Y, hi);
    } else {
        c.setAxisMinAuto(Axis2D::Y, true);
        c.setAxisMaxAuto(Axis2D::Y, true);
    }
    for (int i = 1; i <= n; ++i) c.setY(1, i, profile[size_t(i - 1)]);
    c.setIsBatched(false);
}

DiagonalBuild SetupBatchDiagonalChart(Chart2D& chart, const std::vector<float>& profileAB,
                                      const std::vector<float>& profileCD, bool normalise, const ResultFacts& facts,
                                      const OptionBoxes& boxes, const BatchChartOptions& options)
{
    return Diagonal(chart, profileAB, profileCD, normalise, facts, boxes, &options);
}

} // namespace plots
