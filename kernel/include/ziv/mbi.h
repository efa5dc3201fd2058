// Mailbox endpoint interface: the image's static endpoint table, and the
// route (one inbox plus one outbox) with one record and one receive queue
// per endpoint. The platform start builds route 0 from the table; the
// endpoint calls move messages over the route's mailbox pair.
//
// Endpoint numbers: 0..8 system endpoints (0 management, 1 crash log,
// 2 syslog, 3 ktr, 4 I/O reporting, 8 log transport), 32..255 application
// endpoints; 9..31 do not exist.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/queue.h"
#include "ziv/workloop.h"

#ifdef __cplusplus
extern "C" {
#endif

// One entry of the static endpoint table (24 bytes).
typedef struct _ziv_endpoint_config {
    uint32_t number;
    uint32_t depth;  // receive queue depth in messages; 0 ends the table
    uint8_t flags;   // copied into the endpoint record
    uint8_t padding[7];
    const char* name;  // NUL-terminated
} _ziv_endpoint_config;

// The table: a word (0 in every image) followed by the entries, ended by an
// entry of depth 0. Entries need not be sorted.
typedef struct _ziv_mbi_config {
    uint64_t reserved;
    _ziv_endpoint_config endpoints[];
} _ziv_mbi_config;

// The image's table (the image defines it).
extern const _ziv_mbi_config ZIV_platform_mbi_config;

#define ZIV_MBI_LAST_SYSTEM_ENDPOINT 8u
#define ZIV_MBI_FIRST_APP_ENDPOINT 32u
#define ZIV_MBI_LAST_ENDPOINT 255u

typedef uint32_t (*ziv_mbi_handler_t)(void* context, uint64_t payload);

// Endpoint record (88 bytes).
typedef struct _ziv_mbi_endpoint {
    uint32_t flags;    // ZIV_MBI_EP_*
    uint32_t dropped;  // messages a full queue dropped
    const char* name;
    uint8_t table_flags;
    uint8_t drop_logged;        // this run of drops has had its line
    _ziv_queue queue;           // 8-byte payloads
    ziv_mbi_handler_t handler;  // interrupt side: non-zero = consumed, 0 = also queue it
    void* handler_context;
} _ziv_mbi_endpoint;
#define ZIV_MBI_EP_STARTED 0x1u
#define ZIV_MBI_EP_OVERFLOWED 0x01000000u  // a message was dropped on a full queue

// Ring of the last messages sent and received; entry = counter % capacity.
typedef struct _ziv_mbi_history_entry {
    uint64_t endpoint;
    uint64_t payload;
    uint64_t ticks;  // timebase ticks, bits 0..1 replaced by the direction
} _ziv_mbi_history_entry;
#define ZIV_MBI_HISTORY_SENT 0u
#define ZIV_MBI_HISTORY_RECEIVED 1u

typedef struct _ziv_mbi_history {
    uint32_t capacity;
    uint32_t counter;  // incremented atomically per message
    _ziv_mbi_history_entry entries[];
} _ziv_mbi_history;

// Route record, one per route slot in use.
typedef struct _ziv_mbi_route {
    uint32_t flags;  // ZIV_MBI_ROUTE_*
    _ziv_device* outbox;
    _ziv_device* inbox;
    uint32_t message_format;    // the inbox's (mailbox op 23)
    uint32_t highest_endpoint;  // largest number of the table
    uint32_t* endpoint_bitmap;  // bit n % 32 of word n / 32 per endpoint n
    uint32_t bitmap_bytes;
    uint32_t endpoint_slots;           // entries of `endpoints`
    _ziv_mbi_endpoint** endpoints;     // index n for n < 9, n - 23 from 32
    struct _ziv_mbi_history* history;  // none unless the image adds one
} _ziv_mbi_route;
#define ZIV_MBI_ROUTE_ACTIVE 0x1u
#define ZIV_MBI_ROUTE_UNKNOWN_ENDPOINT 0x40000000u

#define ZIV_MBI_ROUTE_SLOTS 8u
// Route slots; an empty slot is null.
extern _ziv_mbi_route* _ziv_mbi_routes[ZIV_MBI_ROUTE_SLOTS];

// Record index of an endpoint number, or -1 for a number that cannot exist.
static inline int32_t ZIV_mbi_endpoint_index(uint32_t number) {
    if (number <= ZIV_MBI_LAST_SYSTEM_ENDPOINT) return (int32_t)number;
    if (number >= ZIV_MBI_FIRST_APP_ENDPOINT && number <= ZIV_MBI_LAST_ENDPOINT) return (int32_t)number - 23;
    return -1;
}

// Builds a route over the two mailbox devices from an endpoint table: 0;
// 0x80000005 out of memory; 0x80000001 a table entry numbered 9..31 or
// above 255, or a number given twice; a queue's own status. Nothing is left
// allocated on failure.
ziv_status_t _ziv_mbi_route_create(const _ziv_mbi_config* table, _ziv_device* inbox, _ziv_device* outbox,
                                   _ziv_mbi_route** out);
// Destroys every endpoint queue and frees records, bitmap and route.
void _ziv_mbi_route_free(_ziv_mbi_route* route);
// The record of an endpoint number on a route, or null.
_ziv_mbi_endpoint* _ziv_mbi_route_endpoint(const _ziv_mbi_route* route, uint32_t number);
// Crash-log section 'Cmbx' of a route (context: the route).
uint32_t _ziv_mbi_route_crashlog_write(void* context, void* data, uint32_t room);

// Endpoint identifier: bits 0..7 endpoint number, bits 8..10 route index.
#define ZIV_MBI_ENDPOINT_ID(route, number) ((((uint32_t)(route)) << 8) | ((uint32_t)(number)&0xFFu))
// Timeout meaning "wait forever" of send and receive (microseconds).
#define ZIV_MBI_WAIT_FOREVER 0xFFFFFFFFll

// Installs the interrupt-side handler of an endpoint: 0; 0x8000000C a route
// index beyond the slots or an endpoint without a record; 0x80000008 an
// empty route slot.
ziv_status_t ZIV_mbi_endpoint_attach(uint32_t endpoint, ziv_mbi_handler_t handler, void* context);
// Sends a payload (bits 0..55 on the 64-bit formats). Waits (thread context
// only) for the host to start the endpoint and for outbox room: timeout 0
// never waits, 0xFFFFFFFF waits forever. 0; 0x8000000C / 0x80000008 as
// attach; 0x80000007 route not active, or endpoint not started in time;
// 0x80000001 a wait outside thread context; 0x8000000A an unknown message
// format; the outbox's 0x8000000E / 0x8000000F.
ziv_status_t ZIV_mbi_endpoint_send_msg(uint32_t endpoint, uint64_t payload, int64_t timeout_us);
// Takes the oldest queued payload: 0; 0x80000010 empty without waiting;
// 0x8000000F timed out; route and record errors as send.
ziv_status_t ZIV_mbi_endpoint_receive_msg(uint32_t endpoint, uint64_t* payload, int64_t timeout_us);
// Marks the endpoint started and wakes its waiting senders.
ziv_status_t ZIV_mbi_endpoint_set_active(uint32_t endpoint);
// 0 when the endpoint exists and is started, else 0x80000007.
ziv_status_t ZIV_mbi_endpoint_is_active(uint32_t endpoint);
// Starts (enable 1) or stops (0) a route: 0, 0x8000000C no such slot,
// 0x80000008 empty slot, or the inbox's error.
ziv_status_t _ziv_mbi_route_set_enabled(uint32_t route_index, uint32_t enable);

// Gives the route of `endpoint` a message log of `entries` entries: 0;
// 0x80000009 when it has one already (kept); 0x80000001 for 0 entries;
// route errors as attach; 0x80000005.
ziv_status_t ZIV_mbi_log_create(uint32_t endpoint, uint32_t entries);

// The endpoint workloop "ziv_ep_work", or null when the image has no system
// endpoint numbered 8 or lower.
_ziv_workloop* ZIV_mbi_endpoint_workloop(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(_ziv_endpoint_config) == 24, "endpoint table entry is 24 bytes");
static_assert(offsetof(_ziv_endpoint_config, name) == 16, "endpoint name at 16");
static_assert(sizeof(_ziv_mbi_endpoint) == 88, "endpoint record is 88 bytes");
#endif
