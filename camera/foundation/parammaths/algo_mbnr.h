// Shared pieces of the noise reducer's coefficients (algo_mbnr.cpp): the
// 4.12 matrix rounding, the inverse-deviation word and the full 5 x 5
// kernel layout.
#pragma once
#include <stdint.h>

namespace mbnr {

constexpr int kLevels = 33, kFullBytes = 25;
// Exponent -32, fraction 0: the smallest inverse deviation.
constexpr uint32_t kSmallest = 0x200000;

// v x 4096 rounded half away from zero, narrowed to 16 bits.
int16_t Fixed412(float v);
// (1 + f) 2^e: e in bits 16-21, f in the low fractionBits.
uint32_t EncodeInvStd(float q, uint32_t fractionBits);
// The 25-byte kernel from the weights at squared distances 1, 2, 4, 5, 8.
void FullKernel(int8_t* k, int8_t centre, const int8_t w[5]);

}  // namespace mbnr
