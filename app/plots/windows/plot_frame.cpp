/*
 * Provides the frame that every plot window shares, and the plumbing around it. A PlotFrame puts
 * the chart beside a side column with Print, Save, Close and Show Options buttons, a fixed area
 * the window fills, and a hidden options panel. The panel's boxes drive the chart's titles,
 * legend, axis labels, axis values and font sizes. Each frame holds its own result; ShowTitles
 * writes the header and footer from that result unless the user typed a title for that same
 * result. CurrentPlotResult reuses one cached result while the data and boxes are unchanged.
 * WithdrawPlots is registered as the core's withdrawal listener: it drops the cache and hides
 * every visible plot window.
 */
#include "plot_frame.h"

#include "plot_print.h"
#include "plot_rules.h"
#include "plot_windows.h"

#include "app/core/gui/frm_analysis.h"
#include "app/core/gui/named_controls.h"
#include "app/core/model/model.h"
#include "app/core/reset.h"
#include "app/core/runtime.h"
#include "platform/accessibility.h"
#include "platform/commandguards.h"
#include "platform/dialogs.h"
#include "platform/guiservices.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/pathtext.h"
#include "platform/qtext.h"
#include "platform/taskbar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace plots {
namespace {

using platform::Q;
using platform::S;

// The two captions of the options button; Alt+O works both.
const QString kShowOptions = QStringLiteral("Show &Options");
const QString kHideOptions = QStringLiteral("Hide &Options");

// A control with its code name. Its accessible name is what the user sees:
// a captioned control's own caption (read by the accessibility layer, so it
// follows caption changes such as "Show Options" / "Hide Options"), an
// unlabelled text box the caption beside it.
template <typename W>
W* Named(W* w, const char* name, const QString& beside = QString())
{
    // The accessible name is set only when a caption beside the control is given. Captioned
    // controls keep the name that is read from their own caption.
    w->setObjectName(name);
    if (!beside.isEmpty()) w->setAccessibleName(beside);
    return w;
}

} // namespace

namespace {

// Every plot window's frame, for WithdrawPlots.
std::vector<QPointer<PlotFrame>>& Frames()
{
    // Frames add themselves here. A QPointer turns null when its frame is destroyed, and
    // WithdrawPlots skips those entries.
    static std::vector<QPointer<PlotFrame>> frames;
    return frames;
}

// The result that CurrentPlotResult hands out; it is emptied by WithdrawPlots.
PlotResultPtr gCurrentResult;

// Every option box the result was built with must match for the cached result to be reused.
bool SameBoxes(const OptionBoxes& a, const OptionBoxes& b)
{
    return a.rotation == b.rotation && a.sampleWidth == b.sampleWidth && a.sampleHeight == b.sampleHeight &&
           a.zMin == b.zMin && a.zMax == b.zMax;
}

bool SameFacts(const ResultFacts& a, const ResultFacts& b)
{
    return a.dataSetName == b.dataSetName && a.zRange == b.zRange && a.minZ == b.minZ && a.maxZ == b.maxZ &&
           a.zFormat == b.zFormat && a.zUnits == b.zUnits && a.xyUnits == b.xyUnits;
}

} // namespace

PlotResultPtr CurrentPlotResult()
{
    const OptionBoxes boxes = MainWindowBoxes();
    // The one taken last serves every window built on the same result and
    // boxes; WithdrawPlots forgets it when the result goes.
    const auto& m = model::images.ResultMatrix;
    // Reuse needs the same result identity, option boxes, model facts and matrix size. For
    // example, a changed rotation box makes TakePlotResult run again.
    const bool same = gCurrentResult && gCurrentResult->id == core::ResultIdentity() &&
                      SameBoxes(gCurrentResult->boxes, boxes) &&
                      SameFacts(gCurrentResult->facts, ModelFacts()) && gCurrentResult->result.cols() == m.cols() &&
                      gCurrentResult->result.rows() == m.rows();
    if (!same) gCurrentResult = TakePlotResult(boxes);
    return gCurrentResult;
}

void WithdrawPlots()
{
    // The cache goes first, so no window drawn from now on gets the withdrawn result.
    gCurrentResult.reset();
    bool closed = false;
    for (const QPointer<PlotFrame>& f : Frames())
        if (f && f->Withdraw()) closed = true;
    // The taskbar is shown once, and only when some window was actually hidden.
    if (closed) platform::ShowTaskbar();
}

bool PlotFrame::Withdraw()
{
    // The result is dropped even for a hidden window, so Draw on a later showing finds no result
    // and draws nothing.
    result_.reset();
    if (!window_->isVisible()) return false;
    // onWithdraw runs before the window hides; the contour window uses it to end its chord pick.
    if (onWithdraw) onWithdraw();
    window_->hide();
    return true;
}

void HidePlotWindow(QWidget* window)
{
    // After hiding, the taskbar comes back, and a visible analysis window is raised and given the
    // focus.
    window->hide();
    platform::ShowTaskbar();
    if (gui::frmAnalysisExists()) {
        gui::FrmAnalysis& a = gui::frmAnalysis();
        if (a.isVisible()) {
            platform::BringToFront(a);
            a.setFocus();
        }
    }
}

QSize PlotWindowMinimumSize() { return QSize(720, 480); }

PlotWindowBehaviour::PlotWindowBehaviour(QWidget* window, std::function<void()> close)
    : QObject(window), close_(std::move(close))
{
    window->installEventFilter(this);
    // The restored window: most of the screen, centred, its title bar on
    // screen; below the minimum size the chart's texts no longer fit.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // Without any screen, the area is taken as 1024 x 768 at the origin.
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The minimum is cut down to the available area, so the window still fits on a small screen.
    const QSize minimum = PlotWindowMinimumSize().boundedTo(avail.size());
    window->setMinimumSize(minimum);
    // The restored size is 80% of the area, no less than the minimum and no more than the area.
    // For example, 1920 x 1040 available gives 1536 x 832, centred.
    const QSize normal = (QSizeF(avail.size()) * 0.8).toSize().expandedTo(minimum).boundedTo(avail.size());
    window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, normal, avail));
}

bool PlotWindowBehaviour::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Close) {
        // The close box runs the window's Close instead of unloading it.
        event->ignore();
        if (close_) close_();
        return true;
    }
    if (event->type() == QEvent::Show && !(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        // Every showing opens maximised (set before the window is mapped, so
        // it never flashes at its restored size); a Restore afterwards is
        // left alone, so the window returns to its restored size and place.
        w->setWindowState(w->windowState() | Qt::WindowMaximized);
    }
    // Other events go on to the window unchanged.
    return false;
}

PlotFrame::PlotFrame(QWidget* window, PlotKind kind, charts::Chart3D* chart3d, charts::Chart2D* chart2d,
                     QWidget* chartWidget, std::function<void()> close)
    : QObject(window), window_(window), kind_(kind), chart3d_(chart3d), chart2d_(chart2d),
      chart_(chart3d ? static_cast<charts::ChartBase*>(chart3d) : chart2d)
{
    // The behaviour object is parented to the window, so it is deleted along with the window.
    new PlotWindowBehaviour(window, close);
    auto* outer = new QHBoxLayout(window);
    outer->setContentsMargins(4, 4, 4, 4);
    // Stretch 1 gives all extra width to the chart; the side column keeps the width that fitSide
    // sets.
    outer->addWidget(chartWidget, 1);
    auto* side = new QWidget(window);
    side->setObjectName("sidePanel");
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(side);

    // The side column holds, in order: the buttons, the window's fixed area, the options panel,
    // and a stretch that pushes them all to the top.
    BuildButtons(side, sideLayout);
    fixedArea = new QWidget(side);
    fixedLayout = new QVBoxLayout(fixedArea);
    fixedLayout->setContentsMargins(0, 6, 0, 6);
    sideLayout->addWidget(fixedArea);
    panel = new QWidget(side);
    panel->setObjectName("OptionsPanel");
    panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(panel);
    sideLayout->addStretch(1);
    BuildPanel();
    // The panel starts hidden, which matches the Show Options caption.
    panel->hide();
    // The side is as wide as its widest caption needs in the font of the
    // moment, the options' included while they are hidden, and never
    // narrower than its design: the chart keeps its width when the options
    // show, and no caption is cut.
    const auto fitSide = [side, this] {
        constexpr int kDesignWidth = 236;
        side->setFixedWidth(
            std::max({kDesignWidth, side->minimumSizeHint().width(), panel->minimumSizeHint().width()}));
    };
    side->installEventFilter(new gui::LayoutRequestWatch(side, fitSide));
    panel->installEventFilter(new gui::LayoutRequestWatch(panel, fitSide));
    // Fitted once now; the hidden panel's captions already count.
    fitSide();
    // The boxes are ticked before the handlers are wired, so ticking them makes no chart changes.
    ShowDesignState();
    WireHandlers(std::move(close));
    // Registered so WithdrawPlots reaches this frame.
    Frames().push_back(this);
    // Each new frame sets the same listener, WithdrawPlots, again.
    core::SetResultWithdrawnListener(WithdrawPlots);
}

void PlotFrame::BuildButtons(QWidget* side, QVBoxLayout* sideLayout)
{
    // The object names follow the window kind, so each window's button fields keep their names.
    // Any kind not named falls through to the chord names.
    const char* printName = kind_ == PlotKind::Contour    ? "cmdPrintCntr"
                            : kind_ == PlotKind::Surface  ? "cmdPrint3D"
                            : kind_ == PlotKind::Diagonal ? "cmdPrintDiag"
                                                          : "cmdPrintChord";
    const char* saveName = kind_ == PlotKind::Surface ? "cmdSave3DChart" : kind_ == PlotKind::Diagonal ? "cmdSave2DChart" : "cmdSave";
    auto* buttons = new QGridLayout;
    cmdPrint = Named(new QPushButton("&Print", side), printName);
    cmdSave = Named(new QPushButton("&Save", side), saveName);
    cmdClose = Named(new QPushButton("&Close", side), "cmdClose");
    cmdCustomize = Named(new QPushButton(kShowOptions, side), "cmdCustomize");
    // Not auto-default, so focusing a button does not make it the window's default button.
    for (QPushButton* b : {cmdPrint, cmdSave, cmdClose, cmdCustomize}) b->setAutoDefault(false);
    buttons->addWidget(cmdPrint, 0, 0);
    buttons->addWidget(cmdSave, 0, 1);
    buttons->addWidget(cmdClose, 1, 0);
    buttons->addWidget(cmdCustomize, 1, 1);
    sideLayout->addLayout(buttons);
}

void PlotFrame::BuildPanel()
{
    lblDisplay = Named(new QLabel("Display:", panel), "lblDisplay");
    panelLayout->addWidget(lblDisplay);
    // A title row: the check box that shows the title is also the caption
    // of its text box (read as its label; its mnemonic stays the check box's).
    // The rows share their columns: the boxes line up after the wider
    // caption, 70 pixels or what a larger font needs to show it whole.
    auto* titles = new QGridLayout;
    auto row = [titles](int r, QCheckBox* c, QLineEdit* e) {
        platform::LabelBy(*e, *c);
        c->setMinimumWidth(70);
        titles->addWidget(c, r, 0);
        titles->addWidget(e, r, 1);
    };
    chkHeader = Named(new QCheckBox("&Header", panel), "chkHeader");
    txtHeader = Named(new QLineEdit(panel), "txtHeader", "Header");
    row(0, chkHeader, txtHeader);
    chkFooter = Named(new QCheckBox("&Footer", panel), "chkFooter");
    txtFooter = Named(new QLineEdit(panel), "txtFooter", "Footer");
    row(1, chkFooter, txtFooter);
    titles->setColumnStretch(1, 1);
    panelLayout->addLayout(titles);
    auto* checks = new QGridLayout;
    int r = 0;
    // The chord window gets no legend box, and later code tests chkLegend before using it.
    if (kind_ != PlotKind::Chord) {
        chkLegend = Named(new QCheckBox("Show &Legend", panel), "chkLegend");
        checks->addWidget(chkLegend, r++, 0, 1, 2);
    }
    chkXLabel = Named(new QCheckBox("&X Label", panel), "chkXLabel");
    chkYLabel = Named(new QCheckBox("&Y Label", panel), "chkYLabel");
    chkXValues = Named(new QCheckBox("X &Values", panel), "chkXValues");
    chkYValues = Named(new QCheckBox("Y Val&ues", panel), "chkYValues");
    checks->addWidget(chkXLabel, r, 0);
    checks->addWidget(chkXValues, r++, 1);
    checks->addWidget(chkYLabel, r, 0);
    checks->addWidget(chkYValues, r++, 1);
    // Only the surface window gets a Z label box.
    if (kind_ == PlotKind::Surface) {
        chkZLabel = Named(new QCheckBox("&Z Label", panel), "chkZLabel");
        checks->addWidget(chkZLabel, r++, 0);
    }
    panelLayout->addLayout(checks);
    auto sizeRow = [this](QLabel* l, QLineEdit* e) {
        l->setBuddy(e);
        auto* h = new QHBoxLayout;
        h->addWidget(l, 1);
        // Each size box is a fixed 56 pixels wide beside its stretching caption.
        e->setFixedWidth(56);
        h->addWidget(e);
        panelLayout->addLayout(h);
    };
    lblLabelSize = Named(new QLabel("Ax&is Label Size", panel), "lblLabelSize");
    txtLabelSize = Named(new QLineEdit(panel), "txtLabelSize", "Axis Label Size");
    sizeRow(lblLabelSize, txtLabelSize);
    // The axis number size exists only on 3D charts, and txtTickSize is tested before each use.
    if (Is3D()) {
        lblTickSize = Named(new QLabel("&Axis Number Size", panel), "lblTickSize");
        txtTickSize = Named(new QLineEdit(panel), "txtTickSize", "Axis Number Size");
        sizeRow(lblTickSize, txtTickSize);
    }
}

void PlotFrame::ShowDesignState()
{
    // Everything shown, as the chart starts.
    for (QCheckBox* c : {chkHeader, chkFooter, chkLegend, chkXLabel, chkYLabel, chkZLabel, chkXValues, chkYValues})
        if (c) c->setChecked(true);
    // The size boxes start with the chart's current font sizes.
    txtLabelSize->setText(QString::number(TitleFontSize()));
    if (txtTickSize) txtTickSize->setText(QString::number(NumberFontSize()));
}

void PlotFrame::WireHandlers(std::function<void()> close)
{
    connect(chkHeader, &QCheckBox::toggled, this, [this] { chkHeader_Click(); });
    connect(chkFooter, &QCheckBox::toggled, this, [this] { chkFooter_Click(); });
    if (chkLegend) connect(chkLegend, &QCheckBox::toggled, this, [this] { chkLegend_Click(); });
    connect(chkXLabel, &QCheckBox::toggled, this, [this] { chkXLabel_Click(); });
    connect(chkYLabel, &QCheckBox::toggled, this, [this] { chkYLabel_Click(); });
    connect(chkXValues, &QCheckBox::toggled, this, [this] { chkXValues_Click(); });
    connect(chkYValues, &QCheckBox::toggled, this, [this] { chkYValues_Click(); });
    // Each text box applies on Return and when it loses focus (see eventFilter).
    WireTextBox(txtHeader, [this] { txtHeader_Apply(); });
    WireTextBox(txtFooter, [this] { txtFooter_Apply(); });
    // Watching records what the user types, together with the result it was typed for.
    WatchTitleBox(txtHeader, &typedHeader_);
    WatchTitleBox(txtFooter, &typedFooter_);
    WireTextBox(txtLabelSize, [this] { txtLabelSize_Apply(); });
    if (txtTickSize) WireTextBox(txtTickSize, [this] { txtTickSize_Apply(); });
    connect(cmdCustomize, &QPushButton::clicked, this, [this] { cmdCustomize_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    // close is captured by value, so the button can still run it after this function has returned.
    connect(cmdClose, &QPushButton::clicked, this, [close] {
        if (close) close();
    });
}

std::string PlotFrame::suffix() const
{
    switch (kind_) {
    case PlotKind::Contour: return "_ctr";
    case PlotKind::Surface: return "_3D";
    case PlotKind::Diagonal: return "_dia";
    case PlotKind::Chord: return "_crd";
    }
    // Reached only for a kind that the switch does not name.
    return "";
}

void PlotFrame::WireTextBox(QLineEdit* box, std::function<void()> apply)
{
    // Kept so that eventFilter can find the box's apply action.
    boxes_.push_back({box, apply});
    box->installEventFilter(this);
    connect(box, &QLineEdit::returnPressed, this, [apply] { apply(); });
}

bool PlotFrame::eventFilter(QObject* watched, QEvent* event)
{
    for (auto& [box, apply] : boxes_) {
        if (watched != box) continue;
        if (event->type() == QEvent::FocusIn) {
            QLineEdit* b = box;
            // Selecting is put off to the next pass of the event loop, so the selection is made
            // after the focus change is complete.
            QTimer::singleShot(0, b, [b] { b->selectAll(); });
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving a box applies its text just as Return does, so a box left right after Return
            // applies twice.
            apply();
        }
    }
    // Returns false, so the box still gets its own focus events.
    return false;
}

// ---------------------------------------------------------------- titles and legend

void PlotFrame::chkHeader_Click()
{
    const bool on = chkHeader->isChecked();
    txtHeader->setEnabled(on);
    // The header box is disabled while the header is hidden; the footer below follows the same
    // rule.
    chart_->setHeaderShown(on);
}

void PlotFrame::chkFooter_Click()
{
    const bool on = chkFooter->isChecked();
    txtFooter->setEnabled(on);
    chart_->setFooterShown(on);
}

void PlotFrame::chkLegend_Click() { chart_->setLegendShown(chkLegend->isChecked()); }

QString PlotFrame::XTitle() const
{
    // The sample size and units the chart was built with; before any build
    // no size and the program's units.
    const std::string w = result_ ? result_->boxes.sampleWidth : std::string();
    const std::string h = result_ ? result_->boxes.sampleHeight : std::string();
    const std::string units = result_ ? result_->facts.xyUnits : model::files.XYUnits;
    // Both sizes must be numeric. A numeric width with a non-numeric height still puts the axis in
    // pixels.
    const bool sized = core::IsNumeric(w) && core::IsNumeric(h);
    switch (kind_) {
    case PlotKind::Contour:
    case PlotKind::Surface:
        return Q(sized ? "X (" + units + ")" : "X (pixels)");
    case PlotKind::Diagonal:
        return Q(sized ? "Position Along Diagonal (" + units + ")" : "Position Along Diagonal (pixels)");
    case PlotKind::Chord:
        // The chord is measured in sample units only when both sizes are given.
        return Q(sized ? "Position Along Chord (" + units + ")" : "Position Along Chord (pixels)");
    }
    return QString();
}

QString PlotFrame::YTitle() const
{
    // The profile charts plot displacement in the result's Z units, or in the program's units
    // before any build.
    if (kind_ == PlotKind::Diagonal || kind_ == PlotKind::Chord) return Q("Displacement (" + ZUnits() + ")");
    const bool sized = result_ && core::IsNumeric(result_->boxes.sampleWidth) &&
                       core::IsNumeric(result_->boxes.sampleHeight);
    const std::string units = result_ ? result_->facts.xyUnits : model::files.XYUnits;
    return Q(sized ? "Y (" + units + ")" : "Y (pixels)");
}

std::string PlotFrame::ZUnits() const { return result_ ? result_->facts.zUnits : model::files.ZUnits; }

void PlotFrame::SetAxisTitle(int axis, const QString& title)
{
    // Axis 1 is X, and any other number is Y.
    if (Is3D()) chart3d_->setAxisTitle(axis == 1 ? charts::Axis3D::X : charts::Axis3D::Y, title);
    else chart2d_->setAxisTitle(axis == 1 ? charts::Axis2D::X : charts::Axis2D::Y, title);
}

void PlotFrame::chkXLabel_Click() { SetAxisTitle(1, chkXLabel->isChecked() ? XTitle() : QString()); }
void PlotFrame::chkYLabel_Click() { SetAxisTitle(2, chkYLabel->isChecked() ? YTitle() : QString()); }

void PlotFrame::chkXValues_Click()
{
    const bool on = chkXValues->isChecked();
    // The annotation values differ by chart kind: on 1 and off 2 on 3D charts, on 0 and off 2 on
    // 2D charts.
    if (Is3D()) chart3d_->setAxisAnnotation(charts::Axis3D::X, on ? 1 : 2);
    else chart2d_->setAxisAnnotation(charts::Axis2D::X, on ? 0 : 2);
}

void PlotFrame::chkYValues_Click()
{
    const bool on = chkYValues->isChecked();
    if (Is3D()) chart3d_->setAxisAnnotation(charts::Axis3D::Y, on ? 1 : 2);
    else chart2d_->setAxisAnnotation(charts::Axis2D::Y, on ? 0 : 2);
}

void PlotFrame::WatchTitleBox(QLineEdit* box, TypedTitle* typed)
{
    connect(box, &QLineEdit::textChanged, this, [this, typed](const QString& text) {
        // Text the frame writes itself, while writingBox_ is set, is not recorded as typed.
        if (writingBox_) return;
        typed->text = text;
        // The text is tagged with the current result's id, or with a default ResultIdentity before
        // any result.
        typed->result = result_ ? result_->id : core::ResultIdentity();
    });
}

const QString* PlotFrame::TypedForResult(const TypedTitle& typed) const
{
    // An emptied box stands for the automatic title.
    if (!result_ || typed.result != result_->id || typed.text.isEmpty()) return nullptr;
    return &typed.text;
}

QString PlotFrame::AutomaticTitle(bool header) const
{
    // What the builders write: the data set name, and on the 3D and contour
    // charts the result's figure in the footer.
    if (header) return Q(result_->facts.dataSetName);
    if (kind_ == PlotKind::Surface || kind_ == PlotKind::Contour)
        return Q(RangeFooter(result_->boxes.rotation, result_->facts));
    return QString();
}

void PlotFrame::ShowTitle(QLineEdit* box, const TypedTitle& typed, bool header)
{
    const QString* mine = TypedForResult(typed);
    const QString title = mine ? *mine : AutomaticTitle(header);
    // The box is written only when its text changes, with writingBox_ set so WatchTitleBox does
    // not record the automatic title as typed.
    if (box->text() != title) {
        writingBox_ = true;
        box->setText(title);
        writingBox_ = false;
    }
    // A pick prompt replaces only an automatic header on the chart; a typed header still shows.
    // The box holds the title in both cases.
    const QString shown = header && !mine && !headerPrompt_.isEmpty() ? headerPrompt_ : title;
    // The chart's texts are set only when they differ from what is already there.
    if (header && chart_->headerText() != shown) chart_->setHeaderText(shown);
    if (!header && chart_->footerText() != shown) chart_->setFooterText(shown);
}

void PlotFrame::ShowTitles()
{
    // Without a result, the chart's titles and the boxes are left as they are.
    if (!result_) return;
    ShowTitle(txtHeader, typedHeader_, true);
    ShowTitle(txtFooter, typedFooter_, false);
}

// Applying a title box reruns ShowTitles, which picks up the text already recorded by
// WatchTitleBox.
void PlotFrame::txtHeader_Apply() { ShowTitles(); }
void PlotFrame::txtFooter_Apply() { ShowTitles(); }

// ---------------------------------------------------------------- font sizes

int PlotFrame::TitleFontSize() const
{
    // The box shows the title size of the X axis.
    return Is3D() ? chart3d_->axisTitleFontSize(charts::Axis3D::X) : chart2d_->axisTitleFontSize(charts::Axis2D::X);
}

// 2D charts have no number size box, so 0 is returned for them.
int PlotFrame::NumberFontSize() const { return Is3D() ? chart3d_->axisNumberFontSize(charts::Axis3D::X) : 0; }

void PlotFrame::txtLabelSize_Apply()
{
    // The allowed range is 20 to 200 on 3D charts and 8 to 30 on 2D charts. An entry that
    // SizeEntry rejects puts the chart's current size back in the box.
    const auto v = Is3D() ? SizeEntry(S(txtLabelSize->text()), 20, 200) : SizeEntry(S(txtLabelSize->text()), 8, 30);
    if (!v) {
        txtLabelSize->setText(QString::number(TitleFontSize()));
        return;
    }
    // The box shows the value that was accepted.
    txtLabelSize->setText(QString::number(*v));
    // The title font of the first axis.
    if (Is3D()) chart3d_->setAxisTitleFontSize(charts::Axis3D::X, *v);
    else chart2d_->setAxisTitleFontSize(charts::Axis2D::X, *v);
}

void PlotFrame::txtTickSize_Apply()
{
    // Only 3D frames have this box.
    if (!txtTickSize || !Is3D()) return;
    const auto v = SizeEntry(S(txtTickSize->text()), 20, 200);
    if (!v) {
        txtTickSize->setText(QString::number(NumberFontSize()));
        return;
    }
    txtTickSize->setText(QString::number(*v));
    chart3d_->setIsBatched(true);
    // One entry sets the number size of all three axes, while the label size sets X only.
    for (auto a : {charts::Axis3D::X, charts::Axis3D::Y, charts::Axis3D::Z}) chart3d_->setAxisNumberFontSize(a, *v);
    chart3d_->setIsBatched(false);
}

// ---------------------------------------------------------------- commands

void PlotFrame::cmdCustomize_Click()
{
    // The panel's current visibility decides; the caption then names the next action.
    const bool show = panel->isHidden();
    panel->setVisible(show);
    cmdCustomize->setText(show ? kHideOptions : kShowOptions);
}

void PlotFrame::cmdPrint_Click()
{
    // Titles are refreshed first, so a title typed but not yet applied is printed.
    ShowTitles();
    PrintWindow(window_);
}

void PlotFrame::cmdSave_Click()
{
    // Titles are refreshed first, so the saved picture has the latest typed titles.
    ShowTitles();
    auto& files = model::files;
    const std::string sfx = suffix();
    // The dialog opens again after a bad name or a declined replacement. Cancel, a failed write
    // and a successful write all return.
    for (;;) {
        platform::FileDialogRequest req;
        req.kind = platform::FileDialogRequest::Save;
        req.filter = GraphSaveFilter(sfx);
        // The format saved last is proposed; any stored index other than 2 proposes filter 1.
        req.filterIndex = files.GraphFormatIndex == 2 ? 2 : 1;
        req.initialFolder = files.WorkingFolder;
        req.promptOverwrite = true;
        const platform::FileDialogResult res = platform::ShowFileDialog(req);
        if (!res.confirmed) return;
        files.OutputFileName = res.path;
        const int index = res.filterIndex == 2 ? 2 : 1;
        // Gives the path that will be written, which may differ from the typed one, or nothing for
        // an invalid name.
        const auto target = GraphSaveTarget(res.path, index, sfx);
        if (!target) {
            model::ShowMsg(InvalidFileNameMessage(), 16, "Save Graph Error");
            continue;
        }
        if (*target != res.path && platform::FileExists(*target)) {
            // The dialog asked about the name typed, not about the name written.
            const int answer = model::ShowMsg(platform::FileNameOf(*target) + " already exists." + model::CR +
                                                  "Do you want to replace it?",
                                              36, "Save Graph");
            // Any answer other than Yes opens the dialog again.
            if (answer != platform::kAnsYes) continue;
        }
        const QString caption = cmdSave->text();
        cmdSave->setText("&Saving");
        // The caption shows before the write; a close, a click or a hand-over
        // given meanwhile waits for the end of the save.
        platform::BusyScope busy(*cmdSave->parentWidget(), "Save Graph");
        // Lets the new caption paint before the export takes over.
        QApplication::processEvents();
        QString why;
        const bool written =
            index == 1 ? chart_->exportBmp(platform::PathText(*target), &why)
                       : chart_->exportJpeg(platform::PathText(*target), 100, &why);
        // The caption comes back whether or not the write worked.
        cmdSave->setText(caption);
        if (!written) {
            // Nothing was written; a file of that name keeps what it held.
            model::ShowMsg(CannotSaveMessage(*target, S(why)), 16, "Save Graph Error");
            return;
        }
        // The folder and format are remembered only after a successful write.
        files.WorkingFolder = FolderWithSeparator(*target);
        files.GraphFormatIndex = uint8_t(index);
        return;
    }
}

} // namespace plots
