// The core's side of a flash capture, in the order the filter drives it:
// the exposure from before the pre-flash and the converged flash-off one
// are kept, the pre-flash frames measured, the main flash's brightness
// predicted from what the pre-flash added, the flash frame's exposure
// fitted to the prediction within the flash's own limits, a three-frame
// sequence written that takes the sensor back, and the flash-off exposure
// restored afterwards.
//
// The slow-sync form of the prediction is in ae_slow_sync.cpp
// (`SlowSyncStep`), the face-metering form in ae_flash_prediction.cpp.
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

constexpr uint32_t kFlashBracketKind = 101;
constexpr uint32_t kTimingWords[2] = {1000, 3600};
constexpr uint64_t kFrameEndGapUs = 3600;  // the flash frame's exposure ends 3.6 ms before its frame
constexpr uint32_t kManualITimeMaxUs = 300000;
constexpr float kLuxCap = 65535.0f;
constexpr char kSource[] = "drivers/Algorithm/3A/AE/CAEAFEv2";

uint16_t Gain16(uint64_t v) { return static_cast<uint16_t>(v > 65535 ? 65535 : v); }

constexpr uint32_t kSifrOff = 1;  // sifrControl's "off"

void ClearSifr(EITUpdateParams& e) {
    e.sifrExposure = 0;
    e.sifrWeight = 0;
    e.sifrAnalogGain = e.sifrDigitalGain = 0;
    e.sifrRdOffset = 0;
    e.sifrEnable = 0;
    e.sifrTurningOff = 0;
}

// The flash weights' spread: 16 at 100 lux or less, 8 at 500, 1 from 1000
// (8.8).
uint32_t WeightSpreadQ8(uint32_t lux) {
    if (lux <= 100) return 16 * 256;
    if (lux >= 1000) return 256;
    if (lux <= 500) return 16 * 256 - 8 * 256 * (lux - 100) / 400;
    return 8 * 256 - 7 * 256 * (lux - 500) / 500;
}

}  // namespace

void CAEAFE::TakeSnapshot(sFlashAEParams& s) {
    const EITUpdateParams& e = curExpParams;
    s = {};
    s.taken = 1;
    s.luxLevel = luxRounded[0];
    s.lux2 = luxRounded[1];
    s.lux3 = luxRounded[2];
    s.sceneBrightness = meteredBrightness;
    s.virtFrmHeight = virtFrmHeight;
    s.maxVirtFrmHeight = maxVirtFrmHeight;
    s.vFrameSize = e.vFrameSize;
    s.exposure = e.exposure;
    s.analogGain = e.analogGain;
    s.digitalGain = e.digitalGain;
    s.finalEITFactor = static_cast<uint16_t>(evMinusFactor);
    s.currentEIT = e.currentEIT;
    s.sifrExposure = e.sifrExposure;
    s.sifrWeight = e.sifrWeight;
    s.sifrAnalogGain = e.sifrAnalogGain;
    s.sifrDigitalGain = e.sifrDigitalGain;
    s.sifrRdOffset = e.sifrRdOffset;
    s.sifrEnable = e.sifrEnable;
    s.sensorModeByte = e.sensorModeByte;
    s.splitPdReadout = e.splitPdReadout;
    s.residualGain = e.residualGain;
    s.modeFactor = Gain16(Active().luxGain);
    s.inputTargetBrightness = inputTargetBrightness;
    s.luxEstimate = luxEstimate;
    s.nonFilter = fdNonFilter;
}

void CAEAFE::PrepareForPreflash() {
    TakeSnapshot(flash.prePreflash);
    flash.preflashPrepared = 1;
}

// The flash-off exposure and luma; the flash sequence's frame-height limit
// takes effect until the restore.
// Word 15 of each statistics tile, resampled to the 16-column grid.
bool CAEAFE::GatherHighlights(uint32_t to[kAvgGrid][kAvgGrid]) const {
    if (!aeStats || !aeStats->tiles || !aeStats->tilesX || !aeStats->tilesY) return false;
    const uint32_t cols = aeStats->tilesX < kStatGrid ? aeStats->tilesX : kStatGrid;
    const uint32_t rows = aeStats->tilesY < kStatGrid ? aeStats->tilesY : kStatGrid;
    uint32_t map[kStatGrid * kStatGrid] = {};
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) map[r * kStatGrid + c] = aeStats->tiles[r * aeStats->tilesX + c].N[3];
    const uint32_t w = numTilesX < kAvgGrid ? numTilesX : kAvgGrid, h = numTilesY < kAvgGrid ? numTilesY : kAvgGrid;
    return rescaleMap(map, {kStatGrid, cols, rows}, &to[0][0], {kAvgGrid, w, h}) == 0;
}

void CAEAFE::StoreAEParamsWithFlashOff() {
    TakeSnapshot(flash.flashOff);
    flash.flashOffFaceCount = flashFaceCount;
    memcpy(flash.flashOffLuma, lowResLuma, sizeof flash.flashOffLuma);
    if (slowSyncAlgorithm) flash.highlightsKept = GatherHighlights(flash.flashOffHighlights);
    const uint32_t limit = flash.params[3];
    if (limit && limit <= virtFrmHeight) {
        SetVirtualFrameSize(limit, limit, 0);
        flash.frameSizeChanged = 1;
    } else if (limit && limit < maxVirtFrmHeight) {
        SetVirtualFrameSize(virtFrmHeight, limit, 0);
        flash.frameSizeChanged = 1;
    } else if (limit) {
        flash.frameSizeChanged = 0;
    }
    flash.slowSyncInUse = 0;
    flash.preflashPrepared = 0;
    flash.mainFlashPending = 1;
}

void CAEAFE::StoreAEParamsWithPreflash() {
    TakeSnapshot(flash.preflash);
    if (slowSyncAlgorithm) GatherHighlights(flash.preflashHighlights);
}

void CAEAFE::SetMainFlashParamsSet(const uint32_t words[kMainFlashWords]) {
    if (!words) return;
    for (uint32_t i = 1; i < kMainFlashWords; ++i) flash.params[i] = words[i];
    flash.target = words[1];
}

void CAEAFE::GetMainFlashParams(uint32_t words[kMainFlashWords]) const {
    if (!words) return;
    words[1] = flash.target;
    for (uint32_t i = 2; i < kMainFlashWords; ++i) words[i] = flash.params[i];
}

// A tile value at the snapshot's EIT in the core's lux-like brightness;
// an EIT of 0 saturates.
float CAEAFE::ToLux(float v, const sFlashAEParams& s, uint16_t modeFactor) const {
    if (!s.currentEIT) return kLuxCap;
    const float lux =
        (modeFactor / 256.0f) *
        (static_cast<float>(1u << (luxS & 31)) * v * static_cast<float>(luxK) * static_cast<float>(pixelClock)) /
        (static_cast<float>(s.currentEIT) * 100000.0f);
    return lux < kLuxCap ? lux : kLuxCap;
}

void CAEAFE::GetBrightnessDiff(uint32_t r1, uint16_t r2, bool evaluate, uint8_t /*channel*/, uint32_t flashTimeUs) {
    flash.r1 = r1;
    flash.r2 = r2;
    if (!evaluate) return;
    flash.ltmRatio = 1.0f;
    // Without the flash-off exposure there is nothing to compare: no
    // prediction, so the flash frame keeps the pre-flash exposure.
    if (!flash.flashOff.taken) {
        flash.predicted = flash.flashPart = flash.weightedPredicted = 0;
        return;
    }
    const float a = r1 / 256.0f, b = r2 / 256.0f;
    if (flash.preflash.luxLevel > flashLuxLimit) PredictBrightScene(a, b);
    else if (meteringMode == 3) PredictFaces(a, b);
    else PredictTiles(a, b);
    flash.slowSyncInUse = 0;
    WeighFlashShare();
    SlowSyncStep(a, b, flashTimeUs);
    SendMap("flWght", flash.overlay, kAvgGrid, kAvgGrid, kAvgGrid, eDebugOverlay_genU32, eDebugOverlay_mapAutoGrey);
    memcpy(flash.preflashLuma, lowResLuma, sizeof flash.preflashLuma);
}

// Too bright for the tiles to tell: the flash adds what the pre-flash lux
// added, scaled to the main flash.
void CAEAFE::PredictBrightScene(float a, float b) {
    const float off = static_cast<float>(flash.flashOff.luxLevel);
    const uint32_t hi =
        flash.preflash.luxLevel > flash.flashOff.luxLevel ? flash.preflash.luxLevel : flash.flashOff.luxLevel;
    float m = static_cast<float>(hi) * 256.0f;
    if (flash.flashOff.luxLevel < 16) m += 256.0f - 16.0f * off;
    flash.flashPart = (m - off * 256.0f) * a * b / 256.0f;
    flash.flashOffBrightness = off;
    flash.preflashBrightness = m;
    flash.target = flash.params[1];
    flash.predicted = flash.flashPart + off;
}

// Per tile what the pre-flash added, scaled to the main flash; the tiles
// the flash lights most weigh most, within a spread that narrows as the
// scene brightens.
void CAEAFE::PredictTiles(float a, float b) {
    const uint32_t rows = numTilesY < kAvgGrid ? numTilesY : kAvgGrid,
                   cols = numTilesX < kAvgGrid ? numTilesX : kAvgGrid;
    const uint16_t offFactor = flash.flashOff.modeFactor, preFactor = flash.preflash.modeFactor;
    float total = 0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const float off = ToLux(static_cast<float>(flash.flashOffLuma[r][c]), flash.flashOff, offFactor);
            float pre = ToLux(static_cast<float>(lowResLuma[r][c]), flash.preflash, preFactor);
            if (pre < off) pre = off;
            const float add = pre - off;
            flash.weights[r][c] = static_cast<uint32_t>(add);
            total += add;
            flash.predictedLuma[r][c] = static_cast<uint32_t>(off + a * b * add + 0.5f);
        }
    const uint32_t n = rows * cols > 0 ? rows * cols : 1, least = 1024 / n;
    const uint32_t most =
        static_cast<uint32_t>(static_cast<uint64_t>(WeightSpreadQ8(flash.flashOff.luxLevel)) * least / 256);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            uint32_t w = least;
            if (total > 0) {
                const float share = static_cast<float>(flash.weights[r][c]) * 1024.0f / total;
                w = share < least ? least : (share > most ? most : static_cast<uint32_t>(share));
            }
            flash.weights[r][c] = w;
        }
    flash.flashOffBrightness = static_cast<float>(flash.flashOff.luxLevel);
    flash.preflashBrightness = static_cast<float>(flash.preflash.luxLevel);
    flash.target = flash.params[1];
    flash.predicted = static_cast<float>(ComputedWeightedSum(flash.predictedLuma, flash.weights));
    // What the flash adds, weighed as the prediction is (not the last
    // evaluation's, which the flash power would otherwise be cut from).
    uint32_t offLuma[kAvgGrid][kAvgGrid] = {};
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
            offLuma[r][c] = static_cast<uint32_t>(
                ToLux(static_cast<float>(flash.flashOffLuma[r][c]), flash.flashOff, offFactor) + 0.5f);
    const float off = static_cast<float>(ComputedWeightedSum(offLuma, flash.weights));
    flash.flashPart = flash.predicted > off ? flash.predicted - off : 0.0f;
}

// The flash's share of each tile's light (Q10) and the centre-weighted
// brightness predicted under the main flash. Columns go in fours.
void CAEAFE::WeighFlashShare() {
    const float f = static_cast<float>(flash.r2) * static_cast<float>(flash.r1) / 65536.0f;
    const uint32_t rows = numTilesY < kAvgGrid ? numTilesY : kAvgGrid;
    const uint32_t cols = (numTilesX < kAvgGrid ? numTilesX : kAvgGrid) / 4 * 4;
    const uint16_t factor = flash.preflash.modeFactor;
    double sw = 0, swOff = 0, swAdd = 0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const float off = ToLux(static_cast<float>(flash.flashOffLuma[r][c]), flash.flashOff, factor);
            const float p = ToLux(static_cast<float>(lowResLuma[r][c]), flash.preflash, factor);
            const float d = p - off;
            const float q = d > 0 && f * d > 0 ? off / (f * d) : 10000.0f;
            flash.share[r][c] = static_cast<uint16_t>(1024.0f / (1.0f + q) + 0.5f);
            const uint32_t w = centerWeightFDAE[r][c];
            flash.overlay[r][c] = w;
            sw += w;
            swOff += static_cast<double>(w) * off;
            swAdd += static_cast<double>(w) * (d > 0 ? d : 0);
        }
    flash.weightedPredicted = sw > 0 ? static_cast<float>(swOff / sw + f * swAdd / sw) : 0.0f;
}

void CAEAFE::GetMainFlashBrightnessInfo(uint32_t& predicted, uint32_t& flashPart) const {
    predicted = static_cast<uint32_t>(flash.predicted);
    flashPart = static_cast<uint32_t>(flash.flashPart);
}

// The flash frame: the pre-flash exposure scaled by the target over the
// prediction, SIFR off.
void CAEAFE::AdjustParamsForMainFlash(sAEMetaData* md) {
    if (!md) return;
    const uint64_t T = static_cast<uint64_t>(flash.target) * exposureBias / 256;
    const float Tc = ToLux(static_cast<float>(T), flash.preflash, Gain16(Active().luxGain));
    if (flash.slowSyncInUse && pixelClock) {
        // The slow-sync decision's exposure, gain and flash time (held to
        // the longest main flash there).
        const sSlowSyncResult& ss = slowSyncResult;
        EITUpdateParams& e = curExpParams;
        const uint64_t E = ss.exposure > 0 && ss.exposure < 1.8e19f ? static_cast<uint64_t>(ss.exposure) : 0;
        const uint64_t W = virtFrmWidth ? virtFrmWidth : 1;
        md->fireFlag = 1;
        const double us = ss.flashTime > 0 ? static_cast<double>(ss.flashTime) * 1e6 / pixelClock : 0.0;
        md->flashValue = us < 4294967295.0 ? static_cast<uint32_t>(us) : 0xFFFFFFFFu;
        e.exposure = md->exposure = E;
        e.analogGain = md->analogGain = Gain16(ss.gain > 0 ? static_cast<uint64_t>(ss.gain) : 256);
        e.digitalGain = md->digitalGain = 256;
        const uint64_t lines = E / W > virtFrmHeight ? E / W : virtFrmHeight;
        e.vFrameSize = md->vFrameSize = static_cast<uint32_t>(lines < (1u << 24) ? lines : (1u << 24));
        e.currentEIT = ComputeEIT(e, evMinusFactor);
        flash.mainFlashPending = 0;
    } else {
        uint32_t ratio = 256;
        if (flash.predicted > 0) {
            const float q = Tc * 256.0f / flash.predicted + 0.5f;
            ratio = q < 1.0f ? 1 : (q > 4.0e9f ? 0xFFFFFFFFu : static_cast<uint32_t>(q));
        }
        AdjustEITParams(md, ratio);
        md->fireFlag = (flashControl >> 16) != 0;
        md->flashValue = flashControl & 0xFFFF;
    }
    md->timingWords[0] = kTimingWords[0];
    md->timingWords[1] = kTimingWords[1];
    md->ltmFaceRatio = flash.ltmRatio;
    md->exposureUs = pixelClock ? static_cast<uint32_t>(md->exposure * 1000000 / pixelClock) : 0;
    EITUpdateParams& e = curExpParams;
    e.sifrEnable = 0;
    e.sifrTurningOff = flash.slowSyncInUse || flash.preflash.sifrEnable ? 1 : 0;
    e.sifrExposure = 4ull * virtFrmWidth;
    e.sifrRdOffset = fixedSifrRdOffset;
    e.sifrAnalogGain = e.sifrDigitalGain = 256;
    md->sifrEnable = 0;
    md->sifrTurningOff = e.sifrTurningOff;
    md->sifrExposure = e.sifrExposure;
    md->sifrRdOffset = e.sifrRdOffset;
    md->sifrAnalogGain = md->sifrDigitalGain = 256;
    flash.applied = 1;
}

// Darker than the pre-flash: the digital gain goes first, then the
// analogue gain, then the exposure down to its least; what is still too
// bright lowers the flash's power.
void CAEAFE::LowerForMainFlash(uint32_t R, uint64_t& E, uint16_t& A, uint16_t& D, uint32_t& fraction) const {
    uint64_t r = R;
    uint64_t d = r * D / 256;
    if (d >= 256) {
        D = Gain16(d);
        return;
    }
    r = d;
    D = 256;
    const uint64_t a = r * A / 256;
    if (a >= 256) {
        A = Gain16(a);
        return;
    }
    r = a;
    A = 256;
    const uint64_t least = static_cast<uint64_t>(flash.params[2]) * virtFrmWidth;
    uint64_t rest = r;
    if (E > least) {
        const uint64_t e = r * E / 256;
        if (e >= least) {
            E = e;
            return;
        }
        rest = least ? e * 256 / least : r;
        E = least;
    }
    if (rest >= 256 || flash.flashPart <= 0) return;
    const float p = static_cast<float>(static_cast<uint64_t>(flash.predicted * static_cast<float>(rest)) / 256);
    float q = static_cast<float>(static_cast<int64_t>(flash.flashPart - flash.predicted + p));
    if (q < 0) q = 0;
    fraction = static_cast<uint32_t>(q * 256.0f / flash.flashPart);
}

// The flash frame's exposure from the pre-flash's, scaled by `ratio`.
// Without a pre-flash (none asked) nothing measured what the flash adds:
// the frame keeps the flash-off exposure (the one running when there is
// none either), never the empty snapshot's least exposure, which gave a
// board without a flash chip black stills.
void CAEAFE::AdjustEITParams(sAEMetaData* md, uint32_t ratio) {
    if (!md) return;
    const sFlashAEParams* base = flash.preflash.taken   ? &flash.preflash
                                 : flash.flashOff.taken ? &flash.flashOff
                                                        : nullptr;
    uint64_t E = base ? base->exposure : curExpParams.exposure, R = base == &flash.preflash ? ratio : 256;
    const uint16_t a = base ? base->analogGain : curExpParams.analogGain,
                   d = base ? base->digitalGain : curExpParams.digitalGain;
    uint16_t A = a ? a : 256, D = d ? d : 256;
    // A cap of 0 is none: the gains' would divide by it.
    const uint32_t maxE = flash.params[5], maxA = flash.params[6] ? flash.params[6] : 65535,
                   maxD = flash.params[7] ? flash.params[7] : 65535;
    md->flashPowerFraction = 0;
    if (maxE && E > maxE) {
        R = R * E / maxE;
        E = maxE;
    }
    if (A > maxA) {
        R = R * A / maxA;
        A = static_cast<uint16_t>(maxA);
    }
    if (D > maxD) {
        R = R * D / maxD;
        D = static_cast<uint16_t>(maxD);
    }
    if (R < flash.params[4]) R = flash.params[4];
    if (R > 256) {
        const uint64_t room = static_cast<uint64_t>(maxA) * 256 / A;
        uint64_t rest = 256;
        if (room > R) {
            A = Gain16(R * A / 256);
        } else {
            A = static_cast<uint16_t>(maxA);
            rest = R * 256 / room;
        }
        if (rest > 256) {
            const uint64_t roomD = static_cast<uint64_t>(maxD) * 256 / D;
            if (roomD > rest) D = Gain16(rest * D / 256);
            else D = static_cast<uint16_t>(maxD);
        }
    } else if (R < 256) {
        uint32_t fraction = 0;
        LowerForMainFlash(static_cast<uint32_t>(R), E, A, D, fraction);
        md->flashPowerFraction = fraction;
    }
    EITUpdateParams& e = curExpParams;
    e.exposure = md->exposure = E;
    e.analogGain = md->analogGain = A;
    e.digitalGain = md->digitalGain = D;
    md->vFrameSize = e.vFrameSize;
    e.currentEIT = ComputeEIT(e, evMinusFactor);
    if (!e.sifrEnable) {
        const uint64_t frame = e.vFrameSize > exposureMarginLines
                                   ? static_cast<uint64_t>(e.vFrameSize - exposureMarginLines) * virtFrmWidth
                                   : 0;
        const uint64_t gap = static_cast<uint64_t>(pixelClock) * kFrameEndGapUs / 1000000;
        const uint64_t longest = frame > gap ? frame - gap : 0;
        if (e.exposure > longest) e.exposure = longest;
    }
    flash.mainFlashPending = 0;
}

// Three frames: the pre-flash exposure, the flash frame's, then the one
// from before the pre-flash.
void CAEAFE::AddRestoreParamsForMainFlash(sAEMetaDataExt* ext) {
    if (!ext) return;
    sAEMetaDataExt::sCamera& cam = ext->cameras[0];
    cam.channel = aeChannel;
    // A snapshot never taken (no pre-flash phase, no convergence asked
    // before it) stands for the one before it: the sensor is never sent
    // an empty exposure.
    const sFlashAEParams* pre = flash.preflash.taken ? &flash.preflash : nullptr;
    const sFlashAEParams* from[3] = {pre, nullptr, flash.prePreflash.taken ? &flash.prePreflash : pre};
    const uint8_t sifrCapable = Active().hdrReadoutMode > 0;
    for (uint32_t k = 0; k < 3; ++k) {
        EITUpdateParams& e = cam.entries[k];
        e = {};
        if (from[k]) {
            const sFlashAEParams& s = *from[k];
            e.vFrameSize = s.vFrameSize;
            e.exposure = s.exposure;
            e.analogGain = s.analogGain;
            e.digitalGain = s.digitalGain;
            e.residualGain = s.residualGain;
            e.currentEIT = s.currentEIT;
            e.sifrExposure = s.sifrExposure;
            e.sifrWeight = s.sifrWeight;
            e.sifrAnalogGain = s.sifrAnalogGain;
            e.sifrDigitalGain = s.sifrDigitalGain;
            e.sifrRdOffset = s.sifrRdOffset;
            if (k == 0) e.sifrTurningOff = sifrCapable;
            else e.sifrEnable = s.sifrEnable;
            // With SIFR switched off (property 288) the frame after the flash
            // carries no SIFR part at all.
            if (k == 0 && sifrControl == kSifrOff) ClearSifr(e);
        } else {
            e.vFrameSize = ext->vFrameSize;
            e.exposure = ext->exposure;
            e.analogGain = ext->analogGain;
            e.digitalGain = ext->digitalGain;
            e.currentEIT = ext->currentEIT;
            e.residualGain = 256;
        }
        e.auxGain = 256;
        e.updateFlags = static_cast<uint16_t>(k ? ext->updateFlags & ~1u : ext->updateFlags);
        e.bracketType = kFlashBracketKind;
        e.bracketBytes[0] = static_cast<uint8_t>(k);
        e.bracketBytes[1] = k == 0;
        e.bracketBytes[2] = k == 2;
        e.bracketEITRatio = 256;
        e.splitPdReadout = flash.preflash.splitPdReadout;
    }
    ext->bracketCount = 3;
    ext->cameraCount = 1;
    ext->bracketKind = kFlashBracketKind;
    ext->bracketingActive = 1;
}

void CAEAFE::RestoreFlashOffAEParams(sAEMetaDataExt* ext, void* shared, const sFlashAEParams* snapshot) {
    const sFlashAEParams& s = snapshot ? *snapshot : flash.prePreflash;
    if (aeStats) EstimateCurrentBrightness();
    // Nothing to go back to before a snapshot was taken.
    if (s.taken) {
        EITUpdateParams& e = curExpParams;
        e.exposure = s.exposure;
        e.sifrExposure = s.sifrExposure;
        e.analogGain = s.analogGain;
        e.digitalGain = s.digitalGain;
        e.sifrAnalogGain = s.sifrAnalogGain;
        e.sifrDigitalGain = s.sifrDigitalGain;
        e.residualGain = s.residualGain;
        e.vFrameSize = s.vFrameSize;
        e.sifrRdOffset = s.sifrRdOffset;
        e.sifrEnable = s.sifrEnable;
        e.currentEIT = s.currentEIT;
        e.splitPdReadout = s.splitPdReadout;
        if (s.frameSizeChanged) {
            SetVirtualFrameSize(s.virtFrmHeight, s.maxVirtFrmHeight, 0);
        } else {
            virtFrmHeight = s.virtFrmHeight;
            maxVirtFrmHeight = s.maxVirtFrmHeight;
        }
        limitsChanged = readoutMode != 0;
        evMinusFactor = s.finalEITFactor;
        isStable = false;
    }
    if (ext) {
        ext->bracketingActive = ext->bracketKind = 0;
        ext->bracketCount = ext->cameraCount = 0;
        ext->lensMoveCount = 0;
        GetMetaData(ext, shared, nullptr);
        if (s.taken) {
            ext->lux = static_cast<float>(s.luxLevel);
            ext->lux2 = Gain16(s.lux2);
            ext->lux3 = Gain16(s.lux3);
        }
    }
    if (flash.frameSizeChanged && s.taken) SetVirtualFrameSize(s.virtFrmHeight, s.maxVirtFrmHeight, 0);
    flash.frameSizeChanged = 0;
    flash.applied = 0;
    flash.slowSyncInUse = 0;
    // Idle again, also after a sequence that ended before its flash frame:
    // the host's bias and the one-frame step come back.
    flash.preflashPrepared = flash.mainFlashPending = 0;
}

// Each of the master's frames in this camera's clock and sensitivity; a
// flash frame too short for a brighter camera's gain is lengthened up to
// 8.2 ms instead (with the tele pairing).
int CAEAFE::GenerateSlaveFlashBracketingParams(sAEMetaDataExt* ext, uint32_t camera, uint32_t masterClock,
                                               float factor) {
    // A block holds 13 frames and the master two paired cameras: more is
    // refused, nothing written.
    constexpr uint32_t kFlashCameras = 3;
    if (!ext || camera == 0 || camera >= kFlashCameras || !masterClock || !(factor > 0) ||
        ext->bracketCount > sAEMetaDataExt::kEntries)
        return -1;
    const uint32_t count = ext->bracketCount;
    if (gainCapRemainder > 256 && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", kSource, __LINE__, "%s: likely in DF range gain (%d %d) vSize (%d %d)", Name(),
                       static_cast<int>(maxHighAGC), static_cast<int>(gainCapRemainder),
                       static_cast<int>(virtFrmHeight), static_cast<int>(maxVirtFrmHeight));
    const uint64_t shortFlash = static_cast<uint64_t>(pixelClock) * 8200 / 1000000;
    const uint8_t splitPd = curExpParams.splitPdReadout;
    // Each frame's SIFR readout starts no earlier than the one before left
    // it; the first one no earlier than the sensor allows.
    uint32_t leastSifrOffset = Active().minSifrOffset;
    for (uint32_t k = 0; k < count; ++k) {
        EITUpdateParams e = ext->cameras[0].entries[k];
        e.exposure = e.exposure * pixelClock / masterClock;
        e.sifrExposure = e.sifrExposure * pixelClock / masterClock;
        float g = factor;
        const bool pairing = aeInput && aeInput->teleMatching;
        if (k == 1 && pairing && factor > 1 && e.exposure && e.exposure < shortFlash) {
            const uint64_t old = e.exposure;
            const double want = static_cast<double>(factor) * static_cast<double>(old);
            e.exposure = want < static_cast<double>(shortFlash) ? static_cast<uint64_t>(want) : shortFlash;
            e.sifrExposure = e.sifrExposure * e.exposure / old;
            g = static_cast<float>(factor * static_cast<double>(old) / static_cast<double>(e.exposure));
        }
        const auto scaled = [&](uint16_t gain) {
            const double v = static_cast<double>(g) * gain;
            const double hi = maxHighAGC > 256 ? maxHighAGC : 256;
            return static_cast<uint16_t>(v < 256 ? 256 : (v > hi ? hi : v));
        };
        e.analogGain = scaled(e.analogGain);
        e.sifrAnalogGain = scaled(e.sifrAnalogGain);
        e.splitPdReadout = splitPd;
        ComputeFrameSize(&e, 0, true, leastSifrOffset);
        leastSifrOffset = e.sifrRdOffset;
        e.updateFlags = kFlagsFull;
        e.currentEIT = ((((((e.exposure * e.analogGain) >> 8) * e.digitalGain) >> 8) * e.residualGain >> 8) *
                        (e.auxGain ? e.auxGain : 256)) >>
                       8;
        e.bracketBytes[0] = static_cast<uint8_t>(k);
        e.bracketBytes[1] = k == 0;
        e.bracketBytes[2] = static_cast<uint8_t>(k + 1 == count);
        ext->cameras[camera].entries[k] = e;
    }
    return 0;
}

void CAEAFE::SetManualFlashExposure(const sAEFlashManualExposure* m) {
    if (m) flash.manual = *m;
}

// The host's own flash-frame exposure, within 300 ms and a frame that
// holds it (3.6 ms more without SIFR).
void CAEAFE::ManualFlashExposureOverride(sAEMetaData* md) {
    sAEFlashManualExposure& m = flash.manual;
    if (!md || !m.strobeManualOverride || !virtFrmWidth || !pixelClock) return;
    if (m.manualITime > kManualITimeMaxUs) m.manualITime = kManualITimeMaxUs;
    const uint64_t E = static_cast<uint64_t>(pixelClock) * m.manualITime / 1000000;
    uint64_t L = E / virtFrmWidth + exposureMarginLines;
    if (!md->sifrEnable && !md->sifrTurningOff)
        L += static_cast<uint64_t>(pixelClock) * kFrameEndGapUs / 1000000 / virtFrmWidth;
    if (L > curExpParams.vFrameSize) md->vFrameSize = static_cast<uint32_t>(L);
    md->exposure = E;
    md->fireFlag = 0;
    md->flashValue = 0;
    md->exposureUs = static_cast<uint32_t>(E * 1000000 / pixelClock);
    md->analogGain = m.manualAnalogGain;
    md->digitalGain = m.manualDigitalGain;
    curExpParams.exposure = E;
    curExpParams.analogGain = m.manualAnalogGain;
    curExpParams.vFrameSize = md->vFrameSize;
    flash.applied = 1;
}

}  // namespace aecore
