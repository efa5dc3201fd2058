// SIFR (the short second exposure of an HDR readout) and adaptive video
// HDR: whether a record has SIFR, with hysteresis around the turn-off EIT
// and a blend weight below it, the host's forcing, leaving split readout
// first; whether the HDR frame is worth its dark cells.
#include "camera/algorithms/ae/ae_core.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

constexpr char kSource[] = "drivers/Algorithm/3A/AE/CAEAFEv2";
constexpr uint32_t kHysteresisNum = 256, kHysteresisDen = 285;  // about 0.15 EV
constexpr uint32_t kHalfEVNum = 128, kHalfEVDen = 181;
constexpr float kWeightSpan = 106.0f;
constexpr uint32_t kPolicyControlOnly = 2;
constexpr uint32_t kControlOff = 1, kControlOn = 2;
constexpr uint32_t kDarkLumaMax = 985;
constexpr uint32_t kTableSensorId = 0x503;

// a x m / d without the product's overflow (m x d fits 64 bits).
uint64_t MulDiv(uint64_t a, uint64_t m, uint64_t d) { return d ? a / d * m + a % d * m / d : 0; }

}  // namespace

// The tuning's turn-off EITs are not held by this firmware's sensor tuning:
// their kinds keep the turn-off EIT they had.
void CAEAFE::UpdateSIFRTurnoffEIT() {
    if (!readoutMode || !limitsChanged) return;
    const uint8_t kind = expGainTable[kTypeCustomAE] ? expGainTable[kTypeCustomAE]->kind : 0;
    switch (kind) {
        case 2:
            // The UB preview's turn-off belongs to channels 0, 1, 2 and 4;
            // another takes channel 0's.
            if (aeChannel != 0 && aeChannel != 1 && aeChannel != 2 && aeChannel != 4 && DbgLevel() >= kDbgLevelError)
                RUZ_ERR(kSource, "%s: Unexpected channel number (%d) for UB preview!", Name(),
                        static_cast<int>(aeChannel));
            break;
        case 0:
        case 3:
        case 6: break;
        case 4:
        case 14: sifrTurnoffEIT = ~uint64_t{0}; break;
        default: sifrTurnoffEIT = DetermineSifrTurnoffEIT(kTypeCustomAE, 0.25f); break;
    }
    limitsChanged = false;
}

void CAEAFE::LowlightSifrTurnoff(EITUpdateParams* r, uint64_t T, int32_t force) {
    r->sifrEnable = 0;
    r->sifrTurningOff = 0;
    r->leaveSplitReadout = 0;
    if (force < 0) r->sifrWeight = 0;
    if (!readoutMode) return;
    if (force >= 0) {
        r->sifrEnable = static_cast<uint32_t>(force);
        return;
    }
    const bool inFlight = sentExposure && sentExposure->sifrEnable;
    bool on;
    if (readoutPolicy == kPolicyControlOnly) {
        on = sifrControl == kControlOn;
    } else if (sifrControl == kControlOff) {
        on = false;
    } else if (sifrControl == kControlOn) {
        on = true;
    } else {
        const uint64_t g = MulDiv(sifrTurnoffEIT, kHysteresisNum, kHysteresisDen);
        if (timelapseSmoothing) r->sifrWeight = 1.0f;
        else if (T <= MulDiv(g, kHalfEVNum, kHalfEVDen)) r->sifrWeight = 1.0f;
        else if (T >= g) r->sifrWeight = 0.0f;
        else r->sifrWeight = (static_cast<float>(MulDiv(g, 256, T)) - 256.0f) / kWeightSpan;
        on = inFlight ? T < sifrTurnoffEIT : T <= g;
    }
    if (on) {
        if (Active().splitReadoutAllowed && sentExposure && sentExposure->splitPdReadout) {
            // SIFR starts after the step that leaves split readout.
            if (!flash.mainFlashPending && !flash.applied) r->leaveSplitReadout = 1;
        } else {
            r->sifrEnable = 1;
            if (sifrControl == kControlOn) r->sifrWeight = 1.0f;
        }
    }
    if (!dynamicSifrOffset) r->sifrTurningOff = !r->sifrEnable && inFlight;
}

// Without the sensor's tuning no cell counts as dark: the HDR frame stays.
bool CAEAFE::vHDRAdaptiveControl(float& /*unused*/, bool currentOn) {
    sVideoHdr& v = vhdr;
    const uint32_t f = aeInput ? aeInput->frameCounter : 0;
    if (f == v.lastFrame) return v.decision;
    if (f != v.lastFrame + 1) v.changeCount = 0;
    v.lastFrame = f;
    const uint32_t factor = aeInput && aeInput->applied ? aeInput->applied->finalEITFactor : kUnit;
    const uint32_t c = static_cast<uint32_t>((currentOn ? 0.95 : 1.05) * factor);
    uint32_t n = 0;
    const uint32_t rows = tilesY < kStatGrid ? tilesY : kStatGrid, cols = tilesX < kStatGrid ? tilesX : kStatGrid;
    for (uint32_t i = 0; i < rows && c && sensorTuningId; ++i) {
        for (uint32_t j = 0; j < cols; ++j) {
            const uint32_t luma = fullResLuma[i * kStatGrid + j];
            if (luma > kDarkLumaMax) continue;
            uint32_t threshold = v.darkThreshold;
            if (sensorTuningId == kTableSensorId) {
                const uint32_t ri = i < rows / 2 ? i : rows - 1 - i, ci = j < cols / 2 ? j : cols - 1 - j;
                const uint64_t at = static_cast<uint64_t>(ri) * v.tableStride + ci;
                threshold = at < kAvgGrid * kAvgGrid ? v.thresholdTable[at / kAvgGrid][at % kAvgGrid] : 0;
            }
            if ((luma * 256 / c) * 4096 < threshold) ++n;
        }
    }
    bool d = v.maxDarkCells >= n;
    v.changeCount = d == (v.decision != 0) ? 0 : v.changeCount + 1;
    if (v.changeCount < v.persistFrames || f - v.lastSwitchFrame < v.minSwitchInterval) d = v.decision != 0;
    if (d != currentOn) {
        v.lastSwitchFrame = f;
        v.changeCount = 0;
    }
    v.decision = d;
    return d;
}

// Adaptive: U = reference x 256 / 0x50000; the ratio runs from 0.3535 at
// U x 256 / 285 and above down to 0.1768 at U x 128 / 285 and below; the
// HDR frame goes off at U and comes on at the upper bound, each against
// the exposure in flight, and the dark-cell test confirms it on.
double CAEAFE::HdrReadout(uint64_t T, EITUpdateParams* r) {
    constexpr double kLow = 0.1768, kHigh = 0.3535;
    r->sensorModeByte = 0;
    if (readoutMode != 2) return kDefaultSifrRatio;
    if (hdrSetting == kHdrSettingAlways) {
        if (!r->sifrEnable) return kDefaultSifrRatio;
        r->sensorModeByte = 1;
        return kLow;
    }
    if (hdrSetting != kHdrSettingAdaptive) return kDefaultSifrRatio;
    const uint64_t U = hdrReferenceEIT * 256 / 0x50000, upper = U * 256 / 285, lower = U * 128 / 285;
    double ratio = kHigh;
    if (T < upper && T <= lower) {
        ratio = kLow;
    } else if (T < upper) {
        const double t = (static_cast<double>(upper * 256 / T) - 256) / 256;
        ratio = kLow * t + kHigh * (1 - t);
    }
    const bool on = sentExposure && sentExposure->sensorModeByte;
    bool hdr = on ? T < U : T <= upper;
    float unused = 0;
    if (hdr) hdr = vHDRAdaptiveControl(unused, on);
    r->sensorModeByte = hdr;
    return ratio;
}

void CAEAFE::UpdateExposureMetaDataWithSifr(sAEMetaData* /*meta*/) {}

}  // namespace aecore
