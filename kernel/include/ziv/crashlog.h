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

#define ZIV_CRASHLOG_MAGIC   ZIV_CRASHLOG_TAG('C', 'L', 'H', 'E')
#define ZIV_CRASHLOG_VERSION 0x301u
#define ZIV_CRASHLOG_HEADER_BYTES 32u
#define ZIV_CRASHLOG_MIN_BUFFER 1024u

// Header flag bits (offset 12, above the 8-bit first reason).
#define ZIV_CRASHLOG_WRITING   0x100u
#define ZIV_CRASHLOG_SECOND    0x200u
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
ziv_status_t ZIV_crashlog_register_handler(uint32_t tag, uint32_t flags, ziv_crashlog_writer_t writer,
                                           void* context);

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
ziv_status_t _ziv_crashlog_write(uint32_t reason, struct ziv_exception_frame* frame, const char* format,
                                 va_list args);
// Hands a finished log to the host.
void _ziv_crashlog_send(void* buffer, uint32_t length);

#ifdef __cplusplus
}
#endif
