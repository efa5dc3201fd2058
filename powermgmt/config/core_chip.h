// The core's blocks on the chip: addresses, register maps and the power
// domains the platform start touches. The firmware's device records and the
// board's models (sim/devices/zura/core_*) read the same numbers.
#pragma once
#include <stdint.h>

namespace core_chip {

// Host DRAM: pm_buffer must lie inside it.
constexpr uint64_t kDramBase = 0;
constexpr uint64_t kDramBytes = 0x10000000;

// Secondary interrupt controller: 64 level inputs, its output drives line 0
// of the wrapper's controller (identifier 0x10000).
constexpr uint64_t kSintcBase = 0x23E000000ull;
constexpr uint64_t kSintcBytes = 0x1000;
constexpr uint32_t kSintcLines = 64;
constexpr uint32_t kSintcStatus = 0x000;       // + 4 * word: inputs (read only)
constexpr uint32_t kSintcEnableSet = 0x100;    // + 4 * word: write 1s; read: enable word
constexpr uint32_t kSintcEnableClear = 0x180;  // + 4 * word: write 1s; read: enable word
constexpr uint32_t kSintcNext = 0x200;         // lowest enabled input that is high, all ones when none
constexpr uint32_t kSintcNone = 0xFFFFFFFFu;
constexpr uint32_t kWrapperLine = 0;  // the wrapper's external line it drives

// SPMI controller: the PMU telemetry's source, on secondary input 8.
constexpr uint64_t kSpmiBase = 0x23E100000ull;
constexpr uint32_t kSpmiLine = 8;

// Mailbox doorbell block: 64 doorbells in groups of eight, group g in the
// 16 KB page g (bit n & 7 of doorbell n); each page is also reached 0x1C000
// higher (pages 8-14 alias groups 1-7). A rung doorbell holds its
// secondary-controller input high until the firmware clears it.
constexpr uint64_t kDoorbellBase = 0x23BC00000ull;
constexpr uint64_t kDoorbellBytes = 0x40000;
constexpr uint32_t kDoorbells = 64;
constexpr uint32_t kDoorbellPageShift = 14;
constexpr uint64_t kDoorbellAlias = 0x1C000;
constexpr uint32_t kDoorbellRing = 0x00;     // write 1s (the host's side)
constexpr uint32_t kDoorbellClear = 0x04;    // write 1s
constexpr uint32_t kDoorbellPending = 0x08;  // read
constexpr uint64_t doorbell_page(uint32_t n) { return uint64_t(n / 8) << kDoorbellPageShift; }
constexpr uint32_t doorbell_bit(uint32_t n) { return 1u << (n & 7); }

// Auxiliary output pair: a control word and a data port per channel 1-4.
// A packet is the data words written, then a write of its byte count to
// the commit register; a full channel refuses the commit (status bit 0).
constexpr uint64_t kAuxBase = 0x215000000ull;
constexpr uint64_t kAuxChannelStride = 0x100;
constexpr uint32_t kAuxChannels = 4;
constexpr uint32_t kAuxControl = 0x00;  // bit 0: channel enable
constexpr uint32_t kAuxStatus = 0x04;   // bit 0: full
constexpr uint32_t kAuxData = 0x08;     // write: the next 4 bytes of the packet
constexpr uint32_t kAuxCommit = 0x0C;   // write: the packet's byte count ends it
constexpr uint32_t kAuxEnable = 1, kAuxFull = 1;
constexpr uint32_t kAuxPacketMax = 64;  // bytes
constexpr uint32_t kAuxDepth = 32;      // packets a channel holds
// Host base table indexes of the channels' bases (bit 63 set, index in bits 56-62).
constexpr uint32_t kAuxBaseIndex = 1;

// The wrapper's wake registers and its control word, in the wrapper window.
constexpr uint64_t kWrapperDefaultBase = 0x24A400000ull;
constexpr uint32_t kWakeFirst = 0x1100, kWakeSecond = 0x1104, kWakeControl = 0x1108;
constexpr uint32_t kWakeWindow = 0x1100, kWakeWindowBytes = 0xC;
constexpr uint32_t kWakeLineBit = 0x10000, kWakeControlOn = 3;

// Power manager (the kernel board's window) and Zura's domains in it.
constexpr uint64_t kPmgrBase = 0x23D200000ull;
constexpr uint64_t kPmgrBytes = 0x200000;
constexpr uint32_t kPmgrIrqEnable = 0x8C000;  // interrupt enable, one bit per processor
constexpr uint32_t kImageDomainBit = 5;       // this processor's bit
constexpr uint32_t kGatedDomain = 105;        // set to 2 at start-up
constexpr uint64_t kPmgrPowerStates = 0x84000;
constexpr uint64_t domain_power_offset(uint32_t id) { return kPmgrPowerStates + 8ull * id; }
constexpr uint32_t kDomainPollLimit = 1000;

// Register ranges a host base-table entry may name (base, bytes).
struct range {
    uint64_t base, bytes;
};
constexpr range kRegisterRanges[] = {
    {0x200000000ull, 0x10000000ull},  // sampler window
    {0x210000000ull, 0x05000000ull},  // perf, EHUB, state drivers, requests, sensors
    {kAuxBase, 0x1000},
    {kDoorbellBase, kDoorbellBytes},
    {kSintcBase, 0x200000},  // secondary controller and SPMI controller
};

// ktr records at most (32 bytes each): the ring must fit the kernel heap.
constexpr uint32_t kKtrMaxCapacity = 0x2000;
constexpr uint64_t kSamplerWindowDefault = 0x10000000;

}  // namespace core_chip
