#pragma once
// Small builders for the controls of the program's windows: each control gets
// the object name its window and tests look it up by, and boxes without a
// caption get the accessible name of the label beside them; and a watch that
// lets a window size a part from what its controls need in the font of the
// moment.
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

namespace gui {

// A captioned control (label, button, check box, ...) named `name`.
template <typename W>
W* Make(QWidget* parent, const char* name, const QString& text)
{
    auto* w = new W(text, parent);
    w->setObjectName(name);
    return w;
}

inline QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& accessible)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAccessibleName(accessible);
    return e;
}

inline QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items, const QString& accessible)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setAccessibleName(accessible);
    c->addItems(items);
    return c;
}

// Runs `fit` each time the layout of the widget it watches is asked to take
// in a change (a larger font, a caption changed), just before it does: a part
// sized by code from its controls' needs is sized again. A control placed by
// code, with no layout, watches its font instead (QEvent::FontChange).
//     panel->installEventFilter(new LayoutRequestWatch(panel, [this] { Fit(); }));
class LayoutRequestWatch : public QObject {
public:
    LayoutRequestWatch(QObject* parent, std::function<void()> fit, QEvent::Type on = QEvent::LayoutRequest)
        : QObject(parent), fit_(std::move(fit)), on_(on)
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == on_) fit_();
        return false;
    }

private:
    std::function<void()> fit_;
    QEvent::Type on_;
};

} // namespace gui
