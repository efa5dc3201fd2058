#include "framework/console/kernel_console.h"

#include <stdio.h>
#include <stdlib.h>

#include "ziv/uart.h"
#include "ziv/log_format.h"

extern "C" {
ZIV_console ZIV_console_default;
}

namespace {

constexpr uint32_t kWriteOneByte = ZIV_UART_XFER_TRANSMIT;
constexpr uint64_t kReceiveTriggerLevel = 4;

// Receive notification: the console's reader wakes.
void inputArrived(void* console) { ZIV_semaphore_signal(&static_cast<ZIV_console*>(console)->inputSem); }

ziv_status_t control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    return ZIV_DEVICE_CONTROL(device, op, argument, out);
}

}  // namespace

extern "C" ziv_status_t ZIV_console_set_input_device(ZIV_console* console, _ziv_device* device) {
    if (!console || !device) return ZIV_ST_INVALID_PARAMETER;
    ZIV_semaphore_init(&console->inputSem);
    const uint64_t callback = reinterpret_cast<uintptr_t>(&inputArrived);
    if (control(device, ZIV_UART_OP_RECEIVE_CALLBACK, callback, console) != ZIV_ST_OK) {
        console->inputInterrupts = 0;  // polled
    } else {
        if (control(device, ZIV_UART_OP_MODEM_CALLBACK, callback, console) == ZIV_ST_OK) {
            control(device, ZIV_UART_OP_RECEIVE_TRIGGER, kReceiveTriggerLevel, nullptr);
            control(device, ZIV_UART_OP_FIFO_ENABLE, 1, nullptr);
        } else {
            control(device, ZIV_UART_OP_FIFO_ENABLE, 0, nullptr);
        }
        console->inputInterrupts = 1;
    }
    console->input = device;
    return ZIV_ST_OK;
}

extern "C" ziv_status_t ZIV_console_add_output_device(ZIV_console* console, _ziv_device* device) {
    if (!console || !device) return ZIV_ST_INVALID_PARAMETER;
    auto** grown =
        static_cast<_ziv_device**>(realloc(console->outputs, (console->outputCount + 1) * sizeof(_ziv_device*)));
    if (!grown) return ZIV_ST_NO_MEMORY;
    grown[console->outputCount++] = device;
    console->outputs = grown;
    return ZIV_ST_OK;
}

extern "C" int ZIV_console_putchar(int c) {
    ZIV_console& console = ZIV_console_default;
    bool failed = false;
    for (uint32_t i = 0; i < console.outputCount; ++i) {
        _ziv_device* device = console.outputs[i];
        auto transfer = ZIV_DEVICE_METHOD(device, ZIV_UART_TRANSFER, ziv_uart_transfer_t);
        uint8_t byte = static_cast<uint8_t>(c);
        ziv_status_t st;
        uint32_t count;
        do {  // a full FIFO takes nothing: try again
            count = 1;
            st = transfer(device, kWriteOneByte, &byte, &count);
        } while (st == ZIV_ST_OK && count == 0);
        failed |= st != ZIV_ST_OK;
    }
    return failed ? -1 : c;
}

ziv_status_t RuzConsoleUartStart(uint32_t baud) {
    _ziv_device* uart = &ZIV_dev_uart_0.base;
    ziv_status_t st = ZIV_DEVICE_CONTROL(uart, ZIV_DEV_START, 0, nullptr);
    if (st == ZIV_ST_OK) st = ZIV_DEVICE_METHOD(uart, ZIV_UART_SET_BAUD, ziv_uart_set_baud_t)(uart, baud);
    if (st == ZIV_ST_OK) st = ZIV_console_add_output_device(&ZIV_console_default, uart);
    return st;
}

int RuzConsoleVPrint(const char* format, va_list args) {
    char text[512];
    const int n = ZIV_vformat(text, sizeof text, format, args);
    for (const char* p = text; *p; ++p) ZIV_console_putchar(static_cast<unsigned char>(*p));
    return n;
}
