// DMA shim transfers (slot 1 of the channel kind): read from a receive
// channel, write or fill into a transmit channel. A transfer never waits:
// it moves at most the level (bytes waiting, or free bytes), with the
// widest accesses the buffer's alignment allows, reports the count and arms
// the watermark interrupt again while a callback listens.
#include <string.h>

#include "shim/shim_internal.h"

namespace ziv_shim {

namespace {

constexpr uint32_t kFillPattern = 0x01010101u;

void read_port(uint64_t port, uint8_t* to, uint32_t width) {
    if (width == 1) {
        *to = ZIV_reg_read8(port);
    } else if (width == 2) {
        uint16_t v = ZIV_reg_read16(port);
        memcpy(to, &v, sizeof v);
    } else {
        uint32_t v = ZIV_reg_read32(port);
        memcpy(to, &v, sizeof v);
    }
}

void write_port(uint64_t port, const uint8_t* from, uint32_t width) {
    if (width == 1) {
        ZIV_reg_write8(port, *from);
    } else if (width == 2) {
        uint16_t v;
        memcpy(&v, from, sizeof v);
        ZIV_reg_write16(port, v);
    } else {
        uint32_t v;
        memcpy(&v, from, sizeof v);
        ZIV_reg_write32(port, v);
    }
}

// The widest accesses the buffer's alignment allows: a byte up to an even
// address, a half-word up to a word boundary, words, then the tail.
template <typename Move>
void in_aligned_steps(uint8_t* buffer, uint32_t count, Move move) {
    auto step = [&](uint32_t width) {
        move(buffer, width);
        buffer += width;
        count -= width;
    };
    if ((reinterpret_cast<uintptr_t>(buffer) & 1) && count > 0) step(1);
    if (count >= 2 && (reinterpret_cast<uintptr_t>(buffer) & 3)) step(2);
    while (count >= 4) step(4);
    if (count >= 2) step(2);
    if (count >= 1) step(1);
}

void fill_port(uint64_t port, uint8_t byte, uint32_t count) {
    const uint32_t word = byte * kFillPattern;
    for (; count >= 4; count -= 4) ZIV_reg_write32(port, word);
    if (count >= 2) {
        ZIV_reg_write16(port, static_cast<uint16_t>(word));
        count -= 2;
    }
    if (count >= 1) ZIV_reg_write8(port, byte);
}

bool direction_allows(const ZIV_dev_shim_channel* channel, uint32_t operation) {
    if (operation == ZIV_SHIM_READ) return !is_transmit(channel);
    if (operation == ZIV_SHIM_WRITE || operation == ZIV_SHIM_FILL) return is_transmit(channel);
    return false;
}

}  // namespace

ziv_status_t channel_transfer(_ziv_device* device, uint32_t operation, void* buffer, uint32_t* length) {
    auto* channel = reinterpret_cast<ZIV_dev_shim_channel*>(device);
    if (!direction_allows(channel, operation) || length == nullptr) return ZIV_ST_INVALID_PARAMETER;
    if (buffer == nullptr && *length != 0) return ZIV_ST_INVALID_PARAMETER;
    if (channel->buffer != nullptr) return buffer_transfer(channel, operation, buffer, length);
    return fifo_transfer(channel, operation, buffer, length);
}

ziv_status_t fifo_transfer(ZIV_dev_shim_channel* channel, uint32_t operation, void* buffer, uint32_t* length) {
    const uint32_t level = level_of(channel);
    const uint32_t count = level < *length ? level : *length;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const uint64_t port = data_port(channel);
    if (operation == ZIV_SHIM_READ) {
        in_aligned_steps(bytes, count, [port](uint8_t* at, uint32_t width) { read_port(port, at, width); });
    } else if (operation == ZIV_SHIM_WRITE) {
        in_aligned_steps(bytes, count, [port](uint8_t* at, uint32_t width) { write_port(port, at, width); });
    } else if (count > 0) {
        fill_port(port, bytes[0], count);
    }
    *length = count;
    rearm_after_transfer(channel);
    return ZIV_ST_OK;
}

}  // namespace ziv_shim
