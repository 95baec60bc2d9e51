// The sample preview of the batch plot configuration.
#include "preview.h"

#include "chart_design.h"
#include "utility_files.h"

#include "app/core/figures.h"
#include "app/core/loader.h"
#include "app/core/model/hold.h"
#include "platform/pathtext.h"
#include "app/core/pipeline.h"
#include "app/core/runtime.h"

namespace batchcfg {

using charts::Axis2D;
using charts::Axis3D;

namespace {

// Fills the batch configuration window's preview charts from a fixed sample.
// PreviewBatchConfiguration runs AnalyseSample, which loads the sample phase image into the shared
// model images under a SingleImageHold, runs the batch pipeline with SampleOptions, and reduces
// the result. The reduced grid and the sample's last column and row then feed Surface and Contour,
// each of which sets its chart between setIsBatched(true) and setIsBatched(false). Diagonal loads
// the sample profile file on its own, so an unreadable image does not stop the profile chart from
// loading.
constexpr float kSampleFringe = 10.0f;
const char* const kPlaceholder = "--------";

bool Auto(const std::string& box) { return core::EqualsNoCase(box, "Auto"); }

void CommonGrid(charts::Chart3D& c)
{
    c.setHoleValue(model::NoDataValue);
    c.setPointsX(model::ReducedSize);
    c.setPointsY(model::ReducedSize);
}

void XYAxes(charts::Chart3D& c, const SampleResult& s, bool xTitle, bool yTitle)
{
    c.setOriginX(0.0);
    // There are 49 intervals between the reduced grid's 50 points, so the last point lands on
    // xMax. For example, xMax 63 gives a spacing of about 1.286.
    c.setSpacingX(s.xMax / 49.0);
    c.setAxisMinAuto(Axis3D::X, true);
    c.setAxisMaxAuto(Axis3D::X, true);
    if (xTitle) c.setAxisTitle(Axis3D::X, "X (units)");
    c.setOriginY(0.0);
    c.setSpacingY(s.yMax / 49.0);
    c.setAxisMinAuto(Axis3D::Y, true);
    c.setAxisMaxAuto(Axis3D::Y, true);
    if (yTitle) c.setAxisTitle(Axis3D::Y, "Y (units)");
}

void Surface(charts::Chart3D& c, const SampleResult& s, const PreviewInputs& in)
{
    c.setIsBatched(true);
    CommonGrid(c);
    if (Auto(in.surfaceHeader)) c.setHeaderText("Phase Image Name");
    if (Auto(in.surfaceFooter)) c.setFooterText("Coplanarity");
    XYAxes(c, s, in.surfaceXLabel, in.surfaceYLabel);
    if (in.surfaceZLabel) c.setAxisTitle(Axis3D::Z, "Displacement (units)");
    c.setAxisMaxAuto(Axis3D::Z, true);
    c.setAxisMinAuto(Axis3D::Z, true);
    // 64 levels from the batch window's Z boxes (a box that holds no number
    // reads 0); without a range there (or with one no plot can take), 64 even
    // levels over the sample's values.
    const double zmin = core::Val(in.zMin), zmax = core::Val(in.zMax);
    c.setLevelTableReset(true);
    c.setLevelCount(0);
    if (zmax > zmin && core::UsablePlotRangeValue(zmin) && core::UsablePlotRangeValue(zmax)) {
        // The step is rounded to float before it is used. With zMin -2 and zMax 3.5 the step is
        // 0.0859375, so the levels run from -2 up to 3.4140625, and the top level sits one step
        // below zMax.
        const float step = float((zmax - zmin) / 64);
        for (int i = 0; i < 64; ++i) c.addLevel(zmin + i * double(step));
    } else {
        c.setLevelCount(64);
    }
    SurfaceLegendPlaceholders(c);
    c.setGridValues(s.reduced);
    c.setPlotExtentX(800.0);
    c.setPlotExtentY(800.0);
    if (c.chartLabelCount() > 0) c.removeAllChartLabels();
    c.setIsBatched(false);
}

void Contour(charts::Chart3D& c, const SampleResult& s, const PreviewInputs& in)
{
    c.setIsBatched(true);
    CommonGrid(c);
    if (Auto(in.contourHeader)) c.setHeaderText("Phase Image Name");
    if (Auto(in.contourFooter)) c.setFooterText("Coplanarity");
    XYAxes(c, s, in.contourXLabel, in.contourYLabel);
    c.setAxisTitle(Axis3D::Z, "Z (units)");
    c.setAxisMinAuto(Axis3D::Z, true);
    c.setAxisMaxAuto(Axis3D::Z, true);
    // Even levels over the sample's range; the legend names none of them.
    c.setLevelTableReset(false);
    c.setLevelCount(17);
    // Each of the 17 legend labels gets the placeholder text, one for each level set just above.
    for (int k = 1; k <= 17; ++k) c.setLegendLabelText(k, kPlaceholder);
    c.setGridValues(s.reduced);
    c.setPlotExtentX(10.0);
    c.setPlotExtentY(10.0);
    c.setIsBatched(false);
}

bool Diagonal(charts::Chart2D& c, const PreviewInputs& in, std::string* error)
{
    c.setIsBatched(true);
    std::string why;
    const bool loaded = LoadSampleDiagonal(c, in.normaliseDiagonal, &why);
    // The reason is appended to what *error already holds, with "; " placed between them only when
    // it is not empty.
    if (!loaded && error) *error += (error->empty() ? "" : "; ") + why;
    if (Auto(in.diagonalHeader)) c.setHeaderText("Phase Image Name");
    if (Auto(in.diagonalFooter)) c.setFooterText("Min/Max Values");
    if (in.diagonalXLabel) c.setAxisTitle(Axis2D::X, "Position Along Diagonal (units)");
    c.setAxisMinAuto(Axis2D::X, true);
    c.setAxisMaxAuto(Axis2D::X, true);
    if (in.diagonalYLabel) c.setAxisTitle(Axis2D::Y, "Displacement (units)");
    c.setAxisMinAuto(Axis2D::Y, true);
    c.setAxisMaxAuto(Axis2D::Y, true);
    c.setIsBatched(false);
    return loaded;
}

} // namespace

SampleResult AnalyseSample(const std::string& path)
{
    SampleResult out;
    core::PhaseImageFile file = core::ReadPhaseImageFile(path);
    // If the file cannot be read, the function returns ok false with the reason "path: message",
    // and the model is not touched.
    if (!file.ok) {
        out.message = path + ": " + file.message;
        return out;
    }
    // The hold is created before model::images changes, so every return after this point leaves it
    // to put the user's matrices back.
    model::SingleImageHold hold;
    auto& im = model::images;
    im.SetImageSize(file.cols, file.rows);
    im.CurrentPhase.adopt(file.cols, file.rows, std::move(file.pixels));
    // The batch pipeline's own steps, with the sample's options.
    model::state.HeaderFringeValue = kSampleFringe;
    std::string why;
    if (!core::BatchAnalyzeImage(false, SampleOptions(), &why)) {
        out.message = path + ": " + why;
        return out;
    }
    core::ReduceData();
    // The grid is taken before the hold goes out of scope and restores the user's matrices.
    out.reduced = im.ReducedData.buffer();
    out.xMax = im.XMax;
    out.yMax = im.YMax;
    out.ok = true;
    return out;
}

core::AnalysisOptions SampleOptions()
{
    core::AnalysisOptions o;
    o.rotation = 1;            // LSF
    o.exclude128 = false;      // blank bytes read as 127
    o.phaseFilter = false;
    o.compensate = false;
    o.useFringeFile = false;   // the fringe value of the sample's own (HeaderFringeValue)
    o.useMask = false;
    return o;
}

bool LoadSampleDiagonal(charts::Chart2D& chart, bool normalise, std::string* error)
{
    const std::string file = UtilityFilePath(normalise ? kNormalizedDiagonalData : kDiagonalData);
    QString why;
    const bool ok = chart.loadData(platform::PathText(file), &why);
    // *error is overwritten, not appended to, which is why Diagonal passes in its own local
    // string.
    if (!ok && error) *error = file + ": " + why.toStdString();
    return ok;
}

bool PreviewBatchConfiguration(const PreviewCharts& charts, const PreviewInputs& in, std::string* error)
{
    std::string why;
    const SampleResult s = AnalyseSample(UtilityFilePath(kConfigurationPhase));
    if (s.ok) {
        if (charts.surface) Surface(*charts.surface, s, in);
        if (charts.contour) Contour(*charts.contour, s, in);
    } else {
        why = s.message;
    }
    bool ok = s.ok;
    // Diagonal is called first so that it runs even when the sample failed. If it were written as
    // ok && Diagonal, short-circuit evaluation would skip loading the profile.
    if (charts.diagonal) ok = Diagonal(*charts.diagonal, in, &why) && ok;
    // *error is set on success too, and is then left empty.
    if (error) *error = why;
    return ok;
}

} // namespace batchcfg
