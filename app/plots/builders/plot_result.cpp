// The snapshot of one analysis result the plot windows draw from.
#include "plot_result.h"

#include "app/core/figures.h"
#include "app/core/model/model.h"
#include "app/core/pipeline.h"
#include "app/core/reset.h"

namespace plots {

GridInput PlotResult::Grid(bool reducedGrid, std::vector<float>* full) const
{
    if (reducedGrid) return GridInput{&reduced.buffer(), reduced.cols(), reduced.rows(), true};
    const int cols = result.cols(), rows = result.rows();
    full->clear();
    full->reserve(result.size());
    for (int y = rows - 1; y >= 0; --y) full->insert(full->end(), &result(0, y), &result(0, y) + cols);
    return GridInput{full, cols, rows, false};
}

void PlotResult::GridNodeToImage(bool reducedGrid, int gridX, int gridY, int* x, int* y) const
{
    if (reducedGrid) {
        // The cell of the reduced grid samples the result where ReduceData did.
        *x = core::ReducedColumn(gridX, facts.xMax);
        *y = core::ReducedRow(gridY, facts.yMax);
        return;
    }
    *x = gridX - 1;
    *y = result.rows() - gridY;
}

std::vector<float> PlotResult::Profile(int x1, int y1, int x2, int y2) const
{
    const auto points = core::LineProfile(result, int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2));
    std::vector<float> values(points.size());
    for (size_t i = 0; i < points.size(); ++i) values[i] = points[i].value;
    return values;
}

void PlotResult::Diagonals(std::vector<float>* ab, std::vector<float>* cd) const
{
    *ab = Profile(0, 0, facts.xMax, facts.yMax);
    *cd = Profile(0, facts.yMax, facts.xMax, 0);
}

PlotResultPtr TakePlotResult(const OptionBoxes& boxes)
{
    const auto& im = model::images;
    if (im.ResultMatrix.empty()) return nullptr;
    auto r = std::make_shared<PlotResult>();
    r->id = core::ResultIdentity();
    r->facts = ModelFacts();
    // The extent of the result itself: the region's size can change after
    // the calculation (the editor shows the whole image again).
    r->facts.xMax = im.ResultMatrix.cols() - 1;
    r->facts.yMax = im.ResultMatrix.rows() - 1;
    r->boxes = boxes;
    r->result = im.ResultMatrix;
    r->reduced = im.ReducedData;
    return r;
}

} // namespace plots
