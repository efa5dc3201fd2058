/*
 * Turns two raw readings of a source into one value and packs such values into a 128-bit record.
 * field_value() cuts the field out of both readings and applies the operation its flags name;
 * place() ORs the result in and returns the position for the next call, so the record must start
 * zeroed.
 */
#include "powermgmt/sampler/fields.h"

#include "powermgmt/sampler/program.h"

namespace sampler {

namespace {

constexpr uint64_t kPercent = 100;
constexpr uint64_t kCycleNumerator = 4687500, kCycleDenominator = 64;

uint64_t mask_of(uint32_t width) { return width >= 64 ? ~0ull : (1ull << width) - 1; }

uint64_t pow10(uint32_t k) {
    uint64_t p = 1;
    while (k--) p *= 10;
    return p;
}

// delta x numerator / (denominator x d) without losing the high bits.
uint64_t rate(uint64_t delta, uint64_t numerator, uint64_t denominator, uint64_t d) {
    if (d == 0) return 0;
    // 48 counts in 24 ticks at kTicksPerSecond give 48 x 24000000 / 24 = 48000000 a second.
    unsigned __int128 r = (unsigned __int128)delta * numerator / denominator / d;
    return uint64_t(r);
}

uint64_t scaled(uint64_t v, uint32_t flags) {
    int32_t k = exponent_of(flags);
    if (decimal(flags)) return k >= 0 ? v * pow10(uint32_t(k)) : v / pow10(uint32_t(-k));
    if (k >= 64 || k <= -64) return 0;
    return k >= 0 ? v << k : v >> -k;
}

}  // namespace

uint64_t field_value(uint32_t flags, bool wide_source, uint64_t now, uint64_t previous, uint64_t d) {
    uint64_t mask = mask_of(source_width_of(flags, wide_source));
    uint32_t shift = shift_of(flags);
    uint64_t value = (now >> shift) & mask;
    if (as_read(flags)) return value;
    // Deltas are taken in the source's width, so a counter that wrapped
    // still counts forward.
    uint64_t delta = (value - ((previous >> shift) & mask)) & mask;
    switch (op_of(flags)) {
        case 0: return raw_mode_of(flags) == 1 ? delta : value;
        case 1: return scaled(rate(delta, kTicksPerSecond, 1, d), flags);
        case 2: return rate(delta, kPercent, 1, d);
        // Operations 4 to 7 have already returned the value as read, so only 3 gets here.
        default: return rate(delta, kCycleNumerator, kCycleDenominator, d);
    }
}

uint32_t place(record& r, uint32_t position, uint64_t v, uint32_t width, bool whole) {
    if (!whole) v &= mask_of(width);
    if (position < 64) {
        r.lo |= v << position;
        // A shift by 64 is undefined, hence the test for position 0. At position 60 an 8-bit 0xAB
        // puts 0xB into lo and 0xA into hi.
        if (position) r.hi |= v >> (64 - position);
    } else if (position < 128) {
        r.hi |= v << (position - 64);
    }
    return position + width;
}

}  // namespace sampler
