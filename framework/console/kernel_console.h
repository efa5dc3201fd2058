// The kernel console as the framework images build it: one input device
// (receive notifications when it offers them, else polled) and any number
// of output devices that every character goes to, in order.
//
// The character output is ZIV_console_putchar: on the simulated SoC the
// firmware shares its process with the host, whose C library keeps the
// name putchar.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"

struct ZIV_console {
    _ziv_device* input;
    _ziv_device** outputs;
    uint32_t outputCount;
    uint8_t inputInterrupts;  // 1: the input device signals inputSem on receive
    _ziv_semaphore inputSem;
};

extern "C" {
extern ZIV_console ZIV_console_default;

ziv_status_t ZIV_console_set_input_device(ZIV_console* console, _ziv_device* device);
// 0, or 0x80000005 when the output array cannot grow.
ziv_status_t ZIV_console_add_output_device(ZIV_console* console, _ziv_device* device);
// Writes `c` to every output device; `c`, or -1 when a device failed.
int ZIV_console_putchar(int c);
}

// The console on the kernel's UART (the video encoder's stand-alone
// console): starts it at `baud` and adds it as an output device.
ziv_status_t RuzConsoleUartStart(uint32_t baud);
// A printf-style printer on the console's output devices.
int RuzConsoleVPrint(const char* format, va_list args);
