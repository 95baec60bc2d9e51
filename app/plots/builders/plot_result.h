#pragma once
// One analysis result as the plot windows draw it: the result grid, its
// reduced grid, its figures, titles and units, and the main window's option
// boxes the picture was asked with, taken together from the shared data model
// in one place (TakePlotResult) and never changed afterwards. A plot window
// keeps the one it was built on and makes every picture from it (redraws,
// Save, Print, legends, chord picks), so a picture never mixes two results.
#include "plots/builders/chart_builders.h"

#include "app/core/model/matrix.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plots {

struct PlotResult {
    uint64_t id = 0;              // the calculation's identity (core::ResultIdentity)
    ResultFacts facts;            // data set name, figures, units, XMax and YMax of `result`
    OptionBoxes boxes;            // rotation, sample size and Z range boxes when taken
    model::SingleMatrix result;   // the result, element (0, 0) the upper left corner
    model::SingleMatrix reduced;  // its 50 x 50 reduced grid

    // The grid a chart takes: the reduced grid, or the full grid with the
    // rows reversed (the chart's row 1 is the result's last row), made in
    // *full, which must outlive the returned input.
    GridInput Grid(bool reducedGrid, std::vector<float>* full) const;
    // The point of the result under node (gridX, gridY) (1-based, as the
    // chart counts) of the grid Grid(reducedGrid) gives.
    void GridNodeToImage(bool reducedGrid, int gridX, int gridY, int* x, int* y) const;
    // Values along the integer line (x1, y1)-(x2, y2) of the result.
    std::vector<float> Profile(int x1, int y1, int x2, int y2) const;
    // AB from (0, 0) to (XMax, YMax), CD from (0, YMax) to (XMax, 0).
    void Diagonals(std::vector<float>* ab, std::vector<float>* cd) const;
};

using PlotResultPtr = std::shared_ptr<const PlotResult>;

// The result of the last analysis in the shared data model with the given
// option boxes; nullptr when the model holds no result grid.
PlotResultPtr TakePlotResult(const OptionBoxes& boxes);

} // namespace plots
