// Sub-case and bracket holding of the structured-light path. A bracket's
// frames are sub-case 1: the refit of a bracket's frame holds the engine
// until the host's answer (and through a scan's turns, each running the
// kept frame again), and the bracket's other frames meanwhile wait, go,
// or are dropped by their projector mode and place in the bracket.
#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/depth/pde_frames.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "framework/buffers/buffer.h"

namespace {

constexpr uint32_t kFloodBit = 0x1000, kRefitKindA = 13, kRefitKindB = 18, kBracketSafetyKind = 11;
constexpr int32_t kNoBracket = -1, kLastSafetyBracket = 3;
constexpr uint32_t kPropSubCase = 0x4012, kNoOverride = 0xFFFFFFFF;

const sMetaData* FrameMeta(CBuffer* b) {
    return b && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
               ? static_cast<const sMetaData*>(b->BlockAddress(0))
               : nullptr;
}

}  // namespace

CPDEFrames::eBracketPass CPDEFrames::BracketCheck(uint32_t count, CBuffer** buffers) const {
    const sMetaData* m = count > 1 ? FrameMeta(buffers[1]) : nullptr;
    // Only a refit holding the engine lets a frame by; a run in flight
    // owns the use case's record, so every frame waits for it.
    if (!m || m->bracketIndex == kNoBracket || !(mGmcInFlight || mGmc.Scanning()) || mRunning != kNoUC)
        return kBracketQueue;
    if ((m->projectorSubMode & ~kFloodBit) == 0) return kBracketPassNoOutputs;
    if (mHeld.count && buffers[0] == mHeld.buffers[0]) return kBracketPass;
    if (m->bracketIndex == kLastSafetyBracket && m->depthFrameKind != kBracketSafetyKind) return kBracketDrop;
    return kBracketQueue;
}

void CPDEFrames::ZuririSubCase(int32_t bracketIndex, uint32_t frameKind) {
    sUseCase& u = mUc[kZuririUC];
    if ((frameKind == kRefitKindA || frameKind == kRefitKindB) && !mGmc.Scanning() && u.count) {
        ReleaseHeld();
        mHeld.pin = u.input;
        mHeld.count = u.count;
        for (uint32_t i = 0; i < u.count; ++i) {
            mHeld.buffers[i] = u.in[i];
            if (u.in[i]) u.in[i]->Retain(false, false);
        }
    }
    uint32_t override = kNoOverride;
    if (mOwner) mOwner->PropertyRead(kPropSubCase, &override);
    mSubCase = override != kNoOverride ? override : bracketIndex == kNoBracket ? 0 : 1;
    if (mSubCase == 1 && mGmc.State() == zuriri::kGmcWanted) mGmc.SetState(zuriri::kGmcFailed);
}

void CPDEFrames::ReleaseHeld() {
    for (uint32_t i = 0; i < mHeld.count; ++i)
        if (mHeld.buffers[i]) static_cast<CBuffer*>(mHeld.buffers[i])->Release(false, false);
    mHeld = {};
}

// After the refit's answer: a scan's next turn runs the kept frame again;
// otherwise the bracket's frame lets the engine go.
void CPDEFrames::ZuririGMCHeldFrame() {
    if (mSubCase != 1 || mRunning != kNoUC) return;
    if (mGmc.Scanning() && mHeld.count) {
        CBuffer* b[sPDEQueueEntry::kMaxBuffers] = {};
        for (uint32_t i = 0; i < mHeld.count; ++i) {
            b[i] = static_cast<CBuffer*>(mHeld.buffers[i]);
            if (b[i]) b[i]->Retain(false, false);
        }
        mBusy = false;
        Handle(static_cast<unsigned long>(mHeld.pin), mHeld.count, b);
        return;
    }
    ReleaseHeld();
    if (mBusy) {
        mBusy = false;
        Next();
    }
}
