// Endpoint 32: the receive hook (interrupt context) queues performance
// requests and wakes the action for everything else; the action, on the
// kernel's endpoint workloop, is the only reader of the endpoint.
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/pstate/pstate.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"
#include "ziv/timer.h"

namespace {

constexpr uint32_t kPerfRequestType = 2;
constexpr uint64_t kRequestBits = (1ull << 52) - 1;

void record_error(uint64_t word, uint32_t status) {
    zura_request_error e{ZIV_timebase_get_time(ZIV_DEV_TIMEBASE), uint32_t(word >> 44) & 0xFF, status};
    uint32_t s = ZIV_disable_interrupts();
    zura_last_error = e;
    ZIV_restore_interrupts(s);
}

}  // namespace

zura_request_error zura_last_error;

void zura_send(uint64_t word) { ZIV_mbi_endpoint_send_msg(kZuraEndpoint, word, ZIV_MBI_WAIT_FOREVER); }

zura_request_error zura_last_request_error() {
    uint32_t s = ZIV_disable_interrupts();
    zura_request_error e = zura_last_error;
    ZIV_restore_interrupts(s);
    return e;
}

uint32_t pm_endpoint_hook(void* source, uint64_t word) {
    if (zura_type(word) != kPerfRequestType) {
        auto* s = static_cast<_ziv_eventsource*>(source);
        if (s) ZIV_eventsource_signal(s);
        return 0;
    }
    if (!pm_config.core) return 1;
    uint32_t status = pm_perf_request_post(word & kRequestBits);
    if (status != ZIV_ST_OK) record_error(word, status);
    return 1;
}

uint32_t pm_endpoint_action(void*) {
    uint64_t word = 0;
    while (ZIV_mbi_endpoint_receive_msg(kZuraEndpoint, &word, 0) == ZIV_ST_OK) zura_dispatch(word);
    return 0;
}
