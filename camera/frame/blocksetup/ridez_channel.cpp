/*
 * Supplies the starting values of a channel and its lookup tables, and scores histograms for HDR.
 * The two transfer curves are computed once and shared by WriteDefaultTables, which loads them
 * into the hardware, and ChannelDefaults, which copies the inverse one into the channel.
 * ChannelDefaults also installs the score model that HdrScore evaluates later. HdrShadowScore
 * works from the sensor's tuning instead and does not use that model.
 */
#include "camera/frame/blocksetup/ridez_channel.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/tuning_params.h"
#include "camera/hardware/engine/reg_config.h"

namespace ridez {
namespace {

struct sCurves {
    uint32_t forward[kCurveEntries], inverse[kCurveEntries];
    sCurves() {
        // The last entry, i = 256, is x = 1: forward gives 65535 and inverse 65536, which no
        // longer fits 16 bits. The linear pieces cover i up to 4 in the forward curve and up to 20
        // in the inverse.
        for (uint32_t i = 0; i < kCurveEntries; ++i) {
            const double x = i / 256.0;
            const double v = x < 0.018 ? 4.5 * x : 1.099 * pow(x, 0.45) - 0.099;
            const double l = x < 0.081 ? x / 4.5 : pow((x + 0.099) / 1.099, 1 / 0.45);
            forward[i] = static_cast<uint32_t>(lround(65535.0 * v));
            inverse[i] = static_cast<uint32_t>(lround(65536.0 * l));
        }
    }
};

const sCurves& Curves() {
    // Built on the first call and constant afterwards, so the pointers handed out stay valid while
    // the program runs.
    static const sCurves curves;
    return curves;
}

// Scratch for one cube bank at a time, refilled for each bank; its 4913 entries take 9826 bytes,
// kept off the stack.
uint16_t gCube[kCubeEntries];

}  // namespace

const uint32_t* ForwardCurve() { return Curves().forward; }
const uint32_t* InverseCurve() { return Curves().inverse; }

void ConstructorDefaults(sChannel& ch) {
    ch.hrdControl = 128;
    ch.hrdWord = 0;
    ch.tfBufConfig = 3;
    ch.vhdrOutputScheme = 1;
    ch.gdcStrengthPreview = ch.gdcStrengthStill = kGdcUnset;
    ch.components.hithLocalHistEnable = ch.components.hithGlobalHistEnable = 1;
}

void HdrScoreDefaults(uint64_t channel, sHdrScoreModel& m) {
    static constexpr float kWeights0[] = {-0.36525f, 1.3629f, 0.91765f, -1.2352f, -0.31802f, 0.97048f};
    static constexpr float kWeights14[] = {-0.11724f, 0.86547f, 0.40305f, -0.10341f, 0.17414f, 0.32938f};
    // Returns before the model is cleared, so other channels keep what they hold.
    if (channel != 0 && channel != 1 && channel != 4) return;
    const float* w = channel == 0 ? kWeights0 : kWeights14;
    m = {};
    m.intercept = 0.1219f;
    m.terms = 6;
    for (uint32_t i = 0; i < 6; ++i) {
        // The six terms pair kinds 1, 1, 2, 2, 3, 3 with bins 254, 255 in turn, so weight 3
        // belongs to kind 2, bin 255. Reordering the weights would change their meaning.
        m.kind[i] = static_cast<uint16_t>(1 + i / 2);
        m.bin[i] = static_cast<uint16_t>(254 + i % 2);
        m.weight[i] = w[i];
    }
    m.exponent = 0.25f;
}

float HdrScore(uint64_t channel, const sHdrScoreModel& m, const uint32_t hist[4][256]) {
    if (channel == 3 || channel >= 5) return -1.0f;
    uint32_t total = 0;
    // Colour 0's total is the divisor for all three colours. The luma histogram is not read, since
    // the kinds handled below reach arrays 0 to 2 only.
    for (uint32_t i = 0; i < 256; ++i) total += hist[0][i];
    const float t = static_cast<float>(total);
    auto share = [&](uint32_t array, uint32_t bin) { return total ? static_cast<float>(hist[array][bin]) / t : 0.0f; };
    float score = m.intercept;
    const uint32_t terms = m.terms < kHdrTerms ? m.terms : kHdrTerms;
    for (uint32_t j = 0; j < terms; ++j) {
        // The mask keeps the index inside the 256 bins: 256 becomes 0.
        const uint32_t bin = m.bin[j] & 0xFF, kind = m.kind[j];
        float v = 0.0f;
        if (kind >= 1 && kind <= 3) {
            v = share(kind - 1, bin);
        } else if (kind >= 5 && kind <= 7) {
            const float top = share(kind - 5, 255);
            v = top > 0.0f ? share(kind - 5, bin) / top : 0.0f;
        }
        // With exponent 0.25 a share of 0.0625 counts as 0.5, which lifts small shares. A term of
        // another kind has v = 0 and adds nothing while the exponent is positive.
        score += m.weight[j] * powf(v, m.exponent);
    }
    // Written as a negated test so that a NaN score also gives 0.
    if (!(score > 0.0f)) return 0.0f;
    return score < 1.0f ? score : 1.0f;
}

float HdrShadowScore(uint64_t channel, const sHDRShadowTuning& t, const uint32_t hist[4][256], float a, float inside,
                     float outside) {
    if (channel == 3 || channel == 5 || !t.filled) return 0.0f;
    float fraction = 0.0f;
    // The model needs the dark share too, so it is computed even when the histogram rule is off.
    if (t.histoUse || t.modelUse) {
        // histoSum is a number of bins: 16 sums bins 0 to 15. If those hold 300 of 1200 counts,
        // the fraction is 0.25.
        const uint32_t bins = t.histoSum < 256 ? t.histoSum : 256;
        float dark = 0.0f;
        for (uint32_t i = 0; i < bins; ++i) dark = truncf(dark + static_cast<float>(hist[3][i]));
        uint32_t total = 0;
        for (uint32_t i = 0; i < 256; ++i) total += hist[3][i];
        fraction = total ? dark / static_cast<float>(total) : 0.0f;
        if (t.histoUse && fraction >= t.histoThreshold) return 1.0f;
    }
    if (t.modelUse) {
        const float z = t.model[0] + t.model[1] * fraction + t.model[2] * a;
        // e^z / (e^z + 1), in the form that does not overflow for a large z.
        float p = 1.0f / (1.0f + expf(-z));
        // Scaled before the threshold test: z = 0 gives p = 0.5, and a modelScale of 0.5 brings it
        // to 0.25.
        if (inside > 0.01f) p *= t.modelScale;
        if (p >= t.modelThreshold) return 1.0f;
    }
    if (t.contrastUse && (inside >= t.contrastInside || outside >= t.contrastOutside)) return 1.0f;
    return 0.0f;
}

void WriteDefaultTables(CIspHWRegConfig& config) {
    // The write form takes a mutable buffer; the curves stay constant.
    uint32_t curve[kCurveEntries];
    memcpy(curve, ForwardCurve(), sizeof curve);
    config.AccessTable(kForwardTables[0], curve, kCurveEntries, 0, 0, true);
    // One buffer serves both curves, so it must be refilled before each group of tables; the
    // forward curve is loaded again below.
    memcpy(curve, InverseCurve(), sizeof curve);
    for (uint32_t t : kInverseTables) config.AccessTable(t, curve, kCurveEntries, 0, 0, true);
    memcpy(curve, ForwardCurve(), sizeof curve);
    for (uint32_t i = 1; i < 4; ++i) config.AccessTable(kForwardTables[i], curve, kCurveEntries, 0, 0, true);
    // Bank b holds node k of the component it selects; bank 1 varies fastest.
    for (uint32_t bank = 1, stride = 1; bank <= 3; ++bank, stride *= kCubeSide) {
        for (uint32_t n = 0; n < kCubeEntries; ++n) {
            // The strides are 1, 17 and 289. Entry 40 is therefore node 6 in bank 1, node 2 in
            // bank 2 and node 0 in bank 3.
            const uint32_t k = n / stride % kCubeSide;
            gCube[n] = static_cast<uint16_t>(k * 8192 < 65535 ? k * 8192 : 65535);
        }
        config.AccessTable(kCubeTable, gCube, kCubeEntries, 0, bank, true);
    }
    uint16_t zeros[kZeroEntries] = {};
    for (uint32_t t : kZeroTables) config.AccessTable(t, zeros, kZeroEntries, 0, 0, true);
}

void ChannelDefaults(uint64_t channel, sChannel& ch) {
    ch.sbmParams.grid[0] = 8;
    ch.sbmParams.grid[1] = 6;
    ch.sbmParams.ltmBuffer = 0;
    // The size comes from the destination, which has the same 257 entries as the curve.
    memcpy(ch.sbmParams.curve, InverseCurve(), sizeof ch.sbmParams.curve);
    ch.sbmMode = 0;
    ch.sbmTable95 = 1;
    for (uint32_t& m : ch.lastMultiPassMode) m = 0;
    for (uint32_t& m : ch.lastMultiStepMode) m = 0;
    // Derived from the preview and still flags, which must be set before this call; changing them
    // later does not update it.
    ch.tileGdcAny = ch.tileGdcPreview || ch.tileGdcStill;
    HdrScoreDefaults(channel, ch.hdrScore);
    ch.carCalAvailable = 0;
}

}  // namespace ridez
