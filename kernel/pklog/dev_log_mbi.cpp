// Log transport on endpoint 8: announces a sink's ready buffers to the host
// and frees them when the host has consumed them.
//
// Contract. Start and register are for threads; register runs gated on
// "ziv_ep_work" and waits for the host to start the endpoint. Announce may
// come from any thread: it counts one pending announcement and signals the
// transport's event source. Drain waits (outside the gate, so the action
// that frees buffers keeps running) until nothing announced is outstanding.
// The action runs on "ziv_ep_work": one message sent or received per run.
// Host input is checked: an unknown sink, a region page that cannot be
// host memory, or a consumed offset past the buffers is logged and ignored;
// a region that cannot be registered or assumed stops the core.
#include <stdlib.h>

#include "pklog/pklog_internal.h"
#include "ziv/mbi.h"
#include "ziv/syslog.h"

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint32_t kLogError = 22;

_ziv_log_mbi_device* device_of(_ziv_device* device) { return reinterpret_cast<_ziv_log_mbi_device*>(device); }
uint32_t type_of(uint64_t payload) { return static_cast<uint32_t>(payload >> ZIV_LOG_MBI_TYPE_SHIFT) & 0xF; }
uint32_t sink_of(uint64_t payload) { return static_cast<uint32_t>(payload >> ZIV_LOG_MBI_SINK_SHIFT) & 0xF; }

uint32_t on_endpoint_message(void* context, uint64_t) {
    ZIV_eventsource_signal(&static_cast<_ziv_log_mbi_device*>(context)->source);
    return 0;
}

bool take_announcement(_ziv_log_sink* sink) {
    uint32_t* counter = sink->pending_announcements;
    uint32_t n = __atomic_load_n(counter, __ATOMIC_ACQUIRE);
    while (n != 0)
        if (__atomic_compare_exchange_n(counter, &n, n - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return true;
    return false;
}

// The oldest ready buffer: the first after the current one in ring order.
_ziv_log_buffer* first_ready(_ziv_log_sink* sink) {
    for (uint32_t i = 1; i <= sink->buffer_count; ++i) {
        _ziv_log_buffer* b = &sink->buffers[(sink->current + i) % sink->buffer_count];
        if (b->ready && !b->in_flight) return b;
    }
    return nullptr;
}

// Sends one announced buffer; true when a message went out.
bool send_announced(_ziv_log_mbi_device* dev, _ziv_log_sink* sink) {
    if (!sink->pending_announcements || !take_announcement(sink)) return false;
    _ziv_log_buffer* b = first_ready(sink);
    if (!b) {
        pklog::buffers_changed(sink);  // a drain may be waiting for the count
        return false;
    }
    b->ready = 0;
    b->in_flight = 1;
    uint64_t message = ZIV_log_mbi_message(ZIV_LOG_MBI_MSG_BUFFER, sink->sink_index, b->base - sink->region, b->used);
    ziv_status_t status = ZIV_mbi_endpoint_send_msg(dev->endpoint, message, ZIV_MBI_WAIT_FOREVER);
    if (status == ZIV_ST_OK) return true;
    // Not sent: the buffer stays ready and counted, for the next signal.
    b->in_flight = 0;
    b->ready = 1;
    __atomic_fetch_add(sink->pending_announcements, 1, __ATOMIC_ACQ_REL);
    _ziv_log(kLogError, "dev_log_mbi", __LINE__, "log mbi: announce failed %x", status);
    return false;
}

bool announce_one(_ziv_log_mbi_device* dev) {
    if (dev->stop_announcements) return false;
    for (uint32_t i = 0; i < dev->sink_count; ++i)
        if (send_announced(dev, dev->sinks[i])) return true;
    return false;
}

void consumed(_ziv_log_sink* sink, uint64_t payload) {
    uint64_t offset = payload & 0xFFFFFFFFull;
    uint32_t i = 0;
    for (uint64_t start = 0; i < sink->buffer_count && start < offset; ++i) start += sink->buffers[i].capacity;
    if (i >= sink->buffer_count || !sink->buffers[i].in_flight) {
        _ziv_log(kLogError, "dev_log_mbi", __LINE__, "log mbi: consumed offset %llx is no buffer in flight",
                 static_cast<unsigned long long>(offset));
        return;
    }
    sink->buffers[i].used = 0;
    __atomic_store_n(&sink->buffers[i].in_flight, 0, __ATOMIC_RELEASE);
    pklog::buffers_changed(sink);
}

void map_region(_ziv_log_sink* sink, uint64_t payload) {
    uint64_t page = payload & ZIV_LOG_MBI_PAGE_MASK;
    uint64_t size = (sink->region_size + kPage - 1) / kPage * kPage;
    // A region outside DRAM is refused here, before anything maps or
    // writes it (the first flush would fault on it).
    ziv_status_t checked = ZIV_mc_check_host_range(page << 12, size);
    if (checked != ZIV_ST_OK) {
        _ziv_log(kLogError, "dev_log_mbi", __LINE__, "log mbi: region page %llx refused %x",
                 static_cast<unsigned long long>(page), checked);
        return;
    }
    uint64_t mapped = 0;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    ziv_status_t status = ZIV_mc_register_remote(page << 12, size, &mapped, &cookie, 0);
    if (status != ZIV_ST_OK) ZIV_abort("log mbi: !mc reg %x", status);
    status = ZIV_mc_assume(cookie);
    if (status != ZIV_ST_OK) ZIV_abort("log mbi: !mc assume %x", status);
    status = pklog::sink_init_region(sink, mapped, cookie, page);
    if (status == ZIV_ST_OK) return;
    ZIV_mc_release(cookie, 0);
    ZIV_mc_unregister(cookie);
    _ziv_log(kLogError, "dev_log_mbi", __LINE__, "log mbi: sink set-up failed %x", status);
}

void region_granted(_ziv_log_sink* sink, uint64_t payload) {
    if (!sink->region) map_region(sink, payload);
    _ziv_thread_wake_waiters(sink);
}

void handle(_ziv_log_mbi_device* dev, uint64_t payload) {
    uint32_t index = sink_of(payload);
    if (index >= dev->sink_count) {
        _ziv_log(kLogError, "dev_log_mbi", __LINE__, "log mbi: no sink %u", index);
        return;
    }
    _ziv_log_sink* sink = dev->sinks[index];
    switch (type_of(payload)) {
        case ZIV_LOG_MBI_MSG_BUFFER:
            if (sink->buffers) consumed(sink, payload);
            return;
        case ZIV_LOG_MBI_MSG_REGISTER: region_granted(sink, payload); return;
        default: return;
    }
}

uint32_t transport_action(void* context) {
    _ziv_log_mbi_device* dev = static_cast<_ziv_log_mbi_device*>(context);
    if (announce_one(dev)) return 1;
    uint64_t payload = 0;
    if (ZIV_mbi_endpoint_receive_msg(dev->endpoint, &payload, 0) != ZIV_ST_OK) return 0;
    handle(dev, payload);
    return 1;
}

ziv_status_t start(_ziv_log_mbi_device* dev) {
    if (dev->max_sinks > ZIV_LOG_MBI_MAX_SINKS) return ZIV_ST_INVALID_PARAMETER;
    _ziv_workloop* workloop = ZIV_mbi_endpoint_workloop();
    if (!workloop) return ZIV_ST_NOT_AVAILABLE;
    if (!dev->sinks) {
        dev->sinks = static_cast<_ziv_log_sink**>(calloc(dev->max_sinks ? dev->max_sinks : 1, sizeof(_ziv_log_sink*)));
        if (!dev->sinks) return ZIV_ST_NO_MEMORY;
    }
    ZIV_eventsource_init(&dev->source, transport_action, dev);
    ziv_status_t status = ZIV_workloop_add(workloop, &dev->source);
    if (status == ZIV_ST_OK) status = ZIV_mbi_endpoint_attach(dev->endpoint, on_endpoint_message, dev);
    if (status != ZIV_ST_OK) return status;
    ZIV_eventsource_set_enabled(&dev->source, 1);
    ZIV_eventsource_signal(&dev->source);
    return ZIV_ST_OK;
}

struct Register {
    _ziv_log_mbi_device* dev;
    _ziv_log_sink* sink;
};

uint32_t register_gated(void* argument) {
    Register* r = static_cast<Register*>(argument);
    _ziv_log_mbi_device* dev = r->dev;
    _ziv_log_sink* sink = r->sink;
    if (dev->sink_count >= dev->max_sinks) return ZIV_ST_FULL;
    if (sink->region_size > ZIV_LOG_MBI_BYTES_MASK) return ZIV_ST_INVALID_PARAMETER;
    sink->pending_announcements = static_cast<uint32_t*>(calloc(1, sizeof(uint32_t)));
    if (!sink->pending_announcements) return ZIV_ST_NO_MEMORY;
    sink->transport = dev;
    sink->sink_index = dev->sink_count;
    dev->sinks[dev->sink_count++] = sink;
    uint64_t page = sink->region ? sink->region_page : 0;
    uint64_t message = ZIV_log_mbi_message(ZIV_LOG_MBI_MSG_REGISTER, sink->sink_index, page, sink->region_size);
    return ZIV_mbi_endpoint_send_msg(dev->endpoint, message, ZIV_MBI_WAIT_FOREVER);
}

ziv_status_t register_sink(_ziv_log_mbi_device* dev, _ziv_log_sink* sink) {
    _ziv_workloop* workloop = ZIV_mbi_endpoint_workloop();
    if (!sink || !dev->sinks || !workloop) return ZIV_ST_INVALID_PARAMETER;
    Register r{dev, sink};
    return ZIV_workloop_run_gated(workloop, register_gated, &r);
}

ziv_status_t announce(_ziv_log_mbi_device* dev, _ziv_log_sink* sink) {
    if (!sink || !sink->pending_announcements) return ZIV_ST_INVALID_PARAMETER;
    __atomic_fetch_add(sink->pending_announcements, 1, __ATOMIC_ACQ_REL);
    ZIV_eventsource_signal(&dev->source);
    return ZIV_ST_OK;
}

bool in_flight(const _ziv_log_sink* sink) {
    for (uint32_t i = 0; i < sink->buffer_count; ++i)
        if (__atomic_load_n(&sink->buffers[i].in_flight, __ATOMIC_ACQUIRE)) return true;
    return false;
}

ziv_status_t drain(_ziv_log_sink* sink) {
    if (!sink || !sink->pending_announcements) return ZIV_ST_INVALID_PARAMETER;
    ziv_wait_on_object(&sink->buffer_free,
                       [sink] { return pklog::pending_announcements(sink) == 0 && !in_flight(sink); });
    return ZIV_ST_OK;
}

ziv_status_t control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_log_mbi_device* dev = device_of(device);
    _ziv_log_sink* sink = reinterpret_cast<_ziv_log_sink*>(argument);
    switch (op) {
        case ZIV_DEV_START: return start(dev);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_LOG_MBI_OP_DRAIN: return drain(sink);
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_LOG_MBI_SLOTS, argument, out);
        case ZIV_LOG_MBI_OP_ANNOUNCE: return announce(dev, sink);
        case ZIV_LOG_MBI_OP_REGISTER: return register_sink(dev, sink);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_log_mbi_dispatch[ZIV_LOG_MBI_SLOTS] = {
    ZIV_METHOD(control),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
};

_ziv_log_mbi_device ZIV_dev_log_mbi = {
    {ZIV_dev_log_mbi_dispatch, {0, 0, 0}}, ZIV_LOG_MBI_ENDPOINT, 1, 0, {}, nullptr, 0};

}  // extern "C"
