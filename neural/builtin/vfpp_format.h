// The package of built-in programs ("VFPP") the host hands over: a header
// with the offsets of its programs, each program a header with the
// offsets of its sections, each section a header with its data's offset
// and size. Little-endian and possibly unaligned: read byte by byte.
//
// The walk checks every offset, size and count against the package's own
// size before it reads there, so a package that points outside itself is
// refused and never read past.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "neural/programs/program_format.h"

inline constexpr uint32_t kVfppMagic = 0x48544B56;      // "VKTH"
inline constexpr uint32_t kVfppProgMagic = 0x50544B56;  // "VKTP"
inline constexpr uint32_t kVfppSectMagic = 0x53544B56;  // "VKTS"
inline constexpr uint32_t maxProgramServerSupported = 16;
inline constexpr uint32_t kVfppMaxChips = 64;

inline constexpr size_t kVfppHeaderBytes = 36;       // offsets follow
inline constexpr size_t kVfppProgHeaderBytes = 296;  // offsets follow
inline constexpr size_t kVfppSectHeaderBytes = 36;

enum eVfppSection : uint32_t {
    eVfppGeneric = 0,
    eVfppKernel = 1,
    eVfppOperation = 2,
    eVfppProcedure = 3,
    eVfppLoadTemplate = 4,
    eVfppTdProp = 5,
    eVfppTd = 6,
    eVfppProcCalls = 7,
};

struct sVfppProgram {
    uint64_t offset;  // from the package start
    uint64_t size;
    uint32_t builtinId, version, compilerVersion, loadVersion, chips, sections;
};
struct sVfppSection {
    uint64_t offset;  // from the program start
    uint64_t size;
    uint32_t id, alignment;
    uint64_t dataOffset, dataSize;  // data offset from the section start
};

// A bounded view of a package in memory.
class CVfppView {
public:
    CVfppView(const uint8_t* base, uint64_t size) : mBase(base), mSize(size) {}
    bool u16(uint64_t off, uint16_t& v) const { return read(off, &v, 2); }
    bool u32(uint64_t off, uint32_t& v) const { return read(off, &v, 4); }
    bool u64(uint64_t off, uint64_t& v) const { return read(off, &v, 8); }
    // [off, off + n) lies inside the package (without overflow).
    bool inside(uint64_t off, uint64_t n) const { return off <= mSize && n <= mSize - off; }
    const uint8_t* at(uint64_t off) const { return mBase + off; }
    uint64_t size() const { return mSize; }

    uint32_t programs() const;
    // Header of program i; null reason on success.
    const char* program(uint32_t i, sVfppProgram& p) const;
    const char* section(const sVfppProgram& p, uint32_t j, sVfppSection& s) const;
    // Checks the whole package: magics, ids, counts, every offset and data
    // range inside it, one load-record template of at most 448 bytes per
    // program, known section ids, procedure-call lists of whole records
    // numbered from 0, no built-in id twice, and every address the
    // firmware hands on within 32 bits. Null when sound, else why not.
    const char* check(uint64_t address) const;

private:
    bool read(uint64_t off, void* to, size_t n) const;
    const uint8_t* mBase;
    uint64_t mSize;
};
