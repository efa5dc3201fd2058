// The framework images' host wire as the host driver knows it: the eight
// mailbox registers, the boot block, the channel table of each build and
// the ring entries. The host models keep this table of their own (never
// the firmware's declarations), so that one side's mistake shows against
// the other.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim::fwire {

// The handshake word both drivers agree on; the host answers with its
// complement. Bit 0 is clear: register 6 carries the assertion there.
inline constexpr uint32_t kHandshakeWord = 0x52555A2Au;
inline constexpr uint32_t kHandshakeAnswer = ~kHandshakeWord;
inline constexpr uint32_t kAssertionBit = 1;

inline constexpr uint32_t kMailboxRegisters = 8;
enum : uint32_t {
    kRegChannelCount = 0,  // also: boot block (host), table (firmware), token
    kRegTableBytes = 1,
    kRegEntryBytes = 2,
    kRegExtraHeap = 3,  // also: host ready (host), 0 once seen (firmware)
    kRegFlag = 4,
    kRegCoredumpRequest = 5,
    kRegCoredumpReady = 6,  // neural engine: handshake progress 1..9 first
    kRegHandshake = 7,
};

// Boot-block words (32-bit, little-endian).
enum : uint32_t {
    kBootPhysBase = 0,
    kBootTableAddress = 1,
    kBootSharedBase = 2,
    kBootSharedSize = 3,
    kBootExtraHeapBase = 4,
    kBootExtraHeapSize = 5,
    kBootPlatformId = 6,
    kBootLogBuffer = 7,
    kBootLogBytes = 8,
    kBootLogRecordBytes = 9,
    kBootTableArea = 10,
    kBootArgCount = 15,
    kBootArgs = 16,
};
// The video encoder's doorbell-driven boot block.
enum : uint32_t {
    kVeBootTableLow = 2,
    kVeBootTableHigh = 3,
    kVeBootExtraLow = 7,
    kVeBootExtraHigh = 8,
    kVeBootExtraBytes = 9,
    kVeBootPlatformId = 10,
    kVeBootArgCount = 20,
    kVeBootWords = 21,
};

inline constexpr uint32_t kChannelCount = 7;
inline constexpr uint32_t kEntryBytes = 256;
inline constexpr uint32_t kNameBytes = 64;
inline constexpr uint32_t kHeaderBytes = 80;  // of an entry the firmware writes
inline constexpr uint32_t kTableAlign = 64;
inline constexpr uint32_t kRingEntryBytes = 64;
inline constexpr uint32_t kEntryKind = 64, kEntryGroup = 68, kEntryDepth = 72, kEntryRing = 76;

enum : uint32_t { kKindHostRequests = 0, kKindFirmwareRequests = 1, kKindOneWay = 2 };

struct Channel {
    const char* name;
    uint32_t kind, group, depth, ring_offset;
};
struct Table {
    Channel channels[kChannelCount];
    uint32_t area_bytes;
    uint32_t groups;
    bool wide;  // 64-bit ring address (offsets 76 and 80) and 64-bit entry fields
};

inline constexpr Table kCameraTable = {{{"TERMINAL", 2, 0, 768, 0x700},
                                        {"IO", 0, 1, 8, 0xC700},
                                        {"DEBUG", 0, 1, 8, 0xC900},
                                        {"BUF_H2T", 0, 2, 64, 0xCB00},
                                        {"BUF_T2H", 1, 3, 64, 0xDB00},
                                        {"SHAREDMALLOC", 1, 3, 8, 0xEB00},
                                        {"IO_T2H", 1, 3, 8, 0xED00}},
                                       61248,
                                       4,
                                       false};
inline constexpr Table kEncoderTable = {{{"TERMINAL", 2, 0, 512, 0x700},
                                         {"IO", 0, 1, 32, 0x8700},
                                         {"DEBUG", 0, 1, 8, 0x8F00},
                                         {"BUF_H2T", 0, 2, 1, 0x9100},
                                         {"BUF_T2H", 1, 3, 1, 0x9140},
                                         {"SHAREDMALLOC", 1, 3, 8, 0x9180},
                                         {"IO_T2H", 1, 3, 32, 0x9380}},
                                        39872,
                                        4,
                                        true};
inline constexpr Table kNeuralTable = {{{"TERMINAL", 2, 0, 768, 0x700},
                                        {"IO", 0, 1, 16, 0xC700},
                                        {"DEBUG", 0, 2, 8, 0xCB00},
                                        {"BUF_H2T", 0, 3, 64, 0xCD00},
                                        {"BUF_T2H", 1, 4, 64, 0xDD00},
                                        {"SHAREDMALLOC", 1, 5, 8, 0xED00},
                                        {"IO_T2H", 1, 6, 16, 0xEF00}},
                                       62272,
                                       7,
                                       false};

// build: 1 camera, 2 video encoder, 3 neural engine.
inline constexpr const Table& table_of_build(unsigned build) {
    return build == 2 ? kEncoderTable : build == 3 ? kNeuralTable : kCameraTable;
}

// Ring-entry fields: address (bit 0 the owner bit, bit 1 a one-way
// message), length, argument; 32-bit, or 64-bit in the video encoder.
struct RingEntry {
    uint32_t address, length, argument;
    bool wide;
};
inline constexpr RingEntry kNarrowEntry = {0, 4, 8, false};
inline constexpr RingEntry kWideEntry = {0, 8, 16, true};
inline constexpr uint64_t kOwnerBit = 1, kOneWayBit = 2;

// "TERMINAL" message kinds (the ring argument) and slot size.
enum : uint32_t { kTermPrint = 0, kTermDebug = 1, kTermError = 2, kTermAssert = 3, kTermLog = 4 };
inline constexpr uint32_t kTerminalSlotBytes = 128;

// The core-dump header: the last 16 KiB of the firmware's RAM; its region
// table at offset 272.
inline constexpr uint64_t kCoredumpBytes = 0x4000;
inline constexpr uint32_t kDumpRegions = 272, kDumpWord1 = 280, kDumpWord2 = 284, kDumpRegionBase = 288,
                          kDumpRegionBytes = 296, kDumpContextBytes = 828;

// The buffer exchange on "BUF_H2T" and "BUF_T2H": the 48-byte descriptor
// and the 448-byte packet (32-bit bus addresses, little-endian), and the
// channel arguments.
inline constexpr uint32_t kBufPacketBytes = 448, kBufMaxDescriptors = 8, kBufMaxMetadata = 52, kBufMaxBlocks = 4;
enum : uint32_t { kBufPacketReturn = 1, kBufPacketDelivery = 2, kBufPacketAsync = 3 };
// Length words: payload in bits 0-27, bit 30 "cleaned", the others 0.
inline constexpr uint32_t kBufLengthMask = 0x0FFFFFFFu, kBufLengthCleaned = 0x40000000u;
inline constexpr uint32_t kBufArgPacket = 0x10000000u;  // "BUF_H2T": a packet; "BUF_T2H": a delivery (| pin)
inline constexpr uint32_t kBufArgReturn = 0x30000000u;  // "BUF_T2H": a return
inline constexpr uint32_t kBufArgAnswer = 0x80000000u;  // "BUF_H2T": the answer in place
inline constexpr uint32_t kBufMaxPin = 0x0FFFFFFFu;

struct BufDescriptor {
    uint32_t address[kBufMaxBlocks];
    uint32_t length[kBufMaxBlocks];
    uint32_t blockCount;  // 0: empty
    uint32_t poolId;
    uint32_t tag[2];  // low word first
    uint64_t Tag() const { return tag[0] | uint64_t{tag[1]} << 32; }
    void SetTag(uint64_t t) {
        tag[0] = static_cast<uint32_t>(t);
        tag[1] = static_cast<uint32_t>(t >> 32);
    }
};
struct BufBody {
    uint32_t count;
    BufDescriptor descr[kBufMaxDescriptors];
    uint32_t metadataLength;
    uint8_t metadata[kBufMaxMetadata];
};
struct BufPacket {
    uint32_t type;
    BufBody body;
};
static_assert(sizeof(BufDescriptor) == 48);
static_assert(sizeof(BufPacket) == kBufPacketBytes);
static_assert(offsetof(BufPacket, body.descr) == 8);
static_assert(offsetof(BufPacket, body.metadataLength) == 392);
static_assert(offsetof(BufPacket, body.metadata) == 396);

// The framework images map host memory at its own address, and their own
// address space starts at 0: the image, then up to 32 MiB of general space
// (RAM, register windows). A region there is refused at the handshake, so
// the host lends its regions above this line.
inline constexpr uint64_t kFirmwareWindowEnd = 64ull << 20;

// `bytes` from the host's DRAM allocator (a bump allocator) at or above
// kFirmwareWindowEnd: what lies below is taken and left unused.
template <typename Allocate>
bool allocate_above_window(const Allocate& allocate, uint64_t bytes, uint64_t* phys) {
    uint64_t at = 0, spacer = 0;
    if (!allocate(bytes, &at)) return false;
    if (at >= kFirmwareWindowEnd) {
        *phys = at;
        return true;
    }
    if (at + bytes < kFirmwareWindowEnd && !allocate(kFirmwareWindowEnd - (at + bytes), &spacer)) return false;
    return allocate(bytes, phys) && *phys >= kFirmwareWindowEnd;
}

}  // namespace sim::fwire
