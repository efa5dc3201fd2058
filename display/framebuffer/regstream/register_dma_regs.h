// The register-DMA engine's registers and command-buffer format.
#pragma once
#include <stdint.h>

namespace GLB::regdma {

// Registers, byte offsets from the engine's base.
constexpr uint32_t kControl = 0x00;
constexpr uint32_t kIrqStatus = 0x04;
constexpr uint32_t kIrqEnable = 0x08;
constexpr uint32_t kStatus = 0x0C;
constexpr uint32_t kConfig = 0x10;
constexpr uint32_t kConfig18 = 0x18;
constexpr uint32_t kConfig1C = 0x1C;
constexpr uint32_t kConfig20 = 0x20;
// There are eight entries, so the last base register is at 0x24 + 4 * 7 = 0x40.
constexpr uint32_t kBase0 = 0x24;  // + 4 * entry
constexpr uint32_t kKickLow = 0x4C;
constexpr uint32_t kKickHigh = 0x50;
constexpr uint32_t kKickCommand = 0x54;
constexpr uint32_t kMemReadAddress = 0x90;
constexpr uint32_t kMemWriteAddress = 0x98;
constexpr uint32_t kPioReadAddress = 0xA0;
constexpr uint32_t kPioWriteAddress = 0xA8;
constexpr uint32_t kMemoryCounts = 0xB0;
constexpr uint32_t kVersion = 0xB4;
constexpr uint32_t kPioCounts = 0xBC;
constexpr uint32_t kParseStatus = 0xC4;

// Interrupt status bits.
constexpr uint32_t kIrqDone = 1u << 0;
constexpr uint32_t kIrqParseError = 1u << 1;
constexpr uint32_t kIrqFifoOverflow = 1u << 2;
constexpr uint32_t kIrqAxiError = 1u << 3;
constexpr uint32_t kIrqBoundsError = 1u << 4;
constexpr uint32_t kAllInterrupts = 0x1F;

constexpr uint32_t kStatusBusy = 1u << 31;
constexpr uint32_t kCounterShift = 16;
constexpr uint32_t kCounterMask = 63;

constexpr uint32_t kConfigResetValue = 0xFFF3;
constexpr uint32_t kConfigWithFlag = 0xFFF2;
constexpr uint32_t kConfigWithoutFlag = 0xFFF0;

constexpr uint32_t kKickRun = 0x11;
constexpr uint32_t kKickReset = 7;
constexpr uint32_t kPinnedCommand = 1;
// Leaves 22 bits for a length in words shifted left by 8, as wide as the length in a jump packet;
// 182 words become 0xB600.
constexpr uint32_t kLengthMask = 0x3FFFFF00;

// A direct entry's base register holds address bits 18 and up.
constexpr uint32_t kBaseShift = 14;
// A direct window spans 256 KiB. The packet carries the offset inside it through
// kDirectAddressMask, so the two have to agree.
constexpr uint32_t kDirectWindowShift = 18;
constexpr uint32_t kRegisterValueWindowShift = 36;
constexpr unsigned kDirectEntries = 4;         // entries 0-3
constexpr unsigned kRegisterAddressEntry = 4;  // entries 4-6
constexpr unsigned kRegisterAddressEntries = 3;
// One entry serves all value addresses. While a command holds it, values from another window
// cannot be packed and findBaseAddress_gated aborts.
constexpr unsigned kValueAddressEntry = 7;

// Packets.
constexpr uint32_t kDirectAddressMask = 0x3FFFC;
// The field holds count - 1 in the 12 bits below the entry number, so 4096 values are stored as
// 0xFFF.
constexpr uint32_t kDirectCountShift = 18;
constexpr uint32_t kDirectEntryShift = 30;
constexpr uint32_t kMaxDirectCount = 4096;
constexpr uint32_t kRegisterValuePattern = 0x0002C007;
constexpr uint32_t kRegisterValueWords = 4;
// ensurePackRoom_gated holds back this many words at the ring's end when a command may have to
// jump.
constexpr uint32_t kJumpWords = 2;
constexpr uint32_t kJumpTag = 3;

}  // namespace GLB::regdma
