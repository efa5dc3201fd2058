// The LTM53 scene and highlight models: zone luminance, the thumbnail's
// luma per bin, the flare measure, the scene's lightness model and the
// highlight model above it.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ltm/ltm53_compute.h"
#include "camera/algorithms/ltm/ltm53_curve_ops.h"

namespace ltm {

namespace {

constexpr int kAxis = 17;

float Level(int i) { return static_cast<float>(i) / 64.0f; }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The highlight base curve's rows at the levels (i / 16)^2.
constexpr float kBaseA[kAxis] = {0, 10, 33, 58, 84, 111, 141, 183, 223, 257, 287, 312, 334, 353, 369, 384, 396};
constexpr float kBaseB[kAxis] = {0, 101, 262, 366, 409, 408, 375, 315, 234, 149, 69, -4, -70, -129, -182, -229, -270};

}  // namespace

// A zone's luma m loses T(0) times its part above 0.2: with T(0) = 0.5 a zone at 0.6 keeps the
// share 0.8 and becomes 0.48. Lightness is looked up at the larger of that and m / w times the
// same share, capped at 1; both results are then drawn 30% towards their weighted means.
void CLTMComputeLTM53::calculateLocalLuminance(const sLtmComputeInput* in) {
    float sw = 0.0f, sl = 0.0f, sa = 0.0f;
    for (uint32_t i = 0; i < kZones; ++i) {
        const float w = in->zoneWeight[i], m = in->zoneLuma[i];
        float b = 0.0f;
        // Keeps m / w from dividing by 0. A zone without weight leaves mZoneAttenuated as it was
        // before the call; that value still picks its lightness but counts for 0 in the sums.
        if (w != 0.0f) {
            const float a = 1.0f - fmaxf(0.0f, m - 0.2f) * T(0);
            b = m / w * a;
            mZoneAttenuated[i] = m * a;
        }
        const float e = fmaxf(mZoneAttenuated[i], fminf(1.0f, b));
        mZoneLightness[i] = mDisplayMax * At65(mDisplay, e);
        sw += w;
        sl += w * mZoneLightness[i];
        sa += w * mZoneAttenuated[i];
    }
    mMeanLightness = sw > 0.0f ? sl / sw : 1.0f;
    mMeanAttenuated = sw > 0.0f ? sa / sw : 1.0f;
    for (uint32_t i = 0; i < kZones; ++i) {
        mZoneLightness[i] = 0.3f * mMeanLightness + 0.7f * mZoneLightness[i];
        mZoneAttenuated[i] = 0.3f * mMeanAttenuated + 0.7f * mZoneAttenuated[i];
    }
}

void CLTMComputeLTM53::calculateThumbnailLuma0(const sLtmComputeInput* in, const float* kernel, const float* dark,
                                               const float* darkComplement, float* out) const {
    float u[kZonePoints];
    for (int k = 0; k < 65; ++k) u[k] = Level(k);
    // A filled bin takes thumbHistC over thumbHistA, scaled from 16 bits: 131070 over 4 gives 0.5.
    // Empty bins keep their nominal level, as do entries 0 and 64.
    for (int k = 1; k < 64; ++k)
        if (in->thumbHistA[k] > 0.0f) u[k] = in->thumbHistC[k] / (in->thumbHistA[k] * 65535.0f);
    for (int k = 0; k < 64; ++k) u[k] = darkComplement[k] * fminf(u[k], Level(k)) + dark[k] * Level(k);
    u[64] = fminf(u[64], 1.0f);
    for (int k = 1; k < 65; ++k) u[k] = fmaxf(u[k], u[k - 1]);
    for (int pass = 0; pass < 6; ++pass) {
        float v[kZonePoints];
        memcpy(v, u, sizeof u);
        for (int k = 1; k < 64; ++k) u[k] = kernel[0] * v[k - 1] + kernel[1] * v[k] + kernel[2] * v[k + 1];
    }
    memcpy(out, u, sizeof u);
}

void CLTMComputeLTM53::calculateSceneFlare(const float* levels, const float* hist, int bins, const int* channels,
                                           float threshold, float cap, float* flare, float* ratio, float* p99) {
    const float* h3 = hist + channels[3] * bins;
    float total = 0.0f;
    for (int k = 0; k < bins; ++k) total += h3[k];
    const float target = 0.99f * total;
    float p = 0.0f, before = 0.0f, s = 0.0f;
    // Runs one step past the last bin so that the full sum is tested too, with a break ahead of
    // reading h3[bins]. Two bins of 50 give the target 99, crossed at 1 + 49 / 50 = 1.98, so *p99
    // is 0.99. An empty histogram stops at k = 0 with p = 0, before 0 / 0 can arise.
    for (int k = 0; k <= bins; ++k) {
        if (s >= target) {
            p = k == 0 ? 0.0f : static_cast<float>(k - 1) + (target - before) / (s - before);
            break;
        }
        if (k == bins) break;
        before = s;
        s += h3[k];
    }
    *p99 = p / static_cast<float>(bins);
    const int m = static_cast<int>(roundf(fminf(cap, fmaxf(1.0f, roundf(*p99 * cap)))));
    const int tail = m < 85 ? m : 85;
    float d[86] = {}, e[86] = {};
    for (int k = 1; k <= tail; ++k) {
        d[k] = d[k - 1];
        for (int c = 0; c < 3; ++c) d[k] += hist[channels[c] * bins + k - 1];
        // d sums the three channels' bins and e sums d in turn: counts 1, 2, 3 give d = 1, 3, 6
        // and e = 1, 4, 10.
        e[k] = e[k - 1] + d[k];
    }
    const float step = levels[1] - levels[0];
    // The bins / 64 below is an integer division, so bins has to be at least 64; with 256 bins a
    // position of 12 bins becomes 3.
    const float x1 = LevelWhere(d, tail + 1, threshold, step), x2 = LevelWhere(e, tail + 1, threshold, step);
    *ratio = x1 > 0.0f ? 0.85f * fminf(1.0f, x2 / x1) : 0.0f;
    *flare = fminf(x2 * static_cast<float>(bins), cap) / static_cast<float>(bins / 64);
}

void CLTMComputeLTM53::calculateSceneModel(float sceneScale, float offset, float binWidth, float gain,
                                           const sLtmComputeInput* in, const float* thumbLuma, float* sceneModel,
                                           float* sceneModel2, float* axis, float* response, float binShift,
                                           float brightness) const {
    float p[kLocalBins], q[kLocalBins];
    for (uint32_t i = 0; i < kLocalBins; ++i)
        p[i] = powf(Level(static_cast<int>(i) + 1), 2.0f / 7.0f) - powf(Level(static_cast<int>(i)), 1.0f / T(9));
    // Saved first, because the loop's first pass overwrites p[0].
    const float p0 = p[0];
    const float a = fmaxf(0.0f, 1.5f * brightness - 0.5f);
    float sum = 0.0f;
    for (uint32_t i = 0; i < kLocalBins; ++i) {
        p[i] = fminf(p[i] / p0, in->thumbHistB[i]);
        q[i] = a * in->thumbHistB[i] + (1.0f - a) * p[i];
        sum += q[i];
    }
    // The bins are filled up to a floor of 0.5 that grows with clipping: a clipped share of 0.2
    // makes it 0.6, so a sum of 0.5 leaves 0.1 to spread by kTailModel.
    const float deficit = fmaxf(0.0f, 1.0f - 0.5f * (1.0f - in->clippedShare) - sum);
    for (uint32_t i = 0; i < kLocalBins; ++i) q[i] += deficit * kTailModel[i];
    const float g1 = fmaxf(1.0f, gain), c = 1.0f / 4096.0f;
    // Makes gain * l^eps equal 1/4096 at l = 1/16 for a gain of 1 or more. Gain 1 gives 3, where l
    // * l leads and the axis ends at 1; gain 8 gives 3.75 and an axis up to 8.
    const float eps = 3.0f * logf(c / g1) / logf(c);
    for (int i = 0; i < kAxis; ++i) {
        const float l = static_cast<float>(i) / 16.0f;
        axis[i] = fmaxf(gain * powf(l, eps), l * l);
        float r = 0.0f;
        for (uint32_t j = 0; j < kLocalBins; ++j)
            if (q[j] > 0.0f)
                r += q[j] * LightnessDifference(sceneScale * axis[i] + offset,
                                                offset + (static_cast<float>(j) + 1.0f - binShift) * binWidth);
        response[i] = r;
    }
    const auto R = [&](float x) { return AtAxis(axis, response, kAxis, x); };
    for (int i = 0; i < 64; ++i) {
        sceneModel2[i] = R(Level(i + 1)) - R(Level(i));
        sceneModel[i] = R(gain * Level(i + 1)) - R(gain * Level(i));
        const float d = fabsf(R(gain * thumbLuma[i + 1]) - R(gain * thumbLuma[i]));
        // Raised to the thumbnail's difference, but at most threefold: 0.1 against d = 0.5 becomes
        // 0.3, against 0.2 becomes 0.2.
        sceneModel[i] = fmaxf(sceneModel[i], fminf(3.0f * sceneModel[i], d));
    }
}

void CLTMComputeLTM53::calculateHighlightSceneModel(float sceneScale, float v, float a0, float gain, float clippedShare,
                                                    float gain2, float netRatio, float* sceneModel,
                                                    float* highlightModel, float* highlightExcess) const {
    const float alpha = (178.4236f / (sceneScale + 12.1314f) + 184.3381f) / 1024.0f;
    const float beta = (-285.5299f / (sceneScale + 10.5532f) + 3.1761f) / 1024.0f;
    float g[kAxis], levels[kAxis], h[kZonePoints];
    for (int i = 0; i < kAxis; ++i) {
        g[i] = alpha * kBaseA[i] + beta * kBaseB[i];
        levels[i] = static_cast<float>(i * i) / 256.0f;
    }
    for (int j = 0; j < 65; ++j) {
        const float x = Level(j) * gain / 8.0f;
        h[j] = x > 1.0f ? g[16] * powf(x, 0.25f) : (x <= 0.0f ? g[0] : AtAxis(levels, g, kAxis, x));
    }
    if (gain < 1.0f) {
        // This is g at 1/8: levels[5] is 25/256 and levels[6] 36/256, so 32/256 lies 7/11 of the
        // way. The curve for gain 1 ends there, and the blend below pins h[64] to it for smaller
        // gains.
        const float c = g[5] + (g[6] - g[5]) * 0.6363636f;
        for (int j = 1; j < 65; ++j) {
            const float u = Level(j);
            h[j] = (1.0f - u * u) * h[j] + u * u * u * c;
        }
    }
    for (int j = 0; j < 64; ++j) highlightExcess[j] = h[j + 1] - h[j];
    if (gain > 8.0f) {
        // The bin where x reaches 1, 32 for gain 16. It is at least 1 because n0 - 1 is read
        // below; at 64 the division by 64 - n0 would fail, hence the test.
        const int n0 = static_cast<int>(fmaxf(1.0f, floorf(8.0f / gain * 64.0f)));
        if (n0 < 64) {
            for (int j = n0; j < 64; ++j) {
                const float t = (gain / 32.0f - 0.25f) * static_cast<float>(j - n0 + 1) / static_cast<float>(64 - n0);
                highlightExcess[j] = 0.285f / powf(t + 0.25f, 1.25f);
            }
            // Joins the tail to bin n0 - 1 without a step; k has to be taken before the loop
            // changes highlightExcess[n0].
            const float k = highlightExcess[n0 - 1] / highlightExcess[n0];
            for (int j = n0; j < 64; ++j) highlightExcess[j] *= k;
        }
    }
    const float s = fminf(a0, 1.0f) * (1.0f - clippedShare);
    for (int j = 0; j < 64; ++j) {
        // The scene model moves first and the highlight model works on the gap that is left. With
        // a0 = 0.5, v = 1 and no clipping, 0.2 against an excess of 0.6 rises to 0.4, and the
        // highlight model is 0.4 + 0.5 * 0.2 = 0.5.
        sceneModel[j] += s * fmaxf(0.0f, highlightExcess[j] - sceneModel[j]);
        highlightModel[j] = v * sceneModel[j] + a0 * fmaxf(0.0f, highlightExcess[j] - sceneModel[j]);
    }
    if (gain2 > 1.0f) {
        float w[kLocalBins];
        Window(Clamp(fmaxf(1.0f, 64.0f * fminf(1.0f, 0.18f / netRatio)), 0.0f, 64.0f), w, 64);
        for (int j = 0; j < 64; ++j) {
            sceneModel[j] *= 1.0f + (gain2 - 1.0f) * w[j];
            highlightModel[j] *= 1.0f + (gain2 - 1.0f) * w[j];
        }
    }
}

}  // namespace ltm
