// The exposure applied to the analysed frame becomes the basis of the next
// step; a target EIT is split through the table into integration time and
// gain and fitted into the frame.
#include "camera/algorithms/ae/ae_core.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

constexpr char kSource[] = "drivers/Algorithm/3A/AE/CAEAFEv2";

// Gains are fixed point with 256 as 1x, so a missing (zero) or sub-unity gain counts as 1x and
// can't wipe out the product it enters.
uint32_t AtLeastUnit(uint32_t g) { return g < 256 ? 256 : g; }

}  // namespace

// Rebuilds curExpParams from the frame's metadata by folding the four gains into one total G, then
// splitting G again at the sensor's analogue limit. Null metadata leaves the previous basis in
// place.
void CAEAFE::SetCurrentEITUpdateParam(const sAEMetaData* md) {
    if (!md) return;
    if ((!md->analogGain || !md->digitalGain || !md->ispGain || !md->residualGain) && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", kSource, __LINE__, "%s: zero gain values in meta data (%d, %d, %d, %d)!", Name(),
                       md->analogGain, md->digitalGain, md->ispGain, static_cast<int>(md->residualGain));
    // Each product is divided by 256 at once to stay on the 256 = 1x scale: 512 (2x) times 384
    // (1.5x) gives 768 (3x). The 64-bit type holds the products before the division.
    uint64_t g = (static_cast<uint64_t>(AtLeastUnit(md->analogGain)) * AtLeastUnit(md->digitalGain)) / 256;
    g = g * AtLeastUnit(md->ispGain) / 256;
    g = g * AtLeastUnit(md->residualGain) / 256;
    const uint32_t G = static_cast<uint32_t>(g);
    EITUpdateParams& c = curExpParams;
    c.exposure = md->exposure;
    // With exposure 1000, G 512 and a factor of 128 this gives 2000, then 1000.
    c.currentEIT = ((c.exposure * G) / 256 * md->finalEITFactor) / 256;
    // Whatever exceeds the analogue limit moves to the residual gain: with a limit of 4096, G 8192
    // becomes 4096 and 512 (2x).
    c.analogGain = static_cast<uint16_t>(G < sensorMaxAnalogGain ? G : sensorMaxAnalogGain);
    c.residualGain =
        G <= sensorMaxAnalogGain ? 256 : static_cast<uint32_t>(static_cast<uint64_t>(G) * 256 / sensorMaxAnalogGain);
    if (md->exposure == 0 || c.currentEIT == 0) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kSource, __LINE__, "%s: input meta is invalid! Exp (%llu)", Name(),
                           static_cast<unsigned long long>(md->exposure));
        // Falls back to four frame widths of exposure so the next step has a basis to work from.
        // finalEITFactor is left out here, so a zero factor does not carry into the EIT; the gains
        // set above stay.
        c.exposure = 4ull * virtFrmWidth;
        c.currentEIT = (c.exposure * G) / 256;
    }
    // Taken after the fallback, so prevEIT holds the replaced value too.
    prevEIT = c.currentEIT;
    c.sifrEnable = md->sifrEnable;
    c.sifrRdOffset = md->sifrRdOffset;
    c.sifrExposure = md->sifrExposure;
    c.sifrTurningOff = 0;
    if (!c.sifrEnable) return;
    if ((!md->sifrAnalogGain || !md->sifrDigitalGain || !md->sifrIspGain) && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", kSource, __LINE__, "%s: zero sifr gain values in meta data (%d, %d, %d)!", Name(),
                       md->sifrAnalogGain, md->sifrDigitalGain, md->sifrIspGain);
    // Same folding for the short exposure, but the excess goes to its digital gain: with a limit
    // of 4096, 6144 becomes 4096 and 384 (1.5x).
    uint64_t gs = static_cast<uint64_t>(AtLeastUnit(md->sifrAnalogGain)) * AtLeastUnit(md->sifrDigitalGain) / 256;
    gs = gs * AtLeastUnit(md->sifrIspGain) / 256;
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
                                      uint32_t frameSize, float sifrRatio, int32_t lowLight, int64_t minSifrOffset) {
    if (!noClamp) {
        const uint64_t hi = MaxTarget();
        T = T < minExposure ? minExposure : T > hi ? hi : T;
    }
    uint64_t limit = 0, sifrLimit = 0;
    if (!noFrameLimit) {
        limit = (maxVirtFrmHeight + 1ull) * virtFrmWidth;
        if (limit > maxIntegration) limit = maxIntegration;
        // Saved before the timelapse cut, so only the long exposure is shortened. A height of 999
        // and a width of 2000 give 2,000,000 for both; timelapse lowers the long one to 1,600,000.
        sifrLimit = limit;
        if (timelapseTableActive) {
            const uint64_t tl = static_cast<uint64_t>(((maxVirtFrmHeight + 1.0) * virtFrmWidth) / 1.25);
            if (tl < limit) limit = tl;
        }
    }
    const sExposureGainLUT* table = kind < kTableTypes ? expGainTable[kind] : nullptr;
    uint64_t exposure = curExpParams.exposure;
    uint16_t gain = curExpParams.analogGain;
    if (!table || !LookUpExposureParamsFromTable(T, *table, &exposure, &gain, limit, 0, 0)) {
        CLogger::Print("%s: no exposure table of kind %u, exposure kept\n", Name(), kind);
        // The residual gain below is derived from T, so it must match the exposure that was kept,
        // not the target that was not met.
        T = curExpParams.currentEIT;
    }
    r->exposure = exposure;
    r->analogGain = gain;
    r->digitalGain = 256;
    r->auxGain = 256;
    if (table && table->count) {
        // The highest gain reachable is the smaller of the table's last gain and maxHighAGC.
        // Without a filled table the flag keeps its earlier value.
        const uint32_t lastGain = table->entries[table->count - 1].gain;
        maxGainReached = (lastGain < maxHighAGC ? lastGain : maxHighAGC) <= r->analogGain;
    }
    r->sifrRdOffset = 0;
    LowlightSifrTurnoff(r, T, lowLight);
    const double defaultRatio = HdrReadout(T, r);
    // Cleared first, so with the short exposure off, or its lookup failing, no stale exposure or
    // analogue gain is left in r.
    r->sifrExposure = 0;
    r->sifrAnalogGain = r->sifrDigitalGain = 0;
    if (r->sifrEnable || r->sifrTurningOff) {
        // The short exposure's target, through the kind's SIFR table.
        const uint64_t hi = MaxTarget();
        const double ratio = sifrRatio > 0 ? sifrRatio : defaultRatio;
        // Based on the long exposure actually chosen, not on T: exposure 100000 at gain 512 with
        // ratio 0.125 gives 25000. The clamp that follows applies even under noClamp.
        uint64_t Ts = static_cast<uint64_t>(ratio * static_cast<double>(r->exposure * r->analogGain / 256));
        Ts = Ts < minExposure ? minExposure : Ts > hi ? hi : Ts;
        const sExposureGainLUT* st = kind < kTableTypes && sifrExpGainTable[kind] ? sifrExpGainTable[kind] : table;
        uint64_t se = 0;
        uint16_t sg = 0;
        if (st && LookUpExposureParamsFromTable(Ts, *st, &se, &sg, sifrLimit, 0, 0)) {
            r->sifrExposure = se;
            r->sifrAnalogGain = sg;
        }
        r->sifrDigitalGain = r->digitalGain;
    }
    // Negative means the active configuration's offset; 0 is a real request for no minimum.
    const uint32_t leastOffset = minSifrOffset < 0 ? Active().minSifrOffset : static_cast<uint32_t>(minSifrOffset);
    ComputeFrameSize(r, frameSize, noFrameLimit, leastOffset);
    r->updateFlags = kFlagsFull;
    frameAtMaxLength = maxVirtFrmHeight <= r->vFrameSize;
    uint64_t residual = 0;
    // The part of T that exposure and analogue gain leave uncovered: T 400000 with exposure 100000
    // and gain 512 gives 1024, then 512 (2x). A zero divisor skips this, and the clamp below then
    // yields 256.
    if (r->exposure && r->analogGain) residual = ((T * 256) / r->exposure) * 256 / r->analogGain;
    r->residualGain = static_cast<uint32_t>(residual < 256                ? 256
                                            : residual > gainCapRemainder ? gainCapRemainder
                                                                          : residual);
    // Comes last because it takes the whole of r, residual gain included.
    r->currentEIT = ComputeEIT(*r, evMinusFactor);
}

}  // namespace aecore
