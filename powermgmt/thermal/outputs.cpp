/*
 * Binds the replaceable output table to the core's trace, host, buffer and log services, and reads
 * the timebase for the current time.
 */
#include "powermgmt/thermal/outputs.h"

#include "kernel/time/time_devices.h"
#include "powermgmt/core/zura.h"
#include "ziv/syslog.h"
#include "ziv/timer.h"

pm_outputs pm_out = {zura_ktr, zura_send, pm_buffer_write, pm_buffer_read, _ziv_log};

uint64_t pm_now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }
uint64_t pm_now_ticks() {
    return ZIV_DEVICE_METHOD(ZIV_DEV_TIMEBASE, ZIV_TIMEBASE_READ, ziv_timebase_read_t)(ZIV_DEV_TIMEBASE);
}
