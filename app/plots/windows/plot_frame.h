#pragma once
// The frame the four plot windows share: the chart, the command buttons
// (Print, Save, Close, Show Options), the options panel (header, footer,
// legend, axis titles and numbers, font sizes) and their handlers, which act
// on the window's 3D or 2D chart. Each window adds its own controls to
// `fixedArea` (always visible) or `panel` (shown with the options).
//
// The frame also keeps the result the window's chart was built on (see
// plot_result.h): the window's redraws, Save, Print, legends and picks take
// it from here, never from the shared model. When the main window's result
// is withdrawn or replaced, every open plot window closes (WithdrawPlots).
//
// And it keeps the window's titles, which belong to that result: the chart's
// header and footer are the result's automatic titles (its data set name; the
// 3D and contour footer its figure) unless the user typed a title into the
// box for that very result. Text the program writes into a box is never taken
// as typed; a title typed for one result is never shown on another's chart
// (ShowTitles).
#include "plots/builders/plot_result.h"
#include "plots/charts/chart2d.h"
#include "plots/charts/chart3d.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <string>

namespace plots {

enum class PlotKind { Contour, Surface, Diagonal, Chord };

class PlotFrame : public QObject {
    Q_OBJECT
public:
    // Exactly one of chart3d and chart2d is given; chartWidget shows it.
    // close is the window's own Close procedure: the Close button and the
    // window's close box run it (see PlotWindowBehaviour).
    PlotFrame(QWidget* window, PlotKind kind, charts::Chart3D* chart3d, charts::Chart2D* chart2d,
              QWidget* chartWidget, std::function<void()> close);

    PlotKind kind() const { return kind_; }

    // The result the chart shows; null before the first build and after the
    // main window's result was withdrawn.
    const PlotResult* result() const { return result_.get(); }
    const PlotResultPtr& resultPtr() const { return result_; }
    void SetResult(PlotResultPtr result) { result_ = std::move(result); }
    // The boxes and the chart show the titles of the window's result: each
    // the title typed for that result, else (nothing typed for it, or the box
    // emptied) the result's automatic title. Every build of the chart ends
    // with it (the builders write the automatic titles), as do Enter in a
    // title box, leaving it, Save, Print and the main window's plot commands.
    void ShowTitles();
    // While not empty, the chart's header shows this guide (the chord pick's
    // prompt) where the automatic title would stand; a title typed for the
    // result still shows. The header box keeps the title.
    void SetHeaderPrompt(const QString& prompt) { headerPrompt_ = prompt; }
    // A header typed earlier gives way to the automatic one (the chord
    // window's header is that of each new chord's build).
    void ForgetTypedHeader() { typedHeader_ = TypedTitle{}; }
    // Runs when the window is closed because its result was withdrawn,
    // before it hides (the contour window ends a chord pick there).
    std::function<void()> onWithdraw;
    // Lets go of the result; a shown window closes. True when it was shown.
    bool Withdraw();
    std::string suffix() const;   // "_ctr", "_3D", "_dia", "_crd"

    QPushButton* cmdPrint;
    QPushButton* cmdSave;
    QPushButton* cmdClose;
    QPushButton* cmdCustomize;
    QWidget* fixedArea;           // window controls outside the panel
    QVBoxLayout* fixedLayout;
    QWidget* panel;               // the options panel
    QVBoxLayout* panelLayout;
    QLabel* lblDisplay;
    QCheckBox* chkHeader;
    QLineEdit* txtHeader;
    QCheckBox* chkFooter;
    QLineEdit* txtFooter;
    QCheckBox* chkLegend = nullptr;     // not on the chord window
    QCheckBox* chkXLabel;
    QCheckBox* chkYLabel;
    QCheckBox* chkZLabel = nullptr;     // 3D window only
    QCheckBox* chkXValues;
    QCheckBox* chkYValues;
    QLabel* lblLabelSize;
    QLineEdit* txtLabelSize;
    QLabel* lblTickSize = nullptr;      // 3D charts only
    QLineEdit* txtTickSize = nullptr;

    // Handler families.
    void chkHeader_Click();
    void chkFooter_Click();
    void chkLegend_Click();
    void chkXLabel_Click();
    void chkYLabel_Click();
    void chkXValues_Click();
    void chkYValues_Click();
    void txtHeader_Apply();
    void txtFooter_Apply();
    void txtLabelSize_Apply();
    void txtTickSize_Apply();
    void cmdCustomize_Click();
    void cmdPrint_Click();
    void cmdSave_Click();

    // The options panel is open.
    bool panelShown() const { return !panel->isHidden(); }
    // Text boxes select their whole text on focus; Enter and leaving apply them.
    void WireTextBox(QLineEdit* box, std::function<void()> apply);

    // Axis titles of the X and Y check boxes for the sample size the chart was built with.
    QString XTitle() const;
    QString YTitle() const;
    // The displacement units of the window's result.
    std::string ZUnits() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The steps of construction: the command buttons, the options panel's
    // controls, their design state, and their handlers.
    void BuildButtons(QWidget* side, QVBoxLayout* sideLayout);
    void BuildPanel();
    void ShowDesignState();
    void WireHandlers(std::function<void()> close);
    bool Is3D() const { return chart3d_ != nullptr; }
    void SetAxisTitle(int axis, const QString& title);
    int TitleFontSize() const;
    int NumberFontSize() const;

    QWidget* window_;
    PlotKind kind_;
    charts::Chart3D* chart3d_;
    charts::Chart2D* chart2d_;
    charts::ChartBase* chart_;    // whichever of the two is given
    PlotResultPtr result_;
    std::vector<std::pair<QLineEdit*, std::function<void()>>> boxes_;

    // A header or footer as the user typed it, and the result it was typed
    // for (0: nothing typed).
    struct TypedTitle {
        QString text;
        uint64_t result = 0;
    };
    TypedTitle typedHeader_, typedFooter_;
    QString headerPrompt_;
    bool writingBox_ = false;   // the program, not the user, changes a box's text
    // A change of the box's text that the program did not make is typed for
    // the window's result (or, with none shown, for the main window's).
    void WatchTitleBox(QLineEdit* box, TypedTitle* typed);
    // The text typed for the window's result, or null.
    const QString* TypedForResult(const TypedTitle& typed) const;
    // The result's automatic header (true) or footer.
    QString AutomaticTitle(bool header) const;
    void ShowTitle(QLineEdit* box, const TypedTitle& typed, bool header);
};

// The main window's result with its option boxes, as the plot commands
// build on it: one object for every window built on the same result and
// boxes; nullptr when there is no result.
PlotResultPtr CurrentPlotResult();
// The main window's result was withdrawn or replaced: every plot window lets
// go of its result and the open ones close (without taking the focus from
// the window the user works in).
void WithdrawPlots();

// The steps every plot window's Close shares: hide, show the taskbar, focus the main window.
void HidePlotWindow(QWidget* window);

// The smallest plot window (less where the screen is smaller).
QSize PlotWindowMinimumSize();

// Opens a plot window maximised each time it is shown, gives it a restored
// size centred on the screen and a minimum size, and turns its close box
// into Close.
class PlotWindowBehaviour : public QObject {
public:
    PlotWindowBehaviour(QWidget* window, std::function<void()> close);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> close_;
};

} // namespace plots
