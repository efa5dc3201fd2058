// The always-on image's pklog set-up, run once by its start on a thread.
//
// Contract. Blocks: first until the host has started endpoint 8 (looking
// once a second), then until the host has granted the sink's region. On
// return the channel `_ziv_pklog_channel_aon` logs into 30 buffers of the
// region, and the sink is paused. 0, or the first failing status of the
// workloop, the devices or the registration.
#include <stdlib.h>

#include "pklog/pklog_internal.h"
#include "ziv/mbi.h"
#include "ziv/syslog.h"

namespace {

constexpr uint8_t kRingKind = 2;
constexpr uint8_t kRingVersion = 1;
constexpr uint8_t kSourceId = 2;
constexpr uint8_t kSubsystemId = 1;
constexpr uint8_t kMinimumLevel = 2;
constexpr uint32_t kLogInfo = 6;

alignas(16) uint8_t s_workloop_stack[ZIV_PKLOG_WORKLOOP_STACK];
_ziv_workloop s_workloop;
alignas(8) uint8_t s_ring_block[ZIV_PKLOG_AON_RING_BYTES];

_ziv_mbi_endpoint* transport_endpoint() {
    _ziv_mbi_route* route = _ziv_mbi_routes[0];
    return route ? _ziv_mbi_route_endpoint(route, ZIV_LOG_MBI_ENDPOINT) : nullptr;
}

void wait_for_endpoint() {
    uint32_t endpoint = ZIV_MBI_ENDPOINT_ID(0, ZIV_LOG_MBI_ENDPOINT);
    while (ZIV_mbi_endpoint_is_active(endpoint) != ZIV_ST_OK) {
        _ziv_mbi_endpoint* record = transport_endpoint();
        _ziv_log(kLogInfo, "pklog_setup", __LINE__, "waiting for endpoint enable, routing=%x",
                 record ? record->flags : 0u);
        ZIV_scheduler_pause(ZIV_PKLOG_ENDPOINT_POLL_US);
    }
}

_ziv_pklog_ring* prepare_ring() {
    _ziv_pklog_ring* ring = reinterpret_cast<_ziv_pklog_ring*>(s_ring_block);
    ring->kind = kRingKind;
    ring->version = kRingVersion;
    ring->data_size = ZIV_PKLOG_AON_RING_BYTES - ZIV_PKLOG_RING_HEADER_BYTES;
    return ring;
}

void prepare_sink(_ziv_log_sink* sink) {
    *sink = _ziv_log_sink{};
    sink->region_size = ZIV_LOG_SINK_REGION_BYTES;
    sink->transport = &ZIV_dev_log_mbi;
    sink->cookie = ZIV_MC_INVALID_COOKIE;
}

void prepare_channel(_ziv_pklog_channel* channel) {
    *channel = _ziv_pklog_channel{};
    channel->ring = prepare_ring();
    channel->source_id = kSourceId;
    channel->subsystem_id = kSubsystemId;
    channel->minimum_level = kMinimumLevel;
    channel->flush_threshold = channel->ring->data_size / 2;
}

ziv_status_t start_devices() {
    ziv_status_t status = ZIV_workloop_init(&s_workloop, ZIV_PKLOG_WORKLOOP_NAME, s_workloop_stack,
                                            sizeof s_workloop_stack, ZIV_PKLOG_WORKLOOP_PRIORITY);
    if (status != ZIV_ST_OK) return status;
    status = ZIV_DEVICE_CONTROL(&ZIV_dev_log_mbi, ZIV_DEV_START, 0, nullptr);
    if (status != ZIV_ST_OK) return status;
    ZIV_dev_pklog.workloop = &s_workloop;
    return ZIV_DEVICE_CONTROL(&ZIV_dev_pklog, ZIV_DEV_START, 0, nullptr);
}

// The buffer table is rebuilt before the channel exists: a flush into the
// old table while it is freed would write into released memory.
ziv_status_t switch_to_host_buffers(_ziv_log_sink* sink) {
    sink->host_buffer_mode = 1;
    sink->busy = _ziv_pklog_busy_device;
    sink->planned_buffers = static_cast<uint32_t>((sink->region_size & ~3ull) / ZIV_LOG_SINK_BUFFER_DIVISOR);
    ziv_status_t status = ziv_pklog_reset_channel(sink);
    if (status != ZIV_ST_OK) return status;
    ZIV_dev_pklog.sink = sink;
    prepare_channel(&_ziv_pklog_channel_aon);
    return ZIV_DEVICE_CONTROL(&ZIV_dev_pklog, ZIV_PKLOG_OP_ADD_CHANNEL,
                              reinterpret_cast<uint64_t>(&_ziv_pklog_channel_aon), nullptr);
}

}  // namespace

extern "C" {

_ziv_log_sink _ziv_pklog_sink;
_ziv_pklog_channel _ziv_pklog_channel_aon;
_ziv_device* _ziv_pklog_busy_device;

ziv_status_t ZIV_pklog_setup(void) {
    wait_for_endpoint();
    ziv_status_t status = start_devices();
    if (status != ZIV_ST_OK) return status;
    _ziv_log_sink* sink = &_ziv_pklog_sink;
    prepare_sink(sink);
    status = ZIV_DEVICE_CONTROL(&ZIV_dev_log_mbi, ZIV_LOG_MBI_OP_REGISTER, reinterpret_cast<uint64_t>(sink), nullptr);
    if (status != ZIV_ST_OK) return status;
    // The flush thread is the last thing the region's set-up makes.
    ziv_wait_on_object(sink, [sink] { return __atomic_load_n(&sink->flush_thread, __ATOMIC_ACQUIRE) != nullptr; });
    status = switch_to_host_buffers(sink);
    if (status != ZIV_ST_OK) return status;
    ziv_pklog_set_paused(sink, 1);
    return ZIV_ST_OK;
}

}  // extern "C"
