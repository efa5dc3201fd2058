// Kernel log and the syslog device. `_ziv_log` formats a record into a ring
// of fixed-size entries the host reads and announces each entry on the
// syslog endpoint (2). While the host sleeps, entries collect in the
// firmware's own ring and are copied to the host's ring when it wakes.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/lock.h"
#include "ziv/mc.h"
#include "ziv/semaphore.h"
#include "ziv/workloop.h"

#ifdef __cplusplus
extern "C" {
#endif

// Entry header: bits 0..2 level (0 fatal, never stored), 3..29 category
// bits of the caller, 30 no-wait, 31 text truncated; all ones = free.
#define ZIV_SYSLOG_LEVEL_MASK 0x7u
#define ZIV_SYSLOG_CATEGORY_MASK 0x3FFFFFF8u
#define ZIV_SYSLOG_NO_WAIT 0x40000000u
#define ZIV_SYSLOG_TRUNCATED 0x80000000u
#define SYSLOG_ENTRY_TYPE_UNUSED 0xFFFFFFFFu

#define ZIV_SYSLOG_ENTRY_HEADER_BYTES 32u
#define ZIV_SYSLOG_TAG_BYTES 24u
#define ZIV_SYSLOG_ENDPOINT 2u

typedef struct _ziv_syslog_entry {
    uint32_t type;  // the header word
    uint32_t reserved;
    char tag[ZIV_SYSLOG_TAG_BYTES];
    char text[];  // text size bytes
} _ziv_syslog_entry;

typedef struct _ziv_syslog_ring {
    _ziv_mc_cookie cookie;  // all ones: none
    uint64_t address;       // physical (own ring) or the host's address
    uint64_t size;          // bytes
    uint32_t count;         // entries
    uint32_t text_size;
    uint8_t* base;
    uint32_t wrptr;
    uint32_t rdptr;
} _ziv_syslog_ring;

// Firmware-to-host message types (bits 52..55).
#define ZIV_SYSLOG_MSG_BUFFER_SMALL 1u
#define ZIV_SYSLOG_MSG_BUFFER_LARGE 2u
#define ZIV_SYSLOG_MSG_ENTRY 5u
#define ZIV_SYSLOG_MSG_GEOMETRY 8u
// Host-to-firmware commands (bits 54..55).
#define ZIV_SYSLOG_CMD_GRANT 0u
#define ZIV_SYSLOG_CMD_CONSUMED 1u
#define ZIV_SYSLOG_CMD_SETTINGS 2u

// Lines that must reach the host although the own ring is full while the
// host sleeps (a refused grant, say): the device holds a few and writes
// them into the host ring as soon as it is awake.
#define ZIV_SYSLOG_HELD_LINES 4u
#define ZIV_SYSLOG_HELD_TEXT 96u
typedef struct _ziv_syslog_held {
    uint32_t header;
    uint32_t line;
    const char* file;
    char text[ZIV_SYSLOG_HELD_TEXT];
} _ziv_syslog_held;

typedef struct ZIV_dev_syslog_mbi {
    _ziv_device device;
    uint32_t text_size;  // multiple of 4
    uint32_t max_local_entries;
    uint32_t max_remote_entries;
    uint8_t shared;       // 1: the own ring is given to the host
    void* preset_buffer;  // shared mode: the image's buffer
    uint64_t preset_size;
    _ziv_workloop* workloop;     // null: "ziv_ep_work"
    _ziv_lock lock;              // serialises writers
    _ziv_semaphore wait_object;  // waiters for the host to consume or grant
    uint32_t waiters;
    uint32_t setting_level;
    uint32_t setting_mask;
    _ziv_syslog_ring remote_db;  // the host ring
    _ziv_syslog_ring local_db;   // the own ring
    _ziv_syslog_ring* active;
    uint8_t is_remote_awake;
    uint8_t announced;
    uint8_t started;
    uint32_t host_state;  // last state of the host power list
    _ziv_eventsource source;
    uint32_t endpoint;       // (route << 8) | 2
    void* allocated;         // own ring buffer when allocated here
    uint8_t awaiting_grant;  // a ring was asked of the host and not yet granted
    uint8_t grant_refused;   // the host's answer to that request could not be used (2: it has none)
    uint32_t held_count;
    _ziv_syslog_held held[ZIV_SYSLOG_HELD_LINES];
} ZIV_dev_syslog_mbi;

#define ZIV_SYSLOG_SLOTS 4u
extern const ziv_method_t ZIV_dev_syslog_mbi_dispatch[ZIV_SYSLOG_SLOTS];

// Always-on values; the kernel's syslog device is one of these.
#define ZIV_DEV_SYSLOG_MBI_INITIALIZER                                                                                \
    {                                                                                                                 \
        {ZIV_dev_syslog_mbi_dispatch, {}}, 80, 8, 16, 0, nullptr, 0, nullptr, {}, {}, 0, 0, 0, {}, {}, nullptr, 0, 0, \
            0, 0, {}, 0, nullptr, 0, 0, 0, {}                                                                         \
    }

// The image's syslog device (the kernel's own unless the image replaces
// the pointer before the platform start).
extern ZIV_dev_syslog_mbi _ziv_syslog_default_device;
extern ZIV_dev_syslog_mbi* _ziv_syslog_device;

// Control ops besides the common ones.
#define ZIV_SYSLOG_OP_FLUSH 22u

typedef ziv_status_t (*ziv_syslog_put_t)(ZIV_dev_syslog_mbi* device, uint32_t header, const char* file, uint32_t line,
                                         const char* format, va_list arguments);
ziv_status_t _ziv_syslog_put(ZIV_dev_syslog_mbi* device, uint32_t header, const char* file, uint32_t line,
                             const char* format, va_list arguments);
// The entry count of the host ring the device will ask for: before the
// host ring is in place and not below the own ring's count (the own
// entries move to the host ring's start), else 0x80000001.
ziv_status_t _ziv_syslog_set_host_entries(ZIV_dev_syslog_mbi* device, uint32_t entries);
// Control operation on the image's syslog device.
ziv_status_t _ziv_syslog_write(uint32_t op, uint64_t argument);

// The kernel log. A nested call (from inside the log path) is dropped;
// level 0 stops the core. Any context.
void _ziv_log(uint32_t header, const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void _ziv_vlog(uint32_t header, const char* file, uint32_t line, const char* format, va_list arguments);
// The same for a line that must not be lost to a full own ring while the
// host sleeps: the device holds it until the host ring is up (threads).
void _ziv_log_kept(uint32_t header, const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
ziv_status_t _ziv_syslog_put_kept(ZIV_dev_syslog_mbi* device, uint32_t header, const char* file, uint32_t line,
                                  const char* text);
// Makes the thread key of the log's re-entrancy guard (platform start).
void _ziv_log_key_init(void);

// Power-state changes (the power lists come later): the local
// and the host list call these with the old and new state. Until the lists
// exist, `_ziv_syslog_register_power` is the one place they get attached.
void _ziv_syslog_local_power_changed(void* device, uint32_t old_state, uint32_t new_state);
void _ziv_syslog_host_power_changed(void* device, uint32_t old_state, uint32_t new_state);
void _ziv_syslog_register_power(ZIV_dev_syslog_mbi* device);

// Messages to the host go through this one function: 0 or the send error.
// `wait` non-zero waits for room. Tests replace the sender.
typedef ziv_status_t (*ziv_syslog_sender_t)(uint32_t endpoint, uint64_t payload, uint32_t wait);
extern ziv_syslog_sender_t _ziv_syslog_sender;
ziv_status_t _ziv_syslog_send(ZIV_dev_syslog_mbi* device, uint64_t payload, uint32_t wait);

// Buffer message (type 1 below 1 MiB in 4 KiB units, else type 2 in 1 MiB).
uint64_t ZIV_syslog_buffer_message(uint64_t address, uint64_t size);

#ifdef __cplusplus
}
#endif
