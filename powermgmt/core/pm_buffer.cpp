// pm_buffer: the host's 0xF000 bytes, registered once from the init
// message's address. Reads invalidate first, writes clean afterwards; a
// range that leaves the buffer is refused here, before the cookie calls
// (which would stop the system on it).
#include <string.h>

#include "powermgmt/config/core_chip.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "ziv/mc.h"
#include "ziv/syslog.h"

namespace {

constexpr uint64_t kPageMask = 0xFFF;

_ziv_mc_cookie g_cookie = ZIV_MC_INVALID_COOKIE;
// Null until registration succeeds, and tested before each use, so it also serves as the ready
// flag.
uint8_t* g_base;

// Subtracting instead of adding keeps offset + bytes from wrapping in 32 bits. Offset 0xEFFF with
// 2 bytes fails because only 1 remains; offset 0xF000 with 0 bytes passes.
bool inside(uint32_t offset, uint32_t bytes) {
    return g_base && offset <= kPmBufferBytes && bytes <= kPmBufferBytes - offset;
}

// The order matters: each test keeps the next unsigned subtraction from wrapping below zero.
bool inside_dram(uint64_t physical) {
    return physical >= core_chip::kDramBase && physical - core_chip::kDramBase <= core_chip::kDramBytes &&
           kPmBufferBytes <= core_chip::kDramBytes - (physical - core_chip::kDramBase);
}

}  // namespace

bool pm_buffer_register(uint64_t physical) {
    // Only a success is final. A refused address or failed registration leaves g_base null, so a
    // later call may try again.
    if (g_base) return false;
    if ((physical & kPageMask) || !inside_dram(physical)) {
        _ziv_log(2, "pm_buffer", __LINE__, "pm_buffer at 0x%llx refused: not a page inside DRAM",
                 (unsigned long long)physical);
        return false;
    }
    uint64_t address = 0;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    ziv_status_t st = ZIV_mc_register_remote(physical, kPmBufferBytes, &address, &cookie, ZIV_MC_KIND_PERSISTENT);
    if (st != ZIV_ST_OK || address == 0) {
        _ziv_log(2, "pm_buffer", __LINE__, "pm_buffer at 0x%llx not registered: 0x%x", (unsigned long long)physical,
                 st);
        return false;
    }
    g_cookie = cookie;
    g_base = reinterpret_cast<uint8_t*>(address);
    return true;
}

bool pm_buffer_ready() { return g_base != nullptr; }

// Checks the first byte only and does no cache maintenance: the caller bounds its own length and
// pairs its accesses with pm_buffer_invalidate or pm_buffer_clean.
uint8_t* pm_buffer_at(uint32_t offset) { return g_base && offset < kPmBufferBytes ? g_base + offset : nullptr; }

void pm_buffer_invalidate(uint32_t offset, uint32_t bytes) {
    // inside() accepts an empty range, even at the very end, so the length is tested separately to
    // keep empty ranges from the cookie call.
    if (bytes && inside(offset, bytes)) ZIV_mc_invalidate_range(g_cookie, offset, bytes);
}

void pm_buffer_clean(uint32_t offset, uint32_t bytes) {
    if (bytes && inside(offset, bytes)) ZIV_mc_clean_range(g_cookie, offset, bytes);
}

bool pm_buffer_read(uint32_t offset, void* out, uint32_t bytes) {
    if (!inside(offset, bytes)) return false;
    pm_buffer_invalidate(offset, bytes);
    memcpy(out, g_base + offset, bytes);
    return true;
}

bool pm_buffer_write(uint32_t offset, const void* data, uint32_t bytes) {
    if (!inside(offset, bytes)) return false;
    memcpy(g_base + offset, data, bytes);
    pm_buffer_clean(offset, bytes);
    return true;
}
