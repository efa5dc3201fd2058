#include "graphics/kick/map_slots.h"

#include <string.h>

#include "graphics/host/trace_ring.h"

vrez_map_table vrez_maps;

void vrezMapSlotsReset() { memset(&vrez_maps, 0, sizeof vrez_maps); }

bool vrezMapSlotTake(uint32_t map, uint32_t index, uint64_t handle) {
    if (map >= kMapSlots || index >= kMapEntries || vrez_maps.entries[index].used) return false;
    vrez_maps.entries[index] = {handle, uint8_t(map), 1};
    if (!vrez_maps.in_use[map]) {
        vrez_maps.in_use[map] = 1;
        ++vrez_maps.maps;
    }
    ++vrez_maps.users[map];
    return true;
}

void vrezMapSlotRelease(uint32_t map, uint32_t index, uint64_t handle) {
    if (map == kMapNone || index == kMapNone) return;
    vrez_map_entry* e = index < kMapEntries ? &vrez_maps.entries[index] : nullptr;
    // A host record naming a map or entry it does not hold releases nothing.
    if (map >= kMapSlots || !e || !e->used || e->map != map || e->handle != handle) {
        ++vrez_maps.refused;
        vrezFirmwareLog("device control 22: map %u entry %u handle %llx not held", map, index,
                        (unsigned long long)handle);
        return;
    }
    *e = {};
    if (vrez_maps.users[map] && --vrez_maps.users[map] == 0) {
        vrez_maps.in_use[map] = 0;
        --vrez_maps.maps;
    }
}
