// The tables the vision resize loads for a registration picture: the
// square-root global LUT, the inverse radial gains, the noise filter's
// dot-detection LUT and 5 x 5 luma coefficients, the gain-offset-clip
// gain of a frame and the noise filter's per-frame noise LUT.
#pragma once
#include <stdint.h>

namespace visionres {

inline constexpr uint32_t kLutEntries = 65, kRadialGains = 257, kNoiseEntries = 33, kCoefficients = 25;
inline constexpr uint32_t kGocShift = 2, kGocUnity = 1u << (12 - kGocShift);

// Entry i = floor(sqrt(min(1024 i, 65535) / 65536) x 4095): 0, 511, ... 4094.
void SquareRootLut(uint16_t out[kLutEntries]);
// 4.12 fixed point: 4096 for a gain of 0 (no correction), else
// min(4096 x 4096 / gain, 0xFFFF).
uint16_t InverseRadialGain(uint16_t gain);
// 8 + floor((i + 2) / 4), at most 16.
void DotDetectLut(uint16_t out[kNoiseEntries]);
// The 5 x 5 weights, each with bit 31 set.
void LumaCoefficients(uint32_t out[kCoefficients]);
// The first gain-offset-clip stage's gain (unity kGocUnity): the black
// level taken back to full scale and a quarter of the frame's gain above
// unity (gain in 1/256), times `ratio` (the vHDR exposures' ratio, 1
// otherwise); truncated, at most 0xFFFF. A black level of 65536 or more
// has no scale left: the gain is the cap.
uint32_t GocGain(int32_t blackLevel, uint32_t gainQ8, double ratio);
// The noise filter's LUT from the noise model's deviations at the 33
// levels 0, 2048, ... 65536 (16-bit units), the frame's gain over unity r
// and the square-root LUT: each deviation widened by r, then looked up at
// L = 16 x lut[i] between its two samples; 3 x value + 0.5, 16 bits.
void NoiseLut(const double sigma[kNoiseEntries], double r, const uint16_t lut[kLutEntries],
              uint16_t out[kNoiseEntries]);

}  // namespace visionres
