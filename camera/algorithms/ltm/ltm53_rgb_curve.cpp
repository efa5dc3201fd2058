/*
 * Builds the RGB tone curve and adapts the global LUT to it by composing, reflecting and inverting
 * sampled curves. generateRGBToneCurve shapes a gamma curve around a flare knee, then moves both
 * curves into the domain of a highlight shoulder, so the RGB curve expects input that has passed
 * the rewritten LUT. modifyGlobalCurvesForHLGEncoding works in place on that pair and must follow
 * it, once, because a second call would apply the pre-curve again. BypassRGBCurve needs neither.
 */
#include "camera/algorithms/ltm/ltm53_rgb_curve.h"

#include "camera/algorithms/ltm/ltm53_curve_ops.h"

#include <math.h>
#include <string.h>

namespace ltm {

// Rises throughout from 0 to 65535; Transplant inverts it and relies on it never falling.
const uint16_t kGpre[kCurvePoints] = {
    0,     241,   407,   566,   720,   874,   1026,  1179,  1332,  1485,  1639,  1793,  1948,  2103,  2259,  2416,
    2573,  2731,  2889,  3048,  3208,  3369,  3530,  3692,  3855,  4019,  4183,  4348,  4514,  4680,  4847,  5015,
    5184,  5353,  5523,  5694,  5866,  6038,  6211,  6385,  6560,  6735,  6911,  7088,  7266,  7444,  7624,  7804,
    7984,  8166,  8348,  8531,  8715,  8900,  9085,  9271,  9458,  9646,  9835,  10024, 10214, 10405, 10597, 10790,
    10983, 11177, 11372, 11568, 11764, 11962, 12160, 12359, 12559, 12760, 12961, 13164, 13367, 13571, 13776, 13982,
    14188, 14396, 14604, 14813, 15023, 15234, 15446, 15658, 15872, 16086, 16301, 16517, 16734, 16952, 17171, 17391,
    17611, 17833, 18055, 18278, 18502, 18727, 18953, 19180, 19408, 19637, 19866, 20097, 20329, 20561, 20794, 21029,
    21264, 21500, 21737, 21975, 22215, 22455, 22696, 22938, 23180, 23424, 23669, 23915, 24162, 24410, 24658, 24908,
    25159, 25411, 25664, 25917, 26172, 26428, 26685, 26942, 27201, 27461, 27722, 27984, 28246, 28510, 28775, 29041,
    29308, 29576, 29845, 30115, 30387, 30659, 30932, 31206, 31481, 31758, 32035, 32314, 32593, 32874, 33155, 33438,
    33722, 34007, 34292, 34579, 34867, 35156, 35447, 35738, 36030, 36323, 36618, 36913, 37210, 37507, 37806, 38105,
    38406, 38708, 39011, 39315, 39620, 39926, 40233, 40541, 40851, 41161, 41472, 41785, 42098, 42412, 42728, 43045,
    43362, 43681, 44000, 44321, 44643, 44966, 45289, 45614, 45940, 46267, 46594, 46923, 47253, 47583, 47915, 48248,
    48581, 48916, 49251, 49588, 49925, 50264, 50603, 50943, 51284, 51626, 51969, 52312, 52657, 53002, 53348, 53695,
    54042, 54390, 54739, 55089, 55439, 55790, 56142, 56495, 56848, 57202, 57556, 57912, 58268, 58624, 58982, 59340,
    59699, 60058, 60419, 60780, 61141, 61504, 61867, 62230, 62595, 62960, 63326, 63692, 64059, 64427, 64796, 65165,
    65535};

namespace {

constexpr int kLast = kCurvePoints - 1;

float X(int i) { return static_cast<float>(i) / 256.0f; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Computes 1 - f(1 - x), which turns a toe at the dark end into a shoulder at the bright end and
// keeps a rising curve rising. r and f must be different arrays.
void Reflect(float r[kCurvePoints], const float f[kCurvePoints]) {
    for (int j = 0; j <= kLast; ++j) r[j] = 1.0f - f[kLast - j];
}

// g through the inverse of the non-decreasing f at every level; g = the
// levels gives the inverse of f. One forward sweep over f.
void Transplant(float out[kCurvePoints], const float f[kCurvePoints], const float g[kCurvePoints]) {
    // k is kept between levels because they ascend, so the sweep never goes back. out must not be
    // f or g, which are still read after out is written.
    int k = 1;
    for (int i = 0; i <= kLast; ++i) {
        const float x = X(i);
        if (x <= f[0]) {
            out[i] = g[0];
            continue;
        }
        if (x >= f[kLast]) {
            out[i] = g[kLast];
            continue;
        }
        while (k < kLast && x > f[k]) ++k;
        // If x = 0.25 lies between f[k - 1] = 0.2 and f[k] = 0.3, the result is halfway from g[k -
        // 1] to g[k].
        const float span = f[k] - f[k - 1];
        out[i] = span > 0.0f ? g[k - 1] + (x - f[k - 1]) / span * (g[k] - g[k - 1]) : g[k];
    }
}

void Levels(float x[kCurvePoints]) {
    for (int i = 0; i <= kLast; ++i) x[i] = X(i);
}

}  // namespace

float CurveAt(const float f[kCurvePoints], float v) { return At257(f, v); }

void makeScaleGTC(float dst[kCurvePoints], const float src[kCurvePoints], float knee, float factor) {
    // dst must not be src: the loops below read src again after dst has been written.
    memcpy(dst, src, kCurvePoints * sizeof *dst);
    if (knee == 0.0f) return;
    const float e = CurveAt(src, knee);
    if (e == 1.0f || (e == 0.0f && knee > 0.0f)) return;
    // h is the lowered knee value and l the slope of the line from (e, h) to (1, 1). With e = 0.5
    // and factor 0.28, h = 0.36 and l = 0.64 / 0.5 = 1.28.
    const float h = (1.0f - factor) * e, l = (1.0f - h) / (1.0f - e);
    dst[0] = 0.0f;
    for (int i = 1; i <= kLast; ++i) dst[i] = l * src[i] - (l - 1.0f);
    if (!(knee > 0.0f)) return;
    // m is the quadratic's slope at 0 that makes it meet the line at e with equal slope; in the
    // example m = 0.16 and q = 1.12, giving 0.5 * (0.16 + 0.56) = 0.36. A negative m would dip
    // below 0, so the curve then starts flat and matches the value alone.
    const float m = 2.0f * h / e - l;
    const float o = m >= 0.0f ? m : 0.0f, q = m >= 0.0f ? (e * l - h) / (e * e) : h / (e * e);
    // Samples below the knee: 0.3 gives ceil(76.8) = 77, so 1 to 76 are rewritten. The cap keeps a
    // knee above 1 inside the array.
    const float endF = ceilf(256.0f * knee);
    const int end = endF < static_cast<float>(kCurvePoints) ? static_cast<int>(endF) : static_cast<int>(kCurvePoints);
    for (int i = 1; i < end; ++i) dst[i] = src[i] * (o + q * src[i]);
}

float Bt709(float v) { return v < 0.018f ? 4.5f * v : 1.099f * powf(v, 0.45f) - 0.099f; }

float Hlg(float v) { return v < 0.0833f ? sqrtf(3.0f * v) : 0.17883277f * logf(12.0f * v - 0.2847f) + 0.5599f; }

namespace {

// The zone curves' largest value and mean at a flare level between points.
void ZonesAt(const float c[kZones][kZonePoints], float level, float& most, float& mean) {
    // The level counts curve points and stops at 63, so that w + 1 stays within the 65 samples.
    // Level 10.25 mixes points 10 and 11 as 0.75 and 0.25.
    const float wf = floorf(Clamp(level, 0.0f, static_cast<float>(kZonePoints - 2)));
    const int w = static_cast<int>(wf);
    const float a = Clamp(level, 0.0f, static_cast<float>(kZonePoints - 2)) - wf;
    float m[2] = {0.0f, 0.0f}, s[2] = {0.0f, 0.0f};
    for (uint32_t z = 0; z < kZones; ++z)
        for (int p = 0; p < 2; ++p) {
            m[p] = fmaxf(m[p], c[z][w + p]);
            s[p] += c[z][w + p];
        }
    most = (1.0f - a) * m[0] + a * m[1];
    mean = ((1.0f - a) * s[0] + a * s[1]) / static_cast<float>(kZones);
}

}  // namespace

void generateRGBToneCurve(const float localCurves[kZones][kZonePoints], float globalLut[kCurvePoints],
                          float rgb[kCurvePoints], float flareLevel, float flare, float flareRatio, float flashGamma,
                          float shoulderKnee) {
    float lmax, lmean;
    ZonesAt(localCurves, flareLevel, lmax, lmean);
    // The further the brightest zone stands above the mean, the more the mean counts: a spread of
    // 0.04 gives 0.7, and 0.05 or more uses the mean alone.
    const float n = Clamp((lmax - lmean) * 30.0f - 0.5f, 0.45f, 1.0f);
    // Must be read before the LUT is rewritten below.
    const float g = CurveAt(globalLut, n * lmean + (1.0f - n) * lmax);
    float s = flareRatio;
    if (flareLevel > 0.0f) {
        const float bound = flare > 0.0f ? fminf(64.0f * g / flare, 30.0f * g) : 30.0f * g;
        // With g = 0.05 and no flare the exponent is 1.5, so a ratio of 0.8 becomes about 0.72.
        s = powf(flareRatio, Clamp(bound, 1.0f, 3.0f));
    }
    float p[kCurvePoints], c1[kCurvePoints], x[kCurvePoints], c[kCurvePoints], r2[kCurvePoints], e[kCurvePoints];
    for (int i = 0; i <= kLast; ++i) p[i] = powf(X(i), 1.11f * flashGamma);
    makeScaleGTC(c1, p, g, s);
    Levels(x);
    makeScaleGTC(c, x, shoulderKnee, 0.28f);
    Reflect(r2, c);
    // Passing the levels as g yields the plain inverse. For a shoulder knee of 0.5, r2 lifts 0.5
    // to 0.64 and e takes 0.64 back to 0.5.
    Transplant(e, r2, x);
    // A shoulder knee of 0.5 gives about 0.70 here.
    const float kappa = powf(1.0f / (0.4704f / powf(shoulderKnee, 0.8f) + 0.5146f), 1.25f);
    makeScaleGTC(c, x, kappa, 0.12f);
    float r3[kCurvePoints], t[kCurvePoints];
    Reflect(r3, c);
    for (int i = 0; i <= kLast; ++i) globalLut[i] = CurveAt(e, globalLut[i]);
    for (int i = 0; i <= kLast; ++i) rgb[i] = CurveAt(e, c1[i]);
    // Gives t(e(v)) = e(c1(v)), cancelling the e just applied to the LUT. It needs its own array
    // because rgb is still being read.
    Transplant(t, e, rgb);
    for (int i = 0; i <= kLast; ++i) rgb[i] = Bt709(CurveAt(r3, t[i]));
}

void modifyGlobalCurvesForHLGEncoding(float globalLut[kCurvePoints], float rgb[kCurvePoints]) {
    float gpre[kCurvePoints], v[kCurvePoints];
    for (int i = 0; i <= kLast; ++i) gpre[i] = static_cast<float>(kGpre[i]) / 65535.0f;
    for (int i = 0; i <= kLast; ++i) globalLut[i] = CurveAt(gpre, globalLut[i]);
    // The power of 2.2 roughly undoes the BT.709 encoding, so rgb must arrive encoded. The
    // Transplant below then offsets the pre-curve now contained in the LUT's output.
    for (int i = 0; i <= kLast; ++i) v[i] = CurveAt(gpre, powf(rgb[i], 2.2f));
    Transplant(rgb, gpre, v);
    rgb[0] = v[0];
    rgb[kLast] = v[kLast];
    for (int i = 0; i <= kLast; ++i) rgb[i] = Hlg(rgb[i]);
}

void BypassRGBCurve(int encoding, float rgb[kCurvePoints]) {
    for (int i = 0; i <= kLast; ++i) {
        const float v = X(i);
        // Sample 128, v = 0.5, becomes about 0.706 in SDR, 0.872 in HLG and stays 0.5 otherwise.
        rgb[i] = encoding == kEncodingSdr ? Bt709(v) : (encoding == kEncodingHlg ? Hlg(v) : v);
    }
}

}  // namespace ltm
