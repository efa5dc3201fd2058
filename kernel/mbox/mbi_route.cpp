// Mailbox routes ("mbi_route"): building a route's endpoint records and
// receive queues from an endpoint table, freeing it, finding a record, and
// the route's crash-log section 'Cmbx'.
//
// Contract: create and free allocate from the kernel heap and run on a
// thread or the start-up context; a failed create leaves nothing
// allocated. Lookups and the crash-log writer never wait and may run in any
// context (the writer runs on whatever context crashed).
#include <stdlib.h>
#include <string.h>

#include "mbox/mailbox.h"
#include "startup/patchbay.h"
#include "ziv/mbi.h"

// Weak, as its registration in the platform start: without the crash log
// there is no section to remove.
extern "C" ziv_status_t ZIV_crashlog_unregister_handler(uint32_t tag,
                                                        uint32_t (*writer)(void* context, void* data, uint32_t room),
                                                        void* context) __attribute__((weak));

// The crash log joins the image through this (weak: without it nothing is
// marked).
extern "C" void ziv_crashlog_mark_truncated(void) __attribute__((weak));

namespace {

constexpr uint64_t kMessageBytes = sizeof(uint64_t);

// Crash-log section header (the history entries follow it).
struct cmbx_header {
    uint32_t inbox_status;
    uint32_t inbox_mask;
    uint32_t outbox_status;
    uint32_t outbox_host_control;
    uint32_t access_code;
    uint32_t reserved;
    uint32_t route_index;
};
static_assert(sizeof(cmbx_header) == 28, "'Cmbx' header is 28 bytes");

enum : uint64_t { kQueryStatus = 1, kQueryMask = 2, kQueryHostControl = 3 };

const _ziv_endpoint_config* entries_of(const _ziv_mbi_config* table) { return table->endpoints; }
bool is_end(const _ziv_endpoint_config* entry) { return entry->depth == 0; }

// The largest endpoint number of the table; false when an entry's number
// cannot exist.
bool highest_number(const _ziv_mbi_config* table, uint32_t* highest) {
    *highest = 0;
    for (const _ziv_endpoint_config* e = entries_of(table); !is_end(e); ++e) {
        if (ZIV_mbi_endpoint_index(e->number) < 0) return false;
        if (e->number > *highest) *highest = e->number;
    }
    return true;
}

uint32_t record_slots_for(uint32_t highest) { return static_cast<uint32_t>(ZIV_mbi_endpoint_index(highest)) + 1; }

// Whole 32-bit words; the host reads the map as words.
uint32_t bitmap_bytes_for(uint32_t highest) { return ((highest + 32) / 8) & ~3u; }

void mark_in_bitmap(_ziv_mbi_route* route, uint32_t number) {
    route->endpoint_bitmap[number / 32] |= 1u << (number % 32);
}

ziv_status_t add_endpoint(_ziv_mbi_route* route, const _ziv_endpoint_config* entry) {
    uint32_t index = static_cast<uint32_t>(ZIV_mbi_endpoint_index(entry->number));
    if (route->endpoints[index] != nullptr) return ZIV_ST_INVALID_PARAMETER;
    auto* record = static_cast<_ziv_mbi_endpoint*>(calloc(1, sizeof(_ziv_mbi_endpoint)));
    if (record == nullptr) return ZIV_ST_NO_MEMORY;
    record->name = entry->name;
    record->table_flags = entry->flags;
    ziv_status_t status = ZIV_queue_init(&record->queue, entry->depth, kMessageBytes);
    if (status != ZIV_ST_OK) {
        free(record);
        return status;
    }
    route->endpoints[index] = record;
    mark_in_bitmap(route, entry->number);
    return ZIV_ST_OK;
}

ziv_status_t allocate_arrays(_ziv_mbi_route* route, uint32_t highest) {
    route->highest_endpoint = highest;
    route->endpoint_slots = record_slots_for(highest);
    route->bitmap_bytes = bitmap_bytes_for(highest);
    route->endpoints = static_cast<_ziv_mbi_endpoint**>(calloc(route->endpoint_slots, sizeof(_ziv_mbi_endpoint*)));
    route->endpoint_bitmap = static_cast<uint32_t*>(calloc(1, route->bitmap_bytes));
    return route->endpoints && route->endpoint_bitmap ? ZIV_ST_OK : ZIV_ST_NO_MEMORY;
}

ziv_status_t fill_route(_ziv_mbi_route* route, const _ziv_mbi_config* table, uint32_t highest) {
    ziv_status_t status = ZIV_DEVICE_CONTROL(route->inbox, ZIV_MAILBOX_OP_FORMAT, 0, &route->message_format);
    if (status != ZIV_ST_OK) return status;
    status = allocate_arrays(route, highest);
    if (status != ZIV_ST_OK) return status;
    for (const _ziv_endpoint_config* e = entries_of(table); !is_end(e); ++e) {
        status = add_endpoint(route, e);
        if (status != ZIV_ST_OK) return status;
    }
    return ZIV_ST_OK;
}

int32_t slot_of(const _ziv_mbi_route* route) {
    for (uint32_t i = 0; i < ZIV_MBI_ROUTE_SLOTS; ++i)
        if (_ziv_mbi_routes[i] == route) return static_cast<int32_t>(i);
    return -1;
}

uint32_t query(_ziv_device* mailbox, uint64_t selector, uint32_t* value) {
    *value = 0;
    return ZIV_DEVICE_CONTROL(mailbox, ZIV_MAILBOX_OP_QUERY, selector, value);
}

void mark_truncated(void) {
    if (ziv_crashlog_mark_truncated) ziv_crashlog_mark_truncated();
}

// The entries still in the ring, oldest first, as many as fit.
uint32_t write_history(const _ziv_mbi_history* history, uint8_t* out, uint32_t room) {
    if (history == nullptr || history->capacity == 0) return 0;
    uint32_t counter = __atomic_load_n(&history->counter, __ATOMIC_ACQUIRE);
    uint32_t kept = counter < history->capacity ? counter : history->capacity;
    uint32_t fit = room / sizeof(_ziv_mbi_history_entry);
    if (fit < kept) mark_truncated();
    uint32_t n = fit < kept ? fit : kept;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t index = (counter - kept + i) % history->capacity;
        memcpy(out + i * sizeof(_ziv_mbi_history_entry), &history->entries[index], sizeof(_ziv_mbi_history_entry));
    }
    return n * static_cast<uint32_t>(sizeof(_ziv_mbi_history_entry));
}

}  // namespace

extern "C" {

_ziv_mbi_route* _ziv_mbi_routes[ZIV_MBI_ROUTE_SLOTS];

ziv_status_t _ziv_mbi_route_create(const _ziv_mbi_config* table, _ziv_device* inbox, _ziv_device* outbox,
                                   _ziv_mbi_route** out) {
    uint32_t highest;
    if (table == nullptr || out == nullptr || !highest_number(table, &highest)) return ZIV_ST_INVALID_PARAMETER;
    auto* route = static_cast<_ziv_mbi_route*>(calloc(1, sizeof(_ziv_mbi_route)));
    if (route == nullptr) return ZIV_ST_NO_MEMORY;
    route->outbox = outbox;
    route->inbox = inbox;
    ziv_status_t status = fill_route(route, table, highest);
    if (status != ZIV_ST_OK) {
        _ziv_mbi_route_free(route);
        return status;
    }
    *out = route;
    return ZIV_ST_OK;
}

// A freed route's section would read freed memory in the next crash log.
void _ziv_mbi_route_free(_ziv_mbi_route* route) {
    if (route == nullptr) return;
    if (ZIV_crashlog_unregister_handler)
        ZIV_crashlog_unregister_handler(ziv_tag("Cmbx"), _ziv_mbi_route_crashlog_write, route);
    for (uint32_t i = 0; route->endpoints && i < route->endpoint_slots; ++i) {
        _ziv_mbi_endpoint* record = route->endpoints[i];
        if (record == nullptr) continue;
        ZIV_queue_destroy(&record->queue);
        free(record);
    }
    free(route->endpoints);
    free(route->endpoint_bitmap);
    free(route->history);
    free(route);
}

_ziv_mbi_endpoint* _ziv_mbi_route_endpoint(const _ziv_mbi_route* route, uint32_t number) {
    int32_t index = ZIV_mbi_endpoint_index(number);
    if (route == nullptr || index < 0 || number > route->highest_endpoint) return nullptr;
    return route->endpoints[index];
}

uint32_t _ziv_mbi_route_crashlog_write(void* context, void* data, uint32_t room) {
    auto* route = static_cast<_ziv_mbi_route*>(context);
    if (route == nullptr) return 0;
    if (room < sizeof(cmbx_header)) {
        mark_truncated();
        return 0;
    }
    cmbx_header h{};
    query(route->inbox, kQueryStatus, &h.inbox_status);
    uint32_t inbox_access = query(route->inbox, kQueryMask, &h.inbox_mask);
    query(route->outbox, kQueryStatus, &h.outbox_status);
    uint32_t outbox_access = query(route->outbox, kQueryHostControl, &h.outbox_host_control);
    h.access_code = (inbox_access == ZIV_ST_NOT_ACTIVE ? 1 : 0) + (outbox_access == ZIV_ST_NOT_AVAILABLE ? 4
                                                                   : outbox_access == ZIV_ST_NOT_ACTIVE  ? 2
                                                                                                         : 0);
    h.route_index = static_cast<uint32_t>(slot_of(route));
    memcpy(data, &h, sizeof h);
    return sizeof h + write_history(route->history, static_cast<uint8_t*>(data) + sizeof h, room - sizeof h);
}

}  // extern "C"
