// The AF plant identification: a raw-drive step of the focus actuator
// sampled through its position sensor every millisecond gives damping
// and resonance from its overshoots, a Fourier scan of its impulse
// response refines the resonance, a 10 Hz sine gives the DC sensitivity,
// and an optional gel (visco-elastic) fit is run; the result is compared
// with the module's calibration. The drive and the sensor bias are put
// back on every way out, a motion abort included.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/algorithms/lens/af_plant_maths.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "framework/heap/ruz_heap.h"
#include "ziv/thread.h"

namespace {

constexpr int kBaseline = 200, kStep = af_plant::kStepSamples, kSine = 400;
constexpr float kMotionLimit = 1.2f, kSumLimit = 10001.0f;
constexpr double kFullTurn = 6.283185307179586;
constexpr uint64_t kMotionLookBack = 4096;

}  // namespace

int CLensCtrlDrv::AfIdentCalibration(sLCAfIdentCalibration* area) {
    if (!area) return 1;
    if (!ApsCapable()) return 0;
    sLCAfIdentCalibration r = {};
    AFPlantCal(&r);
    *area = r;
    return 0;
}

// Motion since the last look: a rotation rate above 1.2 rad/s about any
// axis. An index behind the last one seen only resynchronises.
bool CLensCtrlDrv::FactoryMoved() {
    CMotionService* m = CMotionService::instance;
    uint64_t latest = 0;
    if (!m || m->GetLatestIndex(latest) == 0) return false;
    if (latest <= mApsMotionIndex) {
        mApsMotionIndex = latest;
        return false;
    }
    uint64_t k = latest - mApsMotionIndex > kMotionLookBack ? latest - kMotionLookBack : mApsMotionIndex;
    bool moved = false;
    for (++k; k <= latest && !moved; ++k) {
        const sMotionDataMeta* s = m->GetRawMotionDataByIndex(k);
        if (!s) continue;
        for (float w : s->rotateRates) moved = moved || fabsf(w) > kMotionLimit;
    }
    mApsMotionIndex = latest;
    return moved;
}

// Chip 9 powers the factory run's device 3 only for the run: off when the
// run ends or a motion stops it.
void CLensCtrlDrv::FactoryDevicePowerOff() {
    if (ChipIDGet() == 9 && CPowerSupply::instance) CPowerSupply::instance->TurnOffDevicePower(3);
}

// The baseline at `base` and the step to base | 100: s[0..400] in Q8 µm,
// s[0] = s[1] the baseline; false when the camera moved.
bool CLensCtrlDrv::FactoryStepRun(int32_t base, float temperature, float* s, int32_t* final, uint32_t* status) {
    int16_t w = 0, e = 0;
    int64_t sum = 0;
    for (int i = 0; i < kBaseline; ++i) {
        ZIV_scheduler_pause(1000);
        const int32_t z = FactorySample(base, temperature, &w, &e);
        if (i >= kBaseline - 32) sum += z;
    }
    const int32_t basePos = static_cast<int32_t>(sum / 32);
    if (FactoryMoved()) return *status |= kLCCalMotion, false;
    const int32_t step = base | 100;
    mFocus->ApsSetRawActuatorValue(step);
    s[0] = s[1] = static_cast<float>(basePos);
    sum = 0;
    for (int i = 2; i < kStep + 2; ++i) {
        ZIV_scheduler_pause(1000);
        s[i] = static_cast<float>(FactorySample(step, temperature, &w, &e));
        if (i >= kStep + 2 - 32) sum += static_cast<int64_t>(s[i]);
    }
    *final = static_cast<int32_t>(sum / 32);
    if (FactoryMoved()) return *status |= kLCCalMotion, false;
    return true;
}

int CLensCtrlDrv::AFPlantPhaseScan(const float* s, int count, float base, float final, float f0, float* frequency,
                                   float* magnitude) {
    return af_plant::PhaseScan(s, count, base, final, f0, frequency, magnitude);
}

int CLensCtrlDrv::AFPlantGelCal(const float* samples, int count, float* fit, float base, float final, float frequency,
                                float q) {
    return af_plant::GelFit(samples, count, fit, base, final, frequency, q);
}

void CLensCtrlDrv::AFPlantCal(sLCAfIdentCalibration* out) {
    const uint32_t project = mSensor ? mSensor->GetProjectID() : 0;
    const int32_t base = project == 14 || project == 26 ? 1024 : 0;
    // The actuator's own copy of the calibration (the module's until it has one).
    float calF = mApsCal ? mApsCal->afResFreqHz : 0, calQ = mApsCal ? mApsCal->afResQ : 0;
    if (auto* cal = mFocus ? static_cast<sApsCalData*>(_ruzCalloc(1, sizeof(sApsCalData))) : nullptr) {
        mFocus->APSCalibrationDataGet(cal);
        calF = cal->afResFreqHz, calQ = cal->afResQ;
        _ruzFree(cal);
    }
    const bool gel = mApsCal && mApsCal->endStopSelect != 0;
    float temperature = 0;
    FactoryIdentity(&temperature, out->serial);
    if (!(temperature <= 65.0f && temperature >= 0.0f)) out->status |= kLCCalTemperature;
    if (CLensService::instance) CLensService::instance->SetApsRunMode(mChannel, 2);
    mApsMode = 2;
    if (!ApsCapable()) return;
    mFocus->SetAPSBias(true);
    if (mOis) mOis->SetOISBias(true);
    mFocus->SetAPSRunMode(0);
    if (mOis) mOis->SetOISRunMode(1);
    mFocus->EnableAFRingingControlSet(false);
    mFocus->Reset();
    mFocus->ARCOnOff(false);
    mFocus->FocusISRCEnableSet(false);
    mFocus->Start();
    float gain = 0;
    mFocus->APSGainGet(&gain);
    mFocus->ApsSetRawActuatorValue(base);
    if (mOis) {
        mOis->OisMoveToPosition(0, 0);
        if (mApsOnChip) mFocus->MakeOnChipControllerGainUpdate();
    }
    ZIV_scheduler_pause(50000);
    // Only motion from now on counts.
    mApsMotionIndex = ~0ull;
    FactoryMoved();
    float s[kStep + 2];
    int32_t final = 0;
    const auto restore = [&] {
        if (mOis) mOis->OisSetRawActuatorValue(0, 0);
        mFocus->ApsSetRawActuatorValue(base);
        ZIV_scheduler_pause(10000);
        FactoryBiasOff();
    };
    if (!FactoryStepRun(base, temperature, s, &final, &out->status)) {
        FactoryDevicePowerOff();
        return restore();
    }
    // Damping from the first two overshoots' log decrement.
    float pos1 = 0, pos2 = 0, zeta = 0;
    const bool peaks = af_plant::Overshoots(s, kStep + 2, static_cast<float>(final), &zeta, &pos1, &pos2) != 0;
    if (gel) {
        out->gelFit = 1;
        float fit[4];
        const int r = AFPlantGelCal(s + 1, kStep, fit, s[0], static_cast<float>(final), calF, calQ);
        for (int i = 0; i < 4; ++i) out->gel[i] = r != 0 ? 9999.0f : fit[(i + 2) % 4];
    }
    // A step without two overshoots has no measured resonance to centre
    // the scan on: the calibration's.
    float f0 = calF;
    if (!gel && peaks && isfinite(zeta) && zeta < 1 && pos2 > pos1)
        f0 = 1 / (sqrtf(1 - zeta * zeta) * (pos2 - pos1) * 0.001f);
    float frequency = calF, magnitude = calQ;
    if (!AFPlantPhaseScan(s, kStep + 1, s[0], static_cast<float>(final), f0, &frequency, &magnitude))
        frequency = calF, magnitude = calQ;
    // The DC sensitivity from a 10 Hz sine's last 100 samples.
    double mu = 0, su = 0, mz = 0, sz = 0;
    int16_t w = 0, e = 0;
    for (int i = 0; i < kSine; ++i) {
        const int32_t drive = base + static_cast<int32_t>(50 * sin(kFullTurn * 10 * i / 1000));
        mFocus->ApsSetRawActuatorValue(drive);
        ZIV_scheduler_pause(1000);
        const double z = FactorySample(drive, temperature, &w, &e) / 256.0;
        if (i < 300) continue;
        const double k = i - 299, du = drive - mu, dz = z - mz;
        mu += du / k, mz += dz / k;
        su += du * (drive - mu), sz += dz * (z - mz);
    }
    const bool moved = FactoryMoved();
    if (moved) out->status |= kLCCalMotion, FactoryDevicePowerOff();
    restore();
    if (moved) return;
    const double ratio = sz > 0 ? sqrt(su / 299) / sqrt(sz / 299) : 0;
    out->frequency256 = frequency * 256;
    out->q256 = magnitude * 256;
    out->sensitivity256 = ratio > 0 && gain != 0 ? static_cast<float>(1 / ratio / gain * 256) : 0;
    if (calQ != 0) {
        out->frequencyDiff256 = (calF - frequency) * 256;
        out->qDiff256 = (calQ - magnitude) * 256;
        if (fabsf(calF - frequency) > 10) out->status |= kLCCalFrequencyOff;
        if (fabsf(calQ - magnitude) > 5) out->status |= kLCCalQOff;
    }
    if (fabsf(truncf(static_cast<float>(w - FactorySign() * e) / 2)) > kSumLimit) out->status |= kLCCalSensorSum;
    FactoryDevicePowerOff();
}
