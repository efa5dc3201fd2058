// Builds a package of built-in programs as the host lays it out: the
// header and its program offsets, each program's header, chip list and
// section offsets, each section's header with its data 64 bytes in.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

namespace nvtest {

struct VfppSection {
    uint32_t id;
    std::vector<uint8_t> data;
};
struct VfppProgram {
    uint32_t builtinId;
    uint32_t version = 1;
    uint32_t compiler = 0x20;
    std::vector<VfppSection> sections;
};

inline void vfppPut(std::vector<uint8_t>& b, size_t at, const void* v, size_t n) {
    if (b.size() < at + n) b.resize(at + n);
    memcpy(b.data() + at, v, n);
}
inline void vfppPut32(std::vector<uint8_t>& b, size_t at, uint32_t v) { vfppPut(b, at, &v, 4); }
inline void vfppPut64(std::vector<uint8_t>& b, size_t at, uint64_t v) { vfppPut(b, at, &v, 8); }
inline size_t vfppAlign(size_t n) { return (n + 63) / 64 * 64; }

// Where things went: program i at programAt[i], its section j at
// sectionAt[i][j] (from the package start).
struct VfppLayout {
    std::vector<size_t> programAt;
    std::vector<std::vector<size_t>> sectionAt;
};

inline std::vector<uint8_t> vfppBuild(const std::vector<VfppProgram>& programs, VfppLayout* layout = nullptr) {
    std::vector<uint8_t> b;
    vfppPut32(b, 0, 0x48544B56);
    vfppPut32(b, 4, 0x00020001);  // major 1, minor 2
    vfppPut32(b, 32, static_cast<uint32_t>(programs.size()));
    size_t at = vfppAlign(36 + 8 * programs.size());
    VfppLayout l;
    for (size_t i = 0; i < programs.size(); ++i) {
        const VfppProgram& p = programs[i];
        const size_t prog = at;
        l.programAt.push_back(prog);
        l.sectionAt.emplace_back();
        vfppPut64(b, 36 + 8 * i, prog);
        vfppPut32(b, prog, 0x50544B56);
        vfppPut32(b, prog + 12, p.builtinId);
        vfppPut32(b, prog + 16, p.version);
        vfppPut32(b, prog + 20, p.compiler);
        vfppPut32(b, prog + 24, 3);
        vfppPut32(b, prog + 28, 1);
        vfppPut32(b, prog + 32, 13);  // chip 13
        vfppPut32(b, prog + 292, static_cast<uint32_t>(p.sections.size()));
        size_t sec = vfppAlign(296 + 8 * p.sections.size());
        for (size_t j = 0; j < p.sections.size(); ++j) {
            const VfppSection& s = p.sections[j];
            l.sectionAt.back().push_back(prog + sec);
            vfppPut64(b, prog + 296 + 8 * j, sec);
            const size_t h = prog + sec;
            vfppPut32(b, h, 0x53544B56);
            vfppPut64(b, h + 4, 64 + s.data.size());
            vfppPut32(b, h + 12, s.id);
            vfppPut32(b, h + 16, 64);
            vfppPut64(b, h + 20, 64);
            vfppPut64(b, h + 28, s.data.size());
            if (!s.data.empty()) vfppPut(b, h + 64, s.data.data(), s.data.size());
            b.resize(vfppAlign(h + 64 + s.data.size()));
            sec = b.size() - prog;
        }
        vfppPut64(b, prog + 4, b.size() - prog);
        at = b.size();
    }
    if (layout) *layout = l;
    return b;
}

}  // namespace nvtest
