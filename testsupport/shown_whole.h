#pragma once
// Whether a window shows its captions whole: the buttons, check boxes, radio
// buttons, labels and group titles shown in it that are given less room than
// their text needs in their own font, so that a part of the text is cut off.
// Header only, like offscreen_app.h.
#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <string>
#include <vector>

namespace testsupport {

// "chkHeader 70x20 needs 78x20" for each caption shown cut, "lblLoading is
// covered by ProgressBar1" for one a control placed over it hides in part;
// "" when none. A label that wraps or elides its text, or shows no text, is
// not a caption of fixed size and is left out.
inline std::string CutCaptions(QWidget* window)
{
    std::string out;
    // A control shown above `w` (a later sibling, as raise() orders them)
    // over the room its text needs.
    auto coveredBy = [window](QWidget* w, QSize needs) -> QWidget* {
        QWidget* parent = w->parentWidget();
        if (!parent) return nullptr;
        const QRect text(w->pos(), needs.boundedTo(w->size()));
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i)
            if (auto* s = qobject_cast<QWidget*>(siblings[i]);
                s && !s->isWindow() && s->isVisibleTo(window) && s->geometry().intersects(text))
                return s;
        return nullptr;
    };
    auto check = [&](QWidget* w, QSize needs) {
        if (!w->isVisibleTo(window)) return;
        if (QWidget* over = coveredBy(w, needs))
            out += w->objectName().toStdString() + " is covered by " + over->objectName().toStdString() + "\n";
        if (w->width() >= needs.width() && w->height() >= needs.height()) return;
        out += w->objectName().toStdString() + " " + std::to_string(w->width()) + "x" + std::to_string(w->height()) +
               " needs " + std::to_string(needs.width()) + "x" + std::to_string(needs.height()) + "\n";
    };
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty()) check(b, b->sizeHint());
    for (QLabel* l : window->findChildren<QLabel*>())
        if (!l->text().isEmpty() && !l->wordWrap() && l->textFormat() != Qt::RichText && l->pixmap().isNull())
            check(l, l->sizeHint());
    // A group's title, with the frame around what the group holds.
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (!g->title().isEmpty()) check(g, g->minimumSizeHint());
    return out;
}

// Lays `window` out now, as the event loop does after a change of font or
// content: the changes posted to its controls are taken in, and a layout
// that takes in a change may ask its window's layout to take in the next
// one, so the posted events are handled until no size changes.
inline void LayOut(QWidget* window)
{
    const auto sizes = [window] {
        std::vector<QRect> out{window->geometry()};
        for (QWidget* w : window->findChildren<QWidget*>()) out.push_back(w->geometry());
        return out;
    };
    for (auto before = sizes();;) {
        QCoreApplication::sendPostedEvents();
        // Outer layouts first: each gives its controls their sizes, which
        // the controls' own layouts then take in.
        std::vector<QWidget*> holders{window};
        for (QWidget* w : window->findChildren<QWidget*>()) holders.push_back(w);
        for (QWidget* w : holders)
            if (w->layout()) w->layout()->activate();
        const auto after = sizes();
        if (after == before) return;
        before = after;
    }
}

// The application's font at `percent` of its size while alive, as a display
// set to larger fonts gives it (125: the "LARGE Fonts" of 120 dots per inch
// against 96).
class LargerFont {
public:
    explicit LargerFont(int percent) : before_(QApplication::font())
    {
        QFont f = before_;
        if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * percent / 100.0);
        else f.setPixelSize(f.pixelSize() * percent / 100);
        QApplication::setFont(f);
    }
    ~LargerFont() { QApplication::setFont(before_); }
    LargerFont(const LargerFont&) = delete;
    LargerFont& operator=(const LargerFont&) = delete;

private:
    QFont before_;
};

// The program's font, then fonts the user may give it once its windows are
// made: a bolder one at the same size and one half as large again. The
// program's font comes back at the end of the scope.
class FontsGivenLater {
public:
    FontsGivenLater() : before_(QApplication::font())
    {
        QFont bold = before_, larger = before_;
        bold.setBold(true);
        if (larger.pointSizeF() > 0) larger.setPointSizeF(larger.pointSizeF() * 1.5);
        else larger.setPixelSize(larger.pixelSize() * 3 / 2);
        fonts_ = {before_, bold, larger};
    }
    ~FontsGivenLater() { QApplication::setFont(before_); }
    FontsGivenLater(const FontsGivenLater&) = delete;
    FontsGivenLater& operator=(const FontsGivenLater&) = delete;

    const std::vector<QFont>& fonts() const { return fonts_; }

private:
    QFont before_;
    std::vector<QFont> fonts_;
};

} // namespace testsupport
