// The frame's AE record: the next exposure, the brightness and lux of the
// frame, the averaging grid, and the host's tile statistics matrix.
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"

namespace aecore {
namespace {

// Saturates instead of wrapping: 70000 is stored as 65535, not as 4464.
uint16_t Cap16(uint32_t v) { return static_cast<uint16_t>(v > 65535 ? 65535 : v); }

}  // namespace

// Reading has side effects: the update flags and the pending manual request are consumed here, so
// a second call for the same exposure reports neither. A null ctm just skips the tile matrix.
void CAEAFE::GetMetaData(sAEMetaData* md, void* /*hostAE*/, sCIspMetaDataSharedCTMStats* ctm) {
    if (!md) return;
    const EITUpdateParams& e = curExpParams;
    md->currentEIT = e.currentEIT;
    md->exposure = e.exposure;
    md->analogGain = e.analogGain;
    md->digitalGain = e.digitalGain;
    md->vFrameSize = e.vFrameSize;
    md->sifrWeight = e.sifrWeight;
    md->sifrRdOffset = e.sifrRdOffset;
    md->sifrExposure = e.sifrExposure;
    md->sifrAnalogGain = e.sifrAnalogGain;
    md->sifrDigitalGain = e.sifrDigitalGain;
    md->sifrEnable = e.sifrEnable;
    md->sifrTurningOff = e.sifrTurningOff;
    md->splitPdReadout = e.splitPdReadout;
    md->residualGain = e.residualGain;
    md->sensorModeByte = e.sensorModeByte;
    // Flags already in the record are kept. The merge has to come before the reset below, because
    // e refers to curExpParams itself.
    md->updateFlags |= e.updateFlags;
    curExpParams.updateFlags = 0;
    // A manual request is marked in one record only; without one, the frame value, frame mode and
    // ISP gains of the record are not written here.
    if (manualPending) {
        manualPending = false;
        md->manualFrameValue = manualRequest.frameValue;
        md->aeFrameMode = kManualFrameMode;
        md->ispGain = static_cast<uint16_t>(manualRequest.ispGain);
        md->sifrIspGain = e.sifrEnable ? md->ispGain : 0;
    }

    md->flickerFreq = flickerFreq;
    md->sceneBrightness = static_cast<int32_t>(brightMean + 0.5f);
    md->lux = luxEstimate;
    if (flash.applied) EstimateFlashLux(md);
    md->lux2 = Cap16(luxRounded[1]);
    md->lux3 = Cap16(luxRounded[2]);
    md->flashOffLux[0] = Cap16(flash.flashOff.luxLevel);
    md->flashOffLux[1] = Cap16(flash.flashOff.lux2);
    md->flashOffLux[2] = Cap16(flash.flashOff.lux3);
    md->hostPair[0] = flash.flashOffBrightness;
    md->hostPair[1] = flash.preflashBrightness;
    md->luxGain = luxGain;
    md->gainCap = Cap16(maxHighAGC);
    md->reserved = 0xFFFFFFFF;
    md->curSceneBrightnessEstimate = md->sceneBrightnessEstimate = curSceneBrightnessEstimate;
    md->isStable = isStable;
    md->maxGainReached = maxGainReached;
    md->targetSceneBrightness = targetSceneBrightness;
    md->numTilesX = static_cast<uint16_t>(numTilesX);
    md->numTilesY = static_cast<uint16_t>(numTilesY);
    // Both limits matter: the grid may be smaller than the record's array, whose remaining cells
    // then keep their old contents.
    for (uint32_t r = 0; r < numTilesY && r < kAvgGrid; ++r)
        for (uint32_t c = 0; c < numTilesX && c < kAvgGrid; ++c) md->tileBrightness[r][c] = lowResLuma[r][c];
    md->maxTileChange = maxTileChange;
    md->eitScaleUnit = 256;
    md->finalEITFactor = static_cast<uint16_t>(evMinusFactor);
    md->exposureBias = static_cast<uint16_t>(exposureBias);
    md->tileBrightnessMin = tileMin;
    md->tileBrightnessMax = tileMax;
    md->exposureBiasArg = exposureBiasArg;
    md->meteringMode = static_cast<uint16_t>(meteringMode);
    // The length is that of the record's field, so fd.debug must be at least as large. Without
    // face metering the field is left as it was.
    if (FaceMetering()) memcpy(md->fdExposureDebug, &fd.debug, sizeof md->fdExposureDebug);
    md->flickerStatus = photometer.status;
    md->flickerCount = photometer.count;
    // The two 16-bit series are interleaved: entry 1 fills slots 2 and 3.
    for (uint32_t k = 0; k < kPhotometerEntries; ++k) {
        md->flickerData32[k] = photometer.freq[k];
        md->flickerData16[2 * k] = photometer.first[k];
        md->flickerData16[2 * k + 1] = photometer.second[k];
    }
    md->luxCalcParams[0] = luxK;
    md->luxCalcParams[1] = luxS;
    memcpy(md->pseudoYWeight, pseudoY, sizeof pseudoY);
    md->eitRatioAtModeChange = EITRatioAtModeChange();
    md->fdStateWord = fd.state.prevEIT;
    // ManualPath reads this flag back from the applied record before it enables the sifr exposure.
    md->hdrReadout = readoutMode != 0;
    md->aeConverging = !recomputeRequest;
    md->evMinusChannel2 = aeChannel == 2 && evMinusEnable && evMinusFactor != 256;
    if (aeInput && aeInput->tileMatrix) PutTileMatrix(md);
    if (ctm) WriteTileMatrix(ctm);
}

// In the panorama mode (1) the EIT the mode was set at against the last
// frame's, 8.8; a ratio past the word's range stays at its top.
uint16_t CAEAFE::EITRatioAtModeChange() const {
    constexpr uint32_t kModePanorama = 1;
    // Zero stands for no ratio, and the test on prevEIT also guards the division below.
    if (aeMode != kModePanorama || !prevEIT) return 0;
    // The product with 256 can pass 64 bits, hence the wider type. A mode set at 3000 against a
    // last frame of 2000 gives 384, which is 1.5x.
    const unsigned __int128 r = static_cast<unsigned __int128>(aeModeEIT) * 256 / prevEIT;
    return static_cast<uint16_t>(r < 65535 ? r : 65535);
}

// Grids of more than 256 tiles are point-sampled down to at most 16 x 16
// cells, the record's capacity.
void CAEAFE::WriteTileMatrix(sCIspMetaDataSharedCTMStats* ctm) const {
    const uint32_t X = tilesX, Y = tilesY;
    // Small grids are copied whole with rows closed up to X cells, while the source rows stay
    // kStatGrid apart. A grid of 32 x 8 still fits and keeps its 32 columns.
    if (X * Y <= 256) {
        ctm->columns = static_cast<uint16_t>(X);
        ctm->rows = static_cast<uint16_t>(Y);
        for (uint32_t r = 0; r < Y; ++r)
            for (uint32_t c = 0; c < X; ++c) ctm->cells[r * X + c] = packedTileRGB[r * kStatGrid + c];
        return;
    }
    // One factor serves both axes and grows until each fits: 40 x 30 starts at 2, which leaves 20
    // columns, and ends at 3 with 13 x 10. Fewer than 16 columns start at 0, which would divide by
    // zero in the loop, so such a grid is reported as empty.
    uint32_t h = X / 16;
    if (h == 0) {
        ctm->columns = ctm->rows = 0;
        return;
    }
    while (X / h > 16 || Y / h > 16) ++h;
    // Rows lie 16 cells apart even when fewer columns are filled.
    const s3AMapSize to{16, X / h, Y / h};
    downsampleMap(packedTileRGB, {kStatGrid, X, Y}, ctm->cells, to);
    ctm->columns = static_cast<uint16_t>(to.width);
    ctm->rows = static_cast<uint16_t>(to.height);
}

}  // namespace aecore
