// Sampler programs as the host writes them into pm_buffer, checked and
// turned into per-kind read lists.
//
// Source word: bits 0-2 kind, 3-31 address. Field flags: bits 0-2
// operation (bit 2: the value as read), 3-8 source shift, 9-14 source
// width (bit 15: all 64 bits of a 64-bit source), 16-21 output width, 22 no
// output mask, 23-24 raw mode, 25 decimal scaling, 26-31 signed exponent.
#pragma once
#include <stdint.h>

namespace sampler {

constexpr uint32_t kProgramOffset = 0x8000;
constexpr uint32_t kProgramBytes = 2080;
constexpr uint32_t kOutputBytes = 256;
constexpr uint32_t kSlotMaskOffset = 0x800;  // inside the program area
constexpr uint32_t kOutputs = 8, kFields = 32, kSlots = 4;
constexpr uint32_t kMaxSources = kOutputs * kFields;
constexpr uint32_t kRecordBits = 128;

enum kind : uint32_t { kReg32 = 0, kReg64 = 1, kReg64Stable = 2, kSpmi = 3, kStamp = 4, kKinds = 5 };

struct field {
    uint32_t source;  // rewritten: (index in its list << 3) | kind
    uint32_t flags;
};

struct output {
    uint32_t count;
    field fields[kFields];
};

// What one slot reads: kind 0 offsets, kinds 1 and 2 offsets with the
// stable flag, kind 3 (address | byte count << 24), and the number of
// time-stamp sources.
struct read_lists {
    uint32_t count[kKinds];
    uint32_t reg32[kMaxSources];
    uint32_t reg64[kMaxSources];
    uint8_t stable[kMaxSources];
    uint32_t spmi[kMaxSources];
};

struct program {
    uint32_t outputs_mask;
    output outputs[kOutputs];
    read_lists lists;
};

// Field flag accessors.
constexpr uint32_t op_of(uint32_t f) { return f & 7; }
constexpr uint32_t shift_of(uint32_t f) { return (f >> 3) & 0x3F; }
constexpr uint32_t source_width_of(uint32_t f, bool wide) { return wide && (f & 0x8000) ? 64 : (f >> 9) & 0x3F; }
constexpr uint32_t output_width_of(uint32_t f) { return (f >> 16) & 0x3F; }
constexpr bool unmasked(uint32_t f) { return f & (1u << 22); }
constexpr uint32_t raw_mode_of(uint32_t f) { return (f >> 23) & 3; }
constexpr bool decimal(uint32_t f) { return f & (1u << 25); }
constexpr int32_t exponent_of(uint32_t f) { return int32_t(f) >> 26; }
constexpr bool as_read(uint32_t f) { return f & 4; }

constexpr uint32_t kind_of(uint32_t source) { return source & 7; }
constexpr uint32_t index_of(uint32_t source) { return source >> 3; }
// A list index lives in the rewritten source word's address bits.
constexpr uint32_t rewritten(uint32_t index, uint32_t kind) { return (index << 3) | kind; }

// Parses the outputs of slot s from a copy of the program area. Returns 0,
// or the reason a program is refused (0x80000001: a field leaves the
// record or its source, a kind or address out of range, a scale exponent
// beyond 64-bit arithmetic; 0x80000010: the slot has no output).
uint32_t parse(const uint8_t* area, uint32_t slot, program* out);

}  // namespace sampler
