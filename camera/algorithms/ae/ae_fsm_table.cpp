#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/ae/ae_fsm.h"

namespace aefsm {
namespace {

template <int A>
int Act(void* context) {
    auto* c = static_cast<sContext*>(context);
    return c->filter->MachineAction(c->channel, A);
}

template <int S>
int Enter(void* context, int) {
    auto* c = static_cast<sContext*>(context);
    return c->filter->MachineEntry(c->channel, S);
}

constexpr sCFSMElem State(int id, const char* name, CFSMHandler entry = nullptr) {
    return ruzFsmState(id, name, entry);
}
constexpr sCFSMElem On(int event, const char* name, int next, CFSMAction action = nullptr) {
    return ruzFsmTransition(event, name, next, nullptr, action);
}

}  // namespace

// No state has an exit handler; every action answers 0, so no transition
// is refused. Event 1 takes every state but 0 back to running.
const sCFSMElem kTable[] = {
    ruzFsmHeader("CAECorvane"),
    State(kStopped, "AE_STOPPED"),
    On(kEvStarted, "EV_STARTED", kRunning),
    On(kEvCleanedUp, "EV_CLEANED_UP", kStopped),
    State(kRunning, "AE_RUNNING", Enter<kRunning>),
    On(kEvFrame, "EV_FRAME", kRunning, Act<kProcess>),
    On(kEvPreflash1Frame, "EV_PF1_FRAME", kPreflash1, Act<kInitPreflash1>),
    On(kEvBracketing, "EV_BKT", kBracketing, Act<kBracketingInit>),
    On(kEvForceToStable, "EV_FORCE_STABLE", kForceToStable),
    On(kEvRepeatBegin, "EV_REPEAT_BEGIN", kRepeatSequence),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    State(kRepeatSequence, "AE_REPEAT_SEQUENCE"),
    On(kEvFrame, "EV_FRAME", kRepeatSequence, Act<kRepeatSequenceProcess>),
    On(kEvRepeatEnd, "EV_REPEAT_END", kRunning),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    State(kBracketing, "AE_BRACKETING"),
    On(kEvFrame, "EV_FRAME", kBracketing, Act<kBracketingProcess>),
    On(kEvBracketingDone, "EV_BKT_DONE", kBracketingRestore1, Act<kBracketingRestore>),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    State(kBracketingRestore1, "AE_BKT_RESTORE1"),
    On(kEvFrame, "EV_FRAME", kBracketingRestore2, Act<kSkipFrame>),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    State(kBracketingRestore2, "AE_BKT_RESTORE2"),
    On(kEvFrame, "EV_FRAME", kRunning, Act<kSkipFrame>),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    State(kForceToStable, "AE_FORCE_STABLE", Enter<kForceToStable>),
    On(kEvFrame, "EV_FRAME", kForceToStable, Act<kForceToStableProcess>),
    On(kEvStable, "EV_STABLE", kRunning),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    State(kPreflash1, "AE_PF1", Enter<kPreflash1>),
    On(kEvPreflash1Frame, "EV_PF1_FRAME", kPreflash1, Act<kProcessPreflash>),
    On(kEvPreflash1Done, "EV_PF1_DONE", kPreflash1Done),
    On(kEvMainFlashFrame, "EV_MF_FRAME", kMainFlash, Act<kCalcMainFlash>),
    On(kEvFrame, "EV_FRAME", kRunning, Act<kFlashRestore>),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    State(kPreflash1Done, "AE_PF1_DONE"),
    On(kEvPreflash1Frame, "EV_PF1_FRAME", kPreflash1Done, Act<kSkipFrame>),
    On(kEvPreflash1Done, "EV_PF1_DONE", kPreflash1Done, Act<kSkipFrame>),
    On(kEvPreflash2Frame, "EV_PF2_FRAME", kPreflash2, Act<kInitPreflash2>),
    On(kEvMainFlashFrame, "EV_MF_FRAME", kMainFlash, Act<kCalcMainFlash>),
    On(kEvFrame, "EV_FRAME", kRunning, Act<kFlashRestore>),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    State(kPreflash2, "AE_PF2", Enter<kPreflash2>),
    On(kEvPreflash2Frame, "EV_PF2_FRAME", kPreflash2, Act<kProcessPreflash>),
    On(kEvPreflash2Done, "EV_PF2_DONE", kPreflash2Done),
    On(kEvMainFlashFrame, "EV_MF_FRAME", kMainFlash, Act<kCalcMainFlash>),
    On(kEvFrame, "EV_FRAME", kRunning, Act<kFlashRestore>),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    State(kPreflash2Done, "AE_PF2_DONE"),
    On(kEvPreflash2Frame, "EV_PF2_FRAME", kPreflash2Done, Act<kSkipFrame>),
    On(kEvPreflash2Done, "EV_PF2_DONE", kPreflash2Done, Act<kSkipFrame>),
    On(kEvMainFlashFrame, "EV_MF_FRAME", kMainFlash, Act<kCalcMainFlash>),
    On(kEvFrame, "EV_FRAME", kRunning, Act<kFlashRestore>),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    State(kMainFlash, "AE_MAIN_FLASH"),
    On(kEvMainFlashFrame, "EV_MF_FRAME", kMainFlash, Act<kSkipFrameUnderMainFlash>),
    On(kEvFrame, "EV_FRAME", kRunning, Act<kFlashRestore>),
    On(kEvCleanedUp, "EV_CLEANED_UP", kRunning),
    ruzFsmEnd(),
};

int FrameEvent(uint32_t frameType) {
    switch (frameType) {
        case 0:
        case kFrameNormal: return kEvFrame;
        case kFramePreflash1: return kEvPreflash1Frame;
        case kFramePreflash1End: return kEvPreflash1Done;
        case kFramePreflash2: return kEvPreflash2Frame;
        case kFramePreflash2End: return kEvPreflash2Done;
        case kFrameMainFlash: return kEvMainFlashFrame;
        default: return -1;
    }
}

bool ConvergenceStep(sChannelState& s, bool anyStableFlag) {
    if (s.minFrames) --s.minFrames;
    if (s.maxFrames) --s.maxFrames;
    return anyStableFlag ? s.minFrames == 0 : s.maxFrames == 0;
}

}  // namespace aefsm
