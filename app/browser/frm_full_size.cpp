// The full-size viewer window.
#include "app/browser/frm_full_size.h"

#include "app/browser/browser_rules.h"
#include "app/browser/frm_thumbnail_view.h"
#include "app/browser/picture_file.h"
#include "app/core/gui/frm_analysis.h"
#include "app/core/model/model.h"
#include "app/core/runtime.h"
#include "platform/commandguards.h"
#include "platform/folders.h"
#include "platform/guiservices.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>

namespace browser {

namespace {
// Each call reads model::files.ImageFileFormat again, so a change to the format applies to the
// next menu offer or phase load without rebuilding the viewer.
std::string Ext() { return core::ToLower(model::files.ImageFileFormat); }
} // namespace

// The browser owns this viewer through a unique_ptr and destroys it before its own controls, so
// `browser_` stays valid for as long as the viewer exists.
FrmFullSize::FrmFullSize(FrmThumbnailView& browser) : browser_(browser)
{
    setObjectName("frmFullSize");
    setWindowTitle("Full Size View");
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);

    ImgXCtrl1 = new QLabel(this);
    ImgXCtrl1->setObjectName("ImgXCtrl1");
    ImgXCtrl1->setFocusPolicy(Qt::NoFocus);
    // Presses on the picture are routed through eventFilter below, because the label covers most
    // of the window and would otherwise take the clicks itself.
    ImgXCtrl1->installEventFilter(this);
    lblFileName = new QLabel("Current File", this);
    lblFileName->setObjectName("lblFileName");
    lblFileName->move(8, 6);
    lblFileName->setMinimumWidth(600);

    mnuSecondaryMouseButtonClick = new QMenu(this);
    mnuSecondaryMouseButtonClick->setObjectName("mnuSecondaryMouseButtonClick");
    mnuLoadPhaseImage = mnuSecondaryMouseButtonClick->addAction("&Load Phase Image");
    mnuLoadPhaseImage->setObjectName("mnuLoadPhaseImage");
    connect(mnuLoadPhaseImage, &QAction::triggered, this, [this] { mnuLoadPhaseImage_Click(); });
}

// The file name is shown even when reading fails; the caller puts `error` in its message and keeps
// the viewer closed when this returns false.
bool FrmFullSize::ShowPicture(const std::string& path, std::string* error)
{
    const QImage picture = ReadPicture(path, error);
    lblFileName->setText(QString::fromStdString(platform::FileNameOf(path)));
    lblFileName->adjustSize();
    if (picture.isNull()) {
        picture_ = QPixmap();
        ImgXCtrl1->clear();
        // A zero-sized label keeps the previous picture from staying visible behind a failed one.
        ImgXCtrl1->resize(0, 0);
        ImgXCtrl1->setAccessibleName(QString());
        return false;
    }
    picture_ = QPixmap::fromImage(picture);
    ImgXCtrl1->setAccessibleName(lblFileName->text());   // the picture is read by its file's name
    PlacePicture();
    lblFileName->raise();
    return true;
}

void FrmFullSize::PlacePicture()
{
    if (picture_.isNull()) return;
    // The picture may start no higher than 4 pixels below the name label; for example, a label at
    // y 6 and 20 pixels high has a bottom of 25, so the picture's top limit is 29.
    const PictureBox b = browser::PlacePicture(picture_.width(), picture_.height(), width(), height(),
                                               lblFileName->geometry().bottom() + 4, kCentreX, kCentreY);
    // A picture that fits at its own size is set unscaled, which avoids a needless smooth-scaling
    // pass.
    if (b.width == picture_.width() && b.height == picture_.height())
        ImgXCtrl1->setPixmap(picture_);
    else
        ImgXCtrl1->setPixmap(picture_.scaled(b.width, b.height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ImgXCtrl1->setGeometry(b.left, b.top, b.width, b.height);
}

void FrmFullSize::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every resize fits the picture to the new size again; this does nothing while no picture is
    // loaded.
    PlacePicture();
}

void FrmFullSize::Activate()
{
    CurrentIndex = browser_.SelectedThumbIndex();
    // With no selection the index is -1 and the file is empty, so the phase menu is never offered
    // for it.
    CurrentFile = browser_.Thumbnail1() && CurrentIndex >= 0 ? browser_.Thumbnail1()->FileName(CurrentIndex) : "";
    platform::BringToFront(*this);
    setFocus();
}

// Callers keep `index` within the list; selecting it in the browser also updates the browser's
// label and scroll position through Thumbnail1_SelChange.
void FrmFullSize::Step(long index)
{
    ThumbnailClient* t = browser_.Thumbnail1();
    if (!t) return;
    CurrentIndex = index;
    CurrentFile = t->FileName(CurrentIndex);
    ShowPicture(CurrentFile);
    t->SetSelected(CurrentIndex, true);
    browser_.Thumbnail1_SelChange(CurrentIndex);
}

void FrmFullSize::keyPressEvent(QKeyEvent* event)
{
    // Every key stops here; none reaches the picture.
    event->accept();
    if (platform::IsContextMenuKey(event)) {
        OfferLoadPhaseImage(ImgXCtrl1->mapToGlobal(ImgXCtrl1->rect().center()));
        return;
    }
    ThumbnailClient* t = browser_.Thumbnail1();
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: hide(); break;
    case Qt::Key_PageDown:
        // With 10 items, index 8 steps to 9, and index 9 stays where it is.
        if (t && CurrentIndex < t->ListCount() - 1) Step(CurrentIndex + 1);
        break;
    case Qt::Key_PageUp:
        if (t && CurrentIndex >= 1) Step(CurrentIndex - 1);
        break;
    default: break;
    }
}

void FrmFullSize::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) CloseByClick(*event);
}

// A left click closes the viewer; the second click of a double click, which
// lands on the browser beneath, is dropped rather than opening it again.
void FrmFullSize::CloseByClick(const QMouseEvent& event)
{
    platform::CommandClicked(event);
    hide();
}

bool FrmFullSize::eventFilter(QObject* watched, QEvent* event)
{
    // Every press on the picture is consumed, including the middle button, so the label never
    // handles one.
    if (watched == ImgXCtrl1 && event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            CloseByClick(*e);
        } else if (e->button() == Qt::RightButton) {
            OfferLoadPhaseImage(e->globalPosition().toPoint());
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FrmFullSize::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the keyboard case is handled here; right clicks on the picture are handled by
    // eventFilter, and right clicks elsewhere do nothing.
    if (event->reason() == QContextMenuEvent::Keyboard)
        OfferLoadPhaseImage(ImgXCtrl1->mapToGlobal(ImgXCtrl1->rect().center()));
}

// "Load Phase Image" for a phase image or plot picture, at `at` (screen pixels).
void FrmFullSize::OfferLoadPhaseImage(QPoint at)
{
    if (!OffersLoadPhaseImage(CurrentFile, Ext())) return;
    mnuSecondaryMouseButtonClick->popup(at);
    // Highlighting the only item lets Enter choose it straight away.
    mnuSecondaryMouseButtonClick->setActiveAction(mnuLoadPhaseImage);
}

void FrmFullSize::mnuLoadPhaseImage_Click()
{
    const std::string phase = PhaseFileFor(CurrentFile, Ext(), platform::FileExists);
    if (!platform::FileExists(phase)) {
        model::ShowMsg(PhaseNotFoundText(phase), 16, "Phase Image Load Error");
        return;
    }
    // When the main window did not change its image, both windows stay as they are.
    if (!LoadIntoMainWindow(phase)) return;
    hide();
    browser_.hide();
    gui::frmAnalysis().ShowWindow();   // the window holding the image comes to the front
}

void FrmFullSize::closeEvent(QCloseEvent* event)
{
    // The window is only hidden, because the browser keeps this object and shows it again on the
    // next double click.
    event->ignore();
    hide();
}

void FrmFullSize::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Restoring from maximised while visible maximises the window again, so the viewer always
    // fills the screen.
    if (event->type() == QEvent::WindowStateChange && windowState() == Qt::WindowNoState && isVisible())
        showMaximized();
}

} // namespace browser
