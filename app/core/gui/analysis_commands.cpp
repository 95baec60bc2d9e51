// The command buttons of the main window: calculation, parameters, saving
// data, the plot windows, the editor, batch processing and the browser.
#include "app/core/gui/analysis_commands.h"

#include "app/core/figures.h"
#include "app/core/gui/frm_analysis.h"
#include "app/core/gui/frm_units.h"
#include "app/core/gui/save_data.h"
#include "app/core/gui/windows.h"
#include "app/core/header.h"
#include "app/core/loader.h"
#include "app/core/model/model.h"
#include "app/core/runtime.h"
#include "platform/commandguards.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/guiservices.h"
#include "platform/messages.h"
#include "platform/pathtext.h"
#include "platform/picturebuffer.h"
#include "platform/qtext.h"
#include "platform/taskbar.h"
#include "platform/wildcard.h"

#include <QApplication>

namespace gui {
namespace {

using platform::Q;
using platform::S;

} // namespace

// Built on every call, so it follows the current BaseFolder.
std::string AcquisitionImagePath()
{
    return platform::JoinPath(platform::BaseFolder(), "Dunmarsh", "Results", "Image_ph.bmp");
}

// ---------------------------------------------------------------- save data

void FrmAnalysis::cmdSaveData_Click()
{
    auto& files = model::files;
    const bool relative = model::state.RelativeResult;
    // Each refused name reopens the dialog; cancelling returns with nothing written.
    for (;;) {
        platform::FileDialogRequest req;
        req.kind = platform::FileDialogRequest::Save;
        req.title = "Save Data File";
        req.filter = DataFileFilter(relative);
        req.filterIndex = files.DataFormatIndex;
        req.initialFolder = files.WorkingFolder;
        req.promptOverwrite = true;
        const platform::FileDialogResult res = platform::ShowFileDialog(req);
        if (!res.confirmed) return;
        // Holds the name as typed until a write succeeds; then it becomes the name actually
        // written.
        files.OutputFileName = res.path;
        const int index = res.filterIndex;
        // DataFileName may give another name than the one typed, for the chosen format; an empty
        // result means the name cannot be used.
        const std::string target = core::DataFileName(res.path, index, relative);
        if (target.empty()) {
            model::ShowMsg(platform::kMsgCannotSaveInvalidName, 16,
                           "Save Data File");
            continue;
        }
        if (target != res.path && platform::FileExists(target)) {
            // The dialog asked about the name typed, not about the name written.
            const int answer = model::ShowMsg(platform::FileNameOf(target) + " already exists." + model::CR +
                                                  "Do you want to replace it?",
                                              36, "Save Data File");
            // Any answer but Yes goes back to the dialog.
            if (answer != platform::kAnsYes) continue;
        }
        cmdSaveData->setText("S&aving");
        // The caption shows before the write; a close or a hand-over given
        // meanwhile waits for the end of the save.
        platform::BusyScope busy(*panel_, "Save Data File");
        // Lets the "S&aving" caption paint before the write blocks the event loop.
        QCoreApplication::processEvents();
        std::string why;
        if (!core::WriteDisplacementFile(target, index == 2, &why)) {
            cmdSaveData->setText("S&ave Data File");
            model::ShowMsg(platform::CannotSaveMessage(target, why), 16, "Save Data File");
            // On failure the folder and format are left unchanged, so the next dialog opens as
            // this one did.
            return;
        }
        files.OutputFileName = target;
        files.WorkingFolder = platform::FolderOf(res.path);
        // Folder and format are remembered only after a successful write.
        files.DataFormatIndex = uint8_t(index);
        cmdSaveData->setText("Data File S&aved");
        return;
    }
}

// ---------------------------------------------------------------- plots

bool FrmAnalysis::CheckZRange()
{
    double zmax = 0, zmin = 0;
    // The range is checked only when both fields parse as numbers; otherwise the plot goes ahead.
    if (core::ParseNumber(S(txtZmax->text()), &zmax) && core::ParseNumber(S(txtZmin->text()), &zmin)) {
        if (zmax < zmin) {
            model::ShowMsg("Z Max must be greater then Z Min.", 16, "Presentation Setup Error");
            return false;
        }
        if (zmax == zmin) {
            model::ShowMsg("Z Max cannot equal Z Min.", 16, "Presentation Setup Error");
            return false;
        }
        // Equal or reversed limits get their own messages first; PlotRangeProblem then judges the
        // pair that remains.
        const std::string problem = core::PlotRangeProblem(zmin, zmax);
        if (!problem.empty()) {
            model::ShowMsg(problem, 16, "Presentation Setup Error");
            return false;
        }
    }
    return true;
}

void FrmAnalysis::cmd3DPlot_Click()
{
    if (!CheckZRange()) return;
    Chart3DWindow& w = frm3DChart();
    // The chart is set up again only while Surface3DValid is false, and the reduce-data box counts
    // only then; the flag is set at the end, so later clicks just refresh titles and chart.
    const bool rebuilt = !model::state.Surface3DValid;
    if (rebuilt) {
        w.Setup3DChart(w.chkReduceData && w.chkReduceData->isChecked());
        if (w.chkLegend) w.chkLegend->setChecked(true);
    }
    w.ShowTitles();
    platform::BringToFront(w);
    w.RefreshChart();
    platform::HideTaskbar();
    model::state.Surface3DValid = true;
}

void FrmAnalysis::cmdContour_Click()
{
    if (!CheckZRange()) return;
    ContourWindow& w = frmContour();
    const bool rebuilt = !model::state.ContourValid;
    // A reduced chart uses a ReducedSize by ReducedSize grid; a full one uses the image's columns
    // and rows.
    if (rebuilt) {
        if (w.chkReduceData && w.chkReduceData->isChecked())
            w.SetupContourChart(model::ReducedSize, model::ReducedSize, true);
        else
            w.SetupContourChart(model::images.ImageCols, model::images.ImageRows, false);
        if (w.chkLegend) w.chkLegend->setChecked(true);
    }
    w.ShowTitles();
    platform::BringToFront(w);
    platform::HideTaskbar();
    model::state.ContourValid = true;
}

void FrmAnalysis::cmdDiagonal_Click()
{
    if (!CheckZRange()) return;
    DiagonalWindow& w = frmDiagonal();
    // The diagonal chart has no validity flag and is set up again on every click.
    w.SetupDiagonalChart();
    w.ShowTitles();
    platform::BringToFront(w);
    platform::HideTaskbar();
}

void FrmAnalysis::cmdChordPlot_Click()
{
    if (!CheckZRange()) return;
    // Chord picking always uses the reduced grid, whatever the reduce-data box says.
    model::state.ChordPickMode = true;
    ContourWindow& w = frmContour();
    w.SetupContourChart(model::ReducedSize, model::ReducedSize, true);
    // The options close (and stay closed while the chord is picked).
    if (w.OptionsShown()) w.cmdCustomize_Click();
    // Printing, saving and customizing are turned off and the chart stops responding to input
    // while the chord is picked.
    for (QPushButton* b : {w.cmdPrintCntr, w.cmdSave, w.cmdCustomize})
        if (b) b->setEnabled(false);
    w.ShowTitles();
    w.SetChartInteractive(false);
    platform::BringToFront(w);
    platform::HideTaskbar();
}

// ---------------------------------------------------------------- other windows

void FrmAnalysis::cmdBatchProcess_Click()
{
    platform::HideTaskbar();
    BatchProcessingWindow& w = frmBatchProcessing();
    platform::ShowMaximised(w);
}

namespace {

void SetVisible(std::initializer_list<QWidget*> widgets, bool visible)
{
    // Null entries are skipped, so a window lacking some of these controls is still handled.
    for (QWidget* w : widgets)
        if (w) w->setVisible(visible);
}

} // namespace

void FrmAnalysis::cmdCrop_Click()
{
    // The phase image window opens on the full-size image for both crop and mask.
    model::images.RestoreFullSize();
    PhaseImageWindow& w = frmPhaseImage();
    // Without a partition only the crop buttons show; with one the domain controls show, the
    // region is drawn in 0xFF0000, and the domain list's click handler runs as if a domain were
    // picked.
    if (!model::state.PartitionInMemory) {
        SetVisible({w.cmdCropImage, w.cmdPartitionAndCrop}, true);
        SetVisible({w.cmdClearPartition, w.cmdCropDomains, w.lblDomainSelect, w.cmbDomains}, false);
    } else {
        SetVisible({w.cmdClearPartition, w.cmdCropDomains, w.lblDomainSelect, w.cmbDomains}, true);
        SetVisible({w.cmdCropImage, w.cmdPartitionAndCrop}, false);
        w.SetRegionColor(0xFF0000);
        w.cmbDomains_Click();
    }
    // Mask controls never show in the crop view.
    SetVisible({w.cmdClearMask, w.cmdBurnMask, w.cmdBatchBurn, w.cmdLoadMask, w.cmdCreateMask}, false);
    w.setWindowTitle("Sorvanta - Crop");
    platform::ShowMaximised(w);
    platform::HideTaskbar();
}

void FrmAnalysis::cmdMask_Click()
{
    model::images.RestoreFullSize();
    PhaseImageWindow& w = frmPhaseImage();
    SetVisible({w.hscCenterX, w.hscCenterY, w.hscSizeX, w.hscSizeY, w.lblCenterX, w.lblCenterY, w.lblSizeX,
                w.lblSizeY},
               false);
    const bool mask = model::state.MaskInMemory;
    // Exactly one group shows: clear and burn when a mask is in memory, create and load when none
    // is.
    SetVisible({w.cmdClearMask, w.cmdBurnMask, w.cmdBatchBurn}, mask);
    SetVisible({w.cmdCreateMask, w.cmdLoadMask}, !mask);
    SetVisible({w.cmdClearPartition, w.cmdPartitionAndCrop, w.cmdCropDomains, w.lblDomainSelect, w.cmbDomains},
               false);
    // A partition region in memory is hidden while masking.
    if (model::state.PartitionInMemory) w.SetRegionShown(false);
    w.setWindowTitle("Sorvanta - Mask");
    platform::ShowMaximised(w);
    platform::HideTaskbar();
}

void FrmAnalysis::cmdViewThumbnails_Click()
{
    const int depth = platform::ColorDepth();
    // A depth of 0 is let through; a known depth below 16, such as 8, is refused.
    if (depth != 0 && depth < 16) {
        model::ShowMsg("Thumbnail View requires a minimum of 16-bit color.", 16, "PC Configuration Error");
        return;
    }
    ThumbnailViewWindow& w = frmThumbnailView();
    const auto& files = model::files;
    // The comparison ignores case, so "current" also opens the browser with no folder set.
    if (core::EqualsNoCase(files.DataSetName, "Current") || !model::state.PhaseInMemory) {
        w.FolderPath = "";
    } else if (platform::WildcardMatch(platform::UtilityFolder() + "*", files.PhaseImageFile)) {
        w.FolderPath = "";
        w.SetSelectedThumbFilename("");
    } else {
        std::string folder = platform::FolderOf(files.PhaseImageFile);
        // The folder text loses its last character before it is shown; an empty folder is left as
        // it is.
        if (!folder.empty()) folder.pop_back();
        w.FolderPath = platform::PathText(folder);
        w.SetSelectedThumbFilename(platform::PathText(files.PhaseImageFile));
    }
    // Lists plot, contour, diagonal and chord pictures, phase images in the current format, masks
    // and legends: an ImageFileFormat of "TIF" gives "*_ph.tif".
    w.ImageFilter(Q("*_3D.bmp;*_3D.jpg;*_ctr.bmp;*_ctr.jpg;*_dia.bmp;*_dia.jpg;*_crd.bmp;*_crd.jpg;*_ph." +
                    core::ToLower(files.ImageFileFormat) + ";*_msk.tif;*Legend*.bmp;*Legend*.jpg"));
    w.DisplayThumbnailView();
}

} // namespace gui
