// The tiler's free lists: page numbers taken from a parameter buffer's
// source ring (through the context window) and written into its free list,
// then published in the slot's descriptor. The host's fields are bounded
// before use: the ring is walked modulo its size (a start index beyond it
// is treated as 0), and the list never grows past what the whole ring can
// give (four pages a ring slot) or the descriptor's 22-bit count.
#include <string.h>

#include "graphics/core/state.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/registers.h"
#include "graphics/mmu/context.h"

namespace vl = vrez_layout;
using namespace vrez_pb;

namespace {

constexpr uint32_t kStopRequest = 0x16860, kStopStatus = 0x16868, kSyncRequest = 0x16870, kRestartRequest = 0x16878;
constexpr uint32_t kForceSelect = 0x19000, kForceControl = 0x19028, kForceSelectValue = 256;
constexpr uint32_t kStopBudgetUs = 30, kSyncBudgetUs = 28;
constexpr uint32_t kChunkWindow = 0x20000, kPageBytes = 0x8000, kMaxPagesPerSlot = kChunkWindow / kPageBytes;
constexpr uint32_t kCountMask = (1u << 22) - 1, kPositionMask = (1u << 22) - 1;
constexpr uint32_t kDescriptorBytes = 16;

uint32_t get(const uint8_t* r, uint32_t at) {
    uint32_t v;
    memcpy(&v, r + at, 4);
    return v;
}
uint64_t get64(const uint8_t* r, uint32_t at) {
    uint64_t v;
    memcpy(&v, r + at, 8);
    return v;
}
void set(uint8_t* r, uint32_t at, uint32_t v) { memcpy(r + at, &v, 4); }

uint32_t slot_of(const uint8_t* r) { return get(r, kHardwareSlot); }

// Waits for (register & 1) == want for `budget_us`; then forces the request
// through and waits without limit (ending early on a latched fault).
void wait_bit(uint32_t reg, uint32_t want, uint32_t budget_us) {
    uint64_t deadline = vrezTicks() + uint64_t(budget_us) * kVrezTicksPerUs;
    while (vrezTicks() <= deadline)
        if ((vrezGpuRead32(reg) & 1) == want) return;
    vrezGpuWrite32(kForceSelect, kForceSelectValue);
    vrezGpuWrite64(kForceControl, (vrezGpuRead64(kForceControl) & ~0xFFull) | 1);
    while ((vrezGpuRead32(reg) & 1) != want && !vrez.fault_latched) {}
    vrezGpuWrite32(kForceSelect, kForceSelectValue);
    vrezGpuWrite64(kForceControl, vrezGpuRead64(kForceControl) & ~0xFFull);
}

uint32_t* descriptor(uint32_t slot) {
    if (slot >= kSlots) return nullptr;
    volatile uint8_t* field = vrezRuntimeField<uint8_t>(vl::kFreeListTable);
    if (!field) return nullptr;
    uint64_t table;
    memcpy(&table, const_cast<uint8_t*>(field), 8);
    return static_cast<uint32_t*>(vrezHostPtr(table + uint64_t(slot) * kDescriptorBytes, kDescriptorBytes, 4));
}

// A resident slot is stopped and synchronised first; otherwise the record
// takes the slot it asked for.
bool stop_if_resident(uint8_t* r) {
    uint32_t slot = get(r, kRequestedSlot);
    if (slot != get(r, kHardwareSlot)) {
        set(r, kHardwareSlot, slot);
        return false;
    }
    vrezGpuWrite32(kStopRequest, slot << 8 | 1);
    wait_bit(kStopStatus, 1, kStopBudgetUs);
    VrezParameterBufferSync(r);
    vrezGpuWrite32(kStopRequest, slot << 8);
    return true;
}

void write_descriptor(uint8_t* r) {
    uint32_t* d = descriptor(slot_of(r));
    if (!d) return;
    uint64_t list = get64(r, kFreeList);
    d[0] = (d[0] & 0x6) | uint32_t(((list >> 7) << 3) & 0xFFFFFFF8u) | (get(r, kLowFlag) & 1);
    d[1] = (d[1] & 0x0FC00000u) | uint32_t(((list >> 36) & 0xF) << 28) | (get(r, kEntryCount) & kCountMask);
    d[2] = (d[2] & ~kPositionMask) | (get(r, kReadPosition) & kPositionMask);
    d[3] = (d[3] & 0x7FC00000u) | (get(r, kWritePosition) & kPositionMask) | (get(r, kWrap) ? 1u << 31 : 0);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// The list and the ring are the host's (reached through the context
// window): their words are moved with memcpy, whatever their alignment.
struct walk {
    uint8_t* list;
    uint32_t capacity;  // entries the list may hold
    const uint8_t* ring;
    uint32_t ring_words;
    uint32_t per_slot;   // first-page numbers a ring slot gives (e)
    uint32_t per_first;  // pages each of them gives (m)
};

// Writes the pages of ring slot `s` from list position `at`; the entries written.
uint32_t fill_slot(const walk& w, uint32_t s, uint32_t at) {
    uint32_t written = 0;
    for (uint32_t j = 0; j < w.per_slot; ++j) {
        uint32_t first;
        memcpy(&first, w.ring + 4 * ((2 * s + j) % w.ring_words), 4);
        for (uint32_t k = 0; k < w.per_first; ++k) {
            if (at + written >= w.capacity) return written;
            uint32_t page = first + k;
            memcpy(w.list + 4 * (at + written), &page, 4);
            ++written;
        }
    }
    return written;
}

bool open_walk(uint8_t* r, uint32_t context, walk* w) {
    uint32_t ring_size = get(r, kRingSize);
    uint32_t chunk = get(r, kChunkBytes);
    if (ring_size == 0) return false;
    w->ring_words = 2 * ring_size;
    w->capacity = ring_size * kMaxPagesPerSlot > kCountMask ? kCountMask : ring_size * kMaxPagesPerSlot;
    w->per_slot = chunk ? kChunkWindow / chunk : 0;
    w->per_first = chunk / kPageBytes;
    if (w->per_slot > kMaxPagesPerSlot) w->per_slot = kMaxPagesPerSlot;
    w->list = static_cast<uint8_t*>(vrezHALMapContextVA(reinterpret_cast<void*>(get64(r, kFreeList)), context));
    w->ring = static_cast<const uint8_t*>(vrezHALMapContextVA(reinterpret_cast<void*>(get64(r, kSourceRing)), context));
    return true;
}

void close_walk(uint8_t* r, uint32_t context, const walk& w, uint32_t count) {
    vrezHALUnmapContextVA(w.ring, context, uint64_t(get(r, kRingSize)) * 8);
    vrezHALUnmapContextVA(w.list, context, uint64_t(count) * 4);
}

uint32_t host_write_index(const uint8_t* r) {
    const uint8_t* producer = vrezHostRecord<uint8_t>(get64(r, kProducer), 8);
    return producer ? get(producer, 4) : get(r, kConsumed);
}

uint32_t threshold(const uint8_t* r) { return get(r, kHostRequests) ? get(r, kThresholdA) : get(r, kThresholdB); }

}  // namespace

void VrezParameterBufferSync(uint8_t* r) {
    uint32_t slot = slot_of(r);
    vrezGpuWrite32(kSyncRequest, slot << 8 | 1);
    wait_bit(kSyncRequest, 0, kSyncBudgetUs);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    const uint32_t* d = descriptor(slot);
    if (!d) return;
    uint32_t read = d[2] & kPositionMask, write = d[3] & kPositionMask, wrap = d[3] >> 31;
    uint32_t count = get(r, kEntryCount);
    set(r, kReadPosition, read);
    set(r, kWritePosition, write);
    set(r, kWrap, wrap);
    set(r, kLowFlag, d[0] & 1);
    set(r, kFreeCount, wrap ? count : count ? (read + count - write) % count : 0);
}

void VrezParameterBufferRebuild(uint8_t* r, uint32_t start, uint32_t context) {
    stop_if_resident(r);
    (void)get(r, kPending);
    uint32_t ring_size = get(r, kRingSize);
    if (start != ring_size) set(r, kRingStart, start);
    uint32_t end = host_write_index(r);
    set(r, kConsumed, end);
    walk w;
    uint32_t count = 0;
    if (open_walk(r, context, &w)) {
        uint32_t s = get(r, kRingStart) < ring_size ? get(r, kRingStart) : 0;
        end %= ring_size;
        for (uint32_t steps = 0; s != end && steps < ring_size; s = (s + 1) % ring_size, ++steps)
            count += fill_slot(w, s, count);
        close_walk(r, context, w, count);
    }
    set(r, kEntryCount, count);
    set(r, kReadPosition, 0);
    set(r, kWritePosition, 0);
    set(r, kWrap, 0);
    set(r, kPending, 0);
    set(r, kLowFlag, count < threshold(r) ? 1 : 0);
    write_descriptor(r);
}

uint32_t VrezParameterBufferAppend(uint8_t* r, uint32_t context) {
    bool resident = stop_if_resident(r);
    uint32_t count = get(r, kEntryCount);
    uint32_t read = get(r, kReadPosition), write = get(r, kWritePosition);
    bool at_write = !(read >= write && !get(r, kWrap));
    uint32_t at = at_write ? write : count;
    uint32_t added = 0;
    walk w;
    if (open_walk(r, context, &w)) {
        uint32_t ring_size = get(r, kRingSize);
        uint32_t s = get(r, kConsumed) % ring_size;
        uint32_t end = host_write_index(r) % ring_size;
        for (uint32_t steps = 0; s != end && steps < ring_size; ++steps) {
            added += fill_slot(w, s, at + added);
            s = (s + 1) % ring_size;
            set(r, kConsumed, s);
        }
        close_walk(r, context, w, at + added);
    }
    set(r, kEntryCount, count + added > kCountMask ? kCountMask : count + added);
    if (at_write) {
        set(r, kWritePosition, write + added);
        if (added) set(r, kWrap, 0);
    }
    write_descriptor(r);
    if (resident) {
        uint32_t slot = slot_of(r);
        vrezGpuWrite32(kRestartRequest, slot << 8 | 1);
        wait_bit(kRestartRequest, 0, kSyncBudgetUs);
        vrezGpuWrite32(kStopRequest, slot << 8);
    }
    return added;
}
