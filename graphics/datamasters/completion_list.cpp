// A channel's completion list: a tail queue of completion records in host
// memory, ordered by their ordering numbers with wrap-around. Every link
// is checked inside the host window before it is followed or written.
#include <string.h>

#include "graphics/datamasters/datamasters.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/stats/stamps.h"
#include "ziv/cache.h"

namespace {

constexpr uint32_t kHeadBytes = 20;
constexpr uint32_t kTraceWork = 0x1;

uint64_t load(const uint8_t* p, uint32_t at) {
    uint64_t v;
    memcpy(&v, p + at, 8);
    return v;
}
void store(uint64_t address, uint64_t v) {
    if (auto* p = vrezHostRecord<uint8_t>(address, 8)) {
        memcpy(p, &v, 8);
        ZIV_cache_clean(p, 8);
    }
}
uint8_t* element(uint64_t address) {
    return address ? vrezHostRecord<uint8_t>(address, kCompletionRecordBytes) : nullptr;
}
uint32_t order(const uint8_t* e) {
    uint32_t v;
    memcpy(&v, e + kCrOrder, 4);
    return v;
}

void link_after(uint64_t head, uint64_t prev_field, uint64_t record) {
    uint8_t* prev_next = vrezHostRecord<uint8_t>(prev_field, 8);
    uint64_t next = load(prev_next, 0);
    store(record + kCrNext, next);
    store(record + kCrPrevField, prev_field);
    if (next) store(next + kCrPrevField, record + kCrNext);
    else store(head + 8, record + kCrNext);
    store(prev_field, record);
}

}  // namespace

void vrezPendingListInsert(uint64_t head, uint64_t record) {
    uint8_t* h = vrezHostRecord<uint8_t>(head, kHeadBytes);
    uint8_t* c = element(record);
    if (!h || !c) {
        vrezFirmwareLog("completion list %llx or record %llx outside host memory", (unsigned long long)head,
                        (unsigned long long)record);
        return;
    }
    ZIV_dcache_invalidate(h, kHeadBytes);
    ZIV_dcache_invalidate(c, kCompletionRecordBytes);
    if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(265, 0, record, 0, 0, 0);
    uint32_t on_list;
    memcpy(&on_list, c + kCrOnList, 4);
    if (on_list) return;
    if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(268, 0, record, 0, 0, 0);
    // From the last element towards the first: after the first one that c
    // follows. A link outside the window ends the walk (c goes first).
    uint64_t after = head;  // the head's first field
    uint64_t last_next = load(h, 8);
    for (uint32_t n = 0; last_next && last_next != head && n < kCompletionListLimit; ++n) {
        uint64_t e_address = last_next - kCrNext;
        uint8_t* e = element(e_address);
        if (!e) break;
        if (int32_t(order(c) - order(e)) >= 1) {
            after = last_next;
            break;
        }
        last_next = load(e, kCrPrevField);
    }
    link_after(head, after, record);
    uint32_t one = 1;
    memcpy(c + kCrOnList, &one, 4);
    ZIV_cache_clean(c, kCompletionRecordBytes);
}
