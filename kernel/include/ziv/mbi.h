// Mailbox endpoint interface: the image's static endpoint table, and the
// route (one inbox plus one outbox) with one record and one receive queue
// per endpoint. The platform start builds route 0 from the table; the
// endpoint calls (attach, send, receive, start) live with the mailbox.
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
    uint32_t depth;    // receive queue depth in messages; 0 ends the table
    uint8_t flags;     // copied into the endpoint record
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
    uint32_t flags;             // ZIV_MBI_EP_*
    const char* name;
    uint8_t table_flags;
    _ziv_queue queue;           // 8-byte payloads
    ziv_mbi_handler_t handler;  // interrupt side: non-zero = consumed, 0 = also queue it
    void* handler_context;
} _ziv_mbi_endpoint;
#define ZIV_MBI_EP_STARTED 0x1u
#define ZIV_MBI_EP_OVERFLOWED 0x01000000u

struct _ziv_mbi_history;

// Route record, one per route slot in use.
typedef struct _ziv_mbi_route {
    uint32_t flags;  // ZIV_MBI_ROUTE_*
    _ziv_device* outbox;
    _ziv_device* inbox;
    uint32_t message_format;        // the inbox's (mailbox op 23)
    uint32_t highest_endpoint;      // largest number of the table
    uint32_t* endpoint_bitmap;      // bit n % 32 of word n / 32 per endpoint n
    uint32_t bitmap_bytes;
    uint32_t endpoint_slots;        // entries of `endpoints`
    _ziv_mbi_endpoint** endpoints;  // index n for n < 9, n - 23 from 32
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
