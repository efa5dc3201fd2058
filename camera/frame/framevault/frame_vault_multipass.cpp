// Multi-pass output: one machine a channel sends the multi-pass frame in
// as many passes as the capture mode asks, each pass on the channel's own
// output. Between passes it waits for the next-pass event when the
// repeat-pass flag asks for it, unless the frame is a bracketing one or
// the channel is stopping. A still request is refused while a channel's
// machine is not idle, and a requested capture mode waits for idle.
#include <stdio.h>

#include "camera/frame/framevault/frame_vault.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

using namespace framevault;

namespace {

constexpr unsigned long kPassEvents = 8;
constexpr uint32_t kPassesMask = 0xF, kPassIndexShift = 4;
constexpr uint32_t kModeOneWord = 0x1000, kFirstOfTwoWord = 0x100;
constexpr uint32_t kModeTwoPasses = 1;

constexpr sCFSMElem On(int event, int next) { return ruzFsmTransition(event, nullptr, next); }

const sCFSMElem kMultiPassRows[] = {
    ruzFsmHeader("MultiPassFSMCh"),
    ruzFsmState(CFrameVault::kPassIdle, "idle", &CFrameVault::FSMChMultiPassInit),
    On(CFrameVault::kPassStart, CFrameVault::kPassOutput),
    ruzFsmState(CFrameVault::kPassWaiting, "waiting between passes"),
    On(CFrameVault::kPassNext, CFrameVault::kPassOutput),
    ruzFsmState(CFrameVault::kPassOutput, "output one pass", &CFrameVault::FSMChMultiPassOutput),
    On(CFrameVault::kPassNext, CFrameVault::kPassOutput),
    On(CFrameVault::kPassWait, CFrameVault::kPassWaiting),
    On(CFrameVault::kPassDone, CFrameVault::kPassIdle),
    ruzFsmEnd(),
};

}  // namespace

void CFrameVault::PassMachinesCreate() {
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        mPassContext[ch] = {this, ch};
        if (!CFSM::instance) continue;
        char name[kFSMNameBytes];
        snprintf(name, sizeof name, "MultiPassFSMCh%u", static_cast<unsigned>(ch));
        mCh[ch].passMachine =
            CFSM::instance->Create(kMultiPassRows, name, &mPassContext[ch], kPassIdle, kPassEvents, 0, 0);
    }
}

void CFrameVault::PassMachinesDelete() {
    for (sChannel& c : mCh) {
        if (c.passMachine && CFSM::instance) CFSM::instance->Delete(c.passMachine);
        c.passMachine = nullptr;
    }
}

int CFrameVault::PassState(uint32_t ch) const {
    const sChannel& c = Channel(ch);
    return c.passMachine && CFSM::instance ? CFSM::instance->Get(c.passMachine) : kPassIdle;
}

void CFrameVault::PassPost(sChannel& c, int event) {
    if (c.passMachine && CFSM::instance) CFSM::instance->PostCallback(c.passMachine, event, nullptr);
}

void CFrameVault::UpdateCaptureMode(sChannel& c) {
    if (c.requestedCaptureMode != c.captureMode) c.captureMode = c.requestedCaptureMode;
    if (c.captureMode == kModeTwoPasses) c.passes = 2;
    else if (c.captureMode == 0 || c.captureMode == 2) c.passes = 1;
}

int CFrameVault::FSMChMultiPassInit(void* context, int) {
    auto* x = static_cast<sPassContext*>(context);
    sChannel& c = x->owner->mCh[x->ch];
    x->owner->UpdateCaptureMode(c);
    c.passIndex = 0;
    c.passStop = 0;
    c.passFrame = nullptr;
    return 0;
}

int CFrameVault::FSMChMultiPassOutput(void* context, int) {
    auto* x = static_cast<sPassContext*>(context);
    CFrameVault* v = x->owner;
    sChannel& c = v->mCh[x->ch];
    uint32_t word = (c.passes & kPassesMask) | ((c.passIndex & kPassesMask) << kPassIndexShift);
    if (c.captureMode == kModeTwoPasses) word += kModeOneWord + (c.passIndex == 0 ? kFirstOfTwoWord : 0);
    c.passWord = word;
    sFrameFacts f{};
    if (c.passFrame) {
        f = FactsOf(c.passFrame->slot[kSlotMeta]);
        if (v->Output(c, c.passFrame, 0, nullptr) != 0) ++v->mStillsLost;
    }
    c.repeatPassCopy = c.repeatPass;
    ++c.passIndex;
    int next = kPassWait;
    if (c.passIndex >= c.passes) next = kPassDone;
    else if (!c.repeatPassCopy || c.passStop || f.aeBracketing || f.preBracketing) next = kPassNext;
    v->PassPost(c, next);
    return 0;
}
