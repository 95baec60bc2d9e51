/*
 * Runs the editor's phase-image window: a scrolled picture beside one column of commands, a domain
 * list and four region bars, driving the mask, partition and crop workflows on the shared model
 * images. Which commands are visible is itself the window's state: each handler hides one set and
 * shows the next, and cmdReturn_Click and OpenOperation read those visibilities back to tell what
 * is under way. A RegionEditor moves and sizes the region of interest through the View adapter
 * over bufDisplay, fed by the bars, the mouse and the size-bar keys. Results go into model::images
 * and are copied into the main analysis window's Picbuf1. An image holder registered at
 * construction lets a new or cleared image first ask to end an open operation and then report that
 * the image ended.
 */
#include "app/editor/gui/frm_phase_image.h"

#include "app/core/gui/frm_analysis.h"
#include "app/core/image_end.h"
#include "app/core/model/model.h"
#include "app/core/reset.h"
#include "app/core/runtime.h"
#include "app/editor/core/crop.h"
#include "app/editor/core/domain_names.h"
#include "app/editor/core/image_files.h"
#include "app/editor/core/mask_ops.h"
#include "app/editor/core/partition_file.h"
#include "app/editor/core/save_dialog.h"
#include "app/editor/gui/frm_domain_name.h"
#include "app/editor/gui/frm_jobs.h"
#include "platform/accessibility.h"
#include "platform/commandguards.h"
#include "platform/folderjobs.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/picturebuffer.h"
#include "platform/qtext.h"
#include "platform/taskbar.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace editor {
namespace {

// The line break joined between the two lines of a message box text.
const std::string CR = model::CR;
// Outline colours handed to the display's outline: green while a mask is drawn, red for partition
// domains and the selected domain, yellow while cropping.
constexpr uint32_t kRed = 255, kGreen = 65280, kYellow = 65535;

using platform::Q;
// Divides in floating point, so an odd value such as 7 gives 3.5 before core::RoundHalfEven turns
// it back into an int; an even value such as 8 gives exactly 4.
int Half(int v) { return int(core::RoundHalfEven(v / 2.0)); }

// Null entries are skipped, so a list may name widgets that were never built.
void SetVisible(std::initializer_list<QWidget*> ws, bool on)
{
    for (QWidget* w : ws)
        if (w) w->setVisible(on);
}

// A command whose caption keeps a character's room from either edge of the
// button, measured in the font and caption of the moment: a font the user
// gives the program later, or a caption that changes, is measured anew.
class CommandButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Starts from the full sizeHint rather than the base minimum, so the button never shrinks
    // below its whole caption; for a hint 80 wide in a font whose average character is 7 wide, the
    // minimum is 94.
    QSize minimumSizeHint() const override
    {
        const QSize hint = QPushButton::sizeHint();
        return {hint.width() + 2 * fontMetrics().averageCharWidth(), hint.height()};
    }
};

// One of the command column's positions, which its commands take in turn:
// as large as the largest of them, shown or not, so that nothing moves when
// another takes the place; measured anew with them.
class CommandPlace : public QWidget {
public:
    using QWidget::QWidget;
    // Widest minimum width and tallest hinted height over the direct child buttons; findChildren
    // does not look at visibility, so hidden commands count too. It starts from an invalid QSize,
    // so a place without buttons keeps an invalid hint.
    QSize minimumSizeHint() const override
    {
        QSize largest;
        for (const QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            largest = largest.expandedTo(QSize(b->minimumSizeHint().width(), b->sizeHint().height()));
        return largest;
    }
    // Never smaller than the layout's own hint, so the place does not squeeze its shown button.
    QSize sizeHint() const override { return minimumSizeHint().expandedTo(QWidget::sizeHint()); }
};

// Every command starts hidden; each workflow step shows the ones it offers.
QPushButton* Button(QWidget* parent, QLayout* lay, const char* name, const QString& text)
{
    auto* b = new CommandButton(text, parent);
    b->setObjectName(name);
    b->setVisible(false);
    lay->addWidget(b);
    return b;
}

QLabel* Label(QWidget* parent, QLayout* lay, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    lay->addWidget(l);
    return l;
}

// The main analysis window, whose picture and domain list this window keeps in step.
gui::FrmAnalysis& Main() { return gui::frmAnalysis(); }

// Asks for a phase-image name and writes the picture there. True when it was
// written (files.PhaseImageFile is then the new file); a failed write is reported.
bool SavePhaseImage(int cols, int rows, const uint8_t* pixels, SaveName* name)
{
    *name = AskSaveName({"Save Phase Image", "Phase Image TIF Files (*_ph.tif)|*_ph.tif", ".tif", "_ph.tif",
                         "Save Image Error", true, false});
    // A cancelled dialog returns false without a message and leaves files.PhaseImageFile
    // unchanged.
    if (!name->confirmed) return false;
    std::string err;
    // The TIFF carries the current image header text beside the pixels.
    if (!WriteTiffImage(name->path, cols, rows, model::files.ImageHeaderText, pixels, &err)) {
        model::ShowMsg(platform::CannotSaveMessage(name->path, err), 16, "Save Image Error");
        return false;
    }
    // Set only after a successful write.
    model::files.PhaseImageFile = name->path;
    return true;
}

// The names of the current image after a save ("Current" without one) and
// the main window's caption.
void NameSavedImage(bool saved, const SaveName& name, int cols, int rows)
{
    // The image title changes only with a saved file; without one the data set becomes "Current"
    // and the caption is built with an empty title.
    auto& files = model::files;
    if (saved) {
        files.ImageFileTitle = name.fileTitle;
        files.DataSetName = name.fileTitle;
    } else {
        files.DataSetName = "Current";
    }
    Main().lblImageName->setText(Q(ImageCaption(saved ? name.fileTitle : "", cols, rows)));
}

} // namespace

// Lets the RegionEditor read and move the display's region and outline without knowing
// PictureBuffer; it forwards every call to b_ and does not own it.
class FrmPhaseImage::View : public RegionView {
public:
    explicit View(platform::PictureBuffer* b) : b_(b) {}
    int roiLeft() const override { return b_->roiLeft(); }
    int roiTop() const override { return b_->roiTop(); }
    int roiWidth() const override { return b_->roiWidth(); }
    int roiHeight() const override { return b_->roiHeight(); }
    void setRoiLeft(double v) override { b_->setRoiLeft(v); }
    void setRoiTop(double v) override { b_->setRoiTop(v); }
    void setRoiWidth(double v) override { b_->setRoiWidth(v); }
    void setRoiHeight(double v) override { b_->setRoiHeight(v); }
    void outlineOff() override { b_->outlineOff(); }
    void outlineOn() override { b_->outlineOn(); }
    void refresh() override { b_->refresh(); }

private:
    platform::PictureBuffer* b_;
};

// The construction order matters: the picture comes first so bufDisplay exists for WireRegion, the
// bars and buttons are built before WireRegion and WireCommands connect them, and the stretch
// after the bars keeps the column packed at the top.
FrmPhaseImage::FrmPhaseImage(QWidget* parent) : gui::PhaseImageWindow(parent)
{
    setObjectName("frmPhaseImage");
    setWindowTitle("Sorvanta - Phase Image");
    auto* outer = new QHBoxLayout(this);
    BuildPicture(*outer);
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    outer->addWidget(panel);
    BuildCommandColumn(*panel, *column);
    BuildDomainList(*panel, *column);
    BuildRegionBars(*panel, *column);
    column->addStretch(1);
    WireRegion();
    WireCommands();
    // The first callback may refuse to give up the image (EndOpenOperation returns false when the
    // user declines); the second reports the end after the fact. The handle is kept for the
    // destructor.
    imageHolder_ = core::AddImageHolder(
        {[this](core::ImageEnd how) { return EndOpenOperation(how == core::ImageEnd::Cleared); },
         [this](core::ImageEnd how) { ImageEnded(how == core::ImageEnd::Cleared); }});
}

// The image, scrolled, and the hidden picture that reads mask files.
void FrmPhaseImage::BuildPicture(QHBoxLayout& outer)
{
    // Scroll area and picture share the accessible name so the keyboard's first stop and the
    // picture read alike.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("bufDisplayArea");
    scroll->setAccessibleName("Phase Image");   // the first stop of the keyboard reads what it scrolls
    bufDisplay = new platform::PictureBuffer;
    bufDisplay->setObjectName("bufDisplay");
    bufDisplay->setAccessibleName("Phase Image");
    scroll->setWidget(bufDisplay);
    platform::MarkPictureArea(*scroll);
    // Not resizable: the picture keeps the size each update gives it from its sizeHint, and the
    // area scrolls instead of stretching it.
    scroll->setWidgetResizable(false);
    outer.addWidget(scroll, 1);
    // Parented to the window but hidden; cmdCropFinished also hands it the cropped picture.
    bufLoadMask = new platform::PictureBuffer(this);
    bufLoadMask->setObjectName("bufLoadMask");
    bufLoadMask->setVisible(false);
    bufLoadMask->setAccessibleName(QString());   // never shown: it only reads BMP masks
}

// The commands share three fixed positions of one column, as every state of
// the panel shows at most one of them at each; a hidden command leaves its
// place empty, so nothing moves under the pointer when the panel changes.
// Return stands apart below them.
void FrmPhaseImage::BuildCommandColumn(QWidget& panel, QVBoxLayout& column)
{
    // Builds one CommandPlace with its own margin-free layout and fills each given member with a
    // new hidden button, taking the object name and caption from the pair.
    auto position = [&](std::initializer_list<std::pair<QPushButton**, std::pair<const char*, const char*>>> buttons) {
        auto* place = new CommandPlace(&panel);
        auto* lay = new QVBoxLayout(place);
        lay->setContentsMargins(0, 0, 0, 0);
        for (const auto& [target, names] : buttons) *target = Button(place, lay, names.first, names.second);
        column.addWidget(place);
    };
    // Entry and first-step commands: the mask, crop and partition starters and the commands that
    // add regions, domains or finish a crop.
    position({{&cmdCreateMask, {"cmdCreateMask", "&Create Mask"}},
              {&cmdCropImage, {"cmdCropImage", "Crop Ima&ge"}},
              {&cmdCreatePartition, {"cmdCreatePartition", "Crea&te Partition"}},
              {&cmdClearMask, {"cmdClearMask", "Clear Mas&k"}},
              {&cmdAddMaskRegion, {"cmdAddMaskRegion", "Add R&egion"}},
              {&cmdClearPartition, {"cmdClearPartition", "Clear Part&ition"}},
              {&cmdAddPartitionDomain, {"cmdAddPartitionDomain", "Add &Domain"}},
              {&cmdCropFinished, {"cmdCropFinished", "&Finished"}},
              {&cmdCrop, {"cmdCrop", "Cr&op"}}});
    // Second place: loaders, undos, cancels and the two commands that open other windows. "&&"
    // shows a literal ampersand in the caption.
    position({{&cmdLoadMask, {"cmdLoadMask", "Load &Mask"}},
              {&cmdLoadPartition, {"cmdLoadPartition", "Load &Partition"}},
              {&cmdUndoCrop, {"cmdUndoCrop", "&Undo Crop"}},
              {&cmdCropDomains, {"cmdCropDomains", "Crop Domain&s..."}},
              {&cmdCropCancel, {"cmdCropCancel", "C&ancel"}},
              {&cmdMaskCancel, {"cmdMaskCancel", "C&ancel"}},
              {&cmdUndoLastDomain, {"cmdUndoLastDomain", "Undo &Last"}},
              {&cmdUndoLastMask, {"cmdUndoLastMask", "Undo &Last"}},
              {&cmdPartitionAndCrop, {"cmdPartitionAndCrop", "Partitio&n && Crop..."}},
              {&cmdBatchBurn, {"cmdBatchBurn", "Batc&h Burn..."}}});
    // Third place: the Finished commands of mask and partition, and Burn Mask.
    position({{&cmdMaskDone, {"cmdMaskDone", "&Finished"}},
              {&cmdPartitionDone, {"cmdPartitionDone", "&Finished"}},
              {&cmdBurnMask, {"cmdBurnMask", "&Burn Mask"}}});
    // Return is added to the column directly, not to a place, and is the only command visible when
    // the window is first built.
    cmdReturn = Button(&panel, &column, "cmdReturn", "&Return to Phase Image Display");
    cmdReturn->setVisible(true);
    // The mask and partition captions stay hidden until one is made or loaded.
    lblMask = Label(&panel, &column, "lblMask", "Mask:");
    lblPartition = Label(&panel, &column, "lblPartition", "Partition:");
    SetVisible({lblMask, lblPartition}, false);
}

// The domain list of a partition under its caption.
void FrmPhaseImage::BuildDomainList(QWidget& panel, QVBoxLayout& column)
{
    // Hidden until a partition is being made or has been loaded.
    lblDomainSelect = Label(&panel, &column, "lblDomainSelect", "Domain Select");
    cmbDomains = new QComboBox(&panel);
    cmbDomains->setObjectName("cmbDomains");
    lblDomainSelect->setBuddy(cmbDomains);   // the caption names the list
    column.addWidget(cmbDomains);
    SetVisible({lblDomainSelect, cmbDomains}, false);
}

// The four region bars, each under the label that names it.
void FrmPhaseImage::BuildRegionBars(QWidget& panel, QVBoxLayout& column)
{
    // Adds one caption label and one horizontal bar under it; the label is the bar's buddy so its
    // mnemonic focuses the bar.
    auto bar = [&](const char* name, const char* label, const char* caption, QScrollBar** sb, QLabel** lb) {
        *lb = Label(&panel, &column, label, caption);
        *sb = new QScrollBar(Qt::Horizontal, &panel);
        (*sb)->setObjectName(name);
        (*sb)->setAccessibleName(caption);
        (*sb)->setMinimum(0);
        (*sb)->setInvertedControls(false);   // the arrow keys move the way they point
        // Every bar takes the keyboard focus (a click or Tab), so the region
        // can be placed and sized from the keyboard.
        (*sb)->setFocusPolicy(Qt::StrongFocus);
        (*lb)->setBuddy(*sb);
        column.addWidget(*sb);
    };
    // The Bar values map to these widgets through BarWidget and BarLabel.
    bar("hscCenterX", "lblCenterX", "Center X", &hscCenterX, &lblCenterX);
    bar("hscCenterY", "lblCenterY", "Center Y", &hscCenterY, &lblCenterY);
    bar("hscSizeX", "lblSizeX", "Size X", &hscSizeX, &lblSizeX);
    bar("hscSizeY", "lblSizeY", "Size Y", &hscSizeY, &lblSizeY);
    // Bars and labels start hidden; the mask, partition and crop starters show them.
    ShowRegionControls(false);
}

// The region editor between the display, the bars and their labels.
void FrmPhaseImage::WireRegion()
{
    // region_ keeps a reference to *view_, so view_ is made first.
    view_ = std::make_unique<View>(bufDisplay);
    region_ = std::make_unique<RegionEditor>(*view_);
    // Editor to widget. The blocker keeps setValue from calling BarScrolled back into the editor;
    // the maximum is raised first so a value beyond the range is not clamped, e.g. a maximum of
    // 100 with v 120 becomes 120.
    region_->onBarValue = [this](Bar b, int v) {
        QScrollBar* s = BarWidget(b);
        const QSignalBlocker block(s);
        if (s->maximum() < v) s->setMaximum(v);
        s->setValue(v);
    };
    // The editor supplies each bar's whole caption text, number included.
    region_->onLabel = [this](Bar b, const std::string& text) { BarLabel(b)->setText(Q(text)); };
    // Move and resize pointer shapes from the editor become Qt cursors; any other shape is the
    // arrow.
    region_->onPointer = [this](int shape) {
        setCursor(shape == kPointerMove ? Qt::SizeAllCursor
                                        : shape == kPointerResize ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    };
    // Widget to editor: each user change of a bar reaches the editor with that bar's identity.
    for (Bar b : {CenterX, CenterY, SizeX, SizeY})
        connect(BarWidget(b), &QScrollBar::valueChanged, this, [this, b](int v) { region_->BarScrolled(b, v); });
    // Ctrl held on a size bar links the two sizes.
    for (QScrollBar* s : {hscSizeX, hscSizeY}) s->installEventFilter(this);
    // The picture's mouse events go to the editor with button and position; the second argument is
    // not used.
    connect(bufDisplay, &platform::PictureBuffer::mouseDown, this,
            [this](int button, int, double x, double y) { region_->MouseDown(button, x, y); });
    connect(bufDisplay, &platform::PictureBuffer::mouseMove, this,
            [this](int button, int, double x, double y) { region_->MouseMove(button, x, y); });
    connect(bufDisplay, &platform::PictureBuffer::mouseUp, this,
            [this](int button, int, double x, double y) { region_->MouseUp(button, x, y); });
}

// Each command button runs its handler; the domain list shows its domain.
void FrmPhaseImage::WireCommands()
{
    // activated fires only for a user's choice, not for setCurrentIndex, so the handlers that
    // select an entry call cmbDomains_Click themselves.
    connect(cmbDomains, qOverload<int>(&QComboBox::activated), this, [this] { cmbDomains_Click(); });
    // Each command button paired with the member function it runs.
    const std::pair<QPushButton*, void (FrmPhaseImage::*)()> commands[] = {
        {cmdReturn, &FrmPhaseImage::cmdReturn_Click},
        {cmdPartitionAndCrop, &FrmPhaseImage::cmdPartitionAndCrop_Click},
        {cmdBatchBurn, &FrmPhaseImage::cmdBatchBurn_Click},
        {cmdCropDomains, &FrmPhaseImage::cmdCropDomains_Click},
        {cmdCreateMask, &FrmPhaseImage::cmdCreateMask_Click},
        {cmdAddMaskRegion, &FrmPhaseImage::cmdAddMaskRegion_Click},
        {cmdUndoLastMask, &FrmPhaseImage::cmdUndoLastMask_Click},
        {cmdMaskCancel, &FrmPhaseImage::cmdMaskCancel_Click},
        {cmdMaskDone, &FrmPhaseImage::cmdMaskDone_Click},
        {cmdLoadMask, &FrmPhaseImage::cmdLoadMask_Click},
        {cmdClearMask, &FrmPhaseImage::cmdClearMask_Click},
        {cmdBurnMask, &FrmPhaseImage::cmdBurnMask_Click},
        {cmdCreatePartition, &FrmPhaseImage::cmdCreatePartition_Click},
        {cmdAddPartitionDomain, &FrmPhaseImage::cmdAddPartitionDomain_Click},
        {cmdUndoLastDomain, &FrmPhaseImage::cmdUndoLastDomain_Click},
        {cmdPartitionDone, &FrmPhaseImage::cmdPartitionDone_Click},
        {cmdLoadPartition, &FrmPhaseImage::cmdLoadPartition_Click},
        {cmdClearPartition, &FrmPhaseImage::cmdClearPartition_Click},
        {cmdCropImage, &FrmPhaseImage::cmdCropImage_Click},
        {cmdCrop, &FrmPhaseImage::cmdCrop_Click},
        {cmdUndoCrop, &FrmPhaseImage::cmdUndoCrop_Click},
        {cmdCropFinished, &FrmPhaseImage::cmdCropFinished_Click},
        {cmdCropCancel, &FrmPhaseImage::cmdCropCancel_Click},
    };
    // Without a current image no command has an image to act on: only
    // Return leaves.
    for (const auto& [button, handler] : commands)
        connect(button, &QPushButton::clicked, this, [this, h = handler] {
            // The check runs at each click, so a command left visible after the phase image goes
            // away does nothing except Return.
            if (model::state.PhaseInMemory || h == &FrmPhaseImage::cmdReturn_Click) (this->*h)();
        });
}

// Unregistered here so the image callbacks can no longer reach a destroyed window.
FrmPhaseImage::~FrmPhaseImage() { core::RemoveImageHolder(imageHolder_); }

// SizeY and any value outside the enum fall through to hscSizeY, so a bar is always returned.
QScrollBar* FrmPhaseImage::BarWidget(Bar b) const
{
    switch (b) {
    case CenterX: return hscCenterX;
    case CenterY: return hscCenterY;
    case SizeX: return hscSizeX;
    case SizeY: break;
    }
    return hscSizeY;
}

// Same mapping as BarWidget, for the caption labels.
QLabel* FrmPhaseImage::BarLabel(Bar b) const
{
    switch (b) {
    case CenterX: return lblCenterX;
    case CenterY: return lblCenterY;
    case SizeX: return lblSizeX;
    case SizeY: break;
    }
    return lblSizeY;
}

// ---------------------------------------------------------------- window shell

void FrmPhaseImage::closeEvent(QCloseEvent* e)
{
    // The window never closes directly: Return decides whether it hides or refuses with a message.
    e->ignore();
    cmdReturn_Click();
}

void FrmPhaseImage::changeEvent(QEvent* e)
{
    gui::PhaseImageWindow::changeEvent(e);
    // Un-maximizing a visible window maximizes it again; minimizing yields a minimized state, not
    // WindowNoState, and is left alone.
    if (e->type() == QEvent::WindowStateChange && isVisible() && windowState() == Qt::WindowNoState)
        setWindowState(Qt::WindowMaximized);
}

void FrmPhaseImage::paintEvent(QPaintEvent* e)
{
    gui::PhaseImageWindow::paintEvent(e);
}

// Keys on the size bars become a modifier code for the editor: Shift 1, Ctrl 2, Alt 4, so
// Ctrl+Shift gives 3.
bool FrmPhaseImage::eventFilter(QObject* o, QEvent* e)
{
    if ((o == hscSizeX || o == hscSizeY) && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
        auto* k = static_cast<QKeyEvent*>(e);
        Qt::KeyboardModifiers m = k->modifiers();
        // The release of Ctrl itself can still report Ctrl held; it is dropped so the editor sees
        // the link end.
        if (e->type() == QEvent::KeyRelease && k->key() == Qt::Key_Control) m &= ~Qt::ControlModifier;
        const int shift = (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
        if (e->type() == QEvent::KeyPress)
            region_->SizeKeyDown(shift);
        else
            region_->SizeKeyUp(shift);
    }
    // Ctrl released elsewhere never reaches the bar: the link ends with its focus.
    if ((o == hscSizeX || o == hscSizeY) && e->type() == QEvent::FocusOut) region_->SizeKeyUp(0);
    // The event is passed on, so the bars still handle the keys themselves.
    return gui::PhaseImageWindow::eventFilter(o, e);
}

// Hides the window and shows the taskbar again.
void FrmPhaseImage::Leave()
{
    hide();
    platform::ShowTaskbar();
}

// The branches are tried in order and read the state from visible commands: the idle pair, a
// partition in memory, the mask choice, the partition choice, a made or loaded result; anything
// else is an open operation that must be completed first.
void FrmPhaseImage::cmdReturn_Click()
{
    // isVisibleTo(this) asks about visibility within the window, so it holds even while the window
    // itself is hidden.
    if (cmdCropImage->isVisibleTo(this)) {
        SetVisible({cmdCropImage, cmdPartitionAndCrop}, false);
        Leave();
    } else if (model::state.PartitionInMemory) {
        gui::FrmAnalysis& m = Main();
        const int i = cmbDomains->currentIndex();
        // The chosen domain is handed to the main window only when its list has that entry; the
        // main window's handler runs either way.
        if (i < m.cmbDomain->count()) m.cmbDomain->setCurrentIndex(i);
        m.cmbDomain_Click();
        Leave();
    } else if (cmdCreateMask->isVisibleTo(this)) {
        SetVisible({cmdCreateMask, cmdLoadMask}, false);
        Leave();
    } else if (cmdCreatePartition->isVisibleTo(this)) {
        SetVisible({cmdCreatePartition, cmdLoadPartition}, false);
        Leave();
    } else if (cmdClearPartition->isVisibleTo(this) || cmdClearMask->isVisibleTo(this)) {
        Leave();
    } else {
        const std::string what = OpenOperation();
        if (what.empty()) {
            Leave();
            return;
        }
        // e.g. "Complete MASK operation." when a mask region can still be added.
        model::ShowMsg("Complete " + what + " operation.", 48, "Cannot Exit");
    }
}

// Mask is checked before partition and crop; the empty string means no operation is open.
std::string FrmPhaseImage::OpenOperation() const
{
    if (cmdAddMaskRegion->isVisibleTo(this)) return "MASK";
    if (cmdAddPartitionDomain->isVisibleTo(this)) return "PARTITION";
    if (cmdCropCancel->isVisibleTo(this) || cmdCropFinished->isVisibleTo(this)) return "CROP";
    return "";
}

// True when nothing is open or the user agreed to cancel; false leaves the open operation as it
// was.
bool FrmPhaseImage::EndOpenOperation(bool cleared)
{
    const std::string what = OpenOperation();
    if (what.empty()) return true;
    if (model::ShowMsg("The " + what + " operation of the phase image window is not complete." + CR +
                           (cleared ? "Cancel it and close the current image?" : "Cancel it and load the new image?"),
                       36, "Load Phase Image") != platform::kAnsYes)
        return false;
    // Done and Undo are hidden so that EndMaskWithoutMask returns the panel to the mask entry.
    if (what == "MASK") {
        SetVisible({cmdMaskDone, cmdUndoLastMask}, false);
        EndMaskWithoutMask();   // the user agreed above
    } else if (what == "PARTITION") {
        // The domains drawn so far were never a partition.
        SetVisible({cmdAddPartitionDomain, cmdPartitionDone, cmdUndoLastDomain}, false);
        ShowRegionControls(false);
        bufDisplay->setRegionDisplay(false);
        model::maskPartition.RoiEditMode = false;
        cmbDomains->setEnabled(true);
        // Clearing the partition also empties both domain lists and restores the display from the
        // phase image.
        cmdClearPartition_Click();
        // The partition starter hid Clear Mask; it comes back with a mask in memory.
        if (model::state.MaskInMemory) cmdClearMask->setVisible(true);
    } else {
        // A crop already applied is undone first so the display holds the uncropped picture again
        // before Cancel.
        if (cmdCropFinished->isVisibleTo(this)) cmdUndoCrop_Click();
        cmdCropCancel_Click();
    }
    // Any drag in progress ends and the outline goes off, whichever operation was cancelled.
    region_->EndEdit();
    bufDisplay->outlineOff();
    return true;
}

// Called after the image has gone, whether replaced or cleared.
void FrmPhaseImage::ImageEnded(bool cleared)
{
    // A drag begun on the old image ends with it.
    region_->EndEdit();
    // A newly loaded image leaves the panel as it is.
    if (!cleared) return;
    // No image: nothing to mask, burn or crop; the window closes.
    SetVisible({cmdClearMask, cmdBurnMask, cmdBatchBurn, lblMask, lblPartition}, false);
    ShowRegionControls(false);
    bufDisplay->outlineOff();
    if (isVisible()) Leave();
}

// Swaps the idle pair for the partition choice.
void FrmPhaseImage::cmdPartitionAndCrop_Click()
{
    SetVisible({cmdCropImage, cmdPartitionAndCrop}, false);
    SetVisible({cmdCreatePartition, cmdLoadPartition}, true);
}

void FrmPhaseImage::cmdBatchBurn_Click() { ShowBurnMaskWindow(); }
void FrmPhaseImage::cmdCropDomains_Click() { ShowCropDomainsWindow(); }

// ---------------------------------------------------------------- helpers

void FrmPhaseImage::SendDisplayImage()
{
    // Pushes model DisplayImage into the picture and resizes it to its natural size; each change
    // to DisplayImage needs this before it shows.
    const auto& im = model::images;
    bufDisplay->setPicture(im.DisplayImage.cols(), im.DisplayImage.rows(), im.DisplayImage.buffer());
    bufDisplay->resize(bufDisplay->sizeHint());
}

// Hands the display's picture to the main analysis window and resizes it there.
void FrmPhaseImage::CopyToMainPicture()
{
    gui::FrmAnalysis& m = Main();
    m.Picbuf1->takeOver(*bufDisplay);
    m.Picbuf1->resize(m.Picbuf1->sizeHint());
}

// Showing also enables every bar and label, because a crop disables them; hiding leaves their
// enabled state.
void FrmPhaseImage::ShowRegionControls(bool on)
{
    SetVisible({hscCenterX, hscCenterY, hscSizeX, hscSizeY, lblCenterX, lblCenterY, lblSizeX, lblSizeY}, on);
    if (on)
        for (QWidget* w : std::initializer_list<QWidget*>{hscCenterX, hscCenterY, hscSizeX, hscSizeY, lblCenterX,
                                                          lblCenterY, lblSizeX, lblSizeY})
            w->setEnabled(true);
}

// The X bars range over the image columns and the Y bars over the rows, in the editor and the
// widgets alike; the blockers stop a clamped value from calling BarScrolled.
void FrmPhaseImage::SetBarRanges()
{
    const auto& im = model::images;
    for (Bar b : {CenterX, SizeX}) {
        region_->SetBarMaximum(b, im.ImageCols);
        const QSignalBlocker block(BarWidget(b));
        BarWidget(b)->setMaximum(im.ImageCols);
    }
    for (Bar b : {CenterY, SizeY}) {
        region_->SetBarMaximum(b, im.ImageRows);
        const QSignalBlocker block(BarWidget(b));
        BarWidget(b)->setMaximum(im.ImageRows);
    }
}

// The region becomes the centre half of the image; the bars show it.
void FrmPhaseImage::OpenRegionAtCentreHalf(uint32_t outlineBgr)
{
    // For a 400 by 300 image the region starts at left 100, top 75, 200 wide and 150 high.
    const int w = bufDisplay->imageWidth(), h = bufDisplay->imageHeight();
    bufDisplay->outlineOff();
    bufDisplay->setRoi(w / 4.0, h / 4.0, w / 2.0, h / 2.0);
    bufDisplay->setOutlineColor(outlineBgr);
    SetBarRanges();
    const auto& im = model::images;
    RegionEditor& r = *region_;
    // ScrollSync is held true while the four bars are set and dropped before the region is
    // recorded and the centre handlers apply it.
    r.ScrollSync = true;
    // Sizes and centres both get half the image: 200 and 150 for the example, matching the region
    // set above.
    r.SetBar(SizeX, Half(im.ImageCols));
    r.SetBar(SizeY, Half(im.ImageRows));
    r.SetBar(CenterX, Half(im.ImageCols));
    r.SetBar(CenterY, Half(im.ImageRows));
    r.ScrollSync = false;
    r.RecordSavedRegion();
    r.hscCenterX_Scroll();
    r.hscCenterY_Scroll();
    bufDisplay->outlineOn();
}

// Moves the region back to the image centre; sizes are untouched. Used after a rectangle is added
// or refused.
void FrmPhaseImage::CentreRegion()
{
    region_->SetBar(CenterX, Half(model::images.ImageCols));
    region_->SetBar(CenterY, Half(model::images.ImageRows));
}

// Converts to 8-bit grey and copies row by row, because QImage scanlines are padded to 32-bit
// boundaries: a 10-pixel row takes 12 bytes, so one block copy would shear the picture.
void FrmPhaseImage::ShowPicture(const QImage& picture)
{
    const QImage g = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<uint8_t> px(size_t(g.width()) * size_t(g.height()));
    for (int y = 0; y < g.height(); ++y)
        std::copy_n(g.constScanLine(y), size_t(g.width()), px.data() + size_t(y) * size_t(g.width()));
    bufDisplay->setPicture(g.width(), g.height(), std::move(px));
    bufDisplay->resize(bufDisplay->sizeHint());
}

void FrmPhaseImage::SetRegionColor(unsigned rgb)
{
    // Swaps the first and third bytes, e.g. 0x123456 becomes 0x563412; the middle byte stays.
    bufDisplay->setOutlineColor(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

void FrmPhaseImage::SetRegionShown(bool on) { bufDisplay->setRegionDisplay(on); }

// ---------------------------------------------------------------- masks

void FrmPhaseImage::cmdCreateMask_Click()
{
    // The entry commands and Clear Mask hide while a mask is drawn; only Add Region and Cancel are
    // offered at first.
    SetVisible({cmdCreateMask, cmdLoadMask, cmdClearMask, cmdCropImage}, false);
    SetVisible({cmdAddMaskRegion, cmdMaskCancel}, true);
    // BeginMask runs before the region opens on the centre half.
    BeginMask();
    ShowRegionControls(true);
    OpenRegionAtCentreHalf(kGreen);
    bufDisplay->setRegionDisplay(true);
    model::maskPartition.RoiEditMode = true;
}

void FrmPhaseImage::cmdAddMaskRegion_Click()
{
    // The rectangle is the display's current region.
    const int L = bufDisplay->roiLeft(), T = bufDisplay->roiTop(), W = bufDisplay->roiWidth(),
              H = bufDisplay->roiHeight();
    // A refused rectangle leaves the mask and display unchanged; only the region is re-centred.
    if (!AddMaskRect(L, T, W, H)) {
        model::ShowMsg("Mask Region Outside Image Limits", 0, model::AppTitle);
        CentreRegion();
        return;
    }
    SendDisplayImage();
    // Off then on draws the outline again over the picture just sent.
    bufDisplay->outlineOff();
    bufDisplay->outlineOn();
    CentreRegion();
    // After a rectangle, Done and Undo replace Cancel.
    SetVisible({cmdMaskDone, cmdUndoLastMask}, true);
    cmdMaskCancel->setVisible(false);
}

void FrmPhaseImage::cmdUndoLastMask_Click()
{
    // One level of undo: the Undo command hides after use, and Cancel returns.
    UndoMaskRect();
    SendDisplayImage();
    cmdMaskDone->setVisible(false);
    cmdMaskCancel->setVisible(true);
    CentreRegion();
    cmdUndoLastMask->setVisible(false);
    bufDisplay->refresh();
}

void FrmPhaseImage::cmdMaskCancel_Click()
{
    // Regions still drawn after an Undo Last would be lost without a word.
    if (MaskHasRegions() &&
        model::ShowMsg("The mask regions drawn will be discarded." + CR + "Cancel the MASK operation?", 36,
                       "Cancel Mask") != platform::kAnsYes)
        return;
    EndMaskWithoutMask();
}

// Leaves mask drawing without a mask; used by Cancel and by EndOpenOperation.
void FrmPhaseImage::EndMaskWithoutMask()
{
    SetVisible({cmdMaskCancel, cmdAddMaskRegion}, false);
    setCursor(Qt::ArrowCursor);
    ShowRegionControls(false);
    // No mask is made: the display loses any rectangle still drawn.
    auto& im = model::images;
    // The display is rebuilt from the phase image, with partition outlines drawn again when a
    // partition is in memory.
    im.DisplayImage = im.PhaseImage;
    if (model::state.PartitionInMemory) DrawDomainOutlines();
    SendDisplayImage();
    if (model::state.PartitionInMemory) {
        // With a partition the selected domain's outline comes back in red.
        bufDisplay->setOutlineColor(kRed);
        cmbDomains_Click();
    } else {
        bufDisplay->outlineOff();
    }
    SetVisible({cmdCreateMask, cmdLoadMask}, true);
    model::maskPartition.RoiEditMode = false;
}

// The region display goes off before the save dialog opens.
void FrmPhaseImage::cmdMaskDone_Click()
{
    bufDisplay->setRegionDisplay(false);
    const SaveName name = AskSaveName({"Save Mask", "Mask TIF Files (*_msk.tif)|*_msk.tif", ".tif", "_msk.tif",
                                       "Save Mask Error", false, true});
    // The mask stays in memory even when the save is cancelled or fails; the caption then reads
    // "Mask: Current".
    std::string caption = "Mask: Current";
    if (name.confirmed) {
        std::string err;
        if (WriteMaskFile(name.path, model::images.MaskImage, &err))
            caption = "Mask: " + platform::FileNameOf(name.path);
        else
            model::ShowMsg(platform::CannotSaveMessage(name.path, err), 16, "Save Mask Error");
    }
    lblMask->setText(Q(caption));
    lblMask->setVisible(true);
    SetVisible({cmdClearMask, cmdBurnMask, cmdBatchBurn}, true);
    SetVisible({cmdAddMaskRegion, cmdMaskDone, cmdUndoLastMask, cmdCreateMask, cmdLoadMask}, false);
    ShowRegionControls(false);
    model::maskPartition.RoiEditMode = false;
    // From here the mask counts as present: analysis state is reset and the main picture gets the
    // masked display.
    model::state.MaskInMemory = true;
    CopyToMainPicture();
    core::ResetAnalysisState();
}

void FrmPhaseImage::cmdLoadMask_Click()
{
    // An empty path means the dialog was cancelled.
    const std::string path =
        AskOpenName("Load Mask", "Mask TIF Files (*_msk.tif)|*_msk.tif", "*_msk.tif", "Load Mask Error");
    if (path.empty()) return;
    // Folder and batch mask file are recorded before reading, so a failed load still changes them.
    model::batch.BatchMaskFile = path;
    model::files.WorkingFolder = platform::FolderOf(path);
    auto& im = model::images;
    cmdLoadMask->setText("Loading");
    // The expected size is XMax+1 by YMax+1, e.g. XMax 639 means 640 columns.
    MaskRead m = ReadMaskFile(path, int(im.XMax) + 1, int(im.YMax) + 1);
    cmdLoadMask->setText("Load &Mask");
    if (m.status == MaskRead::CannotOpen) {
        // The system's reason for a file that cannot be read at all; else the
        // reader's, which is about the content (never the first line again).
        std::string text = platform::CannotOpenMessage(path);
        // Without a system reason, the reader's message is used unless it is empty or just the
        // generic one, which gives the invalid-format message.
        if (text.empty())
            text = m.message.empty() || m.message == "The file cannot be opened." ? platform::kMsgCannotOpenInvalidFormat
                                                                                 : "The file cannot be opened." + CR + m.message;
        model::ShowMsg(text, 16, "Load Mask Error");
        return;
    }
    if (m.status == MaskRead::SizeMismatch) {
        // A wrong-sized mask leaves the current mask and display as they were.
        model::ShowMsg(MaskSizeMessage(m.width, m.height), 16, "Mask Load Error");
        bufDisplay->refresh();
        return;
    }
    im.MaskImage = std::move(m.mask);
    // RowBuffer is sized to one image row of zeros.
    im.RowBuffer.assign(size_t(im.XMax + 1), 0);
    // With a partition in memory the display keeps its outlines and the mask overlay goes on top.
    if (!model::state.PartitionInMemory) im.DisplayImage = im.PhaseImage;
    ApplyMaskOverlay();
    SendDisplayImage();
    CopyToMainPicture();
    model::state.MaskInMemory = true;
    core::ResetAnalysisState();
    SetVisible({cmdLoadMask, cmdCreateMask}, false);
    SetVisible({cmdClearMask, cmdBurnMask, cmdBatchBurn, lblMask}, true);
    lblMask->setText(Q("Mask: " + platform::FileNameOf(path)));
}

// Drops the mask and rebuilds the display from the phase image, then redraws any partition
// outlines.
void FrmPhaseImage::cmdClearMask_Click()
{
    model::state.MaskInMemory = false;
    SetVisible({cmdClearMask, cmdBurnMask, cmdBatchBurn, lblMask}, false);
    SetVisible({cmdCreateMask, cmdLoadMask}, true);
    auto& im = model::images;
    im.DisplayImage = im.PhaseImage;
    SendDisplayImage();
    core::ResetAnalysisState();
    if (model::state.PartitionInMemory) {
        DrawDomainOutlines();
        SendDisplayImage();
        bufDisplay->setOutlineColor(kRed);
    }
    // The outline goes off in both cases.
    bufDisplay->outlineOff();
    CopyToMainPicture();
    // A batch burn window that is showing is reset too.
    ResetBatchBurnIfShown();
}

void FrmPhaseImage::cmdBurnMask_Click()
{
    // A size mismatch leaves everything, mask included, unchanged.
    if (!BurnMaskIntoPhase()) {
        model::ShowMsg("The mask does not match the current phase image size.", 16, "Save Image Error");
        return;
    }
    auto& im = model::images;
    // CurrentPhase takes the burnt phase image only when both have the same size.
    if (im.CurrentPhase.cols() == im.PhaseImage.cols() && im.CurrentPhase.rows() == im.PhaseImage.rows())
        im.CurrentPhase = im.PhaseImage;
    SaveName name;
    // Saved at full size, FullXMax+1 by FullYMax+1.
    const bool saved = SavePhaseImage(im.FullXMax + 1, im.FullYMax + 1, im.PhaseImage.data(), &name);
    NameSavedImage(saved, name, im.ImageCols, im.ImageRows);
    // After burning, the mask is cleared like Clear Mask.
    cmdClearMask_Click();
}

// ---------------------------------------------------------------- partitions

void FrmPhaseImage::cmdCreatePartition_Click()
{
    // The entry commands hide and only Add Domain is offered; the domain list stays disabled until
    // the first domain exists.
    SetVisible({cmdCreateMask, cmdLoadMask, cmdCreatePartition, cmdCropImage}, false);
    cmdAddPartitionDomain->setVisible(true);
    cmbDomains->setEnabled(false);
    auto& im = model::images;
    if (!model::state.MaskInMemory) im.DisplayImage = im.PhaseImage;
    // Domain numbering restarts at 0 for the new partition.
    model::maskPartition.CurrentDomain = 0;
    SetVisible({cmdLoadPartition, cmdCreatePartition}, false);
    if (model::state.MaskInMemory) cmdClearMask->setVisible(false);
    SetVisible({cmbDomains, lblDomainSelect}, true);
    ShowRegionControls(true);
    OpenRegionAtCentreHalf(kRed);
    model::maskPartition.RoiEditMode = true;
    bufDisplay->setRegionDisplay(true);
    bufDisplay->refresh();
    // Automatic numbering is turned off, so each domain's name is asked for.
    FrmDomainName& dlg = frmDomainName();
    dlg.chkAutomaticallyNumberDomains->setChecked(false);
    dlg.chkAutomaticallyNumberDomains_Click();
}

void FrmPhaseImage::cmdAddPartitionDomain_Click()
{
    auto& mp = model::maskPartition;
    const int L = bufDisplay->roiLeft(), T = bufDisplay->roiTop(), W = bufDisplay->roiWidth(),
              H = bufDisplay->roiHeight();
    const auto& im = model::images;
    // The region must lie inside the display image.
    if (!RectInside(L, T, W, H, bufDisplay->imageWidth(), bufDisplay->imageHeight())) {
        model::ShowMsg("Region of Interest Outside Image Limits", 0, model::AppTitle);
        CentreRegion();
        return;
    }
    // CurrentDomain counts the domains added, so this refuses a further one once the table is
    // full.
    if (mp.CurrentDomain >= kMaxPartitionDomains) {
        model::ShowMsg("A partition holds at most " + std::to_string(kMaxPartitionDomains) + " domains.", 48,
                       "Partition Error");
        return;
    }
    std::string name;
    FrmDomainName& dlg = frmDomainName();
    // The next number is CurrentDomain+1, e.g. the third domain is numbered 3; the dialog offers
    // the same name as its default.
    if (dlg.chkAutomaticallyNumberDomains->isChecked()) {
        name = AutomaticDomainName(mp.CurrentDomain + 1);
    } else {
        dlg.txtDomainName->setText(Q(AutomaticDomainName(mp.CurrentDomain + 1)));
        // Repeats until the name is unique, compared without case against the list; an empty name
        // ends the command with nothing added.
        for (;;) {
            dlg.ShowModal();
            name = mp.DomainNameText;
            if (name.empty()) return;
            bool duplicate = false;
            for (int i = 0; i < cmbDomains->count(); ++i)
                if (core::EqualsNoCase(cmbDomains->itemText(i).toStdString(), name)) duplicate = true;
            if (!duplicate) break;
            model::ShowMsg("The given domain name already exists." + CR + "Enter a different domain name.", 16,
                           "Domain Name Error");
        }
    }
    // Recorded only for a domain that is added: Undo Last erases this rectangle.
    mp.RoiLeft = L;
    mp.RoiTop = T;
    mp.LastRoiWidth = int16_t(W);
    mp.LastRoiHeight = int16_t(H);
    {
        // The blockers keep the additions from running the lists' handlers; both lists keep the
        // same entries at the same indices.
        const QSignalBlocker b1(cmbDomains), b2(Main().cmbDomain);
        cmbDomains->addItem(Q(name));
        Main().cmbDomain->addItem(Q(name));
    }
    // The table slot is CurrentDomain before it is increased, the same index as the new list
    // entry.
    mp.DomainTable[size_t(mp.CurrentDomain)] = {L, T, W, H, name};
    DrawOutline(model::images.DisplayImage, L, T, W, H, 255);
    SendDisplayImage();
    {
        const QSignalBlocker b(cmbDomains);
        // Selected silently, then outlined by the explicit call below.
        cmbDomains->setCurrentIndex(mp.CurrentDomain);
    }
    cmbDomains_Click();
    mp.CurrentDomain += 1;
    // After the first domain the list is enabled and Finished is offered.
    if (mp.CurrentDomain == 1) {
        cmbDomains->setEnabled(true);
        cmdPartitionDone->setVisible(true);
    }
    // The region is re-centred on the full image size.
    region_->SetBar(CenterX, Half(im.FullXMax + 1));
    region_->SetBar(CenterY, Half(im.FullYMax + 1));
    // Only the latest domain can be undone; this command hides after use.
    cmdUndoLastDomain->setVisible(true);
}

void FrmPhaseImage::cmdUndoLastDomain_Click()
{
    auto& mp = model::maskPartition;
    auto& im = model::images;
    // Restores the pixels under the last rectangle from the phase image, which can erase edges it
    // shared with other domains.
    RestoreOutline(im.DisplayImage, im.PhaseImage, mp.RoiLeft, mp.RoiTop, mp.LastRoiWidth, mp.LastRoiHeight);
    mp.CurrentDomain -= 1;
    // Edges shared with the remaining domains, and masked points, are drawn again.
    if (model::state.MaskInMemory) ApplyMaskOverlay();
    for (int d = 0; d < mp.CurrentDomain; ++d) {
        const model::Domain& dom = mp.DomainTable[size_t(d)];
        DrawOutline(im.DisplayImage, dom.Left, dom.Top, dom.Width, dom.Height, 255);
    }
    SendDisplayImage();
    {
        const QSignalBlocker b1(cmbDomains), b2(Main().cmbDomain);
        // The last entry sits at the decreased CurrentDomain; the one before it is selected, index
        // -1 when none remain.
        cmbDomains->removeItem(mp.CurrentDomain);
        Main().cmbDomain->removeItem(mp.CurrentDomain);
        cmbDomains->setCurrentIndex(mp.CurrentDomain - 1);
    }
    // With no domain left there is nothing to outline, and the list is disabled again.
    if (mp.CurrentDomain > 0) cmbDomains_Click();
    if (mp.CurrentDomain == 0) {
        cmbDomains->setEnabled(false);
        cmdPartitionDone->setVisible(false);
    }
    cmdUndoLastDomain->setVisible(false);
    bufDisplay->outlineOff();
    CentreRegion();
}

// The domains are collected for every list entry before the save dialog, and the partition is
// stored even when the save is cancelled or fails; the caption then reads "Partition: Current".
void FrmPhaseImage::cmdPartitionDone_Click()
{
    auto& mp = model::maskPartition;
    mp.PartitionFile.clear();
    const int n = cmbDomains->count();
    const int W = bufDisplay->imageWidth(), H = bufDisplay->imageHeight();
    const std::vector<model::Domain> domains = DomainsOf(mp, n);
    bufDisplay->setRegionDisplay(false);
    const SaveName name = AskSaveName({"Save Partition", "Partition Files (*_par.txt)|*_par.txt", ".txt",
                                       "_par.txt", "Save Partition Error", false, true});
    if (name.confirmed) {
        std::string err;
        if (WritePartitionFile(name.path, domains, W, H, &err))
            mp.PartitionFile = name.path;
        else
            model::ShowMsg(platform::CannotSaveMessage(name.path, err), 16, "Save Partition Error");
    }
    SendDisplayImage();
    CopyToMainPicture();
    // The result commands show and the main window's domain list appears while its grating list is
    // disabled.
    SetVisible({cmdClearPartition, cmdCropDomains, lblPartition}, true);
    lblPartition->setText(mp.PartitionFile.empty() ? QString("Partition: Current")
                                                   : Q("Partition: " + platform::FileNameOf(mp.PartitionFile)));
    SetVisible({cmdAddPartitionDomain, cmdPartitionDone, cmdUndoLastDomain}, false);
    gui::FrmAnalysis& m = Main();
    m.cmbGrating->setEnabled(false);
    SetVisible({m.lblAnalyze, m.cmbDomain}, true);
    ShowRegionControls(false);
    mp.RoiEditMode = false;
    StorePartition(mp, domains, W, H);
    {
        const QSignalBlocker b(cmbDomains);
        // The first domain is selected and outlined; the counter returns to 0 for the next
        // partition.
        cmbDomains->setCurrentIndex(0);
    }
    cmbDomains_Click();
    mp.CurrentDomain = 0;
    model::state.PartitionInMemory = true;
}

void FrmPhaseImage::cmdLoadPartition_Click()
{
    const std::string path = AskOpenName("Load Partition", "Partition Files (*_par.txt)|*_par.txt", "*_par.txt",
                                         "Load Partition Error");
    // An empty path means the dialog was cancelled.
    if (path.empty()) return;
    model::files.WorkingFolder = platform::FolderOf(path);
    cmdLoadPartition->setText("Loading");
    const PartitionRead r = LoadPartitionFile(path);
    cmdLoadPartition->setText("Load &Partition");
    // Refreshed after the dialog, before any message.
    bufDisplay->refresh();
    // A size mismatch is reported apart from other failures, which show the reader's reason.
    if (r.status == PartitionRead::SizeMismatch) {
        model::ShowMsg(PartitionSizeMessage(r.width, r.height), 16, "Partition Load Error");
        return;
    }
    if (r.status != PartitionRead::Ok) {
        model::ShowMsg("The file cannot be opened." + CR + r.reason, 16, "Load Partition Error");
        return;
    }
    gui::FrmAnalysis& m = Main();
    auto& im = model::images;
    {
        // Both lists are emptied and refilled under blockers with the same entries; each domain's
        // outline is drawn into the display image.
        const QSignalBlocker b1(cmbDomains), b2(m.cmbDomain);
        cmbDomains->clear();
        m.cmbDomain->clear();
        // With a mask in memory the overlay already on the display is kept under the outlines.
        if (!model::state.MaskInMemory) im.DisplayImage = im.PhaseImage;
        for (size_t i = 0; i < r.domains.size(); ++i) {
            const model::Domain& d = r.domains[i];
            DrawOutline(im.DisplayImage, d.Left, d.Top, d.Width, d.Height, 255);
            const QString entry = Q(DomainListEntry(int(i), d.Name));
            cmbDomains->addItem(entry);
            m.cmbDomain->addItem(entry);
        }
        // With no domains the list stays empty and cmbDomains_Click returns at once.
        cmbDomains->setCurrentIndex(0);
    }
    SendDisplayImage();
    bufDisplay->setOutlineColor(kRed);
    SetVisible({lblDomainSelect, cmbDomains}, true);
    cmbDomains->setEnabled(true);
    cmbDomains_Click();
    SetVisible({cmdClearPartition, cmdCropDomains}, true);
    SetVisible({cmdLoadPartition, cmdCreatePartition}, false);
    m.cmbGrating->setEnabled(false);
    SetVisible({m.lblAnalyze, m.cmbDomain}, true);
    model::state.PartitionInMemory = true;
    CopyToMainPicture();
    lblPartition->setVisible(true);
    lblPartition->setText(Q("Partition: " + platform::FileNameOf(path)));
}

// RestoreFullSize runs before the display is rebuilt from the phase image, with the mask overlay
// when a mask is in memory.
void FrmPhaseImage::cmdClearPartition_Click()
{
    auto& im = model::images;
    im.RestoreFullSize();
    im.DisplayImage = im.PhaseImage;
    if (model::state.MaskInMemory) ApplyMaskOverlay();
    SendDisplayImage();
    gui::FrmAnalysis& m = Main();
    {
        const QSignalBlocker b1(cmbDomains), b2(m.cmbDomain);
        cmbDomains->clear();
        m.cmbDomain->clear();
    }
    // Both lists are empty and numbering restarts; the idle pair returns.
    model::maskPartition.CurrentDomain = 0;
    SetVisible({cmdCropDomains, lblDomainSelect, cmbDomains, cmdClearPartition, cmdLoadPartition, cmdCreatePartition},
               false);
    SetVisible({cmdCropImage, cmdPartitionAndCrop}, true);
    SetVisible({m.lblAnalyze, m.cmbDomain}, false);
    m.cmbGrating->setEnabled(true);
    // The analysis window's range and sample-size fields are emptied and the sample sizes become
    // editable again.
    for (QLineEdit* e : {m.txtZmin, m.txtZmax, m.txtSampleWidth, m.txtSampleHeight}) e->clear();
    m.txtSampleWidth->setEnabled(true);
    m.txtSampleHeight->setEnabled(true);
    lblPartition->setVisible(false);
    model::state.PartitionInMemory = false;
    core::ResetAnalysisState();
    // No domain is selected any more: neither picture keeps its outline.
    bufDisplay->outlineOff();
    m.Picbuf1->outlineOff();
    CopyToMainPicture();
}

// An empty list (-1) or an index past the table does nothing; otherwise the domain becomes the
// region and the size captions show its size.
void FrmPhaseImage::cmbDomains_Click()
{
    const int i = cmbDomains->currentIndex();
    if (i < 0 || i >= kMaxPartitionDomains) return;
    const model::Domain& d = model::maskPartition.DomainTable[size_t(i)];
    bufDisplay->outlineOff();
    bufDisplay->setRoi(d.Left, d.Top, d.Width, d.Height);
    bufDisplay->outlineOn();
    lblSizeX->setText(Q("Size X  " + std::to_string(bufDisplay->roiWidth())));
    lblSizeY->setText(Q("Size Y  " + std::to_string(bufDisplay->roiHeight())));
}

// ---------------------------------------------------------------- crop

void FrmPhaseImage::cmdCropImage_Click()
{
    // A mask must be cleared before a crop; after clearing, the mask entry hides again.
    if (model::state.MaskInMemory) {
        if (model::ShowMsg("Cropping requires the clearing the current" + CR + "mask from memory. Continue?", 36,
                           "Confirm Crop Operation") != 6)
            return;
        cmdClearMask_Click();
        SetVisible({cmdCreateMask, cmdLoadMask}, false);
    }
    // The crop region opens on the centre half in yellow.
    ShowRegionControls(true);
    OpenRegionAtCentreHalf(kYellow);
    model::maskPartition.RoiEditMode = true;
    bufDisplay->setRegionDisplay(true);
    bufDisplay->refresh();
    SetVisible({cmdCropImage, cmdPartitionAndCrop}, false);
    SetVisible({cmdCrop, cmdCropCancel}, true);
}

// Left and top are recorded before the check, so a refused region still changes them.
void FrmPhaseImage::cmdCrop_Click()
{
    auto& mp = model::maskPartition;
    const int L = bufDisplay->roiLeft(), T = bufDisplay->roiTop(), W = bufDisplay->roiWidth(),
              H = bufDisplay->roiHeight();
    mp.RoiLeft = L;
    mp.RoiTop = T;
    // A refused region is re-centred and the crop stays open.
    if (!CropRegionValid(L, T, W, H, bufDisplay->imageWidth(), bufDisplay->imageHeight())) {
        model::ShowMsg("Region Outside Image Limits", 0, model::AppTitle);
        CentreRegion();
        return;
    }
    mp.LastRoiWidth = int16_t(W);
    mp.LastRoiHeight = int16_t(H);
    // The display takes over its own picture with the flag set and is resized to its new natural
    // size; the main picture keeps the uncropped one.
    bufDisplay->takeOver(*bufDisplay, true);
    bufDisplay->setRegionDisplay(false);
    bufDisplay->resize(bufDisplay->sizeHint());
    mp.RoiEditMode = false;
    SetVisible({cmdCrop, cmdCropCancel}, false);
    SetVisible({cmdUndoCrop, cmdCropFinished}, true);
    // The centre captions lose their numbers and the bars are disabled until Undo Crop or
    // Finished.
    lblCenterX->setText("Center X");
    lblCenterY->setText("Center Y");
    for (QWidget* w : std::initializer_list<QWidget*>{hscCenterX, hscCenterY, lblCenterX, lblCenterY, hscSizeX, hscSizeY})
        w->setEnabled(false);
}

// The uncropped picture is taken back from the main window's Picbuf1, which a crop leaves alone,
// and the region editing returns.
void FrmPhaseImage::cmdUndoCrop_Click()
{
    bufDisplay->takeOver(*Main().Picbuf1);
    bufDisplay->resize(bufDisplay->sizeHint());
    bufDisplay->outlineOn();
    bufDisplay->setRegionDisplay(true);
    for (QWidget* w : std::initializer_list<QWidget*>{hscCenterX, hscCenterY, lblCenterX, lblCenterY, hscSizeX, hscSizeY})
        w->setEnabled(true);
    // The centre captions get their numbers back from the editor.
    lblCenterX->setText(Q("Center X  " + std::to_string(region_->BarValue(CenterX))));
    lblCenterY->setText(Q("Center Y  " + std::to_string(region_->BarValue(CenterY))));
    SetVisible({cmdCrop, cmdCropCancel}, true);
    SetVisible({cmdUndoCrop, cmdCropFinished}, false);
    model::maskPartition.RoiEditMode = true;
}

// Ends crop editing without a change and returns to the idle pair.
void FrmPhaseImage::cmdCropCancel_Click()
{
    SetVisible({cmdCrop, cmdCropCancel}, false);
    ShowRegionControls(false);
    bufDisplay->outlineOff();
    model::maskPartition.RoiEditMode = false;
    SetVisible({cmdCropImage, cmdPartitionAndCrop}, true);
}

void FrmPhaseImage::cmdCropFinished_Click()
{
    // The saved image lets the windows repaint once; a hand-over or a close
    // given meanwhile waits until the cropped image is named.
    platform::CloseAfterJob closer(*this);
    platform::JobGuard job("Crop Image");
    const int cols = bufDisplay->imageWidth(), rows = bufDisplay->imageHeight();
    // The cropped pixels become the accepted image; the main picture and bufLoadMask then take
    // over the display's picture.
    AcceptCroppedImage(cols, rows, bufDisplay->pixels());
    CopyToMainPicture();
    bufLoadMask->takeOver(*bufDisplay);
    SaveName name;
    // Saved from CurrentPhase at the cropped size.
    const bool saved = SavePhaseImage(cols, rows, model::images.CurrentPhase.data(), &name);
    // The UI gets one turn only after a save.
    if (saved) platform::YieldToUi();
    bufDisplay->refresh();
    // The idle pair returns and every crop command hides, then the image is named, saved or not.
    SetVisible({cmdCropImage, cmdPartitionAndCrop}, true);
    SetVisible({cmdCropFinished, cmdCropCancel, cmdUndoCrop}, false);
    ShowRegionControls(false);
    NameSavedImage(saved, name, cols, rows);
    core::ResetAnalysisState();
}

// ---------------------------------------------------------------- instances

FrmPhaseImage& frmPhaseImage()
{
    // The shared window is made through the installed factories; the assertion checks it is this
    // class, and like any Q_ASSERT it is active only in debug builds.
    gui::PhaseImageWindow& w = gui::frmPhaseImage();
    auto* mine = dynamic_cast<FrmPhaseImage*>(&w);
    Q_ASSERT(mine);
    return *mine;
}

// The factory installed below; it builds a window without a parent.
gui::PhaseImageWindow* NewPhaseImageWindow() { return new FrmPhaseImage; }

void InstallEditorWindows()
{
    // One WindowFactories value carries both editor constructors to gui; any field not set here
    // keeps its default.
    gui::WindowFactories f;
    f.frmPhaseImage = NewPhaseImageWindow;
    f.frmBurnMask = NewBurnMaskWindow;
    gui::SetWindowFactories(f);
}

} // namespace editor
