// What a processing stage reads (its constant row of gStageParams) and
// what it computes (CalcParams with the per-block records) for the paths
// and fills that write the register image.
#pragma once
#include <stdint.h>

#include "camera/hardware/depth_engine/cam_params.h"
#include "camera/hardware/depth_engine/ru_records.h"

// One stage's constant settings. makeRow builds the rows; a field it does not set, such as
// predictionCoeff, rgSettings or rgbIrScale, is zero in each of them.
struct PceStageParams {
    double predictionCoeff[2];
    int16_t predictionOffsets[36];
    uint16_t gmsWindows[8];
    uint16_t gmsControl;
    uint8_t gmsLevel[2];
    uint8_t rgSettings[32];
    uint8_t drSettings[36];
    double searchMinX, searchMaxX, searchMinY, searchMaxY;
    uint32_t rgWords[12];
    double scaleRatio;
    double rgbIrScale;
    double nearDistance, farDistance;
    double rgsWeightPicToRef, rgsWeightRefToPic;
    int16_t searchMarginX, searchMarginY;
    uint16_t matchWidth;
    int16_t defaultPredOffsetX, defaultPredOffsetY;
    uint8_t estimateSearchRange;
    uint8_t predictionEnable;
    uint8_t rgFlag;
    uint8_t dxcProjectorMode;
    uint8_t swapCameras;
    uint8_t stageIndex;
};

// Indexed directly by stage number, so a caller must keep the index within 0 to 30.
extern const PceStageParams gStageParams[kRUStageCount];

// The two camera models get their tables from the enclosing CalcParams, which also frees them;
// this record does neither itself.
struct RgsPerBlockParams {
    CamParams srcCam, dstCam;
    double translationTerm[3];
    double rotationHomography[3][3];
    double mapCoeff2, mapCoeff1, mapCoeff0;
    double homographyNorm;
    double coeffScale;
    double picScale[2];
    uint16_t outWidth, outHeight;
    uint32_t mode;
    double weight;
    double outScale[2];
};

// With 64-byte units, a stride of 20 means lines of 1280 bytes.
struct RmaParams {
    uint8_t enable;
    uint32_t pixFmt;
    uint32_t pixPck;
    uint16_t width, height;
    uint32_t stride;   // 64-byte units
    uint32_t address;  // 64-byte units
};

struct WmaParams {
    uint8_t enable;
    uint16_t width, height;
    uint32_t stride;
    uint32_t address;
    uint8_t tiled;
};

// Counted in 64-byte units: 2^25 units are the byte address 2^31, or 0x80000000.
inline constexpr uint32_t kDefaultDmaAddress = 1u << 25;

// What one stage computes. Construction clears the whole object as raw bytes, so a member with a
// constructor or virtual functions of its own must not be added.
struct CalcParams {
    double predHomography0[3][3], predHomography1[3][3];
    double fundamentalMatrix[3][3];
    CamParams predictionCam;
    double searchMinX, searchMaxX, searchMinY, searchMaxY;
    int16_t predOffsetX, predOffsetY;
    double scaleRatio;
    double shiftExtra[2];
    double dxcHomography0[3][3], dxcHomography1[3][3];
    double dxcOrigin0[2], dxcOrigin1[2];
    double dxcScale;
    double dxcOffset0, dxcOffset1;
    double dxcMaxDisparity;
    double dxcAxis[4];
    int16_t gmsWindows[8];
    uint16_t rgRefXEnd, rgRefXStart;
    uint16_t searchMaxYAligned;
    uint8_t rgPattern[68];
    uint16_t rgControl;
    uint32_t rgFlag;
    uint8_t rgLevels;
    uint8_t rgTableByte[2];
    RgsPerBlockParams rgs[2];
    double invDepthSlope, invDepthOffset;
    double s2dOffset, s2dScale;
    double isclCoeff[2][4];
    // Borrowed: null after construction and not freed by the destructor, so the camera it points
    // to must outlive its use.
    const CamParams* isclSourceCam;
    double isclStep;
    int16_t drLog[5][25];
    uint16_t rmaSize[2][2];
    uint32_t dmaWidth, dmaHeight;
    uint32_t pre0PackMode, pre1PackMode;
    RmaParams rma[7];
    WmaParams wma[15];
    double dxInvDepthOffset, dxInvDepthSlope;
    CamParams refCam, picCam, usCam, usCamLut, targetCam;
    double depthPixelPitch;
    double baseline;
    uint16_t disparityOffset;
    uint16_t outWidth, outHeight;
    double planeDistance;
    double planeNormal[3];
    uint8_t padLeft, padRight;
    uint32_t inputRows, scaledInputRows;
    uint32_t rfvMode;

    CalcParams();
    ~CalcParams();
    // The destructor frees the camera tables, so a member-wise copy could free the same tables
    // twice.
    CalcParams(const CalcParams&) = delete;
    CalcParams& operator=(const CalcParams&) = delete;
    // Every camera model got its tables.
    bool Allocated() const;
};
