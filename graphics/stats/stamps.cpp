// The list and every record it names live in host memory: each element and
// stamp record is reached only when it lies inside the host window, and the
// walk stops after kCompletionListLimit elements, so a looping or broken
// list cannot run away with the firmware.
#include "graphics/stats/stamps.h"

#include <string.h>

#include "graphics/core/state.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/stats/stats.h"
#include "ziv/cache.h"

// One bit per context, taken and cleared together when an event is built; the bit number also
// indexes vrezReportedTags.
uint64_t vrezPendingContexts;
uint8_t vrezReportedTags[64];
uint32_t vrezStampsRefused;

namespace {

// A kind takes 36 bytes: a 4-byte mask and four 8-byte pointers. Three of them starting at 36 end
// at 144, right where kOnList begins.
constexpr uint32_t kMaskA = 36, kPointersA = 40, kKindStride = 36;  // B at 72/76, C at 108/112
constexpr uint32_t kOnList = 144, kNext = 148, kPrevField = 156;
constexpr uint32_t kRecordBytes = 164;
constexpr uint32_t kGpuFlushCommand = 0x18030, kGpuFlushStatus = 0x18038, kFlushBusy = 1u << 1;
// The fields before the pairs take 22 bytes and 15 pairs take 30, which leaves 4 reserved bytes in
// a 56-byte event.
constexpr uint32_t kMaxPairs = 15;

// Mirrors the first 36 bytes of an element, up to kMaskA. progress sits at byte 20 and done at
// byte 32, the two places cleared during the walk.
struct __attribute__((packed)) completion {
    uint32_t order;
    uint32_t context;
    uint32_t submitted;
    uint32_t retired;
    uint32_t total;
    uint32_t progress[3];
    uint32_t done;
};

struct __attribute__((packed)) stamp_record {
    uint64_t address;
    uint64_t traced;
    uint32_t value;
    uint32_t slot;
};

// Packed because slots begins at byte 4, where the compiler would otherwise insert padding.
struct __attribute__((packed)) stamp_event {
    uint32_t kind;
    uint64_t slots[2];
    uint16_t pairs;
    uint8_t pair[kMaxPairs][2];
    uint8_t reserved[56 - 22 - 2 * kMaxPairs];
};
static_assert(sizeof(stamp_event) == 56);

uint32_t read32(const uint8_t* p, uint32_t at) {
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
}
uint64_t read64(const uint8_t* p, uint32_t at) {
    uint64_t v;
    memcpy(&v, p + at, 8);
    return v;
}
void write64(uint8_t* p, uint32_t at, uint64_t v) { memcpy(p + at, &v, 8); }

// True once one progress count reaches the total, retired equals submitted, done is set or force
// is given. With a total of 4, counts of 4, 0, 0 pass; counts of 3, 3, 3 with work outstanding do
// not.
bool at_stamp_point(const completion& c, bool force) {
    bool below = c.progress[0] < c.total && c.progress[1] < c.total && c.progress[2] < c.total;
    return !(below && c.retired != c.submitted && !force && c.done == 0);
}

void flush_context(const completion& c) {
    {
        // The inner scope gives the GPU lock back before the register lock is taken, so the two
        // are not held together here.
        vrez_hold gpu(vrezGpuLock);
        // The context fills the upper half and the low six bits of order start at bit 24: context
        // 2 with order 0x41 gives 0x201070000.
        uint64_t command = uint64_t(c.context) << 32 | ((uint64_t(c.order & 0x3F) << 24) & 0x3F000000) | 0x70000;
        vrezGpuWrite64(kGpuFlushCommand, command);
        // Recovery also ends the wait, so a flush that never finishes cannot hold the lock through
        // it.
        while ((vrezGpuRead32(kGpuFlushStatus) & kFlushBusy) && !vrez.recovery_in_progress) {}
    }
    vrez_hold registers(vrezRegisterLock);
    vrezFaultScan();
}

// Writes the stamps of one element's three kinds; answers whether any was.
bool write_stamps(uint8_t* e, uint64_t written[2]) {
    bool any = false;
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t mask_at = kMaskA + k * kKindStride;
        uint32_t mask = read32(e, mask_at);
        for (uint32_t i = 0; i < 4; ++i) {
            if (!(mask & (1u << i))) continue;
            uint32_t at = kPointersA + k * kKindStride + 8 * i;
            uint64_t record_address = read64(e, at);
            // Cleared before the checks, so a refused pointer is not tried again on a later walk.
            write64(e, at, 0);
            auto* r = vrezHostRecord<stamp_record>(record_address);
            if (!r) {
                ++vrezStampsRefused;
                vrezFirmwareLog("stamp record 0x%llx outside host memory: not written",
                                (unsigned long long)record_address);
                continue;
            }
            ZIV_cache_clean(r, sizeof *r);
            uint32_t slot = r->slot & 0x7F;
            auto* target = vrezHostRecord<volatile uint32_t>(r->address);
            if (!target) {
                ++vrezStampsRefused;
                vrezFirmwareLog("stamp address 0x%llx outside host memory: not written",
                                (unsigned long long)r->address);
                continue;
            }
            // The slot is at most 127, which fits the two words: slot 70 sets bit 6 of written[1].
            written[slot / 64] |= 1ull << (slot % 64);
            *target = r->value;
            any = true;
        }
        memset(e + mask_at, 0, 4);
    }
    return any;
}

void unlink(uint8_t* head, uint8_t* e) {
    uint64_t next = read64(e, kNext);
    // This is the address of the pointer that leads to this element, not of the previous element,
    // so one store below serves both the first element and the later ones.
    uint64_t prev_field = read64(e, kPrevField);
    auto* prev = vrezHostRecord<uint64_t>(prev_field);
    uint8_t* n = next ? vrezHostRecord<uint8_t>(next, kRecordBytes) : nullptr;
    // Both neighbours are checked before either is written, so the list is not left half changed.
    if (!prev || (next && !n)) return;  // a broken link stays as the host left it
    *prev = next;
    if (n) write64(n, kPrevField, prev_field);
    else write64(head, 8, prev_field);
    memset(e + kOnList, 0, 4);
}

void send_events(const uint64_t written[2]) {
    uint64_t contexts = __atomic_exchange_n(&vrezPendingContexts, 0ull, __ATOMIC_SEQ_CST);
    bool first = true;
    // Sends at least one event, even with no context pending. Twenty pending contexts make two
    // events, of 15 and 5 pairs, and the stamp slots go into the first one alone.
    do {
        stamp_event ev{};
        ev.kind = 1;
        if (first) ev.slots[0] = written[0], ev.slots[1] = written[1];
        while (contexts && ev.pairs < kMaxPairs) {
            uint32_t c = uint32_t(__builtin_ctzll(contexts));
            contexts &= contexts - 1;
            ev.pair[ev.pairs][0] = uint8_t(c);
            ev.pair[ev.pairs][1] = vrezReportedTags[c];
            ++ev.pairs;
        }
        vrezEventRingAppend(&ev);
        first = false;
    } while (contexts);
}

}  // namespace

void vrezWriteCompletionStamps(uint64_t list_head, uint32_t) {
    // Twenty bytes: the first element's address at 0, the tail field at 8 and the force word at
    // 16.
    uint8_t* head = vrezHostRecord<uint8_t>(list_head, 20);
    if (!head) return;
    bool force = read32(head, 16) || vrez_host.stamp_option == 0;
    uint64_t written[2] = {0, 0};
    bool any = false;
    uint64_t address = read64(head, 0);
    for (uint32_t n = 0; address && n < kCompletionListLimit; ++n) {
        uint8_t* e = vrezHostRecord<uint8_t>(address, kRecordBytes);
        if (!e) {
            vrezFirmwareLog("completion record 0x%llx outside host memory: list walk ends",
                            (unsigned long long)address);
            ++vrezStampsRefused;
            break;
        }
        completion c;
        // Copied before the fields are cleared below, because the later comparison and the flush
        // need the values from before.
        memcpy(&c, e, sizeof c);
        // Stops the walk instead of skipping the element, so nothing behind an element that is not
        // ready gets stamped before it.
        if (!at_stamp_point(c, force)) break;
        uint64_t next = read64(e, kNext);
        memset(e + 32, 0, 4);
        memset(e + 20, 0, 12);
        // An element with work outstanding stays on the list with its counts cleared, and can
        // reach a stamp point again.
        if (c.retired == c.submitted) unlink(head, e);
        if (read32(e, kMaskA) | read32(e, kMaskA + kKindStride) | read32(e, kMaskA + 2 * kKindStride)) {
            // The flush's wait is over before the first stamp of this element becomes visible.
            // Elements with no mask set skip both.
            flush_context(c);
            any |= write_stamps(e, written);
        }
        address = next;
    }
    // One report after the walk covers the stamps of the elements visited. Without a stamp, the
    // pending contexts stay for a later call.
    if (any) send_events(written);
}
