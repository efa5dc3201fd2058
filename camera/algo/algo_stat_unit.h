// One statistics unit's state as algorithm control keeps it per channel,
// and the coordinate model of the statistics commands: commands carry
// input coordinates (before the pre-ISP crop and the decimation), the
// block works in cropped, decimated ones.
#pragma once
#include <stdint.h>

#include "camera/device/block_drivers.h"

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
// The rectangle relative to an active crop (one set and unlike the input
// size), else as given.
sBTRect PreIspCropAdjusted(const sAlgoControlStatUnit& u, const sBTRect& r);
// An AE window clamped into the frame, in decimated coordinates.
sBTRect AeWindow(const sAlgoControlStatUnit& u, const sBTRect& r);

}  // namespace statgeo
