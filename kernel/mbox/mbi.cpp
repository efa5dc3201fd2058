// Mailbox endpoint interface ("mbi"): numbered endpoints multiplexed over a
// route's inbox and outbox. The route's receive routine runs in the inbox
// interrupt and hands each message to the endpoint's interrupt-side handler
// or its receive queue; senders write to the outbox.
//
// Contract: attach, set-active and is-active never wait and may be called
// from any context. Send waits (thread context only) for the host to start
// the endpoint and for outbox room; receive waits for a queued message.
// Timeout 0 never waits, 0xFFFFFFFF waits forever, other values are
// microseconds. A message that finds its receive queue full is dropped and
// counted, with one log line per run of drops; a received message under an
// unknown format names no endpoint and is dropped.
#include "mbox/mailbox.h"
#include "sched/sched.h"
#include "time/timebase.h"
#include "ziv/interrupts.h"
#include "ziv/lock.h"
#include "ziv/mbi.h"
#include "ziv/syslog.h"
#include "ziv/timer.h"

namespace {

constexpr uint32_t kReceiveBatch = 8;
constexpr uint64_t kEndpointInTopByte = 56;
constexpr uint64_t kPayloadBits64 = 0x00FFFFFFFFFFFFFFull;
constexpr ziv_status_t kFifoEmpty = 0x80000005u;
constexpr uint64_t kDirectionBits = 0x3;
constexpr uint32_t kLogError = 2;

// Serialises handler calls and queue appends of the receive routine
// against receivers.
_ziv_spinlock s_endpoint_lock = ZIV_SPINLOCK_INITIALIZER;

struct held_endpoint_lock {
    ziv_status_t token;
    held_endpoint_lock() : token(ZIV_spinlock_lock(&s_endpoint_lock)) {}
    ~held_endpoint_lock() {
        if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&s_endpoint_lock);
    }
};

uint32_t route_index_of(uint32_t endpoint) { return (endpoint >> 8) & 0x7; }
uint32_t number_of(uint32_t endpoint) { return endpoint & 0xFF; }
bool is_64bit_format(uint32_t format) {
    return format == ZIV_MAILBOX_FORMAT_64 || format == ZIV_MAILBOX_FORMAT_64_B || format == ZIV_MAILBOX_FORMAT_64_C;
}
bool is_active(const _ziv_mbi_route* route) {
    return (__atomic_load_n(&route->flags, __ATOMIC_ACQUIRE) & ZIV_MBI_ROUTE_ACTIVE) != 0;
}
bool is_started(const _ziv_mbi_endpoint* record) {
    return (__atomic_load_n(&record->flags, __ATOMIC_ACQUIRE) & ZIV_MBI_EP_STARTED) != 0;
}
uint64_t now_us() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

// Route slot and record of an endpoint identifier. The identifier's route
// bits cannot name a slot beyond the eight, but a configuration with fewer
// slots may exist.
ziv_status_t find_route(uint32_t endpoint, _ziv_mbi_route** route) {
    uint32_t index = route_index_of(endpoint);
    if (index >= ZIV_MBI_ROUTE_SLOTS) return ZIV_ST_NOT_FOUND;
    *route = _ziv_mbi_routes[index];
    return *route ? ZIV_ST_OK : ZIV_ST_NOT_AVAILABLE;
}

ziv_status_t find_record(uint32_t endpoint, bool needs_active, _ziv_mbi_route** route, _ziv_mbi_endpoint** record) {
    ziv_status_t status = find_route(endpoint, route);
    if (status != ZIV_ST_OK) return status;
    if (needs_active && !is_active(*route)) return ZIV_ST_NOT_ACTIVE;
    *record = _ziv_mbi_route_endpoint(*route, number_of(endpoint));
    return *record ? ZIV_ST_OK : ZIV_ST_NOT_FOUND;
}

void record_history(_ziv_mbi_route* route, uint32_t number, uint64_t payload, uint64_t direction) {
    _ziv_mbi_history* history = route->history;
    if (history == nullptr || history->capacity == 0) return;
    uint32_t n = __atomic_fetch_add(&history->counter, 1, __ATOMIC_RELAXED);
    _ziv_mbi_history_entry& e = history->entries[n % history->capacity];
    e.endpoint = number;
    e.payload = payload;
    e.ticks = (ziv_timebase_ticks() & ~kDirectionBits) | direction;
}

// ---- receive routine (inbox interrupt) ----

struct received {
    uint32_t number;
    uint64_t payload;
};

bool decode(uint32_t format, const _ziv_mailbox_pair& pair, received* out) {
    if (is_64bit_format(format)) {
        *out = {static_cast<uint32_t>(pair.word0 >> kEndpointInTopByte), pair.word0 & kPayloadBits64};
        return true;
    }
    if (format == ZIV_MAILBOX_FORMAT_128) {
        *out = {static_cast<uint32_t>(pair.word1 & 0xFFFFFFFFu), pair.word0};
        return true;
    }
    return false;
}

// A host that keeps to its protocol never fills a queue (its commands wait
// for their answers, and doorbells are taken at the handlers); only a flood
// does, and a flood must not stop the firmware. So a full queue drops the
// message and counts it. A run of drops ends when a message finds room
// again; only its first drop is logged, so a flood cannot flood the log as
// well. Called under the endpoint spinlock: the count to log, or 0.
uint32_t queue_or_drop(_ziv_mbi_endpoint* record, uint64_t payload) {
    if (ZIV_queue_try_add(&record->queue, &payload) == ZIV_ST_OK) {
        record->drop_logged = 0;
        return 0;
    }
    __atomic_fetch_or(&record->flags, ZIV_MBI_EP_OVERFLOWED, __ATOMIC_RELAXED);
    ++record->dropped;
    if (record->drop_logged) return 0;
    record->drop_logged = 1;
    return record->dropped;
}

void deliver(_ziv_mbi_route* route, const received& m) {
    record_history(route, m.number, m.payload, ZIV_MBI_HISTORY_RECEIVED);
    _ziv_mbi_endpoint* record = _ziv_mbi_route_endpoint(route, m.number);
    if (record == nullptr) {
        __atomic_fetch_or(&route->flags, ZIV_MBI_ROUTE_UNKNOWN_ENDPOINT, __ATOMIC_RELAXED);
        return;
    }
    uint32_t dropped;
    {
        held_endpoint_lock lock;
        if (record->handler != nullptr && record->handler(record->handler_context, m.payload) != 0) return;
        dropped = queue_or_drop(record, m.payload);
    }
    if (dropped != 0)
        _ziv_log(kLogError, "mbi", __LINE__, "MBI queue overflow:%s: 0x%llx dropped, %u so far", record->name,
                 static_cast<unsigned long long>(m.payload), dropped);
}

// At most one batch per interrupt: the receive interrupt stays pending
// while messages wait, so the rest follow at once.
void route_receive(void* context) {
    auto* route = static_cast<_ziv_mbi_route*>(context);
    _ziv_mailbox_pair pairs[kReceiveBatch];
    uint32_t count = kReceiveBatch;
    ziv_status_t status = ZIV_DEVICE_METHOD(route->inbox, ZIV_MAILBOX_RECEIVE_MANY, ziv_mailbox_receive_many_t)(
        route->inbox, pairs, &count);
    if (status == kFifoEmpty) count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        received m;
        if (decode(route->message_format, pairs[i], &m)) deliver(route, m);
    }
    ZIV_DEVICE_CONTROL(route->inbox, ZIV_MAILBOX_OP_RECEIVE_INTERRUPT, 1, nullptr);
}

// ---- send ----

// Elapsed microseconds since `start`, as the remaining timeout; 0 when none
// remains. Forever stays forever.
int64_t remaining_of(int64_t timeout_us, uint64_t start) {
    if (timeout_us == ZIV_MBI_WAIT_FOREVER) return timeout_us;
    int64_t left = timeout_us - static_cast<int64_t>(now_us() - start);
    return left > 0 ? left : 0;
}

void wake_record_waiters(void* record) { _ziv_thread_wake_waiters(record); }

// Blocks the caller with the record as its wait object until set-active
// (or the one-shot timer) wakes it. The started bit is checked under the
// scheduler spinlock, which set-active's wake-up also takes: a start
// between the check and the block cannot be missed.
void wait_on_record(_ziv_mbi_endpoint* record, int64_t remaining_us) {
    _ziv_timer_call timer{};
    bool timed = remaining_us != ZIV_MBI_WAIT_FOREVER;
    if (timed) {
        timer.callback = wake_record_waiters;
        timer.argument = record;
        ZIV_timer_call_after(&timer, static_cast<uint64_t>(remaining_us));
    }
    ziv_status_t token = ziv_sched_lock();
    if (is_started(record)) {
        ziv_sched_unlock(token);
    } else {
        ziv_block_on_object(record, token);
    }
    if (timed) ZIV_timer_cancel(&timer);
}

ziv_status_t wait_until_started(_ziv_mbi_endpoint* record, int64_t timeout_us, uint64_t start) {
    while (!is_started(record)) {
        int64_t remaining = remaining_of(timeout_us, start);
        if (remaining == 0) return ZIV_ST_NOT_ACTIVE;
        wait_on_record(record, remaining);
    }
    return ZIV_ST_OK;
}

ziv_status_t build_message(uint32_t format, uint32_t number, uint64_t payload, _ziv_mailbox_message* out) {
    if (is_64bit_format(format)) {
        *out = {(payload & kPayloadBits64) | (static_cast<uint64_t>(number) << kEndpointInTopByte), 0};
        return ZIV_ST_OK;
    }
    if (format == ZIV_MAILBOX_FORMAT_128) {
        *out = {payload, number};
        return ZIV_ST_OK;
    }
    return ZIV_ST_DEVICE_FAULT;
}

// ---- receive ----

ziv_status_t receive_within(_ziv_queue* queue, uint64_t* payload, int64_t timeout_us) {
    uint64_t start = now_us();
    for (;;) {
        if (ZIV_queue_try_remove(queue, payload) == ZIV_ST_OK) {
            if (!ZIV_queue_empty(queue)) ZIV_semaphore_signal(&queue->data);
            return ZIV_ST_OK;
        }
        int64_t remaining = remaining_of(timeout_us, start);
        if (remaining == 0) return ZIV_ST_TIMEOUT;
        ziv_status_t status = ZIV_semaphore_wait_timeout(&queue->data, remaining);
        if (status != ZIV_ST_OK && status != ZIV_ST_TIMEOUT) return status;
    }
}

}  // namespace

extern "C" {

ziv_status_t ZIV_mbi_endpoint_attach(uint32_t endpoint, ziv_mbi_handler_t handler, void* context) {
    _ziv_mbi_route* route;
    _ziv_mbi_endpoint* record;
    ziv_status_t status = find_record(endpoint, false, &route, &record);
    if (status != ZIV_ST_OK) return status;
    held_endpoint_lock lock;
    record->handler_context = context;
    record->handler = handler;
    return ZIV_ST_OK;
}

ziv_status_t ZIV_mbi_endpoint_set_active(uint32_t endpoint) {
    _ziv_mbi_route* route;
    _ziv_mbi_endpoint* record;
    ziv_status_t status = find_record(endpoint, false, &route, &record);
    if (status != ZIV_ST_OK) return status;
    __atomic_fetch_or(&record->flags, ZIV_MBI_EP_STARTED, __ATOMIC_RELEASE);
    _ziv_thread_wake_waiters(record);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_mbi_endpoint_is_active(uint32_t endpoint) {
    _ziv_mbi_route* route;
    _ziv_mbi_endpoint* record;
    if (find_record(endpoint, false, &route, &record) != ZIV_ST_OK) return ZIV_ST_NOT_ACTIVE;
    return is_started(record) ? ZIV_ST_OK : ZIV_ST_NOT_ACTIVE;
}

ziv_status_t ZIV_mbi_endpoint_send_msg(uint32_t endpoint, uint64_t payload, int64_t timeout_us) {
    _ziv_mbi_route* route;
    _ziv_mbi_endpoint* record;
    ziv_status_t status = find_record(endpoint, true, &route, &record);
    if (status != ZIV_ST_OK) return status;
    if (timeout_us != 0 && !_ziv_thread_may_block()) return ZIV_ST_INVALID_PARAMETER;
    uint64_t start = now_us();
    if (!is_started(record)) {
        if (timeout_us == 0) return ZIV_ST_NOT_ACTIVE;
        status = wait_until_started(record, timeout_us, start);
        if (status != ZIV_ST_OK) return status;
    }
    _ziv_mailbox_message message;
    status = build_message(route->message_format, number_of(endpoint), payload, &message);
    if (status != ZIV_ST_OK) return status;
    int64_t remaining = timeout_us == 0 ? 0 : remaining_of(timeout_us, start);
    status = ZIV_DEVICE_METHOD(route->outbox, ZIV_MAILBOX_SEND, ziv_mailbox_send_t)(route->outbox, &message, remaining);
    if (status == ZIV_ST_OK) record_history(route, number_of(endpoint), payload, ZIV_MBI_HISTORY_SENT);
    return status;
}

ziv_status_t ZIV_mbi_endpoint_receive_msg(uint32_t endpoint, uint64_t* payload, int64_t timeout_us) {
    _ziv_mbi_route* route;
    _ziv_mbi_endpoint* record;
    ziv_status_t status = find_record(endpoint, true, &route, &record);
    if (status != ZIV_ST_OK) return status;
    if (payload == nullptr) return ZIV_ST_INVALID_PARAMETER;
    // A delivery in progress finishes before we look at the queue.
    { held_endpoint_lock pass; }
    if (timeout_us == 0 || !_ziv_thread_may_block()) return ZIV_queue_try_remove(&record->queue, payload);
    if (timeout_us == ZIV_MBI_WAIT_FOREVER) return ZIV_queue_remove(&record->queue, payload);
    return receive_within(&record->queue, payload, timeout_us);
}

ziv_status_t _ziv_mbi_route_set_enabled(uint32_t route_index, uint32_t enable) {
    if (route_index >= ZIV_MBI_ROUTE_SLOTS) return ZIV_ST_NOT_FOUND;
    _ziv_mbi_route* route = _ziv_mbi_routes[route_index];
    if (route == nullptr) return ZIV_ST_NOT_AVAILABLE;
    if (!enable) {
        __atomic_fetch_and(&route->flags, ~ZIV_MBI_ROUTE_ACTIVE, __ATOMIC_SEQ_CST);
        ZIV_DEVICE_CONTROL(route->inbox, ZIV_DEV_STOP, 0, nullptr);
        ZIV_DEVICE_CONTROL(route->outbox, ZIV_DEV_STOP, 0, nullptr);
        return ZIV_ST_OK;
    }
    ZIV_DEVICE_CONTROL(route->inbox, ZIV_DEV_START, 0, nullptr);
    ZIV_DEVICE_CONTROL(route->outbox, ZIV_DEV_START, 0, nullptr);
    ziv_status_t status = ZIV_DEVICE_METHOD(route->inbox, ZIV_MAILBOX_ATTACH_RECEIVE, ziv_mailbox_attach_t)(
        route->inbox, route_receive, route);
    if (status != ZIV_ST_OK) return status;
    status = ZIV_DEVICE_CONTROL(route->inbox, ZIV_MAILBOX_OP_ENABLE, 1, nullptr);
    if (status != ZIV_ST_OK) return status;
    __atomic_fetch_or(&route->flags, ZIV_MBI_ROUTE_ACTIVE, __ATOMIC_SEQ_CST);
    return ZIV_DEVICE_CONTROL(route->inbox, ZIV_MAILBOX_OP_RECEIVE_INTERRUPT, 1, nullptr);
}

}  // extern "C"
