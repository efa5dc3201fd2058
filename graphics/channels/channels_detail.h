// Shared by the channel sources: host reads through the checked window and
// the wake of the interrupt thread.
#pragma once
#include <stdint.h>
#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/host_window.h"
#include "ziv/cache.h"

namespace vrez_channels_detail {

// The host bytes [address, address + bytes) invalidated and ready to read,
// or null outside the window.
inline uint8_t* host_fresh(uint64_t address, uint64_t bytes) {
    auto* p = static_cast<uint8_t*>(vrezHostPtr(address, bytes));
    if (p) ZIV_dcache_invalidate(p, bytes);
    return p;
}
template <typename T>
T get(const uint8_t* p, uint32_t at) {
    T v;
    memcpy(&v, p + at, sizeof v);
    return v;
}
template <typename T>
void put(uint8_t* p, uint32_t at, T v) {
    memcpy(p + at, &v, sizeof v);
    ZIV_cache_clean(p + at, sizeof v);
}
inline void wake_completion_pass() {
    if (!vrez.fault_latched) vrezPostEvent(&vrezInterruptEvents, bit(kIntCompletionPass));
}
inline uint8_t next(uint8_t position) { return (position + 1) % kRingPositions; }

}  // namespace vrez_channels_detail
