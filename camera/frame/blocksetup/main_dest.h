// The main processing pipe's destinations of a frame (the flow's
// destination word, which decides the request's sections) and the
// processing-path word a flow takes from it.
#pragma once
#include <stdint.h>

namespace ridez {

// Raw scaler 0, Bayer processing, raw noise, colour processing front and
// back, back-end scaler, tone and colour range, demosaic: the full pipe.
constexpr uint32_t kDestFull = 0x80FD, kDestMain = kDestFull | 0x1800;
// Without back-end output 2 while the fixed output is the only one.
constexpr uint32_t kDestFullFixedOnly = 0x807D;
constexpr uint32_t kDestDualRaw = 1u << 1, kDestStats0 = 1u << 13, kDestStats1 = 1u << 14;

struct sDestFrame {
    uint32_t cameraMode;  // 0 full, 1 raw only, 2 none, others keep the word
    bool still, hasStillFlow;
    bool dualRawScaler;
    bool yuvReplay;
    bool fixedOutputOnly;  // output mode 2 with back-end output 2 off
    bool vision, visionPipe1;
    bool unitActive[2];
    bool temporalOutput, tfThisStep;  // the frame feeds the temporal output; the temporal filter takes it
};

// The temporal output's and the temporal filter's tile destinations.
constexpr uint32_t kDestTemporalOut = 1u << 17, kDestTemporalTiles = 1u << 18;

// The destination word of a single-pass frame; `current` is the word of its
// flow as it stands (kept for processing modes without a rule); the
// temporal destinations follow the frame whatever the mode, none on a YUV
// replay.
uint32_t SinglePassDestinations(const sDestFrame& f, uint32_t current);

// The destination word of pass `pass` of a multi-pass frame of mode `mode`
// (1-4); a pass the modes name no word for keeps `current`. Only the
// pass that writes the picture has the back-end output; a still's last
// pass of modes 1 and 4 (whose statistics are the frame's own) runs the
// active units.
uint32_t MultiPassDestinations(const sDestFrame& f, uint32_t mode, uint32_t pass, uint32_t current);

// Bit i of the path word from the destination bit the flow's stage i
// follows; the statistics units' stages run when a unit is set up.
uint32_t ProcessingPathWord(uint32_t destinations, bool stats0, bool stats1);

}  // namespace ridez
