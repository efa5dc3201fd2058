// The distortion-correction records of the back-end scaler: the lens model
// (two radial models, A and B, of polynomials in r^2 giving percent), one
// frame's geometry through sensor crop, input domain, back-end window and
// output, the per-pass header records and the 256-entry radial table the
// warp microcontroller reads.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sGdcCfg {
    float centerOffset[2];  // mm from the sensor's centre
    double polyA[8], polyB[8];
    uint8_t calibration0[8];
    double weightedA[8], weightedB[8];
    uint8_t calibration1[8];
    float pixelPitch;  // um
    float calibration2[2];
    float strength;  // 1.0 full correction
    float weight;
    float radiusLimit;  // mm
};

// The layout algorithm control fills from the calibration.
static_assert(offsetof(sGdcCfg, polyB) == 72 && offsetof(sGdcCfg, weightedA) == 144 &&
              offsetof(sGdcCfg, pixelPitch) == 280 && offsetof(sGdcCfg, radiusLimit) == 300 && sizeof(sGdcCfg) == 304);

struct sGdcPassWindow {
    float x, y, width;
    uint32_t height, outWidth, outHeight;
};

struct sGdcMetaInfo {
    int32_t sensorCropX, sensorCropY;
    uint32_t sensorCropWidth, sensorCropHeight;
    int32_t windowX, windowY;
    uint32_t windowWidth, windowHeight;
    uint32_t inputWidth, inputHeight;
    uint32_t outputWidth, outputHeight;
    uint32_t sensorWidth, sensorHeight;
    uint16_t binShiftX, binShiftY;
    uint32_t validMarginX, validMarginY, validWidth, validHeight;
    // The two-pass split.
    uint32_t pass0InWidth, pass1InWidth, overlapInWidth, overlapOutWidth, pass0OutWidth, pass1OutWidth;
    uint32_t passes;
    float inputCenter[2];
    sGdcPassWindow pass[2];
};

struct GDCHeaderRecord {
    int32_t centerX, centerY;  // input-domain pixels x 16
    uint8_t scaleX, scaleY;    // in eighths
    uint8_t radiusShift, fractionBits;
};
struct GDCHeader {
    GDCHeaderRecord pass[2];
};
static_assert(sizeof(GDCHeaderRecord) == 12);

struct GDCTable {
    int16_t entry[256];
};

enum eGdcPassId : uint32_t { kGdcPass0 = 0, kGdcPass1 = 1 };
