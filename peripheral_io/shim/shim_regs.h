// Register map of a shim block (offsets in the block's register window).
// Channel c of a block is hardware channel h = c - first(block); its
// register set and FIFO data window lie in the 16 KiB at h << 14.
#pragma once
#include <stdint.h>

namespace vorio::shim {

constexpr uint32_t kChannelShift = 14;
constexpr uint64_t kM2DRegisters = 0x1000, kD2MRegisters = 0x1800;
constexpr uint64_t kM2DData = 0x2000, kD2MData = 0x3000;

// Channel registers.
constexpr uint64_t kConfig0 = 0x00, kConfig1 = 0x04, kPlacement = 0x08, kThreshold = 0x0C;
constexpr uint64_t kEnable = 0x10, kInterruptEnable = 0x14, kLevel = 0x1C;
constexpr uint32_t kLevelMask = 0x7FFF;

// Group registers: G at kLowGroup for blocks 0..2, kHighGroup for 3..4; the
// D2M register is 4 bytes above the M2D one.
constexpr uint64_t kLowGroup = 0xFD100, kHighGroup = 0xFD200;
constexpr uint64_t kGroupDisable = 0x08, kGroupEnable = 0x10, kGroupService = 0x18;
constexpr uint64_t kGroupTimeout = 0x98, kGroupErrorMask = 0x40, kGroupMaskedError = 0x58;
constexpr uint64_t kRawError = 0xFD008;
constexpr uint64_t kBusErrorStatus = 0xFC004;

// Bring-up: written with all ones (both groups' words at +0x00/+0x04 and
// +0x80/+0x84, the high group's error mask) or 0 (the low group's mask).
constexpr uint64_t kBringUpOnesHigh[] = {0xFD200, 0xFD204, 0xFD280, 0xFD284, 0xFD240, 0xFD244};
constexpr uint64_t kBringUpOnesLow[] = {0xFD100, 0xFD104, 0xFD180, 0xFD184};
constexpr uint64_t kBringUpZeroLow[] = {0xFD140, 0xFD144};

}  // namespace vorio::shim
