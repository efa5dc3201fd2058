#include "display/runtime/kernel_ext/ktr_setup.h"

#include <stdlib.h>

#include "ziv/ktr.h"

ziv_status_t lyx_ktr_init() { return ZIV_ktr_init(kLyxKtrRecords, ZIV_dev_ktr_mbi); }

bool lyx_ktr_early_buffer() {
    auto* ring = static_cast<_ziv_ktr_event*>(calloc(kLyxKtrEarlyRecords, sizeof(_ziv_ktr_event)));
    if (!ring) return false;
    _ziv_ktr_state.local_counter = 0;
    _ziv_ktr_state.local_ring = ring;
    __atomic_store_n(&_ziv_ktr_state.local_capacity, kLyxKtrEarlyRecords, __ATOMIC_RELEASE);
    return true;
}

void lyx_ktr_set_lost_events_code() { _ziv_ktr_state.lost_event_code = kLyxKtrLostEvents; }
