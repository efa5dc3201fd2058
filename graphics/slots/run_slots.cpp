#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/core/state.h"
#include "graphics/host/host_window.h"
#include "graphics/hw/registers.h"
#include "graphics/slots/interpreter.h"
#include "graphics/slots/slots.h"
#include "ziv/cache.h"

vrez_stream_slot vrezStreams[kDataMasters][kHardwareSlots];

namespace {

constexpr uint32_t kSlotSelect[kDataMasters] = {0x100e8, 0x100e0, 0x100f0};
constexpr uint32_t kStartRegister[kDataMasters] = {0x1930, 0x1920, 0};

// The stream of a command: the u64 at byte 56 of its host record.
uint64_t stream_of(const vrez_command& c) {
    auto* p = static_cast<uint8_t*>(vrezHostPtr(c.host_address & ~0xfull, kHostCmdStream + 8));
    if (!p) return 0;
    ZIV_dcache_invalidate(p + kHostCmdStream, 8);
    uint64_t v;
    memcpy(&v, p + kHostCmdStream, 8);
    return v;
}

bool resume(uint32_t dm) {
    bool resumed = false;
    for (uint32_t s = 0; s < kHardwareSlots; ++s) {
        vrez_stream_slot& st = vrezStreams[dm][s];
        if (!st.started || !st.awaited || !vrezEventArrived(st.awaited, s, false)) continue;
        resumed = true;
        if (vrezRunStream(st) == kStreamEnded) st.started = 0;
    }
    return resumed;
}

bool dispatch(uint32_t dm) {
    uint32_t s = 0;
    vrez_command* c = vrezSelectNextCommand(dm, &s);
    if (!c) return false;
    vrez_stream_slot& st = vrezStreams[dm][s];
    st = {stream_of(*c), 0, dm, s, 1};
    vrezGpuWrite32(kSlotSelect[dm], s);
    if (kStartRegister[dm]) vrezGpuWrite32(kStartRegister[dm], 1);
    if (vrezRunStream(st) == kStreamEnded) st.started = 0;
    return true;
}

}  // namespace

void vrezRunSlotCommands() {
    for (uint32_t dm = 0; dm < kDataMasters; ++dm) {
        if (resume(dm) || vrez.fault_latched) continue;
        while (!vrez.fault_latched && dispatch(dm)) {
        }
    }
}
