// The position sensor's intrinsic calibration against the lens shift: at
// two focus positions (a little past the two reference positions the
// actuator keeps) the stabiliser visits the centre and a circle of 85 µm,
// the sensor's temperature-corrected reading at each point is fitted by a
// quadratic in the shift (least squares by the 9 x 9 SVD), and the two
// fits are carried to the reference positions. The camera must not move
// meanwhile; drives and biases are put back on every way out.
#include <math.h>
#include <string.h>

#include "camera/hardware/depth_engine/svd_os.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "framework/heap/ruz_heap.h"
#include "ziv/thread.h"

namespace {

constexpr int kPoints = 9, kRamp = 64, kAverage = 16, kTerms = 6;
constexpr int32_t kCircle[kPoints][2] = {{0, 0},      {21760, 0},       {15360, 15360}, {0, 21760},     {-15360, 15360},
                                         {-21760, 0}, {-15360, -15360}, {0, -21760},    {15360, -15360}};
constexpr float kSpreadLimit = 10.0f, kSensorSumLimit = 10001.0f;

// zc = c0 + c1 x + c2 x² + c3 y + c4 xy + c5 y² (x, y in µm) over the nine
// points; false when the decomposition fails.
bool QuadraticFit(const double* x, const double* y, const double* zc, double* c) {
    double A[81] = {}, U[81], S[9], Vt[81];
    for (int r = 0; r < kPoints; ++r) {
        const double row[kTerms] = {1, x[r], x[r] * x[r], y[r], x[r] * y[r], y[r] * y[r]};
        for (int k = 0; k < kTerms; ++k) A[k * kPoints + r] = row[k];  // column-major
    }
    if (svd_os(kPoints, A, U, S, Vt) != 0) return false;
    for (int j = 0; j < kTerms; ++j) {
        c[j] = 0;
        for (int i = 0; i < kTerms; ++i) {
            if (!(S[i] > 1e-12)) continue;
            double ut = 0;
            for (int r = 0; r < kPoints; ++r) ut += U[i * kPoints + r] * zc[r];
            c[j] += Vt[j * kPoints + i] * ut / S[i];
        }
    }
    return true;
}

}  // namespace

int CLensCtrlDrv::ApsVskIntrCalibration(sLCApsVskIntrCalibration* area) {
    if (!area) return 1;
    if (!ApsCapable()) return 0;
    sLCApsVskIntrCalibration r = {};
    APSVAskelCal(&r);
    FactoryDevicePowerOff();
    *area = r;
    return 0;
}

// One pass at the focus drive `drive`: the nine points from `from`, in
// order or reversed; x, y (µm), the reading zc and z (µm) of each point;
// false when the camera moved.
bool CLensCtrlDrv::ApsIntrPass(int16_t drive, float temperature, bool reverse, double* x, double* y, double* zc,
                               double* z, int16_t* w, int16_t* e) {
    int32_t at[2] = {reverse ? kCircle[kPoints - 1][0] : 0, reverse ? kCircle[kPoints - 1][1] : 0};
    int32_t p[2], d[2];
    for (int n = 0; n < kPoints; ++n) {
        const int32_t* to = kCircle[reverse ? kPoints - 1 - n : n];
        const int32_t step[2] = {(to[0] - at[0]) / kRamp, (to[1] - at[1]) / kRamp};
        for (int k = 1; k <= kRamp; ++k) {
            VskMove(at[0] + step[0] * k, at[1] + step[1] * k);
            VskSample(p, d);
        }
        at[0] = to[0], at[1] = to[1];
        double sx = 0, sy = 0, sz = 0, sc = 0;
        for (int k = 0; k < kAverage; ++k) {
            VskSample(p, d);
            FactoryReadSensor(w, e);
            mFocus->SetAPSRaw(*w, *e, temperature);
            mFocus->ApsSetRawActuatorValueManual(drive);
            int32_t zAt = 0, corr = 0;
            mFocus->APSDeltaGetPosition(&zAt, p[0], p[1], 0, true, true);
            mFocus->APSDeltaGetTempCorrZ(&corr);
            sx += p[0] / 256.0, sy += p[1] / 256.0, sz += zAt / 256.0, sc += corr / 256.0;
        }
        x[n] = sx / kAverage, y[n] = sy / kAverage, z[n] = sz / kAverage, zc[n] = sc / kAverage;
        if ((n == 0 || n == 3 || n == 6) && FactoryMoved()) return false;
    }
    return true;
}

// The focus drive toward `target` (Q8 µm) from the position now, and the
// settling wait.
int16_t CLensCtrlDrv::ApsIntrFocusTo(int32_t target, float temperature) {
    int16_t w = 0, e = 0;
    const int32_t z = FactorySample(0, temperature, &w, &e);
    int16_t dac = 0;
    mFocus->APSPositionToDAC(target, z, &dac);
    mFocus->ApsSetRawActuatorValue(dac);
    ZIV_scheduler_pause(40000);
    return dac;
}

void CLensCtrlDrv::APSVAskelCal(sLCApsVskIntrCalibration* out) {
    float g[3] = {};
    if (auto* cal = static_cast<sApsCalData*>(_ruzCalloc(1, sizeof(sApsCalData)))) {
        mFocus->APSCalibrationDataGet(cal);
        for (int i = 0; i < 3; ++i) g[i] = cal->APS_Delta_C[i];
        _ruzFree(cal);
    }
    float temperature = 0;
    if (VskPrepare(&temperature, out->serial, 1)) {
        mFocus->ARCModeSet(3);
        int32_t refA = 0, refB = 0;
        mFocus->ApsReferencePositionsGet(&refA, &refB);
        const double pa = refA / 256.0, pb = refB / 256.0;
        VskMove(0, 0);
        ZIV_scheduler_pause(10000);
        double x[2][kPoints], y[2][kPoints], zc[2][kPoints], z[2][kPoints];
        int16_t w = 0, e = 0;
        const int16_t driveA = ApsIntrFocusTo(static_cast<int32_t>(1.05 * pa * 256), temperature);
        bool moved = !ApsIntrPass(driveA, temperature, false, x[0], y[0], zc[0], z[0], &w, &e);
        if (!moved) {
            const int16_t driveB = ApsIntrFocusTo(static_cast<int32_t>(0.95 * pb * 256), temperature);
            moved = !ApsIntrPass(driveB, temperature, true, x[1], y[1], zc[1], z[1], &w, &e);
        }
        VskFinish();
        if (moved) {
            out->flags |= kLCCalMotion;
        } else {
            ApsIntrResult(out, x, y, zc, z, g, pa, pb);
            const float sum = static_cast<float>(w) + static_cast<float>(FactorySign() * e);
            if (fabsf(sum) > kSensorSumLimit) out->flags |= kLCVskSensorSum;
        }
    }
    if (!(temperature <= 65.0f && temperature >= 0.0f)) out->flags |= kLCCalTemperature;
}

void CLensCtrlDrv::ApsIntrResult(sLCApsVskIntrCalibration* out, const double (*x)[9], const double (*y)[9],
                                 const double (*zc)[9], const double (*z)[9], const float* g, double pa, double pb) {
    double c[2][kTerms] = {}, p[2] = {};
    for (int i = 0; i < 2; ++i) {
        double mean = 0, var = 0;
        for (int n = 0; n < kPoints; ++n) mean += z[i][n] / kPoints;
        for (int n = 0; n < kPoints; ++n) var += (z[i][n] - mean) * (z[i][n] - mean) / kPoints;
        out->deviation256[i] = static_cast<float>(sqrt(var) * 256);
        if (!QuadraticFit(x[i], y[i], zc[i], c[i])) return;
        p[i] = c[i][0] * g[1] + g[0] + c[i][0] * c[i][0] * g[2];
        out->reached256[i] = static_cast<float>(p[i] * 256);
    }
    if (out->deviation256[1] / 256 > kSpreadLimit) out->flags |= kLCVskPass2Spread;
    if (out->deviation256[0] / 256 > kSpreadLimit) out->flags |= kLCVskPass1Spread;
    // Without two distinct reference positions (or with both passes at one
    // place) nothing carries the fits there: each pass's own is given.
    const double span = pb - pa;
    const double t1 = span != 0 ? (p[0] - pa) / span : 0, t2 = span != 0 ? (p[1] - pa) / span : 0;
    if (span == 0 || t1 == t2) {
        for (int k = 1; k < kTerms; ++k)
            out->coefA[k - 1] = static_cast<float>(c[0][k]), out->coefB[k - 1] = static_cast<float>(c[1][k]);
        return;
    }
    for (int k = 1; k < kTerms; ++k) {
        out->coefA[k - 1] = static_cast<float>((t1 * c[1][k] - t2 * c[0][k]) / (t1 - t2));
        out->coefB[k - 1] = static_cast<float>(((1 - t2) * c[0][k] - (1 - t1) * c[1][k]) / (t1 - t2));
    }
}
