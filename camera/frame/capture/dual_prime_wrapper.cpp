#include <string.h>

#include "camera/frame/capture/ms_af_estimator.h"
#include "camera/foundation/records/awb_types.h"
#include "camera/frame/capture/capture_stub.h"
#include "camera/frame/capture/dual_wrapper.h"
#include "camera/frame/capture/master_slave_sync.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/log/logger.h"

namespace {

using DP = CImageCaptureRidezDualPrime;
using DW = CImageCaptureDualWrapper;

constexpr int evSlaveStarted = 15;

constexpr sCFSMElem kMasterTable[] = {
    ruzFsmHeader("MasterFSMDefinition"),
    ruzFsmState(DW::kIdle, "Idle"),
    ruzFsmTransition(DW::kEvSyncTrigger, nullptr, DP::kMasterSynced, nullptr, &DP::FSMMasterHWSyncTrigger),
    ruzFsmState(DP::kMasterSynced, "Synced"),
    ruzFsmTransition(DW::kEvCaptureRequest, nullptr, DP::kMasterSynced, nullptr, &DP::FSMMasterCaptureFrame),
    ruzFsmTransition(DW::kEvMasterFrame, nullptr, DP::kMasterSynced, nullptr, &DP::FSMMasterSyncProcessFrame),
    ruzFsmTransition(DW::kEvMasterRising, nullptr, DP::kMasterSynced),
    ruzFsmTransition(DW::kEvExit, nullptr, DW::kIdle, nullptr, &DP::FSMMasterSyncExit),
    ruzFsmEnd(),
};

constexpr sCFSMElem kSlaveTable[] = {
    ruzFsmHeader("SlaveFSMDefinition"),
    ruzFsmState(DW::kIdle, "Idle"),
    ruzFsmTransition(DW::kEvSyncTrigger, nullptr, DP::kSlaveFirstSync, nullptr, &DP::FSMSlaveHWSyncTrigger),
    ruzFsmState(DP::kSlaveSynced, "Synced"),
    ruzFsmTransition(DW::kEvSlaveFrame, nullptr, DP::kSlaveSynced, nullptr, &DW::FSMSlaveRequestCountDown),
    ruzFsmTransition(DW::kEvSlaveRising, nullptr, DP::kSlaveSynced),
    ruzFsmTransition(evSlaveStarted, nullptr, DP::kSlaveFirstSync),
    ruzFsmTransition(DW::kEvSlaveExit, nullptr, DW::kIdle, nullptr, &DP::FSMSlaveSyncExit),
    ruzFsmState(DP::kSlaveFirstSync, "FirstSync"),
    ruzFsmTransition(DW::kEvSlaveExit, nullptr, DW::kIdle, nullptr, &DP::FSMSlaveSyncExit),
    ruzFsmTransition(DW::kEvSlaveRising, nullptr, DP::kSlaveSynced, nullptr, &DP::FSMSlaveFirstSyncingRising),
    ruzFsmEnd(),
};

}  // namespace

CImageCaptureRidezDualPrime::CImageCaptureRidezDualPrime(const char* name, CObject* parent, int priority,
                                                         uint64_t baseChannel, uint32_t cameras)
    : CImageCaptureDualWrapper(name, parent, priority, baseChannel, cameras) {
    MachinesCreate(kMasterTable, kSlaveTable);
    mEstimator = new CAMSAFWrapper("AMSAFDrv", this);
}

CImageCaptureRidezDualPrime::~CImageCaptureRidezDualPrime() {
    MachinesDelete();
    delete mEstimator;
}

void CImageCaptureRidezDualPrime::SelectMIPIInterface(uint32_t camera, int32_t port) {
    CImageCaptureMultiCamWrapper::SelectMIPIInterface(camera, port == 0 ? 0 : -1);
}

int CImageCaptureRidezDualPrime::Property(unsigned long opcode, uint8_t* p, int camera) {
    const uint32_t id = PropertyId(p), value = PropertyValue(p);
    if (opcode == cic::kCmdPropertyRead) {
        if (id != kPropAePrimary) return CommonProperty(opcode, p, camera);
        PropertyAnswer(p, mAePrimary);
        return 0;
    }
    switch (id) {
        case kPropAeInterval:
            if (camera >= 0) mConfiguredInterval[camera] = static_cast<uint16_t>(value);
            if (value == 0 && mSyncMode != kSyncOff) PropertyAnswer(p, 3);
            return 1;
        case kPropSyncMode:
            if (value == 3) {
                mSyncMode = kSyncOn;
                if (!SensorOf(mHwMaster)) return 0;
                MasterPost(kEvSyncTrigger);
                for (uint32_t i = 0; i < mCount; ++i) {
                    if (i != mHwMaster && SensorOf(i)) SlavePost(i, kEvSyncTrigger);
                    IntervalSet(i, i == mAePrimary ? 1 : ConfiguredInterval(i));
                }
            } else if (value == 2) {
                mSyncMode = kSyncOff;
                for (uint32_t i = 0; i < mCount; ++i) {
                    if (i != mHwMaster) SlavePost(i, kEvSlaveExit);
                    IntervalSet(i, 1);
                }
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
            if (value < mCount) mHwMaster = value;
            else WrongValue();
            return 0;
        case kPropAePrimary:
            if (value < mCount) mAePrimary = value;
            else WrongValue();
            return 0;
        default: return CommonProperty(opcode, p, camera);
    }
}

// The rear pair has no distortion data: 179 and 184 are answered without.
int CImageCaptureRidezDualPrime::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long sync,
                                              void* payload) {
    if (!payload) return -1;
    auto* p = static_cast<uint8_t*>(payload);
    const int camera = CameraOf(payload);
    int answer = 0;
    if (PairCommand(opcode, p, camera, &answer)) return answer;
    if (opcode == kOpDistortionInfo || opcode == kOpDistortionData) return 0;
    // While synchronised camera 1's stream start is the pair's (its frames
    // follow the master's line): held here, it starts at a pair's frame.
    if (opcode == cic::kCmdStreamingStart && camera == 1 && mSyncMode != kSyncOff && mHwMaster != 1) {
        mSlaveStartHeld = true;
        CLogger::Print("%s: ch %zu starts with ch %zu's next frame\n", Name(), static_cast<size_t>(ChannelOfCamera(1)),
                       static_cast<size_t>(ChannelOfCamera(mHwMaster)));
        const int32_t r = 0;
        memcpy(p + cic::kPayloadAnswerAt, &r, sizeof r);
        return 0;
    }
    if (opcode == kOpPrepareToStop) {
        if (camera == 1) mSlaveStartHeld = false, mSlaveStarting = 0;
        if (camera >= 0) {
            mRecords[camera].started = false;
            if (CImageCaptureRidezStub* s = Stub(static_cast<uint32_t>(camera))) s->HeldClear();
        } else if (DbgLevel() >= kDbgLevelError) {
            int64_t channel;
            memcpy(&channel, p, sizeof channel);
            CLogger::Error("ERR: ", Name(), __LINE__, "invalid channel %zu\n", static_cast<size_t>(channel));
        }
    }
    return CImageCaptureMultiCamWrapper::CmdProcessor(opcode, length, sync, payload);
}

// Each camera's frame done and rising sync go to its machine (the hardware
// master's to the "MASTER" one); the stubs serve their own signals.
int CImageCaptureRidezDualPrime::SignalProcessor(volatile unsigned long* sem) {
    for (uint32_t i = 0; i < mCount; ++i) {
        CImageCaptureRidezStub* s = Stub(i);
        if (!s) continue;
        const bool frame = sem == s->Signal(sigFrameDone), rising = sem == s->Signal(sigRVSync);
        if (!frame && !rising) continue;
        if (i == mHwMaster) {
            if (MasterState() != kIdle) MasterPost(frame ? kEvMasterFrame : kEvMasterRising);
        } else if (SlaveState(i) != kIdle) {
            SlavePost(i, frame ? kEvSlaveFrame : kEvSlaveRising);
        }
        if (rising && i == mAePrimary && mSyncMode != kSyncOff) ApplySynchronizedZoom();
        break;
    }
    return CImageCaptureDualWrapper::SignalProcessor(sem);
}

int CImageCaptureRidezDualPrime::FSMMasterHWSyncTrigger(void* self) {
    auto* w = static_cast<DP*>(self);
    w->mFrameCounter = 0;
    if (CImageSensor* s = w->SensorOf(w->mHwMaster)) s->SetSyncMode(kSensorSyncMaster);
    return 0;
}

int CImageCaptureRidezDualPrime::FSMMasterSyncProcessFrame(void* self) {
    auto* w = static_cast<DP*>(self);
    const uint32_t source = w->AeSourceCamera();
    if (w->SlaveStart(source) || w->mSlaveStarting) {
        w->mFrameCounter = (w->mFrameCounter + 1) & 0xFFFFFF;
        return 0;
    }
    w->SlaveAWBMatching(source);
    w->PairExposureMatch(source);
    w->PairFrameUpdate(w->mAePrimary);
    w->MasterSlaveSyncForAF(source);
    return 0;
}

// The AE-primary camera while its sensor streams, else the other.
uint32_t CImageCaptureRidezDualPrime::AeSourceCamera() const {
    const uint32_t primary = mAePrimary < mCount ? mAePrimary : 0;
    const CImageCaptureRidezStub* s = Stub(primary);
    return s && s->StreamingStarted() ? primary : (primary + 1) % kCameras;
}

// A bracket's frames for the other camera: the block the exposure filter
// computed for its channel (its own frames, already in its clock and
// lines), as its own list; without one each of the source's frames
// matched as the exposure is. The multi-camera and flash kinds (17, 101)
// name every camera's block, which each camera's exposure path finds
// itself. The other camera's request lasts the bracket too.
void CImageCaptureRidezDualPrime::BracketMatch(const sAEMetaData& m, uint32_t other, const CImageSensor& master,
                                               const CImageSensor& slave, float ratio,
                                               const mssync::sMatchLimits& limits, sAEMetaData* work) {
    constexpr uint8_t kMultiChannelKind = 17, kFlashSequenceKind = 101;
    mRecords[other].requestFramesLeft = mRequestLength;
    if (m.bracketMode == kMultiChannelKind || m.bracketMode == kFlashSequenceKind) return;
    const int64_t channel = ChannelOfCamera(other);
    const uint32_t blocks =
        m.cameraBlockCount < sAEMetaData::kCameraBlocks ? m.cameraBlockCount : sAEMetaData::kCameraBlocks;
    for (uint32_t k = 0; k < blocks; ++k) {
        const sAEMetaData::sCameraBlock& block = m.cameraBlocks[k];
        if (channel < 0 || block.channel != static_cast<uint64_t>(channel) || !block.entryCount ||
            block.entryCount > sAEMetaData::kEntries)
            continue;
        work->entryCount = block.entryCount;
        memcpy(work->entries, block.entries, sizeof work->entries);
        memcpy(work->entryStrobeType, block.entryStrobeType, sizeof work->entryStrobeType);
        memcpy(work->entryStrobeWord, block.entryStrobeWord, sizeof work->entryStrobeWord);
        work->cameraBlockCount = 0;
        return;
    }
    const uint32_t n = m.entryCount < sAEMetaData::kEntries ? m.entryCount : sAEMetaData::kEntries;
    for (uint32_t k = 0; k < n; ++k) {
        const EITUpdateParams& e = m.entries[k];
        sAEMetaData one = m, matched{};
        one.exposure = e.exposure;
        one.frameLength = e.frameLength;
        one.analogGain = e.analogGain;
        mssync::ExposureMatching(master, slave, one, &matched, ratio, other != mHwMaster, limits);
        EITUpdateParams& to = work->entries[k];
        to.exposure = matched.exposure;
        to.frameLength = matched.frameLength;
        to.analogGain = matched.analogGain;
    }
    work->cameraBlockCount = 0;
}

// The source's last white-balance result matched the other camera's
// balance: when that entry is valid the other camera's frame in
// preparation takes its colour temperature and gains (R, G on both
// greens, B; 4096 = 1.0, the calibrated ones, as the frame's applied
// gains are). A frame of a capture of type 7 keeps its own.
void CImageCaptureRidezDualPrime::SlaveAWBMatching(uint32_t source) {
    constexpr uint32_t kCaptureKindOwnBalance = 7;
    if (mSyncMode == kSyncOff || source >= mCount || !mAwbSlave || !mAwbSlave[source].valid) return;
    const uint32_t other = (source + 1) % kCameras;
    CImageCaptureRidezStub* a = Stub(source);
    CImageCaptureRidezStub* b = Stub(other);
    sMetaData* slave = b ? b->CurrentRecord() : nullptr;
    const sMetaData* master = a ? a->CurrentRecord() : nullptr;
    if (!slave || !master || slave->captureKind == kCaptureKindOwnBalance ||
        master->captureKind == kCaptureKindOwnBalance)
        return;
    awbmatch::sSlaveCameraAWBParam e;
    static_assert(sizeof e <= sizeof mAwbSlave[0].bytes);
    memcpy(&e, mAwbSlave[source].bytes, sizeof e);
    if (!e.valid) return;
    const uint32_t g[3] = {e.finalGain[0], e.finalGain[1], e.finalGain[2]};
    for (uint32_t v : g)
        if (!v || v > 0xFFFF) return;  // not a gain a frame can carry
    const uint16_t gains[4] = {static_cast<uint16_t>(g[0]), static_cast<uint16_t>(g[1]), static_cast<uint16_t>(g[1]),
                               static_cast<uint16_t>(g[2])};
    memcpy(slave->awbGains, gains, sizeof gains);
    slave->awbCct = e.cct;
    slave->awbCct16 = static_cast<uint16_t>(e.cct < 0xFFFF ? e.cct : 0xFFFF);
    ++mAwbMatched;
}

// The AE source's exposure (its held result, or the last one again for a
// resend) goes to the other camera in that camera's timing and
// sensitivity: the pair's AE ratio, inverted when the source is not the
// hardware master; a ratio below 0.001 passes the source's exposure as it
// is. It stands in the other camera's held place, for the pair's frame
// update to apply: the camera that does not own AE takes the owner's. A
// main-flash sequence's result (kind 101) keeps each camera's own.
void CImageCaptureRidezDualPrime::PairExposureMatch(uint32_t source) {
    constexpr uint8_t kFlashSequenceKind = 101;
    constexpr uint16_t kResendFlag = 1u << 2;
    constexpr float kLeastRatio = 0.001f;
    if (mSyncMode == kSyncOff || source >= mCount) return;
    const uint32_t other = (source + 1) % kCameras;
    CImageCaptureRidezStub* a = Stub(source);
    CImageCaptureRidezStub* b = Stub(other);
    CImageSensor* sa = SensorOf(source);
    CImageSensor* sb = SensorOf(other);
    sCamSyncRecord& r = mRecords[other];
    if (!a || !b || !sa || !sb || !a->HeldHasExposure() || (!a->Held().updateFlags && !r.aeResend)) return;
    const sAEMetaData& m = a->Held();
    if (m.bracketActive && m.bracketMode == kFlashSequenceKind) return;
    const float ratio = !(mAeRatio >= kLeastRatio) ? 1.0f : source == mHwMaster ? mAeRatio : 1.0f / mAeRatio;
    mssync::sMatchLimits limits;
    limits.splitRatio = mSplitRatio;
    limits.frameMasterIsCamera1 = mHwMaster == 1;
    limits.rearPair = true;
    limits.slaveSifr = b->CurrentMetaGet() && b->CurrentMetaGet()->sifrRequest;
    sAEMetaData work{};
    mssync::ExposureMatching(*sa, *sb, m, &work, ratio, source == mHwMaster, limits);
    work.lux = m.lux;  // the pair sees one scene
    if (m.bracketActive) BracketMatch(m, other, *sa, *sb, ratio, limits, &work);
    if (r.aeResend) work.updateFlags = static_cast<uint16_t>(work.updateFlags | kResendFlag);
    b->Hold(work);
    r.started = r.aeResend = false;
    ++mMatched;
}

int CImageCaptureRidezDualPrime::FSMMasterSyncExit(void* self) {
    auto* w = static_cast<DP*>(self);
    if (CImageSensor* s = w->SensorOf(w->mHwMaster)) s->SetSyncMode(kSensorSyncNone);
    return 0;
}

// A missing service or a failed read keeps the defaults.
void CImageCaptureRidezDualPrime::AllChannelsReady() {
    float slope = kEstimatorSlope, offset = kEstimatorOffset;
    CTuningParamService* service = CTuningParamService::instance;
    CSensorTuningParam* tuning = service ? service->ChannelParam(0) : nullptr;
    if (!tuning || tuning->MSEstimatorDefaultSlopeGet(&slope) != 0 || tuning->MSEstimatorDefaultOffsetGet(&offset) != 0)
        slope = kEstimatorSlope, offset = kEstimatorOffset;
    mEstimatorSlope = slope;
    mEstimatorOffset = offset;
}
