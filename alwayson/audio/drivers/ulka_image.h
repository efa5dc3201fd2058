// The DSP firmware image format: a 32-byte trailer ("fwsg", version 1,
// directory offset, segment count) at the end, a directory of 32-byte
// entries {u64 load address, u32 offset, u32 size, u32 memory size, u32,
// u64 value}. Segment 0 and the last are register pairs {u32 offset, u32
// value}, the segments between are memory images. The image comes from
// the host as well as from the build, so every part of it is checked
// against the image and the DSP's space before anything is copied.
// Plain code.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace af {

// The kernel's loader statuses.
constexpr uint32_t kImageInvalid = 0x8000000A, kImageBadSegments = 0x80000001, kImageNoMemory = 0x80000005,
                   kImageOutOfRegion = 0x8000000C;

struct UlkaSegment {
    uint64_t load, offset, size, memorySize, value;
};

struct UlkaIdentity {
    bool found;
    uint32_t entryA, entryB;  // offsets from segment 0's load address, 0 for none
    uint8_t bytes[16];
    uint32_t tagsOffset, tagsLength;  // within segment 0
    // The first "LRSD" tag of the list, when the list lies within segment
    // 0: the image offset of its one value byte (0: none).
    uint64_t lrsdValueAt;
};

struct UlkaImageLayout {
    static constexpr uint32_t kMaxSegments = 34;
    uint32_t count;
    UlkaSegment segments[kMaxSegments];
    UlkaIdentity identity;
    // For the refusal's log line: the trailer's segment count and the
    // register segments' sizes as far as they were read (else 0).
    uint64_t declaredCount;
    uint64_t preBytes, postBytes;
};

// 0 and the layout, or the status that refuses the image: no trailer or
// a single segment (kImageInvalid: nothing to tell the registers from the
// code), another version, a directory or segment outside the image, more
// than 34 segments (kImageBadSegments), a register segment not of whole
// pairs or beyond `maxRegisterBytes` together, a memory segment outside
// [0, spaceBytes) or not of aligned words (kImageOutOfRegion), an "LRSD"
// tag whose value is not one byte (kImageInvalid).
uint32_t ulkaParseImage(const uint8_t* image, uint64_t size, uint64_t spaceBytes, uint64_t maxRegisterBytes,
                        UlkaImageLayout* out);

// The loader's line for a refusal the segment count or the register data
// made, with the counts and the limit, into `out` (NUL-terminated); its
// length, or 0 when the refusal was another.
size_t ulkaRefusalText(const UlkaImageLayout& layout, uint32_t status, uint64_t maxRegisterBytes, char* out,
                       size_t size);

}  // namespace af
