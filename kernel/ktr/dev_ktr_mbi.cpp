// Ktr endpoint device ("dev_ktr_mbi", endpoint 3): owns the recorder's ring
// and filter and serves the host's reader.
//
// Contract:
// - Start (request 1; argument the `KtrState`, out its filter field) runs
//   once, on the start-up context or a thread: it allocates the ring
//   (every slot of its capacity, records + 1, x 32 bytes rounded up to
//   4096: the recorder writes the last slot too) and the 8192-byte filter (all
//   ones), attaches endpoint 3 and an event source on "ziv_ep_work", and
//   only then stores ring and filter in the state. 0; 0x80000001 bad state
//   or capacity; 0x80000009 started already; 0x80000005 no memory;
//   0x80000008 no endpoint workloop; the attach's error.
// - Request 12 (any context) schedules a "records available" notice; called
//   in interrupt context with interrupts masked it is only noted. Requests 4
//   and 5 (the power thread) suspend and resume the ring: the recorder sees
//   it enabled only while the host enabled it and the core is awake; a
//   resume sends a noted notice, or one for a ring at its low water.
// - The endpoint handler runs in the mailbox interrupt, never waits and
//   leaves every message queued for the event source, which runs on the
//   workloop: it describes the ring, enables it, moves the read index, sets
//   the filter, then sends the notice. Host input is checked there; a bad
//   index or an unknown command is logged and ignored.
#include <stdlib.h>
#include <string.h>

#include "ziv/interrupts.h"
#include "ziv/ktr.h"
#include "ziv/mbi.h"
#include "ziv/syslog.h"
#include "ziv/vm.h"
#include "ziv/workloop.h"

namespace {

constexpr uint32_t kRoute0 = 0;
constexpr uint32_t kControlSlots = 1;
constexpr uint64_t kRingAlignment = 4096;
constexpr uint32_t kLogWarning = 22;
constexpr uint32_t kTypeShift = 52;
constexpr uint64_t kIndexMask = 0xFFFFFF;
constexpr uint32_t kReadIndexShift = 24;
constexpr uint32_t kTimeTypeShift = 32;
constexpr uint64_t kTimeTypeMask = 0xFFFFF;
constexpr uint64_t kFilterValueMask = 0xFFFF;
constexpr uint64_t kFilterOn = 1ull << 16;
constexpr uint64_t kFilterEveryValue = 1ull << 17;

struct ktr_mbi {
    _ziv_device base;
    KtrState* state = nullptr;
    uint8_t started = 0;
    uint8_t host_enabled = 0;  // the host's last enable command
    uint8_t awake = 0;         // between request 5 and request 4
    uint8_t notice_pending = 0;
    uint32_t endpoint = 0;
    uint64_t ring_bytes = 0;
    _ziv_eventsource source = {};
};

ktr_mbi* as_ktr(_ziv_device* device) { return reinterpret_cast<ktr_mbi*>(device); }
uint32_t command_of(uint64_t message) { return static_cast<uint32_t>(message >> kTypeShift) & 0xF; }
uint64_t typed(uint32_t type, uint64_t fields) { return static_cast<uint64_t>(type) << kTypeShift | fields; }

void warn_ignored(const char* what, uint64_t message) {
    _ziv_log(kLogWarning, "dev_ktr_mbi", __LINE__, "ktr: %s 0x%llx ignored", what,
             static_cast<unsigned long long>(message));
}

// ---- the recorder's view ----

void apply_enabled(ktr_mbi* k) {
    __atomic_store_n(&k->state->enabled, (k->host_enabled && k->awake) ? 1 : 0, __ATOMIC_RELEASE);
}

// ---- messages to the host ----

ziv_status_t send(ktr_mbi* k, uint64_t message) {
    return ZIV_mbi_endpoint_send_msg(k->endpoint, message, ZIV_MBI_WAIT_FOREVER);
}

void describe_ring(ktr_mbi* k) {
    KtrState* s = k->state;
    uint64_t physical = 0;
    ZIV_vm_virt_to_phys(reinterpret_cast<uint64_t>(s->ring), &physical);
    send(k, ZIV_syslog_buffer_message(physical, k->ring_bytes));
    send(k, typed(ZIV_KTR_MSG_GEOMETRY, s->capacity | (s->time_type & kTimeTypeMask) << kTimeTypeShift));
}

uint64_t available_notice(const KtrState* s) {
    uint64_t write = __atomic_load_n(&s->write_index, __ATOMIC_ACQUIRE);
    uint64_t read = __atomic_load_n(&s->read_index, __ATOMIC_ACQUIRE);
    return typed(ZIV_KTR_MSG_AVAILABLE, write | read << kReadIndexShift);
}

// Only a host that serves the endpoint and reads the ring is told: a wait
// for the endpoint's start would hold the whole endpoint workloop.
void send_notice(ktr_mbi* k) {
    if (!__atomic_exchange_n(&k->notice_pending, 0, __ATOMIC_ACQ_REL)) return;
    if (!k->state->enabled || ZIV_mbi_endpoint_is_active(k->endpoint) != ZIV_ST_OK) return;
    send(k, available_notice(k->state));
}

// ---- host commands ----

// The new read index must name a slot of the ring between the read index
// and the write index: anything else would hand unread or unwritten slots
// to the recorder.
bool consumable(const KtrState* s, uint64_t index) {
    if (index >= s->capacity) return false;
    uint32_t read = __atomic_load_n(&s->read_index, __ATOMIC_ACQUIRE);
    uint32_t write = __atomic_load_n(&s->write_index, __ATOMIC_ACQUIRE);
    uint32_t unread = (write + s->capacity - read) % s->capacity;
    uint32_t step = (static_cast<uint32_t>(index) + s->capacity - read) % s->capacity;
    return step <= unread;
}

void consume(ktr_mbi* k, uint64_t message) {
    uint64_t index = message & kIndexMask;
    if (!consumable(k->state, index)) return warn_ignored("consumed index out of the ring", message);
    __atomic_store_n(&k->state->read_index, static_cast<uint32_t>(index), __ATOMIC_RELEASE);
}

void set_filter(ktr_mbi* k, uint64_t message) {
    uint8_t* filter = k->state->filter;
    bool on = (message & kFilterOn) != 0;
    if (message & kFilterEveryValue) {
        memset(filter, on ? 0xFF : 0, ZIV_KTR_FILTER_BYTES);
        return;
    }
    uint32_t value = static_cast<uint32_t>(message & kFilterValueMask);
    uint8_t bit = static_cast<uint8_t>(1u << (value & 7));
    if (on) __atomic_fetch_or(&filter[value >> 3], bit, __ATOMIC_RELEASE);
    else __atomic_fetch_and(&filter[value >> 3], static_cast<uint8_t>(~bit), __ATOMIC_RELEASE);
}

void take(ktr_mbi* k, uint64_t message) {
    switch (command_of(message)) {
        case ZIV_KTR_HOST_ATTACH:
            describe_ring(k);
            k->notice_pending = 1;
            return;
        case ZIV_KTR_HOST_ENABLE:
            k->host_enabled = message & 1;
            apply_enabled(k);
            k->notice_pending = 1;
            return;
        case ZIV_KTR_HOST_CONSUMED: return consume(k, message);
        case ZIV_KTR_HOST_FILTER: return set_filter(k, message);
        default: return warn_ignored("unknown host command", message);
    }
}

uint32_t serve(void* context) {
    auto* k = static_cast<ktr_mbi*>(context);
    uint64_t message = 0;
    while (ZIV_mbi_endpoint_receive_msg(k->endpoint, &message, 0) == ZIV_ST_OK) take(k, message);
    send_notice(k);
    return 0;
}

uint32_t on_endpoint_message(void* context, uint64_t) {
    ZIV_eventsource_signal(&static_cast<ktr_mbi*>(context)->source);
    return 0;
}

// ---- control ----

ziv_status_t allocate(ktr_mbi* k, _ziv_ktr_event** ring, uint8_t** filter) {
    k->ring_bytes = ZIV_ktr_ring_bytes(k->state->capacity);
    *ring = static_cast<_ziv_ktr_event*>(aligned_alloc(kRingAlignment, k->ring_bytes));
    *filter = static_cast<uint8_t*>(malloc(ZIV_KTR_FILTER_BYTES));
    if (*ring == nullptr || *filter == nullptr) {
        // The caller frees what it is handed back on failure: hand back nothing.
        free(*ring);
        free(*filter);
        *ring = nullptr;
        *filter = nullptr;
        return ZIV_ST_NO_MEMORY;
    }
    memset(*ring, 0, k->ring_bytes);
    memset(*filter, 0xFF, ZIV_KTR_FILTER_BYTES);
    return ZIV_ST_OK;
}

ziv_status_t attach_endpoint(ktr_mbi* k) {
    _ziv_workloop* workloop = ZIV_mbi_endpoint_workloop();
    if (workloop == nullptr) return ZIV_ST_NOT_AVAILABLE;
    ZIV_eventsource_init(&k->source, serve, k);
    ziv_status_t status = ZIV_workloop_add(workloop, &k->source);
    if (status != ZIV_ST_OK) return status;
    ZIV_eventsource_set_enabled(&k->source, 1);
    status = ZIV_mbi_endpoint_attach(k->endpoint, on_endpoint_message, k);
    if (status != ZIV_ST_OK) ZIV_workloop_remove(workloop, &k->source);
    return status;
}

bool capacity_fits(const KtrState* s) { return s->capacity >= 2 && s->capacity <= ZIV_KTR_MAX_CAPACITY; }

ziv_status_t start(ktr_mbi* k, KtrState* state, uint8_t** filter_field) {
    if (k->started) return ZIV_ST_ALREADY_EXISTS;
    if (state == nullptr || filter_field == nullptr || !capacity_fits(state)) return ZIV_ST_INVALID_PARAMETER;
    k->state = state;
    k->endpoint = ZIV_MBI_ENDPOINT_ID(kRoute0, ZIV_KTR_ENDPOINT);
    k->awake = 1;
    _ziv_ktr_event* ring = nullptr;
    uint8_t* filter = nullptr;
    ziv_status_t status = allocate(k, &ring, &filter);
    if (status == ZIV_ST_OK) status = attach_endpoint(k);
    if (status != ZIV_ST_OK) {
        free(ring);
        free(filter);
        return status;
    }
    __atomic_store_n(filter_field, filter, __ATOMIC_RELEASE);
    __atomic_store_n(&state->ring, ring, __ATOMIC_RELEASE);
    k->started = 1;
    return ZIV_ST_OK;
}

// Signalling the workloop is not safe with interrupts masked in an
// interrupt handler: such a request is only noted, and goes out with the
// next notice or the next wake.
void wake_host(ktr_mbi* k) {
    __atomic_store_n(&k->notice_pending, 1, __ATOMIC_RELEASE);
    if (!ZIV_arch_in_thread_context() && !ZIV_are_interrupts_enabled()) return;
    ZIV_eventsource_signal(&k->source);
}

// The ring as full as the recorder's own wake finds it.
bool at_low_water(const KtrState* s) {
    uint32_t read = __atomic_load_n(&s->read_index, __ATOMIC_ACQUIRE);
    uint32_t write = __atomic_load_n(&s->write_index, __ATOMIC_ACQUIRE);
    uint32_t free_slots = (read + s->capacity - write - 1) % s->capacity;
    return free_slots <= s->threshold;
}

// The core sleeps whenever it idles: a wake tells the host only what it
// would have been told awake (a noted request, or a ring at its low water).
void set_awake(ktr_mbi* k, bool awake) {
    k->awake = awake;
    apply_enabled(k);
    if (!awake) return;
    if (__atomic_load_n(&k->notice_pending, __ATOMIC_ACQUIRE) || at_low_water(k->state)) wake_host(k);
}

ziv_status_t control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    ktr_mbi* k = as_ktr(device);
    if (op == ZIV_DEV_START) return start(k, reinterpret_cast<KtrState*>(argument), static_cast<uint8_t**>(out));
    if (op == ZIV_DEV_GET_METHOD) return ZIV_device_get_method(device, kControlSlots, argument, out);
    if (op == ZIV_DEV_STOP || op == ZIV_DEV_RESTART) return ZIV_ST_OK;
    if (!k->started) return ZIV_ST_NOT_ACTIVE;
    switch (op) {
        case ZIV_KTR_OP_WAKE_HOST: wake_host(k); return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE: set_awake(k, false); return ZIV_ST_OK;
        case ZIV_DEV_RESUME: set_awake(k, true); return ZIV_ST_OK;
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_ktr_mbi_dispatch[kControlSlots] = {
    ZIV_METHOD(&control),
};

}  // extern "C"

namespace {
ktr_mbi s_ktr = {.base = {ZIV_dev_ktr_mbi_dispatch, {}}};
}  // namespace

extern "C" {
_ziv_device* const ZIV_dev_ktr_mbi = &s_ktr.base;

uint64_t ZIV_ktr_ring_bytes(uint32_t capacity) {
    return (static_cast<uint64_t>(capacity) * ZIV_KTR_RECORD_BYTES + kRingAlignment - 1) & ~(kRingAlignment - 1);
}

}  // extern "C"
