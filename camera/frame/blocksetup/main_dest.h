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
    bool passThrough;                 // the host asked for the pass-through output
};

// The temporal output's and the temporal filter's tile destinations.
constexpr uint32_t kDestTemporalOut = 1u << 17, kDestTemporalTiles = 1u << 18;
// The tone stage, which a frame whose black pedestal is kept goes without.
constexpr uint32_t kDestTone = 1u << 5;

// The flow's optional DMA channels a frame switches, by entry.
constexpr uint32_t kOptionalDmas = 42;
// Each entry's DMA bits as {mask word, bit}s (word 0: none); entry 13's
// second bit (word 6 bit 8) goes with the second depth-map output only.
struct sOptionalDma {
    uint8_t word, bit, secondWord, secondBit;
};
sOptionalDma OptionalDmaBits(uint32_t entry);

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

// The destination word of step `step` of a multi-step frame of mode
// `mode`: the hue-map step only its map (entry 16, the pass-through, off),
// the picture's step the main pipe, the pyramid or strip step the back
// end alone, mode 4's first step the raw side with the temporal tiles; a
// step the modes name nothing for keeps `current`. A still's last step
// runs its active units. The entry-16 rule of every frame comes first.
uint32_t MultiStepDestinations(const sDestFrame& f, uint32_t mode, uint32_t step, uint32_t current,
                               uint8_t dma[kOptionalDmas]);

// The optional DMA entries the frame's destinations switch: the
// pass-through entry from the host's request, the passes' HITH outputs
// (entries 5, 6) and raw pass (11), the entries a raw-only or unprocessed
// frame leaves off, and the tone outputs a kept pedestal drops. Entries
// no rule names keep their value.
void DestinationDmas(const sDestFrame& f, bool multiPass, uint32_t mode, uint32_t pass, uint8_t dma[kOptionalDmas]);

// The bracket's picture pass (mode 4, pass 3) keeps its black pedestal.
constexpr bool PassKeepsPedestal(uint32_t mode, uint32_t pass) { return mode == 4 && pass == 3; }

// A frame whose black pedestal is kept: no tone destination, none of the
// tone and LTM outputs (entries 5, 6, 7, 39).
uint32_t PedestalPreserved(uint32_t word, uint8_t dma[kOptionalDmas]);

// Bit i of the path word from the destination bit the flow's stage i
// follows; the statistics units' stages run when a unit is set up.
uint32_t ProcessingPathWord(uint32_t destinations, bool stats0, bool stats1);

}  // namespace ridez
