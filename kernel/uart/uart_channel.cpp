// Buffers of a serial channel's DMA client (the contract is in
// ziv/uart_channel.h).
#include "startup/patchbay.h"
#include "ziv/cache.h"
#include "ziv/heap.h"
#include "ziv/uart_channel.h"
#include "ziv/vm.h"

namespace {

constexpr unsigned kHandSlot = 3, kStartSlot = 4;
constexpr uint64_t kLeastAlignment = 4096;

typedef ziv_status_t (*buffer_fn)(_ziv_device* device, uint64_t physical, uint64_t bytes);

uint64_t cookie_alignment() {
    uint64_t alignment = ziv_patch_read(_ziv_patch_ZIV_mc_remote_alignment);
    return alignment < kLeastAlignment ? kLeastAlignment : alignment;
}

_ziv_uart_buffer* buffer_of(_ziv_uart_channel* channel, uint32_t which) {
    if (which == ZIV_UART_RECEIVE) return &channel->receive;
    if (which == ZIV_UART_TRANSMIT) return &channel->transmit;
    return nullptr;
}

}  // namespace

extern "C" {

ziv_status_t ZIV_uart_channel_release(_ziv_uart_channel* channel, uint32_t which) {
    _ziv_uart_buffer* buffer = buffer_of(channel, which);
    if (buffer == nullptr) return ZIV_ST_INVALID_PARAMETER;
    if (buffer->address != nullptr && !buffer->lent) _ziv_libc_free(buffer->address);
    *buffer = _ziv_uart_buffer{};
    return ZIV_ST_OK;
}

ziv_status_t ZIV_uart_channel_hand_buffer(_ziv_uart_channel* channel, const void* buffer, uint64_t bytes) {
    uint64_t physical = 0;
    if (ZIV_vm_virt_to_phys(reinterpret_cast<uintptr_t>(buffer), &physical) != ZIV_ST_OK)
        return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t status = ZIV_DEVICE_METHOD(channel->device, kHandSlot, buffer_fn)(channel->device, physical, bytes);
    if (status == ZIV_ST_OK) channel->handed_physical = physical;
    return status;
}

ziv_status_t ZIV_uart_channel_setup_receive(_ziv_uart_channel* channel, uint64_t bytes) {
    ZIV_uart_channel_release(channel, ZIV_UART_RECEIVE);
    void* buffer = _ziv_libc_aligned_alloc(cookie_alignment(), bytes);
    if (buffer == nullptr) return ZIV_ST_NO_MEMORY;
    channel->receive = _ziv_uart_buffer{buffer, bytes, 0};
    // Nothing of the firmware's may be written back over what the device puts there.
    ZIV_cache_clean_invalidate(buffer, bytes);
    ziv_status_t status = ZIV_uart_channel_hand_buffer(channel, buffer, bytes);
    if (status != ZIV_ST_OK) return status;
    return ZIV_DEVICE_METHOD(channel->device, kStartSlot, buffer_fn)(channel->device, channel->handed_physical, bytes);
}

ziv_status_t ZIV_uart_channel_hook_interrupt(_ziv_uart_channel* channel, ziv_interrupt_handler_t handler,
                                             void* context) {
    ziv_status_t status = ZIV_interrupt_attach(channel->interrupt, handler, context);
    if (status == ZIV_ST_OK) ZIV_interrupt_enable(channel->interrupt);
    return status;
}

}  // extern "C"
