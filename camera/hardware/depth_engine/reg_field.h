// Read-modify-write of depth-engine register fields. A value is masked to
// its field (a negative one lands as its two's complement in that width);
// fixed-point values are rounded half away from zero first. Only the
// field's bits of the word change.
#pragma once
#include <math.h>
#include <stdint.h>

namespace zuriri {

inline constexpr uint32_t FieldMask(unsigned lo, unsigned hi) {
    return hi - lo >= 31 ? ~0u << lo : ((1u << (hi - lo + 1)) - 1) << lo;
}

// Half away from zero; NaN and values beyond 64 bits give 0 rather than
// undefined behaviour (the calibration checks keep them from real images).
inline int64_t RoundHalfAway(double x) {
    if (!(x > -9.2e18 && x < 9.2e18)) return 0;
    return static_cast<int64_t>(x < 0 ? -floor(-x + 0.5) : floor(x + 0.5));
}

inline void SetField(uint32_t& word, unsigned lo, unsigned hi, int64_t value) {
    const uint32_t mask = FieldMask(lo, hi);
    word = (word & ~mask) | ((static_cast<uint32_t>(static_cast<uint64_t>(value)) << lo) & mask);
}

inline void SetFieldRound(uint32_t& word, unsigned lo, unsigned hi, double value) {
    SetField(word, lo, hi, RoundHalfAway(value));
}

inline void SetBit(uint32_t& word, unsigned bit, bool on) { SetField(word, bit, bit, on ? 1 : 0); }

inline uint32_t GetField(uint32_t word, unsigned lo, unsigned hi) { return (word & FieldMask(lo, hi)) >> lo; }

}  // namespace zuriri
