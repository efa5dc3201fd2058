// The sensor's temperature: sampled at each frame start (without a focus
// actuator, whose driver reads it instead) through the sensor's
// asynchronous read, named by the frame's host metadata, and read at once
// for the host's query (opcode 41).
#include <math.h>

#include "camera/frame/capture/capture_core.h"
#include "camera/frame/capture/capture_payload.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/image_sensor.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {

using namespace capture_payload;

constexpr float kFractionUnit = 32768.0f;
constexpr int32_t kNoSensor = 0xFFFF;
constexpr int64_t kTempReadWaitUs = 20000;

sCICSensorTemp split(float t) {
    const float whole = truncf(t);
    return {static_cast<int32_t>(whole), static_cast<int16_t>((t - whole) * kFractionUnit)};
}

}  // namespace

// A read still on the bus is left to finish: the next frame takes it.
void CImageCaptureCore::SensorTemperatureSample() {
    if (mFocus || !mSensor) return;
    if (!mTempDone && !(mTempDone = ruzPooledSemaphoreTake())) return;
    if (mTempReading) {
        if (ZIV_semaphore_try(ruzSemaphore(mTempDone)) != ZIV_ST_OK) return;
        mSensorTemp = mSensor->SensorTemperatureGet();
    }
    mTempReading = true;
    mSensor->SensorTemperatureReadTrigger(mTempDone);
}

// At a stop (and at the end): a read in flight signals its semaphore still,
// so it is waited for (a few bus transfers at most) before the semaphore
// goes back to the pool; the next stream takes one again.
void CImageCaptureCore::SensorTemperatureRelease() {
    if (!mTempDone) return;
    // A read the bus never ends keeps its semaphore: given back, the late
    // signal would reach its next holder.
    if (mTempReading && ZIV_semaphore_wait_timeout(ruzSemaphore(mTempDone), kTempReadWaitUs) != ZIV_ST_OK) {
        CLogger::Print("%s: sensor temperature read never ended: its semaphore is kept\n", Name());
        return;
    }
    mTempReading = false;
    ruzPooledSemaphoreGive(mTempDone);
}

void CImageCaptureCore::SensorTemperatureWrite(uint8_t* capture) const {
    if (mFocus || !mSensor) return;
    const sCICSensorTemp t = split(mSensorTemp);
    const auto integer = static_cast<int16_t>(t.integer);
    memcpy(capture + hostmeta::kCapTempIntegerAt, &integer, sizeof integer);
    memcpy(capture + hostmeta::kCapTempFractionAt, &t.fraction, sizeof t.fraction);
}

int CImageCaptureCore::CmdSensorTemperatureGet(const uint8_t* p) {
    auto* out = static_cast<sCICSensorTemp*>(cic::Take<cic::sSensorTemperatureGet>(p).out);
    if (!out) return 0;
    *out = {kNoSensor, 0};
    if (mSensor) *out = split(mSensor->SensorTemperatureReadTrigger());
    return 0;
}
