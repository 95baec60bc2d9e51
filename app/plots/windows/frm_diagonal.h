#pragma once
// The diagonal profile window: both diagonal profiles of the result with the
// shared frame and the Normalize box.
#include "plot_frame.h"

#include "app/core/gui/windows.h"
#include "plots/charts/chartview.h"

namespace plots {

class FrmDiagonal : public gui::DiagonalWindow {
    Q_OBJECT
public:
    FrmDiagonal();

    charts::Chart2DView* Chart2D1;
    charts::Chart2D& chart() { return *Chart2D1->chart(); }
    PlotFrame* frame;
    QCheckBox* chkNormalize;
    QPushButton* cmdPrintDiag;
    QPushButton* cmdSave2DChart;
    QPushButton* cmdClose;
    QPushButton* cmdCustomize;
    QLineEdit* txtFooter;

    // The main program's interface: builds on the main window's result.
    void SetupDiagonalChart() override;
    // Draws the diagonals of the window's own result, normalised when the
    // Normalize box is ticked; nothing without a result. With a corner
    // missing it shows "Data cannot be normalized due to corner mask." and
    // clears the box, which draws the plain profiles.
    void Draw();
    void ShowTitles() override { frame->ShowTitles(); }

    void chkNormalize_Click();
    void cmdClose_Click();
};

} // namespace plots
