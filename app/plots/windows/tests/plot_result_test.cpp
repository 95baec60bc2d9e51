// Each plot window draws one result: the one it was built on. When the main
// window's image or result changes (a load from the main window or by a
// second start's hand-over, an option that withdraws the result, a new or a
// refused calculation), the open plot windows close; reopened, they draw the
// new result whole: grid, titles, figures and units together, in every
// redraw, saved picture, print and legend.
#include "plot_test_support.h"

#include "plots/builders/plot_state.h"
#include "plots/windows/frm_3dchart.h"
#include "plots/windows/frm_chordplot.h"
#include "plots/windows/frm_contour.h"
#include "plots/windows/frm_createlegend.h"
#include "plots/windows/frm_diagonal.h"
#include "plots/windows/plot_print.h"
#include "plots/windows/plot_windows.h"

#include <QMouseEvent>
#include <QPrinter>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace guitest;
using namespace plottest;

namespace {

// A click on a check box's own box (its middle may lie past its caption).
void Tick(QAbstractButton* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}

// One calculated image as its plots must show it.
struct Shown {
    std::string name;     // the header
    int cols = 0, rows = 0;
    std::string range;    // the figure the footer names
};

// What a plot window shows now.
struct Picture {
    std::string header, footer;
    int cols = 0, rows = 0;   // grid points (3D, contour) or profile points (diagonal, chord)
};

// A plot window as the user reaches it: the main window's command that opens
// it, and the control of its own that draws it anew.
struct PlotCase {
    const char* name;
    QWidget* (*window)();
    Picture (*picture)();
    QAbstractButton* (*redraw)();   // null: the window has none (chord)
};

Picture Of3D(charts::Chart3D& c)
{
    return {c.headerText().toStdString(), c.footerText().toStdString(), c.pointsX(), c.pointsY()};
}

Picture Of2D(charts::Chart2D& c)
{
    return {c.headerText().toStdString(), c.footerText().toStdString(), c.pointCount(), 0};
}

const PlotCase kPlots[] = {
    {"3D", [] { return static_cast<QWidget*>(&plots::frm3DChart()); },
     [] { return Of3D(plots::frm3DChart().chart()); },
     [] { return static_cast<QAbstractButton*>(plots::frm3DChart().chkReduceData); }},
    {"contour", [] { return static_cast<QWidget*>(&plots::frmContour()); },
     [] { return Of3D(plots::frmContour().chart()); },
     [] { return static_cast<QAbstractButton*>(plots::frmContour().chkReduceData); }},
    {"diagonal", [] { return static_cast<QWidget*>(&plots::frmDiagonal()); },
     [] { return Of2D(plots::frmDiagonal().chart()); },
     [] { return static_cast<QAbstractButton*>(plots::frmDiagonal().chkNormalize); }},
    {"chord", [] { return static_cast<QWidget*>(&plots::frmChordPlot()); },
     [] { return Of2D(plots::frmChordPlot().chart()); }, nullptr},
};

class PlotResults : public PlotWindowTest {
protected:
    // A frame of one grey: its calculation is refused, the result holds no data.
    std::string OneGrey(const std::string& name, int cols, int rows)
    {
        const std::string path = dir.file(name);
        const std::vector<uint8_t> px(size_t(cols) * rows, 100);
        EXPECT_EQ(0, strandel::WriteTIFFFile(path, uint16_t(cols), uint16_t(rows), synth::MakeHeader(0.5, cols, rows),
                                             px.data()));
        return path;
    }

    // Calculate Displacement; what the plots of the result must show.
    Shown Calculate()
    {
        auto& main = gui::frmAnalysis();
        QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
        return {model::files.ImageFileTitle, model::images.XMax + 1, model::images.YMax + 1,
                main.lblCoplanarityData->text().toStdString()};
    }

    // Opens a plot window through the main window, as the user does, with
    // its options shown.
    void Open(const PlotCase& p)
    {
        auto& main = gui::frmAnalysis();
        const std::string name = p.name;
        if (name == "3D") QTest::mouseClick(main.cmd3DPlot, Qt::LeftButton);
        if (name == "contour") QTest::mouseClick(main.cmdContour, Qt::LeftButton);
        if (name == "diagonal") QTest::mouseClick(main.cmdDiagonal, Qt::LeftButton);
        if (name == "chord") {
            QTest::mouseClick(main.cmdChordPlot, Qt::LeftButton);
            auto& contour = plots::frmContour();
            contour.resize(1000, 700);
            QApplication::processEvents();
            Mouse(contour.Chart3D2, QEvent::MouseButtonPress, NodePixel(contour.chart(), 5, 5), Qt::LeftButton,
                  Qt::LeftButton);
            Mouse(contour.Chart3D2, QEvent::MouseButtonRelease, NodePixel(contour.chart(), 40, 30), Qt::LeftButton,
                  Qt::NoButton);
            return;
        }
        for (auto* f : {plots::frm3DChart().frame, plots::frmContour().frame, plots::frmDiagonal().frame})
            if (f->cmdPrint->window() == p.window() && !f->panelShown()) QTest::mouseClick(f->cmdCustomize, Qt::LeftButton);
        p.window()->resize(1000, 700);
        QApplication::processEvents();
    }

    // The picture is `image`'s whole: its name over its grid and its figure.
    static void ExpectWhole(const PlotCase& p, const Shown& image)
    {
        const Picture now = p.picture();
        EXPECT_EQ(image.name, now.header);
        const std::string name = p.name;
        if (name == "3D" || name == "contour") {
            const bool reduced = p.redraw()->isChecked();
            EXPECT_EQ(reduced ? 50 : image.cols, now.cols);
            EXPECT_EQ(reduced ? 50 : image.rows, now.rows);
            EXPECT_NE(std::string::npos, now.footer.find(" = " + image.range + " mils")) << now.footer;
        } else if (name == "diagonal") {
            EXPECT_EQ(std::max(image.cols, image.rows), now.cols);
        }
    }
};

} // namespace

// The example and its neighbours, for every plot window: open on one
// image, then the image or result changes. The window closes (on today's code
// it stayed open and its option drew the other image's grid under the first
// image's titles); reopened, every redraw is the new result's own.
TEST_F(PlotResults, APlotWindowClosesWhenItsResultIsReplacedAndReopensOnTheNewOneWhole)
{
    StartAndConfirm();
    auto& main = gui::frmAnalysis();
    const std::string first = Image("Sample_ph.tif", 80, 60, "dome:0.0004+plane:0.002,0.001,0");
    const std::string other = Image("Other_ph.tif", 70, 52, "saddle:0.0006");
    const std::string grey = OneGrey("Grey_ph.tif", 64, 48);

    struct Change {
        const char* name;
        std::function<void()> act;
        bool refused;   // the change leaves no result to plot
    };
    const Change changes[] = {
        {"Load Phase Image, then Calculate",
         [&] {
             dialogs.queueFile(other);
             QTest::mouseClick(main.cmdLoadFile, Qt::LeftButton);
             Calculate();
         },
         false},
        {"a second start's hand-over, then Calculate",
         [&] {
             gui::ReceiveCommandLine(other);
             Calculate();
         },
         false},
        {"Calculate again", [&] { Calculate(); }, false},
        {"Set as Reference, then Calculate",
         [&] {
             Tick(main.chkReference);
             Calculate();
         },
         false},
        {"another rotation", [&] { main.cmbRotation->setCurrentIndex(0); }, true},
        {"a hand-over whose calculation is refused",
         [&] {
             gui::ReceiveCommandLine(grey);
             Calculate();
         },
         true},
    };
    for (const PlotCase& p : kPlots)
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(p.name) + " / " + c.name);
            main.LoadPhaseImage(first);
            if (main.chkReference->isChecked()) Tick(main.chkReference);
            main.cmbRotation->setCurrentIndex(1);
            const Shown before = Calculate();
            ASSERT_TRUE(main.cmd3DPlot->isEnabled()) << Messages();
            Open(p);
            QWidget* w = p.window();
            ASSERT_TRUE(w->isVisible()) << Messages();
            ExpectWhole(p, before);

            messages.records.clear();
            c.act();
            if (c.refused) EXPECT_FALSE(main.cmd3DPlot->isEnabled()) << "no result to plot";
            EXPECT_FALSE(w->isVisible()) << "open on a result that is gone";
            if (w->isVisible() && p.redraw) {
                // What the user would get from the window's own option.
                Tick(p.redraw());
                ExpectWhole(p, before);
            }
            if (c.refused) continue;

            // Opened again: the new result, whole, in both of the window's drawings.
            const Shown after = Calculate();
            Open(p);
            ASSERT_TRUE(w->isVisible()) << Messages();
            ExpectWhole(p, after);
            if (p.redraw) {
                for (int i = 0; i < 2; ++i) {
                    const bool ticked = p.redraw()->isChecked();
                    ASSERT_TRUE(p.redraw()->isVisible());
                    Tick(p.redraw());
                    ASSERT_NE(ticked, p.redraw()->isChecked()) << "the click reached the box";
                    ExpectWhole(p, after);
                }
            }
            EXPECT_TRUE(messages.records.empty()) << Messages();
            if (plots::frmChordPlot().isVisible()) QTest::mouseClick(plots::frmChordPlot().cmdClose, Qt::LeftButton);
            w->hide();
        }
}

// A chord being picked on a result that goes: the pick ends with the
// contour window, and the next contour plot is a plain map of the new result.
TEST_F(PlotResults, AChordPickEndsWhenItsResultGoes)
{
    StartAndConfirm(Image("Sample_ph.tif", 80, 60, "dome:0.0004+plane:0.002,0.001,0"));
    auto& main = gui::frmAnalysis();
    Calculate();
    messages.records.clear();
    QTest::mouseClick(main.cmdChordPlot, Qt::LeftButton);
    auto& contour = plots::frmContour();
    contour.resize(1000, 700);
    QApplication::processEvents();
    Mouse(contour.Chart3D2, QEvent::MouseButtonPress, NodePixel(contour.chart(), 5, 5), Qt::LeftButton,
          Qt::LeftButton);
    ASSERT_TRUE(contour.ChordStartPicked);

    gui::ReceiveCommandLine(Image("Other_ph.tif", 70, 52, "saddle:0.0006"));
    EXPECT_FALSE(contour.isVisible());
    EXPECT_FALSE(model::state.ChordPickMode);
    EXPECT_TRUE(contour.cmdSave->isEnabled());
    EXPECT_TRUE(contour.cmdPrintCntr->isEnabled());
    const Shown other = Calculate();
    QTest::mouseClick(main.cmdContour, Qt::LeftButton);
    ASSERT_TRUE(contour.isVisible());
    EXPECT_EQ(other.name, contour.chart().headerText().toStdString());
    // The press begun on the first result does not end a chord on this one.
    Mouse(contour.Chart3D2, QEvent::MouseButtonRelease, NodePixel(contour.chart(), 40, 30), Qt::LeftButton,
          Qt::NoButton);
    EXPECT_FALSE(plots::frmChordPlot().isVisible());
    EXPECT_TRUE(messages.records.empty()) << Messages();
}

// Save, Print and Create Legend of a window reopened after a hand-over: the
// picture written and printed is the new result's, and the legend names the
// units of the result the window shows.
TEST_F(PlotResults, SavePrintAndLegendOfAReopenedWindowAreTheNewResults)
{
    StartAndConfirm(Image("Sample_ph.tif", 80, 60, "dome:0.0004+plane:0.002,0.001,0"));
    auto& main = gui::frmAnalysis();
    Calculate();
    auto& w = plots::frm3DChart();
    QTest::mouseClick(main.cmd3DPlot, Qt::LeftButton);
    QTest::mouseClick(w.cmdCustomize, Qt::LeftButton);
    w.resize(1000, 700);
    QApplication::processEvents();
    ASSERT_TRUE(w.isVisible());

    gui::ReceiveCommandLine(Image("Other_ph.tif", 70, 52, "saddle:0.0006"));
    ASSERT_FALSE(w.isVisible());
    const Shown other = Calculate();
    QTest::mouseClick(main.cmd3DPlot, Qt::LeftButton);
    ASSERT_TRUE(w.isVisible());
    Tick(w.chkReduceData);
    ExpectWhole(kPlots[0], other);

    // Save: the picture of the chart as drawn, the new image's.
    const std::string picture = dir.file("other_3D.bmp");
    dialogs.queueFile(picture, 1);
    QTest::mouseClick(w.cmdSave3DChart, Qt::LeftButton);
    ASSERT_TRUE(std::filesystem::exists(picture)) << Messages();
    ExpectWhole(kPlots[0], other);

    // Print.
    const std::string pdf = dir.file("other.pdf");
    auto previous = plots::SetPrinterProvider([&](QWidget*) {
        auto p = std::make_unique<QPrinter>();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(QString::fromStdString(pdf));
        return p;
    });
    QTest::mouseClick(w.cmdPrint3D, Qt::LeftButton);
    plots::SetPrinterProvider(previous);
    EXPECT_TRUE(std::filesystem::exists(pdf)) << Messages();
    ExpectWhole(kPlots[0], other);

    // Create Legend: the legend's units are the result's.
    QTest::mouseClick(w.cmdCreateLegend, Qt::LeftButton);
    plots::FrmCreateLegend* legend = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<plots::FrmCreateLegend*>(t); l && l->isVisible()) legend = l;
    ASSERT_TRUE(legend);
    EXPECT_TRUE(legend->opt3D->isChecked());
    legend->txtZmin->setText("-2");
    legend->txtZmax->setText("2");
    const std::string legendFile = dir.file("legend.bmp");
    dialogs.queueFile(legendFile, 1);
    QTest::mouseClick(legend->cmdSaveAs, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(legendFile)) << Messages();
    ASSERT_FALSE(dialogs.fileRequests.empty());
    EXPECT_EQ("3D Legend (-2.0 to 2.0 mils)", dialogs.fileRequests.back().fileName);
    legend->close();
}
