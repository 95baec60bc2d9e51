/*
 * Runs the contour map window: a ChartView in contour mode inside the shared PlotFrame, plus an
 * appearance list, a Reduce Data box and a legend button. SetupContourChart gives the main
 * window's current result to the frame. Draw then rebuilds the map from the full or reduced grid
 * and stores the level limits and step in plotState. While model::state.ChordPickMode is set, a
 * plain left press near a grid node marks the chord's start and the release marks its end. Both
 * nodes are turned into image coordinates of the grid drawn last and passed to FillChordChart.
 * EndChordPick leaves pick mode, and both Close and a withdrawn result run it.
 */
#include "frm_contour.h"

#include "frm_chordplot.h"
#include "frm_createlegend.h"
#include "plot_rules.h"
#include "plot_windows.h"

#include "app/core/model/model.h"
#include "app/core/runtime.h"
#include "plots/builders/chart_builders.h"
#include "plots/builders/plot_state.h"
#include "plots/charts/chartstyle.h"
#include "plots/styles/plotstyles.h"

#include <QApplication>
#include <QFormLayout>

namespace plots {
namespace {

constexpr const char* kMovePrompt = "Move mouse cursor to endpoint and release button:";

} // namespace

FrmContour::FrmContour()
{
    setObjectName("frmContour");
    setWindowTitle("Contour Plot");
    Chart3D2 = new charts::ChartView(this);
    Chart3D2->setObjectName("Chart3D2");
    Chart3D2->setAccessibleName("Contour Plot");
    chart().setKind(charts::ChartKind::Contour);
    // The close callback sends the frame's Close button and the window's close box through
    // cmdClose_Click, which ends any chord pick first.
    frame = new PlotFrame(this, PlotKind::Contour, &chart(), nullptr, Chart3D2, [this] { cmdClose_Click(); });
    cmdPrintCntr = frame->cmdPrint;
    cmdSave = frame->cmdSave;
    cmdClose = frame->cmdClose;
    cmdCustomize = frame->cmdCustomize;
    chkLegend = frame->chkLegend;
    txtHeader = frame->txtHeader;
    txtFooter = frame->txtFooter;

    auto* form = new QFormLayout;
    lblAppearence = new QLabel("App&earance", frame->fixedArea);
    lblAppearence->setObjectName("lblAppearence");
    cmbAppearance = new QComboBox(frame->fixedArea);
    cmbAppearance->setObjectName("cmbAppearance");
    cmbAppearance->setAccessibleName("Appearance");
    // Only the first four appearances are listed. The click handler finds the chosen one by its
    // text, not by its position in the list.
    for (int i = 0; i < 4; ++i) cmbAppearance->addItem(Appearances()[i].entry);
    lblAppearence->setBuddy(cmbAppearance);
    form->addRow(lblAppearence, cmbAppearance);
    frame->fixedLayout->addLayout(form);

    chkReduceData = new QCheckBox("&Reduce Data", frame->panel);
    chkReduceData->setObjectName("chkReduceData");
    // Starts ticked, which matches GridReduced's initial value.
    chkReduceData->setChecked(true);
    frame->panelLayout->addWidget(chkReduceData);
    cmdCreateLegend = new QPushButton("Create Le&gend...", frame->panel);
    cmdCreateLegend->setObjectName("cmdCreateLegend");
    frame->panelLayout->addWidget(cmdCreateLegend);

    // The style files live in "Utility Files"; put back any that are missing.
    InstallChartStyles();
    // Style 0 is applied at once, so the chart has a look before any result is drawn.
    ApplyAppearanceStyle(chart(), 0);
    connect(cmbAppearance, &QComboBox::currentIndexChanged, this, [this] { cmbAppearance_Click(); });
    connect(chkReduceData, &QCheckBox::toggled, this, [this] { chkReduceData_Click(); });
    connect(cmdCreateLegend, &QPushButton::clicked, this, [this] { cmdCreateLegend_Click(); });
    connect(Chart3D2, &charts::ChartView::mouseDown, this, &FrmContour::Chart3D2_MouseDown);
    connect(Chart3D2, &charts::ChartView::mouseUp, this, &FrmContour::Chart3D2_MouseUp);

    chart().removeAllActions();
    chart().addAction(516, 2, 0, 12);
    // A withdrawn result ends a chord pick on it.
    frame->onWithdraw = [this] { EndChordPick(); };
}

void FrmContour::SetupContourChart(int, int, bool reduce)
{
    frame->SetResult(CurrentPlotResult());
    Draw(reduce);
}

void FrmContour::Draw(bool reduce)
{
    const PlotResult* r = frame->result();
    if (!r) return;
    std::vector<float> full;
    // This is recorded before building, so a later pick converts nodes against the grid that is
    // actually on screen.
    GridReduced = reduce;
    const ContourBuild b =
        plots::SetupContourChart(chart(), r->Grid(reduce, &full), r->facts, r->boxes, model::state.ChordPickMode);
    // The Z limits go into plotState only when the build reports that it wrote them. The level
    // step is stored on every build.
    if (b.contourLimitsWritten) {
        plotState.ContourZMin = b.contourZMin;
        plotState.ContourZMax = b.contourZMax;
    }
    plotState.LevelStep = b.levelStep;
    // In pick mode the header shows the pick prompt. An empty prompt lets ShowTitles write the
    // map's own title.
    frame->SetHeaderPrompt(model::state.ChordPickMode ? QString(kChordPickPrompt) : QString());
    frame->ShowTitles();
}

// ---------------------------------------------------------------- appearance

void FrmContour::cmbAppearance_Click()
{
    charts::Chart3D& c = chart();
    c.setIsBatched(true);
    const int i = AppearanceIndex(cmbAppearance->currentText());
    ApplyAppearanceStyle(c, i);
    // Without a result the next build lays the levels out for the style.
    if (i >= 0 && frame->result()) {
        // The levels are laid out again only when the count belongs to the other kind. For
        // example, a map with 17 levels that gets a line style runs ApplyContourLayout with filled
        // set to false.
        const bool lines = !Appearances()[i].filled;
        const int count = c.levelCount();
        if ((count == 17 && lines) || (count == 19 && !lines))
            ApplyContourLayout(c, !lines, plotState.ContourZMin, plotState.ContourZMax, frame->result()->facts.zFormat);
    }
    c.setIsBatched(false);
}

void FrmContour::chkReduceData_Click()
{
    // The wait cursor covers the rebuild, which runs to the end inside Draw before the cursor is
    // restored.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Draw(chkReduceData->isChecked());
    QApplication::restoreOverrideCursor();
}

void FrmContour::cmdCreateLegend_Click() { ShowLegendMaker(LegendType::Contour, frame->result()); }

void FrmContour::EndChordPick()
{
    // Returns at once outside pick mode, so Close and a withdrawal can call it whether or not a
    // pick is under way.
    if (!model::state.ChordPickMode) return;
    model::state.ContourValid = false;
    model::state.ChordPickMode = false;
    ChordStartPicked = false;
    if (chart().chartLabelCount() > 0) chart().removeAllChartLabels();   // a Start marker ends with the pick
    // All four frame commands are enabled again when the pick ends.
    for (QPushButton* b : {cmdPrintCntr, cmdSave, cmdCustomize, cmdClose}) b->setEnabled(true);
    // The prompts leave the header to the map's title.
    frame->SetHeaderPrompt(QString());
    frame->ShowTitles();
    // The chart takes the user's changes again and stops holding its actions, which a marked start
    // had held.
    chart().setUserChangesAllowed(true);
    chart().setActionsHeld(false);
}

void FrmContour::cmdClose_Click()
{
    EndChordPick();
    HidePlotWindow(this);
}

// ---------------------------------------------------------------- chord pick

void FrmContour::Chart3D2_MouseDown(int button, int shift, int x, int y)
{
    // Only a plain left press counts, and only in pick mode with a result whose grid nodes can be
    // converted.
    if (button != 1 || shift != 0 || !model::state.ChordPickMode || !frame->result()) return;
    // A new press first drops any earlier start, so a rejected press leaves no half-made chord
    // behind.
    ChordStartPicked = false;
    charts::Chart3D& c = chart();
    const charts::NearestPoint p = c.nearestDataPoint(x, y);
    PickGridX = p.gridX;
    PickGridY = p.gridY;
    PickRegion = p.region;
    // A start is marked only when the nearest point reports region -100 and lies less than 6 away.
    // A NaN distance also fails the negated test.
    if (p.region != -100 || !(p.distance < 6)) return;
    c.setIsBatched(true);
    c.setActionsHeld(true);
    c.setHeaderText(kMovePrompt);
    // The node is converted on the grid drawn last (reduced or full), into the image coordinates
    // that FillChordChart samples.
    frame->result()->GridNodeToImage(GridReduced, PickGridX, PickGridY, &ChordStartX, &ChordStartY);
    ChordStartPicked = true;
    const int n = c.addChartLabel();
    // The label is copied out, edited, and written back with updateChartLabel.
    charts::ChartLabel label = *c.chartLabel(n);
    label.text = "Start";
    label.attachMethod = 1;
    label.attachPoint = QPoint(x, y);
    label.shown = true;
    label.background = QColor(255, 255, 255);
    // Just above and right of the pressed point.
    label.offset = QPoint(6, -20);
    c.updateChartLabel(n, label);
    c.setIsBatched(false);
}

void FrmContour::Chart3D2_MouseUp(int button, int shift, int x, int y)
{
    const PlotResultPtr result = frame->resultPtr();
    // A release without a marked start does nothing, for example after a press that was rejected.
    if (button != 1 || shift != 0 || !ChordStartPicked || !model::state.ChordPickMode || !result) return;
    charts::Chart3D& c = chart();
    const charts::NearestPoint p = c.nearestDataPoint(x, y);
    PickGridX = p.gridX;
    PickGridY = p.gridY;
    PickRegion = p.region;
    // A bad endpoint shows the error, restores the pick prompt and removes the Start label.
    // ChordStartPicked stays true, so another release can still finish this chord.
    if (p.region != -100 || !(p.distance < 6)) {
        model::ShowMsg("Invalid endpoint selected.", 16, "Chord Error");
        c.setHeaderText(kChordPickPrompt);
        if (c.chartLabelCount() > 0) c.removeAllChartLabels();
        return;
    }
    result->GridNodeToImage(GridReduced, PickGridX, PickGridY, &ChordEndX, &ChordEndY);
    if (c.chartLabelCount() > 0) c.removeAllChartLabels();
    // A start and end at the same image point make no chord. The start stays marked for another
    // release.
    if (ChordEndX == ChordStartX && ChordEndY == ChordStartY) {
        model::ShowMsg("No line selected.", 16, "Chord Error");
        c.setHeaderText(kChordPickPrompt);
        return;
    }
    // A new press starts a new chord.
    ChordStartPicked = false;
    FillChordChart(result, ChordStartX, ChordStartY, ChordEndX, ChordEndY);
}

} // namespace plots
