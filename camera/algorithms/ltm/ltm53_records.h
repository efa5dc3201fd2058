// The LTM53 records: the frame's colour-processing statistics as the driver
// reads them and the computation's input.
#pragma once
#include <stdint.h>

namespace ltm {

inline constexpr uint32_t kZoneRows = 6, kZoneCols = 8, kZones = 48, kLocalBins = 64, kGlobalHists = 4,
                          kGlobalBins = 256, kCcmRows = 12, kCcmCols = 16, kCcmCells = 192;
// The thumbnail's rows are 34 pixels apart; at most 26 rows are laid.
inline constexpr uint32_t kThumbStride = 34, kThumbMaxRows = 26;
// Per thumbnail pixel: luma, red, green, blue and a fifth value.
inline constexpr uint32_t kThumbMinWords = 5, kThumbMaxWords = 8;
// Curves: 257 samples at i / 256, zone curves 65 at i / 64.
inline constexpr uint32_t kCurvePoints = 257, kZonePoints = 65;
inline constexpr int kEncodingSdr = 0, kEncodingHlg = 1, kEncodingLinear = 2;

// The colour-processing HITH statistics of one frame as read here.
struct sCLRProcHITHStat {
    uint32_t imageSize;  // height low, width high 16 bits
    uint16_t cellHeight, cellWidth;
    uint16_t pixelWords;
    uint16_t lumaBins;  // 1 to 64
    uint16_t windowWidth, windowHeight;
    uint8_t windowShift;
    uint32_t globalSize;  // height low, width high 16 bits
    const uint16_t* thumbnail;
    const uint16_t* localHist;   // 48 zones of 64 bins
    const uint32_t* globalHist;  // 4 of 256 bins
};

struct sLtmComputeInput {
    float localHist[kZones][kLocalBins];
    float globalHist[kLocalBins];
    float fullHist[kGlobalHists][kGlobalBins];
    float zoneWeight[kZones];
    float zoneLuma[kZones];
    float thumbHistA[kLocalBins], thumbHistB[kLocalBins], thumbHistC[kLocalBins];
    float sceneLux;
    float darkRatio;
    float clippedShare;
    float exposureRatio;
    float colourGain;
    float netExposureRatio;
    float exposureWeight;
    float digitalFlashRatio;
    float keyValue;
    float flareMix;
    float redGain, blueGain;
    uint32_t gamutBoundaryRatio;
    float ccm[9];
    float ccmWeightMap[kCcmCells];
    float ccmWeightStrength;
    uint64_t exposureProduct;
    float totalGain;
};

// What the driver asks of the computation for a frame.
struct sLtmComputeMeta {
    uint8_t bypass;
    uint8_t spatialCcmOn;
    uint8_t desaturate;
    uint8_t digitalFlash;
    int32_t encoding;
    uint8_t auxCurveOn;
    int32_t smoothIterations;
    float smoothWeight;
};

// validFlags bits.
inline constexpr uint8_t kValidAux = 1, kValidCcm = 2, kValidLocal = 4, kValidLut = 8, kValidRgb = 16;
inline constexpr uint8_t kValidAll = 0x1F;

struct sLtmComputeOutput {
    float localCurves[kZones][kZonePoints];
    float meanCurve[kZonePoints];
    float globalLut[kCurvePoints];
    float rgbToneCurve[kCurvePoints];
    float spatialCcm[kCcmCells][3][9];
    float auxCurve[kCurvePoints];
    float keyLevel;
    uint64_t exposureProduct;
    float lutGain, lutScale;
    uint8_t validFlags;
};

}  // namespace ltm
