// The chip's performance-state blocks: the state driver's register banks,
// the request registers and their doorbells, the domains' levels. The
// firmware's chip table and the device models read these same numbers.
#pragma once
#include <stdint.h>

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
constexpr uint32_t kPstateCompletionLine[kPstateBankCount] = {40, 41, 0, 0};
constexpr uint64_t kPstateTransitionUs = 30;  // the model's default

// Request registers: 32-bit, 64 per bank; the host assigns indexes 32-63.
constexpr uint64_t kRequestRegisterBase = 0x213000000ull;
constexpr uint64_t kRequestBankBytes = 0x1000;
constexpr uint32_t kRequestBankCount = 4;
constexpr uint32_t kRequestRegisterCount = 64;
constexpr uint32_t kRequestFirstIndex = 32;
// Doorbell n of the mailbox doorbell block rings secondary line n.
constexpr uint64_t kDoorbellBase = 0x23BC00000ull;
constexpr uint64_t pm_doorbell_address(uint32_t n) { return kDoorbellBase + ((uint64_t(n) << 11) & ~0x3FFFull); }
constexpr uint32_t pm_doorbell_bit(uint32_t n) { return 1u << (n & 7); }
