// pklog device: the channel table and the flush action.
//
// Contract. Start and add-channel are for threads (add-channel runs gated
// on the device's workloop). A flush request (op 12) may come from any
// context: it sets the channel's request flag and signals the device's
// event source, except on a thread with interrupts masked while the
// scheduler is locked, where it answers 2 and does nothing. The flush
// action runs on the device's workloop; it takes committed entries out of
// the first requesting channel and hands them to the sink, which may wait
// for a free buffer. A channel whose entries overrun its ring stops the
// core ("Corrupt log channel").
#include <stdlib.h>

#include "pklog/pklog_internal.h"
#include "ziv/interrupts.h"

namespace {

_ziv_pklog_device* device_of(_ziv_device* device) { return reinterpret_cast<_ziv_pklog_device*>(device); }

bool take_request(_ziv_pklog_channel* channel) {
    return channel->flush_request && __atomic_exchange_n(channel->flush_request, 0, __ATOMIC_ACQ_REL) != 0;
}

_ziv_pklog_channel* first_requesting(_ziv_pklog_device* dev) {
    for (uint32_t i = 0; i < dev->channel_count; ++i)
        if (take_request(dev->channels[i])) return dev->channels[i];
    return nullptr;
}

// Bytes of committed entries from the read index, up to the write index.
uint64_t committed_span(const _ziv_pklog_channel* channel, uint64_t read) {
    const _ziv_pklog_ring* ring = channel->ring;
    uint64_t size = pklog::data_size(ring);
    uint64_t write = __atomic_load_n(&channel->write_index, __ATOMIC_ACQUIRE);
    uint64_t pending = (write + size - read) % size;
    uint64_t walked = 0;
    while (walked < pending) {
        uint64_t at = pklog::wrap(ring, read + walked);
        if (!pklog::committed(ring, at)) break;
        uint8_t header[ZIV_PKLOG_HEADER_BYTES];
        pklog::copy_out(ring, at, header, sizeof header);
        uint64_t length = uint64_t(pklog::payload_size(header)) + ZIV_PKLOG_HEADER_BYTES;
        // An entry reaching past what was reserved would make the walk
        // take bytes a writer still owns.
        if (walked + length >= size || walked + length > pending) ZIV_abort("Corrupt log channel");
        walked += length;
    }
    return walked;
}

void zero_span(_ziv_pklog_ring* ring, uint64_t from, uint64_t size) {
    for (uint64_t i = 0; i < size; ++i) ring->data[pklog::wrap(ring, from + i)] = 0;
}

void flush_channel(_ziv_pklog_device* dev, _ziv_pklog_channel* channel) {
    _ziv_pklog_ring* ring = channel->ring;
    if (!ring || !dev->sink) return;
    uint64_t read = __atomic_load_n(&channel->read_index, __ATOMIC_ACQUIRE);
    uint64_t span = committed_span(channel, read);
    if (span == 0 || span < channel->flush_threshold) return;
    uint64_t size = pklog::data_size(ring);
    uint64_t first = size - read < span ? size - read : span;
    ziv_log_sink_write(dev->sink, channel->source_id, channel->subsystem_id, ring->data + read, first, ring->data,
                       span - first);
    // Zero before the read index moves: a writer reserving the freed bytes
    // must find them clear, or its entry would look committed too early.
    zero_span(ring, read, span);
    __atomic_store_n(&channel->read_index, (read + span) % size, __ATOMIC_RELEASE);
}

uint32_t flush_action(void* context) {
    _ziv_pklog_device* dev = static_cast<_ziv_pklog_device*>(context);
    _ziv_pklog_channel* channel = first_requesting(dev);
    if (!channel) return 0;
    flush_channel(dev, channel);
    return 1;
}

ziv_status_t start(_ziv_pklog_device* dev) {
    if (dev->max_channels > ZIV_PKLOG_MAX_CHANNELS) return ZIV_ST_INVALID_PARAMETER;
    if (!dev->workloop) return ZIV_ST_INVALID_PARAMETER;
    if (!dev->channels) {
        dev->channels = static_cast<_ziv_pklog_channel**>(
            calloc(dev->max_channels ? dev->max_channels : 1, sizeof(_ziv_pklog_channel*)));
        if (!dev->channels) return ZIV_ST_NO_MEMORY;
    }
    dev->channel_count = 0;
    ZIV_eventsource_init(&dev->source, flush_action, dev);
    ziv_status_t status = ZIV_workloop_add(dev->workloop, &dev->source);
    if (status != ZIV_ST_OK) return status;
    ZIV_eventsource_set_enabled(&dev->source, 1);
    ZIV_eventsource_signal(&dev->source);
    return ZIV_ST_OK;
}

ziv_status_t request_flush(_ziv_pklog_device* dev, _ziv_pklog_channel* channel) {
    if (!channel || !channel->flush_request) return ZIV_ST_INVALID_PARAMETER;
    if (pklog::masked_with_scheduler_locked()) return ZIV_PKLOG_FLUSH_DEFERRED;
    __atomic_store_n(channel->flush_request, 1, __ATOMIC_RELEASE);
    ZIV_eventsource_signal(&dev->source);
    return ZIV_ST_OK;
}

struct AddChannel {
    _ziv_pklog_device* dev;
    _ziv_pklog_channel* channel;
};

// Gated on the device's workloop, so the flush action never sees a
// channel half entered.
uint32_t add_channel_gated(void* argument) {
    AddChannel* add = static_cast<AddChannel*>(argument);
    _ziv_pklog_device* dev = add->dev;
    _ziv_pklog_channel* channel = add->channel;
    if (dev->channel_count >= dev->max_channels) return ZIV_ST_FULL;
    uint8_t* flag = static_cast<uint8_t*>(calloc(1, 1));
    if (!flag) return ZIV_ST_NO_MEMORY;
    channel->flush_request = flag;
    channel->pklog = dev;
    if (channel->ring) memset(channel->ring->data, 0, pklog::data_size(channel->ring));
    channel->read_index = channel->write_index = 0;
    dev->channels[dev->channel_count++] = channel;
    return ZIV_ST_OK;
}

ziv_status_t add_channel(_ziv_pklog_device* dev, _ziv_pklog_channel* channel) {
    if (!channel || !dev->channels) return ZIV_ST_INVALID_PARAMETER;
    if (channel->ring && pklog::data_size(channel->ring) == 0) return ZIV_ST_INVALID_PARAMETER;
    AddChannel add{dev, channel};
    return ZIV_workloop_run_gated(dev->workloop, add_channel_gated, &add);
}

ziv_status_t control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_pklog_device* dev = device_of(device);
    switch (op) {
        case ZIV_DEV_START: return start(dev);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_PKLOG_SLOTS, argument, out);
        case ZIV_PKLOG_OP_FLUSH: return request_flush(dev, reinterpret_cast<_ziv_pklog_channel*>(argument));
        case ZIV_PKLOG_OP_ADD_CHANNEL: return add_channel(dev, reinterpret_cast<_ziv_pklog_channel*>(argument));
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_pklog_dispatch[ZIV_PKLOG_SLOTS] = {
    ZIV_METHOD(control),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
};

_ziv_pklog_device ZIV_dev_pklog = {{ZIV_dev_pklog_dispatch, {0, 0, 0}}, nullptr, nullptr, 1, 0, nullptr, {}};

}  // extern "C"
