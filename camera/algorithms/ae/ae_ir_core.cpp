// The infrared core's state, conversions, settings and measurement.
#include "camera/algorithms/ae/ae_ir_core.h"

#include <string.h>

#include "camera/algorithms/ae/ae_maps.h"
#include "camera/algorithms/ae/ae_properties.h"

namespace aecore {
namespace {

// Measures the brightness of each infrared frame and keeps the state the exposure decision works
// from. EstimateCurrentBrightness reduces the tile statistics to maps and filtered averages, then
// passes the low-resolution map to fdIrAE, which converts the applied exposure and the face boxes
// and has computeIRExposureParameters fill irAEMeta. That record is the link to the next exposure
// decision, so the measurement has to come first. The conversions between ticks, microseconds and
// lines all depend on pixelClock, which ResetIR sets.
constexpr uint32_t kTarget = 48;
constexpr uint32_t kClock = 162000000;
constexpr uint32_t kMaxIntegrationUs = 16666;
constexpr uint32_t kMaxFaces = 10;

}  // namespace

CAEAFEIR::CAEAFEIR(const char* name, CObject* parent, uint8_t channel) : CAEAFE(name, parent, channel) {
    initIRMeta(&irAEMeta);
    taviValid = false;
}

// Starts the record at unit gain (256 in 8.8) with the projector off, so eitUs, the exposure time
// multiplied by gain, equals the plain exposure time.
uint32_t CAEAFEIR::initIRMeta(irAEMetaData* m) {
    m->targetBrightness = kTarget;
    inputTargetBrightness = kTarget;
    m->projectorLevelForced = m->projectorLevelAuto = 255;
    const uint32_t us = ExposureToExpTimeUS(static_cast<uint32_t>(curExpParams.exposure));
    m->nextExposureUs = us;
    m->nextAnalogGain = m->nextDigitalGain = 256;
    m->eitUs = static_cast<float>(us * 256u) / 256;
    m->nextProjectorLevel = 0;
    m->decisionCount = m->lastSwitchOnStep = 0;
    return us;
}

void CAEAFEIR::Initialize() {
    CAEAFE::Initialize();
    ResetIR();
}

void CAEAFEIR::ResetIR() {
    pixelClock = kClock;
    inputTargetBrightness = kTarget;
    irFaceStatus = 0;
    minExposureUsSetting = 0;
    taviMode = 0xFFFFFFFF;
    taviRequestWord = taviFdStatus = 0;
    forcePattern5 = probeAllPattern6 = 0;
    SetMaxIntegrationTime(kMaxIntegrationUs);
    secondExposureValid = 0;
    bracketSequenceNumber = 0;
    altPairPending = altPairType18 = 0;
}

// Rounds to the nearest microsecond by adding half the clock before dividing: at 162 MHz, 162000
// ticks give 1000. The 64-bit product keeps large tick counts from overflowing.
uint32_t CAEAFEIR::ExposureToExpTimeUS(uint32_t ticks) const {
    if (!pixelClock) return 0;
    return static_cast<uint32_t>((static_cast<uint64_t>(ticks) * 1000000 + pixelClock / 2) / pixelClock);
}

uint32_t CAEAFEIR::UsToTicks(uint32_t us) const {
    return static_cast<uint32_t>((static_cast<uint64_t>(pixelClock) * us + 500000) / 1000000);
}

// Rate times lines is constant for a given clock and width, so the same formula converts either
// way. With 162 MHz, a width of 1800 and 30 frames a second (7680 in 8.8), the result is 3000
// lines.
uint32_t CAEAFEIR::FrameRateToVsize(uint32_t rate) const {
    const uint64_t d = static_cast<uint64_t>(rate ? rate : 1) * virtFrmWidth;
    if (!d) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(pixelClock) * 256 / d);
}

void CAEAFEIR::PropertyWrite(uint32_t id, uint32_t value) {
    if (id == kPropMinExposure) {
        // The setting outlives the working value: calculateNextSettings reloads minExposureUs from
        // it at every decision, and a setting of 0 selects a fifth of the projector's longest
        // exposure instead.
        minExposureUsSetting = minExposureUs = value;
    } else if (id == kPropForcePattern5) {
        forcePattern5 = value != 0;
    } else {
        CAEAFE::PropertyWrite(id, value);
    }
}

void CAEAFEIR::PropertyRead(uint32_t id, uint32_t* value) {
    if (id == kPropForcePattern5) {
        if (value) *value = forcePattern5;
        return;
    }
    CAEAFE::PropertyRead(id, value);
}

void CAEAFEIR::SetMiscAEParams(uint32_t kind, uint32_t a, uint32_t b) {
    if (kind == 0) {
        taviMode = a;
        taviRequestWord = b;
    } else if (kind == 1) {
        taviFdStatus = a;
    } else if (kind == 2) {
        probeAllPattern6 = static_cast<uint8_t>(a);
    }
}

// Seeds the record as if this exposure had been applied. The gain is 8.8, so 1000 us at gain 512
// gives an eitUs of 2000.
void CAEAFEIR::initTAVIAEParams(uint32_t e, uint16_t g, uint32_t s) {
    irAEMeta.nextExposureUs = irAEMeta.appliedExposureUs = e;
    irAEMeta.nextAnalogGain = g;
    irAEMeta.nextDigitalGain = 256;
    irAEMeta.eitUs = static_cast<float>(static_cast<uint32_t>(g) * e) / 256;
    irAEMeta.nextProjectorLevel = s == kStrobeProjector ? 255 : 0;
}

// Keeps the decided exposure in ticks, with the same rounding as UsToTicks, plus the analog gain.
// Digital gain is not kept; initTAVIAEParams sets it to unity.
void CAEAFEIR::StoreTAVIAEParams(bool projector) {
    taviExposure =
        static_cast<uint32_t>((static_cast<uint64_t>(irAEMeta.nextExposureUs) * pixelClock + 500000) / 1000000);
    taviGain = irAEMeta.nextAnalogGain;
    taviStrobe = projector ? kStrobeProjector : kStrobeNone;
    taviFaceValue = fd.descr.w[12];
    taviValid = true;
}

void CAEAFEIR::SetFaceData(const sCIspFDProcDescr* d, const sCIspFDProcFaceDescr* faces, uint8_t* sharedAE) {
    CAEAFE::SetFaceData(d, faces, nullptr);
    // Status 4 needs at least one face and a face value above 400; otherwise it is 2. Since
    // ResetIR writes 0, that value means no face data has arrived since the reset.
    irFaceStatus = fd.descr.w[6] != 0 && fd.descr.w[12] > kFaceValueLimit ? 4 : 2;
    if (sharedAE) memcpy(sharedAE + irhost::kFaceStatusAt, &irFaceStatus, 4);
}

void CAEAFEIR::EstimateCurrentBrightness() {
    prevSceneBrightness = curSceneBrightnessEstimate;
    maxTileChange = 0;
    tileMin = 0xFFFFFFFF;
    tileMax = 0;
    // Without tiles the loop is skipped: the luma maps keep their previous contents, and the
    // averages below are computed from those.
    const _TILE_Stat_Elem* tiles = aeStats ? aeStats->tiles : nullptr;
    const uint32_t shift = (aeStats ? aeStats->spotSatShift : 0) + 2u;
    const uint32_t tx = tilesX < kStatGrid ? tilesX : kStatGrid, ty = tilesY < kStatGrid ? tilesY : kStatGrid;
    for (uint32_t r = 0; tiles && r < ty; ++r)
        for (uint32_t c = 0; c < tx; ++c) {
            _TILE_Stat_Elem t;
            // Source tiles are packed tx to a row while the maps use a fixed row length of
            // kStatGrid, hence the two different indices. Copying the element out avoids relying
            // on the buffer's alignment.
            memcpy(&t, reinterpret_cast<const uint8_t*>(tiles) + size_t{r * tx + c} * sizeof t, sizeof t);
            const uint32_t at = r * kStatGrid + c, n = t.N[0];
            uint32_t luma = 0;
            // A tile without counted pixels gets luma 0, which avoids the division. It can still
            // lower tileMin to 0 but never raises tileMax.
            if (n) {
                const uint64_t sum = static_cast<uint64_t>(t.R[0]) * pseudoY[0] +
                                     static_cast<uint64_t>(t.G[0]) * pseudoY[1] +
                                     static_cast<uint64_t>(t.B[0]) * pseudoY[2];
                luma = static_cast<uint32_t>((sum >> (shift < 64 ? shift : 63)) / n);
                if (luma > tileMax) tileMax = luma;
            }
            fullResLuma[at] = luma;
            const uint32_t change =
                luma > prevFullResLuma[at] ? luma - prevFullResLuma[at] : prevFullResLuma[at] - luma;
            if (change > maxTileChange) maxTileChange = change;
            prevFullResLuma[at] = luma;
            if (luma < tileMin) tileMin = luma;
        }
    rescaleMap(fullResLuma, {kStatGrid, tx, ty}, &lowResLuma[0][0], {kAvgGrid, numTilesX, numTilesY});
    float mean = 0, p25 = 0, p75 = 0;
    CalculateAverageBrightness(&mean, &p25, &p75);
    // After a restart the history is replaced by the new measurement, so the filter below does not
    // blend in brightness from before it.
    if (restartPending) {
        prevMean = mean;
        prevP25 = p25;
        prevP75 = p75;
    }
    if (!brightnessFilterOff) {
        mean = static_cast<float>(
            IIRFilterBrightness(static_cast<uint32_t>(mean), static_cast<uint32_t>(prevMean), brightnessConvSpeed));
        p25 = static_cast<float>(
            IIRFilterBrightness(static_cast<uint32_t>(p25), static_cast<uint32_t>(prevP25), brightnessConvSpeed));
        p75 = static_cast<float>(
            IIRFilterBrightness(static_cast<uint32_t>(p75), static_cast<uint32_t>(prevP75), brightnessConvSpeed));
    }
    // The filtered values become the history, so each frame is smoothed against the previous
    // filtered result and not against the raw one.
    brightMean = prevMean = mean;
    brightP25 = prevP25 = p25;
    brightP75 = prevP75 = p75;
    const uint64_t e = curExpParams.currentEIT;
    luxEstimate = EstimateLuxLevel(brightMean, luxGain, e);
    luxRounded[0] = static_cast<uint32_t>(luxEstimate);
    luxRounded[1] = static_cast<uint32_t>(EstimateLuxLevel(brightP25, luxGain, e));
    luxRounded[2] = static_cast<uint32_t>(EstimateLuxLevel(brightP75, luxGain, e));
    meteredBrightness = ComputedWeightedSum(lowResLuma, tileWeights);
    // Must be set before fdIrAE runs, because computeIRExposureParameters falls back to this
    // estimate when there is no face. The floor of 1 keeps it nonzero.
    curSceneBrightnessEstimate = meteredBrightness ? meteredBrightness : 1;
    const uint32_t s = applied.strobeType;
    // Frames with other strobe patterns and bracketed frames leave irAEMeta alone, so the
    // brightness read from it below is that of the last regular frame.
    if ((s == kStrobeNone || s == kStrobeProjector) && !applied.bracketing)
        fdIrAE(lowResLuma, tileWeights, aeStats ? aeStats->histogram : nullptr, &irAEMeta);
    meteredBrightness = static_cast<uint32_t>(irAEMeta.usedBrightness);
    inputTargetBrightness = targetSceneBrightness = static_cast<uint32_t>(irAEMeta.targetBrightness);
}

uint32_t CAEAFEIR::fdIrAE(const uint32_t map[kAvgGrid][kAvgGrid], const uint32_t[kAvgGrid][kAvgGrid],
                          const uint32_t* histogram, irAEMetaData* m) {
    if (aeStats) m->statsGeometry = {0, 0, aeStats->windowWidth, aeStats->windowHeight};
    const sAEMetaData* a = aeInput ? aeInput->applied : nullptr;
    const uint32_t ticks = a ? static_cast<uint32_t>(a->exposure) : 0;
    m->appliedExposureUs = m->nextExposureUs = ExposureToExpTimeUS(ticks);
    if (a) {
        m->nextAnalogGain = a->analogGain;
        m->nextDigitalGain = a->digitalGain;
    }
    // Turns prevEIT from ticks into microseconds by the ratio of the applied times: 324000 with
    // 162000 ticks (1000 us) becomes 2000. Multiplying first keeps precision, and zero ticks yield
    // 0 instead of a division by zero.
    m->eitUs = ticks ? static_cast<float>(prevEIT * m->appliedExposureUs / ticks) : 0.0f;
    const uint32_t n = fd.descr.w[6] < kMaxFaces ? fd.descr.w[6] : kMaxFaces;
    sCIspFDRect rects[kMaxFaces] = {};
    // Face boxes are scaled into statistics pixels. A scale of 1024 with shift 2 gives 256, and
    // with a common shift of 9 an x of 640 becomes 320. Without statistics the factors are 1 and
    // the boxes pass unchanged.
    const uint32_t hs = aeStats ? aeStats->hScale >> aeStats->hShift : 1,
                   vs = aeStats ? aeStats->vScale >> aeStats->vShift : 1, k = aeStats ? aeStats->commonShift : 0;
    const auto conv = [k](int32_t v, uint32_t s) {
        return static_cast<int32_t>((static_cast<uint32_t>(v < 0 ? 0 : v) * s) >> (k < 32 ? k : 31));
    };
    for (uint32_t i = 0; i < n; ++i) {
        rects[i].x = conv(fd.rects[i][0], hs);
        rects[i].y = conv(fd.rects[i][1], vs);
        rects[i].width = static_cast<int32_t>((static_cast<uint32_t>(fd.rects[i][2]) * hs) >> (k < 32 ? k : 31));
        rects[i].height = static_cast<int32_t>((static_cast<uint32_t>(fd.rects[i][3]) * vs) >> (k < 32 ? k : 31));
    }
    computeIRExposureParameters(map, histogram, n, rects, m);
    return 0;
}

// Finds the first bin at which the running count reaches 90 percent of the total: for 1000 pixels,
// the bin holding the 900th. A null histogram gives -1, while an empty one gives 0 because its
// limit is already met.
int32_t CAEAFEIR::HistP90Index(const uint32_t* h) {
    if (!h) return -1;
    uint32_t total = 0;
    for (uint32_t i = 0; i < 256; ++i) total += h[i];
    const uint32_t limit = static_cast<uint32_t>(static_cast<float>(total) * 0.9f);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        sum += h[i];
        if (sum >= limit) return static_cast<int32_t>(i);
    }
    return -1;
}

// Only the first box steers the exposure, although up to ten are converted. The histogram index is
// just recorded for the host values and does not affect the brightness.
uint32_t CAEAFEIR::computeIRExposureParameters(const uint32_t map[kAvgGrid][kAvgGrid], const uint32_t* hist,
                                               uint32_t count, const sCIspFDRect* rects, irAEMetaData* m) {
    m->histP90Index = HistP90Index(hist);
    m->usedBrightness = count > 0 && rects ? calculateFaceAverage(map, rects[0], m->statsGeometry)
                                           : static_cast<int32_t>(curSceneBrightnessEstimate);
    m->targetBrightness = static_cast<int32_t>(inputTargetBrightness);
    return 1;
}

int32_t CAEAFEIR::calculateFaceAverage(const uint32_t map[kAvgGrid][kAvgGrid], const sCIspFDRect& rect,
                                       const sCAEIRGeometry& g) {
    if (!g.width || !g.height) return 0;
    const int64_t bx = static_cast<int64_t>(rect.x) - g.x, by = static_cast<int64_t>(rect.y) - g.y;
    // The window is mapped to 4096 units, 256 to a cell. In a window 640 wide, a face at 160 with
    // width 80 spans 1024 to 1536, which is exactly cells 4 and 5. The start is clamped but the
    // end is taken from the unclamped start, so a part left of the window is cut off, not shifted
    // in.
    const int64_t x0 = (bx > 0 ? bx : 0) * 4096 / g.width, y0 = (by > 0 ? by : 0) * 4096 / g.height;
    const int64_t x1 = (bx + rect.width) * 4096 / g.width, y1 = (by + rect.height) * 4096 / g.height;
    int64_t R = 0, S = 0;
    for (int64_t j = 0; j < kAvgGrid; ++j) {
        const int64_t rj = (y1 < 256 * (j + 1) ? y1 : 256 * (j + 1)) - (y0 > 256 * j ? y0 : 256 * j);
        if (rj <= 0) continue;
        for (int64_t k = 0; k < kAvgGrid; ++k) {
            const int64_t ck = (x1 < 256 * (k + 1) ? x1 : 256 * (k + 1)) - (x0 > 256 * k ? x0 : 256 * k);
            if (ck <= 0) continue;
            // The weight is the overlap area in units of a 256th: 256 for a fully covered cell,
            // 128 for one half covered. Without any overlap the total stays 0 and the average
            // returned is 0.
            const int64_t w = (ck * rj) >> 8;
            R += w;
            S += w * map[j][k];
        }
    }
    return R > 0 ? static_cast<int32_t>(S / R) : 0;
}

}  // namespace aecore
