// What the plot window tests share: mouse events sent to a chart, the pixel
// of a chart node, and a fixture with the plot windows installed that makes
// phase images of a chosen surface.
#pragma once

#include "app/core/gui/tests/gui_fixture.h"

#include "plots/builders/plot_state.h"
#include "plots/charts/chart3d.h"
#include "plots/windows/plot_windows.h"

#include <QApplication>
#include <QMouseEvent>

#include <string>

namespace plottest {

inline void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
                  Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, mods);
    QApplication::sendEvent(w, &e);
}

// A chart pixel on node (i, j): on a contour map, the pixel next to the
// node's position that the chart itself reports as on that node.
inline QPoint NodePixel(const charts::Chart3D& c, int i, int j)
{
    QPointF p;
    EXPECT_TRUE(c.gridNodeToPixel(i, j, &p)) << i << "," << j;
    if (c.kind() != charts::ChartKind::Contour) return p.toPoint();
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q(int(p.x()) + dx, int(p.y()) + dy);
            const charts::NearestPoint n = c.nearestDataPoint(q.x(), q.y());
            if (n.gridX == i && n.gridY == j && n.region == -100 && n.distance < 6) return q;
        }
    ADD_FAILURE() << "no pixel on node " << i << "," << j;
    return p.toPoint();
}

// The plot windows installed afresh for each test.
class PlotWindowTest : public guitest::GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        plots::InstallPlotWindows();
        plots::plotState = plots::PlotState();
    }

    // A phase image of `surface` without blank pixels (its corners hold data,
    // so the diagonals can be normalised).
    std::string Image(const std::string& name, int cols, int rows, const std::string& surface)
    {
        const std::string path = dir.file(name);
        std::string err;
        auto z = synth::ParseSurface(surface, cols, rows, &err);
        auto px = synth::WrapToPhase(cols, rows, z, 0.5, synth::ParseBlank("none", cols, rows, &err));
        EXPECT_EQ(0, strandel::WriteTIFFFile(path, uint16_t(cols), uint16_t(rows), synth::MakeHeader(0.5, cols, rows),
                                             px.data()));
        return path;
    }
};

} // namespace plottest
