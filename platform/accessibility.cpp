// Window roles, picture roles and captions as assistive technology reads them.
#include "platform/accessibility.h"

#include "platform/dialogs_readable.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QKeySequence>
#include <QRadioButton>
#include <QApplication>
#include <QTimerEvent>
#include <QCompleter>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>
#include <QWidget>

namespace platform {
namespace {

// The property of a text box that holds the control labelling it (LabelBy).
constexpr const char* kLabelledBy = "platform_labelledBy";

// A text box labelled by a control that is no label (LabelBy). Qt gives a
// box a label relation only from a buddy label or the group box around it,
// and its own text box interface cannot be extended; so the box is read here
// as Qt reads a text box (its text, caret, selection and editing) with the
// relation added.
class LabelledLineEdit : public QAccessibleWidget,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface {
public:
    explicit LabelledLineEdit(QLineEdit* box) : QAccessibleWidget(box, QAccessible::EditableText)
    {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QLineEdit* box() const { return static_cast<QLineEdit*>(widget()); }
    bool Shown() const { return box()->echoMode() == QLineEdit::Normal; }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            if (!box()->accessibleName().isEmpty()) return box()->accessibleName();
            if (QWidget* caption = LabelledBy(*box()))
                if (QAccessibleInterface* c = QAccessible::queryAccessibleInterface(caption))
                    return c->text(QAccessible::Name);
            return QString();
        case QAccessible::Value:
            if (Shown()) return box()->text();
            if (box()->echoMode() != QLineEdit::NoEcho) return QString(box()->text().size(), QLatin1Char('*'));
            return QString();
        case QAccessible::Accelerator:
            return QString();   // the caption's key belongs to the caption
        default:
            return QAccessibleWidget::text(t);
        }
    }

    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t != QAccessible::Value || box()->isReadOnly() || !box()->isEnabled()) return;
        QString value = text;
        int at = 0;
        if (const QValidator* v = box()->validator(); v && v->validate(value, at) != QValidator::Acceptable) return;
        box()->setText(value);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (box()->isReadOnly()) s.readOnly = true;
        else s.editable = true;
        s.selectableText = true;
        if (!Shown()) s.passwordEdit = true;
        if (box()->completer()) s.hasPopup = true;
        return s;
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        return QAccessibleWidget::relations(match) + CaptionRelations(*box(), match);
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The text: caret and selection.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index != 0 || !box()->hasSelectedText()) return;
        *start = box()->selectionStart();
        *end = *start + box()->selectionLength();
    }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0) box()->deselect();
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0) box()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->setCursorPosition(position); }

    // The text itself; a password box tells none of it.
    QString text(int start, int end) const override
    {
        if (start > end || !Shown()) return QString();
        return box()->text().mid(start, end - start);
    }
    int characterCount() const override { return int(box()->text().size()); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        if (!Shown()) return *start = *end = -1, QString();
        return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        if (!Shown()) return *start = *end = -1, QString();
        return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        if (!Shown()) return *start = *end = -1, QString();
        return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
    }

    // Where a character is on the screen, and which one is at a point.
    QRect characterRect(int offset) const override
    {
        const QString ch = text(offset, offset + 1);
        if (ch.isEmpty()) return QRect();
        const QFontMetrics fm(box()->font());
        const QRect inside = box()->contentsRect().marginsRemoved(box()->textMargins());
        const QPoint at = box()->mapToGlobal(
            QPoint(inside.left() + fm.horizontalAdvance(box()->text().left(offset)), inside.top()));
        return QRect(at, QSize(fm.horizontalAdvance(ch), fm.height()));
    }
    int offsetAtPoint(const QPoint& point) const override { return box()->cursorPositionAt(box()->mapFromGlobal(point)); }
    void scrollToSubstring(int start, int end) override
    {
        box()->setCursorPosition(end);
        box()->setCursorPosition(start);
    }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return QString();
    }

    // Editing, as typing would: not in a box that cannot be typed into.
    void deleteText(int start, int end) override
    {
        if (Editable()) box()->setText(box()->text().remove(start, end - start));
    }
    void insertText(int offset, const QString& text) override
    {
        if (Editable()) box()->setText(box()->text().insert(offset, text));
    }
    void replaceText(int start, int end, const QString& text) override
    {
        if (Editable()) box()->setText(box()->text().replace(start, end - start, text));
    }

private:
    bool Editable() const { return !box()->isReadOnly() && box()->isEnabled(); }
};

// A check box or an option button read as Qt reads it (role, name, key,
// checked state), whose actions, given by assistive technology without an
// input event, are refused while a modal window blocks its window, as the
// user's click is. Qt's own interface toggles such a button whatever is
// modal, and cannot be extended.
class CheckButton : public QAccessibleWidget {
public:
    CheckButton(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role)
    {
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString str;
        const int key = MnemonicIndex(button()->text());
        if (t == QAccessible::Name) {
            str = button()->accessibleName();
            if (str.isEmpty()) {
                str = button()->text();
                if (key >= 0) str.remove(key, 1);
                str.replace(QLatin1String("&&"), QLatin1String("&"));
            }
        } else if (t == QAccessible::Accelerator && key >= 0) {
            str = QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + button()->text().at(key + 1);
        }
        return str.isEmpty() ? QAccessibleWidget::text(t) : str;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        if (button()->isChecked()) s.checked = true;
        else if (auto* box = qobject_cast<QCheckBox*>(button()); box && box->checkState() == Qt::PartiallyChecked)
            s.checkStateMixed = true;
        if (button()->isDown()) s.pressed = true;
        return s;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (button()->isEnabled()) {
            names << toggleAction();
            if (role() != QAccessible::RadioButton) names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (!button()->isEnabled()) return;
        // A press clicks on the button's timer, where a blocked window's
        // press ends without a click (below); a toggle clicks at once.
        if (action == pressAction()) button()->animateClick();
        else if (action == toggleAction() && !BlockingModal(*button()->window())) button()->click();
        else if (action != toggleAction()) QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == pressAction()) return {button()->shortcut().toString()};
        return {};
    }

private:
    // Where the mnemonic's '&' stands ("&&" is a plain '&'), or -1.
    static int MnemonicIndex(const QString& text)
    {
        for (int i = text.indexOf(u'&'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'&', i + 2))
            if (text.at(i + 1) != u'&') return i;
        return -1;
    }
};

// Asked for each class of a widget from the most derived one up. Qt's own
// interfaces answer for its classes (QDialog, QMainWindow, QMessageBox, ...);
// a window that is a plain QWidget reaches "QWidget" unanswered.
QAccessibleInterface* TopLevelWindowFactory(const QString& className, QObject* object)
{
    // A text box labelled by a control beside it (asked at its own class).
    if (auto* box = qobject_cast<QLineEdit*>(object); box && LabelledBy(*box))
        return new LabelledLineEdit(box);
    if (auto* box = qobject_cast<QCheckBox*>(object); box && className == QLatin1String("QCheckBox"))
        return new CheckButton(box, QAccessible::CheckBox);
    if (auto* option = qobject_cast<QRadioButton*>(object); option && className == QLatin1String("QRadioButton"))
        return new CheckButton(option, QAccessible::RadioButton);
    // A picture view is an image, whatever it is built on.
    if (className == QLatin1String("platform::PictureBuffer")) {
        auto* w = qobject_cast<QWidget*>(object);
        return w ? new QAccessibleWidget(w, QAccessible::Graphic) : nullptr;
    }
    if (className != QLatin1String("QWidget")) return nullptr;
    auto* w = qobject_cast<QWidget*>(object);
    if (!w || !w->isWindow()) return nullptr;
    return new QAccessibleWidget(w, WindowRole(*w));
}

// An assistive technology's press reaches a button without an input event:
// the button shows itself pressed and clicks on its own timer a moment
// later, whatever window is modal meanwhile. What blocks the user's clicks
// blocks such a press too: when that moment comes with the button's window
// blocked, the press ends without a click (the button released, its check
// state as it was, no signal).
class BlockedPressFilter : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            CloseBlockedPopup(receiver);
            return false;
        }
        if (e->type() != QEvent::Timer || inside_) return false;
        auto* button = qobject_cast<QAbstractButton*>(receiver);
        if (!button || !button->isDown() || !BlockingModal(*button->window())) return false;
        const bool checked = button->isChecked();
        const bool blocked = button->blockSignals(true);
        inside_ = true;
        static_cast<QObject*>(button)->event(e);   // the button's own timer ends its press
        inside_ = false;
        if (button->isChecked() != checked) button->setChecked(checked);
        button->setDown(false);
        button->blockSignals(blocked);
        return true;
    }

private:
    // A list or menu of a blocked window opened without an input event (an
    // assistive technology's "show menu") closes again, choosing nothing.
    static void CloseBlockedPopup(QObject* receiver)
    {
        auto* popup = qobject_cast<QWidget*>(receiver);
        if (!popup || popup->windowType() != Qt::Popup || !popup->parentWidget()) return;
        if (!BlockingModal(*popup->parentWidget()->window())) return;
        QMetaObject::invokeMethod(popup, &QWidget::close, Qt::QueuedConnection);
    }

    bool inside_ = false;
};

void InstallBlockedPressFilter()
{
    static QPointer<BlockedPressFilter> filter;
    if (filter || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    filter = new BlockedPressFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

} // namespace

QWidget* BlockingModal(const QWidget& window)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == &window) return nullptr;
    for (const QWidget* p = &window; p; p = p->parentWidget())
        if (p == modal) return nullptr;   // its own dialog or window
    if (modal->windowModality() == Qt::ApplicationModal) return modal;
    for (const QWidget* p = modal->parentWidget(); p; p = p->parentWidget())
        if (p->window() == &window) return modal;
    return nullptr;
}

QAccessible::Role WindowRole(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    if (qobject_cast<const QDialog*>(&window) || type == Qt::Dialog || type == Qt::Sheet || window.isModal())
        return QAccessible::Dialog;
    return QAccessible::Window;
}

void InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(TopLevelWindowFactory);
        return true;
    }();
    (void)installed;
    InstallBlockedPressFilter();
    InstallReadableQtControls();   // the scroll bars and dialogs Qt builds
}

QString VisibleCaption(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) out += caption[i];
        else if (i + 1 < caption.size()) out += caption[++i];   // "&C" shows C, "&&" shows &
    }
    return out.trimmed();
}

void ShowCaption(QLabel& caption, const QString& text)
{
    caption.setText(text);
    if (QWidget* box = caption.buddy()) box->setAccessibleName(VisibleCaption(text));
}

void LabelBy(QLineEdit& box, QWidget& caption)
{
    InstallAccessibility();
    box.setProperty(kLabelledBy, QVariant::fromValue(QPointer<QWidget>(&caption)));
    // An interface made before is made again, with the relation.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&box))
        if (!dynamic_cast<LabelledLineEdit*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QWidget* LabelledBy(const QWidget& box)
{
    return box.property(kLabelledBy).value<QPointer<QWidget>>().data();
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> CaptionRelations(const QWidget& box,
                                                                            QAccessible::Relation match)
{
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> rels;
    if (match & QAccessible::Label)
        if (QWidget* caption = LabelledBy(box))
            if (QAccessibleInterface* c = QAccessible::queryAccessibleInterface(caption))
                rels.append({c, QAccessible::Label});
    return rels;
}

} // namespace platform
