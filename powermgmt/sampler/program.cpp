// Checks a host program field by field before anything is built from it:
// a field that would write past the 128-bit record, read past its source
// or scale beyond 64 bits refuses the whole program.
#include "powermgmt/sampler/program.h"

#include <string.h>

#include "ziv/status.h"

namespace sampler {

namespace {

constexpr uint32_t kSpmiAddressBits = 16;
constexpr uint32_t kSpmiCountShift = 24;
constexpr uint32_t kMaxSpmiBytes = 8;
constexpr int32_t kMaxMultiplyExponent = 19;  // 10^19 is the largest power of ten in 64 bits
constexpr int32_t kMaxDivideExponent = 10;    // |k| < 11

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

uint32_t source_bits(uint32_t kind) { return kind == kReg32 ? 32 : 64; }

bool fits_source(uint32_t source, uint32_t flags) {
    uint32_t kind = kind_of(source);
    uint32_t width = source_width_of(flags, kind != kReg32);
    // A 32-bit source with shift 24 and width 8 just fits; shift 25 would need bit 32 and is
    // refused.
    if (shift_of(flags) + width > source_bits(kind)) return false;
    if (kind == kSpmi) {
        if (index_of(source) >> kSpmiAddressBits) return false;
        if ((shift_of(flags) + width + 7) / 8 > kMaxSpmiBytes) return false;
    }
    return true;
}

bool fits_scale(uint32_t flags) {
    // Binary exponents need no check: the signed 6-bit field spans -32 to 31, within a 64-bit
    // shift.
    if (as_read(flags) || op_of(flags) != 1 || !decimal(flags)) return true;
    int32_t k = exponent_of(flags);
    return k <= kMaxMultiplyExponent && -k <= kMaxDivideExponent;
}

// Needs a kind below kKinds, as it indexes count. The lists need no bound check: 8 outputs of 32
// fields make 256 entries at most, which is kMaxSources.
uint32_t add_source(read_lists& lists, uint32_t source, uint32_t flags) {
    uint32_t kind = kind_of(source), address = index_of(source);
    uint32_t n = lists.count[kind]++;
    switch (kind) {
        case kReg32: lists.reg32[n] = address; break;
        case kReg64:
        case kReg64Stable:
            // Both 64-bit kinds share one list, so the index comes from both counts: after two
            // plain sources a first stable one gets 2 + 1 - 1 = 2.
            n = lists.count[kReg64] + lists.count[kReg64Stable] - 1;
            lists.reg64[n] = address;
            lists.stable[n] = kind == kReg64Stable;
            break;
        case kSpmi: {
            uint32_t bytes = (shift_of(flags) + source_width_of(flags, true) + 7) / 8;
            lists.spmi[n] = address | (bytes << kSpmiCountShift);
            break;
        }
        default: break;
    }
    return rewritten(n, kind);
}

uint32_t parse_output(const uint8_t* at, output& o, read_lists& lists) {
    uint32_t bits = 0;
    o.count = 0;
    for (uint32_t i = 0; i < kFields; ++i) {
        uint32_t source = load32(at + 8 * i), flags = load32(at + 8 * i + 4);
        // Address 0 ends the list whatever the kind, so even a time stamp needs a nonzero address:
        // 4 stops here, 12 is taken as a stamp.
        if (source <= 7) break;
        if (kind_of(source) >= kKinds) return ZIV_ST_INVALID_PARAMETER;
        if (!fits_source(source, flags) || !fits_scale(flags)) return ZIV_ST_INVALID_PARAMETER;
        bits += output_width_of(flags);
        // A width is 63 at most: 63 + 63 + 2 fills the record, and one bit more refuses the
        // program.
        if (bits > kRecordBits) return ZIV_ST_INVALID_PARAMETER;
        o.fields[o.count++] = {add_source(lists, source, flags), flags};
    }
    return ZIV_ST_OK;
}

}  // namespace

uint32_t parse(const uint8_t* area, uint32_t slot, program* out) {
    if (slot >= kSlots) return ZIV_ST_INVALID_PARAMETER;
    memset(out, 0, sizeof *out);
    uint32_t mask = load32(area + kSlotMaskOffset + 8 * slot) & ((1u << kOutputs) - 1);
    if (!mask) return ZIV_ST_EMPTY;
    out->outputs_mask = mask;
    for (uint32_t m = 0; m < kOutputs; ++m) {
        if (!(mask & (1u << m))) continue;
        // The outputs share one set of lists, and a refusal leaves *out partly filled, so it is
        // usable only after ZIV_ST_OK.
        uint32_t st = parse_output(area + kOutputBytes * m, out->outputs[m], out->lists);
        if (st != ZIV_ST_OK) return st;
    }
    return ZIV_ST_OK;
}

}  // namespace sampler
