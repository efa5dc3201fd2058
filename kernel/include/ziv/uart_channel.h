// Buffers of a serial channel's DMA client. The channel's device takes the
// buffer's physical address in slot 3 and is started with it in slot 4
// (both (device, physical address, bytes) → status). A buffer the caller
// lent stays the caller's; one the helpers allocated is freed on release.
// Thread context (allocation, the cache clean, interrupt attach).
#pragma once
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/interrupts.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _ziv_uart_buffer {
    void* address;
    uint64_t bytes;
    uint8_t lent;  // the caller's: never freed here
} _ziv_uart_buffer;

typedef struct _ziv_uart_channel {
    _ziv_device* device;
    _ziv_uart_buffer receive;
    _ziv_uart_buffer transmit;
    uint64_t handed_physical;  // the last address handed to the device, 0 when none
    uint32_t interrupt;        // the channel's interrupt identifier
} _ziv_uart_channel;

#define ZIV_UART_RECEIVE 0u
#define ZIV_UART_TRANSMIT 1u

// Frees the receive or transmit buffer unless it was lent, and forgets it:
// 0, or 0x80000001 for another `which`.
ziv_status_t ZIV_uart_channel_release(_ziv_uart_channel* channel, uint32_t which);
// A receive buffer of `bytes` aligned to the memory-cookie alignment
// (at least 4 KiB; the previous one released first), cleaned, handed to
// the device and the channel started: 0, 0x80000005 without memory, or the
// device's status.
ziv_status_t ZIV_uart_channel_setup_receive(_ziv_uart_channel* channel, uint64_t bytes);
// Hands the buffer's physical address to the device (slot 3) and remembers
// it: 0, 0x80000001 for an address that does not translate, or the
// device's status.
ziv_status_t ZIV_uart_channel_hand_buffer(_ziv_uart_channel* channel, const void* buffer, uint64_t bytes);
// Attaches `handler` to the channel's line and enables it: the attach status.
ziv_status_t ZIV_uart_channel_hook_interrupt(_ziv_uart_channel* channel, ziv_interrupt_handler_t handler,
                                             void* context);

#ifdef __cplusplus
}
#endif
