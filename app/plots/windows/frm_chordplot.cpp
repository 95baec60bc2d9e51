/*
 * Builds the chord profile window on the shared PlotFrame and fills it from a chord picked on the
 * contour map. The constructor takes the frame's buttons and title boxes into the window's fields
 * and adds Select New Chord to the frame's fixed area. FillChordChart is the entry point once both
 * image points of a chord are known: it gives the result to the frame, samples the profile into
 * the model, builds the chart, writes the titles and raises the window.
 */
#include "frm_chordplot.h"

#include "frm_contour.h"
#include "plot_rules.h"
#include "plot_windows.h"

#include "app/core/model/model.h"
#include "app/core/runtime.h"
#include "platform/guiservices.h"
#include "plots/builders/chart_builders.h"

namespace plots {
FrmChordPlot::FrmChordPlot()
{
    setObjectName("frmChordPlot");
    setWindowTitle("Chord Plot");
    Chart2D2 = new charts::Chart2DView(this);
    Chart2D2->setObjectName("Chart2D2");
    Chart2D2->setAccessibleName("Chord Plot");
    // The close callback lets both the frame's Close button and the window's close box run
    // cmdClose_Click.
    frame = new PlotFrame(this, PlotKind::Chord, nullptr, &chart(), Chart2D2, [this] { cmdClose_Click(); });
    cmdPrintChord = frame->cmdPrint;
    cmdSave = frame->cmdSave;
    cmdClose = frame->cmdClose;
    cmdCustomize = frame->cmdCustomize;
    txtHeader = frame->txtHeader;
    txtFooter = frame->txtFooter;
    cmdNew = new QPushButton("Select Ne&w Chord", frame->fixedArea);
    cmdNew->setObjectName("cmdNew");
    cmdNew->setAccessibleName("Select New Chord");
    frame->fixedLayout->addWidget(cmdNew);
    connect(cmdNew, &QPushButton::clicked, this, [this] { cmdNew_Click(); });

    charts::Chart2D& c = chart();
    c.setSeriesCount(1);
    c.setSeriesLabel(1, "Chord");
    c.setLegendShown(false);
    c.setAxisTitle(charts::Axis2D::X, "Position Along Chord");
    c.setAxisTitle(charts::Axis2D::Y, "Displacement");
    c.removeAllActions();
    c.addAction(516, 2, 0, 11);
}

// Only hides this window and leaves contour pick mode on, so the next press on the map starts
// another chord.
void FrmChordPlot::cmdNew_Click() { hide(); }

void FrmChordPlot::cmdClose_Click()
{
    // The pick is ended first, which gives the contour window back its commands and title, and
    // then both windows are hidden.
    FrmContour& contour = plots::frmContour();
    contour.EndChordPick();
    hide();
    HidePlotWindow(&contour);
}

void FillChordChart(const PlotResultPtr& result, int x1, int y1, int x2, int y2)
{
    FrmChordPlot& w = plots::frmChordPlot();
    w.frame->SetResult(result);
    // The profile plotted is also the program's last sampled line.
    model::images.ProfileData = result->Profile(x1, y1, x2, y2);
    SetupChordChart(w.chart(), model::images.ProfileData, x1, y1, x2, y2, result->facts, result->boxes);
    w.frame->ForgetTypedHeader();
    w.frame->ShowTitles();
    platform::BringToFront(w);
}

} // namespace plots
