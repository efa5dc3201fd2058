// The encoder's register window: every pipe, transcoder, micro-CPU, chip
// identity, time-code and tunable register is a word at a byte offset of
// it. Its mapped base is the second word of the kernel's device record
// ZIV_DEV_GPR_CONTROL. Accesses are plain loads, stores and
// read-modify-writes without a lock: all pipe work runs in the "ORVO" task.
#pragma once
#include <stdint.h>

namespace orvo {

// The window begins at this bus address on the chip.
inline constexpr uint32_t kWindowBusBase = 0x66000000u;
inline constexpr uint32_t kWindowBytes = 0x2000000u;

// Starts the kernel's device (maps the window) once; false when it refuses.
bool WindowStart();
uint64_t WindowBase();
// An offset past the window reads 0 and writes nothing.
uint32_t Read32(uint32_t offset);
void Write32(uint32_t offset, uint32_t value);
uint64_t Read64(uint32_t offset);
void Write64(uint32_t offset, uint64_t value);
void SetBits(uint32_t offset, uint32_t bits);
void ClearBits(uint32_t offset, uint32_t bits);
// Set, then clear.
void PulseBits(uint32_t offset, uint32_t bits);

}  // namespace orvo
