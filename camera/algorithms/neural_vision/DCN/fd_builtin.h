// The face filter's built-in post-processing configuration. The trained
// one is owner data; this one is synthetic and makes the post-processing a
// plain reader of the synthetic face program's map (docs/camera.md, "The
// synthetic face network"): the tracker passes features 0 to 4 of every
// cell through tanh (update gate shut), the output layer scales them into
// the class and box heads.
#pragma once
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_post_proc.h"

namespace fdbuiltin {

inline constexpr float kDequantMin = -0.1f, kDequantMax = 0.1f;
// Output = gain x hidden + bias: the class logit, then box dx, dy, w, h.
inline constexpr float kScoreGain = 200.0f, kOffsetGain = 160.0f, kSizeGain = 1280.0f, kSizeBias = 128.0f;

// Fills `cfg` (1.4 MB: the caller's memory) with the configuration.
void FillConfig(FwDetectorFdPostProcConfig& cfg);

}  // namespace fdbuiltin
