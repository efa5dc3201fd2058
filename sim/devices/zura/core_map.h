// The power manager's core blocks on the chip as the board's models see
// them: the secondary interrupt controller, the SPMI controller, the
// mailbox doorbells, the auxiliary output channels and the wake window.
// The models keep this map of their own; the firmware has its own
// reading, so a misread address shows as a block that does not answer.
#pragma once
#include <stdint.h>

namespace sim::core_chip {

// Secondary interrupt controller: 64 level inputs; its output is line 0
// of the wrapper's controller.
constexpr uint64_t kSintcBase = 0x23E000000ull;
constexpr uint64_t kSintcBytes = 0x1000;
constexpr uint32_t kSintcLines = 64;
constexpr uint32_t kSintcStatus = 0x000;       // + 4 x word: the inputs
constexpr uint32_t kSintcEnableSet = 0x100;    // + 4 x word: write 1s; reads the enables
constexpr uint32_t kSintcEnableClear = 0x180;  // + 4 x word: write 1s; reads the enables
constexpr uint32_t kSintcNext = 0x200;         // lowest enabled high input, else kSintcNone
constexpr uint32_t kSintcNone = 0xFFFFFFFFu;
constexpr uint32_t kWrapperLine = 0;

// SPMI controller, on secondary input 8.
constexpr uint64_t kSpmiBase = 0x23E100000ull;
constexpr uint32_t kSpmiLine = 8;

// Mailbox doorbells: 64 in groups of eight, group g in 16 KB page g (bit
// n & 7 of doorbell n); pages 8-14 alias groups 1-7, 0x1C000 higher.
constexpr uint64_t kDoorbellBase = 0x23BC00000ull;
constexpr uint64_t kDoorbellBytes = 0x40000;
constexpr uint32_t kDoorbellPageShift = 14;
constexpr uint64_t kDoorbellAlias = 0x1C000;
constexpr uint32_t kDoorbellRing = 0x00;   // write 1s
constexpr uint32_t kDoorbellClear = 0x04;  // write 1s
constexpr uint32_t kDoorbellPending = 0x08;

// Auxiliary output channels 1-4: control, status, a data port and the
// commit register that ends a packet with its byte count.
constexpr uint64_t kAuxBase = 0x215000000ull;
constexpr uint64_t kAuxChannelStride = 0x100;
constexpr uint32_t kAuxChannels = 4;
constexpr uint32_t kAuxControl = 0x00;  // bit 0 enables
constexpr uint32_t kAuxStatus = 0x04;   // bit 0 full
constexpr uint32_t kAuxData = 0x08;
constexpr uint32_t kAuxCommit = 0x0C;
constexpr uint32_t kAuxEnable = 1, kAuxFull = 1;
constexpr uint32_t kAuxPacketMax = 64;  // bytes
constexpr uint32_t kAuxDepth = 32;      // packets a channel holds
constexpr uint32_t kAuxBaseIndex = 1;   // the channels' entry of the host base table

// The wrapper's wake registers, in its window.
constexpr uint32_t kWakeWindow = 0x1100, kWakeWindowBytes = 0xC;

}  // namespace sim::core_chip
