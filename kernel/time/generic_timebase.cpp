// Generic timebase: the part of every timebase kind that turns the counter
// into now. Now = CNTPCT_EL0 + offset (or - offset when the sign flag is
// set). Reads and conversions may be called from any context, interrupts
// included; setting the time masks interrupts around its one counter read.
// Conversions truncate and saturate at the largest 64-bit value instead of
// wrapping.
#include "arch/cpu.h"
#include "time/timebase_device.h"
#include "ziv/abort.h"
#include "ziv/interrupts.h"

// 'RTTO', patched by the host's loader (start-up's patch records).
extern "C" uint64_t ziv_patch_timebase_offset(void);

namespace {

constexpr uint32_t kUsPerSecond = 1000000u;
constexpr uint32_t kDefaultConfigWord = 4;

ziv_timebase_device* as_timebase(_ziv_device* device) { return reinterpret_cast<ziv_timebase_device*>(device); }

uint64_t counter(void) { return ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0); }

uint64_t apply_offset(const ziv_timebase_device* tb, uint64_t count) {
    return tb->offset_subtracted ? count - tb->offset : count + tb->offset;
}

void record_frequency(ziv_timebase_device* tb, uint32_t frequency) {
    tb->frequency = frequency;
    tb->ticks_per_us = ziv_whole_ticks_per_us(frequency);
}

ziv_status_t start(ziv_timebase_device* tb) {
    // The counter is reached through system registers: no window to map.
    tb->base.rdi.flags |= ZIV_RDI_MAPPED;
    if (tb->config[0] == 0 && tb->config[1] == 0) tb->config[1] = kDefaultConfigWord;
    record_frequency(tb, tb->frequency);
    tb->offset = ziv_patch_timebase_offset();
    return ZIV_ST_OK;
}

}  // namespace

ziv_status_t ziv_generic_timebase_control(ziv_timebase_device* timebase, uint32_t op, uint64_t argument1, void* out) {
    switch (op) {
        case ZIV_DEV_START: return start(timebase);
        case ZIV_DEV_STOP: return ZIV_ST_OK;
        case ZIV_DEV_RESTART:
            timebase->offset = 0;
            timebase->offset_subtracted = 0;
            return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE: timebase->saved_ticks = ziv_generic_timebase_read(&timebase->base); return ZIV_ST_OK;
        case ZIV_DEV_RESUME: ziv_generic_timebase_set_time(&timebase->base, timebase->saved_ticks); return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(&timebase->base, ZIV_TIMEBASE_SLOTS, argument1, out);
        case ZIV_TIME_OP_SET_FREQUENCY:
            ZIV_ASSERT(argument1);
            if (argument1 > UINT32_MAX) return ZIV_ST_INVALID_PARAMETER;
            record_frequency(timebase, static_cast<uint32_t>(argument1));
            return ZIV_ST_OK;
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

uint64_t ziv_generic_timebase_read(_ziv_device* device) { return apply_offset(as_timebase(device), counter()); }

uint32_t ziv_generic_timebase_set_time(_ziv_device* device, uint64_t ticks) {
    ziv_timebase_device* tb = as_timebase(device);
    uint32_t state = ZIV_disable_interrupts();
    uint64_t count = counter();
    tb->offset_subtracted = count > ticks;
    tb->offset = count > ticks ? count - ticks : ticks - count;
    ZIV_restore_interrupts(state);
    return 1;
}

uint64_t ziv_generic_timebase_ticks_to_us(_ziv_device* device, uint64_t ticks) {
    const ziv_timebase_device* tb = as_timebase(device);
    if (tb->ticks_per_us) return ticks / tb->ticks_per_us;
    if (tb->frequency == 0) return 0;
    return ziv_time_saturate(static_cast<unsigned __int128>(ticks) * kUsPerSecond / tb->frequency);
}

uint64_t ziv_generic_timebase_us_to_ticks(_ziv_device* device, uint64_t us) {
    const ziv_timebase_device* tb = as_timebase(device);
    if (tb->ticks_per_us) return ziv_time_saturate(static_cast<unsigned __int128>(us) * tb->ticks_per_us);
    return ziv_time_saturate(static_cast<unsigned __int128>(tb->frequency) * us / kUsPerSecond);
}
