#include <string.h>

#include "camera/frame/capture/capture_stub.h"
#include "camera/frame/capture/dual_wrapper.h"
#include "camera/foundation/device/image_sensor.h"
#include "framework/log/logger.h"

namespace {

using DF = CImageCaptureRidezDualFront;
using DW = CImageCaptureDualWrapper;

// Slave states: idle, synchronised, waiting for its first rising sync,
// its frame came first, out of step, the master's frame done seen.
enum : int { kSlaveSynced = 4, kSlaveFirstSync = 6, kSlaveFirst = 7, kSlaveOutOfStep = 9, kSlaveMasterDone = 8 };
// Master events: a slave rising sync while it waits for its first (9),
// the frame done while synchronised off (8), the slave's frame
// processed (7); slave events: its start (15), the master's DMA done
// (16), the master's frame processed (17), its own frame done while
// synchronised off (18).
enum : int {
    evSlaveFrameProcessed = 7,
    evOffFrame = 8,
    evSlaveWoke = 9,
    evSlaveStarted = 15,
    evMasterDma = 16,
    evMasterProcessed = 17,
    evOffSlaveFrame = 18
};

// The three-frame timer's expiry (10) in a synchronised state means the
// slave's frames stopped: the master is out of step (7) and a second
// expiry there restarts the pair.
constexpr sCFSMElem kMasterTable[] = {
    ruzFsmHeader("MasterFSMDefinition"),
    ruzFsmState(DW::kIdle, "Idle"),
    ruzFsmTransition(DW::kEvSyncTrigger, nullptr, DF::kMasterSyncing, nullptr, &DF::FSMMasterHWSyncTrigger),
    ruzFsmTransition(DW::kEvMasterFrame, nullptr, DW::kIdle, nullptr, &DF::FSMMasterSyncTagUpdate),
    ruzFsmTransition(DF::evTimer, nullptr, DW::kIdle),
    ruzFsmState(DF::kMasterSyncing, "Syncing"),
    ruzFsmTransition(DW::kEvMasterFrame, nullptr, DF::kMasterSyncing, nullptr, &DF::FSMMasterSyncProcessFrame),
    ruzFsmTransition(DW::kEvMasterRising, nullptr, DF::kMasterSyncing, nullptr, &DF::FSMMasterSyncingRising),
    ruzFsmTransition(DW::kEvExit, nullptr, DW::kIdle, nullptr, &DF::FSMMasterSyncExit),
    ruzFsmTransition(evSlaveWoke, nullptr, DF::kMasterSynced),
    ruzFsmTransition(evOffFrame, nullptr, DF::kMasterSynced, nullptr, &DF::FSMMasterSyncProcessFrame),
    ruzFsmState(DF::kMasterSynced, "Synced"),
    ruzFsmTransition(DW::kEvCaptureRequest, nullptr, DF::kMasterSynced, nullptr, &DF::FSMMasterCaptureFrame),
    ruzFsmTransition(DW::kEvMasterFrame, nullptr, DF::kMasterWaitSlave, nullptr, &DF::FSMMasterSyncProcessFrame),
    ruzFsmTransition(DW::kEvMasterRising, nullptr, DF::kMasterSynced, nullptr, &DF::FSMMasterSyncingRising),
    ruzFsmTransition(DW::kEvExit, nullptr, DW::kIdle, nullptr, &DF::FSMMasterSyncExit),
    ruzFsmTransition(DF::evSlaveFirst, nullptr, DF::kMasterSlaveFirst),
    ruzFsmTransition(evOffFrame, nullptr, DF::kMasterSynced, nullptr, &DF::FSMMasterSyncProcessFrame),
    ruzFsmTransition(DF::evTimer, nullptr, DF::kMasterOutOfStep),
    ruzFsmState(DF::kMasterWaitSlave, "WaitSlave"),
    ruzFsmTransition(evSlaveFrameProcessed, nullptr, DF::kMasterSynced),
    ruzFsmTransition(DW::kEvMasterFrame, nullptr, DF::kMasterSynced),
    ruzFsmTransition(DW::kEvMasterRising, nullptr, DF::kMasterWaitSlave, nullptr, &DF::FSMMasterSyncingRising),
    ruzFsmTransition(evSlaveWoke, nullptr, DF::kMasterSynced),
    ruzFsmTransition(DW::kEvExit, nullptr, DW::kIdle, nullptr, &DF::FSMMasterSyncExit),
    ruzFsmTransition(DF::evTimer, nullptr, DF::kMasterOutOfStep),
    ruzFsmState(DF::kMasterOutOfStep, "OutOfStep"),
    ruzFsmTransition(evSlaveWoke, nullptr, DF::kMasterSynced),
    ruzFsmTransition(DW::kEvMasterFrame, nullptr, DW::kIdle),
    ruzFsmTransition(DW::kEvMasterRising, nullptr, DF::kMasterOutOfStep),
    ruzFsmTransition(DF::evTimer, nullptr, DW::kIdle, nullptr, &DF::FSMMasterErrHandleRestart),
    ruzFsmTransition(DW::kEvExit, nullptr, DW::kIdle, nullptr, &DF::FSMMasterSyncExit),
    ruzFsmState(DF::kMasterSlaveFirst, "SlaveFirst"),
    ruzFsmTransition(DW::kEvMasterFrame, nullptr, DF::kMasterSynced, nullptr, &DF::FSMMasterSyncProcessFrame),
    ruzFsmTransition(DW::kEvMasterRising, nullptr, DF::kMasterSlaveFirst, nullptr, &DF::FSMMasterSyncingRising),
    ruzFsmTransition(DW::kEvExit, nullptr, DW::kIdle, nullptr, &DF::FSMMasterSyncExit),
    ruzFsmTransition(DF::evTimer, nullptr, DF::kMasterOutOfStep),
    ruzFsmEnd(),
};

constexpr sCFSMElem kSlaveTable[] = {
    ruzFsmHeader("SlaveFSMDefinition"),
    ruzFsmState(DW::kIdle, "Idle"),
    ruzFsmTransition(DW::kEvSyncTrigger, nullptr, kSlaveFirstSync, nullptr, &DF::FSMSlaveHWSyncTrigger),
    ruzFsmTransition(DW::kEvSlaveFrame, nullptr, DW::kIdle),
    ruzFsmTransition(DW::kEvSlaveRising, nullptr, DW::kIdle),
    ruzFsmState(kSlaveSynced, "Synced"),
    ruzFsmTransition(DW::kEvSlaveFrame, nullptr, kSlaveFirst),
    ruzFsmTransition(DW::kEvSlaveRising, nullptr, kSlaveSynced, nullptr, &DF::FSMSlaveSyncingRising),
    ruzFsmTransition(DW::kEvSlaveExit, nullptr, DW::kIdle, nullptr, &DF::FSMSlaveSyncExit),
    ruzFsmTransition(evMasterDma, nullptr, kSlaveMasterDone),
    ruzFsmTransition(evOffSlaveFrame, nullptr, kSlaveSynced, nullptr, &DF::FSMSlaveSyncProcessFrame),
    ruzFsmState(kSlaveMasterDone, "MasterDone"),
    ruzFsmTransition(DW::kEvSlaveFrame, nullptr, kSlaveSynced, nullptr, &DF::FSMSlaveSyncProcessFrame),
    ruzFsmTransition(DW::kEvSlaveRising, nullptr, kSlaveMasterDone, nullptr, &DF::FSMSlaveSyncingRising),
    ruzFsmTransition(DW::kEvSlaveExit, nullptr, DW::kIdle, nullptr, &DF::FSMSlaveSyncExit),
    ruzFsmState(kSlaveFirst, "SlaveFirst"),
    ruzFsmTransition(DW::kEvSlaveFrame, nullptr, kSlaveOutOfStep, nullptr, &DF::FSMSlaveErrorHandling),
    ruzFsmTransition(DW::kEvSlaveRising, nullptr, kSlaveOutOfStep, nullptr, &DF::FSMSlaveErrorHandling),
    ruzFsmTransition(DW::kEvSlaveExit, nullptr, DW::kIdle, nullptr, &DF::FSMSlaveSyncExit),
    ruzFsmTransition(evMasterProcessed, nullptr, kSlaveSynced, nullptr, &DF::FSMSlaveSyncProcessFrame),
    ruzFsmState(kSlaveOutOfStep, "OutOfStep"),
    ruzFsmTransition(DW::kEvSlaveFrame, nullptr, kSlaveOutOfStep),
    ruzFsmTransition(DW::kEvSlaveRising, nullptr, kSlaveOutOfStep),
    ruzFsmTransition(DW::kEvSlaveExit, nullptr, DW::kIdle, nullptr, &DF::FSMSlaveSyncExit),
    ruzFsmTransition(evMasterProcessed, nullptr, kSlaveSynced, nullptr, &DF::FSMSlaveSyncProcessFrame),
    ruzFsmState(kSlaveFirstSync, "FirstSync"),
    ruzFsmTransition(DW::kEvSlaveExit, nullptr, DW::kIdle, nullptr, &DF::FSMSlaveSyncExit),
    ruzFsmTransition(evMasterDma, nullptr, kSlaveFirstSync),
    ruzFsmTransition(DW::kEvSlaveRising, nullptr, kSlaveSynced, nullptr, &DF::FSMSlaveFirstSyncingRising),
    ruzFsmEnd(),
};

}  // namespace

CImageCaptureRidezDualFront::CImageCaptureRidezDualFront(const char* name, CObject* parent, int priority,
                                                         uint64_t baseChannel, uint32_t cameras)
    : CImageCaptureDualWrapper(name, parent, priority, baseChannel, cameras) {
    MachinesCreate(kMasterTable, kSlaveTable);
}

CImageCaptureRidezDualFront::~CImageCaptureRidezDualFront() { MachinesDelete(); }

// ---- commands

int CImageCaptureRidezDualFront::Property(unsigned long opcode, uint8_t* p, int camera) {
    const uint32_t id = PropertyId(p), value = PropertyValue(p);
    if (opcode == cic::kCmdPropertyRead) {
        if (id != kPropAePrimary) return CommonProperty(opcode, p, camera);
        PropertyAnswer(p, mAePrimary);
        return 0;
    }
    switch (id) {
        case kPropAeInterval:
            if (camera >= 0) mConfiguredInterval[camera] = static_cast<uint16_t>(value);
            if (value == 0 && mSyncMode != kSyncOff) PropertyAnswer(p, 1);
            return 1;
        case kPropSyncMode:
            if (value == 3 || value == 4) {
                mSyncMode = value == 3 ? kSyncOn : kSyncOwnRate;
                if (SensorOf(kMasterCamera)) TriggerSyncStart();
            } else if (value == 2) {
                mSyncMode = kSyncOff;
                for (uint32_t i = 0; i < mCount; ++i) SlavePost(i, kEvSlaveExit);
                MasterPost(kEvExit);
            } else if (value == 1) {
                mSyncMode = kSyncCapture;
                mRequestLength = 0;
                MasterPost(kEvCaptureRequest);
            } else {
                WrongValue();
            }
            return 0;
        case kPropHwMaster:
            // The colour camera drives the line on every board.
            if (value != 2 && DbgLevel() >= kDbgLevelError)
                CLogger::Error("ERR: ", Name(), __LINE__, "Unsupported clock master %d", static_cast<int>(value));
            mHwMaster = kMasterCamera;
            return 0;
        case kPropAePrimary: mAePrimary = value == 3; return 0;
        default: return CommonProperty(opcode, p, camera);
    }
}

int CImageCaptureRidezDualFront::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync,
                                              void* payload) {
    if (!payload) return -1;
    auto* p = static_cast<uint8_t*>(payload);
    const int camera = CameraOf(payload);
    int answer = 0;
    if (PairCommand(opcode, p, camera, &answer)) return answer;
    if (opcode == kOpDistortionInfo || opcode == kOpDistortionData) return DistortionCommand(opcode, p, camera);
    if (opcode == kOpCaptureStart && camera >= 0) {
        if (static_cast<uint32_t>(camera) == mHwMaster) mFrameCounter = 0;
        TriggerSyncStart();
    }
    if (opcode == kOpPrepareToStop) {
        if (mSyncMode != kSyncOff) {
            for (uint32_t i = 0; i < mCount; ++i) SlavePost(i, kEvSlaveExit);
            MasterPost(kEvExit);
        }
        if (camera >= 0) {
            mRecords[camera].started = false;
            mSlaveStarting = 0;
        }
    }
    return CImageCaptureMultiCamWrapper::CmdProcessor(opcode, length, sync, payload);
}

void CImageCaptureRidezDualFront::TriggerSyncStart() {
    if (mSyncMode == kSyncOff) return;
    MasterPost(kEvSyncTrigger);
    const uint16_t c0 = mConfiguredInterval[0], c1 = mCount > 1 ? mConfiguredInterval[1] : 0;
    if (mHwMaster != 0 && SensorOf(0)) SlavePost(0, kEvSyncTrigger);
    const uint16_t i0 = mAePrimary && c0 ? c0 : 1;
    if (Stub(0)) Stub(0)->AeIntervalSet(i0, !mAePrimary || i0 < 2);
    if (mCount < 2) return;
    if (mHwMaster != 1 && SensorOf(1)) SlavePost(1, kEvSyncTrigger);
    const uint16_t i1 = !mAePrimary && c1 ? c1 : 1;
    if (Stub(1)) Stub(1)->AeIntervalSet(i1, mAePrimary || i1 < 2);
}

// ---- signals

// The machines follow the pair's frames; each stub still serves its own
// signals (a frame is never held back from its filter).
int CImageCaptureRidezDualFront::SignalProcessor(volatile unsigned long* sem) {
    CImageCaptureRidezStub* master = Stub(kMasterCamera);
    CImageCaptureRidezStub* slave = Stub(kSlaveCamera);
    const bool on = mSyncMode != kSyncOff;
    if (master && sem == master->Signal(sigRVSync)) {
        if (MasterState() != kIdle) MasterPost(kEvMasterRising);
    } else if (slave && sem == slave->Signal(sigRVSync)) {
        if (SlaveState(kSlaveCamera) == kSlaveFirstSync) MasterPost(evSlaveWoke);
        if (SlaveState(kSlaveCamera) != kIdle) SlavePost(kSlaveCamera, kEvSlaveRising);
        if (on) ApplySynchronizedZoom();
    } else if (master && sem == master->Signal(sigFrameDone)) {
        if (!on && MasterState() != kIdle) MasterPost(evOffFrame);
        if (on && slave && !slave->StreamingStarted()) mRecords[kSlaveCamera].firstSync = false;
    } else if (slave && sem == slave->Signal(sigFrameDone)) {
        if (!on && SlaveState(kSlaveCamera) != kIdle) SlavePost(kSlaveCamera, evOffSlaveFrame);
        if (on) {
            SlavePost(kSlaveCamera, kEvSlaveFrame);
            const int s = SlaveState(kSlaveCamera);
            if (s == kSlaveFirst) MasterPost(evSlaveFirst);
            else if (s == kSlaveSynced) MasterPost(evSlaveFrameProcessed);
        }
    }
    const int r = CImageCaptureDualWrapper::SignalProcessor(sem);
    if (on && master && sem == master->Signal(sigDmaDone)) {
        const bool wasActive = MasterState() != kIdle;
        MasterPost(kEvMasterFrame);
        if (wasActive) SlavePost(kSlaveCamera, evMasterDma);
        const int m = MasterState();
        if (m == kMasterSynced || m == kMasterSlaveFirst) SlavePost(kSlaveCamera, evMasterProcessed);
    }
    return r;
}

// ---- the machines' actions

int CImageCaptureRidezDualFront::FSMMasterHWSyncTrigger(void* self) {
    auto* w = static_cast<DF*>(self);
    w->mRequestLength = 0;
    if (CImageSensor* s = w->SensorOf(kMasterCamera)) s->SetSyncMode(kSensorSyncMaster);
    return 0;
}

int CImageCaptureRidezDualFront::FSMMasterSyncTagUpdate(void* self) {
    static_cast<DF*>(self)->PairFrame();
    return 0;
}

int CImageCaptureRidezDualFront::FSMMasterSyncProcessFrame(void* self) {
    static_cast<DF*>(self)->PairFrame();
    return 0;
}

// The pair's frame, then, synchronised, the infrared camera's update for
// it; whether the AE owner had a result pending is read before the frame
// update applies it.
// While synchronised the infrared camera, not yet streaming, is started
// by the pair at a rate the colour camera's line leads: at its own
// configuration's fastest rate in mode 2, else the colour camera's rate
// plus 1/32 (the slave frame a little shorter, so each edge finds it
// ready). Its target frame length is the colour sensor's frame length;
// until its first rising sync the pair's frames do nothing more. A refused
// start leaves the pair as it was (the next frame tries again).
bool CImageCaptureRidezDualFront::SlaveStart() {
    if ((mSyncMode != kSyncOn && mSyncMode != kSyncOwnRate) || mCount < 2 || MasterState() == kIdle) return false;
    CImageCaptureRidezStub* slave = Stub(kSlaveCamera);
    CImageCaptureRidezStub* master = Stub(kMasterCamera);
    CImageSensor* sm = SensorOf(kMasterCamera);
    CImageSensor* ss = SensorOf(kSlaveCamera);
    if (!slave || !master || !sm || !ss || slave->StreamingStarted()) return false;
    uint32_t rate = master->FrameRateQ8() + master->FrameRateQ8() / 32;
    if (mSyncMode == kSyncOwnRate) {
        sCImageSensorConfig c{};
        rate = ss->ConfigGet(ss->CurrentConfigGet(), &c) == 0 ? c.maxFrameRate : 0;
    }
    if (!rate || slave->StartStreamingSlaveVUpdate(rate) != 0) return false;
    mSlaveStarting = 1;
    mRecords[kSlaveCamera].started = true;
    mRecords[kSlaveCamera].firstSync = false;
    slave->targetFrameLength = sm->TotalVSizeGet();
    SlavePost(kSlaveCamera, evSlaveStarted);
    ++mSlaveStarts;
    return true;
}

void CImageCaptureRidezDualFront::PairFrame() {
    constexpr uint8_t kFlashSequenceKind = 101;
    if (SlaveStart() || mSlaveStarting) {
        mFrameCounter = (mFrameCounter + 1) & 0xFFFFFF;
        return;
    }
    const uint32_t owner = mAePrimary ? kSlaveCamera : kMasterCamera;
    const CImageCaptureRidezStub* s = Stub(owner);
    const uint16_t flags = s ? s->Held().updateFlags : 0;
    const bool pending = flags && !(s->Held().bracketActive && s->Held().bracketMode == kFlashSequenceKind);
    PairFrameUpdate(owner);
    if (mSyncMode != kSyncOn && mSyncMode != kSyncOwnRate) return;
    // The owner's held result is still its own after the update (only its
    // flags spent: they are the ones read before).
    if (pending && s->Held().bracketActive && owner != kSlaveCamera) {
        mRecords[kSlaveCamera].requestFramesLeft = mRequestLength;
        ProcessBracketingRequest(s->Held(), flags);
    }
    InfraredUpdate(pending);
}

// The infrared camera's frames of the colour camera's bracket: in the
// kinds whose frames both cameras share (5, 6, 7, 16 and the multi-camera
// 17, there its own block when the result names one) each frame as the
// bracket gives it, else its own held exposure for each frame; every frame
// as long as the colour camera's frame in the infrared camera's lines
// (the frame-length rule of the pair's update), update kind 4, applied at
// once. The first frame of a bracket that leads with one (0x1000) is
// skipped.
void CImageCaptureRidezDualFront::ProcessBracketingRequest(const sAEMetaData& m, uint16_t flags) {
    constexpr uint32_t kSharedKinds = 1u << 5 | 1u << 6 | 1u << 7 | 1u << 16 | 1u << 17;
    constexpr uint8_t kMultiChannelKind = 17;
    constexpr uint16_t kLeadingFlag = 0x1000, kFrameLengthFlag = 0x10;
    constexpr int32_t kKindBracket = 4;
    constexpr uint32_t kLineMargin = 3;
    CImageCaptureRidezStub* slave = Stub(kSlaveCamera);
    CImageSensor* ms = SensorOf(kMasterCamera);
    CImageSensor* ss = SensorOf(kSlaveCamera);
    if (!slave || !ms || !ss) return;
    const EITUpdateParams* list = m.entries;
    uint32_t n = m.entryCount;
    if (m.bracketMode == kMultiChannelKind) {
        const int64_t channel = ChannelOfCamera(kSlaveCamera);
        const uint32_t blocks =
            m.cameraBlockCount < sAEMetaData::kCameraBlocks ? m.cameraBlockCount : sAEMetaData::kCameraBlocks;
        for (uint32_t b = 0; b < blocks; ++b)
            if (channel >= 0 && m.cameraBlocks[b].channel == static_cast<uint64_t>(channel))
                list = m.cameraBlocks[b].entries, n = m.cameraBlocks[b].entryCount;
    }
    if (n > sAEMetaData::kEntries) n = sAEMetaData::kEntries;
    const uint32_t first = flags & kLeadingFlag ? 1 : 0;
    if (n <= first) return;
    const bool shared = m.bracketMode < 32 && (kSharedKinds >> m.bracketMode & 1);
    const sAEMetaData& own = slave->Held();
    const float masterLine = ms->LineTimeGet(), slaveLine = ss->LineTimeGet();
    const float least = ss->MinFrameTimeGet(ss->CurrentConfigGet());
    sAEMetaDataIR ir{};
    static_cast<sAEMetaData&>(ir) = m;
    ir.updateFlags = static_cast<uint16_t>(flags & ~kLeadingFlag);  // the leading frame is left out here
    ir.cameraBlockCount = 0;
    ir.entryCount = static_cast<uint8_t>(n - first);
    for (uint32_t k = first; k < n; ++k) {
        EITUpdateParams e = list[k];
        if (!shared) {
            e.exposure = own.exposure;
            e.analogGain = own.analogGain;
            e.ispGain = own.ispGain;
            e.sifrExposure = own.sifrExposure;
        }
        const uint32_t lines = list[k].frameLength > kLineMargin ? list[k].frameLength - kLineMargin : 0;
        const float follow = masterLine * static_cast<float>(lines);
        const float t = follow > least ? follow : least;
        if (slaveLine > 0 && t > 0 && t / slaveLine < 4294967040.0f)
            e.frameLength = static_cast<uint32_t>(t / slaveLine);
        e.updateFlags = static_cast<uint16_t>(e.updateFlags | kFrameLengthFlag);
        ir.entries[k - first] = e;
    }
    ir.controlKind = kKindBracket;
    ++mBracketsSent;
    mLastBracket = {ir.entryCount, ir.entries[0].frameLength, ir.entries[0].exposure};
    slave->AeResultApply(ir);
}

// The infrared camera's update of the synchronised frame, from its held
// exposure, when it holds one, a result was pending or a resend is asked:
// at its own rate (mode 2) the update names its exposure alone; following
// the colour camera, also its frame length: the colour camera's line time
// over the infrared camera's target frame less 3 lines, at least its
// shortest frame, in its own lines. Queued through the repeating path, so
// that a running sequence takes the length in its queued frames.
void CImageCaptureRidezDualFront::InfraredUpdate(bool pending) {
    constexpr uint16_t kPendingFlag = 0x100, kOwnRateFlag = 0x4000, kFollowFlag = 0x2, kFrameLengthFlag = 0x10;
    constexpr int32_t kKindPending = 5, kKindHeld = 3;
    constexpr uint32_t kLineMargin = 3;
    CImageCaptureRidezStub* slave = Stub(kSlaveCamera);
    CImageSensor* ms = SensorOf(kMasterCamera);
    CImageSensor* ss = SensorOf(kSlaveCamera);
    sCamSyncRecord& r = mRecords[kSlaveCamera];
    if (!slave || !ms || !ss || (!slave->HeldHasExposure() && !pending && !r.aeResend)) return;
    sAEMetaDataIR ir{};
    static_cast<sAEMetaData&>(ir) = slave->Held();
    uint16_t flags = pending ? kPendingFlag : 0;
    if (mSyncMode == kSyncOwnRate) {
        flags |= kOwnRateFlag;
    } else {
        flags |= kFollowFlag;
        const float masterLine = ms->LineTimeGet(), slaveLine = ss->LineTimeGet();
        const uint32_t target = slave->targetFrameLength > kLineMargin ? slave->targetFrameLength - kLineMargin : 0;
        const float follow = masterLine * static_cast<float>(target),
                    least = ss->MinFrameTimeGet(ss->CurrentConfigGet());
        const float t = follow > least ? follow : least;
        if (slaveLine > 0 && t > 0 && t / slaveLine < 4294967040.0f) {
            ir.frameLength = static_cast<uint32_t>(t / slaveLine);
            flags |= kFrameLengthFlag;
        }
    }
    ir.updateFlags = flags;
    ir.controlKind = pending ? kKindPending : kKindHeld;
    mLastInfrared = {ir.updateFlags, ir.controlKind, ir.frameLength, ir.exposure};
    ++mInfraredUpdates;
    slave->RepeatingIRVsizeUpdate(&ir);
    r.aeResend = r.started = false;
}

int CImageCaptureRidezDualFront::FSMMasterSyncingRising(void*) { return 0; }

int CImageCaptureRidezDualFront::FSMMasterSyncExit(void* self) {
    auto* w = static_cast<DF*>(self);
    if (CImageSensor* s = w->SensorOf(kMasterCamera)) s->SetSyncMode(kSensorSyncNone);
    return 0;
}

// Out of step twice over: the pair starts its synchronisation again (the
// posts run after this action).
int CImageCaptureRidezDualFront::FSMMasterErrHandleRestart(void* self) {
    auto* w = static_cast<DF*>(self);
    ++w->mRestarts;
    if (w->DbgLevel() >= kDbgLevelWarning)
        CLogger::Print("%s: the slave's frames stopped: synchronisation restarted\n", w->Name());
    w->MasterPost(kEvSyncTrigger);
    w->SlavePost(kSlaveCamera, kEvSlaveExit);
    w->SlavePost(kSlaveCamera, kEvSyncTrigger);
    return 0;
}

int CImageCaptureRidezDualFront::FSMSlaveSyncingRising(void* context) {
    CImageCaptureDualWrapper* w = RecordOf(context).owner;
    if (static_cast<DF*>(w)->mSlaveStarting) --static_cast<DF*>(w)->mSlaveStarting;
    return 0;
}

int CImageCaptureRidezDualFront::FSMSlaveSyncProcessFrame(void* context) { return FSMSlaveRequestCountDown(context); }

int CImageCaptureRidezDualFront::FSMSlaveErrorHandling(void*) { return 0; }
