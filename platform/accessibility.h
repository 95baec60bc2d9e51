#pragma once
// What assistive technology reads from the program's own windows: the role of
// a top-level window, and the names and captions of controls.
#include <QAccessible>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace platform {

// The role of a top-level window: Dialog for a dialog (a QDialog, a window of
// dialog type or a modal one), Window (a frame) for any other.
QAccessible::Role WindowRole(const QWidget& window);

// The modal window that keeps the user's input from `window`, or null: an
// application-modal one other than it and not one of its own, or a
// window-modal one that belongs to it. Assistive technology's actions are
// refused where it is not null, and a command bringing `window` to the front
// brings this one instead.
QWidget* BlockingModal(const QWidget& window);

// Gives top-level windows built on a plain QWidget their window role instead
// of Qt's generic client role ("filler" on the accessibility bus), the
// picture views (PictureBuffer) the image role, and names to the scroll bars
// and dialogs Qt builds (dialogs_readable.h). A press an assistive
// technology gives a button of a window that a modal window blocks ends
// without a click, as the user's click would. Called by InstallGuiServices
// and by every picture view; safe to call more than once.
void InstallAccessibility();

// `area` scrolls a picture view: it is read as the image it shows (its role
// Graphic), not as a plain container.
void MarkPictureArea(QWidget& area);

// The text a user sees on a caption: without the mnemonic marker '&' ("&&"
// stays one '&') and without leading or trailing blanks.
QString VisibleCaption(const QString& caption);

// A caption whose text changes (a count, a unit) and that names the box it is
// tied to (its buddy): the label shows `text` and the box is read by it.
void ShowCaption(QLabel& caption, const QString& text);

// A text box named by a control beside it that is no label: the check box
// that turns the box on ("Header" beside the header's text box). Assistive
// technology reads the box as labelled by that control. Unlike a buddy label
// this gives the box no key: the control's mnemonic keeps its meaning (Alt+H
// still ticks Header) and the box reports no accelerator of its own.
void LabelBy(QLineEdit& box, QWidget& caption);

// The control `box` was labelled by with LabelBy, or null.
QWidget* LabelledBy(const QWidget& box);

// The label relation LabelBy gives `box`, when `match` asks for labels: for
// every interface made for the box, so that it keeps its caption however it
// is read (a held window's boxes have interfaces of their own).
QList<QPair<QAccessibleInterface*, QAccessible::Relation>> CaptionRelations(const QWidget& box,
                                                                            QAccessible::Relation match);

} // namespace platform
