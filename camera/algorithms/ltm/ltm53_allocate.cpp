// The LTM53 tone allocation: a histogram's share of the display range per
// bin, as a tone curve or as the allocation itself, and the global LUT with
// its digital-flash shaping.
#include <math.h>
#include <string.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/algorithms/ltm/ltm53_compute.h"
#include "camera/algorithms/ltm/ltm53_curve_ops.h"
#include "camera/algorithms/ltm/ltm53_tone_alloc.h"
#include "framework/log/logger.h"

namespace ltm {

namespace {

constexpr int kBins = 64;
constexpr float kOnes[kBins] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// The weights add up to 1, so smoothing a flat stretch leaves it at its level.
constexpr float kFlashKernel[3] = {0.28715f, 0.4257f, 0.28715f};

// A NaN fails both comparisons and comes back unchanged; FlashLut relies on this when it tests
// beta after clamping.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

float Dot(const float* a, const float* b) {
    float s = 0.0f;
    for (int i = 0; i < kBins; ++i) s += a[i] * b[i];
    return s;
}

// The lifted global curve at i / 256: the line 1.9 x up to where it meets
// 1 - (1 - x)^2, to six decimals.
float LiftedGtc(uint32_t i) {
    // The two branches meet at x = 0.1, so entries up to 25 lie on the line and those from 26 on
    // the parabola.
    const double x = static_cast<double>(i) / 256.0;
    const double v = fmin(1.9 * x, 1.0 - (1.0 - x) * (1.0 - x));
    return static_cast<float>(floor(v * 1e6 + 0.5) / 1e6);
}

// f (65 samples) at v, its entry 63 at or beyond 63/64.
float At65Below(const float* f, float v) { return v >= 63.0f / 64.0f ? f[63] : At65(f, v); }

void Dump(float top, float used, float q, float mid, bool hlg, float luma, float light, const float* window, float m,
          float dark, float lambda, const float* a1, const float* model, const float* h, const float* ceilings,
          const float* hist) {
    CLogger::Print("displayRange=%f rangeSeg2=%f\n", static_cast<double>(top), static_cast<double>(used));
    CLogger::Print("nEV0=%f nMinusRange=%f npad=%f HDROn=%d nlum=%f hmax=%f\n", static_cast<double>(q),
                   static_cast<double>(2.0f * q), static_cast<double>(mid), hlg ? 1 : 0, static_cast<double>(luma),
                   static_cast<double>(light));
    CLogger::Print("minPerc=%f flatScore=%f minCeilScale=%f\n", static_cast<double>(window ? m : -1.0f),
                   static_cast<double>(dark), static_cast<double>(window ? lambda : -1.0f));
    if (window) {
        CLogger::Print("No. minCeiling histAllocSeg2 sceneModel histIn histCeilingIn histogram\n");
        for (int i = 0; i < kBins; ++i)
            CLogger::Print(" %02d %10f %13f %10f %6f %13f %9f\n", i, static_cast<double>(window[i]),
                           static_cast<double>(a1[i]), static_cast<double>(model[i]), static_cast<double>(h[i]),
                           static_cast<double>(ceilings[i]), static_cast<double>(hist[i]));
        return;
    }
    CLogger::Print("No. histAllocSeg2 sceneModel histIn histCeilingIn histogram\n");
    for (int i = 0; i < kBins; ++i)
        CLogger::Print(" %02d %13f %10f %6f %13f %9f\n", i, static_cast<double>(a1[i]), static_cast<double>(model[i]),
                       static_cast<double>(h[i]), static_cast<double>(ceilings[i]), static_cast<double>(hist[i]));
}

}  // namespace

// The clipped and smoothed histogram becomes a wanted share h per bin. An optional high band and
// an optional window floor claim part of the range first, as a1, and scaleToFitRange then shares
// out the range up to top. The running sum of share times model is the curve. Either output may be
// null, and so may window; remap is read only for a curve with useRemap set.
void CLTMComputeLTM53::allocateTone(float* curveOut, float* allocationOut, const float* hist, const float* ceilings,
                                    const float* window, const float* model, const float* kernel, const float* remap,
                                    float zoneLightness, float zoneLuma, float exponentMix, float gain,
                                    float darkStrength, bool useRemap, float topLevel, float clipLimit, bool hlg,
                                    float midGreyBin) const {
    float h[kBins];
    for (int i = 0; i < kBins; ++i) h[i] = fminf(hist[i], clipLimit);
    const int passes = static_cast<int>(T(2));
    smoothHistogramMiddle(h, h, kBins, kernel, passes, true);
    // A bin holding 1/64 of the histogram becomes 1, as does a fuller one, and 1/128 becomes 0.5.
    // The small floor keeps the base of the powf below above 0.
    for (int i = 0; i < kBins; ++i) h[i] = Clamp(64.0f * h[i], 1e-10f, 1.0f);
    smoothHistogramMiddle(h, h, kBins, kernel, passes, !hlg);
    float top = mDisplayMax;
    // A full last bin lowers the top: with T(11) = 0.8 and h[63] = 0.5 it is 0.9 of mDisplayMax,
    // then capped at topLevel. This must read h[63] before the powers below change it.
    if (T(11) < 1.0f) top = fminf(mDisplayMax * (1.0f - (1.0f - T(11)) * h[63]), topLevel);
    const float q = fminf(64.0f / gain, 64.0f);
    for (int i = 0; i < kBins; ++i) {
        // The exponent moves from exponentMix to T(1) between bins q and 3q. A gain of 4 gives q =
        // 16, so u is 0 at bin 15, 0.5 at bin 31 and 1 at bin 47.
        const float u = fminf(1.0f, fmaxf(0.0f, static_cast<float>(i + 1) - q) / (2.0f * q));
        h[i] = powf(h[i], (1.0f - u) * exponentMix + T(1) * u);
    }
    float w3[kBins];
    Window(q, w3, kBins);
    if (hlg) {
        // Without the parameter maths the mid-grey blend starts at bin 0.
        AlgoMisc* misc = AlgoMisc::mpInstance;
        float wp = misc ? misc->histogramPercentile(hist, kBins, 0.18f) : 0.0f;
        wp = wp > 0.0f ? fminf(wp, 64.0f) : 0.0f;
        const int at = static_cast<int>(fminf(floorf(wp), 63.0f));
        const float x = fminf(1.0f, hist[at]), u = fmaxf(0.0f, fminf(wp, midGreyBin));
        const int end = static_cast<int>(ceilf(u));
        for (int j = 0; j < end && j < kBins; ++j) w3[j] = (1.0f - x) * ceilings[j] + x * (window ? window[j] : 0.0f);
        const int j = end - 1 > 0 ? (end - 1 < kBins ? end - 1 : kBins - 1) : 0;
        // The last blended bin is covered only in part: u = 10.3 gives end = 11 and phi = 0.3, so
        // bin 10 takes 0.3 of the blend and 0.7 of its ceiling. A whole u gives phi = 1 and
        // changes nothing.
        const float phi = u + 1.0f - static_cast<float>(end);
        w3[j] = phi * w3[j] + (1.0f - phi) * ceilings[j];
    }
    float ah[kBins] = {};
    if (zoneLuma < 1.0f) {
        float wh[kBins], ch[kBins], bh[kBins];
        HighBand(Clamp(64.0f * zoneLuma, 0.0f, 64.0f), wh);
        for (int i = 0; i < kBins; ++i) {
            ch[i] = fminf(wh[i], ceilings[i]);
            bh[i] = fminf(h[i], ch[i]);
        }
        scaleToFitRange(ah, ch, bh, model, fmaxf(top - zoneLightness, 0.0f), wh, 0.0f, nullptr);
    }
    float a1[kBins], m = 0.0f, lambda = 0.0f;
    memcpy(a1, ah, sizeof a1);
    if (window) {
        for (int i = 0; i < kBins; ++i) h[i] = fmaxf(h[i], window[i]);
        m = Dot(window, model);
        // Before darkStrength the window may claim at most half the range: m = 3 with top = 2
        // gives a factor of 1/3. An m near 0 gives no floor, which avoids the division.
        lambda = fabsf(m) >= 1.0f / 8388608.0f ? fminf(top / 2.0f, m) / m * darkStrength : 0.0f;
        for (int i = 0; i < kBins; ++i) a1[i] = fmaxf(lambda * window[i], ah[i]);
    }
    float used = Dot(a1, model);
    if (!isfinite(used))
        Dump(top, used, q, midGreyBin, hlg, zoneLuma, zoneLightness, window, m, darkStrength, lambda, a1, model, h,
             ceilings, hist);
    // The claims must not exceed the range, so they shrink by one factor that keeps their
    // proportions.
    if (used > top) {
        for (float& v : a1) v *= top / used;
        used = top;
    }
    float r[kBins], c[kZonePoints];
    scaleToFitRange(r, ceilings, h, model, top, w3, used, a1);
    c[0] = 0.0f;
    for (int i = 0; i < kBins; ++i) c[i + 1] = c[i] + r[i] * model[i];
    for (float& v : c) v = fminf(v, top);
    // The shares are taken back from the capped curve rather than from r, so a bin cut off at top
    // reports what it really got.
    if (allocationOut)
        for (int i = 0; i < kBins; ++i) allocationOut[i] = model[i] != 0.0f ? (c[i + 1] - c[i]) / model[i] : 0.0f;
    if (!curveOut) return;
    // The divisor is mDisplayMax and not top, so a lowered top leaves the curve ending below 1.
    for (int i = 0; i < 65; ++i) curveOut[i] = c[i] / mDisplayMax;
    if (!useRemap) return;
    int i = 0;
    // The three loops share i and count on a curve that does not fall: entries at 0, those
    // between, then those at 1 or above. Entry 0 is pinned back to 0 afterwards, whatever remap[0]
    // holds.
    for (; i < 65 && curveOut[i] <= 0.0f; ++i) curveOut[i] = remap[0];
    for (; i < 65 && curveOut[i] < 1.0f; ++i) curveOut[i] = At65(remap, curveOut[i]);
    for (; i < 65; ++i) curveOut[i] = remap[64];
    for (int k = 0; k < 65; ++k) curveOut[k] = Clamp(curveOut[k], 0.0f, 1.0f);
    curveOut[0] = 0.0f;
}

void CLTMComputeLTM53::calculateGlobalLUTandModifySceneModels(const sLtmComputeInput* in, float gainG,
                                                              float exponentMix, float darkStrength, bool digitalFlash,
                                                              sLtmComputeOutput* out, float* sceneModel,
                                                              const float* sceneModel2, float* highlightModel,
                                                              float midGreyLevel, float binCap, float topLevel,
                                                              float clipLimit, bool hlg, float flashLift) {
    for (uint32_t i = 0; i < kCurvePoints; ++i) out->globalLut[i] = static_cast<float>(i) / 256.0f;
    if (digitalFlash)
        FlashLut(in, gainG, exponentMix, darkStrength, out, sceneModel, sceneModel2, highlightModel, midGreyLevel,
                 binCap, topLevel, clipLimit, hlg, flashLift);
    // For a negative flashLift FlashLut returns before its own remap step, so this copy is what
    // sets mOutputRemap.
    if (flashLift < 0.0f) memcpy(mOutputRemap, mInverseDisplay, sizeof mOutputRemap);
    out->validFlags |= kValidLut;
}

namespace {

// The running sums of a 64-bin model, normalised to end at 1 (false when
// they do not rise: nothing to normalise).
bool NormalisedSums(const float* model, float s[kZonePoints]) {
    s[0] = 0.0f;
    for (int k = 0; k < kBins; ++k) s[k + 1] = s[k] + model[k];
    if (!(s[64] > 0.0f)) return false;
    // The divisor s[64] is itself the last element divided, so the loop has to run upwards;
    // otherwise the rest would be divided by 1.
    for (int k = 0; k < 65; ++k) s[k] /= s[64];
    return true;
}

}  // namespace

// Builds a power-law LUT, bends both models in place to follow it, and then replaces the LUT's
// dark part with the flash curve from allocateTone. The order matters, because the join is found
// on the sums of the already changed sceneModel. A lift of 0 or more is applied last, to the LUT
// and to mOutputRemap.
void CLTMComputeLTM53::FlashLut(const sLtmComputeInput* in, float gainG, float exponentMix, float darkStrength,
                                sLtmComputeOutput* out, float* sceneModel, const float* sceneModel2,
                                float* highlightModel, float midGreyLevel, float binCap, float topLevel,
                                float clipLimit, bool hlg, float flashLift) {
    float r[kBins], w[kBins], curve[kZonePoints];
    r[0] = 0.0f;
    for (int k = 0; k + 1 < kBins; ++k) r[k + 1] = r[k] + sceneModel2[k];
    const float pBin = fminf(64.0f * LevelWhere(r, kBins, midGreyLevel, 1.0f / 64.0f), binCap);
    Window(pBin, w, kBins);
    allocateTone(curve, nullptr, in->thumbHistB, kOnes, w, sceneModel2, kFlashKernel, mInverseDisplay, mMeanLightness,
                 mMeanAttenuated, exponentMix, gainG, darkStrength, true, topLevel, clipLimit, hlg, pBin);
    const float k1 = fminf(1.0f, 11.52f / gainG);
    // Entry 19.2 of 64 is the display curve at 0.3.
    const float y3 = mDisplayMax * (mDisplay[19] + 0.20000076f * (mDisplay[20] - mDisplay[19]));
    float beta = 1.0f;
    if (y3 < sceneModel[0]) {
        const float ad = At65Below(mInverseDisplay, k1 * y3 / mDisplayMax);
        const float ae = At65Below(mInverseDisplay, y3 / sceneModel[0] * y3 * k1 / mDisplayMax);
        beta = Clamp(logf(ad) / logf(ae), 0.5f, 1.0f);
        if (!isfinite(beta)) beta = 1.0f;
    }
    // Although beta may fall to 0.5, it counts as at least 0.9 here. With beta and mFlashLight at
    // 1 the power is 1.2 up to a gain of 4 and falls to 0.96 from a gain of 8.
    const float power =
        fmaxf(0.9f, beta) * 1.2f * (1.0f - 0.2f * fminf(1.0f, fmaxf(0.0f, gainG - 4.0f) / 4.0f) * mFlashLight);
    for (uint32_t i = 0; i < kCurvePoints; ++i) out->globalLut[i] = powf(static_cast<float>(i) / 256.0f, power);
    float s[kZonePoints], y[kZonePoints];
    if (NormalisedSums(sceneModel, s)) {
        float yd[kZonePoints];
        for (int k = 0; k < 65; ++k) {
            const float z = LevelWhere(out->globalLut, kCurvePoints, At65(mInverseDisplay, s[k]), 1.0f / 256.0f);
            yd[k] = At65(mDisplay, z);
        }
        for (int k = 0; k < kBins; ++k) {
            // A bin of no model share keeps its entries (the slope has no run).
            const float run = s[k + 1] - s[k];
            // A bin's run is its share of the old total, so multiplying by new run over old makes
            // the model's sums follow yd.
            const float slope = run > 0.0f ? (yd[k + 1] - yd[k]) / run : 1.0f;
            sceneModel[k] *= slope;
            highlightModel[k] *= slope;
        }
    }
    if (NormalisedSums(sceneModel, s)) {
        for (int k = 0; k < 65; ++k) y[k] = At65(mInverseDisplay, s[k]);
        const float g = At65(y, k1 / 64.0f);
        // The join is snapped down to a LUT entry and lies at 128 or lower, so at most the lower
        // half is replaced.
        const int t = static_cast<int>(floorf(fminf(g, 0.5f) * 256.0f));
        const float n = static_cast<float>(t) / 256.0f;
        const float lv = At257(out->globalLut, n);
        const float aj = gainG * LevelWhere(y, kBins, n, 1.0f / 64.0f);
        const float m = At65Below(curve, aj);
        for (int u = 0; u < t; ++u) {
            const float sigma = LevelWhere(y, kBins, static_cast<float>(u) / 256.0f, 1.0f / 64.0f);
            // Scaling by lv / m makes the flash curve meet the LUT at the join: lv = 0.3 and m =
            // 0.6 halve it. The test against 1 / gainG keeps the lookup position below 1.
            const float v = sigma <= 0.0f ? curve[0] : (sigma < 1.0f / gainG ? At65(curve, sigma * gainG) : curve[64]);
            // A flash curve of 0 where the LUT joins it leaves the dark part unscaled.
            out->globalLut[u] = m > 0.0f ? v * (lv / m) : v;
        }
    }
    if (flashLift < 0.0f) return;
    float lam[kCurvePoints];
    for (uint32_t i = 0; i < kCurvePoints; ++i)
        lam[i] = flashLift * LiftedGtc(i) + (1.0f - flashLift) * static_cast<float>(i) / 256.0f;
    // The blend may round to just off 1 at the end, so the last entry is set exactly.
    lam[256] = 1.0f;
    // The remap goes through lam backwards and the LUT goes through it forwards, so both must use
    // the same lam.
    for (int k = 0; k < 65; ++k) mOutputRemap[k] = LevelWhere(lam, kCurvePoints, mInverseDisplay[k], 1.0f / 256.0f);
    for (uint32_t i = 0; i < kCurvePoints; ++i) out->globalLut[i] = At257(lam, out->globalLut[i]);
}

}  // namespace ltm
