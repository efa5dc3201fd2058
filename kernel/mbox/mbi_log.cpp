// The endpoint message log: the ring of the last messages a route sent and
// received (the route's history, which the crash log's 'Cmbx' copies).
//
// Contract: for threads and the start-up context (it allocates). The
// endpoint identifier names the route; a route keeps the first log it was
// given, since its interrupt path may be writing into it: a second creation
// answers 0x80000009 and changes nothing (the platform start already gives
// route 0 a log of 32 entries). Other answers: 0, 0x80000001 for 0 entries,
// 0x8000000C for a route index beyond the slots, 0x80000008 for an empty
// route slot, 0x80000005 when the ring cannot be allocated.
#include <stdlib.h>

#include "ziv/mbi.h"

namespace {

uint32_t route_index_of(uint32_t endpoint) { return (endpoint >> 8) & 0x7; }

}  // namespace

extern "C" ziv_status_t ZIV_mbi_log_create(uint32_t endpoint, uint32_t entries) {
    if (entries == 0) return ZIV_ST_INVALID_PARAMETER;
    uint32_t index = route_index_of(endpoint);
    if (index >= ZIV_MBI_ROUTE_SLOTS) return ZIV_ST_NOT_FOUND;
    _ziv_mbi_route* route = _ziv_mbi_routes[index];
    if (route == nullptr) return ZIV_ST_NOT_AVAILABLE;
    if (route->history != nullptr) return ZIV_ST_ALREADY_EXISTS;
    size_t bytes = sizeof(_ziv_mbi_history) + static_cast<size_t>(entries) * sizeof(_ziv_mbi_history_entry);
    auto* history = static_cast<_ziv_mbi_history*>(calloc(1, bytes));
    if (history == nullptr) return ZIV_ST_NO_MEMORY;
    history->capacity = entries;
    __atomic_store_n(&route->history, history, __ATOMIC_RELEASE);
    return ZIV_ST_OK;
}
