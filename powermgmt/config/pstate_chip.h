// The chip's performance-state blocks: the state driver's register banks,
// the request registers and their doorbells, the domains' levels. The
// firmware's chip table and the device models read these same numbers.
#pragma once
#include <stdint.h>

// Levels of the domains DCS, AFR, DRAM and ISPF, in domain order.
constexpr uint32_t kPstateDomainLevels[4] = {3, 3, 2, 3};

// Performance-state driver: one bank per domain.
constexpr uint64_t kPstateBankBase = 0x212000000ull;
constexpr uint64_t kPstateBankStride = 0x4000;
constexpr uint32_t kPstateBankCount = 4;
constexpr uint32_t kPstateStatusOffset = 0x00;   // bit 31 busy, bits 16-19 current encoding
constexpr uint32_t kPstateRequestOffset = 0x04;  // low 4 bits: requested encoding
constexpr uint32_t kPstateAckOffset = 0x08;      // write 1: drop the completion interrupt
constexpr uint32_t kPstateMirrorOffset = 0x10;   // bank 0 only: (domain | encoding << 4 | 0x100)
constexpr uint32_t kPstateStatusBusy = 1u << 31;
constexpr uint32_t kPstateStatusLevelShift = 16;
// Completion interrupts (secondary controller lines) of the banks that
// have one; 0 means the bank is polled.
constexpr uint32_t kPstateCompletionLine[kPstateBankCount] = {20, 21, 0, 0};
constexpr uint64_t kPstateTransitionUs = 30;  // the model's default

// The clusters' stall and fill interrupts (ECPU, PCPU).
constexpr uint32_t kAgentStallLine[2] = {22, 23};

// Request registers: 32-bit words, banks 0x1000 apart; the host assigns
// indexes 32-39 (the names block has room for eight).
constexpr uint64_t kRequestRegisterBase = 0x213000000ull;
constexpr uint64_t kRequestBankBytes = 0x1000;
constexpr uint32_t kRequestBankCount = 4;
constexpr uint32_t kRequestRegisterCount = 40;  // registers per bank; indexes below
constexpr uint32_t kRequestFirstIndex = 32;
// Request n's doorbell: bit (n & 7) of the doorbell register at
// pm_doorbell_address(n), which raises secondary line n while set.
// Register layout as in the mailbox doorbell block: ring, clear, pending.
constexpr uint64_t kDoorbellBase = 0x23BC00000ull;
constexpr uint64_t pm_doorbell_address(uint32_t n) { return kDoorbellBase + ((uint64_t(n) << 11) & ~0x3FFFull); }
constexpr uint32_t pm_doorbell_bit(uint32_t n) { return 1u << (n & 7); }
constexpr uint64_t kRequestDoorbellBase = pm_doorbell_address(kRequestFirstIndex);
constexpr uint64_t kRequestDoorbellBytes = 0x10;
constexpr uint32_t kRequestDoorbellRing = 0x0, kRequestDoorbellClear = 0x4, kRequestDoorbellPending = 0x8;
static_assert(pm_doorbell_address(kRequestRegisterCount - 1) == kRequestDoorbellBase);
