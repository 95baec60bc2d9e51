// The main window's plot commands with the real plot windows: the titles of
// each plot window belong to the result it shows. A build for another result
// (an option changed, the image loaded again even under the same name) shows
// that result's own titles, in the window, its boxes and what Save writes; a
// title typed for a result stays with it and ends with it. Also Chord Plot
// while the contour window's options are open.
#include "plot_test_support.h"

#include "plots/windows/frm_3dchart.h"
#include "plots/windows/frm_chordplot.h"
#include "plots/windows/frm_contour.h"
#include "plots/windows/frm_diagonal.h"
#include "plots/windows/plot_windows.h"

#include "platform/accessibility.h"

#include <QTest>

#include <filesystem>
#include <functional>

using namespace guitest;
using namespace plottest;

namespace {

class PlotTitles : public PlotWindowTest {
protected:
    // A phase image of its own name, loaded and calculated.
    void LoadAndCalculate(const std::string& name, int cols = 80,
                          const std::string& surface = "dome:0.0004+plane:0.002,0.001,0")
    {
        const std::string img = Image(name, cols, 60, surface);
        dialogs.queueFile(img);
        QTest::mouseClick(gui::frmAnalysis().cmdLoadFile, Qt::LeftButton);
        Calculate();
    }
    void Calculate()
    {
        QTest::mouseClick(gui::frmAnalysis().cmdUnwrap, Qt::LeftButton);
        ASSERT_TRUE(gui::frmAnalysis().cmd3DPlot->isEnabled()) << Messages();
    }
    // Types into a title box as a user does: select all, type, Return.
    static void TypeTitle(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        if (!text.isEmpty()) QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Chooses a rotation with the keyboard.
    static void ChooseRotation(const QString& item)
    {
        QComboBox* c = gui::frmAnalysis().cmbRotation;
        c->setFocus();
        QTest::keyClick(c, Qt::Key_Home);
        for (int i = 0; i < c->count() && c->currentText() != item; ++i) QTest::keyClick(c, Qt::Key_Down);
        ASSERT_EQ(item, c->currentText());
    }
    static void Click(QAbstractButton* b)
    {
        ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        if (qobject_cast<QCheckBox*>(b)) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
        else QTest::mouseClick(b, Qt::LeftButton);
    }
    // The footer the main window's figure gives ("Coplanarity = 23.9 mils"):
    // its caption, its value and the units.
    static QString FigureFooter()
    {
        const gui::FrmAnalysis& m = gui::frmAnalysis();
        return m.lblCoplanarity->text() + " = " + m.lblCoplanarityData->text() + " " +
               QString::fromStdString(model::files.ZUnits);
    }
};

// One plot window as the user reaches it.
struct Window {
    const char* name;
    bool figureFooter;   // the chart's automatic footer is the result's figure (else empty)
    bool pickMap;        // the contour map while a chord is picked: its header shows the pick's prompt, no Save
    std::function<void()> plot;                 // the user's commands that show it
    std::function<plots::PlotFrame&()> frame;
    std::function<charts::ChartBase&()> chart;
};

// Chord Plot, then a chord picked on the map from node (5, 5) to `end`.
void PickChord(int end)
{
    QTest::mouseClick(gui::frmAnalysis().cmdChordPlot, Qt::LeftButton);
    plots::FrmContour& contour = plots::frmContour();
    ASSERT_TRUE(contour.isVisible());
    contour.resize(1000, 700);
    QApplication::processEvents();
    Mouse(contour.Chart3D2, QEvent::MouseButtonPress, NodePixel(contour.chart(), 5, 5), Qt::LeftButton, Qt::LeftButton);
    Mouse(contour.Chart3D2, QEvent::MouseButtonRelease, NodePixel(contour.chart(), end, 30), Qt::LeftButton,
          Qt::NoButton);
    ASSERT_TRUE(plots::frmChordPlot().isVisible());
}

std::vector<Window> Windows()
{
    auto click = [](QPushButton* gui::FrmAnalysis::*command) {
        return [command] { QTest::mouseClick(gui::frmAnalysis().*command, Qt::LeftButton); };
    };
    return {
        {"3D", true, false, click(&gui::FrmAnalysis::cmd3DPlot),
         []() -> plots::PlotFrame& { return *plots::frm3DChart().frame; },
         []() -> charts::ChartBase& { return plots::frm3DChart().chart(); }},
        {"contour", true, false, click(&gui::FrmAnalysis::cmdContour),
         []() -> plots::PlotFrame& { return *plots::frmContour().frame; },
         []() -> charts::ChartBase& { return plots::frmContour().chart(); }},
        {"diagonal", false, false, click(&gui::FrmAnalysis::cmdDiagonal),
         []() -> plots::PlotFrame& { return *plots::frmDiagonal().frame; },
         []() -> charts::ChartBase& { return plots::frmDiagonal().chart(); }},
        {"chord pick map", true, true, click(&gui::FrmAnalysis::cmdChordPlot),
         []() -> plots::PlotFrame& { return *plots::frmContour().frame; },
         []() -> charts::ChartBase& { return plots::frmContour().chart(); }},
        {"chord", false, false, [] { PickChord(40); },
         []() -> plots::PlotFrame& { return *plots::frmChordPlot().frame; },
         []() -> charts::ChartBase& { return plots::frmChordPlot().chart(); }},
    };
}

// The titles a window shows: its boxes, and the chart as Save writes it
// (checked after a real save: the picture is the chart's).
struct Shown {
    QString headerBox, footerBox, header, footer;
};

} // namespace

// What the window shows, saved first as `name` where the window can save (the
// chart's titles are then those of the picture written).
static Shown Read(const Window& w, platform::ScriptedDialogs& dialogs, const std::string& name)
{
    plots::PlotFrame& f = w.frame();
    if (!w.pickMap) {
        const std::string picture = name + f.suffix() + ".bmp";
        std::filesystem::remove(picture);
        dialogs.queueFile(picture, 1);
        QTest::mouseClick(f.cmdSave, Qt::LeftButton);
        EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
    }
    return {f.txtHeader->text(), f.txtFooter->text(), w.chart().headerText(), w.chart().footerText()};
}

// The options of a shown window, opened as a user opens them to type a title.
static void ShowOptions(plots::PlotFrame& f)
{
    if (!f.panelShown()) QTest::mouseClick(f.cmdCustomize, Qt::LeftButton);
    ASSERT_TRUE(f.txtHeader->isVisible());
}

// Nothing typed: every build for a new result writes that result's own
// titles; the titles the program wrote for the earlier one are not the user's.
TEST_F(PlotTitles, EachNewResultShowsItsOwnTitlesWhenNothingWasTyped)
{
    StartAndConfirm();
    messages.records.clear();
    for (const Window& w : Windows()) {
        SCOPED_TRACE(w.name);
        LoadAndCalculate("Cyl_ph.tif");
        ChooseRotation("No Rotation");
        Calculate();
        w.plot();
        const QString before = FigureFooter();
        ASSERT_TRUE(before.startsWith("Maximum Deflection = ")) << before.toStdString();
        Shown s = Read(w, dialogs, dir.file("first"));
        EXPECT_EQ(w.figureFooter ? before : QString(), s.footer);
        EXPECT_EQ(s.footer, s.footerBox);

        ChooseRotation("Lsf Rotation");
        EXPECT_FALSE(w.frame().txtHeader->window()->isVisible());
        Calculate();
        const QString after = FigureFooter();
        ASSERT_TRUE(after.startsWith("Coplanarity = ")) << after.toStdString();
        w.plot();
        s = Read(w, dialogs, dir.file("second"));
        EXPECT_EQ("Cyl_ph.tif", s.headerBox);
        EXPECT_EQ(w.pickMap ? QString(plots::kChordPickPrompt) : "Cyl_ph.tif", s.header);
        EXPECT_EQ(w.figureFooter ? after : QString(), s.footer);
        EXPECT_EQ(s.footer, s.footerBox);

        // Another option of another kind.
        Click(gui::frmAnalysis().chkPhaseFilter);
        Calculate();
        w.plot();
        s = Read(w, dialogs, dir.file("third"));
        EXPECT_EQ(w.figureFooter ? FigureFooter() : QString(), s.footer);
        EXPECT_EQ(s.footer, s.footerBox);
        Click(gui::frmAnalysis().chkPhaseFilter);
        QTest::mouseClick(w.frame().cmdClose, Qt::LeftButton);
        EXPECT_EQ("", Messages());
    }
}

// A title typed for one result: kept while that result is shown again
// (calculated again with the same options, drawn again; of a chord of it
// the footer, its header being each chord's build's), gone once the result is
// withdrawn (the image loaded again under the same name, another option); an
// emptied box shows the automatic title.
TEST_F(PlotTitles, ATypedTitleEndsWithTheResultItWasTypedFor)
{
    StartAndConfirm();
    messages.records.clear();
    auto& main = gui::frmAnalysis();
    for (const Window& w : Windows()) {
        // (While a chord is picked the map's options are out of reach.)
        if (w.pickMap) continue;
        SCOPED_TRACE(w.name);
        const bool chord = std::string(w.name) == "chord";
        LoadAndCalculate("Image_ph.tif");
        w.plot();
        plots::PlotFrame& f = w.frame();
        ShowOptions(f);
        TypeTitle(f.txtHeader, "Board 17");
        TypeTitle(f.txtFooter, "Coplanarity = 27.8 mils, lot 7");
        Shown s = Read(w, dialogs, dir.file("typed"));
        EXPECT_EQ("Board 17", s.header);
        EXPECT_EQ("Coplanarity = 27.8 mils, lot 7", s.footer);

        // The same result again.
        Calculate();
        if (chord) PickChord(30);   // another chord of it
        else w.plot();
        s = Read(w, dialogs, dir.file("again"));
        EXPECT_EQ(chord ? "Image_ph.tif" : "Board 17", s.header);
        EXPECT_EQ(s.header, s.headerBox);
        EXPECT_EQ("Coplanarity = 27.8 mils, lot 7", s.footer);

        // The next part, written under the same name.
        LoadAndCalculate("Image_ph.tif", 80, "dome:0.0009+plane:0.001,0.002,0");
        w.plot();
        s = Read(w, dialogs, dir.file("next"));
        EXPECT_EQ("Image_ph.tif", s.headerBox);
        EXPECT_EQ("Image_ph.tif", s.header);
        EXPECT_EQ(w.figureFooter ? FigureFooter() : QString(), s.footer);
        EXPECT_EQ(s.footer, s.footerBox);

        // Typed again, then emptied: the automatic titles.
        TypeTitle(f.txtHeader, "Board 18");
        TypeTitle(f.txtFooter, "lot 8");
        TypeTitle(f.txtHeader, "");
        TypeTitle(f.txtFooter, "");
        s = Read(w, dialogs, dir.file("emptied"));
        EXPECT_EQ("Image_ph.tif", s.header);
        EXPECT_EQ(w.figureFooter ? FigureFooter() : QString(), s.footer);

        // Typed again, then another option.
        TypeTitle(f.txtHeader, "Board 18");
        Click(main.chkPhaseFilter);
        Calculate();
        w.plot();
        s = Read(w, dialogs, dir.file("filtered"));
        EXPECT_EQ("Image_ph.tif", s.headerBox);
        EXPECT_EQ(w.figureFooter ? FigureFooter() : QString(), s.footer);
        Click(main.chkPhaseFilter);
        QTest::mouseClick(f.cmdClose, Qt::LeftButton);
        EXPECT_EQ("", Messages());
    }
}

TEST_F(PlotTitles, ATypedTitleStaysWithItsImageAndAnEmptyBoxIsAutomatic)
{
    StartAndConfirm();
    auto& main = gui::frmAnalysis();
    for (const Window& p : Windows()) {
        if (p.pickMap || std::string(p.name) == "chord") continue;
        SCOPED_TRACE(p.name);
        plots::PlotFrame& f = p.frame();
        LoadAndCalculate("First_ph.tif");
        p.plot();
        const QString autoFooter = p.chart().footerText();
        if (p.figureFooter) {
            ASSERT_FALSE(autoFooter.isEmpty());
        }

        // Typed, then kept across a recalculation of the same image.
        TypeTitle(f.txtHeader, "Panel 7 after reflow");
        QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
        p.plot();
        EXPECT_EQ("Panel 7 after reflow", p.chart().headerText().toStdString());
        EXPECT_EQ("Panel 7 after reflow", f.txtHeader->text().toStdString());

        // Another image: its own automatic titles.
        LoadAndCalculate("Second_ph.tif", 70);
        p.plot();
        EXPECT_EQ("Second_ph.tif", p.chart().headerText().toStdString());
        EXPECT_EQ("Second_ph.tif", f.txtHeader->text().toStdString());
        if (p.figureFooter) {
            EXPECT_FALSE(p.chart().footerText().isEmpty());
        }
        EXPECT_EQ(p.chart().footerText(), f.txtFooter->text());

        // Cleared boxes: automatic titles on this plot and every later one.
        TypeTitle(f.txtHeader, "");
        TypeTitle(f.txtFooter, "");
        p.plot();
        EXPECT_EQ("Second_ph.tif", p.chart().headerText().toStdString());
        EXPECT_EQ("Second_ph.tif", f.txtHeader->text().toStdString());
        if (p.figureFooter) {
            EXPECT_FALSE(p.chart().footerText().isEmpty());
        }
        LoadAndCalculate("Third_ph.tif");
        p.plot();
        EXPECT_EQ("Third_ph.tif", p.chart().headerText().toStdString());
        EXPECT_EQ(p.chart().footerText(), f.txtFooter->text());

        // A title typed for the next image before its first plot is its own.
        LoadAndCalculate("Fourth_ph.tif");
        TypeTitle(f.txtHeader, "Fourth panel");
        p.plot();
        EXPECT_EQ("Fourth panel", p.chart().headerText().toStdString());
    }
}

// A title typed for a result, a new option and a new calculation: the next
// plot has the new result's titles; a change that keeps the result (a Z range
// typed in the main window) draws the chart anew with the typed title.
TEST_F(PlotTitles, AnotherOptionEndsATypedTitleAZRangeKeepsIt)
{
    StartAndConfirm();
    auto& main = gui::frmAnalysis();
    LoadAndCalculate("Part1_ph.tif");
    QTest::mouseClick(main.cmd3DPlot, Qt::LeftButton);
    plots::Frm3DChart& w = plots::frm3DChart();
    EXPECT_EQ("Part1_ph.tif", w.txtHeader->text().toStdString());
    TypeTitle(w.txtHeader, "Wafer 7 after reflow");
    TypeTitle(w.txtFooter, "lot 12");

    main.txtZmax->setFocus();
    QTest::keyClicks(main.txtZmax, "50");
    main.txtZmin->setFocus();
    QTest::keyClicks(main.txtZmin, "-50");
    QTest::mouseClick(main.cmd3DPlot, Qt::LeftButton);
    EXPECT_EQ(50.0, w.chart().axisMax(charts::Axis3D::Z));
    EXPECT_EQ("Wafer 7 after reflow", w.chart().headerText().toStdString());
    EXPECT_EQ("lot 12", w.chart().footerText().toStdString());

    Click(main.chkPhaseFilter);   // a new option: the result is calculated again
    Calculate();
    QTest::mouseClick(main.cmd3DPlot, Qt::LeftButton);
    EXPECT_EQ("Part1_ph.tif", w.chart().headerText().toStdString());
    EXPECT_EQ("Part1_ph.tif", w.txtHeader->text().toStdString());
    EXPECT_EQ(FigureFooter(), w.chart().footerText());
    EXPECT_EQ(FigureFooter(), w.txtFooter->text());
}

TEST_F(PlotTitles, ChordPlotClosesTheContourOptionsSoReduceDataStays)
{
    StartAndConfirm();
    LoadAndCalculate("First_ph.tif");
    auto& main = gui::frmAnalysis();
    QTest::mouseClick(main.cmdContour, Qt::LeftButton);
    plots::FrmContour& w = plots::frmContour();
    QTest::mouseClick(w.cmdCustomize, Qt::LeftButton);
    ASSERT_TRUE(w.OptionsShown());
    ASSERT_TRUE(w.chkReduceData->isVisible());

    QTest::mouseClick(main.cmdChordPlot, Qt::LeftButton);
    EXPECT_FALSE(w.OptionsShown());
    // Reduce Data is out of reach while the chord is picked on the reduced grid.
    EXPECT_FALSE(w.chkReduceData->isVisible());
    EXPECT_TRUE(w.chkReduceData->isChecked());
    EXPECT_FALSE(w.cmdCustomize->isEnabled());
    EXPECT_EQ("Show Options", platform::VisibleCaption(w.cmdCustomize->text()).toStdString());
}
