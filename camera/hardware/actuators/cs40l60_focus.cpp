// The CS40L60's focus drive: the 11-bit DAC scale (1023 zero current) to
// the chip's signed drive word, logical moves inside the gravity limits,
// standby and park, the DAC limits of the macro peak and the laser-linear
// bottom, and the gravity window between them.
#include <math.h>
#include <string.h>

#include "camera/hardware/actuators/ad5844_numeric.h"
#include "camera/hardware/actuators/cs40l60_driver.h"
#include "framework/log/logger.h"

using ad5844::clampi;
using ad5844::cubicAt;
using ad5844::kCodesPerMa;
using ad5844::roundedWord;
using ad5844::toInt;

namespace {

const uint8_t kWide[] = {13, 23, 25, 35, 44, 49, 57, 74, 88};

bool wideModule(uint8_t code) {
    for (uint8_t w : kWide)
        if (w == code) return true;
    return false;
}

}  // namespace

// Skips the bus when the clamped drive equals the cached mB[2]; otherwise sends its low eleven
// bits in two's complement, so −5 goes out as 0x7FB. While the driver is inactive the value is
// just cached.
void CAutoFocusCS40L60::ApsSetRawActuatorValue(int32_t drive) {
    const int16_t v = static_cast<int16_t>(ClampDrive(drive));
    if (v != mB[2]) {
        if (mActive) {
            const uint32_t r = CS40L60_writeReg(kRegAfDrive, static_cast<uint16_t>(v & 0x7FF));
            if (r != 0) {
                if (mDbgLevel >= kDbgLevelError)
                    CLogger::Print("%s: %s: Err: %d; bz: 0x%04X; b3: 0x%04X\n", Name(), "ApsSetRawActuatorValue",
                                   static_cast<int>(r), static_cast<uint16_t>(v), static_cast<uint16_t>(mB[2]));
                // Leaving before the cache is updated keeps the old mB[2], so WriteDac can report
                // the failure and a repeat of the same request is sent again.
                return;
            }
        } else if (mDbgLevel >= kDbgLevelWarning) {
            CLogger::Print("Driver not currently active; caching B3 for next power on.\n");
        }
    }
    mB[2] = v;
    if (mActive && !(mMode & 8)) mBRead[2] = v;
}

// The drive of a DAC value: 0 is −1023, 2047 is 1023 (the chip's word
// holds no more).
uint32_t CAutoFocusCS40L60::WriteDac(uint16_t dac) {
    ApsSetRawActuatorValue(static_cast<int32_t>(dac) - kZeroDac);
    // ApsSetRawActuatorValue returns nothing, so success is read from the cache, which holds the
    // clamped drive unless the write failed. An inactive driver therefore counts as success.
    return mB[2] == ClampDrive(static_cast<int32_t>(dac) - kZeroDac) ? 0 : 1;
}

uint16_t CAutoFocusCS40L60::ClampToGravity(uint16_t dac) const {
    return dac < mGravLow ? mGravLow : dac > mGravHigh ? mGravHigh : dac;
}

// Position counts in 1/256 of the window from mLimitMin to mMaxLimited, both ends included. With
// limits 400 and 1423 the span is 1024, so position 128 gives 400 + 512 = 912 and 255 gives 1420.
uint32_t CAutoFocusCS40L60::MoveToPosition(uint16_t pos) {
    uint16_t dac =
        static_cast<uint16_t>(mLimitMin + ((static_cast<uint32_t>(pos) * (mMaxLimited - mLimitMin + 1u)) >> 8));
    // The request is kept unclamped so that UpdateZGravity can clamp it afresh when the gravity
    // window moves.
    mRequestedDac = dac;
    dac = mFocusEnabled ? ClampToGravity(dac) : mParkedDac;
    mCurrentDac = dac;
    const uint32_t r = WriteDac(dac);
    CurrentPositionSet(pos);
    return r;
}

void CAutoFocusCS40L60::MoveToPosition(uint16_t pos, uint32_t fraction) {
    const float x =
        (static_cast<float>(fraction & 0xFFFF) / 65536 + pos) * static_cast<float>(mMaxLimited - mLimitMin + 1) / 256;
    uint16_t dac = static_cast<uint16_t>(clampi(mLimitMin + toInt(x), 0, 0xFFFF));
    mRequestedDac = dac;
    dac = mFocusEnabled ? ClampToGravity(dac) : mParkedDac;
    mCurrentDac = dac;
    WriteDac(dac);
    CurrentPositionSet(pos);
}

// Sends nothing to the chip: the drive is left in mB3Read, which GetLogicalOLPosFromCurrentDAC
// turns back into a position.
void CAutoFocusCS40L60::MoveToPositionVelOL(uint16_t pos, uint32_t) {
    uint16_t dac =
        static_cast<uint16_t>(mLimitMin + ((static_cast<uint32_t>(pos) * (mMaxLimited - mLimitMin + 1u)) >> 8));
    mRequestedDac = dac;
    dac = mFocusEnabled ? ClampToGravity(dac) : mParkedDac;
    mCurrentDac = dac;
    mB3Read = static_cast<int16_t>(ClampDrive(static_cast<int32_t>(dac) - kZeroDac));
}

uint32_t CAutoFocusCS40L60::GetLogicalOLPosFromCurrentDAC() {
    const int32_t span = mMaxLimited - mLimitMin + 1;
    if (span <= 0) return 0;
    // Clamping first keeps the result within 0 to 255. With limits 400 and 1423, DAC 912 gives 512
    // × 256 / 1024 = 128.
    const int32_t d = clampi(mB3Read + kZeroDac, mLimitMin, mMaxLimited);
    return static_cast<uint16_t>((d - mLimitMin) * 256 / span);
}

int32_t CAutoFocusCS40L60::DoZtoOLMapping(int32_t pos) {
    const int32_t r = mMaxLimited - mLimitMin + 1;
    if (r <= 0) return 0;
    const uint32_t f = static_cast<uint32_t>((mInfLimit - mLimitMin) * 256 / r);
    // The stretch at the bottom lost to gravity: nothing at mGravityZ −1, the full share f at 1.
    // For f = 32 and a level lens k is 16, so positions up to 16 map to 0.
    const int32_t k = toInt((mGravityZ + 1) * static_cast<float>(f) * 0.5f);
    if (k >= pos) return 0;
    const uint32_t m = static_cast<uint32_t>((mMacLimit - mLimitMin) * 256 / r);
    if (pos < toInt((mGravityZ + 1) * static_cast<float>(255 - f) * 0.5f + static_cast<float>(m)))
        return static_cast<uint16_t>(pos - k);
    return 255;
}

void CAutoFocusCS40L60::FocusLimitsGet(uint16_t* min, uint16_t* max) const {
    if (min) *min = static_cast<uint16_t>(mLimitMin >> 1);
    if (max) *max = static_cast<uint16_t>(mLimitMax >> 1);
}

uint32_t CAutoFocusCS40L60::NativeFocusLimitsGet(uint16_t* min, uint16_t* max) const {
    if (min) *min = mLimitMin;
    if (max) *max = mLimitMax;
    return 11;
}

void CAutoFocusCS40L60::NativeFocusLimitsSet(uint16_t min, uint16_t max) {
    // The DAC scale ends at 2047 and the window must keep an order.
    max = static_cast<uint16_t>(max > 2047 ? 2047 : max);
    min = static_cast<uint16_t>(min > max ? max : min);
    mLimitMin = min;
    mLimitMax = mMaxLimited = max;
    mGravLow = min, mGravHigh = max;
    updateAFDACLimits();
}

void CAutoFocusCS40L60::FocusDACLimitingEnable(bool on) {
    mDacLimiting = on;
    updateAFDACLimits();
}

void CAutoFocusCS40L60::FocusMacroLimitingMode(bool on) {
    mMacroLimiting = on ? 1 : 0;
    updateAFDACLimits();
}

// The software window only: the chip's ±1023 holds whatever it says.
void CAutoFocusCS40L60::updateAFDACLimits() {
    const sApsCalData& c = mApsCal;
    const float d = c.fieldCurve.calDistanceMacro_mm, f = static_cast<float>(GetNominalEFL()) / 65536;
    const float s = c.vcmSensitivityUmPerMa / kCodesPerMa;
    mInfLimit = mLimitMin, mMacLimit = mMaxLimited;
    // No extension without a distance past the focal length or a sensitivity.
    if (!mDacLimiting || d == 0 || d == f || !(s > 0) || !isfinite(s)) {
        ApsCalculateSearchRange();
        return;
    }
    // Thin-lens image distance at the macro calibration distance; its excess over f is the lens
    // extension. For f = 4 mm and d = 100 mm, v is about 4.167, an extension of 167 µm, or 667
    // codes at 0.25 µm per code.
    const float v = d * f / (d - f);
    // The part of the distance between the two peaks that this extension does not need is cut from
    // the top of the window: peaks at 700 and 1500 less 667 codes leave about 133.
    float cut = static_cast<float>(c.mcupPeak) - fabsf(f - v) * 1000 / s - static_cast<float>(c.infdPeak);
    // A listed module with less than 15 µm of travel between the macro peak and mLimitMax gets a
    // cut of 85 µm instead, 340 codes at 0.25 µm per code.
    if (mMacroLimiting && wideModule(c.cameraModule) &&
        c.vcmSensitivityUmPerMa * static_cast<float>(mLimitMax - c.mcupPeak) / kCodesPerMa < 15)
        cut = 85 / s;
    const int32_t h = c.linear_zLaser_BottomLin != 0 ? c.linear_zLaser_BottomLin : mDer.linear[0];
    const float e = static_cast<float>(h) / 256 - 25;
    float i = cubicAt(c.aps_vcm_c_mAum, e) * kCodesPerMa;
    if (c.linear_Bottom_Delta_DAC != 0 && c.linear_Bottom_Delta_DAC < i) i = c.linear_Bottom_Delta_DAC;
    // The signed drive moves onto the DAC scale before mLimitMin is taken off: −600 lands near
    // 423, so with mLimitMin 400 the lower limit rises by about 23. A negative offset counts as 0.
    const int32_t o = toInt(i + 0.5f + kZeroDac) - mLimitMin;
    mInfLimit = static_cast<uint16_t>(clampi(mLimitMin + (o > 0 ? o : 0), mLimitMin, mMaxLimited));
    mMacLimit = static_cast<uint16_t>(clampi(mMaxLimited - toInt(cut + 0.5f), mLimitMin, mMaxLimited));
    ApsCalculateSearchRange();
}

uint32_t CAutoFocusCS40L60::UpdateZGravity(float g, bool apply) {
    mGravityKnown = true;
    if (mGravityEnable) g = mGravityValue;
    g = g == g ? fminf(fmaxf(g, -1), 1) : 0;  // a cosine; NaN reads as level
    if (!mFocusEnabled) return 0;
    if (g == mGravityZ && !mGravityUpdate) return 0;
    mGravityUpdate = false;
    // The bounds slide with g: the low one runs from mLimitMin at −1 to mInfLimit at 1, the high
    // one from mMacLimit to mMaxLimited. Between 400 and 600 the low bound is 500 when level.
    const float lo =
        mInfLimit < mLimitMin ? mLimitMin : (mInfLimit + mLimitMin) / 2.0f + g * (mInfLimit - mLimitMin) / 2.0f;
    const float hi =
        mMaxLimited < mMacLimit ? mMaxLimited : (mMaxLimited + mMacLimit) / 2.0f + g * (mMaxLimited - mMacLimit) / 2.0f;
    mGravLow = static_cast<uint16_t>(toInt(lo));
    mGravHigh = static_cast<uint16_t>(toInt(hi));
    uint32_t r = 0;
    if (apply) {
        // Starts from the requested DAC, not the current one, so a lens held at a bound moves back
        // toward its request when the window opens.
        const uint16_t dac = ClampToGravity(mRequestedDac);
        if (dac != mCurrentDac && mStandbyState != eStandbyOn) {
            r = WriteDac(dac);
            mCurrentDac = dac;
        }
    }
    mGravityZ = g;
    // The end-stop drive limits move by the sag's share.
    const sApsCalData& c = mApsCal;
    if (c.endStopUseTop && c.Bottom_endStop_DAC && c.Top_endStop_DAC) {
        // The share is none at g = 1, half when level and the whole sag at −1. OISGetAFInterOffset
        // blends its coupling between these two limits.
        const float e = (1 - g) * 0.5f * mDer.sagDac;
        mDer.lowLimit = c.Bottom_endStop_DAC + e, mDer.highLimit = c.Top_endStop_DAC + e;
    } else {
        UpdateBzLimits(&mDer.lowLimit, &mDer.highLimit);
    }
    return r;
}

uint32_t CAutoFocusCS40L60::FocusEnable(bool on, uint16_t dac) {
    mFocusEnabled = on;
    // The argument is on a scale of half the resolution, so it is doubled: 512 parks at 1024, and
    // 1024 is capped at 2047. Enabling stores it but writes nothing.
    mParkedDac = static_cast<uint16_t>(dac * 2 > 2047 ? 2047 : dac * 2);
    if (on) return 0;
    mCurrentDac = mParkedDac;
    if (mStandbyState != eStandbyOn) WriteDac(mParkedDac);
    return 0;
}

uint32_t CAutoFocusCS40L60::EnterStandby(bool on, bool move) {
    if (!on) {
        mStandbyState = eStandbyActive;
        return 0;
    }
    if (mStandbyState == eStandbyOn) return 0;
    if (mFocusEnabled) {
        if (move && mCurrentDac != kZeroDac) ApsSetRawActuatorValue(0);
        mCurrentDac = kZeroDac;
    }
    mStandbyState = eStandbyOn;
    return 0;
}

// In the base record's order: limit, step size, step delay (µs), word,
// slow step size, slow step delay (µs), step control, rate | largest step
// << 16, buffer.
void CAutoFocusCS40L60::SoftwareSlewRateControlConfigGet(sSoftwareSlewRateConfig* c, bool infinity) const {
    static constexpr uint32_t kStepDelayUs = 16667, kSlowStepDelayUs = 1000, kRate = 1, kLargestStep = 0xFF;
    if (c)
        *c = {{infinity ? 0xFFu : 0u, 1, kStepDelayUs, infinity ? 0u : 0xFFu, 1, kSlowStepDelayUs, 1,
               kRate | kLargestStep << 16, 0}};
}

uint32_t CAutoFocusCS40L60::InfinityToStandby(uint32_t* delay) {
    if (delay) *delay = 33333000;
    if (!mFocusEnabled) {
        WriteDac(mParkedDac);
        Standby(true);
        return 1;
    }
    // Standby takes two calls when the lens is driven: the first sends zero current and marks the
    // DAC as zero, the next finds that mark and calls Standby. Both return 1, so the result does
    // not tell them apart.
    if (mCurrentDac == kZeroDac) {
        Standby(true);
        mCurrentDac = mRequestedDac = kZeroDac;
        return 1;
    }
    mCurrentDac = mRequestedDac = kZeroDac;
    ApsSetRawActuatorValue(0);
    return 1;
}

uint32_t CAutoFocusCS40L60::StandbyToInfinity(uint32_t* delay) {
    if (delay) *delay = 33333000;
    if (!mFocusEnabled) {
        WriteDac(mParkedDac);
        return 1;
    }
    // Compares the request rather than mCurrentDac, which the gravity window may hold above
    // mLimitMin. Here 1 means that no move was left to make, 0 that one was just attempted.
    if (mRequestedDac == mLimitMin) return 1;
    mRequestedDac = mLimitMin;
    mCurrentDac = ClampToGravity(mRequestedDac);
    WriteDac(mCurrentDac);
    return 0;
}

void CAutoFocusCS40L60::APSCalibrationDataGet(void* cal) {
    if (cal) memcpy(cal, &mApsCal, sizeof mApsCal);
}
