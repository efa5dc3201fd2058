// Start-up's tracing and log set-up from the boot arguments:
// "lyx_ktr_mask" (non-zero: the ktr recorder's early buffer),
// "lyx_tracekit_buffer_kb" (default 16; 0: no trace-kit buffer),
// "lyx_tracekit_control", and "<name>-qumb-log" (low byte the framework's
// enable mask, second byte its no-wait mask).
#pragma once
#include <stdint.h>

struct LyxTracing {
    bool early_buffer;
    uint32_t tracekit_bytes;  // 0: no buffer
};

extern uint32_t gLyxTracekitControl;

LyxTracing lyx_tracing_setup();
// True when the argument was given.
bool lyx_read_log_masks(const char* short_name);
