// Small numeric helpers of the rate controller: float to integer
// conversions that saturate (a zero frame rate or complexity makes
// infinities that the QP clamps absorb, and a conversion must not be
// undefined on the way), clamps, and the single-precision square root.
#pragma once
#include <math.h>
#include <stdint.h>

inline int32_t rcInt(float v) {
    if (!(v == v)) return 0;  // NaN
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}
inline uint32_t rcUnsigned(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967040.0f) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}
inline int32_t rcClamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
inline uint32_t rcClampU(uint32_t v, int32_t lo, int32_t hi) {
    const int64_t x = v;
    return static_cast<uint32_t>(x < lo ? lo : x > hi ? hi : x);
}
inline float rcClampF(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float rcSqrt(float v) { return v > 0 ? sqrtf(v) : 0.0f; }
