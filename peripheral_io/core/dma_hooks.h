// What the core calls of the DMA side (shim blocks, channels and device
// allocation), defined in peripheral_io/dma and peripheral_io/shim.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

namespace vorio {

constexpr uint32_t kShimBlockCount = 5;
constexpr uint32_t kShimChannelCount = 64;
constexpr uint32_t kDirectionD2M = 0;
constexpr uint32_t kDirectionM2D = 1;

// Items 28/29: the device-type table is mapped (runs once; a repeated item
// is refused by the control endpoint before this is reached).
void runDeviceAllocation(const uint8_t* table, uint64_t size);
// The allocation refused the table (a channel number out of range): the
// item that ran it is answered with error 3.
bool deviceTableRefused();
// Items 34/35: the shim-block table is mapped (after every such message).
// False when a record's register window was refused (that block stays
// absent): the item is answered with error 3.
bool applyShimBlockTable(const uint8_t* table, uint64_t size);
// Wake from sleep: block bring-up of the internal blocks 0, 1 and 2.
void bringUpInternalShimBlocks();

// Crash dumps: the block's device (null if none), whether it is usable, and
// the channels' dumps.
_ziv_device* shimBlockDevice(uint32_t block);
bool shimBlockUsable(uint32_t block);
bool shimChannelExists(uint32_t channel, uint32_t direction);
// Prints the channel's own dump (name, state, current page) via logPrint.
void dumpShimChannel(uint32_t channel, uint32_t direction);

}  // namespace vorio
