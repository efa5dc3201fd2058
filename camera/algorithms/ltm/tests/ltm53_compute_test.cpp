// The LTM53 computation: the bypass curves in every encoding, the display
// model, the tuning answers, the colour matrices and the whole frame pass
// on the three recorded scenes against the numpy reference.
#include <math.h>
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/algorithms/ltm/ltm53_compute.h"
#include "camera/algorithms/ltm/ltm53_rgb_curve.h"

namespace camtest {
namespace {

#include "ltm_vectors.inc"

using namespace ltm;

// The scalars each recorded scene is processed with.
struct sPassCase {
    // The cases below fill this struct by position, so the order of the fields is part of every
    // case: two floats swapped here would still compile and feed the wrong scalars.
    float lux, ratio, colourGain, weight, flashRatio, flareMix, totalGain, key;
    uint8_t df, desat;
    int encoding;
    unsigned long channel;
};

// Clears the whole input first, so a field not set here reaches the computation as zero. The
// thumbnail histograms and clipped share are the scene's own; the reference tests overwrite them
// after this call, so the call has to come first.
void FillInput(sLtmComputeInput& in, const sLtmScene& s, const sPassCase& c) {
    memset(&in, 0, sizeof in);
    memcpy(in.localHist, s.localHist, sizeof in.localHist);
    memcpy(in.globalHist, s.globalHist, sizeof in.globalHist);
    memcpy(in.fullHist, s.fullHist, sizeof in.fullHist);
    memcpy(in.zoneWeight, s.weight, sizeof in.zoneWeight);
    memcpy(in.zoneLuma, s.luma, sizeof in.zoneLuma);
    memcpy(in.thumbHistA, s.a, sizeof in.thumbHistA);
    memcpy(in.thumbHistB, s.b, sizeof in.thumbHistB);
    memcpy(in.thumbHistC, s.c, sizeof in.thumbHistC);
    in.clippedShare = s.clipped;
    memcpy(in.ccm, kPassCcm, sizeof in.ccm);
    memcpy(in.ccmWeightMap, kFlashMap, sizeof in.ccmWeightMap);
    in.ccmWeightStrength = 1.0f;
    in.sceneLux = c.lux;
    in.exposureRatio = c.ratio;
    in.colourGain = c.colourGain;
    // A colour gain below 1 must not raise the ratio, hence the floor: ratio 12 with gain 1.2
    // gives 10, ratio 3 with gain 1 stays 3.
    in.netExposureRatio = c.ratio / fmaxf(1.0f, c.colourGain);
    in.exposureWeight = c.weight;
    in.digitalFlashRatio = c.flashRatio;
    in.flareMix = c.flareMix;
    in.totalGain = c.totalGain;
    in.keyValue = c.key;
    in.redGain = 1.2f;
    in.blueGain = 0.8f;
    in.exposureProduct = 123456789;
}

// Bypass and the auxiliary curve stay off through the zero initialisation, so a frame with this
// meta takes the full computation and reports no kValidAux.
sLtmComputeMeta Meta(const sPassCase& c) {
    sLtmComputeMeta m{};
    m.spatialCcmOn = 1;
    m.desaturate = c.desat;
    m.digitalFlash = c.df;
    m.encoding = c.encoding;
    m.smoothIterations = 1;
    m.smoothWeight = 2.0f;
    return m;
}

// Bypass has to give identity curves whatever the histograms hold, so the input stays zeroed but
// for the exposure product, which must come through unchanged.
TEST(Ltm53Compute, BypassCurvesInEveryEncoding) {
    CLTMComputeLTM53 c(0, "LTMLTM53Compute");
    auto in = std::make_unique<sLtmComputeInput>();
    auto out = std::make_unique<sLtmComputeOutput>();
    for (int enc : {kEncodingLinear, kEncodingSdr, kEncodingHlg}) {
        // The zeros expected further down, in the auxiliary curve outside HLG and in the colour
        // matrices, are the ones written here: they show that the computation left those parts
        // alone.
        memset(out.get(), 0, sizeof *out);
        sLtmComputeMeta m{};
        m.bypass = 1;
        m.encoding = enc;
        m.auxCurveOn = enc == kEncodingHlg;
        in->exposureProduct = 77;
        c.Process(in.get(), &m, out.get());
        EXPECT_EQ(out->validFlags, kValidLocal | kValidLut | kValidRgb | (enc == kEncodingHlg ? kValidAux : 0));
        EXPECT_EQ(out->lutGain, 1.0f);
        EXPECT_EQ(out->lutScale, 1.0f);
        EXPECT_EQ(out->exposureProduct, 77u);
        // Dividing by 256 is exact in float, so the identity can be compared without a tolerance;
        // entry 256 is 1.0.
        for (uint32_t i = 0; i < kCurvePoints; ++i) EXPECT_EQ(out->globalLut[i], static_cast<float>(i) / 256.0f);
        // The zone curves step by 1/64 rather than 1/256: point 32 is 0.5, and point 64 of the
        // mean curve is 1.0.
        for (uint32_t z = 0; z < kZones; ++z) EXPECT_EQ(out->localCurves[z][32], 0.5f);
        EXPECT_EQ(out->meanCurve[64], 1.0f);
        EXPECT_EQ(out->auxCurve[100], enc == kEncodingHlg ? 0.5f : 0.0f);
        if (enc == kEncodingLinear) {
            for (uint32_t i = 0; i < kCurvePoints; ++i) EXPECT_EQ(out->rgbToneCurve[i], static_cast<float>(i) / 256.0f);
        }
        if (enc == kEncodingSdr) {
            // Entry 4 is an input of 4/256 = 1/64, about 0.0156. That lies below 0.018, on the
            // straight part of the BT.709 curve with slope 4.5, so 4.5/64 = 0.0703 is expected.
            EXPECT_FLOAT_EQ(out->rgbToneCurve[4], 4.5f / 64.0f);
            EXPECT_FLOAT_EQ(out->rgbToneCurve[256], 1.0f);
        }
        if (enc == kEncodingHlg) {
            // The HLG formula a * ln(12x - b) + c at x = 1, with rounded constants. It comes to
            // about 0.999989, and the tolerance of 1e-6 is tight enough to tell that from an exact
            // 1.
            EXPECT_NEAR(out->rgbToneCurve[256], 0.17883277 * log(11.7153) + 0.5599, 1e-6);
        }
        EXPECT_EQ(out->spatialCcm[5][1][4], 0.0f);  // neither matrix flag: left as cleared
    }
}

// The two tables have 65 points, run from 0 to 1 and must never fall. Beyond the reference values,
// the test fixes which tuning parameters are answered and which are refused.
TEST(Ltm53Compute, DisplayModelAndTuningAnswers) {
    CLTMComputeLTM53 c(0, "x");
    const float* d = c.DisplayModel();
    const float* inv = c.InverseDisplayModel();
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_FLOAT_EQ(d[64], 1.0f);
    EXPECT_EQ(inv[0], 0.0f);
    EXPECT_EQ(inv[64], 1.0f);
    for (int i = 1; i < 65; ++i) {
        EXPECT_GE(d[i], d[i - 1]) << i;
        EXPECT_GE(inv[i], inv[i - 1]) << i;
        EXPECT_NEAR(d[i], kDisplayModel[i], 1e-5) << i;
        EXPECT_NEAR(inv[i], kInverseDisplay[i], 1e-5) << i;
    }
    EXPECT_NEAR(c.DisplayMaximum(), kDisplayMax, 1e-3);
    struct {
        uint32_t param;
        long result;
        float value;
    } cases[] = {{0, 0, 314.0f}, {1, -1, -7.0f}, {2, 0, 0.3127f}, {3, 0, 0.329f}, {4, -1, -7.0f}, {99, -1, -7.0f}};
    for (const auto& k : cases) {
        // Refilled for each parameter, because a refused one must return -1 and leave the caller's
        // value untouched: -7 has to survive for 1, 4 and 99.
        float v = -7.0f;
        EXPECT_EQ(c.getTuningParam(k.param, &v), k.result) << k.param;
        EXPECT_EQ(v, k.value) << k.param;
    }
}

TEST(Ltm53Compute, WhitePointMatrixAndSingularMatrix) {
    // Each row sums to 1, for example 1.6 - 0.4 - 0.2, so this matrix keeps neutral grey neutral.
    // With both gains at 1 the result must be the identity.
    const float m[9] = {1.6f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, -0.1f, -0.5f, 1.6f};
    float out[9];
    CLTMComputeLTM53::ccmWithNewWhitePoint(out, m, 1.0f, 1.0f);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6) << i;
    // out m = m diag: the columns of m are its eigenvectors.
    CLTMComputeLTM53::ccmWithNewWhitePoint(out, m, 1.5f, 0.5f);
    // Checking the product out * m against m with scaled columns spares the test an inverse of its
    // own. At row 0, column 0 that is 1.6 * 1.5 = 2.4.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k) s += out[r * 3 + k] * m[k * 3 + c];
            const float g = c == 0 ? 1.5f : (c == 1 ? 1.0f : 0.5f);
            EXPECT_NEAR(s, m[r * 3 + c] * g, 1e-5) << r << c;
        }
    // The second row is twice the first, so the determinant is 0 and no inverse exists. The
    // function must then fall back to the exact identity, even with gains other than 1.
    const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    CLTMComputeLTM53::ccmWithNewWhitePoint(out, singular, 1.5f, 0.5f);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], i % 4 == 0 ? 1.0f : 0.0f) << i;
}

TEST(Ltm53Compute, FramePassMatchesTheReferenceOnTheRecordedScenes) {
    AlgoMiscRidez misc;
    AlgoMisc* before = AlgoMisc::mpInstance;
    // The global now points at a local object, so it has to be put back before the test returns.
    // The checks up to that point are EXPECT, not ASSERT, because an ASSERT would return early and
    // leave the pointer dangling.
    AlgoMisc::mpInstance = &misc;
    auto in = std::make_unique<sLtmComputeInput>();
    auto out = std::make_unique<sLtmComputeOutput>();
    for (size_t k = 0; k < 3; ++k) {
        const sPassRef& r = kPassRefs[k];
        // Flash ratio and total gain of 1, key 0 and both flags off select the pass without
        // digital flash or desaturation.
        const sPassCase c{r.lux, r.ratio, r.colourGain, r.weight, 1.0f, r.flareMix, 1.0f, 0.0f,
                          0,     0,       r.encoding,   r.channel};
        FillInput(*in, kLtmScenes[k], c);
        memcpy(in->thumbHistA, r.a, sizeof in->thumbHistA);  // at the pass's gain ratio
        memcpy(in->thumbHistB, r.b, sizeof in->thumbHistB);
        memcpy(in->thumbHistC, r.c, sizeof in->thumbHistC);
        in->clippedShare = r.clipped;
        const sLtmComputeMeta m = Meta(c);
        // A new object per scene keeps the state carried between frames from leaking into the next
        // scene. Within a scene it is kept while the output is cleared, so the checks see the
        // second frame only.
        CLTMComputeLTM53 comp(r.channel, "x");
        for (int frame = 0; frame < 2; ++frame) {  // the second frame carries the first's zone attenuation
            memset(out.get(), 0, sizeof *out);
            comp.Process(in.get(), &m, out.get());
        }
        EXPECT_EQ(out->validFlags, kValidCcm | kValidLocal | kValidLut | kValidRgb) << k;
        EXPECT_EQ(out->lutScale, 4.0f);
        // Gain times scale gives back the exposure ratio: with the scale at 4, a ratio of 12 would
        // mean a gain of 3.
        EXPECT_FLOAT_EQ(out->lutGain, r.ratio / 4.0f);
        float worst = 0.0f;
        for (uint32_t z = 0; z < kZones; ++z)
            for (uint32_t i = 0; i < kZonePoints; ++i)
                worst = fmaxf(worst, fabsf(out->localCurves[z][i] - r.local[z * kZonePoints + i]));
        EXPECT_LT(worst, 1e-4f) << "zone curves, scene " << k;
        // A bound on the difference alone would also accept two tables of zeros; this point shows
        // that the curves were really written after the clear.
        EXPECT_GT(out->localCurves[20][32], 0.0f);
        for (uint32_t i = 0; i < kZonePoints; ++i) EXPECT_NEAR(out->meanCurve[i], r.mean[i], 1e-4) << k << " " << i;
        for (uint32_t i = 0; i < kCurvePoints; ++i) {
            EXPECT_NEAR(out->globalLut[i], r.lut[i], 1e-4) << k << " " << i;
            EXPECT_NEAR(out->rgbToneCurve[i], r.rgb[i], 1e-4) << k << " " << i;
        }
        // The reference holds one matrix of nine values per cell, and all three output matrices
        // are compared with it: without desaturation they must agree.
        for (uint32_t cell = 0; cell < kCcmCells; ++cell)
            for (int mtx = 0; mtx < 3; ++mtx)
                for (int e = 0; e < 9; ++e)
                    EXPECT_NEAR(out->spatialCcm[cell][mtx][e], r.ccm[cell * 9 + e], 1e-4) << k << " " << cell;
    }
    AlgoMisc::mpInstance = before;
}

// One frame from a new object per case, so nothing carried from an earlier frame enters the
// comparison. Key 0.1 and SDR are fixed; desaturation, channel and the other scalars come from the
// reference.
TEST(Ltm53Compute, DigitalFlashFramesMatchTheReference) {
    auto in = std::make_unique<sLtmComputeInput>();
    auto out = std::make_unique<sLtmComputeOutput>();
    int n = 0;
    for (const sFlashRef& r : kFlashRefs) {
        const sPassCase c{r.lux, r.ratio, r.colourGain, r.weight,     r.flashRatio, r.flareMix, r.totalGain,
                          0.1f,  1,       r.desat,      kEncodingSdr, r.channel};
        FillInput(*in, kLtmScenes[r.scene], c);
        memcpy(in->thumbHistA, r.a, sizeof in->thumbHistA);
        memcpy(in->thumbHistB, r.b, sizeof in->thumbHistB);
        memcpy(in->thumbHistC, r.c, sizeof in->thumbHistC);
        in->clippedShare = r.clipped;
        const sLtmComputeMeta m = Meta(c);
        CLTMComputeLTM53 comp(r.channel, "x");
        memset(out.get(), 0, sizeof *out);
        comp.Process(in.get(), &m, out.get());
        float worst = 0.0f;
        for (uint32_t z = 0; z < kZones; ++z)
            for (uint32_t i = 0; i < kZonePoints; ++i)
                worst = fmaxf(worst, fabsf(out->localCurves[z][i] - r.local[z * kZonePoints + i]));
        EXPECT_LT(worst, 1e-4f) << "zone curves, case " << n;
        for (uint32_t i = 0; i < kZonePoints; ++i) EXPECT_NEAR(out->meanCurve[i], r.mean[i], 1e-4) << n << " " << i;
        for (uint32_t i = 0; i < kCurvePoints; ++i) {
            EXPECT_NEAR(out->globalLut[i], r.lut[i], 1e-4) << n << " lut " << i;
            EXPECT_NEAR(out->rgbToneCurve[i], r.rgb[i], 1e-4) << n << " rgb " << i;
        }
        ++n;
    }
}

// No reference values here: the test checks which tuning set is chosen and the bounds and
// relations that must hold for the output.
TEST(Ltm53Compute, DigitalFlashFrameStaysInRange) {
    auto in = std::make_unique<sLtmComputeInput>();
    auto out = std::make_unique<sLtmComputeOutput>();
    // Front camera and another, with and without desaturation, dim and bright.
    const sPassCase cases[] = {{20.0f, 3.0f, 1.0f, 1.5f, 2.5f, 0.5f, 4.0f, 0.3f, 1, 0, kEncodingSdr, 2},
                               {20.0f, 3.0f, 1.0f, 0.5f, 2.5f, 0.5f, 4.0f, 0.3f, 1, 1, kEncodingSdr, 2},
                               {400.0f, 12.0f, 1.2f, 1.0f, 1.5f, 1.0f, 0.0f, 0.1f, 1, 1, kEncodingHlg, 0}};
    for (const sPassCase& c : cases) {
        FillInput(*in, kLtmScenes[1], c);
        const sLtmComputeMeta m = Meta(c);
        CLTMComputeLTM53 comp(c.channel, "x");
        memset(out.get(), 0, sizeof *out);
        comp.Process(in.get(), &m, out.get());
        // The encoding decides before the channel: the HLG case expects the HLG set although its
        // flash flag is on, and the SDR cases on channel 2 expect the front camera's flash set.
        EXPECT_EQ(comp.Tuning(), c.encoding == kEncodingHlg ? &CLTMComputeLTM53::tuningParamsHLG
                                 : c.channel == 2           ? &CLTMComputeLTM53::tuningParamsDigitalFlashFFC
                                                            : &CLTMComputeLTM53::tuningParamsDigitalFlash);
        // The front camera's gamma stops at its limit; no total gain is full flash light (gamma 1).
        EXPECT_FLOAT_EQ(comp.FlashGamma(), c.totalGain > 0.0f ? 1.1f : 1.0f);
        // Written as two comparisons that must be true, so a NaN fails as well.
        for (uint32_t z = 0; z < kZones; ++z)
            for (float v : out->localCurves[z]) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << z;
        for (uint32_t i = 1; i < kCurvePoints; ++i) {
            ASSERT_TRUE(isfinite(out->globalLut[i])) << i;
            // The LUT must not fall from one entry to the next; the 1e-6 only allows for float
            // rounding.
            EXPECT_GE(out->globalLut[i], out->globalLut[i - 1] - 1e-6f) << i;
            EXPECT_LE(out->globalLut[i], 0.25f + 1e-6f) << i;
        }
        if (c.desat) {
            // The key is capped at 0.18 before the division: key 0.3 at ratio 3 gives 0.18 / 3 =
            // 0.06, while key 0.1 at ratio 12 is below the cap and gives about 0.0083.
            EXPECT_FLOAT_EQ(out->keyLevel, fminf(0.18f, c.key) / c.ratio);
            // The first matrix of a cell is the desaturation times the cell's.
            float row = 0.0f;
            // A row sum near 1 means grey keeps roughly its level through the combined matrix.
            for (int e = 0; e < 3; ++e) row += out->spatialCcm[0][0][e];
            EXPECT_NEAR(row, 1.0f, 0.2f);
            EXPECT_NE(out->spatialCcm[7][0][0], out->spatialCcm[7][1][0]);
        } else {
            EXPECT_EQ(out->keyLevel, 0.0f);
            // With desaturation off, the first matrix gets no extra factor and must equal the
            // second exactly.
            EXPECT_EQ(out->spatialCcm[7][0][0], out->spatialCcm[7][1][0]);
        }
    }
}

}  // namespace
}  // namespace camtest
