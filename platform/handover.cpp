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

// `waitedFrom`: the image's mark when a text that waited first came.
HandoverAction Handle(const std::string& text, HandoverTarget& target, const unsigned* waitedFrom)
{
    const bool jobRunning = target.JobRunning();
    HandoverAction action = DecideHandover(text, target.UnitsDialogPending(), jobRunning || target.DialogOpen());
    if (waitedFrom && *waitedFrom != target.ImageMark() &&
        (action == HandoverAction::Opened || action == HandoverAction::Cleared))
        action = HandoverAction::Superseded;
    switch (action) {
    case HandoverAction::KeptPending:
        target.SetPendingFile(text);
        break;
    case HandoverAction::Ignored:
    case HandoverAction::Superseded:
        break;
    case HandoverAction::Queued: {
        Deferred& q = Queue();
        q.text = text;
        q.target = &target;
        q.mark = waitedFrom ? *waitedFrom : target.ImageMark();
        if (!q.waiting) {
            q.waiting = true;
            // Decided again when the wait ends: another job or dialog may have
            // begun meanwhile.
            auto again = [] {
                Deferred& d = Queue();
                d.waiting = false;
                const unsigned mark = d.mark;
                if (d.target) Handle(d.text, *d.target, &mark);
            };
            if (jobRunning) JobGuard::WhenIdle(again);
            else target.WhenDialogsClosed(again);
        }
        return action;   // brought forward once carried out
    }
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
