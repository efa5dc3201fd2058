// DMA shim: one controller in front of one-direction FIFO channels. The
// controller kind has only the control slot; a channel is started with the
// controller as its argument, moves bytes through its transfer slot and
// calls its clients back from interrupt context.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIV_SHIM_SLOTS 3u
#define ZIV_SHIM_CHANNEL_SLOTS 3u
#define ZIV_SHIM_TRANSFER_SLOT 1u

// Channel directions.
#define ZIV_SHIM_RECEIVE 0u
#define ZIV_SHIM_TRANSMIT 1u

// Channel control operations after the common ones.
enum : uint32_t {
    ZIV_SHIM_OP_SET_CALLBACK = 20,  // argument: function, out: its context
    ZIV_SHIM_OP_REMOVE_CALLBACK = 21,
    ZIV_SHIM_OP_SET_TIMEOUT_CALLBACK = 22,  // argument: function, out: its context
    ZIV_SHIM_OP_REMOVE_TIMEOUT_CALLBACK = 23,
    ZIV_SHIM_OP_SET_WATERMARK = 24,  // argument: bytes
    ZIV_SHIM_OP_LEVEL = 25,          // argument: address of a u32 (0 writes nothing)
    ZIV_SHIM_OP_START_BUFFER = 30,   // argument: a ziv_shim_buffer the caller keeps
    ZIV_SHIM_OP_STOP_BUFFER = 31,
};

// Transfer operations.
enum : uint32_t {
    ZIV_SHIM_READ = 1,   // receive channels
    ZIV_SHIM_WRITE = 2,  // transmit channels
    ZIV_SHIM_FILL = 4,   // transmit channels: the buffer's first byte repeated
};

typedef void (*ziv_shim_callback_t)(void* context);

struct ZIV_dev_shim_channel;

// A buffered transfer (shim_buffer.cpp): the channel's FIFO is drained into
// (receive) or fed from (transmit) a ring the caller lends, from the
// channel's watermark interrupt, so a client may read or write at its own
// pace without the small FIFO overrunning or running dry. While it runs,
// the transfer slot moves bytes between the caller and the ring (a
// transmit channel's watermark becomes its FIFO size). `notify` (optional)
// runs in interrupt context after bytes arrived (receive), or after the
// FIFO ran empty while bytes were to send (transmit: the last call comes
// once the last byte left). The indices are the driver's.
typedef struct ziv_shim_buffer {
    uint8_t* data;
    uint32_t bytes;  // at least 2: one byte stays free
    uint32_t head;   // next byte to take
    uint32_t tail;   // next byte to put
    ziv_shim_callback_t notify;
    void* context;
} ziv_shim_buffer;

typedef struct ZIV_dev_shim {
    _ziv_device base;
    uint32_t id;              // printed in the unavailable stop
    uint32_t n_channels;      // per direction
    uint32_t block_index;     // the controller's interrupt block
    uint32_t further_blocks;  // mask of blocks reset with its own
    uint32_t completion_interrupt;
    uint32_t timeout_interrupt;
    uint32_t unavailable_interrupt;
    uint32_t bank_count;
    uint32_t* tx_bank_space;  // free bytes per bank, taken from the top
    uint32_t* rx_bank_space;
    struct ZIV_dev_shim_channel** tx_channels;  // n_channels entries, allocated at start
    struct ZIV_dev_shim_channel** rx_channels;
} ZIV_dev_shim;

typedef struct ZIV_dev_shim_channel {
    _ziv_device base;
    uint32_t index;  // bit 1 << index in the controller's registers
    uint32_t mode;
    uint32_t select;
    uint32_t initial_watermark;  // bytes
    uint32_t timeout;            // below 1024
    uint32_t fifo_size;          // bytes
    uint32_t bank;
    uint32_t direction;  // ZIV_SHIM_TRANSMIT or ZIV_SHIM_RECEIVE
    ziv_shim_callback_t drain_hook;
    void* drain_hook_context;
    ziv_shim_callback_t callback;
    void* callback_context;
    ziv_shim_callback_t timeout_callback;
    void* timeout_callback_context;
    ZIV_dev_shim* parent;
    uint32_t watermark;
    uint32_t timeout_exponent;
    uint32_t timeout_mantissa;
    uint32_t fifo_offset;     // 32-bit words within the bank
    uint32_t fifo_length;     // 32-bit words
    ziv_shim_buffer* buffer;  // a running buffered transfer, or null
} ZIV_dev_shim_channel;

// Transfer slot: moves at most what the level register allows; *length is
// the bytes asked for and becomes the bytes moved.
typedef ziv_status_t (*ziv_shim_transfer_t)(_ziv_device* channel, uint32_t operation, void* buffer, uint32_t* length);

extern const ziv_method_t ZIV_dev_shim_dispatch[ZIV_SHIM_SLOTS];
extern const ziv_method_t ZIV_dev_shim_channel_dispatch[ZIV_SHIM_CHANNEL_SLOTS];

// The always-on image's controller and channels: the serial link's
// transmit and receive FIFOs (index 1) and the receive-only stream (15).
extern ZIV_dev_shim ZIV_shim0;
extern ZIV_dev_shim_channel ZIV_shim0_tx1;
extern ZIV_dev_shim_channel ZIV_shim0_rx1;
extern ZIV_dev_shim_channel ZIV_shim0_rx15;

#ifdef __cplusplus
}
#endif
