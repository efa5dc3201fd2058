// The AF driver's requests and its per-frame report: every move (an AF
// record's, the host's focus position, a focus run's resume) takes one of
// 8 update records, starts through the focus machine and counts complete in
// the frame its settle time, the frame period and the AF window's readout
// name; an update that outlives its frame waits on the delayed list, which
// each frame counts down. The frame's AF block keeps what the report needs:
// the request bits still pending, the lens position and whether it moves.
#include <math.h>
#include <string.h>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/records/af_metadata.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint16_t kMoveBits = 0x7;
constexpr float kSharedUncertaintyLimit = 3.0f;
constexpr uint8_t kKindNoAf = 0, kKindIgnoredA = 5, kKindIgnoredB = 6;

const sMetaData* MetaOf(CBuffer* b) {
    return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
               ? static_cast<const sMetaData*>(b->BlockAddress(0))
               : nullptr;
}

// The channel's processing-window output (window 0) is the image the AF
// window's thousandths are of; 0 when the window service has none.
uint32_t ImageHeight(uint32_t channel) {
    CProcWindowService::sSize size{};
    if (!CProcWindowService::instance ||
        CProcWindowService::instance->ProcWindowOutputSizeGet(channel, 0, &size, 0) != 0)
        return 0;
    return size.height;
}

uint32_t UsBetween(uint64_t from, uint64_t to) {
    return to > from ? ClockToMicroSecondConvert(static_cast<uint32_t>(to - from)) : 0;
}

}  // namespace

// ---- the update records ----

sLCTimeSensitiveUpdate* CLensCtrlAfDrv::UpdateTake() {
    if (mFreeCount == 0) return nullptr;
    sLCTimeSensitiveUpdate* u = mFree[--mFreeCount];
    *u = {};
    return u;
}

// Only the pool's own records go back to it.
void CLensCtrlAfDrv::UpdateGive(sLCTimeSensitiveUpdate* u) {
    if (u >= mUpdates && u < mUpdates + kUpdates && mFreeCount < kUpdates) mFree[mFreeCount++] = u;
}

void CLensCtrlAfDrv::DelayedDrop() {
    for (uint32_t i = 0; i < mDelayedCount; ++i) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("%s: %s: Drop residule AF queue entry tgt %u\n", Name(), "DelayedDrop",
                           mDelayed[i]->request.lensPosition);
        UpdateGive(mDelayed[i]);
    }
    mDelayedCount = 0;
}

void CLensCtrlAfDrv::TargetSet(uint16_t position) {
    if (position != mBlock.lensPosition) {
        mPositionBeforeTarget = mBlock.lensPosition;
        mTargetSetAt = Now();
    }
    mBlock.lensPosition = position;
}

void CLensCtrlAfDrv::RequestComplete(uint16_t requestTag) {
    if (mBlock.movePending) mCompletedRequestId = mPendingRequestId;
    mBlock.movePending = 0;
    mBlock.pendingBits &= static_cast<uint16_t>(~kMoveBits);
    mBlock.requestTag = requestTag;
}

// ---- the focus run ----

void CLensCtrlAfDrv::BlockInit() {
    CAutoFocusDevice* f = FocusDevice();
    const uint16_t pos = f ? f->CurrentPositionGet() : 0;
    mBlock = {};
    mBlock.resumePosition = mMove.resumePosition;
    mBlock.lensPosition = mBlock.measuredLensPosition = pos;
    mBlock.requestId = kNoRequest;
}

int CLensCtrlAfDrv::FocusStart(CBuffer* buffer) {
    const sMetaData* m = MetaOf(buffer);
    if (!m) return 1;
    if (mHeld) mHeld->Release(false, false);
    buffer->Retain(false, false);
    mHeld = buffer;
    mHaveMeta = true;
    mFrameKind = m->streamingMode;
    BlockInit();
    CAutoFocusDevice* f = FocusDevice();
    const uint16_t r = mMove.resumePosition;
    const bool standby = f && f->StandbyStateGet() == 1;
    if (f && ((r != 0 && (f->CurrentPositionGet() != r || standby)) || (r == 0 && standby))) {
        sLCTimeSensitiveUpdate* u = UpdateTake();
        if (!u) {
            if (DbgLevel() >= kDbgLevelError) {
                CLogger::Print("%s: %s: Update rejected, update queue returned NULL\n", Name(), "FocusStart");
                CLogger::Print("%s: %s: focus position update failed\n", Name(), "FocusStart");
            }
            mFocusStarted = true;
            return 1;
        }
        u->request.lensPosition = r;
        u->request.extraFrame = mMove.toRest;
        u->request.requestTag = mBlock.requestTag;
        ProcessAFSensitiveUpdate(u);
    }
    mFocusStarted = true;
    return 0;
}

// ---- requests ----

// The AF filter's record: its status word is the request's bits, its
// counter the request's tag, its manual request id the request's id; the
// lens position it asks for and the one it replaced; its focus mode code
// both the focus mode (4, phase detection driving the lens, adds a frame)
// and the scan kind (4 and 8 time large moves). The record's other request
// fields this driver reads are not in the AF filter's record and read as 0.
int CLensCtrlAfDrv::AfControl(unsigned long, const void* record) {
    if (!mHaveMeta) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: MetaData pointer not initialized\n", Name(), "AfControl");
        return 1;
    }
    if (!record || !mFocusStarted || mFrameKind == kKindNoAf) return 1;
    if (CRPCClient::instance)
        CRPCClient::instance->TracePost2Host(8, 8, ktrace::kGetafirq, ZIV_thread_get_current_id(), 0, 0);
    if (mFrameKind == kKindIgnoredA || mFrameKind == kKindIgnoredB) return 0;
    af::sAFMetaData in;
    memcpy(&in, record, sizeof in);
    sLCAfBlock r = {};
    r.focusMode = r.scanKind = static_cast<uint32_t>(in.focusModeCode);
    r.requestBits = in.status;
    r.requestTag = in.counter;
    r.lensPosition = in.lensPosition;
    r.previousLensPosition = in.previousLensPosition;
    r.requestId = in.manualRequestId;
    if (r.requestBits & mBlock.pendingBits) {
        if (DbgLevel() >= kDbgLevelError) {
            CLogger::Print("%s: %s: Old request not complete! %u %u\n", Name(), "AfControl", mBlock.pendingBits,
                           r.requestBits);
            CLogger::Print("ch%d; f#: %u; valid: %c; #: %d %d\n", static_cast<int>(mChannel), mAfFrames,
                           mBlock.valid ? 'T' : 'F', mBlock.requestTag, r.requestTag);
        }
        return 1;
    }
    // The block outlives its frame: a request already answered is not one
    // of this record's, so a record that asks nothing moves nothing.
    mBlock.requestBits &= mBlock.pendingBits;
    mBlock.requestBits |= r.requestBits;
    mBlock.pendingBits |= r.requestBits;
    mBlock.previousLensPosition = r.previousLensPosition;
    mBlock.focusMode = r.focusMode, mBlock.scanKind = r.scanKind;
    mBlock.measuredLensPosition = mBlock.lensPosition;
    mBlock.focusLocked = in.pdafLockFlag;
    mBlock.focusState = in.pdafState;
    mBlock.pdafConfidence = in.pdafConfidence > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(in.pdafConfidence);
    mBlock.pdafDefocus =
        in.pdafRunning ? static_cast<float>(in.pdafTargetPosition) - static_cast<float>(in.lensPosition) : 0.0f;
    if (r.requestId != mBlock.requestId) {
        mPendingRequestId = r.requestId;
        if (mBlock.lensPosition == r.lensPosition) mCompletedRequestId = mBlock.requestId = r.requestId;
    }
    if (mBlock.requestBits == 0) return 0;
    mDirectPositioning = r.directPositioning != 0;
    if (mBlock.lensPosition != r.lensPosition && !mDirectPositioning) {
        sLCTimeSensitiveUpdate* u = UpdateTake();
        if (!u) {
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("%s: %s: Update rejected, update queue returned NULL\n", Name(), "AfControl");
            return 1;
        }
        u->request = r;
        mBlock.valid = 1;
        ProcessAFSensitiveUpdate(u);
        return 0;
    }
    mBlock.pendingBits &= static_cast<uint16_t>(~kMoveBits);
    mBlock.requestTag = r.requestTag;
    mBlock.valid = 1;
    LensServiceRecord(4, mBlock.lensPosition, mBlock.lensPosition, 0);
    return 0;
}

int CLensCtrlAfDrv::ProcessAFSensitiveUpdate(sLCTimeSensitiveUpdate* u) {
    if (!u) return 1;
    if (!mHaveMeta) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: MetaData pointer not initialized\n", Name(), "ProcessAFSensitiveUpdate");
        UpdateGive(u);
        return 1;
    }
    if (mFrameKind == kKindIgnoredA || mFrameKind == kKindIgnoredB) {
        UpdateGive(u);
        return 1;
    }
    const uint32_t P = mUsPerFrame;
    const uint16_t T = u->request.lensPosition;
    uint32_t w = 0;
    if (!FocusDevice()) {
        u->framesLeft = 0;
        u->startTime = mMoveStartTime = Now();
        u->settleUs = u->windowUs = 0;
        mFramesLeft = 0;
    } else {
        const int32_t dist = static_cast<int32_t>(T) - mBlock.previousLensPosition;
        const bool large =
            (dist < 0 ? -dist : dist) > mBlock.largeMoveThreshold && (mBlock.scanKind == 4 || mBlock.scanKind == 8);
        mMoveStartTime = Now();
        const uint32_t settle = StartMoveToPosition(T, mMove.toRest);
        uint32_t n;
        if (large) {
            n = P == 0 || settle == 0 ? 1 : (settle + P - 1) / P;
            mFramesLeft = static_cast<int16_t>(n + 1);
            u->settleUs = settle;
        } else {
            n = P ? settle / P : 0;
            const uint32_t h = ImageHeight(mChannel);
            if (h == 0) {
                if (!mMove.toRest && DbgLevel() >= kDbgLevelError)
                    CLogger::Print("%s: Image height is reported 0!\n", Name());
            } else {
                const uint32_t L = P / h;
                const uint32_t lines = L ? settle / L : 0;
                const auto W = static_cast<uint32_t>(static_cast<float>(h) *
                                                     static_cast<float>(u->request.windowEndPermille) / 1000.0f);
                w = L * W;
                if (lines > W) ++n;
            }
            if (u->request.extraFrame) ++n;
            if (settle != 0 && n == 0) n = 1;
            if (u->request.focusMode == 4) ++n;
            if (n != 0 && !mInVBlank) ++n;
            mFramesLeft = static_cast<int16_t>(n);
            u->settleUs = settle + (u->request.extraFrame ? P : 0) + (u->request.focusMode == 4 ? P : 0);
        }
        u->startTime = mMoveStartTime;
        u->windowUs = w;
        u->framesLeft = static_cast<int16_t>(n ? n - 1 : 0);
    }
    const uint64_t now = Now();
    const uint32_t sinceFrame = UsBetween(mFrameStartTime, now), sinceStart = UsBetween(mMoveStartTime, now);
    uint32_t remain = 0;
    if (sinceFrame < P) {
        remain = P - sinceFrame;
    } else if (P && DbgLevel() >= kDbgLevelWarning) {
        CLogger::Print("%s: %s : deltaTimeFromStartOfFrame > usPerFrame\n", Name(), "ProcessAFSensitiveUpdate");
    }
    const uint64_t budget =
        uint64_t{sinceStart} + u->windowUs + remain + (mLastMetaUpdateTime > mFrameStartTime ? P : 0);
    // What the rule was given and what it named, for a check to work out.
    if (DbgLevel() >= kDbgLevelWarning)
        CLogger::Print("%s: update to %u: settle %u us, %u us a frame, %u lines, window %u us, %s: moving %d frames\n",
                       Name(), T, u->settleUs, P, ImageHeight(mChannel), u->windowUs,
                       mInVBlank ? "in blank" : "in frame", mFramesLeft);
    mBlock.lensMoving = mFramesLeft != 0;
    if (u->framesLeft == 0 || (u->settleUs <= budget && mCompleteByTime)) {
        u->framesLeft = 0;
        RequestComplete(u->request.requestTag);
        TargetSet(T);
        UpdateGive(u);
        return 1;
    }
    mBlock.movePending = 1;
    TargetSet(T);
    if (mDelayedCount < kUpdates) {
        mDelayed[mDelayedCount++] = u;
    } else {
        // Cannot happen while every record comes from the pool of 8.
        UpdateGive(u);
    }
    return 2;
}

int CLensCtrlAfDrv::UpdateAFDelayedList() {
    const uint32_t P = mUsPerFrame;
    // As many passes as records on the list at each pass; each looks at the head.
    for (uint32_t pass = 0; pass < mDelayedCount; ++pass) {
        sLCTimeSensitiveUpdate* u = mDelayed[0];
        const uint64_t now = Now();
        const uint32_t sinceFrame = UsBetween(mFrameStartTime, now), sinceStart = UsBetween(u->startTime, now);
        if (u->framesLeft != 0) --u->framesLeft;
        const bool framesDone = u->framesLeft < 2;
        const bool timeDone =
            int64_t{u->settleUs} <= int64_t{sinceStart} - sinceFrame + u->windowUs + 2 * int64_t{P} && mCompleteByTime;
        if (!framesDone && !timeDone) continue;
        RequestComplete(u->request.requestTag);
        memmove(&mDelayed[0], &mDelayed[1], (mDelayedCount - 1) * sizeof mDelayed[0]);
        --mDelayedCount;
        UpdateGive(u);
    }
    if (mFramesLeft != 0) --mFramesLeft;
    mBlock.lensMoving = mFramesLeft != 0;
    return 0;
}

int CLensCtrlAfDrv::FocusPositionSet(uint32_t requestId, uint16_t position) {
    mPendingRequestId = requestId;
    CAutoFocusDevice* f = FocusDevice();
    if (!f) {
        CLogger::Print("%s: There is no AF driver!\n", Name());
        return 1;
    }
    if (!mStarted) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: channel not started: no move to %u\n", Name(), "FocusPositionSet", position);
        return 1;
    }
    const bool here = f->CurrentPositionGet() == position;
    if (here) mCompletedRequestId = requestId;
    if (!here || f->StandbyStateGet() == 1) {
        sLCTimeSensitiveUpdate* u = UpdateTake();
        if (!u) {
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("%s: %s: Update rejected, update queue returned NULL\n", Name(), "FocusPositionSet");
            return 1;
        }
        u->request.lensPosition = position;
        u->request.extraFrame = mMove.toRest;
        if (mHaveMeta) u->request.requestTag = mBlock.requestTag;
        // The block's pending move completes this request.
        if (!here) mBlock.movePending = 1;
        ProcessAFSensitiveUpdate(u);
    }
    return 0;
}

// A move with no request of its own: during a focus run it is an update
// like the others, so the frame's report follows it.
int CLensCtrlAfDrv::MoveRequest(uint16_t position) {
    if (!mHaveMeta) return StartMoveToPosition(position, false), 0;
    sLCTimeSensitiveUpdate* u = UpdateTake();
    if (!u) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: Update rejected, update queue returned NULL\n", Name(), "MoveRequest");
        return 1;
    }
    u->request.lensPosition = position > 255 ? 255 : position;
    u->request.extraFrame = mMove.toRest;
    u->request.requestTag = mBlock.requestTag;
    ProcessAFSensitiveUpdate(u);
    return 0;
}

// ---- the frame ----

int CLensCtrlAfDrv::UpdateInternalMetaData(CBuffer* current, CBuffer* next) {
    const sMetaData* cur = MetaOf(current);
    const sMetaData* nxt = MetaOf(next);
    ++mAfFrames;
    if (!cur || !nxt) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: Invalid NULL metadata input!\n", Name(), "UpdateInternalMetaData");
        return 1;
    }
    if (!mHaveMeta) {
        next->Retain(false, false);
        if (mHeld) mHeld->Release(false, false);
        mHeld = next;
        mHaveMeta = true;
        mFrameKind = nxt->streamingMode;
        BlockInit();
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: Unexpected NULL metadata ptr!\n", Name(), "UpdateInternalMetaData");
        return 1;
    }
    AssistFrame(cur);
    mLastMetaUpdateTime = Now();
    // The block is the driver's own: it goes forward to the next frame as it is.
    next->Retain(false, false);
    if (mHeld) mHeld->Release(false, false);
    mHeld = next;
    mFrameKind = nxt->streamingMode;
    UpdateAFDelayedList();
    OpticsRefresh();
    return 0;
}

// The hyperfocal position is the lens's own for that distance; an
// uncalibrated lens has none (below 0) and takes the default position,
// which the gravity moves between the two defaults.
void CLensCtrlAfDrv::OpticsRefresh() {
    CAutoFocusDevice* f = FocusDevice();
    if (!f || !mLens) return;
    const uint32_t mode = mLens->ApsModeGet();
    const float sensitivity = f->GetAFSensitivityUmPerFwDac(mode);
    const int32_t efl = mode == 0 ? f->GetNominalEFL() : f->ApsGetEFL();
    float nc = 0.0f;
    int32_t distance = 0, position = 0, fallback = 0;
    f->GetHyperFocalObjectDistance(efl, &nc, &distance);
    f->APSGetZLogicalFocusPosFromObjectDist(distance, mode, &position);
    f->GetDefaultFocusPositionInfo(efl, nc, sensitivity, &mBlock.defaultFocus[0], &mBlock.defaultFocus[1],
                                   &mBlock.defaultFocus[2], &fallback);
    mBlock.afSensitivity = sensitivity;
    mBlock.hyperfocalDistance = distance;
    mBlock.hyperfocalPosition = position >= 0 ? position : fallback;
}

// The AF assist's view of the frame and the driver's block.
void CLensCtrlAfDrv::AssistFrame(const sMetaData* m) {
    if (!mAssist) return;
    sLCAfAssistFrame f = {};
    f.lensPosition = mBlock.lensPosition;
    f.previousLensPosition = mBlock.previousLensPosition;
    f.measuredLensPosition = mBlock.measuredLensPosition;
    f.focusLocked = mBlock.focusLocked;
    f.focusState = mBlock.focusState;
    f.pdafDefocus = mBlock.pdafDefocus;
    f.pdafConfidence = mBlock.pdafConfidence;
    f.lux = m ? m->lux : 0.0f;
    f.frameFlag = m ? m->frameValid : 0;
    mAssist->UpdateCurrentMetaData(&f);
    mBlock.largeMotionFlag = f.largeMotionFlag;
}

int CLensCtrlAfDrv::VBlankProcessingSet(bool inBlank, uint64_t time) {
    mInVBlank = inBlank;
    if (inBlank) return 0;
    mUsPerFrame = UsBetween(mFrameStartTime, time);
    mFrameStartTime = time;
    return 0;
}

int CLensCtrlAfDrv::FocusGravityZOverride(bool enable, int16_t value) {
    CAutoFocusDevice* f = FocusDevice();
    if (!f) return 1;
    if (const uint32_t r = f->FocusGravityZOverride(enable, value)) return static_cast<int>(r);
    return FocusState() == kFocusIdle ? static_cast<int>(f->UpdateZGravity()) : 0;
}

int CLensCtrlAfDrv::MotionDataProcess(const sLCMotionSample* s) {
    ++mSamples;
    CAutoFocusDevice* f = FocusDevice();
    if (!s || !f || !mFsm) return 0;
    const bool apply = FocusState() == kFocusIdle && !(mLens && mLens->LcDrvInCloseLoopOrGCOL());
    return static_cast<int>(f->UpdateZGravity(s->gravity[2], apply));
}

void CLensCtrlAfDrv::TuningParamSelect(uint32_t param) {
    static constexpr uint32_t kParams = 16;
    if (param < kParams) {
        mTuningParam = param;
    } else if (DbgLevel() >= kDbgLevelError) {
        CLogger::Print("%s: %s: fParam %u exceeds max %u\n", Name(), "TuningParamSelect", param, kParams);
    }
}

void CLensCtrlAfDrv::TuningParamValueSet(int32_t value) {
    if (mTuningParam > 15) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: Unsupported (%d)\n", Name(), "TuningParamValueSet", static_cast<int>(value));
        return;
    }
    APETuningParamValueSet(mTuningParam, value);
}

// ---- shared focus data ----

int CLensCtrlAfDrv::UpdateSharedData(sLCAfSharedData* d) {
    if (!d) return -1;
    d->valid = 1;
    d->timeCode = Now();
    d->lensPosition = static_cast<int16_t>(mBlock.lensPosition);
    d->focusState = mBlock.focusState;
    d->focusLocked = mBlock.focusState > 1 && mBlock.focusLocked ? 1 : 0;
    int32_t distance = 0, image = 0;
    CAutoFocusDevice* f = FocusDevice();
    if (f && mLens)
        f->APSGetZObjectDistFromLogicalFocusPos(mBlock.lensPosition, mLens->ApsModeGet(), &distance, &image);
    d->objectDistance = distance;
    ++mFrame;
    return 0;
}

// A source's locked focus, sure enough, gives the AF assist its distance.
int CLensCtrlAfDrv::HandleNewSharedData(eLCSharedPrioLevel level) {
    if (level >= kLCSharedLevels || !mShared[level]) return -1;
    const sLCAfSharedData& r = *mShared[level];
    const bool usable = r.valid && r.focusLocked && r.uncertainty < kSharedUncertaintyLimit;
    if (mAssist) mAssist->HandleSharedData(usable, r.objectDistance);
    ++mSharedHandled;
    return 0;
}

int CLensCtrlAfDrv::SubscribeToSharedData(eLCSharedPrioLevel level, const sLCAfSharedData* data) {
    if (level >= kLCSharedLevels) return -1;
    mShared[level] = data;
    return 0;
}

int CLensCtrlAfDrv::UnsubscribeFromSharedData(eLCSharedPrioLevel level) {
    if (level >= kLCSharedLevels) return -1;
    mShared[level] = nullptr;
    return 0;
}
