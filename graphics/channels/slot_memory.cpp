/*
 * Hands out ranges of a circular space of 1024 units, with equal requests under one key sharing a
 * range by reference count. Taking carves from the free list, and dropping the last reference
 * merges the range with its free neighbours. The smallest size that failed since the last
 * successful take is remembered, so that a release which opens a large enough range wakes the
 * completion pass. The reset has to run first, since it creates the initial free range.
 */
#include <string.h>

#include "graphics/channels/channels_detail.h"

using namespace vrez_channels_detail;

vrez_slot_memory vrez_slot_mem;
int32_t vrezSlotMemoryNeed = -1;

namespace {

constexpr uint32_t kUnits = 1024;

uint32_t request_size(uint32_t request) { return (request >> 6) & 0x7ff; }

void recompute_largest() {
    vrez_slot_mem.largest = 0;
    for (const vrez_slot_range& f : vrez_slot_mem.free)
        if (f.size > vrez_slot_mem.largest) vrez_slot_mem.largest = f.size;
}

int32_t fail(uint32_t size) {
    if (vrezSlotMemoryNeed < 0 || int32_t(size) < vrezSlotMemoryNeed) vrezSlotMemoryNeed = int32_t(size);
    return -1;
}

}  // namespace

void vrezSlotMemoryReset() {
    memset(&vrez_slot_mem, 0, sizeof vrez_slot_mem);
    vrez_slot_mem.free[0] = {0, kUnits};
    vrez_slot_mem.largest = kUnits;
    vrezSlotMemoryNeed = -1;
}

int32_t vrezSlotMemoryTake(uint64_t key, uint32_t request) {
    uint32_t size = request_size(request);
    // A match ignores the top four bits of the request; the size bits do take part, so sharers
    // agree on the size.
    for (vrez_slot_reservation& l : vrez_slot_mem.live)
        if (l.references && l.key == key && (l.request & 0x0fffffff) == (request & 0x0fffffff)) {
            ++l.references;
            vrezSlotMemoryNeed = -1;
            return int32_t(&l - vrez_slot_mem.live);
        }
    int32_t entry = -1;
    for (uint32_t i = 0; i < 8 && entry < 0; ++i)
        if (!vrez_slot_mem.live[i].references) entry = int32_t(i);
    int32_t best = -1;
    // Best fit: with free sizes 300 and 120, a request for 100 takes from the 120 and leaves the
    // 300 whole.
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t s = vrez_slot_mem.free[i].size;
        if (s >= size && (best < 0 || s < vrez_slot_mem.free[best].size)) best = int32_t(i);
    }
    if (entry < 0 || best < 0) return fail(size);
    vrez_slot_range& f = vrez_slot_mem.free[best];
    vrez_slot_mem.live[entry] = {key, request, f.start, 1};
    // A range may run past the end of the space: 100 units taken at start 1000 leave the rest
    // starting at 76.
    f.start = (f.start + size) % kUnits;
    f.size -= size;
    if (!f.size) f.start = 0;
    recompute_largest();
    vrezSlotMemoryNeed = -1;
    return entry;
}

void vrezSlotMemoryRelease(uint32_t reservation) {
    if (reservation >= 8) return;
    vrez_slot_reservation& l = vrez_slot_mem.live[reservation];
    if (!l.references || --l.references) return;
    uint32_t start = l.base, size = request_size(l.request);
    l = {};
    vrez_slot_range* merged = nullptr;
    for (vrez_slot_range& f : vrez_slot_mem.free) {
        if (!f.size) continue;
        if ((f.start + f.size) % kUnits == start) {
            f.size += size;
            merged = &f;
            break;
        }
        if ((start + size) % kUnits == f.start) {
            f.start = start;
            f.size += size;
            merged = &f;
            break;
        }
    }
    // With 0 to 99 and 300 to 1023 free, releasing 100 to 299 grows the first range to 300 units,
    // and this step then absorbs the second for 1024.
    if (merged) {
        // The grown range may now touch a second one.
        for (vrez_slot_range& g : vrez_slot_mem.free) {
            if (&g == merged || !g.size) continue;
            if ((merged->start + merged->size) % kUnits == g.start) {
                merged->size += g.size;
                g = {};
            } else if ((g.start + g.size) % kUnits == merged->start) {
                merged->start = g.start;
                merged->size += g.size;
                g = {};
            }
        }
    } else {
        // Eight live ranges on a circle leave at most eight gaps between them, so an empty entry
        // is there to find.
        for (vrez_slot_range& f : vrez_slot_mem.free)
            if (!f.size) {
                f = {start, size};
                break;
            }
    }
    recompute_largest();
    if (vrezSlotMemoryNeed >= 0 && vrez_slot_mem.largest >= uint32_t(vrezSlotMemoryNeed)) wake_completion_pass();
}
