// The APS field calibration: a raw sweep over the whole drive range finds
// the end-stop edge in the sensor's sum signal; the edge's readings become
// the actuator's new raw sensor offsets, the positions before and after
// are measured, and a running fit of the gravity sag and the neutral
// position is carried across calibrations through the record the host
// keeps and gives back. Shared with the plant identification: the
// sensor's temperature and serial number, one sample at a drive.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/nv_storage.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr int kSweepPoints = 200, kSweepStep = 5;
constexpr int16_t kEdgeLimit = 1500;
constexpr float kSumLimit = 10001.0f, kOffsetJump = 25600.0f;

bool project14(uint32_t id) { return id == 14 || id == 26; }

bool temperatureOff(float t) { return !(t <= 65.0f && t >= 0.0f); }

float runningMean(float mean, int32_t n, float value) {
    return (mean * static_cast<float>(n) + value) / static_cast<float>(n + 1);
}

}  // namespace

// ---- shared by the factory calibrations

void CLensCtrlDrv::FactoryIdentity(float* temperature, char* serial) {
    *temperature = 0;
    memset(serial, 0, sizeof(sLCApsFieldCalibration::serial));
    if (!mSensor) return;
    mSensor->SensorTemperatureReadTrigger();
    ZIV_scheduler_pause(10000);
    *temperature = mSensor->SensorTemperatureReadTrigger();
    sCImageSensorModuleInfo info = {};
    if (mSensor->ModuleInfoGet(&info) == 0) memcpy(serial, info.serial, sizeof info.serial);
}

// The sensor's own reading, at once.
void CLensCtrlDrv::FactoryReadSensor(int16_t* w, int16_t* e) {
    mFocus->ParseReadAsyncData(true);
    mFocus->ApsGetRawSensorMeasurement(w, e, nullptr, true);
}

// One sample at `drive`: the reading taken as the raw values of the
// position estimate (Q8 µm), with the stabiliser's position.
int32_t CLensCtrlDrv::FactorySample(int32_t drive, float temperature, int16_t* w, int16_t* e) {
    FactoryReadSensor(w, e);
    int32_t x = mFieldOis[0], y = mFieldOis[1];
    if (mOis) {
        mOis->OisGetPosition(&x, &y);
        mOis->OisGetLastPositionWoFudge(&x, &y);
    }
    mFocus->SetAPSRaw(*w, *e, temperature);
    mFocus->ApsSetRawActuatorValueManual(drive);
    int32_t z = 0;
    mFocus->APSDeltaGetPosition(&z, x, y, 0, false, true);
    return z;
}

// The sensor's polarity: its two channels add (+1) unless the record
// says one is reversed.
int CLensCtrlDrv::FactorySign() const {
    if (!mApsCal) return 1;
    const uint8_t f = mApsCal->apsCalFlags;
    return (f & 1) != ((f >> 1) & 1) ? -1 : 1;
}

void CLensCtrlDrv::FactoryBiasOff() {
    mFocus->SetAPSBias(false);
    if (mOis) mOis->SetOISBias(false);
}

// ---- the field calibration

int CLensCtrlDrv::ApsFieldCalibration(sLCApsFieldCalibration* area) {
    if (!area) return 1;
    if (!ApsCapable()) return 0;
    *area = {};
    FieldEndstopCalibration(area);
    return 0;
}

// The sweep from `start` down past `end` in steps of 5 (200 points at
// most), then the edge's readings and the positions they give.
void CLensCtrlDrv::FieldSweep(int32_t start, int32_t end, float temperature, float scale, sLCApsFieldCalibration* out) {
    int16_t w[kSweepPoints], e[kSweepPoints], raw[kSweepPoints];
    float metric[kSweepPoints];
    const int s = FactorySign();
    int16_t w0 = 0, e0 = 0;
    FactoryReadSensor(&w0, &e0);
    int32_t x = mFieldOis[0], y = mFieldOis[1];
    if (mOis) mOis->OisGetPosition(&x, &y);
    int n = 0;
    for (int32_t r = start; r > end && n < kSweepPoints; r -= kSweepStep, ++n) {
        mFocus->ApsSetRawActuatorValue(r);
        FactoryReadSensor(&w[n], &e[n]);
        raw[n] = static_cast<int16_t>(r);
        metric[n] = static_cast<float>(w[n] + s * e[n]) / 2 - mFocus->ApsBzCorrection(static_cast<float>(r));
        ZIV_scheduler_pause(5000);
        if (mApsCalVerbose) {
            int16_t vw = 0, ve = 0;
            const int32_t z = FactorySample(r, temperature, &vw, &ve);
            CLogger::Print("Field Cal APS_W:%6d   APS_E:%6d   DAC:%6d   APSD_BZ:%.2f   Ze:%.2f\n", w[n], e[n], r,
                           static_cast<double>(metric[n]), static_cast<double>(z) / 256);
        }
    }
    mFocus->ApsSetRawActuatorValue(start);
    ZIV_scheduler_pause(50000);
    if (mOis) {
        mOis->OisTriggerPositionRead();
        mOis->OisGetPosition(&x, &y);
        mOis->OisGetLastPositionWoFudge(&x, &y);
    }
    // The edge search answers up to 10 past its readings: held to the last.
    int i = Convolution(metric, n, scale);
    if (i >= n) i = n - 1;
    if (i < 0) i = 0;
    const int16_t W = n ? w[i] : 0, E = n ? e[i] : 0, R = n ? raw[i] : 0;
    const auto position = [&] {
        int32_t z = 0;
        mFocus->APSDeltaGetPosition(&z, x, y, 0, false, true);
        return z;
    };
    mFocus->zeroEndStopOffsetEst();
    mFocus->SetAPSRaw(W, E, temperature);
    mFocus->ApsSetRawActuatorValueManual(R);
    out->zBefore = position();
    out->offsetWord = mFocus->APSGetZOffset();
    const sApsRecalibration& k = mApsRecal;
    mFocus->SetRecalibratedApsRawOffsetValue(k.w, k.e, k.temperature, k.raw, static_cast<int32_t>(k.oisX),
                                             static_cast<int32_t>(k.oisY), true);
    mFocus->SetAPSRaw(W, E, temperature);
    mFocus->ApsSetRawActuatorValueManual(R);
    out->zStored = position();
    mFocus->zeroEndStopOffsetEst();
    mFocus->SetRecalibratedApsRawOffsetValue(W, E, temperature, R, x, y, false);
    out->zNew = position();
    mFocus->SetAPSRaw(w0, e0, temperature);
    mFocus->ApsSetRawActuatorValueManual(start);
    const int32_t zEnd = position();
    FactoryBiasOff();
    out->edgeW = W, out->edgeE = E, out->edgeRaw = R;
    out->oisX = x, out->oisY = y;
    out->halfDifference = truncf(static_cast<float>(W - s * E) / 2);
    if (W > kEdgeLimit || W < -kEdgeLimit || E > kEdgeLimit || E < -kEdgeLimit) out->status |= kLCCalEdgeRange;
    if (fabsf(static_cast<float>(out->zBefore) - static_cast<float>(out->offsetWord)) > kOffsetJump)
        out->status |= kLCCalOffsetJump;
    if (fabsf(out->halfDifference) > kSumLimit) out->status |= kLCCalSensorSum;
    FieldGravityFit(zEnd, out);
}

// The running fit of z = neutral + sag × (1 − g) over the calibrations so
// far; an empty history starts as two calibrations at the module's own
// neutral position and sag.
void CLensCtrlDrv::FieldGravityFit(int32_t zEnd, sLCApsFieldCalibration* out) {
    _sVector3d gv = {};
    float g = 0;
    if (CMotionService::instance && CMotionService::instance->GetGravityByTs(0, &gv, true) == 0) g = gv.z;
    const float u = 1 - g, z = static_cast<float>(zEnd) / 256;
    const float neutral = static_cast<float>(mFocus->ApsGetNeutralPositionValue());
    const float sag = mApsCal ? fabsf(mApsCal->vcmSagUm) : 0;
    sLCApsFieldCalibration h = mFieldHistory;
    if (h.count <= 0) {
        h.count = 2, h.mean1 = 1, h.meanU = h.meanU2 = 1, h.meanUU = 2;
        h.meanZ = sag / 2 + neutral / 256, h.meanUZ = sag + neutral / 256;
    }
    const int32_t n = h.count;
    out->mean1 = runningMean(h.mean1, n, 1);
    out->meanU = runningMean(h.meanU, n, u);
    out->meanU2 = runningMean(h.meanU2, n, u);
    out->meanUU = runningMean(h.meanUU, n, u * u);
    out->meanZ = runningMean(h.meanZ, n, z);
    out->meanUZ = runningMean(h.meanUZ, n, u * z);
    out->count = n + 1;
    float det = out->mean1 * out->meanUU - out->meanU * out->meanU2;
    if (fabsf(det) < 1e-5f) det = 1e-5f;
    out->sag256 = (out->meanUZ * 2 * out->mean1 / det - out->meanZ * 2 * out->meanU2 / det) * 256;
    out->neutral256 = (out->meanZ * out->meanUU / det - out->meanUZ * out->meanU / det) * 256;
    out->neutralDiff256 = out->neutral256 - neutral;
    out->sagDiff256 = out->sag256 - sag * 256;
    out->gravity65536 = static_cast<int32_t>(g * 65536);
}

void CLensCtrlDrv::FieldEndstopCalibration(sLCApsFieldCalibration* out) {
    mFieldOis[0] = mFieldOis[1] = 0;
    const uint32_t project = mSensor ? mSensor->GetProjectID() : 0;
    const int32_t start = project14(project) ? 1024 : 0, end = project14(project) ? 29 : -995;
    const float scale = project14(project) ? -0.6839277f : -0.7327797f;
    float temperature = 0;
    FactoryIdentity(&temperature, out->serial);
    if (CLensService::instance) CLensService::instance->SetApsRunMode(mChannel, 2);
    mApsMode = 2;
    if (ApsCapable()) {
        mFocus->SetAPSBias(true);
        if (mOis) mOis->SetOISBias(true);
        mFocus->Reset();
        mFocus->Start();
        mFocus->ApsSetRawActuatorValue(start);
        ZIV_scheduler_pause(50000);
        FieldSweep(start, end, temperature, scale, out);
    }
    out->version = 2;
    out->temperature256 = static_cast<int16_t>(fmaxf(fminf(temperature * 256, 32767), -32768));
    if (temperatureOff(temperature)) out->status |= kLCCalTemperature;
}

int CLensCtrlDrv::ApsFieldCalibrationSet(const sLCApsFieldCalibration* record) {
    if (!record) return 1;
    if (!mSensor || !mFocus) return 0;
    sCImageSensorModuleInfo info = {};
    mSensor->ModuleInfoGet(&info);
    if (strncmp(info.serial, record->serial, sizeof info.serial) != 0) return 0;
    if (!ApsCapable()) return 0;
    const float t = static_cast<float>(record->temperature256) / 256;
    mFocus->SetRecalibratedApsRawOffsetValue(record->edgeW, record->edgeE, t, record->edgeRaw, record->oisX,
                                             record->oisY, false);
    mFieldHistory = *record;
    return 0;
}
