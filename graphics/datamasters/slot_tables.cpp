/*
 * Keeps the slot states of the three data masters in vrez_slots and copies each change into tables
 * in host memory. The setters check their indices, update the firmware's copy and pass the same
 * value to put, which writes one word and cleans it from the cache, or does nothing while there is
 * no host table. The queries read the firmware's copy alone, so they work without host tables.
 * Retired counts differ: they go to the host only, and the reset leaves them as they are.
 */
#include "graphics/datamasters/slot_tables.h"

#include <string.h>

#include "graphics/host/init_data.h"
#include "ziv/cache.h"

vrez_slot_tables vrez_slots;

namespace {

constexpr uint32_t kTablePointer = 0x170;
// Each size reaches the end of the last word written: compute slot 2's unchanged count lies at 200
// + 4 = 204 and ends at 208.
constexpr uint32_t kTableBytes[3] = {160, 328, 208};
constexpr uint32_t kEntryBytes[3] = {24, 40, 24};
constexpr uint32_t kStateAt[3] = {12, 32, 12};
constexpr uint32_t kValidAt = 8;
constexpr uint32_t kRetiredAt[3] = {0, 0, 148};  // pixel full renders, compute commands
// Progress records of the slots' queues: {u32 hang state, u32 unchanged count}.
constexpr uint32_t kProgressAt[3][3] = {{148, 148, 148}, {296, 320, 320}, {152, 176, 200}};

void put(uint32_t dm, uint32_t at, uint32_t v) {
    auto* t = static_cast<uint8_t*>(vrezRuntimePointer(kTablePointer + 8 * dm, kTableBytes[dm], 4));
    if (!t) return;
    memcpy(t + at, &v, 4);
    ZIV_cache_clean(t + at, 4);
}

}  // namespace

void vrezSlotTablesReset() {
    memset(&vrez_slots, 0, sizeof vrez_slots);
    for (uint32_t dm = 0; dm < 3; ++dm)
        for (uint32_t s = 0; s < kSlotsOf[dm]; ++s) {
            put(dm, kEntryBytes[dm] * s + kStateAt[dm], 0);
            put(dm, kProgressAt[dm][s], 0);
            put(dm, kProgressAt[dm][s] + 4, 0);
        }
    for (uint32_t s = 0; s < 2; ++s) put(0, kEntryBytes[0] * s + kValidAt, 0);
}

void vrezSlotStateSet(uint32_t dm, uint32_t slot, uint32_t state) {
    if (dm > 2 || slot >= kSlotsOf[dm]) return;
    vrez_slots.state[dm][slot] = state;
    put(dm, kEntryBytes[dm] * slot + kStateAt[dm], state);
}

void vrezVertexValidSet(uint32_t slot, uint32_t valid) {
    if (slot >= 2) return;
    vrez_slots.valid[slot] = valid;
    put(0, kEntryBytes[0] * slot + kValidAt, valid);
}

void vrezRetiredCountSet(uint32_t dm, uint32_t count) {
    if (dm == 1 || dm == 2) put(dm, kRetiredAt[dm], count);
}

void vrezHangStateSet(uint32_t dm, uint32_t slot, uint32_t hang) {
    if (dm > 2 || slot >= kSlotsOf[dm]) return;
    vrez_slots.hang[dm][slot] = hang;
    // Both vertex slots share the record at 148, and pixel slots 1 and 2 the one at 320. The host
    // sees the last value written there, while vrez_slots keeps the slots apart.
    put(dm, kProgressAt[dm][slot], hang);
}

void vrezUnchangedCountsClear(uint32_t dm) {
    if (dm > 2) return;
    for (uint32_t s = 0; s < kSlotsOf[dm]; ++s) {
        vrez_slots.unchanged[dm][s] = 0;
        put(dm, kProgressAt[dm][s] + 4, 0);
    }
}

bool vrezSlotActive(uint32_t dm, uint32_t slot) {
    if (dm > 2 || slot >= kSlotsOf[dm]) return false;
    if (dm == 0) return vrez_slots.valid[slot] == 1;
    uint32_t s = vrez_slots.state[dm][slot];
    return dm == 1 ? s >= 1 && s <= 3 : s == 1;
}

bool vrezAnySlotActive(uint32_t dm) {
    // The range check on dm comes first, so kSlotsOf is not indexed with a bad value.
    for (uint32_t s = 0; dm <= 2 && s < kSlotsOf[dm]; ++s)
        if (vrezSlotActive(dm, s)) return true;
    return false;
}

bool vrezVertexSlotOccupied() {
    for (uint32_t s = 0; s < 2; ++s) {
        uint32_t v = vrez_slots.state[0][s];
        if (vrez_slots.valid[s] && v != kVertexIdle && v != kVertexGrowing) return true;
    }
    return false;
}
