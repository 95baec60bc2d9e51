// The result's identity, its withdrawal from what shows it, and the windows the
// analysis core acts on (reset.h).
#include "app/core/reset.h"

#include "app/core/model/model.h"
#include "app/core/runtime.h"

#include <cstring>

namespace core {
namespace {

AnalysisWindow* gAnalysisWindow = nullptr;
std::function<BatchSummaryWindow*()> gBatchProvider;
std::function<void()> gResultWithdrawn;
uint64_t gResultIdentity = 1;
// What the calculation of the current identity gave (none yet: 0).
uint64_t gResultPrint = 0;

// One step of the fingerprint: the word mixed into a lane's state.
uint64_t Mix(uint64_t h, uint64_t word)
{
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 32);
}

// A 64-bit fingerprint of the result's size and values, never 0. It is taken
// after every calculation, so the values are read eight bytes at a time in
// four lanes that do not wait on each other: a result of 4096 x 4096 costs a
// few milliseconds, not the tenth of a second a byte at a time would.
uint64_t Fingerprint(const model::SingleMatrix& result)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(result.data());
    const size_t n = result.size() * sizeof(float);
    uint64_t lane[4] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull, 0x27d4eb2f165667c5ull};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t word;
            std::memcpy(&word, bytes + i + 8 * k, sizeof word);
            lane[k] = Mix(lane[k], word);
        }
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        lane[0] = Mix(lane[0], word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes + i, n - i);
    uint64_t h = Mix(Mix(lane[0], uint64_t(uint32_t(result.cols())) << 32 | uint32_t(result.rows())), tail);
    for (int k = 1; k < 4; ++k) h = Mix(h, lane[k]);
    h = Mix(h, n);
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
