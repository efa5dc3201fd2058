// Two spectrum listeners of the motion state (plain code): the band
// features the step detector reads (per-rate peak tables of the x, y, z and
// sum spectra, and at 50 Hz the 0-3 Hz and 3-9 Hz band powers), and the
// energy probe (0.78-8.2 Hz energy of the 100 Hz axis spectra) its step
// state reads.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/features.h"
#include "alwayson/motion/activity/sample_preprocessor.h"

class MtqBandFeatures final : public MtqSpectrumListener {
public:
    bool acceptsRate(uint32_t) override { return true; }
    bool wantsWindowed(uint32_t) override { return false; }
    void onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z, const float* sum) override;

    // Peaks per rate (0: 100 Hz, 1: 50 Hz, 2: 25 Hz) and spectrum (x, y,
    // z, sum).
    MtqPeak peaks[3][4][kMtqPeaks] = {};
    float fMin = 0.5f, fMax = 7.0f;  // Hz, set by the owner
    float lowPower = 0;              // 0-3 Hz at 50 Hz
    float highPower = 0;             // 3-9 Hz at 50 Hz
};

class MtqEnergyProbe final : public MtqSpectrumListener {
public:
    bool acceptsRate(uint32_t rate) override { return rate == 100; }
    bool wantsWindowed(uint32_t) override { return false; }
    void onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z, const float* sum) override;

    float energy = 0;
};
