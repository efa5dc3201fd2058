// The host's mapping slots: up to 16 maps, each with its users, and the 64
// entries that name a map and the handle the host holds for it. Device
// control kind 22 releases an entry by map, index and handle.
#pragma once
#include <stdint.h>

constexpr uint32_t kMapSlots = 16, kMapEntries = 64, kMapNone = 255;

struct vrez_map_entry {
    uint64_t handle;
    uint8_t map;
    uint8_t used;
};
struct vrez_map_table {
    uint32_t users[kMapSlots];
    uint8_t in_use[kMapSlots];
    uint32_t maps;
    vrez_map_entry entries[kMapEntries];
    uint32_t refused;
};
extern vrez_map_table vrez_maps;

// Takes entry `index` for `handle` on map `map`; false when either is out
// of range or the entry is taken.
bool vrezMapSlotTake(uint32_t map, uint32_t index, uint64_t handle);
// Releases the entry when map and index are named (not 255) and the handle
// is the entry's; a map without users is freed.
void vrezMapSlotRelease(uint32_t map, uint32_t index, uint64_t handle);
void vrezMapSlotsReset();
