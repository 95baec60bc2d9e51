/*
 * Builds the Crop Domains and Burn Mask windows from shared helpers. Each takes phase images from
 * a source folder list, writes into a destination folder list, and runs a job (RunCropDomains or
 * RunBurnMask) that reports through JobCallbacks and returns a JobOutcome. A new source folder
 * moves the destination and the file list to it and clears the last result, and most option
 * changes clear it too. A run locks controls through SetRunning and holds any close in a
 * CloseAfterJob until the end. It then shows a refusal or the unprocessed files and failed writes.
 * Crop Domains lives in a guarded pointer built on demand, while Burn Mask is reached through
 * gui::frmBurnMask and built by NewBurnMaskWindow.
 */
#include "app/editor/gui/frm_jobs.h"

#include "app/core/gui/file_list.h"
#include "app/core/model/model.h"
#include "app/core/runtime.h"
#include "app/editor/core/folder_jobs.h"
#include "app/editor/core/partition_file.h"
#include "app/editor/gui/folder_path_label.h"
#include "app/editor/gui/frm_phase_image.h"
#include "platform/commandguards.h"
#include "platform/dialogs.h"
#include "platform/guiservices.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/listboxes.h"
#include "platform/qtext.h"

#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace editor {
namespace {

using platform::Q;
using platform::S;
// The format is read anew at each call, so the file pattern and the job options use the format of
// that moment; for example "TIF" gives "tif" and the pattern "*_ph.tif".
std::string Ext() { return core::ToLower(model::files.ImageFileFormat); }

// A control without a caption of its own is named after the label beside it.
template <typename W>
W* Add(QWidget* parent, QLayout* lay, W* w, const char* name, const QString& labelBeside = QString())
{
    // The object name is always set. The accessible name is set only when a caption is passed;
    // otherwise the widget keeps its own text as its name.
    w->setObjectName(name);
    if (!labelBeside.isEmpty()) w->setAccessibleName(labelBeside);
    lay->addWidget(w);
    return w;
}

QPushButton* Button(QWidget* p, QLayout* l, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, p);
    b->setObjectName(name);
    l->addWidget(b);
    return b;
}

QLabel* Label(QWidget* p, QLayout* l, const char* name, const QString& text)
{
    // No caption is passed here, so the label's own text is what assistive technology reads.
    return Add(p, l, new QLabel(text, p), name);
}

// Names the folder a folder list shows (the list itself shows only the way up
// and the sub-folders); the middle of a long path gives way to "...".
QLabel* FolderNameLabel(QWidget* p, QLayout* l, const char* name, platform::DirListBox* list)
{
    // FolderPathLabel shortens the path to the label's width and keeps the whole path as the tool
    // tip.
    auto* lbl = Add(p, l, new FolderPathLabel(p), name);
    // The path is read from the list each time, in native separators; on Windows "C:/a/b" becomes
    // "C:\a\b".
    auto show = [lbl, list] { lbl->setPath(QDir::toNativeSeparators(list->shownPath())); };
    QObject::connect(list, &platform::DirListBox::pathChanged, lbl, show);
    // Called once now so the label shows the current folder before the first pathChanged.
    show();
    return lbl;
}

// Source and destination on the left, options and commands on the right, so
// the window fits a 1024 x 768 screen.
struct JobColumns {
    QVBoxLayout* left;
    QVBoxLayout* right;
};
JobColumns TwoColumns(QWidget* w)
{
    auto* cols = new QHBoxLayout(w);
    // Both columns get stretch 1, so they share the window's width equally. The horizontal layout
    // takes ownership of both once they are added.
    JobColumns c{new QVBoxLayout, new QVBoxLayout};
    cols->addLayout(c.left, 1);
    cols->addLayout(c.right, 1);
    return c;
}

void LimitListHeight(std::initializer_list<QWidget*> lists)
{
    // The source list, the file list and the destination list of each window are all capped at 130
    // pixels, which keeps each column short.
    for (QWidget* l : lists) l->setMaximumHeight(130);
}

// Black is set explicitly rather than clearing the style sheet, so a reset always undoes the red.
void SetLabelColour(QLabel* l, bool red) { l->setStyleSheet(red ? "color: rgb(255, 0, 0);" : "color: rgb(0, 0, 0);"); }

// Asks for a folder, starting at the list's folder; the list shows the
// folder when the user confirmed one that exists.
void BrowseInto(platform::DirListBox* list, const std::string& prompt)
{
    platform::FolderBrowseRequest req;
    req.title = "Browse For Folder";
    req.prompt = prompt;
    req.root = "Desktop";
    req.initialFolder = list->folder();
    const platform::FolderBrowseResult r = platform::BrowseForFolder(req);
    // A cancelled browse leaves the list where it was. A folder that cannot be opened produces a
    // message and also leaves it unchanged.
    if (!r.confirmed) return;
    if (const std::string refused = platform::CannotOpenFolderMessage(r.folder); !refused.empty()) {
        model::ShowMsg(refused, 16, "Folder Access Error");
        return;
    }
    list->setFolder(r.folder);
}

// The first folder of both job windows: the results folder, the destination
// following it.
void StartAtResultsFolder(platform::DirListBox* source, platform::DirListBox* destination,
                          gui::FileList* files)
{
    // The pattern is set before the source moves, so the first listing of the results folder is
    // already filtered.
    files->SetPattern(Q("*_ph." + Ext()));
    source->setFolder(platform::ResultsFolder());
    // The destination starts at the source folder; DirSource_Change moves it again whenever the
    // source changes.
    destination->setFolder(source->folder());
}

// The phase images of the source folder in the pattern of the format.
void ListPhaseImages(gui::FileList* files, const std::string& folder, const std::string& format)
{
    // The folder and pattern are set again just before a run, so the run sees the current folder
    // contents under the current format.
    files->setFolder(folder);
    files->SetPattern(Q("*_ph." + format));
}

QString PhaseImageCount(const gui::FileList* files)
{
    // For example, a list holding 12 files gives "Phase Image Count: 12".
    return "Phase Image Count: " + QString::number(files->FileCount());
}

// The count under the file list tells how many it holds; the caption above
// names it, so a screen reader does not read a changing count as its name.
void ShowPhaseImageCount(QLabel* count, gui::FileList*, const QString& text) { count->setText(text); }

// The file list with its caption above it.
void AddFileList(QWidget* p, QLayout* l, gui::FileList* files)
{
    auto* caption = Label(p, l, "lblPhaseImages", "Phase &Images");
    // The buddy makes Alt+I, from the "&I" in the caption, move focus to the list.
    caption->setBuddy(files);
    // The accessible name repeats the caption without the ampersand, because the list has no text
    // of its own.
    files->setAccessibleName("Phase Images");
    l->addWidget(files);
}

// The result part of both job windows: the counter text, its colour and the
// button that shows the files not processed.
void ResetJobResult(QLabel* counter, QPushButton* viewUnprocessed)
{
    SetLabelColour(counter, false);
    counter->setText("Number of Images Processed: 0");
    viewUnprocessed->setVisible(false);
    // Both windows share the skipped list in model::batch, so resetting either window empties the
    // list the other would show.
    model::batch.SkippedFileList.clear();
}

// Callbacks that move the progress bar and the counter text.
JobCallbacks ProgressCallbacks(QProgressBar* bar, QLabel* counter)
{
    JobCallbacks cb;
    cb.progress = [bar](int value, int maximum) {
        // A job with no images reports a maximum of 0. Clamping it to 1 keeps the bar out of
        // QProgressBar's busy mode, which it enters when both minimum and maximum are 0.
        bar->setMaximum(std::max(1, maximum));
        bar->setValue(value);
    };
    cb.counter = [counter](int processed, int total) {
        // For example, 3 done of 10 reads "Number of Images Processed: 3/10".
        counter->setText("Number of Images Processed: " + QString::number(processed) + "/" + QString::number(total));
    };
    return cb;
}

// True when the job did not run; its reason is shown (none when another run
// was going on).
bool ShowRefusal(const JobOutcome& out)
{
    if (out.ran) return false;
    if (!out.message.empty()) model::ShowMsg(out.message, 16, out.title);
    return true;
}

void ShowUnprocessedFiles() { model::ShowMsg(model::batch.SkippedFileList, 64, "Unprocessed File List"); }

// Shown in front and holding the keyboard: every other window is blocked
// while it is open, so keys given to them would go nowhere.
void ShowModal(QWidget& w)
{
    // Modality is set before BringToFront shows the window, because Qt applies modality when a
    // window is shown.
    w.setWindowModality(Qt::ApplicationModal);
    platform::BringToFront(w);
}

void ReportFailedWrites(const JobOutcome& out, const std::string& title)
{
    if (out.failedWrites.empty()) return;
    std::string text = "These files could not be written:";
    // The heading comes first, then each failed path on a line of its own, joined by model::CR.
    for (const std::string& f : out.failedWrites) text += std::string(model::CR) + f;
    model::ShowMsg(text, 16, title);
}

// A run whose window was closed during it ends with its outcome in words:
// the window and its count are gone. A run that processed every image says
// nothing more than its written-files report does.
void ReportShortEndOfClosedRun(const JobOutcome& out, const std::string& title)
{
    // A job that did not run says nothing here. A run of 7 out of 10 reports "7 of 10 phase images
    // were processed and written." followed by the unprocessed list when there is one.
    if (!out.ran || out.processed == out.total) return;
    std::string text = std::to_string(out.processed) + " of " + std::to_string(out.total) +
                       " phase images were processed and written.";
    if (!out.skippedList.empty()) text += std::string(model::CR) + "Not processed:" + model::CR + out.skippedList;
    model::ShowMsg(text, 48, title);
}

// The lists show the folders as they are now: a window shown again reads
// them again (another program may have added images meanwhile).
void ReadFoldersAgain(platform::DirListBox* source, platform::DirListBox* destination, gui::FileList* files)
{
    source->refresh();
    destination->refresh();
    files->refresh();
}

// Escape works Close, as long as Close can be clicked (not during a run).
bool CloseOnEscape(QKeyEvent* e, QPushButton* close)
{
    // Only Escape without modifiers counts; Shift+Escape and others go on to the base class.
    if (e->key() != Qt::Key_Escape || e->modifiers() != Qt::NoModifier) return false;
    if (close->isEnabled()) close->click();
    // Escape is reported as handled even while Close is disabled, so during a run it is swallowed
    // rather than passed on.
    return true;
}

// Turns null when the window is deleted, so frmCropDomains builds a new one on the next call.
QPointer<FrmCropDomains> gCrop;

} // namespace

// ---------------------------------------------------------------- crop domains

FrmCropDomains::FrmCropDomains(QWidget* parent) : QWidget(parent)
{
    setObjectName("frmCropDomains");
    setWindowTitle("Crop Domains");
    const JobColumns columns = TwoColumns(this);
    QVBoxLayout* lay = columns.left;
    lblPathSelection = Label(this, lay, "lblPathSelection", "1 - Source");
    // The list is created before FolderNameLabel, which connects to it. It is added to the layout
    // after the label, so the path sits between the caption and the list.
    DirSource = new platform::DirListBox(this);
    lblPathSelection->setBuddy(DirSource);
    lblSourcePath = FolderNameLabel(this, lay, "lblSourcePath", DirSource);
    // The list is named "1 - Source" after its caption, since it has no text of its own.
    Add(this, lay, DirSource, "DirSource", "1 - Source");
    cmdBrowseSourcePath = Button(this, lay, "cmdBrowseSourcePath", "&Browse...");
    File1 = new gui::FileList(this);
    AddFileList(this, lay, File1);
    lblPhaseImageCount = Label(this, lay, "lblPhaseImageCount", "Phase Image Count");
    lblDestinationFolder = Label(this, lay, "lblDestinationFolder", "2 - Destination");
    DirDestination = new platform::DirListBox(this);
    lblDestinationFolder->setBuddy(DirDestination);
    lblDestinationPath = FolderNameLabel(this, lay, "lblDestinationPath", DirDestination);
    Add(this, lay, DirDestination, "DirDestination", "2 - Destination");
    cmdBrowseDestinationPath = Button(this, lay, "cmdBrowseDestinationPath", "B&rowse...");
    LimitListHeight({DirSource, File1, DirDestination});
    lay->addStretch(1);
    lay = columns.right;
    lblOptions = Label(this, lay, "lblOptions", "3 - Options");
    auto* fraShape = new QGroupBox("Domain S&hape", this);
    fraShape->setObjectName("fraShape");
    auto* shapeLay = new QVBoxLayout(fraShape);
    // The item order matters: cmdProcess_Click treats index 1 as the ellipse.
    cmbShape = Add(fraShape, shapeLay, new QComboBox(fraShape), "cmbShape", "Domain Shape");
    cmbShape->addItems({"Rectangle", "Ellipse"});
    lay->addWidget(fraShape);
    chkCreateDomainSubfolders = Add(this, lay, new QCheckBox("Create &Domain subfolder(s)", this), "chkCreateDomainSubfolders");
    chkCreatePhaseImageSubfolders =
        Add(this, lay, new QCheckBox("Create &Phase Image subfolder(s)", this), "chkCreatePhaseImageSubfolders");
    chkCurrentPhaseImage = Add(this, lay, new QCheckBox("Crop C&urrent Phase Image", this), "chkCurrentPhaseImage");
    auto* fra = new QGroupBox("Cropped &Filename", this);
    fra->setObjectName("fraFilenameOptions");
    auto* fraLay = new QVBoxLayout(fra);
    optUseDomainName = Add(fra, fraLay, new QRadioButton("Use Domain &Name Only", fra), "optUseDomainName");
    optAppendOriginalFilenameToDomainName = Add(fra, fraLay, new QRadioButton("&Append Original Filename To Domain Name", fra),
                                                "optAppendOriginalFilenameToDomainName");
    optAppendDomainName =
        Add(fra, fraLay, new QRadioButton("Append Domain Name &to Original Filename", fra), "optAppendDomainName");
    lay->addWidget(fra);
    lblFour = Label(this, lay, "lblFour", "4 - Process");
    cmdProcess = Button(this, lay, "cmdProcess", "&Generate Images");
    // The bar has no caption of its own, so it takes the name of the "4 - Process" step.
    ProgressBar1 = Add(this, lay, new QProgressBar(this), "ProgressBar1", "4 - Process");
    lblNumberOfImagesProcessed = Label(this, lay, "lblNumberOfImagesProcessed", "Number of Images Processed: 0");
    cmdViewUnprocessedFiles = Button(this, lay, "cmdViewUnprocessedFiles", "&View Unprocessed File List");
    cmdClose = Button(this, lay, "cmdClose", "&Close");
    lay->addStretch(1);

    // Appending the domain to the original name is the default. Using the domain name alone is
    // disabled until phase-image subfolders or the current image is chosen.
    optAppendDomainName->setChecked(true);
    optUseDomainName->setEnabled(false);
    cmdViewUnprocessedFiles->setVisible(false);
    ProgressBar1->setVisible(false);

    connect(DirSource, &platform::DirListBox::pathChanged, this, [this] { DirSource_Change(); });
    connect(DirDestination, &platform::DirListBox::pathChanged, this, [this] { ResetBatchCrop(); });
    // clicked fires only on user clicks, not on setChecked from code, so forced choices in the
    // handlers below call ResetBatchCrop themselves.
    connect(optUseDomainName, &QRadioButton::clicked, this, [this] { ResetBatchCrop(); });
    connect(optAppendDomainName, &QRadioButton::clicked, this, [this] { ResetBatchCrop(); });
    // toggled also fires when code changes the box, so one subfolder box unchecking the other runs
    // the other's handler too.
    connect(chkCreateDomainSubfolders, &QCheckBox::toggled, this, [this] { chkCreateDomainSubfolders_Click(); });
    connect(chkCreatePhaseImageSubfolders, &QCheckBox::toggled, this, [this] { chkCreatePhaseImageSubfolders_Click(); });
    connect(chkCurrentPhaseImage, &QCheckBox::toggled, this, [this] { chkCurrentPhaseImage_Click(); });
    connect(cmdBrowseSourcePath, &QPushButton::clicked, this, [this] { cmdBrowseSourcePath_Click(); });
    connect(cmdBrowseDestinationPath, &QPushButton::clicked, this, [this] { cmdBrowseDestinationPath_Click(); });
    connect(cmdProcess, &QPushButton::clicked, this, [this] { cmdProcess_Click(); });
    connect(cmdViewUnprocessedFiles, &QPushButton::clicked, this, [this] { cmdViewUnprocessedFiles_Click(); });
    // Close only hides the window; the window, its folders and its options stay for the next
    // showing.
    connect(cmdClose, &QPushButton::clicked, this, [this] { hide(); });

    // Load.
    StartAtResultsFolder(DirSource, DirDestination, File1);
    // Called directly so the destination, the file list and the count follow the results folder
    // from the start.
    DirSource_Change();
}

void FrmCropDomains::keyPressEvent(QKeyEvent* e)
{
    if (!CloseOnEscape(e, cmdClose)) QWidget::keyPressEvent(e);
}

void FrmCropDomains::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Show events from the system, such as restoring a minimized window, do not reread the
    // folders, and a window shown during a run leaves its lists alone.
    if (e->spontaneous() || running_) return;
    ReadFoldersAgain(DirSource, DirDestination, File1);
    // While the current image is chosen, the count keeps "n/a".
    if (!chkCurrentPhaseImage->isChecked())
        ShowPhaseImageCount(lblPhaseImageCount, File1, PhaseImageCount(File1));
}

void FrmCropDomains::ResetBatchCrop() { ResetJobResult(lblNumberOfImagesProcessed, cmdViewUnprocessedFiles); }

void FrmCropDomains::DirSource_Change()
{
    ResetBatchCrop();
    // Every source change moves the destination too, so a destination picked before is replaced.
    DirDestination->setFolder(DirSource->folder());
    File1->setFolder(DirSource->folder());
    if (!chkCurrentPhaseImage->isChecked())
        ShowPhaseImageCount(lblPhaseImageCount, File1, PhaseImageCount(File1));
}

void FrmCropDomains::chkCreateDomainSubfolders_Click()
{
    ResetBatchCrop();
    // The two subfolder options exclude each other. Unchecking the other box by code also runs its
    // handler, which resets once more.
    if (chkCreateDomainSubfolders->isChecked()) chkCreatePhaseImageSubfolders->setChecked(false);
}

void FrmCropDomains::chkCreatePhaseImageSubfolders_Click()
{
    ResetBatchCrop();
    if (chkCreatePhaseImageSubfolders->isChecked()) {
        chkCreateDomainSubfolders->setChecked(false);
        // With phase-image subfolders, the domain name alone is allowed as a file name.
        optUseDomainName->setEnabled(true);
    } else if (!chkCurrentPhaseImage->isChecked()) {
        // Neither phase-image subfolders nor the current image is chosen, so naming falls back to
        // appending the domain name. For example, "Use Domain Name Only" becomes "Append Domain
        // Name to Original Filename".
        if (!optAppendDomainName->isChecked()) {
            optAppendDomainName->setChecked(true);
            // The radio is set by code, which does not fire clicked, so the reset is done here.
            ResetBatchCrop();
        }
        optUseDomainName->setEnabled(false);
    }
}

void FrmCropDomains::chkCurrentPhaseImage_Click()
{
    const bool current = chkCurrentPhaseImage->isChecked();
    cmdBrowseSourcePath->setEnabled(!current);
    DirSource->setEnabled(!current);
    // The background is set explicitly both ways, grey while locked and white otherwise.
    DirSource->setStyleSheet(current ? "background-color: rgb(218, 218, 218);" : "background-color: rgb(255, 255, 255);");
    lblPhaseImageCount->setEnabled(!current);
    if (current) {
        ShowPhaseImageCount(lblPhaseImageCount, File1, "Phase Image Count: n/a");
        optUseDomainName->setEnabled(true);
    } else {
        ShowPhaseImageCount(lblPhaseImageCount, File1, PhaseImageCount(File1));
        // The same fallback as in chkCreatePhaseImageSubfolders_Click: the domain name alone needs
        // either phase-image subfolders or the current image.
        if (!chkCreatePhaseImageSubfolders->isChecked()) {
            if (!optAppendDomainName->isChecked()) {
                optAppendDomainName->setChecked(true);
                ResetBatchCrop();
            }
            optUseDomainName->setEnabled(false);
        }
    }
}

void FrmCropDomains::cmdBrowseSourcePath_Click()
{
    BrowseInto(DirSource, "Select the folder containing the phase images to crop:");
}

void FrmCropDomains::cmdBrowseDestinationPath_Click()
{
    BrowseInto(DirDestination, "Select the destination folder for the cropped phase images:");
}

void FrmCropDomains::SetRunning(bool running)
{
    running_ = running;
    // The runLock property goes on every control, including the radio buttons and source controls,
    // whose enabled state this loop does not set.
    for (QWidget* w : std::initializer_list<QWidget*>{DirSource, DirDestination, cmdBrowseSourcePath,
                                                      cmdBrowseDestinationPath, cmbShape, chkCreateDomainSubfolders,
                                                      chkCreatePhaseImageSubfolders, chkCurrentPhaseImage, cmdProcess,
                                                      cmdClose, optUseDomainName, optAppendOriginalFilenameToDomainName,
                                                      optAppendDomainName})
        w->setProperty("runLock", running);
    for (QWidget* w : std::initializer_list<QWidget*>{DirDestination, cmdBrowseDestinationPath, cmbShape,
                                                      chkCreateDomainSubfolders, chkCreatePhaseImageSubfolders,
                                                      chkCurrentPhaseImage, cmdProcess, cmdClose})
        w->setEnabled(!running);
    // After a run, the source stays locked whenever the current image is chosen, matching
    // chkCurrentPhaseImage_Click.
    if (!running) {
        const bool current = chkCurrentPhaseImage->isChecked();
        DirSource->setEnabled(!current);
        cmdBrowseSourcePath->setEnabled(!current);
    } else {
        DirSource->setEnabled(false);
        cmdBrowseSourcePath->setEnabled(false);
    }
}

void FrmCropDomains::cmdProcess_Click()
{
    // A click that arrives while a run is under way returns at once.
    if (running_) return;
    CropDomainsOptions o;
    o.currentImage = chkCurrentPhaseImage->isChecked();
    o.format = Ext();
    // The file list is refilled only for folder runs; a current-image run leaves it as is.
    if (!o.currentImage) ListPhaseImages(File1, DirSource->folder(), o.format);
    o.sourceFolder = DirSource->folder();
    o.destination = DirDestination->folder();
    o.ellipse = cmbShape->currentIndex() == 1;   // Rectangle, Ellipse
    o.domainSubfolders = chkCreateDomainSubfolders->isChecked();
    o.imageSubfolders = chkCreatePhaseImageSubfolders->isChecked();
    o.naming = optAppendDomainName->isChecked() ? CropNaming::AppendDomainToOriginal
               : optAppendOriginalFilenameToDomainName->isChecked() ? CropNaming::AppendOriginalToDomain
                                                                     : CropNaming::UseDomainName;
    // The domains of the partition, as the domain list shows them.
    const int n = editor::frmPhaseImage().cmbDomains->count();
    // The count of entries in the phase image window's domain list, but never more than
    // kMaxPartitionDomains, sets how many domains are taken.
    const std::vector<model::Domain> domains = DomainsOf(model::maskPartition, std::min(n, kMaxPartitionDomains));

    JobCallbacks cb = ProgressCallbacks(ProgressBar1, lblNumberOfImagesProcessed);
    // Captures o and this by reference, so cb is only valid during this call.
    cb.started = [&] {
        // A current-image run keeps the previous result on show; only a folder run clears it when
        // it starts.
        if (!o.currentImage) ResetBatchCrop();
        ProgressBar1->setVisible(true);
    };
    // A close during the run waits for its end and its report.
    platform::CloseAfterJob closer(*this);
    SetRunning(true);
    const JobOutcome out = RunCropDomains(o, domains, cb);
    // Controls are unlocked before any message, so they are usable again as soon as the reports
    // are closed.
    SetRunning(false);
    ProgressBar1->setVisible(false);
    // A refused run returns before the skipped list, the counter colour or the destination change.
    if (ShowRefusal(out)) return;
    if (closer.closeAsked()) ReportShortEndOfClosedRun(out, "Crop Domains");
    // Stored for the View Unprocessed File List button.
    model::batch.SkippedFileList = out.skippedList;
    // A current-image run never turns the counter red or offers the list.
    if (!o.currentImage && out.processed != out.total) {
        SetLabelColour(lblNumberOfImagesProcessed, true);
        // When nothing was processed, the list goes straight into a message, with the source
        // folder, instead of showing the button.
        if (out.processed == 0)
            model::ShowMsg("None of the phase images in this folder were processed." + std::string(model::CR) +
                               o.sourceFolder + model::CR + out.skippedList,
                           16, "Unprocessed File List");
        else
            cmdViewUnprocessedFiles->setVisible(true);
    }
    // Rereads the destination so the files just written appear.
    DirDestination->refresh();
    ReportFailedWrites(out, "Crop Domains Error");
}

void FrmCropDomains::cmdViewUnprocessedFiles_Click() { ShowUnprocessedFiles(); }

FrmCropDomains& frmCropDomains()
{
    if (!gCrop) gCrop = new FrmCropDomains;
    return *gCrop;
}

// The window is built on first use, then shown application-modal in front.
void ShowCropDomainsWindow() { ShowModal(frmCropDomains()); }

// ---------------------------------------------------------------- burn mask

FrmBurnMask::FrmBurnMask(QWidget* parent) : gui::BurnMaskWindow(parent)
{
    setObjectName("frmBurnMask");
    setWindowTitle("Burn Mask");
    const JobColumns columns = TwoColumns(this);
    QVBoxLayout* lay = columns.left;
    QLabel* source = Label(this, lay, "lblSource", "1 - Source Folder");
    DirSource = new platform::DirListBox(this);
    source->setBuddy(DirSource);
    lblSourcePath = FolderNameLabel(this, lay, "lblSourcePath", DirSource);
    Add(this, lay, DirSource, "DirSource", "1 - Source Folder");
    cmdBrowseSourcePath = Button(this, lay, "cmdBrowseSourcePath", "&Browse...");
    FileList1 = new gui::FileList(this);
    AddFileList(this, lay, FileList1);
    // File1 and FileList1 point to the same list.
    File1 = FileList1;
    lblPhaseImageCount = Label(this, lay, "lblPhaseImageCount", "Phase Image Count");
    QLabel* destination = Label(this, lay, "lblDestination", "2 - Destination Folder");
    DirDestination = new platform::DirListBox(this);
    destination->setBuddy(DirDestination);
    lblDestinationPath = FolderNameLabel(this, lay, "lblDestinationPath", DirDestination);
    Add(this, lay, DirDestination, "DirDestination", "2 - Destination Folder");
    cmdBrowseDestinationPath = Button(this, lay, "cmdBrowseDestinationPath", "B&rowse...");
    LimitListHeight({DirSource, FileList1, DirDestination});
    lay->addStretch(1);
    lay = columns.right;
    auto* fra = new QGroupBox("&Masked Filename Options", this);
    auto* fraLay = new QVBoxLayout(fra);
    chkCreateMaskedSubfolder = Add(fra, fraLay, new QCheckBox("Create Masked &Subfolder", fra), "chkCreateMaskedSubfolder");
    chkTagFilenames = Add(fra, fraLay, new QCheckBox("&Tag Filenames (*_msk_*)", fra), "chkTagFilenames");
    lay->addWidget(fra);
    cmdProcess = Button(this, lay, "cmdProcess", "&Process");
    ProgressBar1 = Add(this, lay, new QProgressBar(this), "ProgressBar1", "Process");
    ProgressBar1->setVisible(false);
    lblNumberOfImagesProcessed = Label(this, lay, "lblNumberOfImagesProcessed", "Number of Images Processed: 0");
    cmdViewUnprocessedFiles = Button(this, lay, "cmdViewUnprocessedFiles", "&View Unprocessed File List");
    cmdViewUnprocessedFiles->setVisible(false);
    cmdClose = Button(this, lay, "cmdClose", "&Close");
    lay->addStretch(1);

    connect(DirSource, &platform::DirListBox::pathChanged, this, [this] { DirSource_Change(); });
    connect(DirDestination, &platform::DirListBox::pathChanged, this, [this] { ResetBatchBurn(); });
    // Both option boxes clear the last result when toggled, by the user or by code.
    connect(chkCreateMaskedSubfolder, &QCheckBox::toggled, this, [this] { ResetBatchBurn(); });
    connect(chkTagFilenames, &QCheckBox::toggled, this, [this] { ResetBatchBurn(); });
    connect(cmdBrowseSourcePath, &QPushButton::clicked, this, [this] { cmdBrowseSourcePath_Click(); });
    connect(cmdBrowseDestinationPath, &QPushButton::clicked, this, [this] { cmdBrowseDestinationPath_Click(); });
    connect(cmdProcess, &QPushButton::clicked, this, [this] { cmdProcess_Click(); });
    connect(cmdViewUnprocessedFiles, &QPushButton::clicked, this, [this] { cmdViewUnprocessedFiles_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { hide(); });

    StartAtResultsFolder(DirSource, DirDestination, FileList1);
    DirSource_Change();
}

void FrmBurnMask::keyPressEvent(QKeyEvent* e)
{
    if (!CloseOnEscape(e, cmdClose)) gui::BurnMaskWindow::keyPressEvent(e);
}

void FrmBurnMask::showEvent(QShowEvent* e)
{
    gui::BurnMaskWindow::showEvent(e);
    // Show events from the system and shows during a run leave the lists alone, as in Crop
    // Domains.
    if (e->spontaneous() || running_) return;
    ReadFoldersAgain(DirSource, DirDestination, FileList1);
    ShowPhaseImageCount(lblPhaseImageCount, FileList1, PhaseImageCount(FileList1));
}

void FrmBurnMask::ResetBatchBurn() { ResetJobResult(lblNumberOfImagesProcessed, cmdViewUnprocessedFiles); }

void FrmBurnMask::DirSource_Change()
{
    ResetBatchBurn();
    DirDestination->setFolder(DirSource->folder());
    FileList1->setFolder(DirSource->folder());
    // Burn Mask has no current-image mode, so the count is always shown.
    ShowPhaseImageCount(lblPhaseImageCount, FileList1, PhaseImageCount(FileList1));
}

void FrmBurnMask::cmdBrowseSourcePath_Click()
{
    BrowseInto(DirSource, "Select the source folder containing the phase images to mask:");
}

void FrmBurnMask::cmdBrowseDestinationPath_Click()
{
    BrowseInto(DirDestination, "Select the destination folder for the burned phase images:");
}

void FrmBurnMask::SetRunning(bool running)
{
    running_ = running;
    // Every control is locked or unlocked together; there is no current-image state to restore.
    for (QWidget* w : std::initializer_list<QWidget*>{DirSource, DirDestination, cmdBrowseSourcePath,
                                                      cmdBrowseDestinationPath, chkCreateMaskedSubfolder,
                                                      chkTagFilenames, cmdProcess, cmdClose})
        w->setEnabled(!running);
}

void FrmBurnMask::cmdProcess_Click()
{
    if (running_) return;
    BurnMaskOptions o;
    o.format = Ext();
    // The list is always refilled, because every burn run reads the source folder.
    ListPhaseImages(FileList1, DirSource->folder(), o.format);
    o.sourceFolder = DirSource->folder();
    o.destination = DirDestination->folder();
    o.maskedSubfolder = chkCreateMaskedSubfolder->isChecked();
    o.tagFilenames = chkTagFilenames->isChecked();
    JobCallbacks cb = ProgressCallbacks(ProgressBar1, lblNumberOfImagesProcessed);
    // The bar still holds the value from the last run, so it is set to 0 before it shows.
    cb.started = [this] {
        ResetBatchBurn();
        ProgressBar1->setValue(0);
        ProgressBar1->setVisible(true);
    };
    // A close during the run waits for its end and its report.
    platform::CloseAfterJob closer(*this);
    SetRunning(true);
    const JobOutcome out = RunBurnMask(o, cb);
    SetRunning(false);
    ProgressBar1->setVisible(false);
    if (ShowRefusal(out)) return;
    if (closer.closeAsked()) ReportShortEndOfClosedRun(out, "Burn Mask");
    model::batch.SkippedFileList = out.skippedList;
    // Any shortfall turns the counter red and shows the button, even when nothing was processed.
    if (out.processed != out.total) {
        SetLabelColour(lblNumberOfImagesProcessed, true);
        cmdViewUnprocessedFiles->setVisible(true);
    }
    // Rereads the destination so the burned images appear.
    DirDestination->refresh();
    ReportFailedWrites(out, "Burn Mask Error");
}

void FrmBurnMask::cmdViewUnprocessedFiles_Click() { ShowUnprocessedFiles(); }

// Gives gui a new FrmBurnMask as its BurnMaskWindow.
gui::BurnMaskWindow* NewBurnMaskWindow() { return new FrmBurnMask; }

FrmBurnMask& frmBurnMask()
{
    // Q_ASSERT checks the cast only in debug builds.
    auto* mine = dynamic_cast<FrmBurnMask*>(&gui::frmBurnMask());
    Q_ASSERT(mine);
    return *mine;
}

void ShowBurnMaskWindow() { ShowModal(frmBurnMask()); }

void ResetBatchBurnIfShown()
{
    // Does nothing when the shared window is not a FrmBurnMask.
    if (auto* mine = dynamic_cast<FrmBurnMask*>(&gui::frmBurnMask())) mine->ResetBatchBurn();
}

// Only the crop window is deleted here. gCrop then turns null, so the next frmCropDomains builds a
// new one.
void DestroyJobWindows() { delete gCrop.data(); }

} // namespace editor
