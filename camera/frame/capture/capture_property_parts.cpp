// The capture properties that reach the module's parts beside the sensor:
// the focus actuator's settings, the stabiliser's calibration factor, the
// projector's guarded debug call, the link receiver's flag, the sensor's
// boot on a device reset and the debug replay. Each does nothing without
// its device; none of them is readable.
#include "camera/frame/capture/capture_core.h"

#include <stdio.h>

#include "camera/frame/capture/replay_control.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/capture_debug_codes.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kStrobeProjector = 4, kStrobeProjector2 = 5;
constexpr unsigned long long kProjectorDebugCode = 1, kProjectorDebugLimit = 1000;
constexpr float kQ8 = 256.0f;
constexpr uint32_t kBootStackWords = 1536, kSensorBooting = 1;
constexpr const char* kDebugReplayFile = "/VerAze";
constexpr uint64_t kDebugReplayFrames = 10;

}  // namespace

bool CImageCaptureCore::PropertyModuleParts(uint32_t id, uint32_t value, bool write) {
    CAutoFocusDevice* af = FocusDeviceGet();
    switch (id) {
        case 0x10D:
            if (write && mStrobe &&
                (mStrobe->GetLEDType() == kStrobeProjector || mStrobe->GetLEDType() == kStrobeProjector2))
                mStrobe->SpecialFn(kProjectorDebugCode, capture_debug::kWindowConfirm, 0, kProjectorDebugLimit);
            return true;
        case 0x50D:
            if (write && mLpdp) mLpdp->FlagSet(static_cast<uint8_t>(value != 0));
            return true;
        case 0x516:
            if (write) OisCalibrationFactorSet(static_cast<float>(value) / kQ8);
            return true;
        case 0x53E: DebugReplayRequest(); return true;
        case 0x552:
            if (write && af) af->FloatParameterSet(static_cast<float>(value) / kQ8);
            return true;
        case 0x553:
            if (write && af) af->Float130Set(static_cast<float>(value) / kQ8);
            return true;
        case 0x558:
            if (write && af) af->Flag127Set(value != 0);
            return true;
        case 0x71A:
            if (af) af->FocusARCControlSet(value != 0);
            return true;
        case 0x71B:
            if (af) af->FocusDACLimitingEnable(value != 0);
            return true;
        case 0x71C:
            if (af) af->FocusISRCEnableSet(value != 0);
            return true;
        case 0x71D:
            if (af) af->FocusEnable((value & 0xFFFF) != 0, static_cast<uint16_t>(value >> 16));
            return true;
        case 0x735:
            if (af) af->FocusMacroLimitingMode(value != 0);
            return true;
        default: return false;
    }
}

// The sensor keeps the factor in its stabiliser record; the stabiliser
// takes the record the sensor then gives (its own copy).
void CImageCaptureCore::OisCalibrationFactorSet(float factor) {
    if (!mSensor || mSensor->OisCalFudgeFactorSet(factor) != 0) return;
    sOisCalData c = {};
    if (mStabiliser && mSensor->OisCalDataGet(&c) == 0) mStabiliser->OisCalibrationDataSet(&c);
}

// The debug replay of a fixed recording; refused as a host's would be
// while a replay runs with one pending.
void CImageCaptureCore::DebugReplayRequest() {
    sReplayRequest r = {};
    snprintf(r.name1, sizeof r.name1, "%s", kDebugReplayFile);
    r.frameCount = kDebugReplayFrames;
    r.stopFirst = mStreamingStarted;
    ReplayRequestStage(r);
}

// A device reset of the sensor (type 5): only a sensor that asks for its
// boot is reset and booted, on a task of its own, as the filter's task
// must not wait for the boot's transfers. One boot at a time: a second
// reset while one runs would drive the sensor's bus from two tasks.
void CImageCaptureCore::SensorBootSchedule() {
    if (!mSensor || !mSensor->IsBootRequired() || !CTaskPool::instance) return;
    if (mSensorBootState == kSensorBooting) {
        CLogger::Print("%s: sensor boot under way: reset refused\n", Name());
        return;
    }
    if (mSensorBootState != 0) CLogger::Print("%s WRN: sensor already booted! %x\n", Name(), mSensorBootState);
    mSensor->Reset();
    unsigned long priority = 0;
    ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, &priority);
    const unsigned long child = ((126 - 2 * priority) & 0xFE) + 2;
    const uint32_t before = mSensorBootState;
    mSensorBootState = kSensorBooting;
    mBootTaskRunning = true;
    if (!CTaskPool::instance->Spawn("SensorBootTask", child, kBootStackWords, &SensorBootTask, this, true)) {
        mBootTaskRunning = false;
        mSensorBootState = before;
        return;
    }
    CLogger::Print("%s sensor task scheduled @%llu\n", Name(), static_cast<unsigned long long>(NowUs()));
}

void CImageCaptureCore::SensorBootTask() {
    auto* ic = static_cast<CImageCaptureCore*>(CTaskPool::instance->InqTaskArg(nullptr));
    if (ic) {
        CPowerSupply* ps = CPowerSupply::instance;
        if (ps && !ps->IsPowerOn(ic->mChannel, ePowerRailSensor)) {
            ps->TurnOnPower(ic->mChannel, ePowerRailSensor);
            ps->WaitHWReady();
        }
        if (ic->mSensor) ic->mSensor->Boot();
        ruzPooledSemaphoreSignal(ic->mSig[sigSensorBootDone]);
        ic->mBootTaskRunning = false;
    }
    CTaskPool::instance->Terminate(nullptr);
}

// A filter going away waits for its boot task (a boot's transfers end in
// well under the bound) rather than leave it a deleted filter.
void CImageCaptureCore::SensorBootWait() {
    constexpr uint32_t kBootWaitMs = 2000;
    for (uint32_t ms = 0; mBootTaskRunning && ms < kBootWaitMs; ++ms) ISP_delay(nullptr, 1);
    if (mBootTaskRunning) CLogger::Print("%s: sensor boot still running at teardown\n", Name());
}
