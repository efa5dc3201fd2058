// The ISP's SMBus masters: where they sit and the registers and bits the
// controller uses. One declaration for the firmware's controller and the
// simulated SoC's model of the master, so the two cannot drift apart.
#pragma once
#include <stdint.h>

namespace ispsmb {

// Master n (0..3) at kBase + n * kStride; its interrupt is wrapper line
// kLine0 + n.
inline constexpr uint64_t kBase = 0x22C110000ull;
inline constexpr uint64_t kStride = 0x1000;
inline constexpr uint32_t kMasters = 4;
inline constexpr uint32_t kLine0 = 0;
inline constexpr uint64_t kWindowBytes = 0x40;

// Register offsets.
inline constexpr uint64_t kCommand = 0x00;    // write: one command-FIFO entry
inline constexpr uint64_t kReceive = 0x04;    // read: bit 8 empty, bits 0-7 the byte
inline constexpr uint64_t kFifoLevel = 0x08;  // low byte: command-FIFO entries held
inline constexpr uint64_t kReset = 0x0C;      // bit 31 resets the master
inline constexpr uint64_t kStatus = 0x10;     // write 1 to clear
inline constexpr uint64_t kTransfer = 0x14;   // transfer status: bytes done in bits 0-15, state in 16-19
inline constexpr uint64_t kControl = 0x18;    // divider bits 0-7, flushes 8-10, enable bit 11
inline constexpr uint64_t kSetup0 = 0x1C;     // three setup words
inline constexpr uint64_t kSetup1 = 0x20;
inline constexpr uint64_t kSetup2 = 0x24;

// Command-FIFO entry.
inline constexpr uint32_t kCmdStart = 1u << 8;  // START before the byte
inline constexpr uint32_t kCmdStop = 1u << 9;   // STOP after it
inline constexpr uint32_t kCmdRead = 3u << 9;   // bits 9 and 10: read bits 0-7 bytes, then STOP
inline constexpr uint32_t kFifoEntries = 120;

inline constexpr uint32_t kReceiveEmpty = 1u << 8;

// Status bits.
inline constexpr uint32_t kSdaHigh = 1u << 3;
inline constexpr uint32_t kSclHigh = 1u << 4;
inline constexpr uint32_t kMTF = 1u << 17;   // transfer failed (bus error)
inline constexpr uint32_t kMRNE = 1u << 19;  // receive FIFO not empty (live)
inline constexpr uint32_t kNACK = 1u << 21;
inline constexpr uint32_t kMTO = 1u << 23;  // clock held low past the time-out
inline constexpr uint32_t kJam = 1u << 24;
inline constexpr uint32_t kXferEnd = 1u << 27;
inline constexpr uint32_t kErrorBits = kMTF | kNACK | kMTO;
// The bits the status holds in normal operation (lines high, receive data).
inline constexpr uint32_t kNormalBits = kSdaHigh | kSclHigh | kMRNE;

// Control bits.
inline constexpr uint32_t kCtlFlushCommands = 1u << 8;
inline constexpr uint32_t kCtlFlushReceive = 1u << 9;
inline constexpr uint32_t kCtlAbort = 1u << 10;
inline constexpr uint32_t kCtlEnable = 1u << 11;
inline constexpr uint32_t kResetBit = 1u << 31;

// The SCL period in reference clocks: 6 + divider x (3 + the three 4-bit
// fields of setup word 0, bits 20-31). Out of reset the fields sum to 13.
inline constexpr uint32_t kSetup0Reset = 0x44500000u;
inline constexpr uint32_t setupFieldSum(uint32_t setup0) {
    return ((setup0 >> 20) & 0xF) + ((setup0 >> 24) & 0xF) + ((setup0 >> 28) & 0xF);
}
inline constexpr uint32_t kReferenceHz = 24000000;

}  // namespace ispsmb
