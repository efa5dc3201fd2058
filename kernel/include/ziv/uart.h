// UART device kind ("samsunguart", 5 slots): line format, baud rate, FIFOs
// and flow control, polled transfers, interrupt callbacks, and the
// registers kept across power-down by hibernate and resume.
#pragma once
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/semaphore.h"

enum ziv_uart_slot : unsigned {
    ZIV_UART_CONTROL = 0,
    ZIV_UART_TRANSFER = 1,  // (device, flags, buffer, in/out count)
    ZIV_UART_SET_BAUD = 3,  // (device, rate)
    ZIV_UART_SLOTS = 5,
};

// Polled-transfer flags: one of receive, transmit and transmit-repeated,
// optionally with wait-for-room.
#define ZIV_UART_XFER_RECEIVE 0x1u
#define ZIV_UART_XFER_TRANSMIT 0x2u
#define ZIV_UART_XFER_REPEAT_FIRST 0x4u
#define ZIV_UART_XFER_WAIT 0x8000u

// Kind-specific control operations. Callbacks are passed as the argument
// (the function) and out (its context).
enum : uint32_t {
    ZIV_UART_OP_RESET = 3,
    ZIV_UART_OP_STATUS_WORD = 11,  // out (u32)
    ZIV_UART_OP_SET_BAUD = 20,
    ZIV_UART_OP_RECEIVE_CALLBACK = 21,
    ZIV_UART_OP_TRANSMIT_CALLBACK = 22,
    ZIV_UART_OP_TRANSMIT_MODE = 23,
    ZIV_UART_OP_RECEIVE_MODE = 24,
    ZIV_UART_OP_STOP_BITS = 25,
    ZIV_UART_OP_MODEM_INTERRUPT = 26,
    ZIV_UART_OP_RECEIVE_PATH = 27,
    ZIV_UART_OP_TRANSMIT_PATH = 28,
    ZIV_UART_OP_CONTROL_BIT5 = 29,  // the block's loopback
    ZIV_UART_OP_LINE_BIT8 = 30,
    ZIV_UART_OP_ERROR_STATUS_CALLBACK = 31,
    ZIV_UART_OP_TRANSMIT_TRIGGER_OUT = 32,  // out (u32, optional): the previous level
    ZIV_UART_OP_RECEIVE_TRIGGER = 33,       // out (u32, optional): the previous level
    ZIV_UART_OP_MODEM_CALLBACK = 34,
    ZIV_UART_OP_ERROR_CALLBACK = 35,
    ZIV_UART_OP_DRAIN = 36,  // argument: time-out in ticks, 0 none
    ZIV_UART_OP_FIFO_ENABLE = 37,
    ZIV_UART_OP_AUTO_FLOW = 38,
    ZIV_UART_OP_RTS = 39,
    ZIV_UART_OP_TRANSMIT_TRIGGER = 40,
    ZIV_UART_OP_ERROR_STATUS = 41,  // out (u32)
    ZIV_UART_OP_FIFO_COUNTS = 42,   // out (u32)
};

typedef void (*ziv_uart_callback_t)(void* context);
typedef void (*ziv_uart_error_callback_t)(void* context, uint32_t kind);  // kind 1, 2 or 4

typedef ziv_status_t (*ziv_uart_transfer_t)(_ziv_device* device, uint32_t flags, uint8_t* buffer, uint32_t* count);
typedef ziv_status_t (*ziv_uart_set_baud_t)(_ziv_device* device, uint32_t rate);

// Registers saved at hibernate, in the order they are restored.
typedef struct ziv_uart_saved {
    uint32_t line_control;
    uint32_t baud_divisor;
    uint32_t fine_adjust[2];
    uint32_t fifo_control;
    uint32_t modem_control;
    uint32_t control;
} ziv_uart_saved;

typedef struct _ziv_uart {
    _ziv_device base;
    _ziv_device* parent;    // interrupt controller; null: the wrapper's
    uint32_t line;          // interrupt identifier
    uint64_t clock_hz;      // reference clock
    uint32_t oversampling;  // 13 after start
    uint8_t set_control_bit10;
    ziv_uart_callback_t transmit_callback;
    void* transmit_context;
    ziv_uart_callback_t receive_callback;
    void* receive_context;
    ziv_uart_callback_t modem_callback;
    void* modem_context;
    ziv_uart_error_callback_t error_callback;
    void* error_context;
    ziv_uart_callback_t error_status_callback;
    void* error_status_context;
    _ziv_semaphore drained;  // signalled by the transmit interrupt
    uint8_t drained_ready;   // the semaphore is initialised (once: a second init is a fault)
    ziv_uart_saved* saved;   // allocated at the first hibernate
} _ziv_uart;

#ifdef __cplusplus
extern "C" {
#endif

// The always-on image's three UARTs.
extern _ziv_uart ZIV_dev_uart_0;  // 0x24AA00000
extern _ziv_uart ZIV_dev_uart_1;  // 0x24AA04000
extern _ziv_uart ZIV_dev_uart_2;  // 0x24AA08000

#ifdef __cplusplus
}
#endif
