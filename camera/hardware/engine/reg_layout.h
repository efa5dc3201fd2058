// The ISP back-end register space as one fixed layout, shared by every
// shadow register configuration and every copy into a hardware bank:
// - offsets are byte offsets 0..0x37FFFF; bank 0 of a register sits at
//   0x22B800000 + offset, bank 1 0x8000 above it (the upper half of each
//   64 KiB block);
// - 67 sections (64..66 empty), each a list of parts (maximal runs of
//   consecutive registers), its hardware tables (ports of an address
//   register and a data register 4 bytes above) and up to two pipe-select
//   indices;
// - segments: the parts split where the keep flag changes; a kept segment
//   is left alone by a section reset and by the fast comparison;
// - the packed layout: every part's registers back to back in ascending
//   register order, 17,775 registers in 71,100 bytes;
// - copy items (the registers a bank load carries) and result registers
//   (what the hardware writes back), per section.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace ispreg {

inline constexpr uint32_t kSpaceBytes = 0x380000;
inline constexpr uint32_t kSections = 67;
inline constexpr uint32_t kPartGroups = 64;
inline constexpr uint32_t kTables = 131;
inline constexpr uint32_t kPartCount = 171;
inline constexpr uint32_t kSegmentCount = 177;
inline constexpr uint32_t kPipeSelects = 30;
inline constexpr uint32_t kMaxCopyItems = 16;
inline constexpr uint32_t kPackedBytes = 71100;
inline constexpr uint32_t kPackedBufferBytes = 71168;
inline constexpr uint32_t kNoRegister = 0xFFFFFFFF;
inline constexpr uint32_t kNoPosition = 0xFFFFFFFF;
inline constexpr uint8_t kNoPipe = 255;
inline constexpr uint64_t kBank0Window = 0x22B800000ull;
inline constexpr uint64_t kBank1Window = 0x22B808000ull;
inline constexpr uint64_t kBadBankWindow = 0xBAD00001ull;
inline constexpr uint32_t kBankStride = 0x8000;
// The port's address word: index bits 0-15, mode bit 16, component 24-31.
inline constexpr uint32_t kPortModeBit = 0x10000;
inline constexpr uint32_t kPortComponentShift = 24;

struct sRange {
    uint32_t first, last;  // register offsets, both inclusive
    uint32_t bytes() const { return last - first + 4; }
};
struct sSpan {
    uint16_t begin, count;
};
struct sPart {
    uint32_t first, last;
    uint8_t section;
    uint32_t packed;  // packed offset of the first register
};
struct sSection {
    uint8_t partBegin, partCount;
    uint8_t tableBegin, tableCount;  // a section's tables have consecutive ids
    uint8_t pipe[2];                 // pipe-select indices or kNoPipe
};
struct sTable {
    uint8_t section;
    uint32_t port;  // address register; the data register is port + 4
    uint32_t entries;
    uint32_t components;
    bool readBack;
    uint32_t words() const { return entries * components; }
    uint32_t bytes() const { return words() * 4; }
};
struct sSegment {
    uint32_t first, last;
    uint8_t section;
    bool keep;
};

extern const sPart kParts[kPartCount];
extern const sSection kSectionTable[kSections];
extern const sTable kTableList[kTables];
extern const uint32_t kPipeSelFirst[kPipeSelects];
extern const uint32_t kPipeSelSecond[kPipeSelects];
extern const sRange kCopyItems[];
extern const sSpan kCopyItemsOfSection[kSections];
extern const sRange kResults[];
extern const sSpan kResultsOfSection[kSections];
extern const sSegment kSegments[kSegmentCount];

inline bool SectionValid(uint32_t section) { return section < kSections && kSectionTable[section].partCount != 0; }
// The packed offset of a register, kNoPosition outside every part.
uint32_t PackedOffsetOf(uint32_t offset);
// The part holding a register, or null.
const sPart* PartOf(uint32_t offset);
// The table whose address (data = false) or data register is `offset`,
// or -1.
int TableOfPort(uint32_t offset, bool data);
// The pipe-select index of either copy of a pipe-select register, or -1.
int PipeSelectOf(uint32_t offset);
// The bank window of a bank, kBadBankWindow for any other index.
inline uint64_t BankWindow(uint32_t bank) {
    return bank == 0 ? kBank0Window : bank == 1 ? kBank1Window : kBadBankWindow;
}

}  // namespace ispreg
