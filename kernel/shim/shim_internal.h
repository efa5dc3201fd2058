// Internals of the DMA shim driver shared by its files. Every register
// access goes through the helpers defined in dev_shim.cpp, so the stops
// of an unmapped window name "dev_shim".
#pragma once
#include <stdint.h>

#include "shim/shim_regs.h"
#include "ziv/shim.h"

namespace ziv_shim {

inline bool is_transmit(const ZIV_dev_shim_channel* channel) { return channel->direction == ZIV_SHIM_TRANSMIT; }
inline uint32_t bit_of(uint32_t number) { return number < 32 ? 1u << number : 0u; }
inline uint32_t channel_bit(const ZIV_dev_shim_channel* channel) { return bit_of(channel->index); }

// A channel and its controller: its bit into one of the controller's
// registers; its entry in the controller's array of its direction (null
// while the controller has no arrays); the index check of a start.
void write_bit_to_parent(ZIV_dev_shim_channel* channel, shim_reg::DirectionPair reg);
ZIV_dev_shim_channel** array_entry(ZIV_dev_shim_channel* channel);
void check_index(const ZIV_dev_shim_channel* channel);

// The channel's register set of its direction and its data port.
uint32_t channel_read(ZIV_dev_shim_channel* channel, uint64_t offset);
void channel_write(ZIV_dev_shim_channel* channel, uint64_t offset, uint32_t value);
uint64_t data_port(const ZIV_dev_shim_channel* channel);
uint32_t level_of(ZIV_dev_shim_channel* channel);

// The watermark interrupt: the controller's enable bit with the channel's
// request (arm, disarm), or the enable bit alone after a transfer.
void arm_watermark(ZIV_dev_shim_channel* channel);
void disarm_watermark(ZIV_dev_shim_channel* channel);
void rearm_after_transfer(ZIV_dev_shim_channel* channel);
void call_drain_hook(ZIV_dev_shim_channel* channel);

// Slots of the channel kind.
ziv_status_t channel_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out);
ziv_status_t channel_transfer(_ziv_device* device, uint32_t operation, void* buffer, uint32_t* length);

// The FIFO transfer itself, and the buffered transfers over it
// (shim_buffer.cpp).
ziv_status_t fifo_transfer(ZIV_dev_shim_channel* channel, uint32_t operation, void* buffer, uint32_t* length);
ziv_status_t buffer_start(ZIV_dev_shim_channel* channel, ziv_shim_buffer* buffer);
ziv_status_t buffer_stop(ZIV_dev_shim_channel* channel);
ziv_status_t buffer_transfer(ZIV_dev_shim_channel* channel, uint32_t operation, void* buffer, uint32_t* length);

}  // namespace ziv_shim
