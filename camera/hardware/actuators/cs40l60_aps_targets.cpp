// The CS40L60's focus targets: the closed-loop target with its saturation
// guard and top-end ramp, the open-loop target relative to the neutral
// position with its own drive scale, the drive step of a height step, the
// drive near an end stop, the end-stop clamp that learns the stops from
// still outputs, and the on-chip loop's temperature model and images.
#include <math.h>
#include <string.h>

#include "camera/hardware/actuators/cs40l60_driver.h"
#include "framework/log/logger.h"

using ad5844::clampi;
using ad5844::cubicAt;
using ad5844::kCodesPerMa;
using ad5844::roundedWord;
using ad5844::toInt;

namespace {

// Weight of the newest sample in the two low-pass filters below. They advance once per call, not
// by time: after ten calls about 96 % of a step has come through (1 - 0.7304^10).
constexpr float kAlpha = 0.2696f;

// Keeps the low 16 bits of the rounded value, negatives in two's complement; nibble() supplies
// bits 16-19, shifted to hex digit 0-3 of a shared word. For 70000 (0x11170), image gives 0x1170
// and nibble gives 1.
uint16_t image(float v) { return static_cast<uint16_t>(toInt(roundf(v))); }
uint16_t nibble(float v, int at) { return static_cast<uint16_t>((toInt(roundf(v)) >> 16 & 0xF) << (4 * at)); }

}  // namespace

// z and the values handed back count 256 to one unit of the calibrated end stops. Both filters are
// updated before the guard reads them, so the guard already includes this call's readings.
void CAutoFocusCS40L60::APSMoveToPosition(int32_t z, int32_t* applied) {
    const sApsCalData& c = mApsCal;
    mOpenLoop = false;
    mFiltDrive = kAlpha * static_cast<float>(mB3Read) + (1 - kAlpha) * mFiltDrive;
    mFiltZ = toInt(kAlpha * static_cast<float>(APSGetLastZFeedbackValue()) + (1 - kAlpha) * static_cast<float>(mFiltZ));
    // A drive at its end cannot take the lens further up.
    if (mFiltZ < z && mFiltDrive > 1012.77f) z = mFiltZ;
    // Clamping after the guard confines a held position to the stops as well.
    z = toInt(fminf(fmaxf(static_cast<float>(z), c.aps_bottomEndStop_zPos * 256), c.aps_topEndStop_zPos * 256));
    mCommandedZ = z;
    if (applied) *applied = z;
    if (mAfRamp >= 100) {
        // The register counts 64 to a step, and adding 32 first rounds to nearest: z = 100 gives
        // 132 >> 6 = 2.
        mWrite.afTarget = static_cast<int16_t>((z + 32) >> 6);
    } else {
        // During the ramp the target is blended from the present position without the OIS height.
        // With mAfRamp 25, z 1000 and a present position of 200 the blend is 400, written as 6.
        const float p = static_cast<float>(mAfRamp) / 100;
        mWrite.afTarget = static_cast<int16_t>(
            (toInt(p * static_cast<float>(z) + (1 - p) * static_cast<float>(mCurrentZ - mOisZHeight)) + 32) >> 6);
    }
}

void CAutoFocusCS40L60::APSMoveToPositionOL(int32_t z, int32_t* applied) {
    const sApsCalData& c = mApsCal;
    // A top stop of 0 stands for no calibrated stops, and the target then passes unclamped.
    if (c.aps_topEndStop_zPos != 0)
        z = toInt(fminf(fmaxf(static_cast<float>(z), c.aps_bottomEndStop_zPos * 256), c.aps_topEndStop_zPos * 256));
    const int32_t n = mDer.neutral, n2 = ApsGetNeutralPositionValue(true);
    const float e = static_cast<float>(z - n) / 256, *d = mDer.d;
    float s = d[1] + d[2] * e + d[3] * e * e;
    const float k = c.vcmSensitivityMaPerUm;
    // The fitted slope is bounded only when both the scale maximum and the sensitivity are
    // positive. With k = 2 and scales 0.8 to 1.2, it stays between 1.6 and 2.4.
    if (c.sensitivityScaleMax > 0 && k > 0) s = fminf(fmaxf(s, k * c.sensitivityScaleMin), k * c.sensitivityScaleMax);
    mDriveSlope = s;
    // The scale word has 11 fractional bits, so a product of 0.5 is written as 1024. The ramp
    // factor enters here only; mDriveSlope keeps the slope without it.
    mWrite.afDriveScale = roundedWord(s * kCodesPerMa * RampScale() * 2048);
    if (mAfRamp >= 100) {
        mWrite.afTarget = static_cast<int16_t>((z - n2 + 32) >> 6);
    } else {
        const float p = static_cast<float>(mAfRamp) / 100;
        mWrite.afTarget = static_cast<int16_t>(
            (toInt(p * static_cast<float>(z - n2) + (1 - p) * static_cast<float>(mCurrentZ - mOisZHeight)) + 32) >> 6);
    }
    mOpenLoop = true;
    // The caller gets the absolute clamped position, neither relative to neutral nor blended by
    // the ramp.
    if (applied) *applied = z;
}

// The open-loop target whose drive lands where the lens stands now (the
// last estimate handed out): ten fixed-point steps through the
// neutral-relative cubic and the open-loop map at the present gravity.
uint32_t CAutoFocusCS40L60::GetZGCOLTarget() {
    const float want = static_cast<float>(mCurrentZ - mOisZHeight), *d = mDer.d;
    // The zero-drive position moves with gravity: neutral at mGravityZ = 1, neutral plus the sag
    // at 0, plus twice the sag at -1.
    const float ref = (1 - mGravityZ) * static_cast<float>(mDer.sag) + static_cast<float>(mDer.neutral);
    float z = want;
    for (int i = 0; i < 10; ++i) {
        const float e = (z - static_cast<float>(mDer.neutral)) / 256;
        const float v = (d[1] + d[2] * e + d[3] * e * e) * kCodesPerMa * (z - ref) / 256;
        int32_t o = 0;
        GetOLTargetPosition(static_cast<int16_t>(clampi(toInt(v), -32768, 32767)), &o, mGravityZ);
        // Each pass adds the remaining miss to z: if 1000 is wanted and the map returns 900, z
        // rises by 100. There is no convergence test; all ten passes run.
        const float next = z + want - static_cast<float>(o);
        CLogger::Log("%s: %s Iter %d: zDesired: %f, zIter %f, zTmp %f, delta %f\n", Name(), "GetZGCOLTarget", i,
                     static_cast<double>(want / 256), static_cast<double>(z / 256), static_cast<double>(o) / 256,
                     static_cast<double>((want - static_cast<float>(o)) / 256));
        z = next;
    }
    // A negative target keeps its two's-complement bits in the unsigned result, so a caller has to
    // convert it back to signed.
    return static_cast<uint32_t>(toInt(z));
}

void CAutoFocusCS40L60::APSPositionToDAC(int32_t z, int32_t zRef, int16_t* dac) const {
    if (!dac) return;
    // The cubic is evaluated on z directly, so z has to be relative to neutral already. The drive
    // is zero where z equals zRef.
    const float e = static_cast<float>(z) / 256, *d = mDer.d;
    const float v = mSlopeScale * (d[1] + d[2] * e + d[3] * e * e) * kCodesPerMa * static_cast<float>(z - zRef) / 256;
    const int32_t i = toInt(v);
    *dac = static_cast<int16_t>(i < -1022 ? -1023 : i > 1023 ? 1023 : i);
}

// The orientation flag picks the pair; the sag's share by gravity, or
// whole when asked for without a gravity reading.
uint32_t CAutoFocusCS40L60::ApsGetBzNearEndStop(int16_t* near, int16_t* stop, bool useGravity) {
    const sApsCalData& c = mApsCal;
    const bool top = c.endStopUseTop != 0;
    const float end = top ? c.Top_endStop_DAC : c.Bottom_endStop_DAC;
    const float lin = top ? c.linear_Top_Delta_DAC : c.linear_Bottom_Delta_DAC;
    // With gravity known, the share runs from none at mGravityZ = 1 through half at 0 to the whole
    // sag at -1.
    const float e = mGravityKnown ? mDer.sagDac * (1 - mGravityZ) * 0.5f : useGravity ? mDer.sagDac : 0;
    const float s = end + e;
    // The near point lies at most 30 codes inside the stop. For a top stop of 900 without sag, a
    // linear limit of 850 gives 870, while 880 is kept.
    const float n = top ? fmaxf(s - 30, lin + e) : fminf(s + 30, lin + e);
    if (stop) *stop = static_cast<int16_t>(toInt(s));
    if (near) *near = static_cast<int16_t>(toInt(n));
    return mGravityKnown ? 1 : 0;
}

void CAutoFocusCS40L60::APSEndStopClampCompute(int32_t z, int32_t zRaw, int32_t* out) {
    const sApsCalData& c = mApsCal;
    mCommandedZ = z;
    const int32_t cz =
        toInt(fminf(fmaxf(static_cast<float>(z), c.aps_bottomEndStop_zPos * 256), c.aps_topEndStop_zPos * 256));
    if (!mClampOn) {
        if (out) *out = cz;
        return;
    }
    auto& k = mClamp;
    // First-order low-pass over the mean of two raw readings; its steady gain is 2 * 0.1367 / (1 -
    // 0.7267), practically 1, so k.p compares directly with the output.
    k.p = 0.7267f * k.p + 0.1367f * static_cast<float>(zRaw + k.prevRaw);
    int32_t w = 0;
    // Stillness is judged on the last two outputs, not the requests. The error's extremes start at
    // the 30th still pass, and w stays 0 through the 60th, so nothing can be learned before the
    // 61st.
    if (abs(k.prev - k.prev2) <= 256) {
        ++k.count;
        w = k.prev - toInt(k.p);
        if (k.count == 30) k.wmin = k.wmax = w;
        if (k.count > 30) k.wmin = w < k.wmin ? w : k.wmin, k.wmax = w > k.wmax ? w : k.wmax;
        if (k.count <= 60) w = 0;
    } else {
        k.count = 0;
    }
    k.settled = abs(w) < 768;
    // A stop is learned only from a large yet steady error: at least 768 off, with a spread under
    // 512.
    if (!k.settled && abs(k.wmax - k.wmin) < 512) {
        const int32_t at = k.prev - w;
        if (w < 0 && k.prev < 12800 && at > -28159 && at < 23039 && k.bottomOpen) {
            // A lens resting above its command has met the bottom. With output 0 and the lens at
            // 5120, the limit becomes 7680, 2560 clear of the contact. The open flag then blocks
            // further learning.
            k.bottom = at + 2560;
            k.bottomOpen = false;
        } else if (w > 0 && k.prev > 38400 && at - 2560 > k.bottom + 25600 && k.topOpen) {
            // The top limit is accepted only if more than 25600 of travel remains above the bottom
            // limit.
            k.top = at - 2560;
            k.topOpen = false;
        }
    }
    k.prevRaw = zRaw;
    // Clamping last lets a stop learned in this pass take effect at once.
    const int32_t o = clampi(cz, k.bottom, k.top);
    k.prev2 = k.prev;
    k.prev = o;
    if (out) *out = o;
}

void CAutoFocusCS40L60::ApsTopEndDynamicBufferAdj() {
    // Headroom left under the top limit; the buffer is that plus 5120, held between 0 and 20480.
    // It reads mCommandedZ, so a target has to be set first.
    const int32_t a = mTopLimit - mCommandedZ - mOisZHeight;
    mTopBuffer = a >= 15360 ? 20480 : a < -5119 ? 0 : a + 5120;
}

void CAutoFocusCS40L60::ApsSetVEModel(const void* m) {
    if (!m) return;
    memcpy(&mIdol, m, sizeof mIdol);
    ApsUpdateVEModel(&mIdol);
}

// The 13 model values into image B of group 7 and the five IDOL words,
// their bits 16-19 gathered in the nibble words.
void CAutoFocusCS40L60::ApsUpdateVEModel(const afIdolModel_t* model) {
    if (!model) return;
    const float* m = model->m;
    // An unset scale of 0 counts as 1, which keeps the divisions below defined.
    const float s = mIdolScale != 0 ? mIdolScale : 1;
    uint16_t* b = mGroup7[1];
    const float v[] = {m[0] * 8192, m[1] * 8192, m[2] * 8192, m[3] * -8192, m[4] * -8192};
    b[13] = image(v[0]), b[14] = image(v[1]), b[15] = image(v[2]), b[16] = 0;
    b[17] = image(v[3]), b[18] = image(v[4]), b[19] = 0;
    b[20] = static_cast<uint16_t>(nibble(v[0], 0) | nibble(v[1], 1) | nibble(v[2], 2));
    // Bits 12-15 of word 21 are not part of the model and are preserved.
    b[21] = static_cast<uint16_t>((b[21] & 0xF000) | nibble(v[3], 0) | nibble(v[4], 1));
    const float u[] = {m[5] * 256 / s, m[6] * 256 / s, m[7] * 256 / s, m[8] * -262144};
    for (int i = 0; i < 4; ++i) b[31 + i] = image(u[i]);
    b[35] = static_cast<uint16_t>(nibble(u[0], 0) | nibble(u[1], 1) | nibble(u[2], 2) | nibble(u[3], 3));
    const float w[] = {m[9] * 32768 / s, m[10] * -32768, m[11] * 32768 / s, m[12] * -32768};
    for (int i = 0; i < 4; ++i) mIdolWords[i] = image(w[i]);
    mIdolWords[4] = static_cast<uint16_t>(nibble(w[1], 0) | nibble(w[0], 1) | nibble(w[3], 2) | nibble(w[2], 3));
    // Group 4 starts at 0x0020, so word 14 is 0x002E. Storing the words here makes the next
    // configGroups() send the same values.
    for (int i = 0; i < 5; ++i) mGroup4[14 + i] = mIdolWords[i];  // registers 0x002E-0x0032
    // Only the five IDOL words go out at once, and only in a running mode with bit 0x20; image B
    // waits for the next mode change.
    if (mActive && (mMode & 0x20)) {
        CLogger::Print("VESK: %s Set IDOL registers with temp\n", Name());
        CS40L60_regIO(static_cast<uint16_t>(0x002E), mIdolWords, 5, false);
    }
}

void CAutoFocusCS40L60::ApsOnChipControllerParamSet(const void* p) {
    if (!p) return;
    const auto* q = static_cast<const onChipAFControllerParam_t*>(p);
    static_assert(sizeof q->registers == sizeof mGroup7[0], "the image is group 7's 51 words");
    // Both images are replaced whole, including model values stored in image B. ApsUpdateVEModel()
    // therefore has to run after this, also to pick up the new mIdolScale.
    memcpy(mGroup7[0], q->registers, sizeof mGroup7[0]);
    memcpy(mGroup7[1], q->registers, sizeof mGroup7[1]);
    if (q->flag) {
        mIdolScale = q->scale;
        mGroup7[1][50] = static_cast<uint16_t>(mGroup7[1][50] & ~0x0008);
    } else {
        mIdolScale = 1.0f;
    }
}
