// The telemetry's default services: the core's and the EHUB's.
#include "powermgmt/config/pm_config.h"
#include "powermgmt/ehub/ehub.h"
#include "powermgmt/telemetry/telemetry_internal.h"
#include "ziv/timer.h"
#include "ziv/trace.h"

namespace {

// The block goes to channel 3 whenever TGPH selects a format.
constexpr uint32_t kBlockChannel = 3;

bool aux_write(const void* data, uint32_t bytes) { return zura_aux_write(kBlockChannel, data, bytes); }
uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

constexpr pm_telemetry_port kDefault = {zura_send,       zura_ktr,  pm_ehub_account, pm_buffer_read,
                                        pm_buffer_write, aux_write, now_us,          ZIV_tracekit_get_ticks};

}  // namespace

pm_telemetry_port pm_telemetry_io = kDefault;
void pm_telemetry_io_reset() { pm_telemetry_io = kDefault; }
