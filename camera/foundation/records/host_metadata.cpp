#include "camera/foundation/records/host_metadata.h"

#include <string.h>

namespace hostmeta {
namespace {

// Sizes of sections 0-63; section 11 takes the statistics size.
constexpr uint32_t kSizes[kSections] = {
    780,    4496,  5328,   3676,    888,   24,   44,      396,      776,   188,   4,    0,     65536,
    54888,  32840, 6174,   65540,   16388, 64,   37788,   1736,     11008, 4144,  644,  13368, 65288,
    786600, 33012, 116,    456,     116,   1024, 1453212, 44,       1360,  10032, 4212, 1036,  148024,
    695440, 1788,  246036, 2945604, 3848,  452,  162564,  10033888, 256,   24,    32,   64,    104,
    16,     16,    48,     204,     6124,  2064, 16392,   64,       1028,  48284, 76,   428};
// The unconditional default enables: 0-4, 6-10, 29.
constexpr uint8_t kOn[kSections] = {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr uint32_t Round4(uint32_t n) { return (n + 3u) & ~3u; }

void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, sizeof v); }
void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, sizeof v); }

constexpr uint16_t kAeCoreFrom = 16;
constexpr uint32_t kAeCoreBytes = 5328 - kAeCoreFrom;

enum class eResetOp : uint8_t { kPut, kZero, kClearBits };
struct sReset {
    uint8_t section;
    uint16_t offset;
    eResetOp op;
    uint8_t bytes;   // kPut: 1, 2 or 4 (kClearBits works on a 32-bit word)
    uint32_t value;  // kPut: the value; kZero: the bytes; kClearBits: the mask
    bool second;     // the second buffer gets it too
};
constexpr uint32_t kResultPresent = 1u << 16;  // a result section's "present" bit of its first word
constexpr uint32_t kMinusOne = 0xBF800000u;    // -1.0f
constexpr sReset kResets[] = {
    // The exposure core's part of section 2 first (the later values lie in
    // it): the frame history marks the section filled on every frame, also
    // on one the core never sees (a stopped loop), so none of a lent
    // buffer's own content may show.
    {2, kAeCoreFrom, eResetOp::kZero, 0, kAeCoreBytes, true},
    {0, 750, eResetOp::kPut, 1, 255, false},
    // Section 1's word at 4116 and its two floats at 4268: none yet (-1.0).
    {1, 4116, eResetOp::kPut, 2, 0, false},
    {1, 4268, eResetOp::kPut, 4, kMinusOne, false},
    {1, 4272, eResetOp::kPut, 4, kMinusOne, false},
    {2, 10, eResetOp::kPut, 2, 0, false},
    {2, 3128, eResetOp::kPut, 4, 0xFFFFFFFFu, false},
    {4, 146, eResetOp::kPut, 2, 0, false},
    {21, 2, eResetOp::kPut, 2, 0, true},  // the motion samples' count (the version at 0 stays)
    {23, 0, eResetOp::kPut, 4, 0, false},
    {3, 3388, eResetOp::kPut, 2, 0, true},
    {3, 2722, eResetOp::kPut, 2, 0, true},
    // The face and attention results: no result yet, no faces counted, no
    // frame flags, until their filters write this frame's.
    {35, 0, eResetOp::kClearBits, 0, kResultPresent, false},
    {35, 4, eResetOp::kPut, 2, 0, false},
    {35, 6, eResetOp::kPut, 1, 0, false},
    {35, 9264, eResetOp::kZero, 0, 8, false},
    {36, 0, eResetOp::kClearBits, 0, kResultPresent, false},
    {39, 0, eResetOp::kClearBits, 0, kResultPresent, false},
    {40, 0, eResetOp::kZero, 0, 1788, false},
    {40, 8, eResetOp::kPut, 4, 16, false},
    {41, 0, eResetOp::kClearBits, 0, kResultPresent, false},
    {41, 4, eResetOp::kPut, 2, 0, false},
    {44, 448, eResetOp::kPut, 1, 0, false},
    {47, 0, eResetOp::kZero, 0, 256, false},
};

void ResetApply(uint8_t* at, const sReset& r) {
    if (r.op == eResetOp::kZero) {
        memset(at, 0, r.value);
    } else if (r.op == eResetOp::kPut) {
        memcpy(at, &r.value, r.bytes);  // little-endian: the low bytes
    } else {
        uint32_t w;
        memcpy(&w, at, sizeof w);
        w &= ~r.value;
        memcpy(at, &w, sizeof w);
    }
}

}  // namespace

void PerFrameReset(uint8_t* buffer, size_t size, const sSection* table, bool second) {
    if (!buffer || !table) return;
    for (const sReset& r : kResets) {
        const sSection& s = table[r.section];
        const size_t n = r.op == eResetOp::kZero ? r.value : r.op == eResetOp::kClearBits ? sizeof(uint32_t) : r.bytes;
        if (!s.enable || (second && !r.second) || r.offset + n > s.size || s.offset + r.offset + n > size) continue;
        ResetApply(buffer + s.offset + r.offset, r);
    }
}

uint32_t DefaultSize(uint32_t section, uint32_t statsBytes) {
    if (section >= kSections) return 0;
    return section == kSectionStats ? statsBytes : kSizes[section];
}

uint32_t SectionTableLayout(sSection* table) {
    uint32_t at = kFirstSection;
    for (uint32_t n = 0; n < kSections; ++n) {
        sSection& s = table[n];
        s.size = Round4(s.size);
        s.offset = s.enable ? at : 0;
        if (s.enable) at += s.size;
    }
    return at;
}

uint32_t SectionTableInit(sSection* table, const sLayoutInputs& in) {
    for (uint32_t n = 0; n < kSections; ++n) {
        table[n].size = DefaultSize(n, in.statsBytes);
        table[n].enable = kOn[n];
    }
    table[kSectionStats].enable = in.statsSection;
    table[kSectionProjector].enable = in.projectorSection;
    table[kSectionPowerMonitor].enable = in.powerMonitor;
    return SectionTableLayout(table);
}

void HeaderWrite(uint8_t* buffer, size_t size, uint16_t chip, uint64_t timeCode, uint32_t frame) {
    if (!buffer || size < kFirstSection) return;
    Put16(buffer + kFormatAt, kFormat);
    Put16(buffer + kChipAt, chip);
    memcpy(buffer + kTimeCodeAt, &timeCode, sizeof timeCode);
    Put32(buffer + kFrameAt, frame);
}

void SectionOffsetsWrite(uint8_t* buffer, size_t size, const sSection* table, bool sensor) {
    if (!buffer || size < kFirstSection) return;
    Put32(buffer + kCountAt, sensor ? kSections : 0);
    for (uint32_t n = 0; n < kSections; ++n) Put32(buffer + kOffsetsAt + 4 * n, table[n].offset);
}

}  // namespace hostmeta
