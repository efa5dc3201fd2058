// Buffered transfers of a DMA shim channel (control operations 30 and 31):
// the channel's watermark interrupt moves bytes between its FIFO and a ring
// the caller lends, and the transfer slot moves them between the caller and
// the ring. A receive channel interrupts on every byte waiting (watermark
// 1) and stops interrupting while the ring is full, until a read makes
// room; a transmit channel interrupts when its FIFO is empty while the
// ring holds bytes, and once more when the last of them has left, so its
// user hears when the line is quiet. The thread side masks interrupts while it moves the ring's
// indices; the interrupt side is the only other user. Answers 0,
// 0x80000001 for a ring below 2 bytes or none, 0x80000006 when the channel
// already has a callback or a buffer, 0x8000000B for a fill.
#include <string.h>

#include "shim/shim_internal.h"
#include "ziv/interrupts.h"

namespace ziv_shim {

using namespace shim_reg;

namespace {

constexpr uint32_t kReceiveWatermark = 1;

uint32_t used(const ziv_shim_buffer* b) {
    return b->tail >= b->head ? b->tail - b->head : b->bytes - b->head + b->tail;
}
uint32_t room(const ziv_shim_buffer* b) { return b->bytes - 1 - used(b); }

// Contiguous free bytes at the tail, and contiguous bytes waiting at the head.
uint32_t tail_span(const ziv_shim_buffer* b) {
    const uint32_t free_bytes = room(b);
    const uint32_t to_end = b->bytes - b->tail;
    return free_bytes < to_end ? free_bytes : to_end;
}
uint32_t head_span(const ziv_shim_buffer* b) {
    const uint32_t waiting = used(b);
    const uint32_t to_end = b->bytes - b->head;
    return waiting < to_end ? waiting : to_end;
}
uint32_t advance(const ziv_shim_buffer* b, uint32_t index, uint32_t by) {
    index += by;
    return index >= b->bytes ? index - b->bytes : index;
}

// FIFO into the ring (receive), as far as either goes.
void fill_ring(ZIV_dev_shim_channel* channel) {
    ziv_shim_buffer* b = channel->buffer;
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t n = tail_span(b);
        if (n == 0) return;
        fifo_transfer(channel, ZIV_SHIM_READ, b->data + b->tail, &n);
        b->tail = advance(b, b->tail, n);
        if (n == 0) return;
    }
}

// The ring into the FIFO (transmit), as far as either goes.
void drain_ring(ZIV_dev_shim_channel* channel) {
    ziv_shim_buffer* b = channel->buffer;
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t n = head_span(b);
        if (n == 0) return;
        fifo_transfer(channel, ZIV_SHIM_WRITE, b->data + b->head, &n);
        b->head = advance(b, b->head, n);
        if (n == 0) return;
    }
}

// The watermark interrupt is wanted while a receive ring has room, or while
// a transmit ring or the FIFO behind it has bytes to send.
void update_interrupt(ZIV_dev_shim_channel* channel) {
    const ziv_shim_buffer* b = channel->buffer;
    const bool wanted = is_transmit(channel) ? used(b) != 0 || level_of(channel) < channel->fifo_size : room(b) != 0;
    write_bit_to_parent(channel, wanted ? kWatermarkEnable : kWatermarkDisable);
}

void buffer_interrupt(void* context) {
    auto* channel = static_cast<ZIV_dev_shim_channel*>(context);
    ziv_shim_buffer* b = channel->buffer;
    if (b == nullptr) return;
    if (is_transmit(channel)) drain_ring(channel);
    else fill_ring(channel);
    update_interrupt(channel);
    if (b->notify) b->notify(b->context);
}

uint32_t take_from_ring(ziv_shim_buffer* b, uint8_t* to, uint32_t wanted) {
    uint32_t moved = 0;
    while (moved < wanted) {
        uint32_t n = head_span(b);
        if (n > wanted - moved) n = wanted - moved;
        if (n == 0) break;
        memcpy(to + moved, b->data + b->head, n);
        b->head = advance(b, b->head, n);
        moved += n;
    }
    return moved;
}

uint32_t put_into_ring(ziv_shim_buffer* b, const uint8_t* from, uint32_t offered) {
    uint32_t moved = 0;
    while (moved < offered) {
        uint32_t n = tail_span(b);
        if (n > offered - moved) n = offered - moved;
        if (n == 0) break;
        memcpy(b->data + b->tail, from + moved, n);
        b->tail = advance(b, b->tail, n);
        moved += n;
    }
    return moved;
}

}  // namespace

ziv_status_t buffer_start(ZIV_dev_shim_channel* channel, ziv_shim_buffer* buffer) {
    if (buffer == nullptr || buffer->data == nullptr || buffer->bytes < 2) return ZIV_ST_INVALID_PARAMETER;
    if (channel->callback != nullptr || channel->buffer != nullptr) return ZIV_ST_BUSY;
    buffer->head = buffer->tail = 0;
    uint32_t state = ZIV_disable_interrupts();
    channel->buffer = buffer;
    channel->callback = buffer_interrupt;
    channel->callback_context = channel;
    channel->watermark = is_transmit(channel) ? channel->fifo_size : kReceiveWatermark;
    channel_write(channel, kWatermark, channel->watermark);
    channel_write(channel, kInterruptRequest, 1);
    update_interrupt(channel);
    ZIV_restore_interrupts(state);
    return ZIV_ST_OK;
}

// Bytes still in a receive ring are the caller's to forget; bytes of a
// transmit ring not yet in the FIFO are not sent.
ziv_status_t buffer_stop(ZIV_dev_shim_channel* channel) {
    uint32_t state = ZIV_disable_interrupts();
    if (channel->buffer != nullptr) {
        disarm_watermark(channel);
        channel->callback = nullptr;
        channel->callback_context = nullptr;
        channel->buffer = nullptr;
    }
    ZIV_restore_interrupts(state);
    return ZIV_ST_OK;
}

ziv_status_t buffer_transfer(ZIV_dev_shim_channel* channel, uint32_t operation, void* buffer, uint32_t* length) {
    if (operation == ZIV_SHIM_FILL) return ZIV_ST_NOT_SUPPORTED;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t state = ZIV_disable_interrupts();
    ziv_shim_buffer* b = channel->buffer;
    if (operation == ZIV_SHIM_READ) {
        fill_ring(channel);
        *length = take_from_ring(b, bytes, *length);
        fill_ring(channel);
    } else {
        *length = put_into_ring(b, bytes, *length);
        drain_ring(channel);
    }
    update_interrupt(channel);
    ZIV_restore_interrupts(state);
    return ZIV_ST_OK;
}

}  // namespace ziv_shim
