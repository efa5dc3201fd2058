/*
 * Steers one HDR exposure value a frame, a ratio or a bias, by how many pixels the tone curve
 * pushes near or into clipping. BuildEndHist sums the histogram bands, then Process picks a search
 * by mode; the search scores the sums into a signed counter and moves the value once the counter
 * reaches a limit. Scoring overwrites the sums with their fourth roots, so each scored frame needs
 * a fresh BuildEndHist. Property writes set the ranges, limits and requests that the next Process
 * reads, and Process spends the start and reset requests at its end.
 */
#include "camera/algorithms/tone/hdr_exposure_ratio.h"

#include <math.h>

#include "camera/foundation/records/frame_meta.h"

namespace tonecurve {

namespace {

// Entry i is 2^(i/8): entry 8 is 2.0 and entry 16 is 4.0, where mBiasMax stops the climb.
constexpr float kStepTable[CAEHdrExposureRatio::kSteps] = {
    1.0f,    1.0905f, 1.1892f, 1.2968f, 1.4142f, 1.5422f, 1.6818f, 1.834f,  2.0f,    2.181f,  2.3784f, 2.5937f, 2.8284f,
    3.0844f, 3.3636f, 3.668f,  4.0f,    4.362f,  4.7568f, 5.1874f, 5.6569f, 6.1688f, 6.7272f, 7.336f,  8.0f};
// The up and down factors leave a gap in which the counter rests: here from 0.36 / 1.2 = 0.3 to
// 0.36 * 1.1 = 0.396.
constexpr CAEHdrExposureRatio::sScoreSet kRatioSet = {
    {0.29835f, 0.16013f, -0.09528f, 0.65193f, 0.51854f, 0.36083f}, 0.018096f, 0.36f, 1.1f, 1.2f, 0.5f, 254};
constexpr CAEHdrExposureRatio::sScoreSet kBiasSet = {
    {-0.45963f, 0.3119f, -0.062908f, 0.87485f, -0.18034f, 0.26814f}, -0.029948f, 0.35f, 1.03f, 1.03f, 0.0f, 253};
constexpr float kRatioCeiling = 8.0f, kResetCeiling = 7.5f, kStepUp = 1.02f, kStepDown = 0.99f;
constexpr float kLuxLow = 500.0f, kLuxHigh = 1000.0f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float Min(float a, float b) { return a < b ? a : b; }
float Max(float a, float b) { return a > b ? a : b; }
// Going through int32_t keeps a negative score defined, which a direct cast to uint16_t would not:
// -0.03 becomes -7, stored as 65529.
uint16_t Q8(float v) { return static_cast<uint16_t>(static_cast<int32_t>(v * 256.0f)); }

}  // namespace

sHdrFrame HdrFrameOf(const sMetaData& meta) {
    sHdrFrame f{};
    f.lux = meta.lux;
    f.ratioWord = meta.hdrRatio;
    f.bracketing[0] = meta.aeBracketing & 1;
    f.bracketing[1] = (meta.aeBracketing >> 1) & 1;
    f.cropWidth = meta.crop[2];
    f.cropHeight = meta.crop[3];
    return f;
}

CAEHdrExposureRatio::CAEHdrExposureRatio(const char* name, CObject* parent) : CObject(name, parent), mSet(kRatioSet) {}

void CAEHdrExposureRatio::Initialize() {
    // With mLastOut at 0 the first result counts as changed, since a value of 1.0 or more is at
    // least 256.
    mFirstScore = 1;
    mStart = 1;
    mLastOut = 0;
}

// The levels are the clip code and one code below it, of 255: the clipped
// band from the last entry under the clip level, the near band from the
// last under the near level up to two bins short of it. A curve that
// never reaches the clip level has no bands.
void CAEHdrExposureRatio::BuildEndHist(const sRGBHistStats* stats, const sToneCurveMetaData* curve) {
    if (!stats || !curve) return;
    for (float& s : mSums) s = 0;
    // Both sides are scaled by 255 so nothing is rounded: clip 254 puts the clip level at 254 *
    // 257 = 65278 and the near level at 65021.
    const int64_t C = static_cast<int64_t>(mSet.clip) * 65535;
    int j = -1;
    for (int i = 0; i < static_cast<int>(kGammaEntries); ++i)
        if (static_cast<int64_t>(curve->curve[i]) * 255 < C) j = i;
    if (j < 0 || j >= static_cast<int>(kBins)) return;
    int k = j + 1;  // none: no near band
    for (int i = j; i >= 0; --i)
        if (static_cast<int64_t>(curve->curve[i]) * 255 < C - 65535) {
            k = i;
            break;
        }
    for (int c = 0; c < 3; ++c) {
        for (int b = j; b < static_cast<int>(kBins); ++b) mSums[2 * c + 1] += static_cast<float>(stats->bins[c][b]);
        for (int b = k; b <= j - 2; ++b) mSums[2 * c] += static_cast<float>(stats->bins[c][b]);
    }
}

// A crop of no pixels has no share of any band: the sums count 0.
void CAEHdrExposureRatio::calcDirectionCounter(const sHdrFrame& f) {
    float score = mSet.intercept;
    for (int i = 0; i < 6; ++i) {
        const float share = f.cropWidth && f.cropHeight
                                ? mSums[i] / static_cast<float>(f.cropWidth) / static_cast<float>(f.cropHeight)
                                : 0.0f;
        // The root lifts small shares: 0.0001 of the crop counts as 0.1. A fully clipped crop has
        // three clipped roots of 1 and scores 0.018096 + 0.16013 + 0.65193 + 0.36083 = 1.191 with
        // the ratio set.
        mSums[i] = powf(share, 0.25f);
        score += mSet.weight[i] * mSums[i];
    }
    mRaw = score;
    if (mFirstScore) {
        mSmoothed = mRaw;
        mFirstScore = 0;
    } else {
        // Alpha weighs the past, not the new score: 0.5 averages the two and 0 takes the raw
        // score.
        mSmoothed = mRaw * (1.0f - mSet.alpha) + mSet.alpha * mSmoothed;
    }
    if (mSmoothed >= mSet.target * mSet.up)
        mCounter = static_cast<int16_t>(mCounter + 1 < mUpLimit ? mCounter + 1 : mUpLimit);
    else if (mSmoothed <= mSet.target / mSet.down)
        mCounter = static_cast<int16_t>(mCounter - 1 > -mDownLimit ? mCounter - 1 : -mDownLimit);
}

void CAEHdrExposureRatio::RestartScore() {
    mSmoothed = 0;
    mCounter = 0;
    mFirstScore = 1;
}

float CAEHdrExposureRatio::LuxTarget(float lux) const {
    if (lux >= kLuxHigh) return mRatioMax;
    if (lux <= kLuxLow) return mRatioMin;
    return mRatioMin + (lux - kLuxLow) * (mRatioMax - mRatioMin) / (kLuxHigh - kLuxLow);
}

void CAEHdrExposureRatio::searchOptExposureRatio(const sHdrFrame& f, sAEHDRExposureOutputMeta* out) {
    out->mode = kModeRatio;
    const float r0 = Max(Min(f.ratioWord / 256.0f, mRatioMax), mRatioMin);
    if (mStart) mRatio = r0;
    // A rise needs the ratio at entry to be at most two up-steps above the frame's own, so the
    // search cannot run ahead of the exposure in use.
    const float e = mRatio, g = r0 * kStepUp * kStepUp;
    // A pinned range wins over reset and hold.
    if (mRatioMin == mRatioMax) {
        mRatio = mRatioMax;
        RestartScore();
    } else if (mReset && f.frameType != kReprocessed) {
        // For a reprocessed frame a waiting reset is passed over, and the normal search runs
        // unless held.
        RestartScore();
        mRatio = mResetValue;
    } else if (!mHold) {
        calcDirectionCounter(f);
        const float T = LuxTarget(f.lux);
        if (mRatio > T) {
            // The fall needs no counter and is floored at the minimum, not at the target, so it
            // can land just under T: 4.52 falls to 4.475 for a target of 4.5.
            mRatio = Max(mRatioMin, mRatio * kStepDown);
            mCounter = 0;
        } else if (e <= g && mRatio < T && mCounter >= mUpLimit) {
            mRatio = Min(T, mRatio * kStepUp);
            mCounter = 0;
        } else if ((f.bracketing[0] || f.bracketing[1]) && mCounter <= -mDownLimit && mRatio > mRatioMin) {
            mRatio = Max(mRatioMin, mRatio * kStepDown);
            mCounter = 0;
        }
    }
    const uint16_t v = static_cast<uint16_t>(mRatio * 256.0f);
    // Past the bound the result is reported as changed even when the value repeats.
    out->changed = e > g || v != mLastOut;
    out->value = mLastOut = v;
}

// A step that would leave the table is not taken.
void CAEHdrExposureRatio::searchOptAEBais(const sHdrFrame& f, sAEHDRExposureOutputMeta* out) {
    out->mode = kModeBias;
    // Loaded again on each call, so alpha and target property writes do not last in this mode.
    mSet = kBiasSet;
    if (mStart) mBias = Max(Min(f.biasWord / 256.0f, mBiasMax), mBiasMin);
    if (mReset && f.frameType != kReprocessed) {
        RestartScore();
        mBias = mResetValue;
    } else if (!mHold) {
        calcDirectionCounter(f);
        int step = 0;
        if (mCounter >= mUpLimit && mBias < mBiasMax) step = 1;
        else if (mCounter <= -mDownLimit && mBias > mBiasMin) step = -1;
        const int index = mIndex + step;
        if (step && index >= 0 && index < static_cast<int>(kSteps)) {
            mIndex = static_cast<uint16_t>(index);
            mBias = kStepTable[mIndex];
            mCounter = 0;
        }
    }
    const uint16_t v = static_cast<uint16_t>(mBias * 256.0f);
    out->changed = v != mLastOut;
    out->value = mLastOut = v;
}

int CAEHdrExposureRatio::Process(const sHdrFrame& f, sAEHDRExposureOutputMeta* out) {
    if (!out) return 0;
    if (mMode == kModeRatio) searchOptExposureRatio(f, out);
    else if (mMode == kModeBias) searchOptAEBais(f, out);
    // Must be worked out before mReset is cleared below, because a waiting reset makes the frame
    // count as not held.
    out->held = mHold && mReset != 1;
    out->alpha = Q8(mSet.alpha);
    out->smoothed = Q8(mSmoothed);
    out->target = Q8(mSet.target);
    mStart = 0;
    mReset = 0;
    return 0;
}

int CAEHdrExposureRatio::Process(const sMetaData* meta, sAEHDRExposureOutputMeta* out) {
    return meta ? Process(HdrFrameOf(*meta), out) : 0;
}

void CAEHdrExposureRatio::PropertyWrite(uint32_t id, uint32_t value) {
    const float v = static_cast<float>(value) / 256.0f;
    switch (id) {
        case 2561: mHold = 1; break;
        case 2562: mHold = 0; break;
        case 2563:
            mReset = 1;
            mResetValue = 1.0f;
            break;
        case 2577: mUpLimit = static_cast<int16_t>(value & 0xFFFF); break;
        case 2578: mDownLimit = static_cast<int16_t>(value & 0xFFFF); break;
        // Each end is clamped to the other, so the order of writes matters: from a range of 1 to
        // 2, a minimum of 4 gives 2 unless the maximum is raised first.
        case 2593: mRatioMin = Min(Max(v, 1.0f), mRatioMax); break;
        case 2594: mRatioMax = Max(Min(v, kRatioCeiling), mRatioMin); break;
        case 2625: mSet.alpha = Min(v, 1.0f); break;
        case 2626: mSet.target = Min(v, 1.0f); break;
        case 2641:
            mReset = 1;
            mResetValue = Clamp(v, 1.0f, kResetCeiling);
            break;
        case 2656: mMode = value; break;
        default: break;
    }
}

void CAEHdrExposureRatio::PropertyRead(uint32_t id, uint32_t* out) const {
    if (!out) return;
    if (id == 2642) *out = static_cast<uint32_t>(mRatio * 256.0f);
}

}  // namespace tonecurve
