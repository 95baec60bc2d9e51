/*
 * Draws stand-alone legend pictures and saves them. Two legend charts are reached through
 * SurfaceLegendChart and ContourLegendChart. These are the batch configuration window's charts
 * once it calls UseLegendCharts; otherwise they are charts made here on first use.
 * BuildSurfaceLegend and BuildContourLegend fill them with the program's Z format and units. The
 * dialog fills them with its own zFormat and zUnits, which ShowLegendMaker may take from a plot
 * result. cmdSaveAs_Click checks the typed range, draws the chosen legend, asks for a file name
 * and exports that same chart as BMP or JPEG.
 */
#include "frm_createlegend.h"

#include "frm_contour.h"
#include "plot_rules.h"
#include "plot_windows.h"

#include "app/core/gui/windows.h"
#include "app/core/model/model.h"
#include "app/core/figures.h"
#include "app/core/runtime.h"
#include "platform/dialogs.h"
#include "platform/guiservices.h"
#include "platform/messages.h"
#include "platform/pathtext.h"
#include "platform/qtext.h"
#include "plots/builders/chart_builders.h"
#include "plots/builders/plot_state.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

namespace plots {
namespace {

using platform::S;

// The maker's own legend chart of one type, for use while the configuration
// window has not handed over its charts. It belongs to the application,
// which frees it; a new one is made should it be asked for again after that.
charts::Chart3D& OwnLegendChart(bool contour)
{
    // There is one slot per type, and index 1 is the contour legend. A QPointer turns null when
    // its chart is deleted, so the next call builds a fresh chart.
    static QPointer<charts::Chart3D> own[2];
    QPointer<charts::Chart3D>& c = own[contour ? 1 : 0];
    if (!c) {
        // Owned by the application object, which deletes it along with itself.
        c = new charts::Chart3D(QCoreApplication::instance());
        c->setKind(charts::ChartKind::LegendOnly);
        c->setSize(QSize(180, 480));
        c->setHeaderShown(false);
        c->setFooterShown(false);
        c->setLegendShown(true);
        // Only the contour legend gets appearance style 0, the same style the contour window
        // starts with.
        if (contour) ApplyAppearanceStyle(*c, 0);
    }
    return *c;
}

// These stay null until UseLegendCharts is called, and they are not owned here.
charts::Chart3D* gSurfaceLegend = nullptr;
charts::Chart3D* gContourLegend = nullptr;

} // namespace

void UseLegendCharts(charts::Chart3D* surface, charts::Chart3D* contour)
{
    // Passing nullptr sends that type back to the maker's own chart.
    gSurfaceLegend = surface;
    gContourLegend = contour;
}

charts::Chart3D& SurfaceLegendChart()
{
    return gSurfaceLegend ? *gSurfaceLegend : OwnLegendChart(false);
}

charts::Chart3D& ContourLegendChart()
{
    return gContourLegend ? *gContourLegend : OwnLegendChart(true);
}

float BuildSurfaceLegend(double zmin, double zmax)
{
    // Returns the level step that FillSurfaceLegend gives. The contour counterpart below returns
    // nothing.
    return FillSurfaceLegend(SurfaceLegendChart(), zmin, zmax, model::files.ZFormat, model::files.ZUnits);
}

void BuildContourLegend(double zmin, double zmax)
{
    FillContourLegend(ContourLegendChart(), zmin, zmax, model::files.ZFormat, model::files.ZUnits);
}

FrmCreateLegend::FrmCreateLegend(QWidget* parent)
    : QDialog(parent), zFormat(model::files.ZFormat), zUnits(model::files.ZUnits)
{
    setObjectName("frmCreateLegend");
    setWindowTitle("Create Legend");
    // The dialog is deleted when it closes, so each ShowLegendMaker call builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    fraLegendType = new QGroupBox("Select &Type:", this);
    fraLegendType->setObjectName("fraLegendType");
    auto* types = new QVBoxLayout(fraLegendType);
    opt3D = new QRadioButton("&3D Surface Legend", fraLegendType);
    opt3D->setObjectName("opt3D");
    optContour = new QRadioButton("&Contour Legend", fraLegendType);
    optContour->setObjectName("optContour");
    types->addWidget(opt3D);
    types->addWidget(optContour);
    opt3D->setChecked(true);
    layout->addWidget(fraLegendType);
    auto* grid = new QGridLayout;
    lblZmin = new QLabel("Z M&in", this);
    txtZmin = new QLineEdit(this);
    txtZmin->setObjectName("txtZmin");
    txtZmin->setAccessibleName("Z Min");
    lblZmax = new QLabel("Z M&ax", this);
    txtZmax = new QLineEdit(this);
    txtZmax->setObjectName("txtZmax");
    txtZmax->setAccessibleName("Z Max");
    lblZmin->setBuddy(txtZmin);
    lblZmax->setBuddy(txtZmax);
    grid->addWidget(lblZmin, 0, 0);
    grid->addWidget(txtZmin, 0, 1);
    grid->addWidget(lblZmax, 1, 0);
    grid->addWidget(txtZmax, 1, 1);
    layout->addLayout(grid);
    cmdSaveAs = new QPushButton("&Save As...", this);
    cmdSaveAs->setObjectName("cmdSaveAs");
    // Not auto-default, so the button does not become the dialog's default when it takes focus.
    cmdSaveAs->setAutoDefault(false);
    layout->addWidget(cmdSaveAs);
    connect(cmdSaveAs, &QPushButton::clicked, this, [this] { cmdSaveAs_Click(); });
}

void FrmCreateLegend::cmdSaveAs_Click()
{
    auto& files = model::files;
    // The loop repeats only after a rejected file name. Every other path returns, including each
    // failed check of the typed values.
    for (;;) {
        double zmin = 0, zmax = 0;
        // A box that does not parse as a number stops the save, with one message for both boxes.
        if (!core::ParseNumber(S(txtZmin->text()), &zmin) || !core::ParseNumber(S(txtZmax->text()), &zmax)) {
            platform::ShowMessage("Enter values for Z Min and Z Max.", 0, model::AppTitle);
            return;
        }
        // The negated test also rejects equal values: for example, Z Min 10 and Z Max 10 stop
        // here.
        if (!(zmin < zmax)) {
            platform::ShowMessage("Z Max must be greater then Z Min.", 0, model::AppTitle);
            return;
        }
        // Any further range rule belongs to PlotRangeProblem; a non-empty text is the reason that
        // is shown.
        const std::string problem = core::PlotRangeProblem(zmin, zmax);
        if (!problem.empty()) {
            platform::ShowMessage(problem, 0, model::AppTitle);
            return;
        }
        const bool threeD = opt3D->isChecked();
        // The batch configuration window shows the tab of the legend drawn.
        if (auto* tabs = gui::frmBatchConfiguration().findChild<QTabWidget*>("SSTab1"))
            tabs->setCurrentIndex(threeD ? 0 : 1);
        // Only the 3D legend's level step is stored in plotState.
        if (threeD) plotState.LevelStep = FillSurfaceLegend(SurfaceLegendChart(), zmin, zmax, zFormat, zUnits);
        else FillContourLegend(ContourLegendChart(), zmin, zmax, zFormat, zUnits);

        platform::FileDialogRequest req;
        req.kind = platform::FileDialogRequest::Save;
        req.title = "Save Legend";
        req.fileName = LegendDefaultName(threeD, zmin, zmax, zFormat, zUnits);
        req.filter = kLegendSaveFilter;
        req.promptOverwrite = true;
        // With a plot window on screen, the format saved last is proposed. Otherwise the batch
        // configuration's Bitmap option decides, and BMP is proposed when that option is missing
        // or ticked.
        const bool plotShown = gui::frm3DChart().isVisible() || gui::frmContour().isVisible();
        if (plotShown) {
            req.filterIndex = files.GraphFormatIndex == 2 ? 2 : 1;
        } else {
            QRadioButton* bitmap = gui::frmBatchConfiguration().optBitmap;
            req.filterIndex = !bitmap || bitmap->isChecked() ? 1 : 2;
        }
        req.initialFolder = files.WorkingFolder;
        const platform::FileDialogResult res = platform::ShowFileDialog(req);
        if (!res.confirmed) return;
        // The chosen path is recorded even when the name is then rejected.
        files.OutputFileName = res.path;
        const int index = res.filterIndex == 2 ? 2 : 1;
        // A rejected name shows the error and opens the dialog again.
        if (!LegendNameMatches(res.path, index)) {
            model::ShowMsg(InvalidFileNameMessage(), 16, "Save Legend Error");
            continue;
        }
        // Exports the chart that was just filled, picked by the same type test.
        const charts::Chart3D& chart = threeD ? SurfaceLegendChart() : ContourLegendChart();
        const QString path = platform::PathText(res.path);
        QString why;
        // Filter 1 writes a BMP; filter 2 writes a JPEG at quality 100.
        const bool written = index == 1 ? chart.exportBmp(path, &why) : chart.exportJpeg(path, 100, &why);
        // Nothing was written; a file of that name keeps what it held.
        if (!written) model::ShowMsg(CannotSaveMessage(res.path, S(why)), 16, "Save Legend Error");
        return;
    }
}

FrmCreateLegend* ShowLegendMaker(LegendType type, const PlotResult* result)
{
    // A new dialog is made on each call, and WA_DeleteOnClose frees it.
    auto* w = new FrmCreateLegend;
    if (result) {
        w->zFormat = result->facts.zFormat;
        w->zUnits = result->facts.zUnits;
    }
    // Keep leaves the constructor's choice, which is the 3D option.
    if (type == LegendType::Surface3D) w->opt3D->setChecked(true);
    else if (type == LegendType::Contour) w->optContour->setChecked(true);
    // Application-modal: the other windows take no input while the maker is open.
    w->setWindowModality(Qt::ApplicationModal);
    platform::BringToFront(*w);
    return w;
}

} // namespace plots
