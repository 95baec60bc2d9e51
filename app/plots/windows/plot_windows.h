#pragma once
// The plot windows of the program as the main window reaches them, and the
// main window's option boxes the single-image builders read.
//
// The program's window table names the New...Window factories; a test that
// runs without that table calls InstallPlotWindows() before the first use of
// a plot window.
#include "app/core/gui/windows.h"
#include "app/core/model/matrix.h"
#include "plots/builders/chart_builders.h"

namespace plots {

class Frm3DChart;
class FrmContour;
class FrmDiagonal;
class FrmChordPlot;

gui::Chart3DWindow* NewChart3DWindow();
gui::ContourWindow* NewContourWindow();
gui::DiagonalWindow* NewDiagonalWindow();
gui::ChordPlotWindow* NewChordPlotWindow();

void InstallPlotWindows();

// The main window's option boxes the single-image builders read (rotation,
// sample size, Z range); empty texts when there is no main window.
OptionBoxes MainWindowBoxes();

// The one instance of each window (created on first use; InstallPlotWindows first).
Frm3DChart& frm3DChart();
FrmContour& frmContour();
FrmDiagonal& frmDiagonal();
FrmChordPlot& frmChordPlot();

} // namespace plots
