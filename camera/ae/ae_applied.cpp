// The exposure applied to the analysed frame becomes the basis of the next
// step; a target EIT is split through the table into integration time and
// gain and fitted into the frame.
#include "camera/ae/ae_core.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

constexpr char kSource[] = "drivers/Algorithm/3A/AE/CAEAFEv2";

// Gains are fixed point with 256 as 1.0, so a zero or missing gain counts as unity and cannot zero
// a product.
uint32_t AtLeastUnit(uint32_t g) { return g < 256 ? 256 : g; }

}  // namespace

// Folds the four gains into one total G, then splits G again: the analog part up to
// sensorMaxAnalogGain, the rest as residual. Analog 512 and digital 384 with the others at 256
// give G = 768; with a maximum of 512 that becomes analog 512 and residual 384. A null md leaves
// the state untouched.
void CAEAFE::SetCurrentEITUpdateParam(const sAEMetaData* md) {
    if (!md) return;
    if ((!md->analogGain || !md->digitalGain || !md->ispGain || !md->residualGain) && DbgLevel() >= 20)
        CLogger::Error("WRN: ", kSource, __LINE__, "%s: zero gain values in meta data (%d, %d, %d, %d)!", Name(),
                       md->analogGain, md->digitalGain, md->ispGain, static_cast<int>(md->residualGain));
    uint64_t g = (static_cast<uint64_t>(AtLeastUnit(md->analogGain)) * AtLeastUnit(md->digitalGain)) / 256;
    g = g * AtLeastUnit(md->ispGain) / 256;
    g = g * AtLeastUnit(md->residualGain) / 256;
    const uint32_t G = static_cast<uint32_t>(g);
    EITUpdateParams& c = curExpParams;
    c.exposure = md->exposure;
    c.currentEIT = ((c.exposure * G) / 256 * md->finalEITFactor) / 256;
    c.analogGain = static_cast<uint16_t>(G < sensorMaxAnalogGain ? G : sensorMaxAnalogGain);
    c.residualGain =
        G <= sensorMaxAnalogGain ? 256 : static_cast<uint32_t>(static_cast<uint64_t>(G) * 256 / sensorMaxAnalogGain);
    // A finalEITFactor of 0 also lands here. The substitute is four lines of exposure at the same
    // G, without that factor.
    if (md->exposure == 0 || c.currentEIT == 0) {
        if (DbgLevel() >= 20)
            CLogger::Error("WRN: ", kSource, __LINE__, "%s: input meta is invalid! Exp (%llu)", Name(),
                           static_cast<unsigned long long>(md->exposure));
        c.exposure = 4ull * virtFrmWidth;
        c.currentEIT = (c.exposure * G) / 256;
    }
    // Taken after the substitution above, so invalid metadata does not put its own EIT here.
    prevEIT = c.currentEIT;
    c.sifrEnable = md->sifrEnable;
    c.sifrRdOffset = md->sifrRdOffset;
    c.sifrExposure = md->sifrExposure;
    c.sifrTurningOff = 0;
    if (!c.sifrEnable) return;
    uint64_t gs = static_cast<uint64_t>(AtLeastUnit(md->sifrAnalogGain)) * AtLeastUnit(md->sifrDigitalGain) / 256;
    gs = gs * AtLeastUnit(md->sifrIspGain) / 256;
    // Same split as for the main exposure, except that the excess over the analog maximum goes to
    // the digital gain.
    if (gs <= sensorMaxAnalogGain) {
        c.sifrAnalogGain = static_cast<uint16_t>(gs);
        c.sifrDigitalGain = 256;
    } else {
        c.sifrAnalogGain = static_cast<uint16_t>(sensorMaxAnalogGain);
        c.sifrDigitalGain = static_cast<uint16_t>(gs * 256 / sensorMaxAnalogGain);
    }
}

// An empty table (or a kind without one) keeps the current exposure.
void CAEAFE::SetParamsToMeetTargetEIT(uint64_t T, uint32_t kind, EITUpdateParams* r, bool noFrameLimit, bool noClamp,
                                      uint32_t frameSize) {
    // The lower bound is tested first, so minExposure wins should it exceed MaxTarget().
    if (!noClamp) {
        const uint64_t hi = MaxTarget();
        T = T < minExposure ? minExposure : T > hi ? hi : T;
    }
    uint64_t limit = 0;
    if (!noFrameLimit) {
        limit = (maxVirtFrmHeight + 1ull) * virtFrmWidth;
        if (limit > maxIntegration) limit = maxIntegration;
        // Dividing by 1.25 leaves 80 % of the longest frame: 3,000,000 becomes 2,400,000.
        if (timelapseTableActive) {
            const uint64_t tl = static_cast<uint64_t>(((maxVirtFrmHeight + 1.0) * virtFrmWidth) / 1.25);
            if (tl < limit) limit = tl;
        }
    }
    const sExposureGainLUT* table = kind < kTableTypes ? expGainTable[kind] : nullptr;
    // Preset with the current values, which stand when there is no table to look up.
    uint64_t exposure = curExpParams.exposure;
    uint16_t gain = curExpParams.analogGain;
    if (!table || !LookUpExposureParamsFromTable(T, *table, &exposure, &gain, limit, 0, 0)) {
        CLogger::Print("%s: no exposure table of kind %u, exposure kept\n", Name(), kind);
        // The residual gain below is worked out from T, so T must match the kept exposure, not the
        // target that was not looked up.
        T = curExpParams.currentEIT;
    }
    r->exposure = exposure;
    r->analogGain = gain;
    r->digitalGain = 256;
    r->auxGain = 256;
    if (table && table->count) {
        const uint32_t lastGain = table->entries[table->count - 1].gain;
        maxGainReached = (lastGain < maxHighAGC ? lastGain : maxHighAGC) <= r->analogGain;
    }
    r->sifrExposure = 0;
    r->sifrAnalogGain = r->sifrDigitalGain = 0;
    r->sifrEnable = 0;
    r->sifrRdOffset = 0;
    r->sifrWeight = 1.0f;
    // May change both exposure and analog gain, so the residual and currentEIT have to be computed
    // after it.
    ComputeFrameSize(r, frameSize, noFrameLimit);
    r->updateFlags = kFlagsFull;
    frameAtMaxLength = maxVirtFrmHeight <= r->vFrameSize;
    uint64_t residual = 0;
    // Gain still missing after exposure and analog gain: T = 3,000,000 at exposure 1,000,000 and
    // gain 512 gives 768 * 256 / 512 = 384. A zero exposure or gain ends up as unity.
    if (r->exposure && r->analogGain) residual = ((T * 256) / r->exposure) * 256 / r->analogGain;
    r->residualGain = static_cast<uint32_t>(residual < 256                ? 256
                                            : residual > gainCapRemainder ? gainCapRemainder
                                                                          : residual);
    r->currentEIT = ComputeEIT(*r, evMinusFactor);
}

void CAEAFE::ComputeFrameSize(EITUpdateParams* r, uint32_t minFrame, bool unlimited) {
    const sEITParams& p = Active();
    const uint64_t W = virtFrmWidth ? virtFrmWidth : 1;
    const uint32_t M = exposureMarginLines, least = minFrame ? minFrame : virtFrmHeight;
    // Exposure in lines, rounded to nearest, plus the margin that must stay free in the frame.
    uint64_t e = (r->exposure + W / 2) / W + M;
    if (e < p.minSifrOffset + 150u) e = p.minSifrOffset + 150u;
    const uint64_t need = e > least ? e : least;
    if (unlimited) {
        r->vFrameSize = static_cast<uint32_t>(need >= (1u << 24) ? (1u << 24) : need);
    } else {
        r->vFrameSize = static_cast<uint32_t>(need < maxVirtFrmHeight ? need : maxVirtFrmHeight);
        AdjustExposureToBlank(r);
    }
    r->sifrRdOffset = 0;
    const uint32_t fg = p.frameLengthGranularity;
    if (fg > 1) r->vFrameSize = (r->vFrameSize + fg - 1) / fg * fg;
    // Whole exposure lines from the base, the gain making up the rest.
    const uint64_t b = p.baseIntegration, g = p.exposureLineGranularity;
    if (r->exposure < b) r->exposure = b;
    uint64_t n = (r->exposure - b) / W;
    // Rounds up to the line granularity. With base 500, width 1000 and exposure 10,700, n = 10
    // becomes 12 for g = 4, or 11 for g = 0.
    n = g ? (n + g - 1) / g * g : n + 1;
    const uint64_t step = g ? g : 1;
    const uint64_t room = r->vFrameSize > M ? r->vFrameSize - M : 0;
    // One step less when the rounded count no longer fits the frame, but at least one step.
    uint64_t m = n <= room ? (n ? n : step) : (n > step ? n - step : step);
    uint64_t x = b + m * W;
    uint64_t a = x ? r->exposure * r->analogGain / x : r->analogGain;
    // The longer exposure would need a gain below unity, so one step is given back: gain 256 at
    // 12,500 instead of 10,700 gives 219, and at 8,500 gives 322.
    if (a < 256) {
        if (m > step) {
            x -= step * W;
            a = x ? r->exposure * r->analogGain / x : r->analogGain;
        }
        if (a < 256) a = 256;
    }
    const bool atCap = r->analogGain >= maxHighAGC;
    r->exposure = x;
    if (!atCap) r->analogGain = static_cast<uint16_t>(a > 65535 ? 65535 : a);
}

// Limits the exposure to what the longest frame holds and moves the excess into analog gain.
// Returns the limit's fractional part in flicker periods, 0 without a period.
float CAEAFE::AdjustExposureToBlank(EITUpdateParams* r) {
    const uint32_t M = exposureMarginLines;
    const uint32_t d = maxVirtFrmHeight;
    uint32_t f = static_cast<uint32_t>((d > M ? d - M : 0) * static_cast<uint64_t>(virtFrmWidth));
    float frac = 0;
    if (flickerPeriod) {
        const uint32_t rem = static_cast<uint32_t>(f % flickerPeriod);
        frac = static_cast<float>(rem) / static_cast<float>(flickerPeriod);
        // Cuts the limit to whole flicker periods unless it is already within 5 % of one:
        // 1,050,000 with period 400,000 becomes 800,000. A limit shorter than one period is kept,
        // as the cut would leave 0.
        if (frac > 0.05f && frac < 0.95f && rem < f) f -= rem;
    }
    if (f && r->exposure > f) {
        uint64_t g = (r->exposure * r->analogGain + f / 2) / f;
        // Gain lost to these two caps is not kept here; SetParamsToMeetTargetEIT recovers it
        // through residualGain, up to gainCapRemainder.
        if (g > sensorMaxAnalogGain) g = sensorMaxAnalogGain;
        if (g > maxHighAGC) g = maxHighAGC;
        r->exposure = f;
        r->analogGain = static_cast<uint16_t>(g);
    }
    return frac;
}

}  // namespace aecore
