/*
 * Turns one frame's histograms, gains and lux into zone curves, a global LUT, an RGB curve and a
 * grid of 3x3 matrices. Construction builds the display model and its inverse once; Process then
 * clears the frame's state and runs the tone path and the matrix path. The tone path picks the
 * tuning table first, then derives gains and brightness, and from these the flare, the scene and
 * highlight models, the LUT, the zone curves and last the RGB curve. Steps pass results on through
 * member arrays as well as arguments, so their order matters.
 */
#include "camera/algorithms/ltm/ltm53_compute.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/maths/gvs_math.h"
#include "camera/algorithms/ltm/ltm53_curve_ops.h"
#include "camera/algorithms/ltm/ltm53_rgb_curve.h"
#include "camera/algorithms/ltm/ltm53_tone_alloc.h"
#include "framework/heap/ruz_heap.h"

namespace ltm {

// Entries are positional and read through T(n). With t[15] at 0 the clip limit stays at its floor
// of 1/64 at any brightness.
const sLtm53TuningParams CLTMComputeLTM53::tuningParamsSDR = {
    {0, 0.25f, 4, 1.3f, 1.3f, 7, 0.002f, 0.002f, 0, 1, 0, 1, 1, 0.4f, 1, 0}};
// Alone among the four tables in having t[8] and t[15] above zero, so only here do the bin shift
// and the clip limit grow with brightness: at brightness 0.5 the limit is 0.5, not 1/64.
const sLtm53TuningParams CLTMComputeLTM53::tuningParamsHLG = {
    {0.35f, 0.15f, 3, 1.3f, 1.3f, 7, 0, 0, 0.2f, 3.5f, 0.5f, 0.95f, 0.9f, 0.4f, 1, 1}};
const sLtm53TuningParams CLTMComputeLTM53::tuningParamsDigitalFlash = {
    {0, 0.25f, 4, 1.3f, 1.3f, 7, 0.002f, 0.002f, 0, 1, 0, 1, 1, 0.6f, 1, 0}};
// t[3] and t[4] differ here, so the ceiling on the flash gamma follows the flash light: a light of
// 0.001 allows 1.0 + 0.05 = 1.05, and from 0.002 upwards it is 1.1. The other tables hold 1.3 in
// both, which fixes the ceiling.
const sLtm53TuningParams CLTMComputeLTM53::tuningParamsDigitalFlashFFC = {
    {0, 0.25f, 4, 1.0f, 1.1f, 7, 0.002f, 0.01f, 0, 1, 0, 1, 1, 0.6f, 0.3f, 0}};

namespace {

constexpr unsigned long kFrontCamera = 2;
constexpr int kFlareChannels[4] = {0, 1, 2, 3}, kThumbChannels[4] = {0, 0, 0, 0};
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Rows sum to 1 within 0.0003, so equal channels pass almost unchanged. Each row is one shared
// weighted sum plus about 0.2 of the channel itself, which draws colours towards grey.
constexpr float kDesaturation[9] = {0.3679f, 0.5759f, 0.0559f, 0.168f, 0.7759f, 0.0559f, 0.168f, 0.5759f, 0.2561f};

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float Level(int i) { return static_cast<float>(i) / 64.0f; }

void Levels257(float* x) {
    for (uint32_t i = 0; i < kCurvePoints; ++i) x[i] = static_cast<float>(i) / 256.0f;
}

struct sLevels64 {
    float x[kZonePoints];
};
constexpr sLevels64 kLevels64 = [] {
    sLevels64 t{};
    for (int i = 0; i < 65; ++i) t.x[i] = static_cast<float>(i) / 64.0f;
    return t;
}();

const float* Levels64() { return kLevels64.x; }

struct sOnes {
    float v[kLocalBins];
};
constexpr sOnes kOnes = [] {
    sOnes t{};
    for (float& e : t.v) e = 1.0f;
    return t;
}();

}  // namespace

CLTMComputeLTM53::CLTMComputeLTM53(unsigned long channel, const char*) : mChannel(channel) {
    Init();
    Reset();
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, so the creator has to test the pointer.
void* CLTMComputeLTM53::operator new(size_t size) noexcept { return _ruzMalloc(size); }
void CLTMComputeLTM53::operator delete(void* pointer) { _ruzFree(pointer); }

// For each of 65 levels, sums the signed lightness steps to 64 reference levels, weighted by hist.
// Subtracting out[0] makes the curve start at 0; it rises because LightnessDifference grows with
// its first argument, provided the weights are not negative. hist needs 64 entries.
void CLTMComputeLTM53::calculateDisplayModel(float range, float offset, const float* hist, float* out) {
    const float step = range / 64.0f;
    for (int j = 0; j < 65; ++j) out[j] = 0.0f;
    for (int i = 0; i < 64; ++i) {
        const float l = offset + step * static_cast<float>(i + 1);
        for (int j = 0; j < 65; ++j) out[j] += hist[i] * LightnessDifference(offset + step * static_cast<float>(j), l);
    }
    for (int j = 1; j < 65; ++j) out[j] -= out[0];
    out[0] = 0.0f;
}

long CLTMComputeLTM53::Init() {
    float uniform[kLocalBins];
    for (float& v : uniform) v = 1.0f / 64.0f;
    calculateDisplayModel(300.0f, 5.0f, uniform, mDisplay);
    mDisplayMax = mDisplay[64];
    // The maximum is kept before the division, since later steps scale normalised levels back by
    // mDisplayMax.
    for (float& v : mDisplay) v /= mDisplayMax;
    const float* x = Levels64();
    // l is not reset for each h: both m and mDisplay rise, so one forward walk finds every
    // segment. The inverse is then linear within the segment from l - 1 to l.
    int l = 1;
    for (int h = 0; h < 65; ++h) {
        const float m = Level(h);
        if (m <= mDisplay[0]) {
            mInverseDisplay[h] = 0.0f;
            continue;
        }
        if (m >= 1.0f) {
            mInverseDisplay[h] = 1.0f;
            continue;
        }
        while (l < 64 && mDisplay[l] < m) ++l;
        const float span = mDisplay[l] - mDisplay[l - 1];
        mInverseDisplay[h] = x[l - 1] + (span > 0.0f ? (m - mDisplay[l - 1]) / span : 0.0f) * (x[l] - x[l - 1]);
    }
    return 0;
}

long CLTMComputeLTM53::Reset() {
    initializePerFrameBuffers();
    mTuning = &tuningParamsSDR;
    return 0;
}

// Gives the frame neutral values: zero models, unit gains, an identity white point. A bypassed
// frame keeps these, as FrameGains does not run. The display tables and the tuning choice are left
// alone because they outlive a frame.
long CLTMComputeLTM53::initializePerFrameBuffers() {
    memset(mOutputRemap, 0, sizeof mOutputRemap);
    memset(mThumbLuma, 0, sizeof mThumbLuma);
    memset(mSceneModel, 0, sizeof mSceneModel);
    memset(mSceneModel2, 0, sizeof mSceneModel2);
    memset(mHighlightModel, 0, sizeof mHighlightModel);
    memset(mDarkWindow, 0, sizeof mDarkWindow);
    memset(mAllocWindow, 0, sizeof mAllocWindow);
    memset(mGlobalAlloc, 0, sizeof mGlobalAlloc);
    memset(mAxis, 0, sizeof mAxis);
    memset(mResponse, 0, sizeof mResponse);
    mMeanLightness = mMeanAttenuated = 0.0f;
    mGainE = mGainE2 = mGainG = mFlashRatio = mFlashLight = 1.0f;
    mWorkingLux = 100.0f;
    mExponentMix = 0.0f;
    memset(mKernel, 0, sizeof mKernel);
    memcpy(mWhitePoint, kIdentity, sizeof mWhitePoint);
    return 0;
}

long CLTMComputeLTM53::getTuningParam(eLTMTuningParam param, void* out) const {
    float v;
    switch (param) {
        case 0: v = 314.0f; break;
        case 2: v = 0.3127f; break;
        case 3: v = 0.329f; break;
        default: return -1;
    }
    // A null out only asks whether the parameter is supported. Otherwise exactly one float is
    // copied.
    if (out) memcpy(out, &v, sizeof v);
    return 0;
}

// The flags are only ORed in along the whole path, so bits already set in out->validFlags stay
// set. A bypass replaces the tone path alone; the matrices and the aux curve still follow their
// own switches.
void CLTMComputeLTM53::Process(const sLtmComputeInput* in, const sLtmComputeMeta* meta, sLtmComputeOutput* out) {
    initializePerFrameBuffers();
    calculateSpatialLTC(in, meta, out);
    calculateSpatialCCM(in, meta, out);
    if (meta->auxCurveOn) {
        for (float& v : out->auxCurve) v = 0.5f;
        out->validFlags |= kValidAux;
    }
    out->exposureProduct = in->exposureProduct;
}

// Writes straight-line curves and marks them valid, so a reader needs no special case. Gain and
// scale are both 1 because this LUT is not divided by 4 as the computed one is.
void CLTMComputeLTM53::Bypass(const sLtmComputeMeta* meta, sLtmComputeOutput* out) {
    for (auto& c : out->localCurves) memcpy(c, Levels64(), sizeof c);
    memcpy(out->meanCurve, Levels64(), sizeof out->meanCurve);
    Levels257(out->globalLut);
    BypassRGBCurve(meta->encoding, out->rgbToneCurve);
    out->validFlags |= kValidLocal | kValidLut | kValidRgb;
    out->lutGain = out->lutScale = 1.0f;
}

// HLG wins over the flash: a flash frame encoded as HLG takes the HLG table. Must run before
// FrameGains, which already reads T(n).
void CLTMComputeLTM53::SelectTuning(const sLtmComputeMeta* meta) {
    if (meta->encoding == kEncodingHlg) mTuning = &tuningParamsHLG;
    else if (meta->digitalFlash)
        mTuning = mChannel == kFrontCamera ? &tuningParamsDigitalFlashFFC : &tuningParamsDigitalFlash;
    else mTuning = &tuningParamsSDR;
}

// The frame's gains, the digital flash's light and gamma, the working lux
// and the brightness that the models and allocations take.
void CLTMComputeLTM53::FrameGains(const sLtmComputeInput* in, const sLtmComputeMeta* meta) {
    float w = in->exposureWeight;
    if (mChannel == kFrontCamera && w < 1.0f && meta->digitalFlash && !meta->desaturate) {
        const float s = fminf(1.0f, fmaxf(0.0f, in->sceneLux - 30.0f)) / 120.0f;
        w = (1.0f - s) + w * s;
    }
    calculateLocalLuminance(in);
    mGainE = fminf(1.0f, in->colourGain) * w * in->exposureRatio;
    mGainE2 = w * in->colourGain;
    // Never below 1, so the later divisions by it and by its root are bounded.
    mGainG = fmaxf(mGainE, 1.0f);
    mFlashRatio = mFlashLight = mFlashGamma = 1.0f;
    mWorkingLux = in->sceneLux;
    if (meta->digitalFlash) {
        mFlashRatio = in->digitalFlashRatio;
        // No total gain: the flash's light is taken as full.
        const float byGain = in->totalGain > 0.0f ? 15.0f / in->totalGain : 150.0f;
        // Ranges up to 1, from the larger of two estimates: at 10 lux and a total gain of 1 these
        // are 15 and 20, giving 20 / 150 = 0.13.
        mFlashLight = fminf(1.0f, fmaxf(byGain, 2.0f * in->sceneLux) / 150.0f);
        if (in->sceneLux < 150.0f) mWorkingLux = fmaxf(mWorkingLux, (mWorkingLux + 150.0f) / 2.0f);
        const float r3 = mFlashRatio * mFlashRatio * mFlashRatio;
        // Grows with the flash ratio and shrinks with the light: ratio 2 and light 0.25 give 1 +
        // 0.4 * 0.875 * 0.5 = 1.175, before the table's two ceilings apply.
        mFlashGamma = 1.0f + 0.4f * (1.0f - 1.0f / fmaxf(1.0f, r3)) * (1.0f - sqrtf(mFlashLight));
        mFlashGamma = fminf(fminf(mFlashGamma, T(4)), T(3) + 50.0f * mFlashLight);
    }
    mWorkingLux = fmaxf(mWorkingLux, T(5));
    // The floor from T(5) is 7 in all the tables, so brightness starts near 0.003 and reaches 1 at
    // 1023 lux.
    mBrightness = Clamp((mWorkingLux - 4.0f) / 1019.0f, 0.0f, 1.0f);
    mBrightnessRoot = sqrtf(mBrightness);
    mTopLevel = mDisplayMax * ((1.0f - mBrightnessRoot) * T(12) + mBrightnessRoot);
    // A symmetric three-tap kernel whose weights sum to 1. Gain 1 gives about 0.287, 0.426, 0.287;
    // a higher gain shrinks the outer taps and so smooths less.
    const float f = exp2f(-0.435f * mGainG - 1.3651f);
    mKernel[0] = mKernel[2] = f;
    mKernel[1] = 1.0f - 2.0f * f;
    DarkWindow(fminf(64.0f / mGainG, 64.0f), mDarkWindow);
    for (uint32_t i = 0; i < kLocalBins; ++i) mDarkComplement[i] = 1.0f - mDarkWindow[i];
    calculateThumbnailLuma0(in, mKernel, mDarkWindow, mDarkComplement, mThumbLuma);
}

void CLTMComputeLTM53::calculateSpatialLTC(const sLtmComputeInput* in, const sLtmComputeMeta* meta,
                                           sLtmComputeOutput* out) {
    if (meta->bypass) {
        Bypass(meta, out);
        return;
    }
    SelectTuning(meta);
    const bool df = meta->digitalFlash != 0, hlg = meta->encoding == kEncodingHlg;
    FrameGains(in, meta);
    const float k = mBrightness;
    const float clip = fmaxf(T(15) * k, 1.0f / 64.0f);
    // Stays at -1, outside the 0 to 1 range of a computed lift, unless all the conditions below
    // hold. At brightness 0.1 the lift is 0.53 squared, 0.28; from 0.206 upwards it is 0.
    float lift = -1.0f;
    if (mChannel == kFrontCamera && df && in->exposureWeight > 1.0f && !meta->desaturate) {
        const float a = fmaxf(0.0f, 1.03f - 5.0f * k);
        lift = fminf(1.0f, a * a);
    }
    float x256[kCurvePoints], fl, rho, p99;
    Levels257(x256);
    calculateSceneFlare(x256, &in->fullHist[0][0], 256, kFlareChannels, 0.02f, 16.0f, &fl, &rho, &p99);
    fl = fminf(fl, 16.0f);
    if (in->flareMix < 1.0f) {
        float fl2, rho2;
        calculateSceneFlare(Levels64(), in->thumbHistB, 64, kThumbChannels, 0.04f, 16.0f, &fl2, &rho2, &p99);
        // At m = 1 the full histogram's flare stands alone; at 0 the larger of the two wins.
        // Flares of 4 and 8 with m = 0.25 give 8 * 0.75 + 4 * 0.25 = 7.
        const float m = in->flareMix;
        fl = fmaxf(fl, fl2) * (1.0f - m) + m * fl;
        rho = fmaxf(rho, rho2) * (1.0f - m) + m * rho;
    }
    if (df) fl = fmaxf(fl, T(14) * (1.0f - 1.0f / in->digitalFlashRatio));
    const float phi = fminf(fl / in->exposureRatio, 32.0f);
    const float t = mWorkingLux / 3.14f, q = mFlashLight;
    calculateSceneModel(t, t * (T(6) * q + T(7) * (1.0f - q)), fmaxf(1.0f, in->colourGain) * t / 64.0f, mGainE, in,
                        mThumbLuma, mSceneModel, mSceneModel2, mAxis, mResponse, T(8) * k * k, k);
    const float v = 1.0f + 0.20000005f * fmaxf(sqrtf(0.0488758571f), k);
    mHighMix = k / 2.0f;
    float a0 = (mHighMix + 1.0f) / mGainG, mu;
    if (df) {
        a0 = a0 * q + ((2.0f - q) * 0.5f + 1.0f) / sqrtf(mGainG) * (1.0f - q);
        mu = 0.4f;
    } else {
        // Without a flash q is 1, so o is at most 0.2 and mu runs from 0.4 to 0.52, reached at a
        // gain of 8.
        const float o = fminf(1.0f, mGainG / 8.0f) * (1.0f - 0.8f * q);
        mu = (1.0f - o) * 0.4f + o;
    }
    mExponentMix = mHighMix + (1.0f - k) * mu;
    calculateHighlightSceneModel(t, v, a0, mGainE, in->clippedShare, mGainE2, in->netExposureRatio, mSceneModel,
                                 mHighlightModel, mHighlightExcess);
    float fl3, rho3;
    calculateSceneFlare(x256, &in->fullHist[0][0], 256, kFlareChannels, 0.15f, 46.08f, &fl3, &rho3, &p99);
    const float r3 = fl3 / 11.52f;
    // Inverts the inverse: finds the display level whose output is 0.18 and scales it back to
    // display model units, the units in which the model is accumulated below.
    const float b = LevelWhere(mInverseDisplay, 65, 0.18f, 1.0f / 64.0f) * mDisplayMax;
    const float* model = hlg ? mHighlightModel : mSceneModel;
    float cum[kLocalBins];
    cum[0] = 0.0f;
    // Holds the sum of the bins before i + 1, so c is the fractional bin, 0 to 63, at which the
    // model has climbed to b.
    for (int i = 0; i + 1 < 64; ++i) cum[i + 1] = cum[i] + model[i];
    const float c = 64.0f * LevelWhere(cum, 64, b, 1.0f / 64.0f);
    // Zero until r3 passes 0.08; r3 = 0.5 with rho3 = 0.5 gives 0.42 * 0.5 * 3 = 0.63.
    float d = Clamp((r3 - 0.08f) * rho3 * 3.0f, 0.0f, 1.0f);
    // Sets a floor that fades as brightness rises: at k = 0.5 it is 0.4 with a clipped share of 1,
    // and 0.28 with 0.9 or less.
    if (hlg)
        d = fmaxf(d, (1.0f - k) * 0.8f * Clamp(k + 0.9f - 10.0f * fminf(0.1f, 1.0f - in->clippedShare), 0.7f, 1.0f));
    Window(c, mAllocWindow, 65);
    // Takes both models as writable, and ZoneCurves then works from them as this call leaves them.
    // b and c were derived beforehand.
    calculateGlobalLUTandModifySceneModels(in, mGainG, mExponentMix, d, df, out, mSceneModel, mSceneModel2,
                                           mHighlightModel, b, 11.52f, mTopLevel, clip, hlg, lift);
    ZoneCurves(in, meta, out, d, clip, c);
    if (df)
        for (float& e : out->globalLut) e = powf(e, 1.0f / mFlashGamma);
    generateRGBToneCurve(out->localCurves, out->globalLut, out->rgbToneCurve, phi, fl, rho, mFlashGamma, T(13));
    out->validFlags |= kValidRgb;
    if (meta->encoding == kEncodingLinear) Levels257(out->rgbToneCurve);
    if (hlg) modifyGlobalCurvesForHLGEncoding(out->globalLut, out->rgbToneCurve);
    // The quarter here pairs with the division of the LUT by lutScale at the end. That division
    // comes last because the RGB curve and the HLG step both read the unscaled LUT.
    out->lutGain = in->exposureRatio * 0.25f;
    out->lutScale = 4.0f;
    if (df && meta->desaturate) out->keyLevel = fminf(0.18f, in->keyValue) / in->exposureRatio;
    for (float& e : out->globalLut) e /= out->lutScale;
}

// The global allocation and curve, then the 48 zone curves drawn towards
// the global curve, their mean, and their smoothing across the grid.
void CLTMComputeLTM53::ZoneCurves(const sLtmComputeInput* in, const sLtmComputeMeta* meta, sLtmComputeOutput* out,
                                  float darkStrength, float clip, float midBin) {
    const bool hlg = meta->encoding == kEncodingHlg;
    float g[kLocalBins], combined[kLocalBins];
    for (uint32_t i = 0; i < kLocalBins; ++i)
        g[i] = in->globalHist[i] + mDarkWindow[i] * (in->thumbHistA[i] - in->globalHist[i]);
    const float* model = hlg ? mHighlightModel : mSceneModel;
    // First pass: no curve is wanted, only the allocation. It narrows the window below and later
    // serves as each zone's ceilings, where the global passes use ones.
    allocateTone(nullptr, mGlobalAlloc, g, kOnes.v, mAllocWindow, model, mKernel, mOutputRemap, mMeanLightness,
                 mMeanAttenuated, mExponentMix, mGainE, darkStrength, false, mTopLevel, clip, hlg, midBin);
    for (int i = 0; i < 65; ++i) mAllocWindow[i] = fminf(mAllocWindow[i], mGlobalAlloc[i]);
    if (!hlg)
        for (int i = 0; i < 64; ++i)
            // A bin the highlight model gives nothing keeps its window.
            if (mHighlightModel[i] != 0.0f) mAllocWindow[i] *= mSceneModel[i] / mHighlightModel[i];
    const float v = 1.0f + 0.20000005f * fmaxf(sqrtf(0.0488758571f), mBrightness);
    for (int i = 0; i < 64; ++i) combined[i] = v * fmaxf(mSceneModel[i], mHighlightExcess[i]);
    // Second pass, with the narrowed window: yields the global curve that every zone is blended
    // with, so it has to precede the zone loop.
    allocateTone(mGlobalCurve, nullptr, g, kOnes.v, mAllocWindow, combined, mKernel, mOutputRemap, mMeanLightness,
                 mMeanAttenuated, mExponentMix, mGainE, darkStrength, true, mTopLevel, clip, hlg, midBin);
    memset(out->meanCurve, 0, sizeof out->meanCurve);
    for (uint32_t z = 0; z < kZones; ++z) {
        float* lc = out->localCurves[z];
        allocateTone(lc, nullptr, in->localHist[z], mGlobalAlloc, mAllocWindow, mHighlightModel, mKernel, mOutputRemap,
                     mZoneLightness[z], mZoneAttenuated[z], mExponentMix, mGainE, darkStrength, true, mTopLevel, clip,
                     hlg, midBin);
        for (int i = 0; i < 65; ++i) {
            // Can raise a zone curve towards the global one but not lower it. With mHighMix 0.25,
            // a zone value of 0.2 under a global 0.4 becomes 0.15 + 0.1 = 0.25.
            lc[i] = (1.0f - mHighMix) * lc[i] + mHighMix * fmaxf(lc[i], mGlobalCurve[i]);
            out->meanCurve[i] += lc[i];
        }
    }
    // The factor is 1 / 48, one share per zone. The mean is taken before the grid smoothing, which
    // changes only localCurves.
    for (float& e : out->meanCurve) e *= 0.020833334f;
    out->validFlags |= kValidLocal;
    CNeonAccelerate::levelSmooth(&out->localCurves[0][0], 6, 8, 65, meta->smoothWeight, meta->smoothIterations);
}

void CLTMComputeLTM53::ccmWithNewWhitePoint(float* out, const float* m, float red, float blue) {
    const float det =
        m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    // isfinite also catches a NaN determinant. The identity fallback turns every blended matrix in
    // calculateSpatialCCM into the identity, whatever its weight.
    if (det == 0.0f || !isfinite(det)) {
        memcpy(out, kIdentity, sizeof kIdentity);
        return;
    }
    const float inv[9] = {
        (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
        (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
        (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
    const float gains[3] = {red, 1.0f, blue};
    float scaled[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) scaled[r * 3 + c] = m[r * 3 + c] * gains[c];
    GVSMatrix3x3Multiply(scaled, inv, out);
}

void CLTMComputeLTM53::calculateSpatialCCM(const sLtmComputeInput* in, const sLtmComputeMeta* meta,
                                           sLtmComputeOutput* out) {
    // Fills only the first matrix, for when the map is off. With the map on, the loop below
    // overwrites it.
    if (meta->desaturate) {
        memcpy(out->spatialCcm[0][0], kDesaturation, sizeof kDesaturation);
        out->validFlags |= kValidCcm;
    }
    if (!meta->spatialCcmOn) return;
    ccmWithNewWhitePoint(mWhitePoint, in->ccm, in->redGain, in->blueGain);
    const bool desaturated = meta->digitalFlash && meta->desaturate;
    for (uint32_t i = 0; i < kCcmCells; ++i) {
        const float f = in->ccmWeightMap[i] * in->ccmWeightStrength;
        float m[9];
        // Blends from the identity to the white point matrix by f; e % 4 == 0 picks the diagonal.
        // f = 0 leaves colours untouched.
        for (int e = 0; e < 9; ++e) m[e] = f * mWhitePoint[e] + (e % 4 == 0 ? 1.0f - f : 0.0f);
        for (auto& cell : out->spatialCcm[i]) memcpy(cell, m, sizeof m);
        // Only the first matrix of a cell takes the desaturation, which is multiplied with the
        // blended one; the others keep the plain blend.
        if (desaturated) GVSMatrix3x3Multiply(kDesaturation, m, out->spatialCcm[i][0]);
    }
    out->validFlags |= kValidCcm;
}

}  // namespace ltm
