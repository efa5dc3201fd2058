// The package of built-in programs ("VFPP") as the host lays it out for
// LOAD_VFPP: the package header and its program offsets, one program's
// header, chip list and section offsets, and each section's header with
// its data 64 bytes in, every piece on a 64-byte boundary. All fields
// little-endian.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/host/neuvar_records.h"

namespace sim::neuvar_package {

inline constexpr uint32_t kPackageMagic = 0x48544B56;  // "VKTH"
inline constexpr uint32_t kProgramMagic = 0x50544B56;  // "VKTP"
inline constexpr uint32_t kSectionMagic = 0x53544B56;  // "VKTS"
inline constexpr uint32_t kMajor = 1, kMinor = 2;
inline constexpr uint32_t kProgramVersion = 1, kCompilerVersion = 0x20, kLoadVersion = 3;
inline constexpr uint32_t kChip = 13;
inline constexpr size_t kAlign = 64, kSectionDataAt = 64;

struct Section {
    uint32_t id;
    std::vector<uint8_t> data;
};

struct Program {
    uint32_t builtin_id;
    std::vector<Section> sections;
};

// A package of `programs` in order; data_at[p][j] is where section j of
// program p has its data, from the package start.
inline std::vector<uint8_t> build(const std::vector<Program>& programs, std::vector<std::vector<size_t>>* data_at) {
    using neuvar_records::put32;
    using neuvar_records::put64;
    auto align = [](size_t n) { return (n + kAlign - 1) / kAlign * kAlign; };
    std::vector<uint8_t> b(align(36 + 8 * programs.size()), 0);
    put32(&b[0], kPackageMagic);
    put32(&b[4], kMinor << 16 | kMajor);
    put32(&b[32], static_cast<uint32_t>(programs.size()));
    if (data_at) data_at->assign(programs.size(), {});
    for (size_t p = 0; p < programs.size(); ++p) {
        const std::vector<Section>& sections = programs[p].sections;
        const size_t program = b.size();
        put64(&b[36 + 8 * p], program);
        size_t section = align(296 + 8 * sections.size());
        b.resize(program + section, 0);
        put32(&b[program], kProgramMagic);
        put32(&b[program + 12], programs[p].builtin_id);
        put32(&b[program + 16], kProgramVersion);
        put32(&b[program + 20], kCompilerVersion);
        put32(&b[program + 24], kLoadVersion);
        put32(&b[program + 28], 1);
        put32(&b[program + 32], kChip);
        put32(&b[program + 292], static_cast<uint32_t>(sections.size()));
        for (size_t j = 0; j < sections.size(); ++j) {
            const Section& s = sections[j];
            const size_t h = program + section;
            b.resize(align(h + kSectionDataAt + s.data.size()), 0);
            put64(&b[program + 296 + 8 * j], section);
            put32(&b[h], kSectionMagic);
            put64(&b[h + 4], kSectionDataAt + s.data.size());
            put32(&b[h + 12], s.id);
            put32(&b[h + 16], kAlign);
            put64(&b[h + 20], kSectionDataAt);
            put64(&b[h + 28], s.data.size());
            std::copy(s.data.begin(), s.data.end(), b.begin() + static_cast<std::ptrdiff_t>(h + kSectionDataAt));
            if (data_at) (*data_at)[p].push_back(h + kSectionDataAt);
            section = b.size() - program;
        }
        put64(&b[program + 4], b.size() - program);
    }
    return b;
}

// One program `builtin_id` of `sections`; data_at[j] is where section j's
// data lies, from the package start.
inline std::vector<uint8_t> build(uint32_t builtin_id, const std::vector<Section>& sections,
                                  std::vector<size_t>* data_at) {
    std::vector<std::vector<size_t>> at;
    std::vector<uint8_t> b = build({Program{builtin_id, sections}}, &at);
    if (data_at) *data_at = at[0];
    return b;
}

}  // namespace sim::neuvar_package
