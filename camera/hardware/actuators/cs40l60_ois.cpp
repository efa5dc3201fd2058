// The CS40L60's stabiliser: the OIS record taken over (the Hall-to-µm
// matrix H, the µm-to-drive matrix B and its inverse, the saturation
// weights, the stops, the neutral position), the loop gains and their
// start-up ramp, the OIS words of groups 4, 5 and 6, the position on and
// off the chip, the target move with its saturation guard, the raw drive
// and the coil-current reports. Positions in 1/256 µm, drives in the
// chip's 11-bit signed words.
#include <math.h>
#include <string.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/actuators/cs40l60_driver.h"
#include "framework/log/logger.h"

using ad5844::clampi;
using ad5844::cubicAt;
using ad5844::kCodesPerMa;
using ad5844::roundedWord;
using ad5844::toInt;

namespace {

constexpr uint32_t kNoLimit = 0x7FFFFFFF;
constexpr float kOisMaPerStep = 0.14648438f, kVaskelMaPerStep = 0.1465f, kAlpha = 0.2696f;
constexpr int32_t kPosLimit = 128000;

int32_t limitPos(float v) { return clampi(toInt(v), -kPosLimit, kPosLimit); }
// Fixed point with fourteen fraction bits: 1.0 is 16384 and −0.5 is 0xE000. Read as a signed word
// it spans −2 to just under 2.
uint16_t trunc14(float v) { return static_cast<uint16_t>(toInt(v * 16384)); }
uint16_t round14(float v) { return static_cast<uint16_t>(toInt(roundf(v * 16384))); }

// The inverse of [a0 a1; a2 a3] into out; false for a singular matrix.
bool invert(const float* a, float* out) {
    // The two arrays must be distinct, since out[0] is written before a[0] is read for the last
    // element. On failure out is left as it was.
    const float det = a[0] * a[3] - a[1] * a[2];
    if (det == 0 || !isfinite(det)) return false;
    out[0] = a[3] / det, out[1] = -a[1] / det, out[2] = -a[2] / det, out[3] = a[0] / det;
    return true;
}

}  // namespace

// Swaps the channels when flag 4 is set, then applies the signs by output index.
// UndoCheckHxSignFlip works in reverse, signs first: with the swap and signs −1 and 1, (10, 20)
// becomes (−20, 10) and comes back as (10, 20).
void CAutoFocusCS40L60::CheckHxSignFlip(int32_t* out, int32_t a, int32_t b, bool withSign) const {
    if (!out) return;
    out[0] = OisFlag(4) ? b : a;
    out[1] = OisFlag(4) ? a : b;
    if (withSign)
        out[0] = toInt(static_cast<float>(out[0]) * HallSign(0)),
        out[1] = toInt(static_cast<float>(out[1]) * HallSign(1));
}

void CAutoFocusCS40L60::UndoCheckHxSignFlip(float* out, float a, float b, bool withSign) const {
    if (!out) return;
    if (withSign) a *= HallSign(0), b *= HallSign(1);
    out[0] = OisFlag(4) ? b : a;
    out[1] = OisFlag(4) ? a : b;
}

// ---- the record

uint32_t CAutoFocusCS40L60::OisCalibrationDataSet(const void* p) {
    if (!p) return 1;
    sOisCalData c;
    memcpy(&c, p, sizeof c);
    const float hx = static_cast<float>(c.hToMicrons[0]) / 256, hy = static_cast<float>(c.hToMicrons[1]) / 256;
    const float* ah = c.radiansFromXtoH;
    const float* ab = c.radiansFromXtoB;
    const float bx = c.micronsToB[0], by = c.micronsToB[1];
    // Two rows, holding the x and y parts of what one Hall axis contributes. With angle 0 and
    // hToMicrons 512 the first row is (2, 0), so a Hall value of 10 moves x by 20, in 1/256 µm.
    const float h[4] = {cosf(ah[0]) * hx, sinf(ah[0]) * hx, cosf(ah[1]) * hy, sinf(ah[1]) * hy};
    const float b[4] = {cosf(ab[0]) / bx * 65536, sinf(ab[0]) / bx * 65536, cosf(ab[1]) / by * 65536,
                        sinf(ab[1]) / by * 65536};
    float inv[4];
    // A drive scale of 0 or two coils along one axis has no inverse: the
    // stabiliser stays off rather than dividing by 0.
    if (!invert(b, inv)) {
        CLogger::Print("%s: OisCalibrationDataSet: drive matrix not invertible: OIS stays off\n", Name());
        return 1;
    }
    // State changes only from here on, so a rejected record leaves the previous one and its
    // matrices in force.
    mOisCal = c;
    // mH0 and mB0 keep the calibrated values, which OisCorrectMatrices uses as its starting point.
    memcpy(mH, h, sizeof mH), memcpy(mH0, h, sizeof mH0);
    memcpy(mBm, b, sizeof mBm), memcpy(mB0, b, sizeof mB0);
    memcpy(mBInv, inv, sizeof mBInv);
    // The weights round to 0 or 1 per coil and axis: a coil at angle 0 gets (1, 0), one at 45°
    // gets (1, 1) because 0.71 rounds up.
    for (int i = 0; i < 4; ++i) mSatW[i] = roundf(fabsf(i % 2 ? sinf(ab[i / 2]) : cosf(ab[i / 2])));
    const int32_t hard[4] = {c.hardStopPX, c.hardStopNX, c.hardStopPY, c.hardStopNY};
    const int32_t contact[4] = {c.contactHardStopPX, c.contactHardStopNX, c.contactHardStopPY, c.contactHardStopNY};
    for (int i = 0; i < 4; ++i) {
        const int32_t sign = i % 2 ? -1 : 1;
        if (OisFlag(5)) {
            mHardStop[i] = contact[i];
            mSoftStop[i] = clampi(contact[i] - sign * toInt(c.margin * 256), -44800, 44800);
        } else {
            mHardStop[i] = hard[i];
            // The soft stop sits 35 µm inside the hard stop but no further out than 175 µm: 51200
            // gives 42240. The two cases meet at 53760, where 53760 − 8960 = 44800.
            mSoftStop[i] = sign * hard[i] > 53760 ? sign * 44800 : hard[i] - sign * 8960;
        }
    }
    const float* set = ModuleGroupGet() == 0 ? mApsCal.oisInterWide_c : mApsCal.oisInterTele_c;
    // Held to ±1.9 because config_group_3a_regs packs these with fourteen fraction bits, where a
    // value of 2 would overflow the signed word.
    for (int i = 0; i < 5; ++i) mL[i] = fminf(fmaxf(set[i + 1], -1.9f), 1.9f);
    const float a = OisFlag(4) ? ah[1] : ah[0], e = OisFlag(4) ? ah[0] : ah[1];
    const float rb[4] = {cosf(ab[0]), sinf(ab[0]), cosf(ab[1]), sinf(ab[1])},
                rh[4] = {cosf(a), sinf(a), cosf(e), sinf(e)};
    memcpy(mRotB, rb, sizeof mRotB), memcpy(mRotH, rh, sizeof mRotH);
    if (!invert(mRotB, mRotBInv)) memset(mRotBInv, 0, sizeof mRotBInv);
    if (!invert(mRotH, mRotHInv)) memset(mRotHInv, 0, sizeof mRotHInv);
    int32_t n[2];
    // The position of a zero Hall reading: OisPositionFromHall takes values relative to neutral,
    // so zero minus neutral goes in. It uses mH, which must already hold the new matrix.
    OisPositionFromHall(-static_cast<float>(c.neutralHallPosition[0]) / 256,
                        -static_cast<float>(c.neutralHallPosition[1]) / 256, &n[0], &n[1]);
    mOisNeutralUm[0] = static_cast<float>(n[0]) / 256, mOisNeutralUm[1] = static_cast<float>(n[1]) / 256;
    if (mApsCal.endStopLimitCode != 0) APSEndStopLimitCompute(true);  // without a code the faces stand
    mOisCalTaken = true;
    return 0;
}

uint32_t CAutoFocusCS40L60::OisCalibrationDataGet(void* p) {
    if (!p) return 1;
    memcpy(p, &mOisCal, sizeof mOisCal);
    return 0;
}

// The coupling of the last position, then the matrices in use.
void CAutoFocusCS40L60::OisInternalDataGet(void* sample) {
    if (!sample) return;
    COisMetaDataSample s{};
    s.coupling[0] = mOisCoupling[0], s.coupling[1] = mOisCoupling[1];
    for (int i = 0; i < 4; ++i) s.h[i] = toInt(mH[i] * 256), s.b[i] = toInt(mBm[i] * 256);
    memcpy(sample, &s, sizeof s);
}

void CAutoFocusCS40L60::OisPositionFromHall(float a, float c, int32_t* x, int32_t* y) const {
    *x = limitPos(mH[0] * a + mH[2] * c);
    *y = limitPos(mH[1] * a + mH[3] * c);
}

void CAutoFocusCS40L60::GetNeutralOisPosition(int32_t* x, int32_t* y) {
    if (x) *x = toInt(mOisNeutralUm[0] * 256);
    if (y) *y = toInt(mOisNeutralUm[1] * 256);
}

void CAutoFocusCS40L60::OisHardStopsGet(int32_t* px, int32_t* nx, int32_t* py, int32_t* ny, bool soft) const {
    const int32_t* s = soft ? mSoftStop : mHardStop;
    if (px) *px = s[0];
    if (nx) *nx = s[1];
    if (py) *py = s[2];
    if (ny) *ny = s[3];
}

// ---- gains

void CAutoFocusCS40L60::OisUpdateOnChipControllerGain(bool) {
    const bool s = OisFlag(4);
    const float sx = HallSign(0), sy = HallSign(1), *h = mH, *r = mRotHInv, *i = mBInv;
    // Multiplying by the inverse rotation strips the axis angles and leaves one scale per axis.
    // With angles 0 and 90°, no swap and positive signs, hToMicrons 512 gives 2 / 256 and word 16,
    // while micronsToB 512 gives a drive gain of 2 and word 4096.
    mOisGain[0] = (r[0] * (s ? h[2] * sy : h[0] * sx) + r[1] * (s ? h[3] * sy : h[1] * sx)) / 256;
    mOisGain[1] = (r[2] * (s ? h[0] * sx : h[2] * sy) + r[3] * (s ? h[1] * sx : h[3] * sy)) / 256;
    mOisGain[2] = (mRotB[0] * i[0] + mRotB[1] * i[1]) * 256;
    mOisGain[3] = (mRotB[2] * i[2] + mRotB[3] * i[3]) * 256;
    // The gains are not in register order: the two drive gains, 2 and 3, land at 0x002B and
    // 0x0028, the registers that the start-up ramp rewrites.
    static const uint8_t kReg[4] = {0x09, 0x0A, 0x0B, 0x08};  // group 4 from 0x0020
    for (int k = 0; k < 4; ++k) {
        mWrite.oisGain[k] = roundedWord(mOisGain[k] * 2048);
        mGroup4[kReg[k]] = static_cast<uint16_t>(mWrite.oisGain[k]);
    }
}

void CAutoFocusCS40L60::OisManageRampUpGainAtCLStartUp() {
    if (mOisRamp >= 100) return;
    // Two percent per call, and the position reads make the calls, so a ramp from 0 takes fifty
    // reads. The cap at 98 before adding keeps 99 from passing 100.
    mOisRamp = static_cast<uint16_t>((mOisRamp > 98 ? 98 : mOisRamp) + 2);
    const float p = static_cast<float>(mOisRamp) / 100;
    const int16_t gx = roundedWord(p * mOisGain[2] * 2048), gy = roundedWord(p * mOisGain[3] * 2048);
    if (OisFlag(1) && !HasOnChipOisController()) {
        mWrite.oisGain[2] = gx, mWrite.oisGain[3] = gy;
        return;
    }
    CSMBusController* bus = BusController();
    if (!mActive || !bus) return;
    bus->EnqueueQuickWrite(kRegAddress, 0x002B, 2, static_cast<uint16_t>(gx), 2, kNoLimit);
    bus->EnqueueQuickWrite(kRegAddress, 0x0028, 2, static_cast<uint16_t>(gy), 2, kNoLimit);
    bus->Trigger(false, static_cast<eDeviceI2CUpdateType>(0), nullptr, nullptr, kNoLimit);
}

void CAutoFocusCS40L60::OisOnChipControllerParamSet(const void* image) {
    if (image) memcpy(mGroup8, image, sizeof mGroup8);
}

// ---- group words

// Group 4's OIS words: the neutral words, the gains and the ramp.
void CAutoFocusCS40L60::config_group_2_ois_regs() {
    float n[2];
    // The record keeps neutral in the order and sign that CheckHxSignFlip produces, so it is
    // turned back into the chip's own before packing.
    UndoCheckHxSignFlip(n, static_cast<float>(mOisCal.neutralHallPosition[0]),
                        static_cast<float>(mOisCal.neutralHallPosition[1]), true);
    for (int i = 0; i < 2; ++i) {
        mOisNeutralWord[i] = n[i] / 256;
        mGroup4[12 + i] = static_cast<uint16_t>(toInt(mOisNeutralWord[i]) & 0xFFF);
    }
    if (!mOisEnabled) return;
    mWrite.oisNeutralX = mGroup4[12], mWrite.oisNeutralY = mGroup4[13];
    OisUpdateOnChipControllerGain(false);
    const bool onChip = OisFlag(1) && HasOnChipOisController();
    if (!(mMode & 0x80)) {
        mOisRamp = 100;
        return;
    }
    mOisRamp = onChip ? 100 : 0;
    // Has to follow OisUpdateOnChipControllerGain, which fills these two entries with the full
    // drive gains. Starting them at 0 lets the ramp bring the loop in gradually.
    if (!onChip) mGroup4[11] = mGroup4[8] = 0;
}

uint32_t CAutoFocusCS40L60::config_group_3a_regs(uint16_t* w) const {
    if (!w) return 1;
    // w needs room for 31 words. They are cleared first, so words not assigned below read 0, as
    // does the whole group while the stabiliser is off or has no record.
    memset(w, 0, 31 * sizeof *w);
    if (!mOisEnabled || !mOisCalTaken) return 0;
    const sOisCalData& c = mOisCal;
    float e[2], z[2];
    UndoCheckHxSignFlip(e, static_cast<float>(c.emCoupling[0]) / 65536, static_cast<float>(c.emCoupling[1]) / 65536,
                        true);
    UndoCheckHxSignFlip(z, c.vskBzHEmCouplingN[0], c.vskBzHEmCouplingN[1], true);
    for (int i = 0; i < 2; ++i) {
        // The coil coupling is split 20 to 80 over two words, so 0.5 goes in as 0.1 and 0.4. The
        // second axis repeats the layout seven words on.
        w[7 * i] = trunc14(0.2f * e[i]);
        w[7 * i + 1] = trunc14(0.8f * e[i]);
        w[7 * i + 2] = trunc14(z[i]);
        w[7 * i + 3] = round14(mRotH[2 * i + 1]);  // sin, cos of the (swapped) Hall angle
        w[7 * i + 4] = round14(mRotH[2 * i]);
    }
    const float* b = c.radiansFromXtoB;
    if (OisFlag(1) && HasOnChipOisController()) {
        w[5] = round14(sinf(b[0])), w[6] = round14(cosf(b[0])), w[12] = round14(sinf(b[1])),
        w[13] = round14(cosf(b[1]));
    } else {
        // Without the on-chip controller these four words carry the inverse of the coil rotation
        // instead of its sines and cosines. d is the determinant; if it is 0, the words stay 0.
        // Angles 0 and 90° give 0, 16384, 16384 and 0.
        const float d = cosf(b[0]) * sinf(b[1]) - cosf(b[1]) * sinf(b[0]);
        if (d != 0) {
            w[5] = round14(-sinf(b[0]) / d), w[6] = round14(sinf(b[1]) / d);
            w[12] = round14(cosf(b[0]) / d), w[13] = round14(-cosf(b[1]) / d);
        }
    }
    w[14] = round14(mApsCal.oisInterWide_b[0]), w[15] = round14(mApsCal.oisInterWide_b[1]);
    if (HasAfControllerExtensions()) {
        const float* set = ModuleGroupGet() == 0 ? mApsCal.oisInterWide_c : mApsCal.oisInterTele_c;
        // Twelve fraction bits here, and coefficients taken before the ±1.9 clamp: 2.5 becomes
        // 10240, but would not fit the fourteen-bit format.
        w[18] = static_cast<uint16_t>(toInt(set[1] * 4096)), w[19] = static_cast<uint16_t>(toInt(set[3] * 4096));
    } else {
        w[18] = trunc14(mL[0]), w[19] = trunc14(mL[2]);
    }
    w[20] = trunc14(mL[1]), w[21] = trunc14(mL[4]), w[22] = trunc14(mL[3]);
    return 0;
}

// ---- positions

void CAutoFocusCS40L60::OisGetRawSensorMeasurement(int32_t* hx, int32_t* hy, bool readNow, int32_t* a, int32_t* b) {
    if (readNow) ParseReadAsyncData(true);
    int32_t h[2];
    CheckHxSignFlip(h, mRead.oisHallX, mRead.oisHallY, true);
    if (hx && hy) *hx = h[0], *hy = h[1];
    if (a && b) *a = mRead.focusHallB, *b = mRead.focusHallA;
}

uint32_t CAutoFocusCS40L60::OisGetPosition(int32_t* x, int32_t* y, bool readNow) {
    if (!HasOnChipOisController()) return OisGetPosition_offChip(x, y, readNow);
    OisGetRawSensorMeasurement(nullptr, nullptr, readNow, nullptr, nullptr);
    // The chip counts position in 1/128 µm, so doubling gives the 1/256 µm used here.
    mOisPos[0] = mRead.oisPosX * 2, mOisPos[1] = mRead.oisPosY * 2;
    float k[2];
    OISGetAFInterOffset(&k[0], &k[1], nullptr, nullptr);
    mOisCoupling[0] = toInt(k[0] * 256), mOisCoupling[1] = toInt(k[1] * 256);
    if (x) *x = mOisPos[0];
    if (y) *y = mOisPos[1];
    OisCorrectZInterpAfInterOffset();
    OisManageRampUpGainAtCLStartUp();
    return 0;
}

// The position-dependent matrices of the new calculation: each element
// moves by its axis's quadratic in the shift (µm, without the fudge).
void CAutoFocusCS40L60::OisCorrectMatrices(int32_t x, int32_t y) {
    const float qx = static_cast<float>(x) / 256 / Fudge(), qy = static_cast<float>(y) / 256 / Fudge();
    // The two tables are read as one run of linear and quadratic pairs, which is why mH[3] takes
    // the first pair of quadB.
    const float(*k)[3] = mOisCal.quadH, (*l)[3] = mOisCal.quadB;
    // Starting from the calibrated mH0 keeps corrections from piling up from call to call.
    mH[0] = mH0[0] + k[0][0] * qx + k[0][1] * qx * qx;
    mH[1] = mH0[1] + k[0][2] * qy + k[1][0] * qy * qy;
    mH[2] = mH0[2] + k[1][1] * qx + k[1][2] * qx * qx;
    mH[3] = mH0[3] + l[0][0] * qy + l[0][1] * qy * qy;
    mBm[1] = mB0[1] + l[0][2] * qy + l[1][0] * qy * qy;
    mBm[2] = mB0[2] + l[1][1] * qx + l[1][2] * qx * qx;
    mBm[0] = mB0[0], mBm[3] = mB0[3];
    float inv[4];
    if (invert(mBm, inv)) memcpy(mBInv, inv, sizeof mBInv);  // a correction that cannot invert keeps the last
}

uint32_t CAutoFocusCS40L60::OisGetPosition_offChip(int32_t* x, int32_t* y, bool readNow) {
    int32_t h[2] = {};
    OisGetRawSensorMeasurement(&h[0], &h[1], readNow, nullptr, nullptr);
    const sOisCalData& c = mOisCal;
    const float d = mBRead[2];
    float k[2];
    OISGetAFInterOffset(&k[0], &k[1], nullptr, nullptr);
    mOisCoupling[0] = toInt(k[0] * 256), mOisCoupling[1] = toInt(k[1] * 256);
    // Takes off the field of the stabiliser's own coil and that of the focus coil, leaving the
    // neutral reading plus the part due to the lens shift.
    const float A = static_cast<float>(h[0]) - static_cast<float>(c.emCoupling[0]) * mBRead[0] / 65536 - k[0];
    const float C = static_cast<float>(h[1]) - static_cast<float>(c.emCoupling[1]) * mBRead[1] / 65536 - k[1];
    const float a = A - static_cast<float>(c.neutralHallPosition[0]) / 256;
    const float e = C - static_cast<float>(c.neutralHallPosition[1]) / 256;
    int32_t px = 0, py = 0;
    OisPositionFromHall(a, e, &px, &py);
    if (OisFlag(1)) {
        // Matrices depend on position and position on matrices. The first pass corrects at the
        // rough position and recomputes it; the second sets matrices and gains for that refined
        // position without moving it again.
        for (int pass = 0; pass < 2; ++pass) {
            OisCorrectMatrices(px, py);
            OisUpdateOnChipControllerGain(false);
            if (pass == 0) OisPositionFromHall(a, e, &px, &py);
        }
    }
    OisManageRampUpGainAtCLStartUp();
    mOisPos[0] = px, mOisPos[1] = py;
    mOisPosWoFudge[0] = toInt(static_cast<float>(px) / Fudge()),
    mOisPosWoFudge[1] = toInt(static_cast<float>(py) / Fudge());
    if (x) *x = px;
    if (y) *y = py;
    // The neutral words that put the chip's loop at this position.
    float u = (k[0] + A - c.vskBzHEmCouplingN[0] * d) * HallSign(0),
          v = (k[1] + C - c.vskBzHEmCouplingN[1] * d) * HallSign(1);
    if (OisFlag(4)) {
        const float t = u;
        u = v, v = t;
    }
    // Solves position = rotation × gain × (reading − neutral) for neutral by Cramer's rule, with P
    // as determinant. For angles 0 and 90°, both gains 1/128, u = 1000 and px = 512, E is 7.8125 −
    // 2 = 5.8125 and the x word 744; (1000 − 744) / 128 is indeed 2 µm. Where P is 0 the previous
    // words stay.
    const float w = mOisGain[0], m = mOisGain[1], c1 = mRotH[0], s1 = mRotH[1], c2 = mRotH[2], s2 = mRotH[3];
    const float E = c1 * u * w + c2 * v * m - static_cast<float>(px) / 256;
    const float F = s1 * u * w + s2 * v * m - static_cast<float>(py) / 256;
    const float P = c1 * w * s2 * m - s1 * w * c2 * m;
    if (P != 0 && isfinite(P)) {
        mWrite.oisNeutralX = static_cast<uint16_t>(toInt(E * s2 * m / P - F * c2 * m / P));
        mWrite.oisNeutralY = static_cast<uint16_t>(toInt(F * c1 * w / P - E * s1 * w / P));
    }
    return 0;
}

// The coil-field coupling at the AF drive: the n coefficient at or below
// the low end-stop drive, p at or above the high one, blended between.
void CAutoFocusCS40L60::OISGetAFInterOffset(float* bx, float* by, float* nx, float* ny) const {
    const float d = mBRead[2], lo = mDer.lowLimit, hi = mDer.highLimit;
    float k[2];
    for (int i = 0; i < 2; ++i) {
        const float n = mOisCal.vskBzHEmCouplingN[i], p = mOisCal.vskBzHEmCouplingP[i];
        // The division is reached only for lo < d < hi, so equal or crossed limits cannot make it
        // divide by 0. With n = 0.1, p = 0.3, limits ±400 and drive 200 the blend is 0.1 + 0.75 ×
        // 0.2 = 0.25.
        k[i] = d <= lo ? n : d >= hi ? p : n + (d - lo) / (hi - lo) * (p - n);
        k[i] = fminf(fmaxf(k[i], fminf(n, p)), fmaxf(n, p));
    }
    if (bx) *bx = k[0] * d;
    if (by) *by = k[1] * d;
    if (nx) *nx = mOisCal.vskBzHEmCouplingN[0] * d;
    if (ny) *ny = mOisCal.vskBzHEmCouplingN[1] * d;
}

void CAutoFocusCS40L60::OisCorrectZInterpAfInterOffset() {
    const float z0 = static_cast<float>(mDer.lowLimitZ), z1 = static_cast<float>(mDer.highLimitZ);
    const float r = z1 != z0 ? fminf(fmaxf((static_cast<float>(mCurrentZ) - z0) / (z1 - z0), 0), 1) : 0;
    const float d = mBRead[2];
    float e[2];
    for (int i = 0; i < 2; ++i) {
        const float k = mOisCal.vskBzHEmCouplingP[i] - mOisCal.vskBzHEmCouplingN[i];
        e[i] = (static_cast<float>(mOisCal.neutralHallPosition[i]) / 256 + k * r * d) * HallSign(i);
    }
    if (OisFlag(4)) {
        const float t = e[0];
        e[0] = e[1], e[1] = t;
    }
    // From here e is the change against the stored neutral word, no longer the word itself.
    e[0] -= mOisNeutralWord[0], e[1] -= mOisNeutralWord[1];
    const float hx = static_cast<float>(mOisCal.hToMicrons[OisFlag(4) ? 1 : 0]);
    const float hy = static_cast<float>(mOisCal.hToMicrons[OisFlag(4) ? 0 : 1]);
    CSMBusController* bus = BusController();
    if ((fabsf(hx * e[0]) + fabsf(hy * e[1])) / 65536 <= 1 || !mActive || !bus) return;  // under one µm
    // The stored word moves just when a write goes out, so small drifts add up until they pass the
    // threshold. hToMicrons 512 and a change of 100 on one axis make 0.78 µm and are skipped; a
    // change of 200 makes 1.56 and is sent.
    mOisNeutralWord[0] += e[0], mOisNeutralWord[1] += e[1];
    const uint32_t x = static_cast<uint16_t>(toInt(roundf(mOisNeutralWord[0])));
    // The 16-bit cast comes before the widening; otherwise a negative y would fill the x half of
    // the joined word with ones.
    const uint32_t y = static_cast<uint16_t>(toInt(roundf(mOisNeutralWord[1])));
    bus->EnqueueQuickWrite(kRegAddress, 0x002C, 2, x << 16 | y, 4, kNoLimit);
    bus->Trigger(false, static_cast<eDeviceI2CUpdateType>(0), nullptr, nullptr, kNoLimit);
}

// ---- drive

// The saturation guard: a coil at its end holds the target where the
// lens is, by the axis's saturation weights.
uint32_t CAutoFocusCS40L60::OisMoveToPosition(int32_t x, int32_t y, int32_t* ax, int32_t* ay) {
    if (!mOisCalTaken) return 1;
    int32_t t[2] = {x, y};
    for (int i = 0; i < 2; ++i) {
        mOisFiltDrive[i] = kAlpha * mBRead[i] + (1 - kAlpha) * mOisFiltDrive[i];
        mOisFiltPos[i] = kAlpha * static_cast<float>(mOisPos[i]) + (1 - kAlpha) * mOisFiltPos[i];
    }
    const float ex = static_cast<float>(x) - mOisFiltPos[0], ey = static_cast<float>(y) - mOisFiltPos[1];
    mOisSaturated = false;
    const float fx = fabsf(mOisFiltDrive[0]), fy = fabsf(mOisFiltDrive[1]);
    if (fx < 1013 && fy < 1013) {
        // Below 1013 a hold is dropped when the remaining error vanishes or turns against it.
        // Otherwise it stays until both filtered drives are under 921, which keeps the guard from
        // switching on and off around one threshold.
        if (static_cast<float>(mHold[0]) * ex < 1) mHold[0] = 0;
        if (static_cast<float>(mHold[1]) * ey < 1) mHold[1] = 0;
        if (fx < 921 && fy < 921) mHold[0] = mHold[1] = 0;
    } else {
        mOisSaturated = true;
        const float* w = mSatW;
        const float u = fmaxf(fx > 1012 ? w[0] : 0, fy > 1012 ? w[2] : 0);
        const float v = fmaxf(fx > 1012 ? w[1] : 0, fy > 1012 ? w[3] : 0);
        // Subtracting this error puts the target back at the filtered position: target 25600 and
        // position 20480 make a hold of 5120 at weight 1, and the target becomes 20480.
        mHold[0] = toInt(u * ex), mHold[1] = toInt(v * ey);
    }
    for (int i = 0; i < 2; ++i) {
        if (mHold[i] == 0) continue;
        const int32_t h = clampi(mHold[i], -20480, 20480);
        // A hold is applied only if it shrinks the target's magnitude, so it cannot push the lens
        // further out.
        if (abs(t[i] - h) < abs(t[i])) t[i] -= h;
    }
    for (int i = 0; i < 2; ++i) {
        int32_t s = t[i];
        // During the gain ramp the target is blended with the present position: at 50 percent,
        // position 0 and target 6400 give 3200, which the rounding shift turns into 50
        // quarter-micrometres. mOisTarget keeps the unblended value.
        if (mOisRamp < 100) {
            const float p = static_cast<float>(mOisRamp) / 100;
            s = toInt(p * static_cast<float>(t[i]) + (1 - p) * static_cast<float>(mOisPos[i]));
        }
        (i == 0 ? mWrite.oisTargetX : mWrite.oisTargetY) = static_cast<int16_t>((s + 32) >> 6);
        mOisTarget[i] = t[i];
    }
    if (ax && ay) *ax = t[0], *ay = t[1];
    return 0;
}

uint32_t CAutoFocusCS40L60::OisSetRawActuatorValue(int32_t x, int32_t y) {
    const int16_t vx = static_cast<int16_t>(ClampDrive(x)), vy = static_cast<int16_t>(ClampDrive(y));
    bool keep = true;
    if (vx != mB[0] || vy != mB[1]) {
        if (mActive) {
            // Both coils go in one transfer starting at 0x0033. A failure keeps both cached
            // drives, so the same request is tried again.
            uint16_t words[2] = {static_cast<uint16_t>(vx & 0x7FF), static_cast<uint16_t>(vy & 0x7FF)};
            const uint32_t r = CS40L60_regIO(static_cast<uint16_t>(0x0033), words, 2, false);
            if (r != 0) {
                keep = false;
                if (mDbgLevel >= kDbgLevelError)
                    CLogger::Print("%s: %s: Err: %d; b: 0x%04X 0x%04X; B: 0x%04X 0x%04X\n", Name(),
                                   "OisSetRawActuatorValue", static_cast<int>(r), static_cast<uint16_t>(x),
                                   static_cast<uint16_t>(y), static_cast<uint16_t>(mB[0]),
                                   static_cast<uint16_t>(mB[1]));
            }
        } else if (mDbgLevel >= kDbgLevelWarning) {
            CLogger::Print("%s Driver not currently active; caching B1/B2 for next power on.\n", Name());
        }
    }
    if (keep) {
        mB[0] = vx, mB[1] = vy;
        if (mActive && !(mMode & 0x0100)) mBRead[0] = vx, mBRead[1] = vy;
    }
    for (int i = 0; i < 2; ++i) {
        // The accumulators creep one count per call towards eight times the drive, which makes a
        // slow average: a steady drive of 100 takes 800 calls from 0. OisGetMeanVaskelCurrent
        // shifts the 8 out again.
        const int32_t goal = 8 * abs(mBRead[i]);
        mVaskelAcc[i] = static_cast<int16_t>(mVaskelAcc[i] + (mVaskelAcc[i] < goal   ? 1
                                                              : mVaskelAcc[i] > goal ? -1
                                                                                     : 0));
    }
    return keep ? 0 : 1;
}

uint32_t CAutoFocusCS40L60::OisStandby(bool) {
    OisSetRawActuatorValue(0, 0);
    mBRead[0] = mBRead[1] = 0;
    CSMBusController* bus = BusController();
    if (!mActive || !bus) return 0;
    // The mode register is cleared only with focus disabled, because the same chip also drives the
    // focus.
    if (!mFocusEnabled) bus->EnqueueQuickWrite(kRegAddress, kRegMode, 2, 0, 2, kNoLimit);
    bus->Trigger(false, static_cast<eDeviceI2CUpdateType>(0), nullptr, nullptr, kNoLimit);
    return 0;
}

uint32_t CAutoFocusCS40L60::OisGetLastDriveValue(int32_t* x, int32_t* y) {
    // This is the target position OisMoveToPosition settled on, in 1/256 µm, after the guard and
    // before the ramp, not a coil drive.
    if (x) *x = mOisTarget[0];
    if (y) *y = mOisTarget[1];
    return 0;
}

uint32_t CAutoFocusCS40L60::OisGetRawActuatorValue(int32_t* x, int32_t* y) {
    if (x) *x = mBRead[0];
    if (y) *y = mBRead[1];
    return 0;
}

uint32_t CAutoFocusCS40L60::OisGetLastPostionFromCurrent(int32_t* x, int32_t* y) {
    const float dx = mBRead[0], dy = mBRead[1];
    // mBm turns drive into position: with angle 0 and micronsToB 512 its first element is 128, so
    // an x drive of 100 alone means 12800, or 50 µm.
    if (x) *x = toInt(mBm[0] * dx + mBm[2] * dy);
    if (y) *y = toInt(mBm[1] * dx + mBm[3] * dy);
    return 0;
}

void CAutoFocusCS40L60::OisGetLastPositionWoFudge(int32_t* x, int32_t* y) {
    if (x) *x = mOisPosWoFudge[0];
    if (y) *y = mOisPosWoFudge[1];
}

uint32_t CAutoFocusCS40L60::OisGetActuatorIsSaturated() {
    const int32_t x = abs(mBRead[0]), y = abs(mBRead[1]);
    constexpr int32_t kVaskelLimit = 2046;  // the record's limit has no field here: its factory value
    // Judged from the last drives, not from the filtered ones the guard uses. Without mVaskelBoost
    // a coil counts as saturated from 784 on.
    return x > 1022 || y > 1022 || x + y >= kVaskelLimit || (!mVaskelBoost && (x >= 784 || y >= 784));
}

float CAutoFocusCS40L60::OisGetMeanVaskelCurrent() {
    return truncf(static_cast<float>((mVaskelAcc[0] + mVaskelAcc[1]) >> 3) * kVaskelMaPerStep);
}

float CAutoFocusCS40L60::OisGetCurrentValue(float* x, float* y) {
    const float a = mBRead[0] * kOisMaPerStep, b = mBRead[1] * kOisMaPerStep;
    if (x) *x = a;
    if (y) *y = b;
    // Magnitudes are added, so currents of opposite sign do not cancel; x and y keep their signs.
    return fabsf(a) + fabsf(b);
}
