// Crash log: a 32-byte header, tagged sections from registered writers and a
// copy of the header as footer, written into one buffer when the firmware
// stops on a fatal condition (or on request, as a snapshot that continues).
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ziv_exception_frame;

// Four-character tags: the big-endian reading of the value spells the tag.
#define ZIV_CRASHLOG_TAG(a, b, c, d) \
    (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))

#define ZIV_CRASHLOG_MAGIC ZIV_CRASHLOG_TAG('C', 'L', 'H', 'E')
#define ZIV_CRASHLOG_VERSION 0x301u
#define ZIV_CRASHLOG_HEADER_BYTES 32u
#define ZIV_CRASHLOG_MIN_BUFFER 1024u

// Header flag bits (offset 12, above the 8-bit first reason).
#define ZIV_CRASHLOG_WRITING 0x100u
#define ZIV_CRASHLOG_SECOND 0x200u
#define ZIV_CRASHLOG_TRUNCATED 0x800u

enum {
    ZIV_CRASHLOG_REASON_ABORT = 32,
    ZIV_CRASHLOG_REASON_INTC = 33,
    ZIV_CRASHLOG_REASON_HOST = 34,
    ZIV_CRASHLOG_REASON_SNAPSHOT = 64,  // 64 and above: the firmware continues
};

// A section writer fills at most `room` bytes at `data` and answers how many
// it wrote (0 leaves the section out; `room` or more marks the log cut short).
typedef uint32_t (*ziv_crashlog_writer_t)(void* context, void* data, uint32_t room);

// Makes `buffer` the crash-log buffer, filled with 0xEF. Below 1024 bytes
// 0x80000004; no buffer with a size 0x80000001; (no buffer, 0) disables.
ziv_status_t ZIV_crashlog_init(void* buffer, size_t size);
// The same, under the name the kernel uses until the endpoint hands out the
// buffer.
ziv_status_t ZIV_crashlog_set_buffer(void* buffer, size_t size);

// Appends a section writer (the kernel's own sections are registered before
// the first one). 0x80000001 for a null writer, 0x80000005 without memory.
ziv_status_t ZIV_crashlog_register_handler(uint32_t tag, uint32_t flags, ziv_crashlog_writer_t writer, void* context);
// Removes the section registered with this tag, writer and context (the
// owner's context is about to go away). 0, or 0x8000000C when none is.
ziv_status_t ZIV_crashlog_unregister_handler(uint32_t tag, ziv_crashlog_writer_t writer, void* context);

// Reason of the crash being written, 0 when none.
uint32_t ZIV_crashlog_get_crashlog_type(void);

// Writes a log with reason 64 and continues.
ziv_status_t ZIV_crashlog_snapshot(void);

// The host has taken the log: the buffer no longer starts with 'CLHE'.
void ZIV_crashlog_clear(void);

// Writers of sections that must report "cut short" when their data does not
// fit; only effective while a crash log is being written.
void ziv_crashlog_mark_truncated(void);

// The writer of the fatal paths: mask interrupts, write every section,
// hand the log to the host. 0x80000008 without a buffer.
ziv_status_t _ziv_crashlog_write(uint32_t reason, struct ziv_exception_frame* frame, const char* format, va_list args);
// Hands a finished log to the host: the buffer message (the address told
// to the host, `length`) on the crash-log endpoint, without waiting.
void _ziv_crashlog_send(void* buffer, uint32_t length);

// Platform hook: when the image supplies it, the writer calls it once per
// first crash that stops the firmware (not for snapshots), with or without
// a buffer, after the log went to the host and with interrupts still
// masked, so the image can print its own exception report. `frame` is the
// crash's register frame, null for a stop without one.
void ZIV_platform_crashlog_complete(uint32_t reason, struct ziv_exception_frame* frame) __attribute__((weak));

// ---- The crash-log endpoint (endpoint 1) ----

// Host messages on endpoint 1 (bits 0..55).
#define ZIV_CRASHLOG_HOST_CRASH 34u       // write a log (reason 34) and stop
#define ZIV_CRASHLOG_HOST_SNAPSHOT 64u    // write a log (reason 64) and go on
#define ZIV_CRASHLOG_HOST_TAKEN 0x10000u  // the host has taken the log: clear it

// Endpoint state.
typedef struct _ziv_crashlog_mbi {
    uint64_t address;   // as told to the host: physical in local mode, the host's otherwise
    uint32_t endpoint;  // 1 on route 0
    uint64_t cookie;    // memory cookie, all ones when none
    void* buffer;       // mapped buffer
    uint64_t size;
    uint8_t local;               // _ziv_crashlog_is_local
    uint32_t last_grant_status;  // why the host's last answer was refused (0 when taken)
    uint8_t awaiting_answer;     // a buffer request is out: the host's other values answer it until one maps
} _ziv_crashlog_mbi;

// The endpoint's state, or null while the image has no crash-log endpoint.
extern _ziv_crashlog_mbi* _ziv_crashlog_endpoint;

// Build settings of the image (the kernel's defaults are weak: local mode,
// no buffer of the image's, 8 KiB).
extern uint8_t _ziv_crashlog_is_local;
extern void* _ziv_crashlog_local_buffer;
extern uint32_t _ziv_crashlog_requested_size;

// Interrupt side of endpoint 1 (context unused): 1 when consumed. 34 writes
// a log and halts with code 6; 64 writes a snapshot; 0x10000 clears the log.
uint32_t _ziv_crashlog_endpoint_handler(void* context, uint64_t payload);
// Local power-state changes (context: the endpoint state).
void _ziv_crashlog_power_callback(void* context, uint32_t old_state, uint32_t new_state);

#ifdef __cplusplus
}
#endif
