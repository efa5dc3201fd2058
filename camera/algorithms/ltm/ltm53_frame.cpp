// The LTM53 driver's reading of a frame: its own record of the frame, the
// exposure and gain fields of the computation input and the colour
// information (gamut, colour matrix, white-point gains, weight map).
#include <math.h>
#include <string.h>

#include "camera/algorithms/ltm/ltm53_drv.h"
#include "camera/algorithms/ltm/ltm53_input.h"
#include "camera/algorithms/ltm/ltm53_overlay.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/records/bt_rect.h"
#include "framework/log/logger.h"

namespace ltm {

namespace {

constexpr uint32_t kKindNoHistory = 6;

float Gain88(uint16_t g) { return static_cast<float>(g) / 256.0f; }

// The faces' cells are the 16 x 12 tiles of the white balance's tile
// region, as the parameter maths size them; a region the maths refuse (or
// no maths) gives tiles of no size, so no weights.
sCcmGrid FaceGrid(const sLtmRect& r) {
    sLTMSpatialCCMSizeConfig c{};
    const sBTRect rect{r.x, r.y, r.width, r.height};
    AlgoMisc* misc = AlgoMisc::mpInstance;
    if (!misc || misc->CalcLTMspatialCCMSize(&rect, &c) != 0) return {};
    return {static_cast<float>(c.originX), static_cast<float>(c.originY), static_cast<float>(c.cellWidth),
            static_cast<float>(c.cellHeight)};
}

}  // namespace

void CLTMDrvLTM53::UpdateLocalMetaData(sLtmDriverMetaData* out, const sLtmFrameMeta* meta) const {
    const sLtmFrameMeta& m = *meta;
    out->captureFrameNumber = m.frameNumber;
    out->frameNumber = m.frameNumber + (m.forwardExposureFactor >= 0.0f ? 1u : 0u);
    out->zoneGrid = m.zoneGrid;
    out->colourGrid = m.colourGrid;
    out->awbTileRegion = m.awbTileRegion;
    out->tileRegionUpdated = m.tileRegionUpdated;
    out->mode = m.modeOverride == 1 ? 3 : (m.modeOverride == 2 ? 2 : static_cast<int32_t>(mMode));
    uint8_t flags = static_cast<uint8_t>((m.passFlag ? kFlagPass : 0) | ((mChannel & 7u) << 2));
    if (m.spatialCcm) flags |= kFlagSpatialCcm;
    if (out->mode == 3 && !m.noHistory) flags |= kFlagDesaturate;
    out->flags = flags;
    out->gamma = mGamma;
    out->extraFlags = static_cast<uint8_t>((m.extraFlags[0] & 1u) | ((m.extraFlags[1] & 7u) << 1) |
                                           ((m.extraFlags[2] & 1u) << 4) | ((m.extraFlags[3] & 7u) << 5));
    out->softGain = m.softGain;
}

uint64_t ExposureProduct(const sLtmFrameMeta& m) {
    double product = static_cast<double>(m.hardGain) * m.integrationUs * Gain88(m.sensorGainA) * Gain88(m.sensorGainB);
    if (m.forwardExposureFactor >= 0.0f) product *= m.forwardExposureFactor;
    // No total gain down, or a product past 64 bits, is a frame without exposure.
    const double p = m.totalGainDown > 0.0f ? product / m.totalGainDown : 0.0;
    return p >= 1.0 && p < 1.8e19 ? static_cast<uint64_t>(p) : 0;
}

float ExposureRatio(const sLtmFrameMeta& m) {
    const float ratio = m.forwardExposureFactor >= 0.0f ? m.forwardExposureRatio : m.exposureRatio;
    return m.hardGain > 0.0f ? ratio / m.hardGain : 0.0f;
}

void CLTMDrvLTM53::FillExposure(const sLtmFrameMeta& m, sLtmComputeInput& in) const {
    in.exposureProduct = ExposureProduct(m);
    in.totalGain = static_cast<float>(static_cast<double>(m.integrationUs) * m.sensorGainC * m.sensorGainA *
                                      m.sensorGainD / 1.6777216e13);
    in.sceneLux = fmaxf(m.lux, 0.0001f);
    in.flareMix = 1.0f - fminf(1.0f, fmaxf(0.0f, m.softGain - 12.0f) / 20.0f);
    in.exposureRatio = ExposureRatio(m);
    const float a = Gain88(m.colourGainA), b = Gain88(m.colourGainB);
    in.colourGain = m.colourGainA <= 255 ? fminf(1.0f, fmaxf(a, b)) : fmaxf(1.0f, fminf(a, b));
    in.netExposureRatio = in.exposureRatio / fmaxf(1.0f, in.colourGain);
    in.digitalFlashRatio = fmaxf(1.0f, in.totalGain * 0.5f);
    in.exposureWeight = mMode == 4 || m.frameKind == kKindNoHistory ? 1.0f : fmaxf(m.exposureWeight, 1.0f);
    in.keyValue = powf(fmaxf(0.0f, m.sceneValue * m.gain3 / 65535.0f - 16.0f) / 80.0f, 1.5f);
}

void CLTMDrvLTM53::UpdateColorInformation(const sCLRProcHITHStat& stats, const sLtmFrameMeta& meta,
                                          sLtmComputeInput& in) {
    OverlayStatistics(mChannel, &in);
    in.gamutBoundaryRatio = meta.gamutCheck && !meta.noHistory ? GamutBoundaryRatio(stats, meta.tenBit != 0) : 0;
    for (int i = 0; i < 9; ++i) in.ccm[i] = static_cast<float>(meta.ccm[i]) / 4096.0f;
    if (!meta.spatialCcm) return;
    // A reference of 0 gives no white-point gain (the matrix keeps its white).
    const auto over = [](float v, float ref) { return ref != 0.0f ? v / ref : 1.0f; };
    if (meta.ledFlash) {
        in.redGain = over(meta.flashRed, meta.redReference);
        in.blueGain = over(meta.flashBlue, meta.blueReference);
        in.ccmWeightStrength = 1.0f;
        CalculateSpatialCCMWeightMapForLEDFlash(meta.flashGrid, meta.flashWeight, in.ccmWeightMap);
    } else {
        in.redGain = over(meta.ambientRed, meta.redReference);
        in.blueGain = over(meta.ambientBlue, meta.blueReference);
        in.ccmWeightStrength = static_cast<float>(meta.ccmStrength) / 256.0f;
        if (!mMd.tileRegionUpdated && DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", kLtm53Source, 207, "AWB Tile Region is not updated!\n");
        ComputeSpatialCCMWeightMap(mFaces, FaceGrid(mMd.awbTileRegion), in.ccmWeightMap);
    }
    OverlayWeightMap(mChannel, in.ccmWeightMap);
}

}  // namespace ltm
