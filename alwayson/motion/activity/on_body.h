// On-body detection (plain code): three features of every 100 Hz analysis
// window (the band energies of two host-chosen bin ranges and the spread
// of the tilt angle), a host-supplied logistic model of them, and a vote
// over the last windows: on body (1), off body (0) or undecided (3).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/motion/activity/sample_preprocessor.h"

inline constexpr uint32_t kMtqOnBodyParamBytes = 77;

struct MtqOnBodyState {
    uint32_t state;  // 1 on body, 0 off body, 3 undecided
    uint32_t confident;
};

class MtqOnBodyDetector : public MtqSpectrumListener {
public:
    bool acceptsRate(uint32_t rate) override { return rate == 100; }
    bool wantsWindowed(uint32_t) override { return false; }
    void onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z, const float* sum) override;

    // Command 12's record; false (logged, nothing changed) when a band
    // leaves the 128 bins or runs backwards.
    bool parameters(const uint8_t* record);
    MtqOnBodyState decide();

    float p[9] = {};
    uint32_t band1[2] = {}, band2[2] = {};
    float voteThreshold = 0, ratioThreshold = 0, confidenceThreshold = 0;
    uint32_t windowLength = 0;
    uint8_t anyVote = 0, ratioCheck = 0, enabled = 0, mode = 0;
    uint8_t saturated = 0;
    float probability = 1.0f;
    float featureA = 0, featureB = 0, ratio = 0;
    uint16_t warmUp = 0;
    MtqRing<uint8_t, 30> votes;
    MtqRing<float, 30> ratios;

private:
    float bandEnergy(const uint32_t band[2], const float* y, const float* sum) const;
    float model() const;
};
