// Shim blocks 0..4: kernel devices with a register window, three interrupt
// numbers (service, timeout, unavailable), a FIFO capacity, and the channel
// range the device allocation gives them. Blocks 0..2 are internal (mapped
// when the shim-block table arrives); blocks 3 and 4 are external (only
// configured then, mapped and brought up when their first channel is
// configured while none of theirs is enabled). Service thread, except the
// interrupt handlers, which run in interrupt context with their line masked
// until they enable it again.
#pragma once
#include <stdint.h>

#include "peripheral_io/core/dma_hooks.h"
#include "ziv/device.h"

namespace vorio {

struct ShimBlock {
    _ziv_device device;
    uint32_t unavailableIrq;
    uint32_t timeoutIrq;
    uint32_t serviceIrq;
    uint32_t capacity;  // FIFO bytes of each direction
    uint32_t first;     // first channel number
    uint32_t start;     // channel range [start, end)
    uint32_t end;
    uint8_t rangeMapped;  // blocks 3 and 4
    uint32_t cursor[2];   // FIFO allocation cursor per direction
    uint64_t group;       // group register offset

    uint64_t reg(uint64_t offset) const { return device.rdi.base + offset; }
    bool mapped() const { return ZIV_dev_is_mapped(&device) != 0; }
};

extern ShimBlock gShimBlocks[kShimBlockCount];

// The block that serves a device type (0..7).
uint32_t blockForDeviceType(uint32_t type);
// Block of a channel number (by the allocation's ranges); kShimBlockCount
// when none.
uint32_t blockOfChannel(uint32_t channel);

// Active masks, one bit per channel, set while its interrupt is enabled.
extern uint64_t gActiveMask[2];

void bringUpBlock(uint32_t block);
// r = 1: block 4, r = 2: block 3.
void mapRange(uint32_t range);
bool blockUsable(uint32_t block);
// Whether any channel of the block has its interrupt enabled.
bool blockHasEnabledChannel(uint32_t block);

// The kernel's interrupt line of a block's interrupt number.
inline uint32_t shimLine(uint32_t number) { return (number & 0x3FF) | 0x10000; }

}  // namespace vorio
