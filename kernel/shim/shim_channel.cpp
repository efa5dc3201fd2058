// DMA shim channel operations (control slot of the channel kind): start,
// restart, hibernate and resume, the watermark and timeout callbacks, the
// watermark and the level. Nothing waits and nothing is locked: a client
// calls them from one thread or from its own callbacks. A start takes the
// channel's FIFO from the top of its bank once; configure programs every
// register of the channel's direction and arms again the interrupts of the
// callbacks that are set. Answers 0 or the statuses of dev_shim.cpp.
#include "dev/dev_window.h"
#include "shim/shim_internal.h"

namespace ziv_shim {

using namespace shim_reg;

namespace {

constexpr uint32_t kMantissaLimit = 16;
constexpr uint32_t kMaxExponent = 3;
constexpr uint32_t kExponentStep = 2;  // the exponent counts in powers of 4
constexpr uint32_t kWordBytes = 4;

// A timeout is kept as mantissa << (2 * exponent); the bits shifted out
// are lost. False when it needs an exponent above 3 (1024 or more).
bool encode_timeout(uint32_t timeout, uint32_t* exponent, uint32_t* mantissa) {
    uint32_t e = 0;
    while (timeout >= kMantissaLimit) {
        if (++e > kMaxExponent) return false;
        timeout >>= kExponentStep;
    }
    *exponent = e;
    *mantissa = timeout;
    return true;
}

// The FIFO comes from the top of its bank; space is never given back.
ziv_status_t take_fifo(ZIV_dev_shim_channel* channel) {
    ZIV_dev_shim* shim = channel->parent;
    channel->fifo_length = channel->fifo_size / kWordBytes;
    if (channel->bank >= shim->bank_count) return ZIV_ST_INVALID_PARAMETER;
    uint32_t* space = is_transmit(channel) ? shim->tx_bank_space : shim->rx_bank_space;
    uint32_t& free_bytes = space[channel->bank];
    if (free_bytes < channel->fifo_size) return ZIV_ST_NO_MEMORY;
    free_bytes -= channel->fifo_size;
    channel->fifo_offset = free_bytes / kWordBytes;
    return ZIV_ST_OK;
}

void configure(ZIV_dev_shim_channel* channel) {
    channel_write(channel, kConfiguration, ((channel->mode & kModeMask) << kModeShift) | channel->select);
    channel_write(channel, kTimeout,
                  ((channel->timeout_exponent & kExponentMask) << kExponentShift) | channel->timeout_mantissa);
    channel_write(channel, kPlacement, ((channel->fifo_length & kLengthMask) << kLengthShift) | channel->fifo_offset);
    channel_write(channel, kWatermark, channel->watermark);
    channel_write(channel, kRun, 1);
    if (channel->timeout_callback) write_bit_to_parent(channel, kTimeoutEnable);
    if (channel->callback) arm_watermark(channel);
}

// The channel enters its controller's array only once its start has
// succeeded, so a refused channel is never reprogrammed by a controller
// resume; a channel already entered keeps the FIFO it took.
ziv_status_t channel_start(ZIV_dev_shim_channel* channel, ZIV_dev_shim* shim) {
    if (shim == nullptr) return ZIV_ST_INVALID_PARAMETER;
    channel->parent = shim;
    check_index(channel);
    if (channel->fifo_size < channel->initial_watermark) return ZIV_ST_INVALID_PARAMETER;
    channel->watermark = channel->initial_watermark;
    ziv_status_t status = ziv_dev_map_window(&channel->base);
    if (status != ZIV_ST_OK) return status;
    ZIV_dev_shim_channel** entry = array_entry(channel);
    if (entry == nullptr) return ZIV_ST_NOT_ACTIVE;
    if (!encode_timeout(channel->timeout, &channel->timeout_exponent, &channel->timeout_mantissa))
        return ZIV_ST_INVALID_PARAMETER;
    if (*entry != channel) {
        status = take_fifo(channel);
        if (status != ZIV_ST_OK) return status;
    }
    *entry = channel;
    configure(channel);
    return ZIV_ST_OK;
}

// Stop, let the client drain, run again with the watermark interrupt off
// and its callback removed.
ziv_status_t channel_restart(ZIV_dev_shim_channel* channel) {
    channel_write(channel, kRun, 0);
    call_drain_hook(channel);
    channel_write(channel, kRun, 0);
    channel_write(channel, kRun, 1);
    disarm_watermark(channel);
    channel->callback = nullptr;
    channel->callback_context = nullptr;
    return channel->drain_hook ? ZIV_ST_OK : ZIV_ST_NOT_SUPPORTED;
}

// ---- callbacks, watermark and level ----

ziv_status_t set_callback(ZIV_dev_shim_channel* channel, uint64_t function, void* context) {
    if (function == 0) return ZIV_ST_INVALID_PARAMETER;
    channel->callback = reinterpret_cast<ziv_shim_callback_t>(function);
    channel->callback_context = context;
    arm_watermark(channel);
    return ZIV_ST_OK;
}

ziv_status_t remove_callback(ZIV_dev_shim_channel* channel) {
    disarm_watermark(channel);
    channel->callback = nullptr;
    channel->callback_context = nullptr;
    call_drain_hook(channel);
    return ZIV_ST_OK;
}

ziv_status_t set_timeout_callback(ZIV_dev_shim_channel* channel, uint64_t function, void* context) {
    if (function == 0) return ZIV_ST_INVALID_PARAMETER;
    channel->timeout_callback = reinterpret_cast<ziv_shim_callback_t>(function);
    channel->timeout_callback_context = context;
    write_bit_to_parent(channel, kTimeoutEnable);
    return ZIV_ST_OK;
}

ziv_status_t remove_timeout_callback(ZIV_dev_shim_channel* channel) {
    write_bit_to_parent(channel, kTimeoutDisable);
    channel->timeout_callback = nullptr;
    channel->timeout_callback_context = nullptr;
    return ZIV_ST_OK;
}

// The interrupt request is held off while the watermark changes, so the
// old and new values never meet half-written.
ziv_status_t set_watermark(ZIV_dev_shim_channel* channel, uint64_t bytes) {
    if (bytes > channel->fifo_size) return ZIV_ST_INVALID_PARAMETER;
    uint32_t request = channel_read(channel, kInterruptRequest);
    channel_write(channel, kInterruptRequest, 0);
    channel->watermark = static_cast<uint32_t>(bytes);
    channel_write(channel, kWatermark, channel->watermark);
    channel_write(channel, kInterruptRequest, request);
    return ZIV_ST_OK;
}

ziv_status_t query_level(ZIV_dev_shim_channel* channel, uint64_t address) {
    if (address == 0) return ZIV_ST_OK;
    *reinterpret_cast<uint32_t*>(address) = level_of(channel);
    return ZIV_ST_OK;
}

}  // namespace

ziv_status_t channel_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    auto* channel = reinterpret_cast<ZIV_dev_shim_channel*>(device);
    switch (op) {
        case ZIV_DEV_START: return channel_start(channel, reinterpret_cast<ZIV_dev_shim*>(argument));
        case ZIV_DEV_STOP: return ZIV_ST_OK;
        case ZIV_DEV_RESTART: return channel_restart(channel);
        case ZIV_DEV_HIBERNATE: channel_write(channel, kRun, 0); return ZIV_ST_OK;
        case ZIV_DEV_RESUME: configure(channel); return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_SHIM_CHANNEL_SLOTS, argument, out);
        case ZIV_SHIM_OP_SET_CALLBACK: return set_callback(channel, argument, out);
        case ZIV_SHIM_OP_REMOVE_CALLBACK: return remove_callback(channel);
        case ZIV_SHIM_OP_SET_TIMEOUT_CALLBACK: return set_timeout_callback(channel, argument, out);
        case ZIV_SHIM_OP_REMOVE_TIMEOUT_CALLBACK: return remove_timeout_callback(channel);
        case ZIV_SHIM_OP_SET_WATERMARK: return set_watermark(channel, argument);
        case ZIV_SHIM_OP_LEVEL: return query_level(channel, argument);
        case ZIV_SHIM_OP_START_BUFFER: return buffer_start(channel, reinterpret_cast<ziv_shim_buffer*>(argument));
        case ZIV_SHIM_OP_STOP_BUFFER: return buffer_stop(channel);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace ziv_shim
