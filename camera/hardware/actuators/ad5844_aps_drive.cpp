// The AD5844's absolute-position drive: a controller's position step or an
// open-loop target through the calibrated current map's slope to a code,
// kept inside the clamp window; and the chip's three inner position loops
// (OIS X, OIS Y, focus) as register images.
#include <math.h>
#include <stdlib.h>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/hardware/actuators/ad5844_numeric.h"
#include "camera/hardware/actuators/aps_controller.h"
#include "framework/log/logger.h"

using ad5844::clampi;
using ad5844::signed12;
using ad5844::toInt;

namespace {

constexpr float kCodesPerMa = 6.8233333f;
constexpr uint8_t kOisXLoop = 0x28, kOisYLoop = 0x35;
constexpr uint8_t kNotchAt[3][2] = {{0x2B, 0x30}, {0x38, 0x3D}, {0x4A, 0x4F}};

int32_t image20(float v) { return toInt(v * 262144) & 0xFFFFF; }

}  // namespace

// With gravity compensation the neutral position sagged by the posture;
// without it the neutral position when it is plausible (20-160 µm), else
// 85 µm.
int32_t CAutoFocusAD5844::ApsReferencePosition() const {
    if (mGravityComp) return toInt((1 - mG) * mSag + mNeutral);
    const int32_t n = toInt(mNeutral);
    return n >= 5120 && n <= 40960 ? n : 21760;
}

float CAutoFocusAD5844::LocalSlope(int32_t p) const {
    const float u = static_cast<float>(p - toInt(mNeutral)) / 256;
    const float slope = mD[1] + 2 * mD[2] * u + 3 * mD[3] * u * u;
    const float s = mApsCal.vcmSensitivityMaPerUm;
    return fminf(fmaxf(slope, mApsCal.sensitivityScaleMin * s), mApsCal.sensitivityScaleMax * s);
}

// The clamped code, held to the clamp window (widened by `factor`) when
// the drive-limit check is on, written, and read back as a position.
void CAutoFocusAD5844::SelectAndWrite(int32_t code, float k, uint32_t factor, int32_t* out) {
    code = ClampDrive(code);
    if (mDriveLimitCheck) {
        const int32_t lo = static_cast<int32_t>((1 - factor) * mClampLow),
                      hi = static_cast<int32_t>((1 + factor) * mClampHigh);
        const int32_t c = code + kZeroCurrent;
        if (c < lo) code = mClampLow - kZeroCurrent;
        if (c > hi) code = mClampHigh - kZeroCurrent;
    }
    mCurrentCode = static_cast<uint16_t>(code + kZeroCurrent);
    WriteDrive(code, false);
    mLastDrivePos = k != 0 ? toInt(static_cast<float>(mDrive) * 256 / k / kCodesPerMa) : 0;
    if (out) *out = mLastDrivePos;
}

// The measured linear position held to the linear range: where the drive
// takes the map's slope.
int32_t CAutoFocusAD5844::SlopePoint() const {
    const int32_t lo = mLinearRange[0], hi = mLinearRange[1];
    return hi > lo ? clampi(mLinearPos, lo, hi) : mLinearPos;
}

void CAutoFocusAD5844::APSMoveToPosition(int32_t delta, int32_t* out) {
    const float k = LocalSlope(SlopePoint());
    SelectAndWrite(toInt(k * static_cast<float>(delta) * kCodesPerMa / 256), k, 1, out);
}

// The feed-forward part through the map's secant from the reference.
void CAutoFocusAD5844::APSMoveToPosition(int32_t delta, int32_t* out, int32_t ff) {
    const float k = LocalSlope(SlopePoint());
    const int32_t r = ApsReferencePosition();
    const float uf = static_cast<float>(ff - toInt(mNeutral)) / 256;
    const float total =
        (mD[1] + mD[2] * uf + mD[3] * uf * uf) * static_cast<float>(ff - r) + k * static_cast<float>(delta);
    SelectAndWrite(toInt(total * kCodesPerMa / 256), k, 1, nullptr);
    if (out) *out = k != 0 ? toInt(static_cast<float>(mLastDrivePos) - total / k + static_cast<float>(delta)) : 0;
}

void CAutoFocusAD5844::APSPositionToDAC(int32_t pos, int32_t ref, int16_t* code) const {
    if (!code) return;
    const float u = static_cast<float>(pos) / 256;
    const float k = mD[1] + mD[2] * u + mD[3] * u * u;
    *code = static_cast<int16_t>(ClampDrive(toInt(k * kCodesPerMa * static_cast<float>(pos - ref) / 256)));
}

void CAutoFocusAD5844::APSMoveToPositionOL(int32_t z, int32_t* out) {
    if (mApsCal.aps_topEndStop_zPos != 0)
        z = clampi(z, toInt(256 * mApsCal.aps_bottomEndStop_zPos), toInt(256 * mApsCal.aps_topEndStop_zPos));
    const float u = static_cast<float>(z - toInt(mNeutral)) / 256;
    const float k = mD[1] + mD[2] * u + mD[3] * u * u;
    SelectAndWrite(toInt(k * static_cast<float>(z - ApsReferencePosition()) * kCodesPerMa / 256), k, 0, out);
}

// ---- inner loops

// N := gain >> 3, N+1 := pole >> 3, N+2 := their low three bits atop two
// bytes; then the group's end word at 0x00.
void CAutoFocusAD5844::WriteLoopGroup(uint8_t at, uint32_t gain, uint32_t pole) {
    WriteNow(at, static_cast<uint16_t>(gain >> 3));
    WriteNow(static_cast<uint8_t>(at + 1), static_cast<uint16_t>(pole >> 3));
    WriteNow(static_cast<uint8_t>(at + 2), static_cast<uint16_t>(((gain << 5) & 0xFF) << 8 | ((pole << 5) & 0xFF)));
    WriteNow(kRegId, 0);
}

void CAutoFocusAD5844::WriteNotch(uint8_t at, const AD5844NotchConfig& n) {
    for (int i = 0; i < 4; ++i) WriteNow(static_cast<uint8_t>(at + i), static_cast<uint16_t>(n.c[i] >> 4));
    const uint8_t hi = static_cast<uint8_t>(n.c[0] << 4 | (n.c[1] & 0xF)),
                  lo = static_cast<uint8_t>(n.c[2] << 4 | (n.c[3] & 0xF));
    WriteNow(static_cast<uint8_t>(at + 4), static_cast<uint16_t>(hi << 8 | lo));
}

// At reset: the OIS images, the crosstalk images, the six notches, the
// three loop groups and the focus loop's sensor gain.
void CAutoFocusAD5844::InnerLoopInit() {
    WriteNow(0x1B, 0x0204);
    WriteNow(0x1B, 0x0000);
    WriteNow(kRegInnerEnable, 0x0006);
    for (uint8_t r = 0x1C; r <= 0x1F; ++r) Queue(r, mOisImages[r - 0x1C]);
    Flush();
    for (uint8_t r = 0x20; r <= 0x27; ++r) Queue(r, mOisImages[r - 0x1C]);
    Flush();
    Queue(kRegSelfXtalk, mSelfXtalkImage);
    for (int i = 0; i < 2; ++i)
        Queue(static_cast<uint8_t>(kRegOisXtalkX + i),
              static_cast<uint16_t>(mLastReg[1 + i] == 0x7FFFFFFF ? 0 : mLastReg[1 + i]));
    Flush();
    for (int loop = 0; loop < 3; ++loop)
        for (int i = 0; i < 2; ++i) WriteNotch(kNotchAt[loop][i], loop == 2 ? mNotch[i] : mOisNotch[loop][i]);
    WriteLoopGroup(kOisXLoop, mOisGain[0], mOisPole[0]);
    WriteLoopGroup(kOisYLoop, mOisGain[1], mOisPole[1]);
    WriteLoopGroup(kRegFocusLoop, mGainImage, mPoleImage);
    Queue(kRegSensorGainHi, static_cast<uint16_t>(mSensorGain >> 4));
    Queue(kRegSensorGainLo, static_cast<uint16_t>((mSensorGain & 0xF) << 12 | 5));
    Queue(kRegOisLoops, static_cast<uint16_t>((mOisMode & 3) << 14 | 6));
    Flush();
}

void CAutoFocusAD5844::ApsInnerLoopParamSet(const void* v) {
    if (!v) return;
    const auto* p = static_cast<const sInnerLoopParams*>(v);
    mGainImage = static_cast<uint32_t>(toInt(p->gain * 16384)) & 0x7FFFF;
    mPoleImage = static_cast<uint32_t>(toInt(p->pole * 262144)) & 0x7FFFF;
    mInnerGain = p->gain;
    for (int i = 0; i < 2; ++i) {
        const sInnerLoopNotchParams& n = p->notch[i];
        if (!n.enable) continue;
        mNotch[i].enable = 1;
        for (int j = 0; j < 4; ++j) mNotch[i].c[j] = image20(n.values[j]);
    }
}

void CAutoFocusAD5844::ApsInnerLoopGainSet(float g) {
    mInnerGain = g;
    mGainImage = static_cast<uint32_t>(toInt(g * 16384)) & 0x7FFFF;
    CSMBusController* bus = BusController();
    const uint8_t reg = kRegFocusLoop;
    const uint8_t b[6] = {static_cast<uint8_t>(mGainImage >> 11), static_cast<uint8_t>(mGainImage >> 3),
                          static_cast<uint8_t>(mPoleImage >> 11), static_cast<uint8_t>(mPoleImage >> 3),
                          static_cast<uint8_t>(mGainImage << 5),  static_cast<uint8_t>(mPoleImage << 5)};
    if (bus) bus->Write(mAddress, &reg, 1, b, sizeof b, 0x7FFFFFFF);
}

uint32_t CAutoFocusAD5844::ApsInnerLoopEnable(bool on) {
    if (on == mInnerEnabled) return 0;
    if (!on && mFocusLoopClosed) return 1;
    CLogger::Print("%s %s\n", "ApsInnerLoopEnable", on ? "Enable" : "Disable");
    Queue(kRegInnerEnable, on ? (mNotch[1].enable ? 0x25 : 0x27) : 6);
    Flush();
    mInnerEnabled = on;
    return 0;
}

// Closing or opening one of the chip's loops: its bit of 0x56 cleared to
// close or set to open, its enable register queued again with bit 3 set.
uint32_t CAutoFocusAD5844::LoopClose(const char* op, uint8_t enableReg, uint16_t bit, bool close, bool enabled,
                                     bool* closed) {
    if (close == *closed) return 0;
    if (close && !enabled) return 1;
    CLogger::Print("%s %s\n", op, close ? "Close" : "Open");
    uint16_t loop = 0, enable = 0;
    if (ReadReg(kRegLoopControl, &loop) != 0 || ReadReg(enableReg, &enable) != 0) return 1;
    loop = static_cast<uint16_t>(close ? loop & ~bit : loop | bit);
    Queue(enableReg, static_cast<uint16_t>(enable | 8));
    Queue(kRegLoopControl, loop);
    Flush();
    *closed = close;
    return 0;
}

uint32_t CAutoFocusAD5844::ApsInnerLoopClose(bool close) {
    return LoopClose("ApsInnerLoopClose", kRegInnerEnable, 2, close, mInnerEnabled, &mFocusLoopClosed);
}

// ---- end stops

void CAutoFocusAD5844::setEndStopClampFlag(uint32_t mode) {
    mLearn.mode = mode;
    CLogger::Print("the new clamping mode is %d \n", static_cast<int>(mode));
    if (mode == 2) {
        mLearn.window = 10, mLearn.retryLimit = 100, mLearn.retryBase = 10, mLearn.retries = 0;
        mLearn.top = 120320, mLearn.bottom = -28160;
        mLearn.bottomOnce = mLearn.topOnce = true;
    } else if (mode == 0) {
        mLearn.retries = 0;
    }
}

// A lens whose output held still (within 1 µm) for 30 samples and the
// settle window yet sits off it by 3 µm or more, steadily, rests on a
// stop: that stop is learned, once.
void CAutoFocusAD5844::LearnStops(int32_t measured) {
    sEndStopLearning& l = mLearn;
    l.e = 0.7267f * l.e + 0.1367f * (l.lastMeasured + static_cast<float>(measured));
    l.lastMeasured = static_cast<float>(measured);
    const int32_t o = l.out[0];
    float weight = 0, err = 0;
    if (abs(o - l.out[1]) <= 256) {
        ++l.count;
        err = static_cast<float>(o) - l.e;
        if (l.count == 30) l.minErr = l.maxErr = err;
        if (l.count > 30) l.minErr = fminf(l.minErr, err), l.maxErr = fmaxf(l.maxErr, err);
        if (l.count > l.window) weight = 1;
    } else {
        l.count = 0;
    }
    const float f = weight * err;
    if (fabsf(f) < 768) return;
    if (l.maxErr - l.minErr < 512) {
        const float z = static_cast<float>(o) - f;
        if (f < 0 && o < 12800 && z >= -28159 && z < 23040 && l.bottomOnce) {
            l.bottom = toInt(z + 2560);
            l.bottomOnce = false;
        }
        if (f > 0 && o > 38400 && z - 2560 - static_cast<float>(l.bottom) > 25600 && l.topOnce) {
            l.top = toInt(z - 2560);
            l.topOnce = false;
        }
    } else if (l.retries < l.retryLimit) {
        l.window = l.retryBase + 30;
        l.count = 29;
        ++l.retries;
    }
}

void CAutoFocusAD5844::APSEndStopClampCompute(int32_t target, int32_t measured, int32_t* out) {
    sEndStopLearning& l = mLearn;
    if ((mApsCal.chipModeOptionA & 2) && abs(l.lastTarget - target) > 2560) {
        const float scale = fminf(fmaxf(mIlGain[0] + mIlGain[1] * static_cast<float>(target) / 256, 0.95f), 1.05f);
        const float g = fminf(fmaxf(mInnerGain * scale, 3.5f), 10.0f);
        const float keep = mInnerGain;
        ApsInnerLoopGainSet(g);  // the scheduled gain's image; the loop's own gain stays
        mInnerGain = keep;
    }
    l.lastTarget = target;
    int32_t t = target;
    if (mApsCal.aps_topEndStop_zPos != 0)
        t = clampi(t, toInt(256 * mApsCal.aps_bottomEndStop_zPos), toInt(256 * mApsCal.aps_topEndStop_zPos));
    if (l.mode == 1 || l.mode == 2) {
        LearnStops(measured);
        t = clampi(t, l.bottom, l.top);
    }
    l.out[1] = l.out[0];
    l.out[0] = t;
    if (out) *out = t;
}

// ---- velocity mode and the open-loop map

void CAutoFocusAD5844::APSMoveToPositionVelOL(int32_t z, int32_t* out) {
    if (mApsCal.aps_topEndStop_zPos != 0)
        z = clampi(z, toInt(256 * mApsCal.aps_bottomEndStop_zPos), toInt(256 * mApsCal.aps_topEndStop_zPos));
    sVelocityMode& m = mVel;
    VelocityStep(static_cast<float>(z), static_cast<float>(mLinearPos));
    if (m.count <= 3) {
        SelectAndWrite(0, 0, 0, out);
        return;
    }
    const float effective = m.count == 4 ? m.y : m.y + m.v;
    const float u = static_cast<float>(toInt(m.y - mNeutral)) / 256;
    const float k = mD[1] + mD[2] * u + mD[3] * u * u;
    const float code = static_cast<float>(toInt(effective) - ApsReferencePosition()) * k * kCodesPerMa / 256;
    SelectAndWrite(toInt(code), k, 0, out);
}

// Within the open-loop map's codes the µm-from-mA cubic; beyond either end
// the end's position continued along the cubic's slope there.
void CAutoFocusAD5844::GetOLTargetPosition(int16_t code, int32_t* out, float g) const {
    if (!out) return;
    const float* c = mApsCal.aps_vcm_c_ummA;
    auto at = [&](float ma) { return c[0] + ma * (c[1] + ma * (c[2] + ma * c[3])); };
    auto slope = [&](float ma) { return c[1] + ma * (2 * c[2] + 3 * c[3] * ma); };
    mOlClamp = 0;
    const float z = static_cast<float>(code) - 0.5f * (1 - g) * mSagDrive;
    const float lo = static_cast<float>(mApsCal.linear_Bottom_Delta_DAC),
                hi = static_cast<float>(mApsCal.linear_Top_Delta_DAC);
    const bool below = hi > lo && z<lo, above = hi> lo && z > hi;
    float um;
    if (below) um = at(lo / kCodesPerMa) + slope(lo / kCodesPerMa) * (z - lo) / kCodesPerMa;
    else if (above) um = at(hi / kCodesPerMa) + slope(hi / kCodesPerMa) * (z - hi) / kCodesPerMa;
    else um = at(z / kCodesPerMa);
    int32_t v = toInt(256 * um);
    if (mApsCal.aps_topEndStop_zPos != 0) {
        const int32_t bottom = toInt(256 * mApsCal.aps_bottomEndStop_zPos);
        v = clampi(v, bottom, toInt(256 * mApsCal.aps_topEndStop_zPos));
        if (v == bottom) mOlClamp = 1;
    }
    const float middle =
        (static_cast<float>(mApsCal.linear_zLaser_BottomLin) + static_cast<float>(mApsCal.linear_zLaser_TopLin)) / 2;
    if (!below && !above && static_cast<float>(v) <= middle) mOlClamp = g >= -0.25f ? 1 : 2;
    *out = v;
}
