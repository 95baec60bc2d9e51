#pragma once
// Withdrawing shown results, and the small window interfaces through which the
// analysis core acts on the main window and the batch window. The windows
// register themselves; without a registered window only the model changes.
#include "app/core/model/matrix.h"

#include <cstdint>
#include <functional>
#include <string>

namespace core {

// The main analysis window as the core drives it. Every hook does nothing by
// default.
class AnalysisWindow {
public:
    virtual ~AnalysisWindow() = default;
    // Back to "no result": caption "Calculate Displacement", result labels
    // emptied, units label hidden, Save Data caption "Save Data File", Save, 3D,
    // Contour, Diagonal, Chord and Parameters disabled.
    virtual void ClearResultDisplay() {}
    // Calculation started: caption "Processing", busy pointer.
    virtual void ShowProcessing() {}
    // Calculation finished: caption "Displacement Calculated", normal pointer,
    // the three labels (already formatted with ZFormat), units label shown, the
    // result buttons enabled.
    virtual void ShowResults(const std::string& maxZ, const std::string& minZ, const std::string& range) {}
    // Caption of the reference label ("Reference: ...").
    virtual void SetReferenceCaption(const std::string& caption) {}
    // Unticks the compensate / relative box (its own click handling runs).
    virtual void UncheckCompensate() {}
    virtual void UncheckRelative() {}
    // Moves the focus to the sample width box.
    virtual void FocusSampleWidth() {}
};
void SetAnalysisWindow(AnalysisWindow* window);   // nullptr to unregister
AnalysisWindow* CurrentAnalysisWindow();

// The batch window's result summary.
class BatchSummaryWindow {
public:
    virtual ~BatchSummaryWindow() = default;
    // Empties the summary (grid with one empty data row, labels, texts, buttons,
    // progress); column 4 and the range label follow BatchRangeCaption of the
    // batch rotation text.
    virtual void ClearBatchSummary() = 0;
};
// The provider is called by every ResetBatchSummary and may create the window
// on first use; it may return nullptr.
void SetBatchSummaryWindowProvider(std::function<BatchSummaryWindow*()> provider);

// Puts the main window back into its state without a result and withdraws
// the result from the plots (WithdrawResultFromPlots); does nothing else while
// model::state.StartupInProgress. The result to come gets a new identity.
void ResetAnalysisState();
// The identity of the main window's result (never 0): it stays the same while
// the same image is calculated again with the same options, and is a new one
// after every ResetAnalysisState (another image, even under the same name, a
// changed option, mask or domain, a refused calculation, the batch window's
// Close). What belongs to one result (a title typed for its plots) is told
// from another's by it.
uint64_t ResultIdentity();
// A calculation gave `result`: when the identity's earlier calculation gave
// another (the same image and options measured another region or with another
// calibration, with no reset between), this is another result and gets a new
// identity. The identity thus follows the result itself, not only the resets.
void NoteCalculatedResult(const model::SingleMatrix& result);
// The result the main window showed is gone or about to be replaced (a reset,
// a new calculation): the plot-valid flags are cleared, so that the next plot
// command draws anew, and the listener hears of it (the plot windows let go
// of the result they show).
void WithdrawResultFromPlots();
// One listener (nullptr: nobody listens).
void SetResultWithdrawnListener(std::function<void()> listener);
// Empties the batch error list and the batch window's summary.
void ResetBatchSummary();

// Caption of the range label for a rotation list text: "Coplanarity" when it
// contains "Lsf" (any case), else "Maximum Deflection".
std::string RangeCaption(const std::string& rotationText);
// The same test for the batch window: "Coplanarity" / "Max Deflection".
std::string BatchRangeCaption(const std::string& rotationText);

} // namespace core
