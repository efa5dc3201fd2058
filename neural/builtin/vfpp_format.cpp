#include "neural/builtin/vfpp_format.h"

#include <string.h>

bool CVfppView::read(uint64_t off, void* to, size_t n) const {
    if (!inside(off, n)) return false;
    uint8_t* out = static_cast<uint8_t*>(to);
    for (size_t i = 0; i < n; ++i) out[i] = mBase[off + i];  // byte by byte: unaligned
    return true;
}

uint32_t CVfppView::programs() const {
    uint32_t n = 0;
    return u32(32, n) ? n : 0;
}

const char* CVfppView::program(uint32_t i, sVfppProgram& p) const {
    p = {};
    uint32_t magic = 0;
    if (!u64(kVfppHeaderBytes + 8ull * i, p.offset)) return "program offset table outside the package";
    if (!inside(p.offset, kVfppProgHeaderBytes)) return "program header outside the package";
    u32(p.offset, magic);
    if (magic != kVfppProgMagic) return "program magic";
    u64(p.offset + 4, p.size);
    u32(p.offset + 12, p.builtinId);
    u32(p.offset + 16, p.version);
    u32(p.offset + 20, p.compilerVersion);
    u32(p.offset + 24, p.loadVersion);
    u32(p.offset + 28, p.chips);
    u32(p.offset + 292, p.sections);
    if (p.builtinId >= maxProgramServerSupported) return "program->builtin_program_id < maxProgramServerSupported";
    if (p.chips > kVfppMaxChips) return "chip_list_entry_num above 64";
    if (!inside(p.offset + kVfppProgHeaderBytes, 8ull * p.sections)) return "section offset table outside the package";
    return nullptr;
}

const char* CVfppView::section(const sVfppProgram& p, uint32_t j, sVfppSection& s) const {
    s = {};
    uint32_t magic = 0;
    u64(p.offset + kVfppProgHeaderBytes + 8ull * j, s.offset);
    if (s.offset > mSize || !inside(p.offset + s.offset, kVfppSectHeaderBytes))
        return "section header outside the package";
    const uint64_t at = p.offset + s.offset;
    u32(at, magic);
    if (magic != kVfppSectMagic) return "section magic";
    u64(at + 4, s.size);
    u32(at + 12, s.id);
    u32(at + 16, s.alignment);
    u64(at + 20, s.dataOffset);
    u64(at + 28, s.dataSize);
    if (s.dataOffset > mSize || !inside(at + s.dataOffset, s.dataSize)) return "section data outside the package";
    return nullptr;
}

const char* CVfppView::check(uint64_t address) const {
    uint32_t magic = 0;
    if (!inside(0, kVfppHeaderBytes)) return "package header outside the package";
    u32(0, magic);
    if (magic != kVfppMagic) return "package magic";
    if (!inside(kVfppHeaderBytes, 8ull * programs())) return "program offset table outside the package";
    if (address > 0xFFFFFFFFull || mSize > 0x100000000ull - address) return "package above the 32-bit addresses";
    uint32_t seen = 0;
    for (uint32_t i = 0; i < programs(); ++i) {
        sVfppProgram p;
        if (const char* why = program(i, p)) return why;
        if (seen & (1u << p.builtinId)) return "a built-in program id twice";
        seen |= 1u << p.builtinId;
        bool hasTemplate = false;
        for (uint32_t j = 0; j < p.sections; ++j) {
            sVfppSection s;
            if (const char* why = section(p, j, s)) return why;
            if (s.id > eVfppProcCalls) return "unsupported section type";
            if (s.id == eVfppLoadTemplate) {
                if (s.dataSize > sizeof(sCTrevCmdProgramLoad)) return "load-record template above 448 bytes";
                hasTemplate = true;
            }
            if (s.id == eVfppProcCalls) {
                const uint64_t rec = sizeof(sCTrevCmdProcedureCall);
                if (s.dataSize % rec != 0) return "0 == (size % sizeof(sCTrevCmdProcedureCall))";
                if (s.dataSize == 0) return "0 < procedureCallCmdsNum[id]";
                const uint64_t data = p.offset + s.offset + s.dataOffset;
                for (uint64_t k = 0; k < s.dataSize / rec; ++k) {
                    uint32_t procId = 0;
                    u32(data + k * rec + offsetof(sCTrevCmdProcedureCall, procedureId), procId);
                    if (procId != k) return "i == pCmd->procedureId";
                }
            }
        }
        if (!hasTemplate) return "(uint32_t)-1 != program_section_index";
    }
    return nullptr;
}
