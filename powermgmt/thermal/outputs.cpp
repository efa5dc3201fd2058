#include "powermgmt/thermal/outputs.h"

#include "powermgmt/core/zura.h"
#include "ziv/timer.h"

pm_outputs pm_out = {zura_ktr, zura_send, pm_buffer_write, pm_buffer_read};

namespace {
constexpr uint64_t kTicksPerUs = 24;
}

uint64_t pm_now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }
uint64_t pm_now_ticks() { return pm_now_us() * kTicksPerUs; }
