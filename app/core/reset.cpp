#include "app/core/reset.h"

#include "app/core/model/model.h"
#include "app/core/runtime.h"

namespace core {
namespace {

AnalysisWindow* gAnalysisWindow = nullptr;
std::function<BatchSummaryWindow*()> gBatchProvider;
std::function<void()> gResultWithdrawn;
uint64_t gResultIdentity = 1;

} // namespace

void SetAnalysisWindow(AnalysisWindow* window) { gAnalysisWindow = window; }
AnalysisWindow* CurrentAnalysisWindow() { return gAnalysisWindow; }

void SetBatchSummaryWindowProvider(std::function<BatchSummaryWindow*()> provider)
{
    gBatchProvider = std::move(provider);
}

uint64_t ResultIdentity() { return gResultIdentity; }

void ResetAnalysisState()
{
    ++gResultIdentity;
    if (model::state.StartupInProgress)
        return;
    if (gAnalysisWindow)
        gAnalysisWindow->ClearResultDisplay();
    WithdrawResultFromPlots();
}

void WithdrawResultFromPlots()
{
    model::state.Surface3DValid = false;
    model::state.ContourValid = false;
    if (gResultWithdrawn)
        gResultWithdrawn();
}

void SetResultWithdrawnListener(std::function<void()> listener) { gResultWithdrawn = std::move(listener); }

void ResetBatchSummary()
{
    model::batch.BatchErrorList.clear();
    BatchSummaryWindow* w = gBatchProvider ? gBatchProvider() : nullptr;
    if (w)
        w->ClearBatchSummary();
}

std::string RangeCaption(const std::string& rotationText)
{
    return MatchesPattern(rotationText, "*Lsf*") ? "Coplanarity" : "Maximum Deflection";
}

std::string BatchRangeCaption(const std::string& rotationText)
{
    return MatchesPattern(rotationText, "*Lsf*") ? "Coplanarity" : "Max Deflection";
}

} // namespace core
