// The framework test image's platform: where its RAM, a synthetic
// host-shared region and the host log buffer lie in the simulated DRAM,
// the console printer, and the register through which it asks the host
// model to read the log buffer back (sim/host/framework_log_host.h).
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

namespace fwtest {

// The core's RAM after the image: the framework heap, then the 16 KiB
// core-dump header at its end.
inline constexpr uint64_t kRamPhys = 0x0C000000ull;
inline constexpr uint64_t kRamBytes = 0x01000000ull;
inline constexpr uint64_t kCoredumpBytes = 0x4000ull;
// Host-shared memory, identity-mapped when wired.
inline constexpr uint64_t kSharedPhys = 0x0E000000ull;
inline constexpr uint64_t kSharedBytes = 0x00400000ull;
// The host log buffer: slot 0 holds the offsets.
inline constexpr uint64_t kLogPhys = 0x0E800000ull;
inline constexpr uint32_t kLogBytes = 4 * 128;
inline constexpr uint32_t kLogSlotBytes = 128;

// Maps the RAM; null when the kernel refuses.
void* mapRam(uint64_t phys, uint64_t bytes);
// The console printer: text on the board's debug console.
int consoleVPrint(const char* format, va_list args);
int consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Asks the host model to read the log buffer back (it prints what it finds
// and marks everything read).
void hostReadLogBuffer(uint64_t phys, uint32_t bytes, uint32_t slotBytes);

}  // namespace fwtest
