#include "platform/handover.h"

#include "platform/folderjobs.h"
#include "platform/wildcard.h"

namespace platform {

namespace {

struct Deferred {
    bool waiting = false;
    std::string text;
    HandoverTarget* target = nullptr;
    unsigned mark = 0;   // the image's mark when the text came
};

Deferred& Queue()
{
    static Deferred d;
    return d;
}

} // namespace

bool IsPhaseImageCommandLine(const std::string& commandLine)
{
    return WildcardMatch("*_ph.tif", commandLine) || WildcardMatch("*Phase.tif", commandLine);
}

HandoverAction DecideHandover(const std::string& text, bool unitsDialogPending, bool jobRunning)
{
    if (unitsDialogPending) return HandoverAction::KeptPending;
    if (text.empty() || !IsPhaseImageCommandLine(text)) return HandoverAction::Ignored;
    if (jobRunning) return HandoverAction::Queued;
    return WildcardMatch("*NoPhase.tif", text) ? HandoverAction::Cleared : HandoverAction::Opened;
}

bool HandoverTarget::JobRunning() const
{
    return JobGuard::AnyRunning();
}

namespace {

HandoverAction Handle(const std::string& text, HandoverTarget& target, const unsigned* waitedFrom);

// Keeps `text` until the job or the dialog has ended, then decides again:
// another job or dialog may have begun meanwhile. The last text with
// something to open wins; one with nothing to open only waits for its raise
// when nothing else waits.
void Wait(const std::string& text, HandoverTarget& target, const unsigned* waitedFrom, bool jobRunning,
          bool somethingToOpen)
{
    Deferred& q = Queue();
    if (q.waiting && !somethingToOpen) return;   // what waits comes forward anyway
    q.text = text;
    q.target = &target;
    q.mark = waitedFrom ? *waitedFrom : target.ImageMark();
    if (q.waiting) return;
    q.waiting = true;
    auto again = [] {
        Deferred& d = Queue();
        d.waiting = false;
        const unsigned mark = d.mark;
        if (d.target) Handle(d.text, *d.target, &mark);
    };
    if (jobRunning) JobGuard::WhenIdle(again);
    else target.WhenDialogsClosed(again);
}

// `waitedFrom`: the image's mark when a text that waited first came.
HandoverAction Handle(const std::string& text, HandoverTarget& target, const unsigned* waitedFrom)
{
    const bool jobRunning = target.JobRunning();
    const bool busy = jobRunning || target.DialogOpen();
    HandoverAction action = DecideHandover(text, target.UnitsDialogPending(), busy);
    if (waitedFrom && *waitedFrom != target.ImageMark() &&
        (action == HandoverAction::Opened || action == HandoverAction::Cleared))
        action = HandoverAction::Superseded;
    switch (action) {
    case HandoverAction::KeptPending:
        target.SetPendingFile(text);
        break;
    case HandoverAction::Ignored:
        // Nothing to open: the raise alone, which waits as any hand-over does.
        if (busy) {
            Wait(text, target, waitedFrom, jobRunning, false);
            return action;
        }
        break;
    case HandoverAction::Superseded:
        break;
    case HandoverAction::Queued:
        Wait(text, target, waitedFrom, jobRunning, true);
        return action;   // brought forward once carried out
    case HandoverAction::Opened:
        if (WildcardMatch("*Phase.tif", text)) target.ForgetMask();
        target.LoadPhaseImage(text);
        break;
    case HandoverAction::Cleared:
        target.ClearCurrentImage();
        break;
    }
    target.BringForward();
    return action;
}

} // namespace

HandoverAction HandleHandover(const std::string& text, HandoverTarget& target)
{
    return Handle(text, target, nullptr);
}

} // namespace platform
