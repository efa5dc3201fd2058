// Weak stand-ins for the DMA side's calls: a build without shims has no
// blocks, no channels and allocates nothing.
#include "peripheral_io/core/dma_hooks.h"

namespace vorio {

__attribute__((weak)) void runDeviceAllocation(const uint8_t*, uint64_t) {}
__attribute__((weak)) void applyShimBlockTable(const uint8_t*, uint64_t) {}
__attribute__((weak)) void bringUpInternalShimBlocks() {}
__attribute__((weak)) _ziv_device* shimBlockDevice(uint32_t) { return nullptr; }
__attribute__((weak)) bool shimBlockUsable(uint32_t) { return false; }
__attribute__((weak)) bool shimChannelExists(uint32_t, uint32_t) { return false; }
__attribute__((weak)) void dumpShimChannel(uint32_t, uint32_t) {}

}  // namespace vorio
