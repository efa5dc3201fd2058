// The sensor's temperature: sampled at each frame start (without a focus
// actuator, whose driver reads it instead) through the sensor's
// asynchronous read, named by the frame's host metadata, and read at once
// for the host's query (opcode 41).
#include <math.h>

#include "camera/capture/capture_core.h"
#include "camera/capture/capture_payload.h"
#include "camera/device/ic_base.h"
#include "camera/device/image_sensor.h"

namespace {

using namespace capture_payload;

constexpr float kFractionUnit = 32768.0f;
constexpr int32_t kNoSensor = 0xFFFF;

sCICSensorTemp split(float t) {
    const float whole = truncf(t);
    return {static_cast<int32_t>(whole), static_cast<int16_t>((t - whole) * kFractionUnit)};
}

}  // namespace

// A read still on the bus is left to finish: the next frame takes it.
void CImageCaptureCore::SensorTemperatureSample() {
    if (mFocus || !mSensor) return;
    if (mTempReading) {
        if (!__atomic_load_n(&mTempDone, __ATOMIC_ACQUIRE)) return;
        mSensorTemp = mSensor->SensorTemperatureGet();
    }
    mTempReading = true;
    mSensor->SensorTemperatureReadTrigger(&mTempDone);
}

void CImageCaptureCore::SensorTemperatureWrite(uint8_t* capture) const {
    if (mFocus || !mSensor) return;
    const sCICSensorTemp t = split(mSensorTemp);
    const auto integer = static_cast<int16_t>(t.integer);
    memcpy(capture + hostmeta::kCapTempIntegerAt, &integer, sizeof integer);
    memcpy(capture + hostmeta::kCapTempFractionAt, &t.fraction, sizeof t.fraction);
}

int CImageCaptureCore::CmdSensorTemperatureGet(const uint8_t* p) {
    auto* out = Arg<sCICSensorTemp*>(p, 0);
    if (!out) return 0;
    *out = {kNoSensor, 0};
    if (mSensor) *out = split(mSensor->SensorTemperatureReadTrigger());
    return 0;
}
