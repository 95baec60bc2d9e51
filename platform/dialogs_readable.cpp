// Names for the scroll bars Qt adds to scrolled views, and captions, labels
// and keys for the file, folder and print dialogs Qt builds for the program.
#include "platform/dialogs_readable.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSet>

#include <cstring>

namespace platform {
namespace {

const QAbstractScrollArea* ViewOf(const QScrollBar& bar)
{
    for (const QWidget* p = bar.parentWidget(); p; p = p->parentWidget())
        if (auto* view = qobject_cast<const QAbstractScrollArea*>(p))
            return view->verticalScrollBar() == &bar || view->horizontalScrollBar() == &bar ? view : nullptr;
    return nullptr;
}

// A scroll bar as Qt reads one (its role, its value and range), named when
// it is read (ScrollBarName): the view it scrolls may be named, or renamed,
// after the bar was made.
class NamedScrollBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit NamedScrollBar(QScrollBar* bar) : QAccessibleWidget(bar, QAccessible::ScrollBar)
    {
        addControllingSignal(QStringLiteral("valueChanged(int)"));
    }
    QScrollBar* bar() const { return static_cast<QScrollBar*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return bar()->accessibleName().isEmpty() ? ScrollBarName(*bar()) : bar()->accessibleName();
        if (t == QAccessible::Value) return QString::number(bar()->value());
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override { return bar()->value(); }
    void setCurrentValue(const QVariant& value) override
    {
        if (bar()->isEnabled()) bar()->setValue(value.toInt());
    }
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }
};

QAccessibleInterface* ScrollBarFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QScrollBar")) return nullptr;
    auto* bar = qobject_cast<QScrollBar*>(object);
    return bar ? new NamedScrollBar(bar) : nullptr;
}

// A dialog Qt builds (QFileDialog, QPrintDialog and the dialogs they open),
// not one of the program's own, whose classes live in its namespaces.
bool BuiltByQt(const QDialog& dialog)
{
    const char* name = dialog.metaObject()->className();
    return name[0] == 'Q' && !std::strchr(name, ':');
}

bool IsBox(const QWidget* w)
{
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

// The first box in a cell of a layout (a box, or a row that holds one).
QWidget* FirstBox(QLayoutItem* item)
{
    if (!item) return nullptr;
    if (QWidget* w = item->widget()) return IsBox(w) ? w : nullptr;
    if (QLayout* inner = item->layout())
        for (int i = 0; i < inner->count(); ++i)
            if (QWidget* box = FirstBox(inner->itemAt(i))) return box;
    return nullptr;
}

// The box that follows `caption` in its row of the layout holding it.
QWidget* BoxBeside(QLabel& caption, QDialog& dialog)
{
    for (QLayout* layout : dialog.findChildren<QLayout*>()) {
        const int at = layout->indexOf(&caption);
        if (at < 0) continue;
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            for (int c = column + columns; c < grid->columnCount(); ++c)
                if (QWidget* box = FirstBox(grid->itemAtPosition(row, c))) return box;
        } else if (auto* line = qobject_cast<QBoxLayout*>(layout);
                   line && (line->direction() == QBoxLayout::LeftToRight || line->direction() == QBoxLayout::RightToLeft)) {
            for (int i = at + 1; i < line->count(); ++i)
                if (QWidget* box = FirstBox(line->itemAt(i))) return box;
        }
        return nullptr;
    }
    return nullptr;
}

// The keys the captions of `dialog` already take.
QSet<int> KeysTaken(QDialog& dialog)
{
    QSet<int> taken;
    auto take = [&taken](const QString& caption) {
        const QKeySequence key = QKeySequence::mnemonic(caption);
        if (!key.isEmpty()) taken.insert(key[0].toCombined());
    };
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) take(b->text());
    for (QLabel* l : dialog.findChildren<QLabel*>()) take(l->text());
    for (QGroupBox* g : dialog.findChildren<QGroupBox*>()) take(g->title());
    return taken;
}

// `caption` with a key of its own: the first letter of a word that no other
// caption takes, else any such letter; unchanged when it has a key already
// or every letter is taken.
QString WithFreeKey(const QString& caption, QSet<int>& taken)
{
    if (!QKeySequence::mnemonic(caption).isEmpty()) return caption;
    for (const bool wordStartsOnly : {true, false}) {
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (caption[i] == QLatin1Char('&')) {
                ++i;   // "&&" shows one '&'
                continue;
            }
            const bool wordStart = i == 0 || !caption[i - 1].isLetterOrNumber();
            if (!caption[i].isLetterOrNumber() || (wordStartsOnly && !wordStart)) continue;
            QString keyed = caption;
            keyed.insert(i, QLatin1Char('&'));
            const int key = QKeySequence::mnemonic(keyed)[0].toCombined();
            if (taken.contains(key)) continue;
            taken.insert(key);
            return keyed;
        }
    }
    return caption;
}

// The boxes Qt shows with no caption at all get one beside them, saying what
// they choose, tied to them and with a key of its own.
void CaptionUncaptionedBoxes(QDialog& dialog, QSet<int>& taken)
{
    static const struct {
        const char* objectName;
        const char* caption;
    } uncaptioned[] = {
        {"unitCombo", QT_TRANSLATE_NOOP("platform", "Units:")},   // the page setup's unit of sizes and margins
    };
    for (const auto& u : uncaptioned) {
        for (QComboBox* box : dialog.findChildren<QComboBox*>(QLatin1String(u.objectName))) {
            bool captioned = false;
            for (QLabel* l : dialog.findChildren<QLabel*>()) captioned = captioned || l->buddy() == box;
            if (captioned || !box->parentWidget()) continue;
            for (QBoxLayout* line : box->parentWidget()->findChildren<QBoxLayout*>()) {
                const int at = line->indexOf(box);
                if (at < 0) continue;
                auto* caption = new QLabel(WithFreeKey(QCoreApplication::translate("platform", u.caption), taken),
                                           box->parentWidget());
                caption->setBuddy(box);
                line->insertWidget(at, caption);
                break;
            }
        }
    }
}

bool OnlyPunctuation(const QString& caption)
{
    for (QChar c : caption)
        if (c.isLetterOrNumber()) return false;
    return true;
}

// Makes the dialogs Qt builds readable as they come up.
class ReadableControlsWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show) return false;
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && BuiltByQt(*dialog)) MakeDialogReadable(*dialog);
        return false;
    }
};

} // namespace

void InstallReadableQtControls()
{
    static const bool named = [] {
        QAccessible::installFactory(ScrollBarFactory);
        return true;
    }();
    (void)named;
    static QPointer<QObject> watch;   // one for the application
    if (!qApp || watch) return;
    watch = new ReadableControlsWatch(qApp);
    qApp->installEventFilter(watch);
}

QString ScrollBarName(const QScrollBar& bar)
{
    const bool vertical = bar.orientation() == Qt::Vertical;
    QString view;
    if (const QAbstractScrollArea* area = ViewOf(bar)) {
        view = area->accessibleName();
        if (view.isEmpty())
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<QAbstractScrollArea*>(area)))
                view = a->text(QAccessible::Name);
    }
    if (view.isEmpty())
        return vertical ? QCoreApplication::translate("platform", "Vertical")
                        : QCoreApplication::translate("platform", "Horizontal");
    return view + (vertical ? QCoreApplication::translate("platform", ", vertical")
                            : QCoreApplication::translate("platform", ", horizontal"));
}

void MakeDialogReadable(QDialog& dialog)
{
    QSet<int> taken = KeysTaken(dialog);
    // A browse button showing only "..." reads, and shows, what it does.
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        if (!b->text().isEmpty() && OnlyPunctuation(b->text()))
            b->setText(QCoreApplication::translate("platform", "Browse..."));
    // Each caption beside a box labels it (the caption's key reaches it).
    for (QLabel* caption : dialog.findChildren<QLabel*>()) {
        if (caption->buddy() || caption->text().isEmpty()) continue;
        if (QWidget* box = BoxBeside(*caption, dialog)) {
            caption->setBuddy(box);
            caption->setText(WithFreeKey(caption->text(), taken));
        }
    }
    CaptionUncaptionedBoxes(dialog, taken);
    // The buttons outside the dialog's own row (Return and Escape reach those).
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        if (!b->text().isEmpty() && !qobject_cast<QDialogButtonBox*>(b->parentWidget()))
            b->setText(WithFreeKey(b->text(), taken));
}

} // namespace platform
