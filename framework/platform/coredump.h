// Core dumps for the host: the header at the end of the firmware's RAM
// (the last 16 KiB below sys_ram_size) describes one memory region, the
// RAM from the first byte after the image up to the header; mailbox
// register 6 then tells the host the dump is ready. The host asks for one
// with the handshake word in register 5 and its doorbell of line 4.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kRuzContextBytes = 828;
// The region table (offsets 272..303) and where the frame bytes it covers
// are kept (the first 8-byte boundary after the frame).
inline constexpr uint32_t kRuzRegionTable = 272, kRuzRegionTableBytes = 32, kRuzFrameTailCopy = 832;

// Where the dumped region starts (the first byte after the image).
void RuzCoredumpSetRegion(uint64_t base);
// Zeroes the header, copies the register context when given, writes the
// region entry, cleans the data cache and signals register 6 (bit 0 set
// after an assertion); with ringDebug, rings the "DEBUG" group's doorbell.
int RuzPrepare4Coredump(int (*print)(const char*, ...), void* context, int asserted, bool ringDebug);
// Interrupt callback of line 4: stops the firmware when the host asked for
// a dump; 0 (not handled) otherwise.
int RuzCoredumpHandler(void* argument);
