#include "camera/algorithms/neural_vision/DCN/fd_builtin.h"

#include <string.h>

namespace fdbuiltin {

void FillConfig(FwDetectorFdPostProcConfig& c) {
    memset(&c, 0, sizeof c);
    memcpy(c.version, "14.0", 5);
    c.imageWidth = 1104, c.imageHeight = 1312;
    c.outputFormat = kFwDetectorU8;
    c.selectThreshold = 0.9f, c.selectThresholdHigh = 0.8f, c.candidateThreshold = 0.5f;
    c.dequantMin = kDequantMin, c.dequantMax = kDequantMax;
    // W_n (K = 128 by N = 250, 8-column panels): hidden unit f reads feature
    // f for f < 5, all in panel 0; b_z shuts the update gate.
    for (uint32_t f = 0; f < 5; ++f) c.Wn[f * 8 + f] = 1.0f;
    for (float& b : c.bz) b = -30.0f;
    // Heads: box 4, class 2. The output layer's six rows are a block of 4
    // (k x 4 + row) and one of 2 (groups of four columns: (k / 4) x 8 +
    // row x 4 + k % 4) over K = 250 hidden units.
    const float gains[4] = {kOffsetGain, kOffsetGain, kSizeGain, kSizeGain};
    for (uint32_t row = 0; row < 4; ++row) c.outWeights[(row + 1) * 4 + row] = gains[row];
    c.outWeights[4 * kFdHidden + 1 * 4] = kScoreGain;  // class output 1 from hidden unit 0
    c.outBias[2] = c.outBias[3] = kSizeBias;
    const uint32_t heads[6] = {4, 2, 0, 0, 0, 0};
    memcpy(c.heads, heads, sizeof heads);
}

}  // namespace fdbuiltin
