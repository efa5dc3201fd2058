// The performance-state blocks as the board's models see them: the state
// driver's banks, the request registers and their doorbells, the domains'
// levels. The models keep this map of their own (see core_map.h).
#pragma once
#include <stdint.h>

#include "sim/devices/zura/core_map.h"

namespace sim {

// Levels of the domains DCS, AFR, DRAM and ISPF, in domain order.
constexpr uint32_t kPstateDomainLevels[4] = {3, 3, 2, 3};

// State driver: one bank per domain.
constexpr uint64_t kPstateBankBase = 0x212000000ull;
constexpr uint64_t kPstateBankStride = 0x4000;
constexpr uint32_t kPstateBankCount = 4;
constexpr uint32_t kPstateStatusOffset = 0x00;   // bit 31 busy, bits 16-19 the level in force
constexpr uint32_t kPstateRequestOffset = 0x04;  // low 4 bits: the level asked for
constexpr uint32_t kPstateAckOffset = 0x08;      // write 1: drop the completion interrupt
constexpr uint32_t kPstateMirrorOffset = 0x10;   // bank 0: domain | level << 4 | 0x100
constexpr uint32_t kPstateStatusBusy = 1u << 31;
constexpr uint32_t kPstateStatusLevelShift = 16;
// Secondary-controller lines of the banks' completions; 0: polled.
constexpr uint32_t kPstateCompletionLine[kPstateBankCount] = {20, 21, 0, 0};
constexpr uint64_t kPstateTransitionUs = 30;

// Request registers: banks of 32-bit words 0x1000 apart, indexes 32-39
// the host's.
constexpr uint64_t kRequestRegisterBase = 0x213000000ull;
constexpr uint64_t kRequestBankBytes = 0x1000;
constexpr uint32_t kRequestBankCount = 4;
constexpr uint32_t kRequestRegisterCount = 40;
constexpr uint32_t kRequestFirstIndex = 32;
// Request n rings bit (n & 7) of the doorbell page of n, which holds
// secondary line n high while set.
constexpr uint64_t pm_doorbell_address(uint32_t n) {
    return core_chip::kDoorbellBase + ((uint64_t(n) << 11) & ~0x3FFFull);
}
constexpr uint32_t pm_doorbell_bit(uint32_t n) { return 1u << (n & 7); }
constexpr uint64_t kRequestDoorbellBase = pm_doorbell_address(kRequestFirstIndex);
constexpr uint64_t kRequestDoorbellBytes = 0x10;
constexpr uint32_t kRequestDoorbellRing = core_chip::kDoorbellRing;
constexpr uint32_t kRequestDoorbellClear = core_chip::kDoorbellClear;
constexpr uint32_t kRequestDoorbellPending = core_chip::kDoorbellPending;
static_assert(pm_doorbell_address(kRequestRegisterCount - 1) == kRequestDoorbellBase);

}  // namespace sim
