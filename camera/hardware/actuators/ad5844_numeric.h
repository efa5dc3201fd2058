// The AD5844 driver's conversions of calibration arithmetic to the chip's
// integers: a float past 32 bits (or NaN) has no integer, so it saturates.
#pragma once
#include <math.h>
#include <stdint.h>

namespace ad5844 {

inline int32_t toInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 0x7FFFFFFF;
    if (v <= -2147483648.0f) return -0x7FFFFFFF - 1;
    return static_cast<int32_t>(v);
}

inline int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

inline int32_t signed12(int v) { return v & 0x800 ? v - 0x1000 : v; }

// c0 + c1·x + c2·x² + c3·x³.
inline float cubicAt(const float* c, float x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); }

// A value rounded into a signed 16-bit register word, saturated.
inline int16_t roundedWord(float v) { return static_cast<int16_t>(clampi(toInt(roundf(v)), -32768, 32767)); }

constexpr float kCodesPerMa = 6.8233333f;  // drive steps of 0.14655593 mA

}  // namespace ad5844
