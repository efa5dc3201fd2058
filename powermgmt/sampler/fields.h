// One sampler field: the value of a source by its flags, and its place in
// the output's 128-bit record.
#pragma once
#include <stdint.h>

namespace sampler {

struct record {
    uint64_t lo, hi;
    bool operator==(const record&) const = default;
};

constexpr uint64_t kTicksPerSecond = 24000000;

// The field's value from the current and previous raw values of its source
// and the ticks d between their time stamps (a rate over d = 0 is 0).
uint64_t field_value(uint32_t flags, bool wide_source, uint64_t now, uint64_t previous, uint64_t d);

// ORs `width` bits of v (all of v when `whole`) at bit `position` of the
// record; bits past 128 are dropped. Returns the next free position.
uint32_t place(record& r, uint32_t position, uint64_t v, uint32_t width, bool whole);

}  // namespace sampler
