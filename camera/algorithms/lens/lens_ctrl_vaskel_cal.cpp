// The stabiliser's (Vaskel) factory calibrations: the plant
// identification of each lens-shift axis (a 50 µm step's overshoots and a
// Fourier scan of its response give resonance and Q, a 20 µm circle at
// 10 Hz the tracking) and the end-stop sweeps, each driving the
// stabiliser directly and sampling it every millisecond; the camera must
// not move meanwhile. Drives and biases are put back on every way out.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/vaskel_cal_maths.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "framework/heap/ruz_heap.h"
#include "ziv/thread.h"

namespace {

constexpr int kBaseline = 200, kStep = vaskel_cal::kStepSamples, kCircle = 400, kMean = 32, kStopSamples = 150;
constexpr int32_t kStepQ8 = 12800, kCircleQ8 = 5120;
constexpr int32_t kSweepStep = 1280, kSweepTop = 101120, kNoStop = 102400, kSweepBottom = -101119;
constexpr int32_t kSaturated = 1020, kStopOff = 25600;
constexpr double kFullTurn = 6.283185307179586;

bool saturated(const int32_t* drive) { return abs(drive[0]) > kSaturated || abs(drive[1]) > kSaturated; }

// Running mean and sum of squared deviations.
struct sSpread {
    double mean = 0, m2 = 0;
    int n = 0;
    void add(double v) {
        const double d = v - mean;
        mean += d / ++n;
        m2 += d * (v - mean);
    }
};

}  // namespace

int CLensCtrlDrv::VskIdentCalibration(sLCVskIdentCalibration* area) {
    if (!area) return 1;
    if (!ApsCapable()) return 0;
    sLCVskIdentCalibration r = {};
    VaskelPlantCal(&r);
    FactoryDevicePowerOff();
    *area = r;
    return 0;
}

int CLensCtrlDrv::VskEndStopCalibration(sLCVskEndStopCalibration* area) {
    if (!area) return 1;
    if (!ApsCapable()) return 0;
    sLCVskEndStopCalibration r = {};
    VaskelEndStopCal(&r);
    FactoryDevicePowerOff();
    *area = r;
    return 0;
}

// The module's stabiliser record as the actuator holds it (zeros without one).
void CLensCtrlDrv::VskStoredCalibration(sOisCalData* cal) {
    memset(cal, 0, sizeof *cal);
    if (mOis) mOis->OisCalibrationDataGet(cal);
}

// Temperature and identity, the APS run mode, then the actuators prepared
// for direct drive: true when there is a stabiliser to measure.
bool CLensCtrlDrv::VskPrepare(float* temperature, char* serial, uint32_t oisRunMode) {
    FactoryIdentity(temperature, serial);
    if (CLensService::instance) CLensService::instance->SetApsRunMode(mChannel, 2);
    mApsMode = 2;
    if (!ApsCapable() || !mOis) return false;
    mFocus->SetAPSBias(true);
    mOis->SetOISBias(true);
    mFocus->SetAPSRunMode(0);
    mOis->SetOISRunMode(oisRunMode);
    mFocus->Reset();
    mFocus->Start();
    mOis->VaskelBoostEnable(true);
    mFocus->ApsSetRawActuatorValue(0);
    // Only motion from now on counts.
    mApsMotionIndex = ~0ull;
    FactoryMoved();
    mVskNextSample = IspSeconds();
    return true;
}

// A move reaches an actuator that streams its targets only with its packet.
void CLensCtrlDrv::VskMove(int32_t x, int32_t y) {
    mOis->OisMoveToPosition(x, y);
    mOis->MakeOnChipControllerGainUpdate();
}

// One sample on the millisecond grid (the bus time of the one before
// taken off the wait): the position and the coil drives of one read.
void CLensCtrlDrv::VskSample(int32_t* position, int32_t* drive) {
    mVskNextSample += 0.001;
    const double wait = (mVskNextSample - IspSeconds()) * 1e6;
    if (wait >= 1) {
        ZIV_scheduler_pause(static_cast<long>(wait));
    } else {
        mVskNextSample = IspSeconds();  // behind: a new grid from now
    }
    int32_t hx = 0, hy = 0;
    mOis->OisGetPosition(&position[0], &position[1]);
    mOis->OisGetRawSensorMeasurement(&hx, &hy);
    mOis->OisGetRawActuatorValue(&drive[0], &drive[1]);
}

// The target back to the centre too: a streamed target keeps its drive.
void CLensCtrlDrv::VskFinish() {
    VskMove(0, 0);
    mOis->OisSetRawActuatorValue(0, 0);
    ZIV_scheduler_pause(10000);
    FactoryBiasOff();
}

// ---- plant identification

void CLensCtrlDrv::VaskelPlantCal(sLCVskIdentCalibration* out) {
    float storedF[2] = {}, storedQ[2] = {};
    if (auto* cal = static_cast<sOisCalData*>(_ruzCalloc(1, sizeof(sOisCalData)))) {
        VskStoredCalibration(cal);
        for (int a = 0; a < 2; ++a) storedF[a] = cal->plantResFreqHz[a], storedQ[a] = cal->plantResQ[a];
        _ruzFree(cal);
    }
    float temperature = 0;
    if (VskPrepare(&temperature, out->serial, 0)) {
        auto* y = static_cast<int32_t*>(_ruzCalloc(2 * kStep, sizeof(int32_t)));
        if (y) {
            VaskelPlantRun(out, y, storedF, storedQ);
            _ruzFree(y);
        }
        VskFinish();
    }
    if (temperature > 65.0f) out->flags |= kLCCalTemperature;
}

// The step and the circle on both axes at once; y holds each axis's 400
// step samples.
void CLensCtrlDrv::VaskelPlantRun(sLCVskIdentCalibration* out, int32_t* y, const float* storedF, const float* storedQ) {
    int32_t p[2], d[2];
    int64_t sum[2] = {};
    VskMove(0, 0);
    for (int i = 0; i < kBaseline; ++i) {
        VskSample(p, d);
        if (i >= kBaseline - kMean) sum[0] += p[0], sum[1] += p[1];
    }
    const int32_t y0[2] = {static_cast<int32_t>(sum[0] / kMean), static_cast<int32_t>(sum[1] / kMean)};
    VskMove(kStepQ8, kStepQ8);
    sum[0] = sum[1] = 0;
    for (int i = 0; i < kStep; ++i) {
        VskSample(p, d);
        y[i] = p[0], y[kStep + i] = p[1];
        if (i >= kStep - kMean) sum[0] += p[0], sum[1] += p[1];
    }
    const int32_t final[2] = {static_cast<int32_t>(sum[0] / kMean), static_cast<int32_t>(sum[1] / kMean)};
    if (FactoryMoved()) {
        out->flags |= kLCCalMotion;
        return;
    }
    float fr[2], q[2];
    for (int a = 0; a < 2; ++a) {
        const int32_t* s = y + a * kStep;
        const double fe = vaskel_cal::StepFrequencyEstimate(s, kStep, final[a]);
        if (!vaskel_cal::PlantScan(s, kStep, y0[a], final[a], fe, &fr[a], &q[a])) fr[a] = storedF[a], q[a] = storedQ[a];
    }
    sSpread measured[2], commanded[2];
    for (int n = 0; n < kCircle; ++n) {
        const double phi = n * kFullTurn * 10 / 1000;
        const int32_t c[2] = {static_cast<int32_t>(kCircleQ8 * sin(phi)), static_cast<int32_t>(kCircleQ8 * cos(phi))};
        VskMove(c[0], c[1]);
        VskSample(p, d);
        if (n < 300) continue;
        for (int a = 0; a < 2; ++a) measured[a].add(p[a]), commanded[a].add(c[a]);
    }
    if (FactoryMoved()) {
        out->flags |= kLCCalMotion;
        return;
    }
    float ratio[2];
    for (int a = 0; a < 2; ++a)
        ratio[a] =
            commanded[a].m2 > 0 ? static_cast<float>(sqrt(measured[a].m2 / 299) / sqrt(commanded[a].m2 / 299)) : 0;
    out->frequencyX256 = fr[0] * 256, out->qX256 = q[0] * 256, out->trackingX256 = ratio[0] * 256;
    out->frequencyY256 = fr[1] * 256, out->qY256 = q[1] * 256, out->trackingY256 = ratio[1] * 256;
    out->frequencyDiffX256 = (storedF[0] - fr[0]) * 256, out->qDiffX256 = (storedQ[0] - q[0]) * 256;
    out->frequencyDiffY256 = (storedF[1] - fr[1]) * 256, out->qDiffY256 = (storedQ[1] - q[1]) * 256;
    if (fabsf(storedF[0] - fr[0]) > 10 || fabsf(storedF[1] - fr[1]) > 10) out->flags |= kLCVskFrequencyOff;
    if (fabsf(storedQ[0] - q[0]) > 5 || fabsf(storedQ[1] - q[1]) > 5) out->flags |= kLCVskQOff;
}

// ---- end stops

void CLensCtrlDrv::VaskelEndStopCal(sLCVskEndStopCalibration* out) {
    int32_t stored[4] = {};
    if (auto* cal = static_cast<sOisCalData*>(_ruzCalloc(1, sizeof(sOisCalData)))) {
        VskStoredCalibration(cal);
        stored[0] = cal->hardStopPX, stored[1] = cal->hardStopNX, stored[2] = cal->hardStopPY,
        stored[3] = cal->hardStopNY;
        _ruzFree(cal);
    }
    float temperature = 0;
    if (VskPrepare(&temperature, out->serial, 0)) {
        int32_t last = 0;
        bool moved = false;
        for (int axis = 0; axis < 2 && !moved; ++axis) {
            const int32_t top = VskSweep(axis, 0, 1, &last);
            moved = VskStopSettle(axis, &out->stop[2 * axis]);
            if (!moved) {
                VskSweep(axis, top - 2 * kSweepStep, -1, &last);
                moved = VskStopSettle(axis, &out->stop[2 * axis + 1]);
            }
        }
        if (moved) {
            out->flags |= kLCCalMotion;
        } else {
            int32_t p[2], d[2];
            while (last < 0) {  // back toward the centre before the drive goes
                last += kSweepStep;
                VskMove(0, last);
                VskSample(p, d);
                if (saturated(d) || last >= -kSweepStep) break;
            }
            for (int i = 0; i < 4; ++i) {
                out->stopDiff[i] = stored[i] - out->stop[i];
                if (abs(out->stopDiff[i]) > kStopOff) out->flags |= kLCVskStopOff;
            }
        }
        VskFinish();
    }
    if (!(temperature <= 65.0f && temperature >= 0.0f)) out->flags |= kLCCalTemperature;
}

// One axis's sweep from `from` in steps of 5 µm the way of `sign` until a
// coil saturates or the sweep's end: the positive sweep's stop drive (the
// end's 102400 when nothing saturated), the drive last applied in `last`.
int32_t CLensCtrlDrv::VskSweep(int axis, int32_t from, int sign, int32_t* last) {
    int32_t p[2], d[2];
    for (int32_t drive = from;; drive += sign * kSweepStep) {
        VskMove(axis ? 0 : drive, axis ? drive : 0);
        VskSample(p, d);
        *last = drive;
        if (saturated(d)) return drive;
        if (sign > 0 ? drive >= kSweepTop : drive < kSweepBottom) return sign > 0 ? kNoStop : drive;
    }
}

// 150 samples at the stop: the last measured position of the axis; true
// when the camera moved.
bool CLensCtrlDrv::VskStopSettle(int axis, int32_t* stop) {
    int32_t p[2] = {}, d[2];
    for (int i = 0; i < kStopSamples; ++i) VskSample(p, d);
    *stop = p[axis];
    return FactoryMoved();
}
