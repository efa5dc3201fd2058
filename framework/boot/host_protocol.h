// What a framework image and its host driver agree on before any channel
// exists: the eight mailbox registers, the boot block, the channel table
// of each build and the ring-entry layouts, as the firmware declares them
// (the host models keep their own table, sim/host/framework_wire.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace ruzhost {

// The handshake word offered by the firmware (also the object magic); the
// host answers with its complement.
inline constexpr uint32_t kHandshakeWord =
    0x52555A2Au;  // "RUZ*": bit 0 clear, so register 6 can carry the assertion bit
inline constexpr uint32_t kHandshakeAnswer = ~kHandshakeWord;
// The inter-processor token present in mailbox register 0.
inline constexpr uint32_t kTokenWord = 0x544F4B4Eu;  // "TOKN"

// The firmware's RAM ends at sys_ram_size (its last 16 KiB hold the
// core-dump header). The host gives the host-shared region in its boot
// block; the local region stands in where no host does (the stand-alone
// video encoder's local host, and the unit tests).
inline constexpr uint64_t sys_ram_size = 0x0D000000ull;
inline constexpr uint64_t kLocalSharedBase = 0x0E000000ull;
inline constexpr uint64_t kLocalSharedSize = 0x00400000ull;
inline constexpr uint64_t kCoredumpHeaderBytes = 0x4000ull;

inline constexpr uint32_t kMailboxRegisters = 8;
enum eMailboxRegister : uint32_t {
    kRegChannelCount = 0,  // also: boot block address (host), table address (firmware), token
    kRegTableBytes = 1,
    kRegEntryBytes = 2,
    kRegExtraHeap = 3,  // also: host ready (host), 0 when seen (firmware)
    kRegFlag = 4,
    kRegCoredumpRequest = 5,
    kRegCoredumpReady = 6,  // neural engine: handshake progress 1..9
    kRegHandshake = 7,
};

// Boot-block words (32-bit, little-endian).
enum eBootWord : uint32_t {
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
inline constexpr uint32_t kBootBlockMappedBytes = 64;  // words 0..15

inline constexpr uint32_t kChannelCount = 7;
inline constexpr uint32_t kChannelEntryBytes = 256;
inline constexpr uint32_t kChannelNameBytes = 64;
inline constexpr uint32_t kTableAlign = 64;
inline constexpr uint32_t kRingEntryBytes = 64;

enum eChannelKind : uint32_t {
    kKindHostRequests = 0,      // the host asks, the firmware answers in place
    kKindFirmwareRequests = 1,  // the firmware asks, the host answers in place
    kKindOneWay = 2,            // the firmware sends one-way messages
};

struct sChannelLayout {
    const char* name;
    uint32_t kind;
    uint32_t group;
    uint32_t depth;
    uint32_t ringOffset;  // from the table start
};

struct sChannelTableLayout {
    sChannelLayout channels[kChannelCount];
    uint32_t areaBytes;  // register 1: with the 64 bytes the start's rounding may take
    uint32_t groups;
    bool wideEntries;  // 64-bit ring-entry fields and a 64-bit ring address in the table
};

inline constexpr sChannelTableLayout kTableCamera = {{{"TERMINAL", 2, 0, 768, 0x700},
                                                      {"IO", 0, 1, 8, 0xC700},
                                                      {"DEBUG", 0, 1, 8, 0xC900},
                                                      {"BUF_H2T", 0, 2, 64, 0xCB00},
                                                      {"BUF_T2H", 1, 3, 64, 0xDB00},
                                                      {"SHAREDMALLOC", 1, 3, 8, 0xEB00},
                                                      {"IO_T2H", 1, 3, 8, 0xED00}},
                                                     61248,
                                                     4,
                                                     false};

inline constexpr sChannelTableLayout kTableVideoEncoder = {{{"TERMINAL", 2, 0, 512, 0x700},
                                                            {"IO", 0, 1, 32, 0x8700},
                                                            {"DEBUG", 0, 1, 8, 0x8F00},
                                                            {"BUF_H2T", 0, 2, 1, 0x9100},
                                                            {"BUF_T2H", 1, 3, 1, 0x9140},
                                                            {"SHAREDMALLOC", 1, 3, 8, 0x9180},
                                                            {"IO_T2H", 1, 3, 32, 0x9380}},
                                                           39872,
                                                           4,
                                                           true};

inline constexpr sChannelTableLayout kTableNeuralEngine = {{{"TERMINAL", 2, 0, 768, 0x700},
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
inline constexpr const sChannelTableLayout& channelTableLayout(uint32_t build) {
    return build == 2 ? kTableVideoEncoder : build == 3 ? kTableNeuralEngine : kTableCamera;
}

// Offsets of a channel-table entry's header.
inline constexpr uint32_t kEntryKind = 64, kEntryGroup = 68, kEntryDepth = 72, kEntryRing = 76;

// Ring-entry fields: bit 0 of the address word is the owner bit, bit 1
// marks a one-way message.
struct sRingEntryLayout {
    uint32_t address, length, argument;
    bool wide;
};
inline constexpr sRingEntryLayout kEntryNarrow = {0, 4, 8, false};
inline constexpr sRingEntryLayout kEntryWide = {0, 8, 16, true};
inline constexpr uint64_t kOwnerBit = 1, kOneWayBit = 2;

// Answer status (16-bit, byte 6 of an "IO" message) of a controller that
// takes no request yet.
inline constexpr uint32_t kStatusNotAcceptedNow = 0x0006;
inline constexpr uint32_t kIoIdOffset = 4, kIoStatusOffset = 6, kIoHeaderBytes = 8;

// "TERMINAL" message kinds (the ring argument) and slot size.
enum eTerminalKind : uint32_t { kTermPrint = 0, kTermDebug = 1, kTermError = 2, kTermAssert = 3, kTermLog = 4 };
inline constexpr uint32_t kTerminalSlotBytes = 128;
inline constexpr uint32_t kTerminalTag = 0x004C4F47u;  // "LOG"

}  // namespace ruzhost
