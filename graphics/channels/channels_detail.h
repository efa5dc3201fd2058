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
#include "graphics/host/fields.h"

namespace vrez_channels_detail {

using vrez_fields::get;
using vrez_fields::put;

// The host bytes [address, address + bytes) invalidated and ready to read,
// or null outside the window.
inline uint8_t* host_fresh(uint64_t address, uint64_t bytes) {
    auto* p = static_cast<uint8_t*>(vrezHostPtr(address, bytes));
    if (p) ZIV_dcache_invalidate(p, bytes);
    return p;
}
inline void wake_completion_pass() {
    if (!vrez.fault_latched) vrezPostEvent(&vrezInterruptEvents, bit(kIntCompletionPass));
}
inline uint8_t next(uint8_t position) { return (position + 1) % kRingPositions; }

}  // namespace vrez_channels_detail
