// The AD5844's stabiliser: the OIS record turned into the sensor and drive
// matrices and the chip's OIS loop images, the lens shift from the Hall
// channels, and the two coils driven in codes or through the chip's loops.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/hardware/actuators/ad5844_numeric.h"
#include "camera/hardware/actuators/aps_controller.h"
#include "framework/log/logger.h"

using ad5844::clampi;
using ad5844::signed12;
using ad5844::toInt;

namespace {

constexpr uint32_t kNoLimit = 0x7FFFFFFF;
// In 1/256 µm, so positions are held within ±500 µm.
constexpr int32_t kPosLimit = 128000;

// The conversion passes through a signed integer because casting a negative float straight to an
// unsigned type is undefined. The low 16 bits are kept as two's complement: -0.5 at scale 16384 is
// -8192, stored as 0xE000. Fractions are cut towards zero.
uint16_t image(float v, float scale) { return static_cast<uint16_t>(toInt(v * scale)); }

// The inverse of a 2×2 (rows 00, 01, 10, 11); false when its determinant
// is 0 or not finite.
bool invert(const float* m, float* out) {
    const float det = m[0] * m[3] - m[1] * m[2];
    // The first test catches zero; a NaN determinant passes it and is stopped by isfinite.
    if (!(det != 0) || !isfinite(det)) return false;
    out[0] = m[3] / det, out[1] = -m[1] / det, out[2] = -m[2] / det, out[3] = m[0] / det;
    // A very small determinant can still push a quotient to infinity, hence the second check. By
    // now out has been written even if the answer is false, so a caller may use it only on true.
    return isfinite(out[0]) && isfinite(out[1]) && isfinite(out[2]) && isfinite(out[3]);
}

// x and y are taken by value, so the results may overwrite the caller's own inputs; ox and oy must
// not point into m.
void apply(const float* m, float x, float y, float* ox, float* oy) {
    *ox = m[0] * x + m[1] * y;
    *oy = m[2] * x + m[3] * y;
}

// Coefficients run from the constant term upwards: {1, 0.001, 0} at w = 50 gives 1.05.
float quadratic(const float* q, float w) { return q[0] + w * (q[1] + w * q[2]); }

// A matrix whose X column is scaled by sx and Y column by sy.
void scaleColumns(const float* base, float sx, float sy, float* out) {
    out[0] = base[0] * sx, out[1] = base[1] * sy, out[2] = base[2] * sx, out[3] = base[3] * sy;
}

}  // namespace

// Everything is computed into locals and checked before the matrices are replaced. A rejected
// record leaves the old matrices and record in place but clears mOisCalibrated, which makes
// OisMoveToPosition refuse. A null pointer changes nothing. Otherwise p must give a full
// sOisCalData.
uint32_t CAutoFocusAD5844::OisCalibrationDataSet(const void* p) {
    if (!p) return 1;
    sOisCalData cal;
    memcpy(&cal, p, sizeof cal);
    const float hx = static_cast<float>(cal.hToMicrons[0]) / 256, hy = static_cast<float>(cal.hToMicrons[1]) / 256;
    const float ax = cal.radiansFromXtoH[0], ay = cal.radiansFromXtoH[1];
    // Each column is one Hall axis's direction times its scale in µm per code. With angles 0 and
    // π/2 the matrix is simply diagonal, hx and hy.
    const float M[4] = {hx * cosf(ax), hy * cosf(ay), hx * sinf(ax), hy * sinf(ay)};
    // A zero micronsToB gives a zero column instead of a division by zero; D is then singular and
    // the record is rejected below. A value of 4096 means 16 position units of 1/256 µm for one
    // drive code.
    const float sx = cal.micronsToB[0] ? 65536.0f / cal.micronsToB[0] : 0,
                sy = cal.micronsToB[1] ? 65536.0f / cal.micronsToB[1] : 0;
    const float bx = cal.radiansFromXtoB[0], by = cal.radiansFromXtoB[1];
    const float D[4] = {sx * cosf(bx), sy * cosf(by), sx * sinf(bx), sy * sinf(by)};
    // Inner-loop data, r = micronsToB Y / micronsToB X.
    const float r = cal.micronsToB[0] ? static_cast<float>(cal.micronsToB[1]) / cal.micronsToB[0] : 0;
    // Adding π negates both the cosine and the sine, which is how a Hall sign of -1 enters the
    // chip's matrix.
    float a1 = ax + (cal.hallSign[0] == -1 ? 3.14159265f : 0), a2 = ay + (cal.hallSign[1] == -1 ? 3.14159265f : 0);
    const bool swap = (cal.flags & 0x10) != 0;
    if (swap) {
        const float t = a1;
        a1 = a2, a2 = t;
    }
    // The ratio r balances the two axes' different drive scales. With equal micronsToB values r is
    // 1 and the entries are plain sines and cosines. With r = 0 the divisions give no usable
    // number, but the r test below returns before these entries reach the images.
    const float hall[4] = {swap ? cosf(a1) / r : cosf(a1), swap ? sinf(a1) : r * sinf(a1),
                           swap ? cosf(a2) : cosf(a2) / r, swap ? r * sinf(a2) : sinf(a2)};
    // This equals sin(by - bx). For drive axes at 0 and π/2 it is 1 and t becomes the identity.
    const float det = cosf(bx) * sinf(by) - cosf(by) * sinf(bx);
    const float t[4] = {det * sinf(by), -det * r * sinf(bx), -det * cosf(by) / r, det * cosf(bx)};
    // The middle two entries of t change places here. OisMoveToPosition uses the inverse to turn
    // drive codes back into µm. With perpendicular axes and micronsToB 4096, the diagonal is 16,
    // so a drive of 160 codes comes back as 10 µm.
    const float cl[4] = {t[0] * cal.micronsToB[0] / 256, t[2] * cal.micronsToB[1] / 256, t[1] * cal.micronsToB[0] / 256,
                         t[3] * cal.micronsToB[1] / 256};
    float dinv[4], clInv[4];
    if (!invert(D, dinv) || !invert(cl, clInv) || r == 0) {
        CLogger::Print("%s: %s: drive matrix not invertible: OIS stays off\n", Name(), "OisCalibrationDataSet");
        mOisCalibrated = false;
        return 1;
    }
    mOisCal = cal;
    memcpy(mM, M, sizeof mM);
    memcpy(mDm, D, sizeof mDm);
    memcpy(mDinv, dinv, sizeof mDinv);
    memcpy(mCl, cl, sizeof mCl);
    memcpy(mClInv, clInv, sizeof mClInv);
    // These copies stay unscaled. OisPositionDependent starts from them each time, so its factors
    // do not build up from one reading to the next.
    memcpy(mMBase, M, sizeof mMBase);
    memcpy(mDBase, D, sizeof mDBase);
    // The scale sets the fixed point of each word: 1.0 is stored as 0x0800 for the first pair and
    // 0x4000 for the second, then 0x4000 for the Hall entries and 0x1000 for the drive entries.
    mOisImages[0] = image(cal.hToBScaling[0], 2048), mOisImages[1] = image(cal.hToBScaling[1], 2048);
    mOisImages[2] = image(cal.emCorrection[0], 16384), mOisImages[3] = image(cal.emCorrection[1], 16384);
    for (int i = 0; i < 4; ++i) {
        mOisImages[4 + i] = image(hall[i], 16384);
        mOisImages[8 + i] = image(t[i], 4096);
    }
    // The limits: the hard stops less 35 µm (175 µm beyond ±205 µm), or the
    // contact stops less the record's margin.
    const int32_t raw[4] = {cal.hardStopPX, cal.hardStopNX, cal.hardStopPY, cal.hardStopNY};
    const int32_t contact[4] = {cal.contactHardStopPX, cal.contactHardStopNX, cal.contactHardStopPY,
                                cal.contactHardStopNY};
    // The cap 0xAF00 is 175 µm in 1/256 µm; a record margin of 30 becomes 7680.
    const int32_t margin = toInt(cal.margin * 256) < 0xAF00 ? toInt(cal.margin * 256) : 0xAF00;
    for (int i = 0; i < 4; ++i) {
        // Even entries are the positive stops and odd ones the negative, in the order PX, NX, PY,
        // NY that OisHardStopsGet relies on.
        const bool max = i % 2 == 0;
        if (cal.flags & 0x20) {
            mOisLimit[i] = contact[i];
            // With a margin of 30 µm, a contact stop at 200 µm gives a limit of 170 µm, while one
            // at 220 µm would give 190 and is held at 175.
            mOisMargined[i] = max ? (contact[i] - margin < 0xAF00 ? contact[i] - margin : 0xAF00)
                                  : (contact[i] + margin > -0xAF00 ? contact[i] + margin : -0xAF00);
        } else {
            mOisLimit[i] = raw[i];
            // A stop at 200 µm gives 165 µm. One at 210 µm gives exactly 175 µm, where the cap
            // takes over without a step.
            mOisMargined[i] =
                max ? (raw[i] > 0xD200 ? 0xAF00 : raw[i] - 0x2300) : (raw[i] <= -0xD201 ? -0xAF00 : raw[i] + 0x2300);
        }
    }
    mOisMode = static_cast<uint8_t>(((cal.hallSpinMode >> 2) & 3) << 2 | (cal.hallSpinMode & 3));
    mOisCalibrated = true;
    Reset();
    OisStandby(true);
    for (int i = 0; i < 2; ++i) {
        float n[2];
        // The position that a Hall reading of zero stands for, found by sending the negated
        // neutral reading through the matrix. A neutral X of 512 is 2 codes; at 2 µm per code and
        // angle 0 that gives -4 µm.
        apply(mM, -static_cast<float>(cal.neutralHallPosition[0]) / 256,
              -static_cast<float>(cal.neutralHallPosition[1]) / 256, &n[0], &n[1]);
        mOisNeutral[i] = static_cast<float>(clampi(toInt(n[i] * 256), -kPosLimit, kPosLimit)) / 256;
    }
    return 0;
}

uint32_t CAutoFocusAD5844::OisCalibrationDataGet(void* p) {
    if (!p) return 1;
    memcpy(p, &mOisCal, sizeof mOisCal);
    return 0;
}

void CAutoFocusAD5844::GetNeutralOisPosition(int32_t* x, int32_t* y) {
    if (x) *x = toInt(mOisNeutral[0] * 256);
    if (y) *y = toInt(mOisNeutral[1] * 256);
}

void CAutoFocusAD5844::OisHardStopsGet(int32_t* px, int32_t* nx, int32_t* py, int32_t* ny, bool margined) const {
    const int32_t* l = margined ? mOisMargined : mOisLimit;
    if (px) *px = l[0];
    if (nx) *nx = l[1];
    if (py) *py = l[2];
    if (ny) *ny = l[3];
}

// ---- position

uint32_t CAutoFocusAD5844::OisTriggerPositionRead() { return ReadPositionBlock(); }

uint32_t CAutoFocusAD5844::OisGetRawSensorMeasurement(int32_t* x, int32_t* y, bool read, int16_t* a, int16_t* b) {
    if (read && ReadPositionBlock() != 0) return 1;
    // Two 12-bit signed readings share three bytes: 0x12 0x34 0x56 gives 0x123 and 0x456, and
    // 0xFFF reads as -1. With read false, the block from an earlier read is decoded again.
    int32_t hx = signed12(mBlock[0] << 4 | mBlock[1] >> 4), hy = signed12((mBlock[1] & 0xF) << 8 | mBlock[2]);
    // The exchange must come before the signs, which are indexed by axis and not by the chip's
    // channel. A sign other than -1 counts as positive.
    if (mOisCal.flags & 0x10) {
        const int32_t t = hx;
        hx = hy, hy = t;
    }
    if (x) *x = hx * (mOisCal.hallSign[0] == -1 ? -1 : 1);
    if (y) *y = hy * (mOisCal.hallSign[1] == -1 ? -1 : 1);
    ApsGetRawSensorMeasurement(a, b, nullptr, false);
    return 0;
}

// The focus drive's field on one axis's Hall sensor, by the self-crosstalk
// bounds.
float CAutoFocusAD5844::OisFocusCrosstalk(int axis) const {
    const float n = mOisCal.vskBzHEmCouplingN[axis], p = mOisCal.vskBzHEmCouplingP[axis];
    const float d = static_cast<float>(mDrive);
    const float lo = static_cast<float>(mBz[0]), hi = static_cast<float>(mBz[1]);
    // Past these two returns lo < d < hi holds, so the division below cannot be by zero. With n =
    // 0.01, p = 0.03 and bounds -448 and 896, a drive of 224 lies halfway and gives 0.02.
    if (d <= lo) return n;
    if (d >= hi) return p;
    const float v = n + (p - n) * (d - lo) / (hi - lo);
    return fminf(fmaxf(v, fminf(n, p)), fmaxf(n, p));
}

uint32_t CAutoFocusAD5844::OisGetPosition(int32_t* x, int32_t* y, bool read) {
    int32_t rx = 0, ry = 0;
    if (OisGetRawSensorMeasurement(&rx, &ry, read, nullptr, nullptr) != 0) return 1;
    float px = static_cast<float>(rx), py = static_cast<float>(ry);
    // With the loop open, the coil's own field is taken off the reading, in 1/65536 code per drive
    // step: a coupling of 8192 and a raw drive of 80 remove 10 codes. With it closed, the
    // Hall-to-B scaling is divided out instead.
    if (!mOisClosed) {
        px -= static_cast<float>(mOisCal.emCoupling[0]) * static_cast<float>(mOisRaw[0]) / 65536;
        py -= static_cast<float>(mOisCal.emCoupling[1]) * static_cast<float>(mOisRaw[1]) / 65536;
    } else {
        // The readings were already exchanged when swap is set, so each must take the other
        // channel's scaling.
        const bool swap = (mOisCal.flags & 0x10) != 0;
        const float sx = mOisCal.hToBScaling[swap ? 1 : 0], sy = mOisCal.hToBScaling[swap ? 0 : 1];
        if (sx != 0) px /= sx;
        if (sy != 0) py /= sy;
    }
    const float d = static_cast<float>(mDrive), kx = OisFocusCrosstalk(0) * d, ky = OisFocusCrosstalk(1) * d;
    mOisCoupling[0] = toInt(kx * 256), mOisCoupling[1] = toInt(ky * 256);
    // The focus coil's field and the neutral reading are offsets in Hall codes, so both must come
    // off before the matrix turns codes into µm.
    px -= kx + static_cast<float>(mOisCal.neutralHallPosition[0]) / 256;
    py -= ky + static_cast<float>(mOisCal.neutralHallPosition[1]) / 256;
    float ux, uy;
    apply(mM, px, py, &ux, &uy);
    if (mOisCal.flags & 2) OisPositionDependent(px, py, &ux, &uy);
    // Stored even when x and y are null, because OisGetLastPositionWoFudge reads the stored pair.
    mOisPos[0] = clampi(toInt(ux * 256), -kPosLimit, kPosLimit);
    mOisPos[1] = clampi(toInt(uy * 256), -kPosLimit, kPosLimit);
    if (x) *x = mOisPos[0];
    if (y) *y = mOisPos[1];
    return 0;
}

// Position-dependent matrices: each column of M and D scaled by its
// axis's quadratic in the shift (µm, without the fudge factor), the
// position taken again through the new M. A drive matrix the quadratics
// make singular is not taken: the last one stays.
void CAutoFocusAD5844::OisPositionDependent(float px, float py, float* ux, float* uy) {
    const float fudge = mOisCal.calFudgeFactor != 0 ? mOisCal.calFudgeFactor : 1;
    const float u = *ux / fudge, v = *uy / fudge;
    const float(&h)[2][3] = mOisCal.quadH;
    const float(&b)[2][3] = mOisCal.quadB;
    float d[4], dinv[4];
    scaleColumns(mDBase, quadratic(b[0], u), quadratic(b[1], v), d);
    // The drive matrix and its inverse are replaced together or not at all, so they remain a
    // matching pair for OisMoveToPosition.
    if (invert(d, dinv)) {
        memcpy(mDm, d, sizeof mDm);
        memcpy(mDinv, dinv, sizeof mDinv);
    }
    // The quadratics are evaluated once, at the position found through the M left by the previous
    // reading, and the new M in turn gives the next reading its first estimate.
    scaleColumns(mMBase, quadratic(h[0], u), quadratic(h[1], v), mM);
    apply(mM, px, py, ux, uy);
}

void CAutoFocusAD5844::OisInternalDataGet(void* sample) {
    if (!sample) return;
    // Zero-initialised, so fields not filled here reach the caller as zero. Couplings and matrix
    // entries are in 1/256.
    COisMetaDataSample s{};
    s.coupling[0] = mOisCoupling[0], s.coupling[1] = mOisCoupling[1];
    for (int i = 0; i < 4; ++i) s.h[i] = toInt(mM[i] * 256), s.b[i] = toInt(mDm[i] * 256);
    memcpy(sample, &s, sizeof s);
}

void CAutoFocusAD5844::OisGetLastPositionWoFudge(int32_t* x, int32_t* y) {
    const float fudge = mOisCal.calFudgeFactor != 0 ? mOisCal.calFudgeFactor : 1;
    if (x) *x = toInt(static_cast<float>(mOisPos[0]) / fudge);
    if (y) *y = toInt(static_cast<float>(mOisPos[1]) / fudge);
}

// ---- drive

uint32_t CAutoFocusAD5844::OisMoveToPosition(int32_t x, int32_t y, int32_t* dx, int32_t* dy) {
    if (!mOisCalibrated) return 1;
    float cx, cy;
    // The inverse drive matrix turns the wanted shift, in 1/256 µm, into one drive code for each
    // coil.
    apply(mDinv, static_cast<float>(x), static_cast<float>(y), &cx, &cy);
    if (!mOisClosed) {
        // Without boost each coil is held to 784, the same threshold OisGetActuatorIsSaturated
        // reports.
        const int32_t lim = mBoost ? 1023 : 784;
        int32_t ix = clampi(toInt(cx), -lim, lim), iy = clampi(toInt(cy), -lim, lim);
        const int32_t sum = (ix < 0 ? -ix : ix) + (iy < 0 ? -iy : iy);
        if (sum > 2046) {
            ix = static_cast<int32_t>(static_cast<int64_t>(ix) * 2046 / sum);
            iy = static_cast<int32_t>(static_cast<int64_t>(iy) * 2046 / sum);
        }
        OisSetRawActuatorValue(ix, iy);
    } else {
        float vx = static_cast<float>(x), vy = static_cast<float>(y);
        // With this flag the target is rebuilt from the drive codes through the loop matrix, so
        // that the axes the chip's loop works in are used; otherwise x and y are taken as they
        // are.
        if (mOisCal.flags & 1) {
            float wx, wy;
            apply(mClInv, cx, cy, &wx, &wy);
            vx = wx * 256, vy = wy * 256;
        }
        // A target of 2560 (10 µm) with micronsToB 4096 gives code 160.
        const int32_t codeX = clampi(toInt(vx * mOisCal.micronsToB[0] / 65536), -1023, 1023);
        const int32_t codeY = clampi(toInt(vy * mOisCal.micronsToB[1] / 65536), -1023, 1023);
        if (OisWriteDrive(codeX, codeY, false) != 0) {
            CLogger::Print("%s: %s: Dac write failed!\n", Name(), "OisMoveToPosition");
            return 1;
        }
        float rx, ry;
        // Converts the codes back after clamping, so mOisRaw describes the drive that was really
        // sent. The divisors are non-zero because calibration rejects a record with a zero
        // micronsToB.
        apply(mDinv, static_cast<float>(codeX) * 65536 / static_cast<float>(mOisCal.micronsToB[0]),
              static_cast<float>(codeY) * 65536 / static_cast<float>(mOisCal.micronsToB[1]), &rx, &ry);
        mOisRaw[0] = toInt(rx), mOisRaw[1] = toInt(ry);
    }
    float px, py;
    // Reports the shift the stored drive stands for, which falls short of x and y when a limit
    // applied.
    apply(mDm, static_cast<float>(mOisRaw[0]), static_cast<float>(mOisRaw[1]), &px, &py);
    mOisLastDrive[0] = toInt(px), mOisLastDrive[1] = toInt(py);
    if (dx) *dx = mOisLastDrive[0];
    if (dy) *dy = mOisLastDrive[1];
    return 0;
}

uint32_t CAutoFocusAD5844::OisSetRawActuatorValue(int32_t x, int32_t y) {
    int32_t cx = x, cy = y;
    if (mOisClosed) {
        float px, py;
        apply(mDm, static_cast<float>(x), static_cast<float>(y), &px, &py);
        // The code fields hold 11 bits: a closed-loop drive past them is held there.
        cx = clampi(toInt(static_cast<float>(mOisCal.micronsToB[0]) * static_cast<float>(toInt(px)) / 65536), -1023,
                    1023);
        cy = clampi(toInt(static_cast<float>(mOisCal.micronsToB[1]) * static_cast<float>(toInt(py)) / 65536), -1023,
                    1023);
    } else {
        cx = clampi(cx, -1023, 1023), cy = clampi(cy, -1023, 1023);
    }
    if (OisWriteDrive(cx, cy, false) != 0) {
        CLogger::Print("%s: %s: Dac write failed!\n", Name(), "OisSetRawActuatorValue");
        return 1;
    }
    mOisRaw[0] = x, mOisRaw[1] = y;
    return 0;
}

// The fast frame at the position address, or, with the loop enabled but
// open, the two code registers from 0x04.
uint32_t CAutoFocusAD5844::OisWriteDrive(int32_t x, int32_t y, bool force) {
    if (mRevision == 0) {
        CLogger::Print("ERROR: deprecated hardware.  This device is not supported \n");
        return 1;
    }
    CSMBusController* bus = BusController();
    if (!bus) return 1;
    // Codes equal to the last ones sent cost no bus traffic unless the dirty mark or force asks
    // for it. The mark and the remembered codes change only after a successful flush, so a failed
    // write is not mistaken for a sent one.
    if (mOisDirty || x != mOisX || y != mOisY || force) {
        uint32_t r;
        // The bus keeps pointers to these bytes until the flush below sends them.
        const uint8_t reg = kRegOisX;
        uint8_t v[4];
        if (!mOisEnabled || mOisClosed) {
            // The first byte packs the PWM bits at the top, then the three high bits of x and of
            // y. With PWM 1, x = -1 and y = 5 the frame is 0x78 0xFF 0x05.
            v[0] = static_cast<uint8_t>(mOisPwm << 6 | ((x >> 8) & 7) << 3 | ((y >> 8) & 7));
            v[1] = static_cast<uint8_t>(x), v[2] = static_cast<uint8_t>(y);
            r = bus->EnqueueWrite(static_cast<uint16_t>(mAddress + 1), nullptr, 0, v, 3, kNoLimit);
        } else {
            // Each code is an 11-bit two's complement field, sent high byte first, with the PWM
            // bits above x: x = -1 with PWM 1 is sent as 0x0F 0xFF.
            const uint16_t wx = static_cast<uint16_t>((x & 0x7FF) | mOisPwm << 11),
                           wy = static_cast<uint16_t>(y & 0x7FF);
            v[0] = static_cast<uint8_t>(wx >> 8), v[1] = static_cast<uint8_t>(wx);
            v[2] = static_cast<uint8_t>(wy >> 8), v[3] = static_cast<uint8_t>(wy);
            r = bus->EnqueueWrite(mAddress, &reg, 1, v, sizeof v, kNoLimit);
        }
        if (r != 0) {
            CLogger::Print("%s: %s: I2C enqueue fail, dac1 %u dac2 %u PWMMode %u ILen %u ILcl %u", Name(),
                           "OisWriteDrive", static_cast<unsigned>(x & 0x7FF), static_cast<unsigned>(y & 0x7FF), mOisPwm,
                           mOisEnabled ? 1u : 0u, mOisClosed ? 1u : 0u);
            return r;
        }
        if (Flush() != 0) {
            CLogger::Print("%s: %s [%.2f ms]: I2C trigger fail! INNER %s, %8.8d, %8.8d, x msb:0x%03x, y msb:0x%03x\n",
                           Name(), "OisWriteDrive", IspSeconds() * 1000, mOisEnabled && mOisClosed ? "closed" : "open",
                           static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(x & 0x7FF),
                           static_cast<unsigned>(y & 0x7FF));
            return 1;
        }
        mOisDirty = false;
        mOisX = static_cast<int16_t>(x), mOisY = static_cast<int16_t>(y);
    }
    // A slow average in eighths of a code, moved by at most one a call, even when nothing was
    // sent. From 0, a steady raw drive of 10 needs 80 calls to reach 80. Callers store a new
    // mOisRaw after this returns, so the previous drive is what counts here.
    for (int i = 0; i < 2; ++i) {
        const int32_t want = 8 * (mOisRaw[i] < 0 ? -mOisRaw[i] : mOisRaw[i]);
        if (mOisAverage[i] < want) ++mOisAverage[i];
        else if (mOisAverage[i] > 0) --mOisAverage[i];
    }
    return 0;
}

uint32_t CAutoFocusAD5844::OisGetRawActuatorValue(int32_t* x, int32_t* y) {
    if (x) *x = mOisRaw[0];
    if (y) *y = mOisRaw[1];
    return 0;
}

uint32_t CAutoFocusAD5844::OisGetLastDriveValue(int32_t* x, int32_t* y) {
    if (x) *x = mOisLastDrive[0];
    if (y) *y = mOisLastDrive[1];
    return 0;
}

uint32_t CAutoFocusAD5844::OisGetActuatorIsSaturated() {
    const int32_t ax = mOisRaw[0] < 0 ? -mOisRaw[0] : mOisRaw[0], ay = mOisRaw[1] < 0 ? -mOisRaw[1] : mOisRaw[1];
    if (ax >= 1023 || ay >= 1023 || ax + ay >= 2046) return 1;
    return !mBoost && (ax >= 784 || ay >= 784);
}

float CAutoFocusAD5844::OisGetMeanVaskelCurrent() {
    // The shift removes the factor of 8 and the integer cast drops the fraction: averages of 800
    // and 800 give 200, times 0.0977 is 19.54, returned as 19.
    return static_cast<float>(static_cast<int32_t>(((mOisAverage[0] + mOisAverage[1]) >> 3) * 0.0977f));
}

float CAutoFocusAD5844::OisGetCurrentValue(float* cx, float* cy) {
    const float x = static_cast<float>(mOisRaw[0]) * 0.14648438f, y = static_cast<float>(mOisRaw[1]) * 0.14648438f;
    if (cx) *cx = x;
    if (cy) *cy = y;
    // The outputs keep their signs while the result adds magnitudes: raw drives 100 and -200 give
    // about 14.65 and -29.30, and return about 43.95.
    return fabsf(x) + fabsf(y);
}

uint32_t CAutoFocusAD5844::OisStandby(bool on) {
    if (!on) return 0;
    // Cleared before the write, because OisWriteDrive steps the averages towards mOisRaw and would
    // otherwise lift them off zero again.
    mOisRaw[0] = mOisRaw[1] = 0;
    mOisAverage[0] = mOisAverage[1] = 0;
    const uint32_t r = mRevision ? OisWriteDrive(0, 0, false) : 0;
    // The control register is shared with focus, so it is cleared only when focus is off too.
    if (!mFocusEnabled) Queue(kRegControl, 0);
    Flush();
    return r;
}

// ---- the chip's OIS loops

void CAutoFocusAD5844::OisInnerLoopParamSet(const void* vx, const void* vy) {
    if (!vx || !vy) return;  // both axes or neither
    const sInnerLoopParams* p[2] = {static_cast<const sInnerLoopParams*>(vx), static_cast<const sInnerLoopParams*>(vy)};
    for (int a = 0; a < 2; ++a) {
        // Stored as 19-bit two's complement words: a gain of -1.0 becomes 0x7C000. This method
        // only fills the fields and sends nothing to the chip.
        mOisGain[a] = static_cast<uint32_t>(toInt(p[a]->gain * 16384)) & 0x7FFFF;
        mOisPole[a] = static_cast<uint32_t>(toInt(p[a]->pole * 262144)) & 0x7FFFF;
        for (int i = 0; i < 2; ++i) {
            if (!p[a]->notch[i].enable) continue;
            mOisNotch[a][i].enable = 1;
            // Twenty bits with 18 of fraction: 1.0 becomes 0x40000 and -0.5 becomes 0xE0000.
            for (int j = 0; j < 4; ++j) mOisNotch[a][i].c[j] = toInt(p[a]->notch[i].values[j] * 262144) & 0xFFFFF;
        }
    }
}

uint32_t CAutoFocusAD5844::OisInnerLoopEnable(bool on) {
    if (on == mOisEnabled) return 0;
    // A closed loop must be opened first; disabling it while closed is refused with 1.
    if (!on && mOisClosed) return 1;
    CLogger::Print("%s %s\n", "OisInnerLoopEnable", on ? "Enable" : "Disable");
    const uint16_t mode = static_cast<uint16_t>((mOisMode & 3) << 14);
    const bool noSecond = !mOisNotch[0][1].enable && !mOisNotch[1][1].enable;
    // The Hall mode sits in the top two bits, and bit 1 is added when neither axis has a second
    // notch. Mode 1 without second notches writes 0x5017 to enable and 0x4006 to disable.
    Queue(kRegOisLoops, static_cast<uint16_t>(on ? (mode | 0x1015 | (noSecond ? 2 : 0)) : (mode | 6)));
    Flush();
    mOisEnabled = on;
    return 0;
}

uint32_t CAutoFocusAD5844::OisInnerLoopClose(bool close) {
    // mOisClosed goes in by pointer so that the shared routine can update it. That flag also
    // selects the frame OisWriteDrive sends and the correction OisGetPosition applies.
    return LoopClose("OisInnerLoopClose", kRegOisLoops, 1, close, mOisEnabled, &mOisClosed);
}
