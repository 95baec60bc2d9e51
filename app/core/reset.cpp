#include "app/core/reset.h"

#include "app/core/model/model.h"
#include "app/core/runtime.h"

namespace core {
namespace {

AnalysisWindow* gAnalysisWindow = nullptr;
std::function<BatchSummaryWindow*()> gBatchProvider;
std::function<void()> gResultWithdrawn;
uint64_t gResultIdentity = 1;
// What the calculation of the current identity gave (none yet: 0).
uint64_t gResultPrint = 0;

// FNV-1a over the result's size and values; never 0.
uint64_t Fingerprint(const model::SingleMatrix& result)
{
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    const int size[2] = {result.cols(), result.rows()};
    mix(size, sizeof size);
    mix(result.data(), result.size() * sizeof(float));
    return h ? h : 1;
}

} // namespace

void SetAnalysisWindow(AnalysisWindow* window) { gAnalysisWindow = window; }
AnalysisWindow* CurrentAnalysisWindow() { return gAnalysisWindow; }

void SetBatchSummaryWindowProvider(std::function<BatchSummaryWindow*()> provider)
{
    gBatchProvider = std::move(provider);
}

uint64_t ResultIdentity() { return gResultIdentity; }

void NoteCalculatedResult(const model::SingleMatrix& result)
{
    const uint64_t print = Fingerprint(result);
    if (gResultPrint != 0 && gResultPrint != print) ++gResultIdentity;
    gResultPrint = print;
}

void ResetAnalysisState()
{
    ++gResultIdentity;
    gResultPrint = 0;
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
