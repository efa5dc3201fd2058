// Fixed-point arithmetic of the colour path: conversion between formats
// (every colour-matrix register value goes through it), signed 32.32
// multiply and divide, and the 3x3 inversion in 32.32.
#pragma once
#include <stdint.h>

namespace GLB {

struct FixedFormat {
    uint16_t integerBits;  // the sign bit included
    uint16_t fractionBits;
};
// A format as one word: fraction bits in the upper half, integer bits below.
constexpr uint32_t formatWord(uint16_t integerBits, uint16_t fractionBits) {
    return uint32_t(fractionBits) << 16 | integerBits;
}
constexpr uint32_t kS7_24 = formatWord(8, 24);    // 0x180008, 1.0 = 0x1000000
constexpr uint32_t kS32_32 = formatWord(32, 32);  // 0x200020, 1.0 = 2^32
constexpr int64_t kOne32_32 = int64_t(1) << 32;

// Rounds half up; an overflowing value wraps in the target width.
uint64_t fixedPointConvert(const FixedFormat& to, uint64_t value, uint32_t fromFormat);
int64_t fixedMultiply(int64_t a, int64_t b);
// A zero divisor gives 0.
int64_t fixedDivide(int64_t a, int64_t b);
// Row-major 3x3 of 32.32; `out` may be `in`. A singular matrix logs, clears
// out's first row and answers false.
bool matrix_invert(int64_t out[9], const int64_t in[9]);

}  // namespace GLB
