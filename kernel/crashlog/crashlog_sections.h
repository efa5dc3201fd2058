// The kernel's own crash-log sections and what they read of the crash in
// progress (crashlog.cpp keeps that state).
#pragma once
#include <stdint.h>

#include "ziv/status.h"

struct ziv_exception_frame;

uint32_t ziv_crashlog_reason(void);
struct ziv_exception_frame* ziv_crashlog_frame(void);
// vsnprintf of the crash's message into out; -1 without a message.
int ziv_crashlog_format_message(char* out, uint32_t room);

extern "C" {
// A walk's or a frame's `count` words at `words` (any alignment) as the log
// states them: each address the firmware's (ZIV_firmware_address), the
// walk's markers as they are.
void ziv_crashlog_firmware_addresses(void* words, uint32_t count);
// Writes a log of `reason` whose message is `message` (the host's requests).
ziv_status_t ziv_crashlog_write_message(uint32_t reason, const char* message);

uint32_t ziv_crashlog_message_write(void* context, void* data, uint32_t room);  // 'Cstr'
uint32_t ziv_crashlog_version_write(void* context, void* data, uint32_t room);  // 'Cver'
uint32_t ziv_crashlog_time_write(void* context, void* data, uint32_t room);     // 'Ctim'
uint32_t ziv_crashlog_frame_write(void* context, void* data, uint32_t room);    // 'Crg8'
uint32_t ziv_crashlog_stack_write(void* context, void* data, uint32_t room);    // 'Ccst'
uint32_t ziv_crashlog_power_write(void* context, void* data, uint32_t room);    // 'Csta'
uint32_t ziv_crashlog_thread_write(void* context, void* data, uint32_t room);   // 'Cnvx'
// Registered by the crash-log endpoint's set-up.
uint32_t ziv_crashlog_memory_map_write(void* context, void* data, uint32_t room);  // 'Ccdp'
}
