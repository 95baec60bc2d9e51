/*
 * A window that shows a surface plot and keeps its rotation and altitude boxes in step with the
 * chart. A shared PlotFrame supplies the common buttons and title boxes; this window adds the
 * angle boxes, a data-reduction switch, a legend button and the chart's action table. Typed angles
 * move the chart, and each applied turn refreshes the boxes. Holding A or R during a turn pins the
 * other angle to its box, and holding P makes a plain left click label the data point under the
 * pointer. The held-key flags live in plotState.
 */
#include "frm_3dchart.h"

#include "frm_createlegend.h"
#include "plot_rules.h"
#include "plot_windows.h"

#include "app/core/model/model.h"
#include "app/core/runtime.h"
#include "plots/builders/plot_state.h"
#include "plots/charts/chart3d_render.h"
#include "platform/qtext.h"

#include <QApplication>
#include <QFormLayout>
#include <QFocusEvent>

namespace plots {
namespace {

using platform::Q;
using platform::S;

} // namespace

Frm3DChart::Frm3DChart()
{
    setObjectName("frm3DChart");
    setWindowTitle("3D Surface Plot");
    Chart3D1 = new charts::ChartView(this);
    Chart3D1->setObjectName("Chart3D1");
    Chart3D1->setAccessibleName("3D Surface Plot");
    // The Surface kind is what lets ChartView's turn action change the angles.
    chart().setKind(charts::ChartKind::Surface);
    frame = new PlotFrame(this, PlotKind::Surface, &chart(), nullptr, Chart3D1, [this] { cmdClose_Click(); });
    // These members point at widgets owned by the frame; they are not separate controls.
    cmdPrint3D = frame->cmdPrint;
    cmdSave3DChart = frame->cmdSave;
    cmdClose = frame->cmdClose;
    cmdCustomize = frame->cmdCustomize;
    chkLegend = frame->chkLegend;
    txtHeader = frame->txtHeader;
    txtFooter = frame->txtFooter;
    chkZLabel = frame->chkZLabel;

    auto* angles = new QFormLayout;
    lblRotation = new QLabel("Rota&tion (degrees)", frame->fixedArea);
    lblRotation->setObjectName("lblRotation");
    txtRotation = new QLineEdit(frame->fixedArea);
    txtRotation->setObjectName("txtRotation");
    txtRotation->setAccessibleName("Rotation (degrees)");
    lblAltitude = new QLabel("Altitude (&degrees)", frame->fixedArea);
    lblAltitude->setObjectName("lblAltitude");
    txtAltitude = new QLineEdit(frame->fixedArea);
    txtAltitude->setObjectName("txtAltitude");
    txtAltitude->setAccessibleName("Altitude (degrees)");
    lblRotation->setBuddy(txtRotation);
    lblAltitude->setBuddy(txtAltitude);
    angles->addRow(lblRotation, txtRotation);
    angles->addRow(lblAltitude, txtAltitude);
    frame->fixedLayout->addLayout(angles);
    txtRotation->setText(Q(RotationText(chart().viewRotation())));
    txtAltitude->setText(Q(AltitudeText(chart().viewElevation())));
    frame->WireTextBox(txtRotation, [this] { txtRotation_KeyPress(); });
    frame->WireTextBox(txtAltitude, [this] { txtAltitude_KeyPress(); });

    chkReduceData = new QCheckBox("&Reduce Data", frame->panel);
    chkReduceData->setObjectName("chkReduceData");
    chkReduceData->setChecked(true);
    frame->panelLayout->addWidget(chkReduceData);
    cmdCreateLegend = new QPushButton("Create Le&gend...", frame->panel);
    cmdCreateLegend->setObjectName("cmdCreateLegend");
    frame->panelLayout->addWidget(cmdCreateLegend);
    connect(chkReduceData, &QCheckBox::toggled, this, [this] { chkReduceData_Click(); });
    connect(chkZLabel, &QCheckBox::toggled, this, [this] { chkZLabel_Click(); });
    connect(cmdCreateLegend, &QPushButton::clicked, this, [this] { cmdCreateLegend_Click(); });

    connect(Chart3D1, &charts::ChartView::keyDown, this, &Frm3DChart::Chart3D1_KeyDown);
    connect(Chart3D1, &charts::ChartView::keyUp, this, &Frm3DChart::Chart3D1_KeyUp);
    connect(Chart3D1, &charts::ChartView::viewChanging, this, &Frm3DChart::Chart3D1_ViewChanging);
    connect(Chart3D1, &charts::ChartView::viewChanged, this, &Frm3DChart::Chart3D1_ViewChanged);
    // Any press that starts a turn or a zoom clears the point labels. This includes the press of a
    // pick click, before its release places the new label.
    connect(Chart3D1, &charts::ChartView::interactionStarted, this, [this](int) { RemoveLabels(); });
    connect(Chart3D1, &charts::ChartView::mouseUp, this, &Frm3DChart::Chart3D1_MouseUp);
    Chart3D1->installEventFilter(this);

    // Table of interactive actions: turn with a plain left drag, zoom with a
    // Ctrl left drag, Escape cancels a turn or resets the zoom.
    charts::Chart3D& c = chart();
    c.removeAllActions();
    c.addAction(516, 2, 0, 12);
    // Modifier 33 is the left-button bit 1 plus bit 32 for no Shift, Ctrl or Alt, so a Shift or
    // Alt left press matches neither this row nor the Ctrl row, which is 9 (1 plus Ctrl 8).
    c.addAction(513, 33, 0, 1);
    c.addAction(512, 33, 0, 4);
    // A released button is no longer in the held buttons, so a plain left release gives 32 and a
    // Ctrl release gives 8.
    c.addAction(514, 32, 0, 2);
    // This row comes before the catch-all Escape row. Because MatchAction takes the first match,
    // Escape with the left button still down cancels a turn instead of resetting the zoom.
    c.addAction(256, 1, 27, 3);
    c.addAction(513, 9, 0, 7);
    c.addAction(512, 9, 0, 8);
    c.addAction(514, 8, 0, 9);
    c.addAction(256, 0, 27, 11);
}

Frm3DChart::~Frm3DChart()
{
    // Takes the keyboard focus off any child widget before the window's children are destroyed.
    if (QWidget* f = QApplication::focusWidget(); f && isAncestorOf(f)) f->clearFocus();
}

void Frm3DChart::Setup3DChart(bool reduced)
{
    // Stores the result in the frame first, because Draw reads it back from there.
    frame->SetResult(CurrentPlotResult());
    Draw(reduced);
}

void Frm3DChart::Draw(bool reduced)
{
    const PlotResult* r = frame->result();
    if (!r) return;
    std::vector<float> full;
    // Builds from the reduced or the full grid as the flag asks. The level step is copied into
    // plotState only when the build reports that it wrote one.
    const SurfaceBuild b = plots::Setup3DChart(chart(), r->Grid(reduced, &full), r->facts, r->boxes);
    if (b.levelStepWritten) plotState.LevelStep = b.levelStep;
    frame->ShowTitles();
}

void Frm3DChart::RemoveLabels()
{
    if (chart().chartLabelCount() > 0) chart().removeAllChartLabels();
}

// ---------------------------------------------------------------- view keys

void Frm3DChart::Chart3D1_KeyDown(int keyCode, int)
{
    auto& p = plotState;
    // Key codes come from ActionKeyCode, which keeps Qt's letter codes, so 65, 82 and 80 are A, R
    // and P.
    if (keyCode == 65) p.AltitudeKeyHeld = true;
    else if (keyCode == 82) p.RotationKeyHeld = true;
    else if (keyCode == 80) p.PickKeyHeld = true;
}

void Frm3DChart::Chart3D1_KeyUp(int keyCode, int)
{
    auto& p = plotState;
    if (keyCode == 65) p.AltitudeKeyHeld = false;
    else if (keyCode == 82) p.RotationKeyHeld = false;
    else if (keyCode == 80) p.PickKeyHeld = false;
}

bool Frm3DChart::eventFilter(QObject* watched, QEvent* event)
{
    // A key released while the chart has no focus never reaches it: forget
    // the held keys when the chart loses the focus or the pointer leaves it.
    if (watched == Chart3D1 && (event->type() == QEvent::FocusOut || event->type() == QEvent::Leave)) {
        plotState.AltitudeKeyHeld = plotState.RotationKeyHeld = plotState.PickKeyHeld = false;
    }
    return gui::Chart3DWindow::eventFilter(watched, event);
}

void Frm3DChart::Chart3D1_ViewChanging(charts::ViewProposal* v)
{
    const auto& p = plotState;
    // With P held, a turn goes through as the view proposed it.
    if (p.PickKeyHeld) return;
    v->third = 0;
    // With R held, the altitude stays at the value in its box, so the drag only rotates; with A
    // held, the rotation stays instead. With both held, both angles come from the boxes.
    if (p.RotationKeyHeld) v->elevation = core::Val(S(txtAltitude->text()));
    if (p.AltitudeKeyHeld) v->rotation = core::Val(S(txtRotation->text()));
}

void Frm3DChart::Chart3D1_ViewChanged()
{
    // Runs after every applied turn, including the one that restores the starting angles on
    // Escape.
    txtAltitude->setText(Q(AltitudeText(chart().viewElevation())));
    txtRotation->setText(Q(RotationText(chart().viewRotation())));
}

void Frm3DChart::txtAltitude_KeyPress()
{
    const auto a = TypedAngle(S(txtAltitude->text()));
    // If TypedAngle rejects the text, the box shows the chart's current altitude again and the
    // chart is left unchanged.
    if (!a) {
        txtAltitude->setText(Q(GeneralNumber(chart().viewElevation())));
        return;
    }
    // A valid angle is written back as a plain number. It is then applied together with the label
    // removal in one batch, so the chart redraws once.
    txtAltitude->setText(QString::number(*a));
    chart().setIsBatched(true);
    chart().setViewElevation(*a);
    RemoveLabels();
    chart().setIsBatched(false);
}

void Frm3DChart::txtRotation_KeyPress()
{
    const auto a = TypedAngle(S(txtRotation->text()));
    if (!a) {
        txtRotation->setText(Q(RotationText(chart().viewRotation())));
        return;
    }
    txtRotation->setText(QString::number(*a));
    chart().setIsBatched(true);
    chart().setViewRotation(*a);
    RemoveLabels();
    chart().setIsBatched(false);
}

// ---------------------------------------------------------------- point pick

void Frm3DChart::Chart3D1_MouseUp(int button, int shift, int x, int y)
{
    const PlotResult* r = frame->result();
    // Only a plain left click (ShiftCode 0) while P is held labels a point, and only when a result
    // exists.
    if (button != 1 || shift != 0 || !plotState.PickKeyHeld || !r) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    charts::Chart3D& c = chart();
    // Holding actions makes ChartView ignore input while the pick runs, and batching collects the
    // label changes into a single redraw.
    c.setActionsHeld(true);
    c.setIsBatched(true);
    // The view reports the pointer in chart pixels already.
    const int px = x, py = y;
    const charts::DataPoint d = c.pixelToData(px, py);
    const double xmin = c.axisMin(charts::Axis3D::X), xmax = c.axisMax(charts::Axis3D::X);
    const double ymin = c.axisMin(charts::Axis3D::Y), ymax = c.axisMax(charts::Axis3D::Y);
    // A pick counts only where the surface has data and the point lies inside both the X and the Y
    // axis ranges.
    const bool valid = d.z != model::NoDataValue && xmin <= d.x && d.x <= xmax && ymin <= d.y && d.y <= ymax;
    RemoveLabels();
    if (valid) {
        const ResultFacts& f = r->facts;
        const std::string pattern = PositionPattern(r->boxes.sampleWidth, r->boxes.sampleHeight, f.xyUnits);
        const int n = c.addChartLabel();
        // The label is edited as a copy and then written back with updateChartLabel.
        charts::ChartLabel label = *c.chartLabel(n);
        label.text = Q(PointLabelText(d.z, d.x, d.y, f.zFormat, f.zUnits, pattern));
        label.attachMethod = 1;
        label.attachPoint = QPoint(px, py);
        label.fontSize = 10;
        label.shown = true;
        // In the plot area's corner on the side of the pick, clear of the axes.
        const QPointF corner = c.layout().freeSpot(charts::ChartLabelSize(label), px > c.size().width() / 2.0,
                                                   py > c.size().height() / 2.0);
        label.offset = corner.toPoint() - label.attachPoint;
        c.updateChartLabel(n, label);
    }
    c.setIsBatched(false);
    c.setActionsHeld(false);
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- options

void Frm3DChart::chkReduceData_Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Draw(chkReduceData->isChecked());
    QApplication::restoreOverrideCursor();
}

void Frm3DChart::chkZLabel_Click()
{
    // When checked, the title reads Displacement with the frame's Z units; when unchecked, the
    // title is empty.
    chart().setAxisTitle(charts::Axis3D::Z,
                         chkZLabel->isChecked() ? Q("Displacement (" + frame->ZUnits() + ")") : QString());
}

void Frm3DChart::cmdCreateLegend_Click() { ShowLegendMaker(LegendType::Surface3D, frame->result()); }

void Frm3DChart::cmdClose_Click() { HidePlotWindow(this); }

} // namespace plots
