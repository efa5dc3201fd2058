#include "camera/hardware/sensors/nvm_fixed_point.h"

#include <math.h>

namespace nvmfix {

int32_t ConvertWord(uint16_t high, uint8_t highBits, uint16_t low, uint8_t lowBits) {
    const uint32_t bits = uint32_t{highBits} + lowBits;
    if (bits == 0 || bits > 32 || highBits > 16 || lowBits > 16) return 0;
    const uint32_t h = highBits >= 16 ? high : high & ((1u << highBits) - 1);
    uint32_t v = (h << lowBits) | (lowBits ? uint32_t{low} >> (16 - lowBits) : 0);
    if (bits < 32 && (v >> (bits - 1)) & 1) v |= ~0u << bits;
    return static_cast<int32_t>(v);
}

float ConvertQS(uint32_t v, uint32_t intBits, uint32_t fracBits, uint32_t exp) {
    if (intBits + fracBits > 32) return 0;
    const uint64_t one = uint64_t{1} << fracBits;
    const double fraction = fracBits ? static_cast<double>(v & (one - 1)) / static_cast<double>(one) : 0.0;
    int64_t integer = 0;
    if (intBits) {
        integer = static_cast<int64_t>((uint64_t{v} >> fracBits) & ((uint64_t{1} << intBits) - 1));
        if ((integer >> (intBits - 1)) & 1) integer -= int64_t{1} << intBits;
    }
    return static_cast<float>((static_cast<double>(integer) + fraction) / ldexp(1.0, static_cast<int>(exp)));
}

float ConvertAS(uint32_t v, uint32_t intBits, uint32_t fracBits, float scale, float offset) {
    if (intBits + fracBits > 31) return offset;
    const float sign = (v >> (intBits + fracBits)) & 1 ? 1.0f : -1.0f;
    const uint64_t one = uint64_t{1} << fracBits;
    const float frac =
        static_cast<float>((static_cast<double>(v & (one - 1)) - 1.0) / static_cast<double>(one)) * scale;
    const float magnitude = intBits ? static_cast<float>((v >> fracBits) & ((1u << intBits) - 1)) : 0.0f;
    return (intBits == 0 ? frac * sign : frac + magnitude * sign) + offset;
}

}  // namespace nvmfix
