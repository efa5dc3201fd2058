// The gain a frame carries on top of its sensor exposure: the product of
// its gain stages with the HDR ratio, the reference exposure, the mode and
// kind factors and the gain-down. Float arithmetic, each 8.8 gain divided
// by 256 as it is read.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/ltm_frame_meta.h"

namespace {

// Gains are 8.8 (256 is 1.0) and the gain-down factor is 4.12 (4096 is 1.0).
constexpr float kQ8 = 256.0f, kQ12 = 4096.0f, kGainDownCeiling = 15.999f;
constexpr uint32_t kKindWithFactor = 6, kModeLast = 17;

// A raw 384 reads as 1.5; a raw 0 reads as 0 and so zeroes any product it enters.
float Q8(uint32_t v) { return static_cast<float>(v) / kQ8; }

// T · g1 against the reference's Tr · gr; a reference of no exposure
// (time or gain 0) would divide by zero: it leaves the ratio alone.
float ReferenceFactor(const sExposureStages& e) {
    // Time 200 at gain 512 against a reference of 100 at 256 gives 400 / 100 = 4.
    const float ref = static_cast<float>(e.refTime) * Q8(e.refGain);
    return ref > 0.0f ? static_cast<float>(e.time) * Q8(e.gain[0]) / ref : 1.0f;
}

// Steps shared by the applied and the pending exposure: the stages, the
// HDR ratio and the reference.
float StageRatio(const sGainStagesMeta& g, const sExposureStages& e) {
    // gain[0] and gain[1] are not in this product; gain[0] comes in only through the reference
    // factor.
    float r = Q8(e.gain[3]) * Q8(e.gain[2]) * Q8(e.gain[4]) * Q8(e.gain6);
    // An HDR ratio of 0 means none is set and is skipped, as multiplying by it would zero the
    // result. A raw 1024 multiplies by 4.
    if (e.hdrRatio != 0) r *= Q8(e.hdrRatio);
    if (g.refActive) r *= ReferenceFactor(e);
    return r;
}

// Only ever raises the ratio: the factor is held to 1 ... 15.999, so 8192 doubles r while 2048,
// which reads as 0.5, leaves it as it is.
float GainDown(const sGainStagesMeta& g, float r) {
    if (!g.gainDownActive) return r;
    return r * std::max(1.0f, std::min(static_cast<float>(g.gainDownFactor) / kQ12, kGainDownCeiling));
}

// Exactly 1 in modeDisable switches the factor off; other values do not. A new mode number above
// kModeLast needs that bound raised as well as a case below.
bool ModeFactorApplies(const sGainStagesMeta& g) {
    if (!g.modeActive || g.modeDisable == 1 || g.modeNumber > kModeLast) return false;
    switch (g.modeNumber) {
        case 1:
        case 6:
        case 15:
        case 16:
        case 17: return true;
        default: return false;
    }
}

}  // namespace

// Null gives 0, not the neutral 1, so a caller can tell a missing record from a frame without
// gain.
float AlgoMiscRidez::CalcExposureRatio(const sMetaData* md) {
    if (!md) return 0.0f;
    const sGainStagesMeta& g = md->gainStages;
    float r = StageRatio(g, g.applied);
    // Unlike the kind factor and the gain-down, this one has no lower bound: a raw 128 halves the
    // ratio.
    if (ModeFactorApplies(g)) r = r * static_cast<float>(g.modeFactor) / kQ8;
    if (g.frameKind == kKindWithFactor)
        r = static_cast<float>(static_cast<double>(r) * std::max(static_cast<double>(g.kindFactor), 1.0));
    return GainDown(g, r);
}

// The same product over the pending exposure, but without the mode and kind factors, so the two
// ratios can differ even when both exposures are equal.
float AlgoMiscRidez::CalcForwardExposureRatio(const sMetaData* md) {
    if (!md) return 0.0f;
    const sGainStagesMeta& g = md->gainStages;
    return GainDown(g, StageRatio(g, g.pending));
}

// One source is chosen, not a product: an active gain-down hides the reference factor. The
// gain-down is returned without the clamp of GainDown, so a raw 2048 gives 0.5 here.
float AlgoMiscRidez::CalcTotalGainDown(const sMetaData* md) {
    if (!md) return 0.0f;
    const sGainStagesMeta& g = md->gainStages;
    if (g.gainDownActive) return static_cast<float>(g.gainDownFactor) / kQ12;
    if (g.refActive) return ReferenceFactor(g.applied);
    return 1.0f;
}

bool AlgoMisc::AEWillChange(sMetaData* md) {
    if (!md) return false;
    const sExposureStages& a = md->gainStages.applied;
    const sExposureStages& p = md->gainStages.pending;
    // Raw values are compared without tolerance, so a gain going from 256 to 257 counts. gain[3],
    // the HDR ratio and the reference take no part.
    return a.time != p.time || a.gain[0] != p.gain[0] || a.gain[1] != p.gain[1] || a.gain[2] != p.gain[2] ||
           a.gain6 != p.gain6 || a.gain[4] != p.gain[4];
}

// r is the full ratio and serves the unsplit case; d is the product of gain[2] and gain6 alone and
// is what gets divided into soft and hard. Null metadata leaves both outputs as the caller set
// them.
void AlgoMiscRidez::CalcSoftHardGainSplit(const sMetaData* md, const sLTMMetaDataBuffer* ltm, bool split, bool allSoft,
                                          bool ignorePending, bool dynamic, float& soft, float& hard) {
    if (!md) return;
    const sGainStagesMeta& g = md->gainStages;
    float r = CalcExposureRatio(md);
    float d = Q8(g.applied.gain[2]) * Q8(g.applied.gain6);
    // A pending time of 0 keeps the applied values. r and d change over together so that both
    // describe the same exposure.
    if (g.pending.time != 0 && !ignorePending && !g.pendingSuppressed) {
        r = CalcForwardExposureRatio(md);
        d = Q8(g.pending.gain[2]) * Q8(g.pending.gain6);
    }
    // Returns ahead of the limits below, so hard may be under 1 here.
    if (!split) {
        soft = 1.0f, hard = r;
        return;
    }
    if (allSoft || !dynamic) {
        soft = d, hard = 1.0f;
    } else {
        float s = 1.0f;
        // The last soft gain is the starting point of the step below; without a buffer it is 1. It
        // is only read here, never written back.
        if (ltm) memcpy(&s, ltm->bytes + ltm::ltmbuf::kSoftGain, sizeof s);
        if (!g.softGainFreeze) {
            // The divisor lies midway between 1 and the limit: with a limit of 3 and d = 8 the
            // target is 8 / 2 = 4.
            const float limit = std::max(1.0f, Q8(g.softGainLimit));
            const float target = std::max(d / (1.0f + (limit - 1.0f) / 2.0f), 1.0f);
            // One call moves at most a quarter of the current value and never passes the target:
            // towards 4, a gain of 2 becomes 2.5 and 3.5 becomes 4.
            s = s < target ? std::min(s * 1.25f, target) : std::max(s * 0.75f, target);
        }
        // Hard takes what soft leaves: d = 8 with s = 2.5 gives 3.2.
        soft = s, hard = s != 0.0f ? d / s : 1.0f;
    }
    if (allSoft) return;
    // The excess over 32 moves to hard, so d = 40 with all of it soft becomes 32 and 1.25. The
    // allSoft case has returned already and stays uncapped.
    if (soft > 32.0f) soft = 32.0f, hard = d / 32.0f;
    // When s is above d, hard would fall below 1; held at 1, the product of the two then exceeds
    // d.
    hard = std::max(hard, 1.0f);
}

// Fills six floats, one per table row; the columns belong to the positions in kX. The integer
// argument is ignored.
void AlgoMiscRidez::GetFusionStdScale(bool strong, float x, uint32_t, float* out) {
    if (!out) return;
    static constexpr float kX[6] = {0.25f, 0.3333f, 0.5f, 0.6667f, 0.8333f, 1.0f};
    static constexpr float kStrong[6][6] = {{10.0426f, 10.7235f, 10.1475f, 8.4047f, 7.1446f, 6.8218f},
                                            {12.0639f, 11.3892f, 10.3948f, 9.5575f, 8.8713f, 8.3922f},
                                            {11.0079f, 9.8184f, 8.4361f, 7.6683f, 7.1719f, 6.6263f},
                                            {5.1319f, 5.0322f, 4.5621f, 4.117f, 3.7926f, 3.5098f},
                                            {3.8213f, 3.2771f, 2.8298f, 2.7801f, 2.8324f, 2.9052f},
                                            {0.6125f, 0.5924f, 0.4677f, 0.4453f, 0.3599f, 0.4014f}};
    static constexpr float kWeak[6][6] = {{10.4156f, 9.8038f, 8.0663f, 7.7405f, 6.6972f, 5.9289f},
                                          {13.5693f, 11.5448f, 8.9814f, 7.7362f, 7.0365f, 6.5119f},
                                          {7.7542f, 6.9896f, 5.692f, 4.7392f, 4.3288f, 3.8887f},
                                          {3.9833f, 3.5598f, 2.9497f, 2.5113f, 2.3883f, 2.1823f},
                                          {2.4192f, 2.016f, 1.6518f, 1.4489f, 1.3332f, 1.2031f},
                                          {1.7738f, 1.4671f, 1.2005f, 0.9851f, 0.9276f, 0.8427f}};
    const float(*t)[6] = strong ? kStrong : kWeak;
    for (int o = 0; o < 6; ++o) {
        // Written as a negated test so that a NaN also lands in the first column.
        if (!(x > kX[0])) {
            out[o] = t[o][0];
        } else if (x >= kX[5]) {
            out[o] = t[o][5];
        } else {
            int i = 0;
            // A query on a point takes that point's column exactly.
            while (x >= kX[i + 1]) ++i;
            // x is below the last point here, so i stops at 4 and i + 1 stays in the table. For x
            // = 0.4167, f is about 0.5 and the strong row 0 gives about 10.44.
            const float f = (x - kX[i]) / (kX[i + 1] - kX[i]);
            out[o] = t[o][i] + f * (t[o][i + 1] - t[o][i]);
        }
    }
}

void AlgoMiscRidez::CalcFusioninvStdMemValue(uint32_t* sigma, float a, float b, float c, float d, float* invScaled,
                                             float* inv) {
    if (!sigma || !invScaled || !inv) return;
    const float s0 = static_cast<float>(sigma[0]) / 65536.0f, e = s0 * s0;
    for (int i = 0; i < 33; ++i) {
        const float si = static_cast<float>(sigma[i]) / 65536.0f;
        // Entry 0 is the base: its square is kept whole and only the excess over it is divided by
        // d. With a = c = 1, d = 4, a base of 1.0 and an entry of 3.0, v is sqrt(1 + 8 / 4) * 4 =
        // 6.93.
        const float v = sqrtf(e + (si * si - e) / d) * d * a * c;
        invScaled[i] = static_cast<float>(1.0 / static_cast<double>(v) / static_cast<double>(b));
        inv[i] = 1.0f / v;
    }
}

void AlgoMiscRidez::CalcMsFEYcc2YccCSC2Coeff(sBTRGGB16* g, uint16_t* out) {
    if (!g || !out) return;
    const auto inverse = [](uint16_t gain) {
        // A gain of 0 has no inverse: the largest entry stands in.
        if (gain == 0) return static_cast<uint16_t>(65535);
        // 4.12 in and out: 2048 (0.5) gives 8192 (2.0). A gain of 256 gives 65536, one past the
        // range, hence the clamp before the cast.
        const float v = roundf(static_cast<float>(4096.0 / gain * 4096.0));
        return static_cast<uint16_t>(v > 65535.0f ? 65535.0f : v);
    };
    // A 3 x 3 matrix by rows with only the diagonal set; green uses g1 alone.
    for (int i = 0; i < 9; ++i) out[i] = 0;
    out[0] = inverse(g->r), out[4] = inverse(g->g1), out[8] = inverse(g->b);
}

void AlgoMiscRidez::CalcMsFuseCSC1Coeff(sBTRGGB16* g, uint16_t* out) {
    if (!g || !out) return;
    static constexpr float kRgbToYcc[9] = {0.2603f, 0.5113f, 0.0991f,  -0.1687f, -0.3311f,
                                           0.5f,    0.5f,    -0.4187f, -0.0813f};
    const float gains[3] = {static_cast<float>(g->r), static_cast<float>(g->g1), static_cast<float>(g->b)};
    // Each column is scaled by its channel's gain. The casts go through signed integers because a
    // negative float has no defined conversion to uint16_t: -0.3311 at gain 4096 rounds to -1356
    // and is stored as 64180.
    for (int i = 0; i < 9; ++i)
        out[i] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int32_t>(roundf(gains[i % 3] * kRgbToYcc[i]))));
}
