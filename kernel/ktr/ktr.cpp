// Ktr event recorder ("ktr"): timestamped 32-byte records into the ring the
// ktr endpoint device shares with the host.
//
// Contract: any context may record, interrupts included; recording never
// waits and takes no lock. The write index is claimed with a
// compare-and-swap, so concurrent recorders get distinct slots, and one slot
// always stays empty, so the writer never overtakes the host's read index.
// Returns 0 recorded, 2 filtered out, 0x8000000E full (dropped, or replaced
// by the lost-event code), 0x80000008 no ring known, 0x80000007 ring known
// but not enabled. A full ring or a ring down to its low water asks the
// device (request 12) to wake the host.
#include <stdarg.h>

#include "ziv/ktr.h"
#include "ziv/power.h"
#include "ziv/thread.h"
#include "ziv/timer.h"
#include "time/time_devices.h"

extern "C" {
KtrState _ziv_ktr_state;
}

namespace {

constexpr uint32_t kThresholdDivisor = 10;
// The states the ring is suspended in: the host's 1..5 and the nap 8. The
// kernel's sleep (16) is not one: the core enters it whenever it idles and
// its endpoints stay up there, as the syslog's do.
constexpr uint32_t kLowPowerStates = ZIV_POWER_NAP;

uint32_t load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

bool filtered_out(const KtrState* s, uint32_t code) {
    const uint8_t* filter = __atomic_load_n(&s->filter, __ATOMIC_ACQUIRE);
    if (filter == nullptr) return false;
    return ((filter[code >> 19] >> ((code >> 16) & 7)) & 1) == 0;
}

uint64_t timestamp(const KtrState* s) {
    _ziv_device* timebase = s->timebase ? s->timebase : ZIV_DEV_TIMEBASE;
    return ZIV_DEVICE_METHOD(timebase, ZIV_TIMEBASE_READ, ziv_timebase_read_t)(timebase);
}

void wake_host(const KtrState* s) {
    if (s->device != nullptr) ZIV_DEVICE_CONTROL(s->device, ZIV_KTR_OP_WAKE_HOST, 0, nullptr);
}

// Arguments, code and thread first; the timestamp last tells a reader the
// slot is complete.
void fill(_ziv_ktr_event* slot, uint32_t code, const uint32_t* arguments, uint64_t ticks) {
    slot->code = code;
    slot->thread = ZIV_thread_get_current_id();
    for (uint32_t i = 0; i < ZIV_KTR_MAX_ARGUMENTS; ++i) slot->arguments[i] = arguments ? arguments[i] : 0;
    __atomic_store_n(&slot->timestamp, ticks, __ATOMIC_RELEASE);
}

// Claims slot `*w` (next = w + 1 mod capacity) unless it would meet the
// read index; `*ticks` is the claim's timestamp.
bool claim_slot(KtrState* s, uint32_t* w, uint64_t* ticks) {
    uint32_t current = load(&s->write_index);
    uint32_t next;
    do {
        next = (current + 1) % s->capacity;
        *ticks = timestamp(s);
        if (next == load(&s->read_index)) return false;
    } while (!__atomic_compare_exchange_n(&s->write_index, &current, next, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    *w = current;
    return true;
}

ziv_status_t record_in_host_ring(KtrState* s, uint32_t code, const uint32_t* arguments) {
    uint32_t w = 0;
    uint64_t ticks = 0;
    if (!claim_slot(s, &w, &ticks)) {
        wake_host(s);
        return ZIV_ST_FULL;
    }
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    uint32_t capacity = s->capacity;
    uint32_t free_slots = (load(&s->read_index) + capacity - w - 1) % capacity;
    bool lost = free_slots == 1 && s->lost_event_code != 0;
    fill(&s->ring[w], lost ? s->lost_event_code : code, lost ? nullptr : arguments, ticks);
    // The wake follows the fill: the endpoint workloop it wakes may run at
    // once and must not announce this slot still empty.
    if (free_slots <= s->threshold) wake_host(s);
    return lost ? ZIV_ST_FULL : ZIV_ST_OK;
}

// A local ring without slots counts as no local ring (the modulo would
// divide by zero).
bool has_local_ring(const KtrState* s) { return s->local_ring != nullptr && s->local_capacity != 0; }

ziv_status_t record_in_local_ring(KtrState* s, uint32_t code, const uint32_t* arguments) {
    uint32_t slot = __atomic_fetch_add(&s->local_counter, 1, __ATOMIC_ACQ_REL) % s->local_capacity;
    fill(&s->local_ring[slot], code, arguments, timestamp(s));
    return ZIV_ST_OK;
}

ziv_status_t record(uint32_t code, const uint32_t* arguments) {
    KtrState* s = &_ziv_ktr_state;
    if (filtered_out(s, code)) return ZIV_KTR_FILTERED;
    bool ring_known = __atomic_load_n(&s->ring, __ATOMIC_ACQUIRE) != nullptr;
    if (ring_known && __atomic_load_n(&s->enabled, __ATOMIC_ACQUIRE)) return record_in_host_ring(s, code, arguments);
    if (has_local_ring(s)) return record_in_local_ring(s, code, arguments);
    return ring_known ? ZIV_ST_NOT_ACTIVE : ZIV_ST_NOT_AVAILABLE;
}

}  // namespace

extern "C" {

ziv_status_t ZIV_ktr_init(uint32_t records, _ziv_device* device) {
    KtrState* s = &_ziv_ktr_state;
    s->capacity = records + 1;
    s->threshold = records / kThresholdDivisor;
    s->device = device;
    if (s->timebase == nullptr) s->timebase = ZIV_DEV_TIMEBASE;
    ziv_status_t status = ZIV_power_register_callback(ktrPowerCallback, s);
    if (status != ZIV_ST_OK) return status;
    return ZIV_DEVICE_CONTROL(device, ZIV_DEV_START, reinterpret_cast<uint64_t>(s), &s->filter);
}

ziv_status_t ZIV_ktr_set_time_type(uint32_t type) {
    _ziv_ktr_state.time_type = type;
    return ZIV_ST_OK;
}

ziv_status_t _ziv_ktr_record(uint32_t code, uint32_t count, ...) {
    uint32_t arguments[ZIV_KTR_MAX_ARGUMENTS] = {};
    va_list list;
    va_start(list, count);
    for (uint32_t i = 0; i < count && i < ZIV_KTR_MAX_ARGUMENTS; ++i) arguments[i] = va_arg(list, uint32_t);
    va_end(list);
    return record(code, arguments);
}

void _ziv_ktr_record4(uint32_t code, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    const uint32_t arguments[ZIV_KTR_MAX_ARGUMENTS] = {a0, a1, a2, a3};
    record(code, arguments);
}

void ktrPowerCallback(void* context, uint32_t old_state, uint32_t new_state) {
    auto* s = static_cast<KtrState*>(context);
    if (s == nullptr || s->device == nullptr) return;
    if (old_state <= kLowPowerStates && new_state == ZIV_POWER_ON)
        ZIV_DEVICE_CONTROL(s->device, ZIV_DEV_RESUME, 0, nullptr);
    else if (old_state == ZIV_POWER_ON && new_state <= kLowPowerStates)
        ZIV_DEVICE_CONTROL(s->device, ZIV_DEV_HIBERNATE, 0, nullptr);
}

}  // extern "C"
