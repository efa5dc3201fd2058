// The back-end scaler set-up: the tap mode from the input width, the crop,
// size and format of the frame's output (0, or 2 on a still) and of output
// 1, the warp word, and the back-end pipe selections.
#pragma once
#include <stdint.h>

class CISPBESProcDrvRidez;
class CISPCLRProcDrvRidez;
class CIspHWRegConfig;

namespace ridez {

constexpr uint32_t kNoDmaFormat = 255;

struct sBesOutput {
    uint8_t enable;
    uint32_t crop[4];  // x, y, w, h
    uint16_t width, height, pad;
    uint32_t format;  // 0-6
};

struct sBesConfig {
    uint16_t inputWidth, inputHeight;
    sBesOutput out[3];
    uint8_t commonOption;
    uint32_t auxCascade;  // 0 off, 1 output 1 from output 0, 2 so only with the flow's tile GDC
    uint32_t auxDda[2];
};

struct sBesFrame {
    uint64_t channel;
    bool still, reprocess, replayFromMemory, tileGdc, yuvReplay, m3Enable;
    bool flowTileGdc;  // tile GDC enabled for the frame's flow (video or still)
};

uint32_t VertTapMode(uint32_t inputWidth);
// The DMA pixel format of an output format; kNoDmaFormat outside 0-6.
uint32_t DmaPixelFormat(uint32_t format);
// Size ratio in 16.16, rounded.
uint32_t DdaStep(uint32_t crop, uint32_t out);
// The frame's back-end crop (x, y, width, height in the coordinates of
// a frame of frame[0] x frame[1]) taken onto the scaler's input of
// width x height, origin and size even, inside the input; the whole input
// when the frame carries no crop (a width, height or frame size of 0).
void InputCrop(uint32_t width, uint32_t height, const uint16_t crop[4], const uint16_t frame[2], uint32_t out[4]);

struct sBesResult {
    uint32_t taps;
    bool wideGdc;
    bool outputOn[2];  // the frame's output (0 or 2) and output 1, as programmed
    uint32_t pipe21, pipe22;
};

// Writes pipe selections 21 and 22 into `config` when given.
sBesResult BESSetup(CISPBESProcDrvRidez& bes, CISPCLRProcDrvRidez* clr, sBesConfig& cfg, const sBesFrame& f,
                    CIspHWRegConfig* config);

}  // namespace ridez
