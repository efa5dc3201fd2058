// The records of the white-balance core: tuning curves and host tuning
// entries, the copies of the statistics colour configuration, the per-frame
// internal record and the frame's white-balance record (sAWBMetaData).
// Gains are Q12 (4096 = 1.0), calibration gains Q14, a CCM nine signed Q12
// values row-major, white points chroma-histogram bins (x column, y row),
// tables of positions hold bins x 256.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/records/awb_face_state.h"

constexpr uint32_t kAwbBins = 32;
constexpr uint32_t kAwbLuxNodes = 6;
constexpr uint32_t kAwbProjectionPoints = 30;
constexpr uint32_t kAwbCurvePoints = 8;
constexpr uint32_t kAwbX2CctEntries = 8;
constexpr uint32_t kAwbPostTintEntries = 6;

enum eAWBScheme : uint32_t { kAWBSchemeAuto = 1, kAWBSchemeGrayWorld = 2, kAWBSchemeTap = 3, kAWBSchemeManual = 4 };
enum eAWBStatState : int32_t { kAWBGains = 0, kAWBLevels = 1, kAWBLumaLevels = 2, kAWBLogLevels = 3, kAWBChroma = 4 };
enum eAWBColorspace : uint32_t { kAWBColorspaceNone = 0, kAWBColorspaceP3 = 1, kAWBColorspace2020 = 2 };

struct sTuningCurvePoint {
    uint32_t count;
    uint32_t x[kAwbCurvePoints];
    uint32_t y[kAwbCurvePoints];  // Q8
};

// The first 60 bytes of the statistics colour-space configuration.
struct sAWBCSCCopy {
    int16_t lumaWeight[3];  // R, Y, B
    int16_t chroma[2][3];   // rows (a, -, b) and (c, -, d), Q12
    int16_t offset[2];      // ox, oy
    uint16_t axisGain[2];   // gx, gy: gain x 255 / 8192
    uint8_t axisGainEnable;
    uint8_t reserved[33];
};
static_assert(sizeof(sAWBCSCCopy) == 60);

// The first 60 bytes of the statistics colour-histogram configuration.
struct sAWBColorHistCopy {
    uint16_t rangeMode;  // up to 256: scale 1, else 256
    uint16_t reserved0;
    uint32_t axisScale[2];  // sx, sy, Q16
    uint8_t reserved[48];
};
static_assert(sizeof(sAWBColorHistCopy) == 60);

// Host tuning entries as the commands carry them.
struct sCIspCmdCorvaneChAWBHistogramWeightEntry {
    uint16_t lux;
    uint8_t weights[kAwbBins * kAwbBins];
};
static_assert(sizeof(sCIspCmdCorvaneChAWBHistogramWeightEntry) == 1026);
struct sCIspCmdCorvaneChAWBProjectionPointEntry {
    int16_t x, y;
};
struct sCIspCmdCorvaneChAWBHistogramXToCCTLutEntry {
    uint16_t x, y, cct;
};
// A paired camera's colour-matching model (host layout, Q16.16): the
// module it is for and the affine map of the master's (R, B) gains.
struct sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry {
    int32_t moduleId, offsetR, kRR, kRB, offsetB, kBR, kBB;
};
static_assert(sizeof(sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry) == 28);
constexpr uint32_t kAwbSlaveModels = 4;
// The host's flash projection record is 442 bytes: 48 matrix words, 36
// polynomial words, four curve blocks of 26 bytes, two flags.
constexpr unsigned long kAwbFlashProjectionBytes = 442;

// The flash white point's projection tuning: the raw-to-XYZ matrix and
// back, the flash CCM's coefficients, the ellipse's polynomials (fifth
// power first) and four three-point curves (ambient weight, distance
// weight, exponent, LED ratio), each point {x, y}.
struct sDualLEDsWhitePointProjectionConfig {
    float rawToXyz[9], xyzToRaw[9];
    float flashCcmCoef[6][5];
    float ellipsePoly[6][6];
    float curves[4][3][2];
    uint8_t useAllLuxRatios, blendFlashCcm;
};

struct sCIspCmdCorvaneChAWBPostTintParamEntry {
    int16_t a, b;
    uint8_t reserved[4];
};
static_assert(sizeof(sCIspCmdCorvaneChAWBPostTintParamEntry) == 8);

struct sSceneDebugParam {
    uint32_t frame;
    float confidence;
};

struct sWPStableZoneControlTable {
    sTuningCurvePoint xDeadZone, yDeadZone, xStep, yStep;
};

struct sAWBInternalParams {
    uint16_t luxLevel;
    uint8_t estimateValid, lowStatsUsed, singleShot;
    float mixScore, tint, facePull, brightFacePull;
    float residualCentroid[2];
    float rawWhitePoint[2];
    float estimatedWhitePoint[2];
    float savedWhitePoint[2];
    uint32_t savedHist[kAwbBins][kAwbBins];
};

// The face assist's record: what outlives a frame of it (status, 5 after
// a reset; blob weight; tile probabilities; skin centroid and spread),
// the frame's faces (at most 10, `selected` -1 for none) with their
// rectangles and rolls in a picture of `frameWords` (width, height), and
// what the frame's step found, for the host section.
struct sAWBFaceRecord {
    static constexpr uint32_t kFaces = 10;
    uint8_t channel;  // of the last update
    awbfd::sFDState fd;
    awbfd::sSkinState skin;  // its historyValid follows fd's
    uint32_t count;
    int32_t selected;
    uint32_t rect[kFaces][4];
    uint32_t angle[kFaces];
    uint32_t frameWords[2];
    uint32_t gridCols, gridRows, gridTiles;
    float faceWhitePoint[2], rawFaceWhitePoint[2];
    float skinLutDistance, whiteOverlap;
    float wCount, wSpread, wDistance, wOverlap;
    uint32_t histSum, blobSum, overlapSum;
    float maskRef[3];
};

// What the per-frame step reads of the frame: its number and channel and
// the fields of its AE record (the exposure filter's last result).
struct sAWBFrameInput {
    uint32_t frameNumber;
    uint32_t channel;
    float aeLux;
    uint16_t aeLuxLevel, aeLuxTarget;
    uint16_t analogGain, digitalGain, ispGain;
    uint32_t exposure;
    int32_t sceneBrightness;
    uint8_t skipWarmup[2];
    uint8_t awbRestore;
    uint8_t digitalFlash;  // a digital-flash frame: its own estimate beside the running one
};

// The frame's white-balance record (packed): what image capture and
// algorithm control copy. The core fills state, gains, matrix, colour
// temperature and stability; the other fields stay 0 on this system.
#pragma pack(push, 1)
struct sSlaveCameraAWBParam {
    uint8_t bytes[112];
};
struct sAWBMetaData {
    uint16_t state;       // 5
    uint16_t preGain[4];  // R, G, G, B
    uint16_t gain[4];     // with the colour calibration
    uint16_t normGain[4];
    uint16_t gainRange;
    uint16_t gainUnit;  // 0x4000
    uint32_t manualGainTag, manualCctTag;
    sSlaveCameraAWBParam slaveParam[6];
    uint32_t colorSpace;
    uint8_t altGainValid;
    uint16_t skinGain[4];
    uint8_t flashGainValid;
    float flashShare;
    uint16_t flashGain[4];
    uint8_t sharedPresent;
    int16_t ccm[9];
    uint32_t cct;
    uint16_t cctForRgb;
    uint16_t colorCalGain[2];
    uint16_t stable;
    uint8_t lowStatsUsed;
    uint16_t tileHistogram;
    uint16_t wbGain[3];
    uint32_t luxLevel, luxP25, luxP75;
    uint32_t flashLux[3];
    uint32_t rawHistMean[4];
    uint16_t estimateValid;
    uint16_t fdMode;
    uint32_t fdConfidence;
    uint32_t faceRect[4];
    uint16_t grayWorldGain[3];
    uint16_t rgbOfCct[3];
    uint16_t frameBits;
    uint8_t frameBitsAfter[2];
    uint32_t rawWhitePoint[2];
    uint8_t spare;
    uint32_t frameNumber;
    uint16_t calBias[4];
    uint8_t digitalFlashValid;
    uint16_t dfPreGain[4], dfGain[4], dfNormGain[4];
    uint16_t dfGainRange, dfGainUnit;
    uint32_t dfCct;
    uint16_t dfColorCalGain[2];
    int16_t dfCcm[9];
    uint8_t frameBytes[17];
};
#pragma pack(pop)
static_assert(offsetof(sAWBMetaData, gain) == 10, "image capture copies the four gains from here");

namespace awbmatch {

// One slave's matched record.
struct sSlaveCameraAWBParam {
    uint16_t calGain[2];
    uint32_t cct;
    uint32_t gain[3];
    uint32_t finalGain[3];
    int32_t ccm[9];
    uint8_t valid;
    uint64_t channel;
    float x, y;
    float daylight;
    uint8_t flashValid, mainFlash;
    float flashShare;
    uint16_t flashGain[4];
};

}  // namespace awbmatch
