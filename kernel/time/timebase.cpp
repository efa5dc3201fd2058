// Timebase device over the arm64 generic timer's physical count: it defines
// now for the whole kernel. Start records the counter frequency from
// CNTFRQ_EL0, then the generic part takes over (offset, ticks per µs).
// Every read is non-blocking and callable from interrupt handlers. Kernel
// code reaches it through the kernel-internal calls at the bottom, which go
// through the device's method table like any other driver's caller.
#include <string.h>

#include "arch/cpu.h"
#include "time/timebase.h"
#include "time/timebase_device.h"
#include "ziv/timer.h"

namespace {

ziv_timebase_device s_timebase;

ziv_status_t timebase_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    auto* tb = reinterpret_cast<ziv_timebase_device*>(device);
    if (op == ZIV_DEV_START) tb->frequency = static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_CNTFRQ_EL0));
    return ziv_generic_timebase_control(tb, op, argument, out);
}

template <typename Fn>
Fn timebase_method(unsigned slot) {
    return ZIV_DEVICE_METHOD(ZIV_DEV_TIMEBASE, slot, Fn);
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) const ziv_method_t ZIV_dev_timebase_dispatch[ZIV_TIMEBASE_SLOTS] = {
    reinterpret_cast<ziv_method_t>(&timebase_control),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&ziv_generic_timebase_read),
    reinterpret_cast<ziv_method_t>(&ziv_generic_timebase_set_time),
    reinterpret_cast<ziv_method_t>(&ziv_generic_timebase_ticks_to_us),
    reinterpret_cast<ziv_method_t>(&ziv_generic_timebase_us_to_ticks),
};

_ziv_device* ZIV_DEV_TIMEBASE = &s_timebase.base;

void _ziv_timebase_install(void) { s_timebase.base.methods = ZIV_dev_timebase_dispatch; }

uint64_t ZIV_timebase_get_time(_ziv_device* timebase) {
    uint64_t ticks = ZIV_DEVICE_METHOD(timebase, ZIV_TIMEBASE_READ, ziv_timebase_read_t)(timebase);
    return ZIV_DEVICE_METHOD(timebase, ZIV_TIMEBASE_TICKS_TO_US, ziv_time_convert_t)(timebase, ticks);
}

uint32_t ziv_timebase_crashlog_write(void* buffer, uint32_t space) {
    if (space < sizeof(uint64_t)) return 0;
    uint64_t ticks = ziv_timebase_ticks();
    memcpy(buffer, &ticks, sizeof ticks);
    return sizeof ticks;
}

}  // extern "C"

uint64_t ziv_timebase_ticks(void) { return timebase_method<ziv_timebase_read_t>(ZIV_TIMEBASE_READ)(ZIV_DEV_TIMEBASE); }

uint64_t ziv_timebase_us_to_ticks(uint64_t us) {
    return timebase_method<ziv_time_convert_t>(ZIV_TIMEBASE_US_TO_TICKS)(ZIV_DEV_TIMEBASE, us);
}

uint64_t ziv_timebase_ticks_to_us(uint64_t ticks) {
    return timebase_method<ziv_time_convert_t>(ZIV_TIMEBASE_TICKS_TO_US)(ZIV_DEV_TIMEBASE, ticks);
}
