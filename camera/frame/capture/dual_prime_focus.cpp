// The rear pair's slave start from its synchronised frame and the focus
// relation between its two lenses (the master/slave focus estimator).
#include <math.h>
#include <string.h>

#include "camera/frame/capture/ms_af_estimator.h"
#include "camera/frame/capture/capture_stub.h"
#include "camera/frame/capture/dual_wrapper.h"
#include "camera/frame/capture/master_slave_sync.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/hardware/tuning/sensor_tuning.h"

namespace {

using DP = CImageCaptureRidezDualPrime;
constexpr uint32_t kStartedCamera = 1;
constexpr int evSlaveStarted = 15;
constexpr uint16_t kPendingFlag = 256;
constexpr float kLeastRatio = 0.001f;

uint64_t NowUs() { return CConfigDrv::ClockToMicroSecondConvertHz(IspTimeCodeGet()); }

// A lens position (the device's Q8 unit) as the estimator's input, and back.
float EstimatorInput(float q8) { return floorf(q8 * 256.0f + 0.5f) / 65536.0f; }
float PositionOf(float input) { return input * 256.0f; }
int32_t Q8(float v) { return static_cast<int32_t>(lroundf(v * 256.0f)); }

}  // namespace

// Camera 1 is the one the pair starts (its own start, held, would run it
// free of the line); a pair whose hardware master is camera 1 has nothing to
// start, and without the master's exposure there is nothing to start it
// from. A refused start leaves the pair as it was, so the next frame tries
// again.
bool CImageCaptureRidezDualPrime::SlaveStart(uint32_t source) {
    if (mSyncMode == kSyncOff || mCount < 2 || mHwMaster == kStartedCamera || MasterState() != kMasterSynced)
        return false;
    CImageCaptureRidezStub* slave = Stub(kStartedCamera);
    CImageCaptureRidezStub* master = Stub(mHwMaster);
    CImageSensor* sm = SensorOf(mHwMaster);
    CImageSensor* ss = SensorOf(kStartedCamera);
    if (!slave || !master || !sm || !ss || slave->StreamingStarted() || !master->HeldHasExposure()) return false;
    // Only a stream start the host asked for (its capture prepared before).
    if (!mSlaveStartHeld) return false;
    // Nor while its own start (the sensor's set-up, the link's training)
    // still runs on its start task: its first frames would meet a link
    // that is not up.
    if (slave->CaptureStartState() != 2) return false;
    sAEMetaData from = master->Held(), work{};
    const bool pending = from.updateFlags != 0;
    const float ratio = !(mAeRatio >= kLeastRatio) ? 1.0f : source == mHwMaster ? mAeRatio : 1.0f / mAeRatio;
    mssync::sMatchLimits limits;
    limits.splitRatio = mSplitRatio;
    limits.rearPair = true;
    limits.slaveSifr = slave->CurrentMetaGet() && slave->CurrentMetaGet()->sifrRequest;
    mssync::ExposureMatching(*sm, *ss, from, &work, ratio, true, limits);
    work.updateFlags = pending ? kPendingFlag : 0;
    if (slave->StartStreamingSlave(work.frameLength, work.exposure, static_cast<uint16_t>(work.analogGain),
                                   static_cast<uint16_t>(work.sifrAnalogGain)) != 0)
        return false;
    mSlaveStartHeld = false;
    mSlaveStarting = 1;
    mRecords[kStartedCamera].started = true;
    if (CImageCaptureRidezStub* s = Stub(source)) {
        CImageSensor* own = SensorOf(source);
        const float line = own ? own->LineTimeGet() : 0.0f;
        s->targetFrameLength = source == mHwMaster || line <= 0.0f
                                   ? sm->TotalVSizeGet()
                                   : static_cast<uint32_t>(ceilf(sm->FrameTimeGet() / line));
    }
    EstimatorStart();
    SlavePost(kStartedCamera, evSlaveStarted);
    ++mSlaveStarts;
    return true;
}

int CImageCaptureRidezDualPrime::FSMSlaveFirstSyncingRising(void* context) {
    sCamSyncRecord& r = RecordOf(context);
    r.firstSync = true;
    auto* w = static_cast<DP*>(r.owner);
    if (w->mSlaveStarting) --w->mSlaveStarting;
    return 0;
}

// When channel 0's tuning gives an estimator record, the estimator starts
// with this pair's defaults (read at AllChannelsReady) as its slope and
// offset; the tuning's record is a layout of its own (enables, sixteen
// parameters, a word, slope and offset) with no field-by-field reading
// onto the estimator's, so its other fields are the estimator's own.
// Without a record the estimator's own configuration. The start's slope,
// offset and offset variance are the slave's first history entry.
void CImageCaptureRidezDualPrime::EstimatorStart() {
    if (!mEstimator) return;
    CTuningParamService* service = CTuningParamService::instance;
    CSensorTuningParam* tuning = service ? service->ChannelParam(0) : nullptr;
    ::MasterSlaveAFEstimatorConfigParams record{};
    if (tuning && tuning->MSEstimatorConfigGet(&record) == 0) {
        af::MasterSlaveAFEstimator defaults;
        defaults.setDefaultConfigParams();
        af::MasterSlaveAFEstimatorConfigParams config = defaults.config;
        config.initialSlope = mEstimatorSlope;
        config.initialOffset = mEstimatorOffset;
        mEstimator->Initialize(&config);
    } else {
        mEstimator->Initialize(nullptr);
    }
    mEstimatorStartUs = NowUs();
    if (CImageCaptureRidezStub* s = Stub(kStartedCamera)) {
        CImageCaptureRidezStub::sFocusHistoryEntry e{};
        e.timeCode = mEstimatorStartUs;
        e.slope = mEstimator->GetSlope();
        e.offset = mEstimator->GetOffset();
        e.offsetCovariance = mEstimator->GetOffsetCovariance();
        s->FocusHistoryAdd(e, mEstimatorStartUs);
    }
}

// The other camera's lens predicted from the source's (each position at
// 25 degrees through its device's temperature coefficient, the
// prediction's two-sigma bounds from the offset's variance), then the
// estimator taught both and the step kept in the other camera's ring. Each
// lens's position reading is its device's Q8 unit, the estimator's input
// its 1/256 (the estimator's ranges are in those units).
void CImageCaptureRidezDualPrime::MasterSlaveSyncForAF(uint32_t camera) {
    if (mSyncMode == kSyncOff || !mEstimator || mCount < 2 || camera >= mCount) return;
    const uint32_t other = (camera + 1) % kCameras;
    CImageCaptureRidezStub* a = Stub(camera);
    CImageCaptureRidezStub* b = Stub(other);
    CAutoFocusDevice* fa = a ? a->FocusDeviceGet() : nullptr;
    CAutoFocusDevice* fb = b ? b->FocusDeviceGet() : nullptr;
    CImageSensor* sa = SensorOf(camera);
    CImageSensor* sb = SensorOf(other);
    if (!fa || !fb || !sa || !sb) return;
    const float ta = sa->SensorTemperatureGet(), tb = sb->SensorTemperatureGet();
    const float pa = fa->CurrentPositionGet(), pb = fb->CurrentPositionGet();
    const float k = mEstimator->GetSlope(), off = mEstimator->GetOffset();
    const float v = mEstimator->GetOffsetCovariance();
    const float sigma = v > 0.0f ? sqrtf(v) : 0.0f;
    const float xa = EstimatorInput(fa->CorrectForTempTo25(pa, ta));
    const float y = off + k * xa;
    auto back = [&](float input) { return Q8(fb->CorrectForTempFrom25(PositionOf(input), tb)); };
    b->FocusPredictionSet(back(y), back(y + 2.0f * sigma), back(y - 2.0f * sigma));
    a->FocusPredictionSet(Q8(pa), Q8(pa), Q8(pa));
    const float xb = EstimatorInput(fb->CorrectForTempTo25(pb, tb));
    const uint64_t now = NowUs();
    const float elapsed = static_cast<float>(now - mEstimatorStartUs) / 1000000.0f;
    mEstimator->Update(xa, xb, elapsed);
    ++mEstimatorUpdates;
    CImageCaptureRidezStub::sFocusHistoryEntry e{};
    e.elapsedSeconds = elapsed;
    e.timeCode = now;
    e.masterPosition = pa;
    e.master25 = fa->CorrectForTempTo25(pa, ta);
    e.masterInput = xa;
    e.masterTemperature = static_cast<uint16_t>(ta > 0.0f ? ta : 0.0f);
    e.slavePosition = pb;
    e.slave25 = fb->CorrectForTempTo25(pb, tb);
    e.slaveInput = xb;
    e.slaveTemperature = static_cast<uint16_t>(tb > 0.0f ? tb : 0.0f);
    e.slope = mEstimator->GetSlope();
    e.offset = mEstimator->GetOffset();
    e.offsetCovariance = mEstimator->GetOffsetCovariance();
    e.measurementStatus = mEstimator->GetMeasurementStatus();
    b->FocusHistoryAdd(e, mEstimatorStartUs);
}

// Ahead of the pair's report (whose object dump runs long).
void CImageCaptureRidezDualPrime::Info() const {
    const CImageCaptureRidezStub* other = Stub(0);
    const auto* f = other ? other->FocusSync() : nullptr;
    Out()("%s: slave starts %u, focus estimator: %u updates, slope %.3f, offset %.3f, camera 0's history %u\n", Name(),
          mSlaveStarts, mEstimatorUpdates, mEstimator ? static_cast<double>(mEstimator->GetSlope()) : 0.0,
          mEstimator ? static_cast<double>(mEstimator->GetOffset()) : 0.0, f ? f->count : 0u);
    CImageCaptureDualWrapper::Info();
}
