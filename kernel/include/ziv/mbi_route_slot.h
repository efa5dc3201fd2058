// Routes beside route 0: a route built with _ziv_mbi_route_create takes
// the first free slot, and leaves it again when its owner is done.
#pragma once
#include <stdint.h>

#include "ziv/mbi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Puts `route` in the first empty slot: 0 with its index; 0x80000005 when
// every slot is taken (the route stays the caller's).
ziv_status_t _ziv_mbi_route_install(_ziv_mbi_route* route, uint32_t* index_out);
// Stops the route of a slot, empties the slot and frees the route; an empty
// slot or one beyond the slots changes nothing.
void _ziv_mbi_route_remove(uint32_t index);

#ifdef __cplusplus
}
#endif
