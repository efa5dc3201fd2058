// The statistics ring: 48-byte records, 256 entries. A full ring is retried
// a few times, then the record is dropped (warned once per boot); the host
// is rung only when it falls behind, once per value of its read index.
#include <string.h>

#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/stats/stats.h"
#include "ziv/lock.h"

namespace vl = vrez_layout;

uint32_t vrezStatsDropped;
uint8_t vrezStatsWarned;
// Starts at a value no 8-bit read index can have, so the first notification goes out even while
// the host's index is still 0.
uint32_t vrezStatsLastNotified = 256;

namespace {

constexpr uint32_t kRetries = 6;
constexpr uint32_t kNone = 256;

void put32(uint8_t* e, uint32_t at, uint64_t v) {
    uint32_t w = uint32_t(v);
    memcpy(e + at, &w, 4);
}
void put64(uint8_t* e, uint32_t at, uint64_t v) { memcpy(e + at, &v, 8); }

// Lays the values out at the fixed byte offsets of each record type; word 0 already holds the
// type. The 64-bit fields sit at offsets such as 4, 12 and 28, not multiples of 8, which is why
// the writes go through memcpy. An unknown type gets no payload.
void payload(uint8_t* e, uint32_t type, const uint64_t* v) {
    switch (type) {
        case 0: put64(e, 28, v[0]); break;
        case 1:
        case 4:
            for (uint32_t i = 0; i < 4; ++i) put32(e, 12 + 4 * i, v[i]);
            put64(e, 4, v[4]);
            break;
        case 2:
        case 3: put64(e, 4, v[0]); break;
        case 5: put32(e, 24, v[0]); break;
        case 6:
        case 7:
        case 8: put32(e, 20, v[0]), put32(e, 24, v[1]); break;
        case 9:
            for (uint32_t i = 0; i < 6; ++i) put32(e, 4 + 4 * i, v[i]);
            break;
        case 10:
        case 13:
            for (uint32_t i = 0; i < 4; ++i) put32(e, 12 + 4 * i, v[i]);
            break;
        case 11:
            for (uint32_t i = 0; i < 4; ++i) put32(e, 20 + 4 * i, v[i]);
            // The fifth value lies after the sixth here: v[4] goes to 40 and v[5] to 36.
            put32(e, 40, v[4]);
            put32(e, 36, v[5]);
            put64(e, 4, v[6]);
            put64(e, 12, v[7]);
            break;
        case 12: put32(e, 12, v[0]), put64(e, 4, v[1]); break;
        case 14:
            for (uint32_t i = 0; i < 5; ++i) put32(e, 8 + 4 * i, v[i]);
            break;
        default: break;
    }
}

}  // namespace

// On false the lock is not held: the caller must leave the ring alone and must not give the lock
// back.
bool vrezEventRingLockTake() {
    if (vrezMayBlock()) return ZIV_lock_lock(&vrezEventRingLock) == ZIV_ST_OK;
    return ZIV_lock_try(&vrezEventRingLock) == ZIV_ST_OK;
}
void vrezEventRingLockGive() { ZIV_lock_unlock(&vrezEventRingLock); }

void vrezStatsAdd(uint32_t type, uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5, uint64_t v6,
                  uint64_t v7, uint64_t v8) {
    auto* control = static_cast<volatile vl::RingControl*>(
        vrezRuntimePointer(vl::kStatsRing, sizeof(vl::RingControl), alignof(vl::RingControl)));
    auto* entries = static_cast<uint8_t*>(
        vrezRuntimePointer(vl::kStatsRing + 8, uint64_t(vl::kRingEntries) * vl::kStatsEntryBytes));
    if (!control || !entries) return;
    if (!vrezEventRingLockTake()) return ++vrezStatsDropped, void();
    uint32_t write = control->write & 0xFF;
    // One entry stays empty, so that equal indices mean an empty ring: with read at 0 and write at
    // 255, next is 0 and the ring counts as full at 255 records.
    uint32_t next = (write + 1) & 0xFF;
    // Each pass reads the host's index afresh, without a delay; only the first pass rings the
    // host.
    for (uint32_t tries = 0; next == (control->read & 0xFF) && tries < kRetries; ++tries) {
        if (tries == 0) {
            __atomic_thread_fence(__ATOMIC_SEQ_CST);
            vrezDoorbell();
        }
        if (!vrezStatsWarned) {
            vrezFirmwareLog(
                "WARNING: Waiting for space to add statistics! Consider resizing buffer or adjust interrupt "
                "heuristics");
            vrezStatsWarned = 1;
        }
    }
    if (next == (control->read & 0xFF)) {
        ++vrezStatsDropped;
        return vrezEventRingLockGive();
    }
    const uint64_t values[8] = {v1, v2, v3, v4, v5, v6, v7, v8};
    uint8_t* e = entries + write * vl::kStatsEntryBytes;
    put32(e, 0, type);
    payload(e, type, values);
    // The record must be visible before the index that hands it over, or the host could read a
    // half-written entry.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    control->write = next;
    uint32_t read = control->read & 0xFF;
    // The distance from next to read, modulo 256, is below 64 exactly when bits 6 and 7 are clear.
    // With read at 0, next 192 gives 64 and stays quiet, while next 193 gives 63 and rings.
    if (((read - next) & 0xC0) == 0 || (type == 1 && v4 == 0)) {
        if (read != vrezStatsLastNotified) {
            vrezStatsLastNotified = read;
            __atomic_thread_fence(__ATOMIC_SEQ_CST);
            vrezDoorbell();
        }
    } else {
        // Enough room again: forget the last index, so a later shortage rings even at the same
        // read value.
        vrezStatsLastNotified = kNone;
    }
    vrezEventRingLockGive();
}
