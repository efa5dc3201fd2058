// DMA shim controller and its FIFO channels ("dev_shim"): the register
// access of the driver, the controller's control and its three interrupts,
// and the kinds' method tables. Channel operations are in shim_channel.cpp,
// transfers in shim_transfer.cpp.
//
// Contract: nothing here waits. A transfer moves at most what the channel's
// level register allows and reports the count. Channel operations take no
// lock: a client calls them from one thread or from its own callbacks. The
// three interrupt handlers call the clients' callbacks in interrupt
// context, one shot each: a handler disables the channel's interrupt before
// the call, and the next transfer (watermark) or a new timeout callback
// (timeout) arms it again. Control answers 0, 0x80000001 for bad arguments,
// 0x80000005 for a full bank or a failed allocation, 0x8000000B for a
// restart without drain hook (done anyway), 0x80000003 for operations the
// kind does not decode. Fatal: a register access before its window is
// mapped, a channel index beyond the controller's channels, a completion or
// timeout for a channel without its callback, any unavailable interrupt.
#include <stddef.h>
#include <stdlib.h>

#include "dev/dev_window.h"
#include "shim/shim_internal.h"
#include "ziv/interrupts.h"

namespace ziv_shim {

using namespace shim_reg;

namespace {

ziv_rdi_view mapped_view(const _ziv_device* device) {
    return device ? ziv_rdi_view_of(&device->rdi) : ziv_rdi_view{false};
}

constexpr uint32_t kDrainCalls = 2;

ZIV_dev_shim* as_shim(_ziv_device* device) { return reinterpret_cast<ZIV_dev_shim*>(device); }

// Channel numbers a controller serves: bits of any other number are not ours.
uint32_t own_channel_bits(const ZIV_dev_shim* shim) {
    return shim->n_channels >= 32 ? ~0u : bit_of(shim->n_channels) - 1;
}

// ---- controller registers ----

uint64_t block_register(const ZIV_dev_shim* shim, uint32_t block, uint64_t offset) {
    return shim->base.rdi.base + kBlockBase + block * kBlockStride + offset;
}

void check_controller_mapped(const ZIV_dev_shim* shim) {
    const ziv_rdi_view view = mapped_view(&shim->base);
    const ziv_rdi_view* handle = &view;
    ZIV_ASSERT(((handle))->rdi_mapped);
}

uint32_t controller_read(ZIV_dev_shim* shim, uint64_t offset) {
    check_controller_mapped(shim);
    return ZIV_reg_read32(block_register(shim, shim->block_index, offset));
}

void controller_write_block(ZIV_dev_shim* shim, uint32_t block, uint64_t offset, uint32_t value) {
    check_controller_mapped(shim);
    ZIV_reg_write32(block_register(shim, block, offset), value);
}

void controller_write(ZIV_dev_shim* shim, uint64_t offset, uint32_t value) {
    controller_write_block(shim, shim->block_index, offset, value);
}

// A channel reaching its controller: the controller must have been started.
void check_parent_mapped(const ZIV_dev_shim_channel* channel) {
    const ziv_rdi_view view = mapped_view(channel->parent ? &channel->parent->base : nullptr);
    const struct { const ziv_rdi_view* parent; } record = {&view};
    const auto* instance = &record;
    ZIV_ASSERT(((instance->parent))->rdi_mapped);
}

// ---- channel registers ----

uint64_t channel_register(const ZIV_dev_shim_channel* channel, uint64_t offset) {
    ZIV_RDI_CHECK_MAPPED(&channel->base.rdi);
    return channel->base.rdi.base + (is_transmit(channel) ? kTransmitSet : kReceiveSet) + offset;
}

}  // namespace

// A channel writes its own bit into one of its controller's registers.
void write_bit_to_parent(ZIV_dev_shim_channel* channel, DirectionPair reg) {
    check_parent_mapped(channel);
    ZIV_reg_write32(block_register(channel->parent, channel->parent->block_index, reg.of(channel->direction)),
                    channel_bit(channel));
}

uint32_t channel_read(ZIV_dev_shim_channel* channel, uint64_t offset) {
    return ZIV_reg_read32(channel_register(channel, offset));
}

void channel_write(ZIV_dev_shim_channel* channel, uint64_t offset, uint32_t value) {
    ZIV_reg_write32(channel_register(channel, offset), value);
}

uint64_t data_port(const ZIV_dev_shim_channel* channel) {
    ZIV_RDI_CHECK_MAPPED(&channel->base.rdi);
    return channel->base.rdi.base + (is_transmit(channel) ? kTransmitData : kReceiveData);
}

uint32_t level_of(ZIV_dev_shim_channel* channel) { return channel_read(channel, kLevel) & kLevelMask; }

void arm_watermark(ZIV_dev_shim_channel* channel) {
    write_bit_to_parent(channel, kWatermarkEnable);
    channel_write(channel, kInterruptRequest, 1);
}

void disarm_watermark(ZIV_dev_shim_channel* channel) {
    write_bit_to_parent(channel, kWatermarkDisable);
    channel_write(channel, kInterruptRequest, 0);
}

// After a transfer: the one-shot watermark interrupt is armed again while a
// client listens, and kept off otherwise.
void rearm_after_transfer(ZIV_dev_shim_channel* channel) {
    write_bit_to_parent(channel, channel->callback ? kWatermarkEnable : kWatermarkDisable);
}

void call_drain_hook(ZIV_dev_shim_channel* channel) {
    if (channel->drain_hook == nullptr) return;
    for (uint32_t i = 0; i < kDrainCalls; ++i) channel->drain_hook(channel->drain_hook_context);
}

void check_index(const ZIV_dev_shim_channel* channel) {
    const uint32_t index = channel->index;
    const uint32_t n_channels = channel->parent->n_channels;
    ZIV_ASSERT2(index < n_channels, index, n_channels);
}

// The channel's entry in its controller's array of its direction, or null
// while the controller has no arrays (its start failed).
ZIV_dev_shim_channel** array_entry(ZIV_dev_shim_channel* channel) {
    ZIV_dev_shim* shim = channel->parent;
    check_parent_mapped(channel);
    ZIV_dev_shim_channel** array = is_transmit(channel) ? shim->tx_channels : shim->rx_channels;
    return array ? &array[channel->index] : nullptr;
}

namespace {

// ---- controller interrupts ----

// Status bits of numbers the controller has no channel for are switched
// off, so they cannot hold the line up for ever.
uint32_t own_status(ZIV_dev_shim* shim, DirectionPair status, DirectionPair disable, uint32_t direction) {
    uint32_t bits = controller_read(shim, status.of(direction));
    uint32_t stray = bits & ~own_channel_bits(shim);
    if (stray) controller_write(shim, disable.of(direction), stray);
    return bits & own_channel_bits(shim);
}

ZIV_dev_shim_channel* channel_at(ZIV_dev_shim* shim, uint32_t direction, uint32_t number) {
    ZIV_dev_shim_channel** array = direction == ZIV_SHIM_TRANSMIT ? shim->tx_channels : shim->rx_channels;
    return array ? array[number] : nullptr;
}

void call_completion(ZIV_dev_shim* shim, uint32_t direction, uint32_t number) {
    controller_write(shim, kWatermarkDisable.of(direction), bit_of(number));
    ZIV_dev_shim_channel* channel = channel_at(shim, direction, number);
    if (channel == nullptr) return;  // never started: its bit is off now
    ZIV_ASSERT(channel->callback != NULL);
    channel->callback(channel->callback_context);
}

void call_timeout(ZIV_dev_shim* shim, uint32_t direction, uint32_t number) {
    controller_write(shim, kTimeoutDisable.of(direction), bit_of(number));
    ZIV_dev_shim_channel* channel = channel_at(shim, direction, number);
    if (channel == nullptr) return;
    ZIV_ASSERT(channel->timeout_callback != NULL);
    channel->timeout_callback(channel->timeout_callback_context);
}

// Serves every channel whose status bit is set, receive side first, until
// both status registers read 0.
template <typename Call>
void serve_status(ZIV_dev_shim* shim, DirectionPair status, DirectionPair disable, Call call) {
    for (;;) {
        uint32_t tx = own_status(shim, status, disable, ZIV_SHIM_TRANSMIT);
        uint32_t rx = own_status(shim, status, disable, ZIV_SHIM_RECEIVE);
        if ((tx | rx) == 0) return;
        for (uint32_t number = 0; number < shim->n_channels && number < 32; ++number) {
            if (rx & bit_of(number)) call(shim, ZIV_SHIM_RECEIVE, number);
            if (tx & bit_of(number)) call(shim, ZIV_SHIM_TRANSMIT, number);
        }
    }
}

void completion_interrupt(void* context) {
    serve_status(static_cast<ZIV_dev_shim*>(context), kWatermarkStatus, kWatermarkDisable, call_completion);
}

void timeout_interrupt(void* context) {
    serve_status(static_cast<ZIV_dev_shim*>(context), kTimeoutStatus, kTimeoutDisable, call_timeout);
}

int highest_bit(uint32_t bits) { return 31 - __builtin_clz(bits); }

[[noreturn]] void unavailable_interrupt(void* context) {
    auto* shim = static_cast<ZIV_dev_shim*>(context);
    const int id = static_cast<int>(shim->id);
    uint32_t tx = controller_read(shim, kUnavailableStatus.transmit);
    uint32_t rx = controller_read(shim, kUnavailableStatus.receive);
    if (tx) ZIV_abort("ShimUnavl:%d,%s,%d", id, "tx", highest_bit(tx));
    if (rx) ZIV_abort("ShimUnavl:%d,%s,%d", id, "rx", highest_bit(rx));
    ZIV_abort("ShimUnavl:%d,%s,%d", id, "unknown", -1);
}

// ---- controller control ----

void send_to_channels(ZIV_dev_shim* shim, uint32_t op) {
    ZIV_dev_shim_channel** arrays[] = {shim->tx_channels, shim->rx_channels};
    for (ZIV_dev_shim_channel** array : arrays) {
        if (array == nullptr) continue;
        for (uint32_t i = 0; i < shim->n_channels; ++i)
            if (array[i]) ZIV_DEVICE_CONTROL(array[i], op, 0, nullptr);
    }
}

void disable_block_interrupts(ZIV_dev_shim* shim, uint32_t block) {
    static constexpr DirectionPair kDisables[] = {kWatermarkDisable, kUnavailableDisable, kTimeoutDisable};
    for (const DirectionPair& reg : kDisables) {
        controller_write_block(shim, block, reg.transmit, kAllChannelBits);
        controller_write_block(shim, block, reg.receive, kAllChannelBits);
    }
}

ziv_status_t controller_resume(ZIV_dev_shim* shim) {
    const uint32_t blocks = bit_of(shim->block_index) | shim->further_blocks;
    for (uint32_t block = 0; block < kMaxBlocks; ++block)
        if (blocks & bit_of(block)) disable_block_interrupts(shim, block);
    ZIV_interrupt_enable(shim->completion_interrupt);
    ZIV_interrupt_enable(shim->timeout_interrupt);
    ZIV_interrupt_enable(shim->unavailable_interrupt);
    send_to_channels(shim, ZIV_DEV_RESUME);
    return ZIV_ST_OK;
}

ziv_status_t controller_hibernate(ZIV_dev_shim* shim) {
    ZIV_interrupt_disable(shim->completion_interrupt);
    ZIV_interrupt_disable(shim->timeout_interrupt);
    ZIV_interrupt_disable(shim->unavailable_interrupt);
    send_to_channels(shim, ZIV_DEV_HIBERNATE);
    return ZIV_ST_OK;
}

// A second start keeps the arrays, and with them the channels entered.
bool allocate_channel_arrays(ZIV_dev_shim* shim) {
    if (shim->tx_channels && shim->rx_channels) return true;
    auto* tx = static_cast<ZIV_dev_shim_channel**>(calloc(shim->n_channels, sizeof(ZIV_dev_shim_channel*)));
    auto* rx = static_cast<ZIV_dev_shim_channel**>(calloc(shim->n_channels, sizeof(ZIV_dev_shim_channel*)));
    if (tx == nullptr || rx == nullptr) {
        free(tx);
        free(rx);
        return false;
    }
    shim->tx_channels = tx;
    shim->rx_channels = rx;
    return true;
}

ziv_status_t controller_start(ZIV_dev_shim* shim) {
    ziv_status_t status = ziv_dev_map_window(&shim->base);
    if (status != ZIV_ST_OK) return status;
    if (!allocate_channel_arrays(shim)) return ZIV_ST_NO_MEMORY;
    ZIV_interrupt_attach(shim->completion_interrupt, completion_interrupt, shim);
    ZIV_interrupt_attach(shim->timeout_interrupt, timeout_interrupt, shim);
    ZIV_interrupt_attach(shim->unavailable_interrupt, unavailable_interrupt, shim);
    return controller_resume(shim);
}

ziv_status_t controller_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    ZIV_dev_shim* shim = as_shim(device);
    switch (op) {
        case ZIV_DEV_START: return controller_start(shim);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART: return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE: return controller_hibernate(shim);
        case ZIV_DEV_RESUME: return controller_resume(shim);
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_SHIM_SLOTS, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace
}  // namespace ziv_shim

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_shim_dispatch[ZIV_SHIM_SLOTS] = {
    ZIV_METHOD(&ziv_shim::controller_control),
    ZIV_METHOD(&_ziv_dev_bad_method),
    ZIV_METHOD(&_ziv_dev_bad_method),
};

__attribute__((section("_ziv_mtab"),
               used)) extern const ziv_method_t ZIV_dev_shim_channel_dispatch[ZIV_SHIM_CHANNEL_SLOTS] = {
    ZIV_METHOD(&ziv_shim::channel_control),
    ZIV_METHOD(&ziv_shim::channel_transfer),
    ZIV_METHOD(&_ziv_dev_bad_method),
};

}  // extern "C"
