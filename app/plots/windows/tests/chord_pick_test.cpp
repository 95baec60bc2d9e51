// A chord picked on the contour map, and the main window's Contour command
// given while it is picked: the chord runs between the image points under
// the two picked nodes of the map as drawn, whichever grid the map shows (the
// command draws the full grid when Reduce Data is off), and the pick's prompt
// never becomes the map's title.
#include "plot_test_support.h"

#include "plots/builders/plot_state.h"
#include "plots/windows/frm_chordplot.h"
#include "plots/windows/frm_contour.h"
#include "plots/windows/plot_windows.h"

#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cstdlib>

using namespace guitest;
using namespace plottest;

namespace {

class ChordPickGrid : public PlotWindowTest {};

} // namespace

TEST_F(ChordPickGrid, AChordRunsBetweenThePickedNodesOfTheMapAsDrawn)
{
    // Sizes whose full grid and 50 x 50 grid put a node on different pixels.
    struct Case {
        int cols, rows;
        bool reduceData;   // the contour window's Reduce Data when the map is drawn anew
        int i1, j1, i2, j2;
    } cases[] = {
        {80, 60, false, 5, 5, 40, 30},
        {57, 91, false, 50, 80, 3, 7},
        {80, 60, true, 5, 5, 40, 30},
    };
    StartAndConfirm();
    auto& main = gui::frmAnalysis();
    auto& contour = plots::frmContour();
    auto& chord = plots::frmChordPlot();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + (c.reduceData ? " reduced" : " full"));
        main.LoadPhaseImage(Image("Pick_ph.tif", c.cols, c.rows, "dome:0.0004+plane:0.002,0.001,0"));
        QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
        ASSERT_TRUE(main.cmdChordPlot->isEnabled()) << Messages();
        if (contour.chkReduceData->isChecked() != c.reduceData) contour.chkReduceData->setChecked(c.reduceData);

        // Chord Plot, then the main window's Contour while the chord is picked.
        QTest::mouseClick(main.cmdChordPlot, Qt::LeftButton);
        QTest::mouseClick(main.cmdContour, Qt::LeftButton);
        contour.resize(1000, 700);
        QApplication::processEvents();
        ASSERT_TRUE(contour.isVisible());
        const int nx = contour.chart().pointsX(), ny = contour.chart().pointsY();
        const bool reduced = nx == model::ReducedSize && ny == model::ReducedSize;
        // The image point under node (i, j) of the grid drawn.
        auto at = [&](int i, int j) {
            if (reduced)
                return QPoint(int(std::lround((i - 1) / 49.0 * (c.cols - 1))), int(std::lround((50 - j) / 49.0 * (c.rows - 1))));
            return QPoint(i - 1, c.rows - j);
        };
        const int i2 = std::min(c.i2, nx), j2 = std::min(c.j2, ny);
        Mouse(contour.Chart3D2, QEvent::MouseButtonPress, NodePixel(contour.chart(), c.i1, c.j1), Qt::LeftButton,
              Qt::LeftButton);
        Mouse(contour.Chart3D2, QEvent::MouseButtonRelease, NodePixel(contour.chart(), i2, j2), Qt::LeftButton,
              Qt::NoButton);
        ASSERT_TRUE(chord.isVisible()) << Messages();
        const QPoint a = at(c.i1, c.j1), b = at(i2, j2);
        EXPECT_EQ(a, QPoint(contour.ChordStartX, contour.ChordStartY));
        EXPECT_EQ(b, QPoint(contour.ChordEndX, contour.ChordEndY));
        EXPECT_EQ(std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())) + 1, chord.chart().pointCount());
        QTest::mouseClick(chord.cmdClose, Qt::LeftButton);
        ASSERT_FALSE(contour.isVisible());
        EXPECT_FALSE(model::state.ChordPickMode);
    }
}

// The pick's prompt stands in the header while a chord is picked; it is never
// the map's title: a Contour command given during the pick does not make it
// the title the header box keeps, so the next contour plot of the result is
// headed with the result's name, in the window and in the saved picture.
TEST_F(ChordPickGrid, ThePickPromptNeverBecomesTheMapsTitle)
{
    StartAndConfirm(Image("Head_ph.tif", 80, 60, "dome:0.0004+plane:0.002,0.001,0"));
    auto& main = gui::frmAnalysis();
    auto& contour = plots::frmContour();
    messages.records.clear();
    QTest::mouseClick(main.cmdUnwrap, Qt::LeftButton);
    for (bool contourShownBefore : {false, true}) {
        SCOPED_TRACE(contourShownBefore ? "contour plotted before the pick" : "first plot is the pick");
        if (contourShownBefore) {
            QTest::mouseClick(main.cmdContour, Qt::LeftButton);
            QTest::mouseClick(contour.cmdClose, Qt::LeftButton);
        }
        QTest::mouseClick(main.cmdChordPlot, Qt::LeftButton);
        ASSERT_TRUE(contour.isVisible()) << Messages();
        QTest::mouseClick(main.cmdContour, Qt::LeftButton);
        EXPECT_NE(plots::kChordPickPrompt, contour.txtHeader->text().toStdString());
        QTest::mouseClick(contour.cmdClose, Qt::LeftButton);
        ASSERT_FALSE(model::state.ChordPickMode);

        QTest::mouseClick(main.cmdContour, Qt::LeftButton);
        ASSERT_TRUE(contour.cmdSave->isEnabled());
        EXPECT_EQ("Head_ph.tif", contour.chart().headerText().toStdString());
        EXPECT_EQ("Head_ph.tif", contour.txtHeader->text().toStdString());
        QTest::mouseClick(contour.cmdClose, Qt::LeftButton);
    }
    EXPECT_TRUE(messages.records.empty()) << Messages();
}
