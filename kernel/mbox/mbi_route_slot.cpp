// Route slots beyond route 0 (ziv/mbi_route_slot.h). A slot is claimed by
// one compare-and-swap, so two owners never share it.
#include "ziv/mbi_route_slot.h"

#include "ziv/status.h"

extern "C" {

ziv_status_t _ziv_mbi_route_install(_ziv_mbi_route* route, uint32_t* index_out) {
    if (route == nullptr || index_out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    for (uint32_t i = 0; i < ZIV_MBI_ROUTE_SLOTS; ++i) {
        _ziv_mbi_route* empty = nullptr;
        if (__atomic_compare_exchange_n(&_ziv_mbi_routes[i], &empty, route, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
            *index_out = i;
            return ZIV_ST_OK;
        }
    }
    return ZIV_ST_NO_MEMORY;
}

void _ziv_mbi_route_remove(uint32_t index) {
    if (index >= ZIV_MBI_ROUTE_SLOTS || _ziv_mbi_routes[index] == nullptr) return;
    _ziv_mbi_route_set_enabled(index, 0);
    _ziv_mbi_route* route = __atomic_exchange_n(&_ziv_mbi_routes[index], nullptr, __ATOMIC_SEQ_CST);
    _ziv_mbi_route_free(route);
}

}  // extern "C"
