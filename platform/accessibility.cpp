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
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// The property of a text box that holds the control labelling it (LabelBy).
constexpr const char* kLabelledBy = "platform_labelledBy";
// The property of an area that scrolls a picture view (MarkPictureArea).
constexpr const char* kPictureArea = "platform_pictureArea";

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
// checked state) whose toggle clicks it, as the user's click would (read
// through ModalGuard, it does nothing while a modal window blocks it).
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
        else if (action == toggleAction()) button()->click();
        else QAccessibleWidget::doAction(action);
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

// The one check of assistive technology's actions against modality. Every
// interface assistive technology is handed is read through one of these:
// the interfaces made for widgets, Qt's own and the program's, whatever
// factory made them, and the interfaces they hand out in turn (the cells of
// a table, list or tree view, a menu's items, a control's own items).
// Everything it tells passes unchanged, and everything that would change
// what it stands for (an action: press, toggle, a list's menu, the focus,
// increase or decrease; a value or a text set; text inserted, deleted or
// replaced; a text selection or the caret; a table's selection) does
// nothing while a modal window blocks the window it belongs to
// (BlockingModal), as the user's click or key would.
//
// The interface within stays in Qt's cache under its own id. A guard of an
// interface made for an object owns it and deletes it with itself (Qt
// deletes the guard with the object); a guard of an item another interface
// made (a cell) goes once that item has gone (SweepItemGuards). A guard
// never reaches through to an interface that has gone: at the end of the
// application Qt deletes its cache in no particular order.
QAccessibleInterface* Guarded(QAccessibleInterface* iface);
void SweepItemGuards();
void KeepModalGuardFirst();

class ModalGuard : public QAccessibleInterface,
                   public QAccessibleActionInterface,
                   public QAccessibleTextInterface,
                   public QAccessibleEditableTextInterface,
                   public QAccessibleValueInterface,
                   public QAccessibleTableInterface,
                   public QAccessibleTableCellInterface {
public:
    ModalGuard(QAccessibleInterface* inner, bool ownsInner)
        : inner_(inner), innerId_(QAccessible::uniqueId(inner)), object_(inner->object()), owns_(ownsInner)
    {
    }
    ~ModalGuard() override
    {
        if (owns_) QAccessible::deleteAccessibleInterface(innerId_);
    }

    QAccessibleInterface* inner() const { return inner_; }

    // The interface within while it is there, or null once it has gone.
    QAccessibleInterface* Live() const
    {
        return QAccessible::accessibleInterface(innerId_) == inner_ ? inner_ : nullptr;
    }

    // What a change would reach is refused while its window is blocked (and
    // always once it has gone). An item without a widget of its own belongs
    // to the nearest widget it lies in.
    bool Blocked() const
    {
        if (!Live()) return true;
        int depth = 0;
        for (QAccessibleInterface* i = inner_; i && depth < 64; i = i->parent(), ++depth)
            if (auto* w = qobject_cast<QWidget*>(i->object())) return BlockingModal(*w->window()) != nullptr;
        return QApplication::activeModalWidget() != nullptr;
    }

    // The interface itself.
    bool isValid() const override { return Live() && inner_->isValid(); }
    QObject* object() const override { return object_.data(); }
    QWindow* window() const override { return Live() ? inner_->window() : nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        if (!Live()) return {};
        auto rels = inner_->relations(match);
        for (auto& r : rels) r.first = Guarded(r.first);
        return rels;
    }
    QAccessibleInterface* focusChild() const override { return Live() ? Guarded(inner_->focusChild()) : nullptr; }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return Live() ? Guarded(inner_->childAt(x, y)) : nullptr;
    }
    QAccessibleInterface* parent() const override { return Live() ? Guarded(inner_->parent()) : nullptr; }
    QAccessibleInterface* child(int index) const override { return Live() ? Guarded(inner_->child(index)) : nullptr; }
    int childCount() const override { return Live() ? inner_->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return Live() ? inner_->indexOfChild(Within(child)) : -1;
    }
    QString text(QAccessible::Text t) const override { return Live() ? inner_->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (!Blocked()) inner_->setText(t, text);
    }
    QRect rect() const override { return Live() ? inner_->rect() : QRect(); }
    QAccessible::Role role() const override { return Live() ? inner_->role() : QAccessible::NoRole; }
    QAccessible::State state() const override
    {
        if (Live()) return inner_->state();
        QAccessible::State gone;
        gone.invalid = true;
        return gone;
    }
    QColor foregroundColor() const override { return Live() ? inner_->foregroundColor() : QColor(); }
    QColor backgroundColor() const override { return Live() ? inner_->backgroundColor() : QColor(); }
    void virtual_hook(int id, void* data) override
    {
        if (Live()) inner_->virtual_hook(id, data);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        void* within = Live() ? inner_->interface_cast(t) : nullptr;
        if (!within) return nullptr;
        switch (t) {
        case QAccessible::ActionInterface: return static_cast<QAccessibleActionInterface*>(this);
        case QAccessible::TextInterface: return static_cast<QAccessibleTextInterface*>(this);
        case QAccessible::EditableTextInterface: return static_cast<QAccessibleEditableTextInterface*>(this);
        case QAccessible::ValueInterface: return static_cast<QAccessibleValueInterface*>(this);
        case QAccessible::TableInterface: return static_cast<QAccessibleTableInterface*>(this);
        case QAccessible::TableCellInterface: return static_cast<QAccessibleTableCellInterface*>(this);
        default: return within;   // read only: images, links
        }
    }

    // Actions.
    QStringList actionNames() const override { return inner_->actionInterface()->actionNames(); }
    QString localizedActionName(const QString& name) const override
    {
        return inner_->actionInterface()->localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override
    {
        return inner_->actionInterface()->localizedActionDescription(name);
    }
    void doAction(const QString& name) override
    {
        if (!Blocked()) inner_->actionInterface()->doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        return inner_->actionInterface()->keyBindingsForAction(name);
    }

    // Text: read freely; the caret and the selection stay while blocked.
    QAccessibleTextInterface* Text() const { return inner_->textInterface(); }
    void selection(int index, int* start, int* end) const override { Text()->selection(index, start, end); }
    int selectionCount() const override { return Text()->selectionCount(); }
    void addSelection(int start, int end) override
    {
        if (!Blocked()) Text()->addSelection(start, end);
    }
    void removeSelection(int index) override
    {
        if (!Blocked()) Text()->removeSelection(index);
    }
    void setSelection(int index, int start, int end) override
    {
        if (!Blocked()) Text()->setSelection(index, start, end);
    }
    int cursorPosition() const override { return Text()->cursorPosition(); }
    void setCursorPosition(int position) override
    {
        if (!Blocked()) Text()->setCursorPosition(position);
    }
    QString text(int start, int end) const override { return Text()->text(start, end); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        return Text()->textBeforeOffset(offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        return Text()->textAfterOffset(offset, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        return Text()->textAtOffset(offset, type, start, end);
    }
    int characterCount() const override { return Text()->characterCount(); }
    QRect characterRect(int offset) const override { return Text()->characterRect(offset); }
    int offsetAtPoint(const QPoint& point) const override { return Text()->offsetAtPoint(point); }
    void scrollToSubstring(int start, int end) override
    {
        if (!Blocked()) Text()->scrollToSubstring(start, end);
    }
    QString attributes(int offset, int* start, int* end) const override
    {
        return Text()->attributes(offset, start, end);
    }

    // Editing.
    void deleteText(int start, int end) override
    {
        if (!Blocked()) inner_->editableTextInterface()->deleteText(start, end);
    }
    void insertText(int offset, const QString& text) override
    {
        if (!Blocked()) inner_->editableTextInterface()->insertText(offset, text);
    }
    void replaceText(int start, int end, const QString& text) override
    {
        if (!Blocked()) inner_->editableTextInterface()->replaceText(start, end, text);
    }

    // Value.
    QVariant currentValue() const override { return inner_->valueInterface()->currentValue(); }
    void setCurrentValue(const QVariant& value) override
    {
        if (!Blocked()) inner_->valueInterface()->setCurrentValue(value);
    }
    QVariant maximumValue() const override { return inner_->valueInterface()->maximumValue(); }
    QVariant minimumValue() const override { return inner_->valueInterface()->minimumValue(); }
    QVariant minimumStepSize() const override { return inner_->valueInterface()->minimumStepSize(); }

    // Table: read freely; its selection stays while blocked.
    QAccessibleTableInterface* Table() const { return inner_->tableInterface(); }
    QAccessibleInterface* caption() const override { return Guarded(Table()->caption()); }
    QAccessibleInterface* summary() const override { return Guarded(Table()->summary()); }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        return Guarded(Table()->cellAt(row, column));
    }
    int selectedCellCount() const override { return Table()->selectedCellCount(); }
    QList<QAccessibleInterface*> selectedCells() const override { return AllGuarded(Table()->selectedCells()); }
    QString columnDescription(int column) const override { return Table()->columnDescription(column); }
    QString rowDescription(int row) const override { return Table()->rowDescription(row); }
    int selectedColumnCount() const override { return Table()->selectedColumnCount(); }
    int selectedRowCount() const override { return Table()->selectedRowCount(); }
    int columnCount() const override { return Table()->columnCount(); }
    int rowCount() const override { return Table()->rowCount(); }
    QList<int> selectedColumns() const override { return Table()->selectedColumns(); }
    QList<int> selectedRows() const override { return Table()->selectedRows(); }
    bool isColumnSelected(int column) const override { return Table()->isColumnSelected(column); }
    bool isRowSelected(int row) const override { return Table()->isRowSelected(row); }
    bool selectRow(int row) override { return !Blocked() && Table()->selectRow(row); }
    bool selectColumn(int column) override { return !Blocked() && Table()->selectColumn(column); }
    bool unselectRow(int row) override { return !Blocked() && Table()->unselectRow(row); }
    bool unselectColumn(int column) override { return !Blocked() && Table()->unselectColumn(column); }
    // A change of the model drops the cells it moved or removed, and with
    // them their guards.
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        Table()->modelChange(event);
        SweepItemGuards();
    }

    // A table's cell: read freely (its selection changes through actions).
    QAccessibleTableCellInterface* Cell() const { return inner_->tableCellInterface(); }
    bool isSelected() const override { return Cell()->isSelected(); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return AllGuarded(Cell()->columnHeaderCells()); }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return AllGuarded(Cell()->rowHeaderCells()); }
    int columnIndex() const override { return Cell()->columnIndex(); }
    int rowIndex() const override { return Cell()->rowIndex(); }
    int columnExtent() const override { return Cell()->columnExtent(); }
    int rowExtent() const override { return Cell()->rowExtent(); }
    QAccessibleInterface* table() const override { return Guarded(Cell()->table()); }

private:
    static QList<QAccessibleInterface*> AllGuarded(QList<QAccessibleInterface*> list)
    {
        for (QAccessibleInterface*& i : list) i = Guarded(i);
        return list;
    }
    // The interface an interface handed out by a guard stands for.
    static QAccessibleInterface* Within(const QAccessibleInterface* i)
    {
        auto* guard = dynamic_cast<const ModalGuard*>(i);
        return guard ? guard->inner_ : const_cast<QAccessibleInterface*>(i);
    }

    QAccessibleInterface* inner_;
    QAccessible::Id innerId_;
    QPointer<QObject> object_;
    bool owns_;
};

// The guards of items other interfaces made (cells, a control's items), by
// the id of the item each stands for.
QHash<QAccessible::Id, QAccessible::Id>& ItemGuards()
{
    static QHash<QAccessible::Id, QAccessible::Id> guards;
    return guards;
}

// The guards of items that have gone go too.
void SweepItemGuards()
{
    auto& guards = ItemGuards();
    for (auto it = guards.begin(); it != guards.end();) {
        const bool itemThere = QAccessible::accessibleInterface(it.key()) != nullptr;
        const bool guardThere = QAccessible::accessibleInterface(it.value()) != nullptr;
        if (itemThere && guardThere) {
            ++it;
            continue;
        }
        if (guardThere) QAccessible::deleteAccessibleInterface(it.value());
        it = guards.erase(it);
    }
}

QAccessibleInterface* Guarded(QAccessibleInterface* iface)
{
    if (!iface || dynamic_cast<ModalGuard*>(iface)) return iface;
    if (QObject* object = iface->object()) {
        if (object == QCoreApplication::instance()) return iface;   // the application acts on nothing
        QAccessibleInterface* current = QAccessible::queryAccessibleInterface(object);
        if (dynamic_cast<ModalGuard*>(current)) return current;
        if (current && object->isWidgetType()) {
            // Made by a factory asked before the guard's (one installed
            // since): it goes, with the id it may have been handed out by,
            // and is made again through the guard.
            KeepModalGuardFirst();
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
            current = QAccessible::queryAccessibleInterface(object);
            if (!current || dynamic_cast<ModalGuard*>(current)) return current;
        }
        // An object that is no widget (a menu's action): its interface is
        // read through a guard from now on.
        if (!current) QAccessible::uniqueId(current = iface);
        auto* guard = new ModalGuard(current, true);
        QAccessible::registerAccessibleInterface(guard);
        return guard;
    }
    auto& guards = ItemGuards();
    const QAccessible::Id item = QAccessible::uniqueId(iface);
    if (auto it = guards.constFind(item); it != guards.constEnd())
        if (QAccessibleInterface* guard = QAccessible::accessibleInterface(it.value())) return guard;
    static qsizetype sweepAt = 256;
    if (guards.size() >= sweepAt) {
        SweepItemGuards();
        sweepAt = std::max<qsizetype>(256, 2 * guards.size());
    }
    auto* guard = new ModalGuard(iface, false);
    guards.insert(item, QAccessible::registerAccessibleInterface(guard));
    return guard;
}

// Asked first for every widget: its own interface is made by the factories
// below this one (Qt's and the program's), then read through the guard.
QAccessibleInterface* ModalGuardFactory(const QString&, QObject* object)
{
    static QObject* making = nullptr;   // the widget whose own interface is being made
    if (!object || !object->isWidgetType() || object == making) return nullptr;
    QObject* const before = std::exchange(making, object);
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
    making = before;
    return inner ? new ModalGuard(inner, true) : nullptr;
}

// The guard is the factory asked first, also before those installed after it
// (a chart's, a control library's): it is moved back on top whenever a
// widget is polished or a window shown. An interface a later factory made
// meanwhile is read through a guard once one is handed out (Guarded).
void KeepModalGuardFirst()
{
    QAccessible::removeFactory(ModalGuardFactory);
    QAccessible::installFactory(ModalGuardFactory);
}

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
    // A picture view is an image, whatever it is built on; so is the area
    // that scrolls one (the keyboard's stop on the picture).
    if (className == QLatin1String("platform::PictureBuffer")) {
        auto* w = qobject_cast<QWidget*>(object);
        return w ? new QAccessibleWidget(w, QAccessible::Graphic) : nullptr;
    }
    if (auto* area = qobject_cast<QWidget*>(object); area && area->property(kPictureArea).toBool())
        return new QAccessibleWidget(area, QAccessible::Graphic);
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
        if (e->type() == QEvent::Polish) {
            // While assistive technology reads the program, the widget's
            // interface is read through the guard from the start, whatever
            // factory made one for it before.
            KeepModalGuardFirst();
            if (QAccessible::isActive() && receiver->isWidgetType())
                Guarded(QAccessible::queryAccessibleInterface(receiver));
        }
        if (e->type() == QEvent::Show) {
            if (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow()) KeepModalGuardFirst();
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
    KeepModalGuardFirst();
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
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&box)) {
        auto* guard = dynamic_cast<ModalGuard*>(made);
        if (!dynamic_cast<LabelledLineEdit*>(guard ? guard->inner() : made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

void MarkPictureArea(QWidget& area)
{
    InstallAccessibility();
    area.setProperty(kPictureArea, true);
    // An interface made before (its name set, say) is made again as an image.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&area))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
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
