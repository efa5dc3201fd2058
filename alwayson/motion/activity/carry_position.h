// The carry position (plain code): a listener of the plain 100 Hz spectra
// that decides, from the share of energy in three bands and the x/y energy
// ratio, a carry class 0..3 and whether the user runs; the step detector
// writes its cadence and axis means and reads the result.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/sample_preprocessor.h"

struct MtqSpectralBandRange {
    uint32_t first, last;
};

class MtqCarryPositionClassifier final : public MtqSpectrumListener {
public:
    bool acceptsRate(uint32_t rate) override { return rate == 100; }
    bool wantsWindowed(uint32_t) override { return false; }
    void onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z, const float* sum) override;

    uint32_t classCode = 0;
    uint32_t run = 0;  // 1 in the fast (running) regime
    MtqSpectralBandRange low = {1, 4}, mid = {5, 20}, high = {21, 127}, wide = {1, 15};
    float cadence = 0;  // steps/s, from the step detector
    float meanX = 0, meanY = 0, meanZ = 0;
    float p0 = 0, p1 = 0, p2 = 0;
    float binary = 0;
};
