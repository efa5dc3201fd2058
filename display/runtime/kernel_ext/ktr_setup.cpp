#include "display/runtime/kernel_ext/ktr_setup.h"

#include <stdlib.h>

#include "ziv/ktr.h"
#include "ziv/power.h"
#include "ziv/power_unregister.h"

namespace {
constexpr uint32_t kHostOn = 33;
constexpr uint32_t kHostAsleep = 8;  // and every state below
}  // namespace

// The ring follows the host: it is suspended while the host sleeps (the
// host cannot read it) and resumed when the host is on again, whatever
// this core does meanwhile.
void lyx_ktr_callback(void* context, uint32_t previous, uint32_t state) {
    auto* s = static_cast<KtrState*>(context);
    if (!s || !s->device) return;
    if (previous <= kHostAsleep && state == kHostOn) ZIV_DEVICE_CONTROL(s->device, ZIV_DEV_RESUME, 0, nullptr);
    else if (previous == kHostOn && state <= kHostAsleep) ZIV_DEVICE_CONTROL(s->device, ZIV_DEV_HIBERNATE, 0, nullptr);
}

// The kernel's recorder follows this core's own power states; the display
// build's follows the host's, so its callback goes on the host list instead.
ziv_status_t lyx_ktr_init() {
    ziv_status_t started = ZIV_ktr_init(kLyxKtrRecords, ZIV_dev_ktr_mbi);
    _ziv_power_unregister_callback(ktrPowerCallback);
    ziv_status_t registered = ZIV_power_register_handler(lyx_ktr_callback, &_ziv_ktr_state);
    return registered != ZIV_ST_OK ? registered : started;
}

bool lyx_ktr_early_buffer() {
    auto* ring = static_cast<_ziv_ktr_event*>(calloc(kLyxKtrEarlyRecords, sizeof(_ziv_ktr_event)));
    if (!ring) return false;
    _ziv_ktr_state.local_counter = 0;
    _ziv_ktr_state.local_ring = ring;
    __atomic_store_n(&_ziv_ktr_state.local_capacity, kLyxKtrEarlyRecords, __ATOMIC_RELEASE);
    return true;
}

void lyx_ktr_set_lost_events_code() { _ziv_ktr_state.lost_event_code = kLyxKtrLostEvents; }
