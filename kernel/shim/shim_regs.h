// Register map of the DMA shim: the controller's interrupt blocks (one bit
// per channel in every register) and a channel's register set and data
// ports. Offsets only; the driver adds its mapped window bases.
#pragma once
#include <stdint.h>

#include "ziv/shim.h"

namespace shim_reg {

// A controller register that exists once per direction.
struct DirectionPair {
    uint64_t transmit;
    uint64_t receive;
    constexpr uint64_t of(uint32_t direction) const { return direction == ZIV_SHIM_TRANSMIT ? transmit : receive; }
};

// Block b lies at kBlockBase + b * kBlockStride of the controller window.
constexpr uint64_t kBlockBase = 0x1100;
constexpr uint64_t kBlockStride = 0x100;
constexpr uint32_t kMaxBlocks = 32;

constexpr DirectionPair kWatermarkDisable = {0x08, 0x0C};
constexpr DirectionPair kWatermarkEnable = {0x10, 0x14};
constexpr DirectionPair kWatermarkStatus = {0x18, 0x1C};
constexpr DirectionPair kUnavailableDisable = {0x48, 0x4C};
constexpr DirectionPair kUnavailableStatus = {0x58, 0x5C};
constexpr DirectionPair kTimeoutDisable = {0x88, 0x8C};
constexpr DirectionPair kTimeoutEnable = {0x90, 0x94};
constexpr DirectionPair kTimeoutStatus = {0x98, 0x9C};
constexpr uint32_t kAllChannelBits = 0x1FFFF;  // 17 bits per register

// Channel register sets: transmit at 0x000 of the window, receive at 0x800.
constexpr uint64_t kTransmitSet = 0x000;
constexpr uint64_t kReceiveSet = 0x800;
constexpr uint64_t kConfiguration = 0x00;
constexpr uint64_t kTimeout = 0x04;
constexpr uint64_t kPlacement = 0x08;
constexpr uint64_t kWatermark = 0x0C;
constexpr uint64_t kRun = 0x10;
constexpr uint64_t kInterruptRequest = 0x14;
constexpr uint64_t kLevel = 0x1C;

constexpr uint32_t kModeMask = 0x3, kModeShift = 4;
constexpr uint32_t kExponentMask = 0x3, kExponentShift = 8;
constexpr uint32_t kLengthMask = 0x3FFF, kLengthShift = 16;
constexpr uint32_t kLevelMask = 0xFFFF;

// Data ports: an 8-, 16- or 32-bit access moves that many bytes.
constexpr uint64_t kTransmitData = 0x1000;
constexpr uint64_t kReceiveData = 0x2000;

}  // namespace shim_reg
