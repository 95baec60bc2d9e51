/*
 * Runs the diagonal profile window inside the shared PlotFrame, with an extra Normalize box.
 * SetupDiagonalChart gives the main window's current result to the frame. Draw takes both
 * diagonals from that result, builds the chart, and on success stores the drawn profiles in
 * model::images and writes the titles.
 */
#include "frm_diagonal.h"

#include "plot_windows.h"

#include "app/core/model/model.h"
#include "plots/builders/chart_builders.h"

namespace plots {

FrmDiagonal::FrmDiagonal()
{
    setObjectName("frmDiagonal");
    setWindowTitle("Diagonal Plot");
    Chart2D1 = new charts::Chart2DView(this);
    Chart2D1->setObjectName("Chart2D1");
    Chart2D1->setAccessibleName("Diagonal Plot");
    frame = new PlotFrame(this, PlotKind::Diagonal, nullptr, &chart(), Chart2D1, [this] { cmdClose_Click(); });
    cmdPrintDiag = frame->cmdPrint;
    cmdSave2DChart = frame->cmdSave;
    cmdClose = frame->cmdClose;
    cmdCustomize = frame->cmdCustomize;
    txtHeader = frame->txtHeader;
    txtFooter = frame->txtFooter;
    chkNormalize = new QCheckBox("&Normalize", frame->panel);
    chkNormalize->setObjectName("chkNormalize");
    frame->panelLayout->addWidget(chkNormalize);
    connect(chkNormalize, &QCheckBox::toggled, this, [this] { chkNormalize_Click(); });

    // Configured without normalising, which matches the Normalize box starting unticked.
    ConfigureDiagonalChart(chart(), false);
    chart().removeAllActions();
    chart().addAction(516, 2, 0, 11);
}

void FrmDiagonal::SetupDiagonalChart()
{
    frame->SetResult(CurrentPlotResult());
    Draw();
}

void FrmDiagonal::Draw()
{
    const PlotResult* r = frame->result();
    if (!r) return;
    std::vector<float> ab, cd;
    r->Diagonals(&ab, &cd);
    const DiagonalBuild b = plots::SetupDiagonalChart(chart(), ab, cd, chkNormalize->isChecked(), r->facts, r->boxes);
    // On this path nothing is stored and no titles are written here; the redraw set off below
    // takes care of that.
    if (b.cornerMasked) {
        model::ShowMsg(kCornerMaskMessage, 0, model::AppTitle);
        // Clearing the box runs its handler, which draws the plain profiles.
        chkNormalize->setChecked(false);
        return;
    }
    // The model keeps the profiles exactly as the builder returned them.
    model::images.DiagonalAB = b.ab;
    model::images.DiagonalCD = b.cd;
    frame->ShowTitles();
}

void FrmDiagonal::chkNormalize_Click() { Draw(); }

// Only hides the window. The frame keeps its result for the next showing.
void FrmDiagonal::cmdClose_Click() { HidePlotWindow(this); }

} // namespace plots
