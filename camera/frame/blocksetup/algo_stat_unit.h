// One statistics unit's state as algorithm control keeps it per channel,
// and the coordinate model of the statistics commands: commands carry
// input coordinates (before the pre-ISP crop and the decimation), the
// block works in cropped, decimated ones.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"

struct sAlgoControlStatUnit {
    static constexpr uint32_t kAeAwbWindows = 8, kAfWindows = 16, kBracketSlots = 17, kComponents = 16;
    uint32_t inputWidth, inputHeight;
    sBTRect crop;  // the pre-ISP crop; zero: none
    uint8_t shiftX, shiftY;
    sBTRect aeAwbWindow[kAeAwbWindows];  // as the callers gave them
    sBTRect region[kComponents];
    uint16_t tileX, tileY;
    uint16_t cropScaleA, cropScaleB;
    sBTRect cropScale;
    uint8_t cropScaleUpdated;
    uint16_t faceAfIndex, faceAfValue, floatingIndex;
    sBTRect faceAfApplied, faceAfReadBack;
    uint8_t bracketConfigured;
    sBTRect bracket[kBracketSlots];
    sBTRect floating, floatingReadBack;
    // The AF and AWB window placement's own state: the face AF follows
    // (0..1000 of the processing window's output), the AF windows saved
    // around a bracket capture, the AWB face rectangle (output pixels), the
    // last rectangle given per AF window, and the dense AF tiles' state.
    int32_t faceRect[4];
    uint8_t restorePending;
    struct sSavedAf {
        uint8_t enable;
        sBTRect rect;
    } savedAf[kAfWindows];
    uint32_t awbFace[4];
    sBTRect afTable[kBracketSlots];
    float faceSize;
    uint8_t faceAfActive, denseAfOnFace, denseAfOff, denseGridConfigured;
    uint32_t headerSize, afLayout;
    // The dense AF grid as last configured (decimated statistics
    // coordinates; denseGridConfigured says it was), the grid's axis
    // positions that the AF post fills from it, and each AF ROI's mapping
    // onto the grid. The grid's input window is region[15] inside the crop
    // (origin and limits) at shiftX/shiftY. Tile t's position is
    // (denseAfX[t % columns], denseAfY[t / columns]): the axes hold what a
    // table per tile would, in 768 bytes instead of 64 KiB.
    static constexpr uint32_t kAfRois = 4, kDenseColumns = 64, kDenseRows = 128;
    uint32_t denseTileWidth, denseTileHeight;
    struct sGridRect {
        uint32_t x0, y0, x1, y1;
    } denseGridRect;
    uint32_t denseGridCols, denseGridRows;
    uint8_t denseAfChanged;  // raised by each configuration, cleared by the AF post that maps the ROIs
    int32_t denseAfX[kDenseColumns], denseAfY[kDenseRows];
    struct sAfRoiGrid {
        uint32_t cols, rows, count;                    // requested sub-windows
        int32_t firstCol, firstRow, lastCol, lastRow;  // tiles, 1-based
        int32_t colSpan, rowSpan, colStep, rowStep;
        uint8_t colStart[kDenseColumns], colEnd[kDenseColumns];
        uint8_t rowStart[kDenseRows], rowEnd[kDenseRows];
        uint32_t colStarts, colEnds, rowStarts, rowEnds;  // entries in the lists
    } afRoi[kAfRois];
    // The measurement settings: what the block settings commands store for
    // the per-frame code, and the copies they read back from the driver.
    static constexpr uint32_t kColours = 4, kLscGrid = 6, kFpnsBytes = 60, kOutConfigBytes = 9, kPdpBytes = 40;
    uint8_t colorHistCapture;
    uint64_t colorHistDestination;
    uint32_t pixelOutDestination, pixelOutSource;
    uint32_t blcGain[kColours], blcBlack[kColours], blcBlack2[kColours];  // 16.16 gain; levels at 16 bits
    int16_t ccm[9], csc2[9], afHorz[16];
    uint8_t localHistMetaData;
    uint8_t outConfig[kOutConfigBytes];
    uint8_t decimation[2], decimationChanged;
    uint8_t faceAfEnable, faceAfEnableChanged;
    uint16_t lscGrid[kLscGrid];  // interval, offset and spacing, x then y
    uint16_t thumbnailDownX, thumbnailDownY;
    uint16_t localHistBlockX, localHistBlockY;
    uint8_t fpns[kFpnsBytes];
    uint8_t pdp[kPdpBytes];
    uint8_t rawAvgMode, faceAfSource;
    uint64_t faceAfSourceChannel;
    // The per-frame statistics set-up's own: whether decimation applies to
    // the unit (the shifts decided are `decimation`, their change
    // `decimationChanged`; the statistics window is `crop`), the
    // statistics frame of the last set-up, and whether the header has an
    // AF tile grid.
    uint8_t decimOn, afTileGrid;
    uint32_t statFrameWidth, statFrameHeight;
};

// The values after a parameter reset.
void StatUnitDefaults(sAlgoControlStatUnit& u);

namespace statgeo {

struct sCorners {
    uint16_t x0, y0, x1, y1;
};
// A rectangle's start and end corners in the block's coordinates.
sCorners Region(const sAlgoControlStatUnit& u, const sBTRect& r);
// The block's rectangle back in input coordinates; `shift` false adds the
// crop offset only.
sBTRect BackConvert(const sAlgoControlStatUnit& u, const sBTRect& r, bool shift = true);
// A crop is active when it is set and unlike the input size.
bool CropActive(const sAlgoControlStatUnit& u);
// The rectangle relative to an active crop, else as given.
sBTRect PreIspCropAdjusted(const sAlgoControlStatUnit& u, const sBTRect& r);
// An AE window clamped into the frame, in decimated coordinates.
sBTRect AeWindow(const sAlgoControlStatUnit& u, const sBTRect& r);

}  // namespace statgeo
