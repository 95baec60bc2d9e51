// The plot windows' factories and instances, and the main window's option boxes.
#include "plot_windows.h"

#include "frm_3dchart.h"
#include "frm_chordplot.h"
#include "frm_contour.h"
#include "frm_diagonal.h"

#include "app/core/gui/frm_analysis.h"
#include "app/core/gui/windows.h"

namespace plots {

OptionBoxes MainWindowBoxes()
{
    OptionBoxes b;
    // With no analysis window, every text stays empty, so builders can run in tests that never
    // open the main window.
    if (!gui::frmAnalysisExists()) return b;
    gui::FrmAnalysis& a = gui::frmAnalysis();
    b.rotation = a.cmbRotation->currentText().toStdString();
    b.sampleWidth = a.txtSampleWidth->text().toStdString();
    b.sampleHeight = a.txtSampleHeight->text().toStdString();
    b.zMin = a.txtZmin->text().toStdString();
    b.zMax = a.txtZmax->text().toStdString();
    return b;
}

namespace {

template <typename W, typename G>
W& Typed(G& window)
{
    // Narrows the generic window the gui table handed out to the plots class; the pointer is null
    // when that table built its window through another factory.
    auto* w = dynamic_cast<W*>(&window);
    // In debug builds this stops at once with the reason, instead of failing later on a null
    // reference.
    Q_ASSERT_X(w, "plots", "InstallPlotWindows() was not called before the first use of a plot window");
    return *w;
}

} // namespace

gui::Chart3DWindow* NewChart3DWindow() { return new Frm3DChart; }
gui::ContourWindow* NewContourWindow() { return new FrmContour; }
gui::DiagonalWindow* NewDiagonalWindow() { return new FrmDiagonal; }
gui::ChordPlotWindow* NewChordPlotWindow() { return new FrmChordPlot; }

// Must run before the first gui::frm...() call: the instance is made on first use, so only windows
// built after this are the plots classes Typed expects.
void InstallPlotWindows()
{
    gui::WindowFactories f;
    f.frm3DChart = NewChart3DWindow;
    f.frmContour = NewContourWindow;
    f.frmDiagonal = NewDiagonalWindow;
    f.frmChordPlot = NewChordPlotWindow;
    gui::SetWindowFactories(f);
}

// The gui accessor creates the window on first use through the installed factory; later calls
// return the same object.
Frm3DChart& frm3DChart() { return Typed<Frm3DChart>(gui::frm3DChart()); }
FrmContour& frmContour() { return Typed<FrmContour>(gui::frmContour()); }
FrmDiagonal& frmDiagonal() { return Typed<FrmDiagonal>(gui::frmDiagonal()); }
FrmChordPlot& frmChordPlot() { return Typed<FrmChordPlot>(gui::frmChordPlot()); }

} // namespace plots
