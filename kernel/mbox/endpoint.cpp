// Endpoints at platform start ("endpoint"): route 0 with one record and
// receive queue per entry of the image's endpoint table, the endpoint
// workloop "ziv_ep_work" that serves the system endpoints' event sources,
// and the set-up of each system endpoint.
//
// Contract: runs once, on the start-up context, before the endpoints'
// interrupts are enabled; nothing here waits. A start after route 0 exists
// answers 0x80000009 and changes nothing. System endpoint set-ups may
// answer "not supported"; any other failure is a fault of the image and
// stops the core.
#include "mbox/endpoint.h"

#include <stdlib.h>

#include "startup/patchbay.h"
#include "ziv/abort.h"

// The crash log joins the image through this (weak: without it no section
// is registered).
extern "C" ziv_status_t ZIV_crashlog_register_handler(uint32_t tag, uint32_t flags,
                                                      uint32_t (*writer)(void* context, void* data, uint32_t room),
                                                      void* context) __attribute__((weak));

namespace {

constexpr uint32_t kRouteCmbxTag = ziv_tag("Cmbx");
constexpr uint32_t kRouteCmbxFlags = 0x300;
constexpr uint32_t kWorkloopFailureBits = 0x90000000u;
constexpr uint32_t kRoute0 = 0;
constexpr uint32_t kRoute0HistoryEntries = 32;

_ziv_workloop s_endpoint_workloop;
bool s_endpoint_workloop_created;

const _ziv_endpoint_config* first_entry(const _ziv_mbi_config* table) { return table->endpoints; }
bool is_end(const _ziv_endpoint_config* entry) { return entry->depth == 0; }

bool has_system_endpoint(const _ziv_mbi_config* table) {
    for (const _ziv_endpoint_config* e = first_entry(table); !is_end(e); ++e)
        if (e->number <= ZIV_MBI_LAST_SYSTEM_ENDPOINT) return true;
    return false;
}

// Route 0 keeps the last messages both ways for the crash log.
ziv_status_t add_history(_ziv_mbi_route* route) {
    size_t bytes = sizeof(_ziv_mbi_history) + kRoute0HistoryEntries * sizeof(_ziv_mbi_history_entry);
    auto* history = static_cast<_ziv_mbi_history*>(calloc(1, bytes));
    if (history == nullptr) return ZIV_ST_NO_MEMORY;
    history->capacity = kRoute0HistoryEntries;
    route->history = history;
    return ZIV_ST_OK;
}

ziv_status_t create_route0(const _ziv_mbi_config* table, _ziv_device* inbox, _ziv_device* outbox) {
    if (ZIV_MBI_ROUTE_SLOTS == 0) return ZIV_ST_NO_MEMORY;
    if (_ziv_mbi_routes[kRoute0] != nullptr) return ZIV_ST_ALREADY_EXISTS;
    _ziv_mbi_route* route = nullptr;
    ziv_status_t status = _ziv_mbi_route_create(table, inbox, outbox, &route);
    if (status != ZIV_ST_OK) return status;
    status = add_history(route);
    if (status != ZIV_ST_OK) {
        _ziv_mbi_route_free(route);
        return status;
    }
    _ziv_mbi_routes[kRoute0] = route;
    if (ZIV_crashlog_register_handler)
        ZIV_crashlog_register_handler(kRouteCmbxTag, kRouteCmbxFlags, _ziv_mbi_route_crashlog_write, route);
    return ZIV_ST_OK;
}

ziv_status_t create_endpoint_workloop(void) {
    ziv_status_t status = ZIV_workloop_init(&s_endpoint_workloop, ZIV_ENDPOINT_WORKLOOP_NAME, nullptr,
                                            ZIV_ENDPOINT_WORKLOOP_STACK, ZIV_ENDPOINT_WORKLOOP_PRIORITY);
    if (status & kWorkloopFailureBits) return status;
    s_endpoint_workloop_created = true;
    return ZIV_ST_OK;
}

// Endpoint 3 (ktr) exists only in the peripheral I/O build, endpoint 8 is
// set up by the pklog writer; application endpoints need nothing here.
ziv_status_t set_up_system_endpoint(const _ziv_endpoint_config* entry) {
    switch (entry->number) {
        case 0: return _ziv_mgmt_endpoint_setup(entry);
        case 1: return _ziv_crashlog_endpoint_setup(entry);
        case 2: return _ziv_syslog_endpoint_setup(entry);
        case 4: return _ziv_ioreport_endpoint_setup(entry);
        default: return ZIV_ST_OK;
    }
}

void set_up_system_endpoints(const _ziv_mbi_config* table) {
    for (const _ziv_endpoint_config* e = first_entry(table); !is_end(e); ++e) {
        ziv_status_t status = set_up_system_endpoint(e);
        ZIV_ASSERT(((ZIV_ST_OK == status) || (ZIV_ST_NOT_SUPPORTED == status)));
    }
}

}  // namespace

extern "C" {

ziv_status_t ziv_endpoints_start(const _ziv_mbi_config* table, _ziv_device* inbox, _ziv_device* outbox) {
    ziv_status_t status = create_route0(table, inbox, outbox);
    if (status != ZIV_ST_OK) return status;
    if (has_system_endpoint(table)) {
        status = create_endpoint_workloop();
        if (status != ZIV_ST_OK) return status;
    }
    set_up_system_endpoints(table);
    return ZIV_ST_OK;
}

_ziv_workloop* ZIV_mbi_endpoint_workloop(void) { return s_endpoint_workloop_created ? &s_endpoint_workloop : nullptr; }

}  // extern "C"
