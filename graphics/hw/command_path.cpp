/*
 * Drives the register side of running commands: timestamps, range slots, completion counters,
 * arbiter levels and busy time. vrezRangeSlotsAcquire and vrezRangeSlotsRelease share the range
 * tables, and a release finds its slots only through the bitmap an acquire left for the same d and
 * slot. Arbiter group levels are worked out against the last request kept in file statics, so what
 * a call writes depends on the calls before it. Busy readings are folded into vrezSlotAccounting
 * and the host's own counter under vrezCounterLock.
 */
#include "graphics/hw/command_path.h"

#include <string.h>

#include "graphics/core/state.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/kick/live_config.h"

vrez_unit_settings vrezUnitSettings[3];
uint64_t vrezEnabledInterrupts = kVrezInterruptsWanted;
vrez_range_slot vrezRangeSlots[kVrezRangeSlots];
// Bit t stands for range slot t in all three bitmaps: taken at all, taken for a type, and held by
// a given d and slot. Acquire and release must change them together.
uint16_t vrezRangeInUse, vrezRangeByType[kVrezRangeTypes], vrezRangeBySlot[3][8];
vrez_completion_counter vrezCompletionCounters[256];

namespace {

constexpr uint64_t kTimeMask = 0x3FFFFFFFFFFFFFull;
struct timestamp_regs {
    uint32_t start, end, trace;
};
constexpr timestamp_regs kTimestamps[3] = {{0x1050, 0x1058, 43}, {0x1060, 0x1068, 42}, {0x1070, 0x1078, 44}};
constexpr uint32_t kTraceTimestamps = 0x2;
constexpr uint64_t kTimestampWindowEntries = 8ull << 20;

// The pointer is turned back into a host address because the window is given as one. The order
// matters: host >= base is tested before the subtraction, which would otherwise wrap to a huge
// index.
bool in_timestamp_window(const uint64_t* p) {
    uint64_t host = vrezHostAddressOf(p);
    uint64_t base = vrez_host.timestamp_window;
    return host && base && host % 8 == 0 && host >= base && (host - base) / 8 < kTimestampWindowEntries;
}

constexpr uint32_t kUnitRegister = 0x101C0;
constexpr uint64_t kSubUnitShift = 48;

constexpr uint32_t kStatusRegister = 0x10A10;
struct companion {
    uint32_t bit, reg;
};
constexpr companion kCompanions[7] = {{17, 0x10AD0}, {10, 0x10AA0}, {11, 0x10AB0}, {2, 0x10A40},
                                      {3, 0x10A50},  {4, 0x10A60},  {5, 0x10A70}};

constexpr uint32_t kRangeBase = 0x17040, kRangeStride = 16;
constexpr uint32_t kTraceRangeNew = 278, kTraceRangeFree = 279, kTraceRangeReuse = 280, kTraceRangeDrop = 281,
                   kTraceCounterDone = 277;
constexpr uint32_t kCounterSignal = 0xD3FFC, kSubBlockStride = 0xC0000, kClusterStride = 0x1000000;

// The index into this array is also the index into kGroupValues and s_group_previous, and the byte
// number in a level request, so the order must not change.
constexpr uint32_t kGroups[5] = {0x10198, 0x101A0, 0x101A8, 0x1138, 0x1130};
constexpr uint32_t kGroupValues[5] = {4, 4, 4, 14, 6};
constexpr uint32_t kCommit = 0x10190, kToggleRegister = 0x1118;
uint8_t s_group_previous[5];
uint8_t s_level_sets[4];
bool s_defaults;
uint32_t s_override_copy;

void trace(uint32_t code, uint64_t a1, uint64_t a2, uint64_t a3 = 0, uint64_t a4 = 0) {
    if (vrezTraceEnabled(kTraceTimestamps)) vrezTraceEvent(code, 0, a1, a2, a3, a4);
}

// Rewrites bits 0 to 7 only, which keeps the credit that set_credit places in bits 8 to 23.
void set_low_byte(uint32_t reg, uint32_t low) { vrezGpuWrite32(reg, (vrezGpuRead32(reg) & ~0xFFu) | (low & 0xFF)); }
void set_credit(uint32_t reg, uint32_t credit) {
    vrezGpuWrite32(reg, (vrezGpuRead32(reg) & ~0xFFFF00u) | ((credit & 0xFFFF) << 8));
}
template <typename T>
T live(uint32_t offset) {
    return T(vrezLiveConfig(offset));
}

}  // namespace

void VrezHALCommandBufferTimestampEnd(uint32_t argument, uint32_t d, uint32_t slot, uint64_t* span[2],
                                      uint64_t* host_ns[2]) {
    if (d > 2) return;
    uint64_t start = (vrezGpuRead64(kTimestamps[d].start) & kTimeMask) + vrez_host.time_offset;
    uint64_t end = (vrezGpuRead64(kTimestamps[d].end) & kTimeMask) + vrez_host.time_offset;
    trace(kTimestamps[d].trace, argument, slot, start, end);
    if (span) {
        // Widens the span over several calls, with a start of 0 meaning not yet set: from {0, 0},
        // times 100 to 200 and then 50 to 150 leave {50, 200}.
        if (span[0] && (*span[0] == 0 || start < *span[0])) *span[0] = start;
        if (span[1] && end > *span[1]) *span[1] = end;
    }
    if (host_ns) {
        const uint64_t times[2] = {start, end};
        // Ticks become nanoseconds at 125/3 each, so 24 ticks give 1000. Multiplying before
        // dividing keeps the fraction from being lost on every tick.
        for (uint32_t i = 0; i < 2; ++i)
            if (host_ns[i] && in_timestamp_window(host_ns[i])) *host_ns[i] = times[i] * 125 / 3;
        // With the first pointer gone, a later call with the same array keeps the start already
        // written and updates only the end.
        host_ns[0] = nullptr;
    }
}

void vrezUnitSettingsApply() {
    static constexpr uint32_t kMapA[8] = {1, 3, 2, 1, 1, 1, 1, 0};
    for (uint32_t u = 0; u < 3; ++u) {
        const vrez_unit_settings& s = vrezUnitSettings[u];
        // The value for a disabled unit, equal to the fallbacks a = 1 and b = 4 used below.
        uint32_t value = 5;
        if (s.enabled) {
            uint32_t a = s.a >= 1 && s.a <= 7 ? kMapA[s.a] : 1;
            uint32_t b = s.b == 2 ? 12 : s.b == 3 ? 8 : s.b == 4 || s.b == 5 ? 4 : s.b == 6 ? 0 : 4;
            // An out-of-range c or d adds nothing. With a 1, b 2, c 1 and d 1, all in range, the
            // value is 3 | 12 | 16 | 128 = 0x9F.
            value = a | b | (s.c < vrez.gpu_clusters ? s.c << 4 : 0) | (s.d < vrezUnitBound ? s.d << 7 : 0);
        }
        vrezIndirectWrite(kUnitRegister | uint64_t(u) << kSubUnitShift, value);
    }
}

void vrezInterruptStatusRead(vrez_interrupt_status* s) {
    // New bits are added to those already in the record, so the caller must clear it to start
    // afresh. Bits kept from before also have their companion registers read again below.
    s->status = (vrezGpuRead64(kStatusRegister) & vrezEnabledInterrupts) | s->status;
    for (uint32_t i = 0; i < 7; ++i)
        if (s->status & (1ull << kCompanions[i].bit)) s->companion[i] |= vrezGpuRead32(kCompanions[i].reg);
}

void vrezRangeSlotsReset() {
    memset(vrezRangeSlots, 0, sizeof vrezRangeSlots);
    for (vrez_range_slot& s : vrezRangeSlots) s.id = -1;
    vrezRangeInUse = 0;
    memset(vrezRangeByType, 0, sizeof vrezRangeByType);
    memset(vrezRangeBySlot, 0, sizeof vrezRangeBySlot);
}

// Gives each range a slot, or a reference to one of the same type and id that wholly contains it.
// Ranges are half-open: beside a slot for 0x1000 to 0x3000, a range starting at 0x3000 does not
// overlap. One that overlaps without qualifying for reuse, or finds the table full, is skipped and
// leaves nothing to release.
void vrezRangeSlotsAcquire(const vrez_range* ranges, uint32_t count, uint32_t d, uint32_t slot, int32_t id) {
    if (d > 2 || slot > 7) return;
    for (uint32_t i = 0; i < count; ++i) {
        const vrez_range& r = ranges[i];
        uint32_t type = r.type % kVrezRangeTypes;
        int reuse = -1;
        bool overlap = false;
        for (int t = kVrezRangeSlots - 1; t >= 0 && reuse < 0 && !overlap; --t) {
            if (!(vrezRangeByType[type] & (1u << t))) continue;
            const vrez_range_slot& s = vrezRangeSlots[t];
            uint64_t s_end = s.start + s.size, r_end = r.start + r.size;
            if (r.start >= s.start && r_end <= s_end && s.id == id) reuse = t;
            else if (r.start < s_end && s.start < r_end) overlap = true;
        }
        if (overlap) continue;
        if (reuse >= 0) {
            vrez_range_slot& s = vrezRangeSlots[reuse];
            ++s.references;
            trace(kTraceRangeReuse, uint64_t(reuse), s.references);
            vrezRangeBySlot[d][slot] |= uint16_t(1u << reuse);
            continue;
        }
        // The cast back to 16 bits is needed because ~ works on int: without it a full table would
        // still show free bits from 16 up.
        uint16_t free_slots = uint16_t(~vrezRangeInUse);
        if (!free_slots) continue;
        uint32_t t = uint32_t(__builtin_ctz(free_slots));
        uint32_t klass = r.klass < 4 ? r.klass : 4;
        // This register is zeroed first and written last, so the slot never pairs a new start with
        // an old end.
        vrezGpuWrite64(kRangeBase + kRangeStride * t + 8, 0);
        // Start and end are stored in units of 128 bytes: a start of 0x8000 with a size of 0x1000
        // goes in as 0x100 and 0x120.
        vrezGpuWrite64(kRangeBase + kRangeStride * t,
                       uint64_t(uint32_t(id)) << 33 | uint64_t(type) << 39 | r.start >> 7 | 1ull << 47);
        vrezGpuWrite64(kRangeBase + kRangeStride * t + 8, (r.start + r.size) >> 7 | (1ull << klass) << 34 | 1ull << 33);
        trace(kTraceRangeNew, t, 1);
        vrezRangeSlots[t] = {uint8_t(type), r.start, r.size, 1, id};
        vrezRangeInUse |= uint16_t(1u << t);
        vrezRangeByType[type] |= uint16_t(1u << t);
        vrezRangeBySlot[d][slot] |= uint16_t(1u << t);
    }
}

void vrezRangeSlotsRelease(const uint64_t mask[4], uint32_t d, uint32_t slot, bool count_completions) {
    if (d > 2 || slot > 7) return;
    uint16_t used = vrezRangeBySlot[d][slot];
    for (int t = kVrezRangeSlots - 1; t >= 0; --t) {
        if (!(used & (1u << t))) continue;
        vrez_range_slot& s = vrezRangeSlots[t];
        // The test for zero comes first so the count cannot wrap. The last reference turns the
        // slot off and returns it to the free bitmap.
        if (s.references && --s.references == 0) {
            vrezGpuWrite64(kRangeBase + kRangeStride * t + 8, 0);
            vrezRangeByType[s.type] &= uint16_t(~(1u << t));
            vrezRangeInUse &= uint16_t(~(1u << t));
            s = {0, 0, 0, 0, -1};
            trace(kTraceRangeFree, uint64_t(t), 0);
        } else {
            trace(kTraceRangeDrop, uint64_t(t), s.references);
        }
    }
    // A second release for the same d and slot then finds no ranges to drop.
    vrezRangeBySlot[d][slot] = 0;
    if (!count_completions || !mask) return;
    for (int word = 3; word >= 0; --word)
        for (int b = 63; b >= 0; --b) {
            if (!(mask[word] & (1ull << b))) continue;
            // The four words form one 256-bit set: bit 3 of word 1 is counter 67.
            uint32_t h = uint32_t(word) * 64 + uint32_t(b);
            vrez_completion_counter& c = vrezCompletionCounters[h];
            // The count goes up before the comparison, so with expected at 2 the second completion
            // signals and resets the counter.
            if (++c.done != c.expected) continue;
            // Writes 1 to the counter's word in four sub-blocks of every cluster. For counter 67,
            // cluster 1 and sub 0 the address is 0x1314108.
            for (uint32_t cluster = 0; cluster < vrez.gpu_clusters; ++cluster)
                for (uint32_t sub = 0; sub < 4; ++sub)
                    vrezGpuWrite32(cluster * kClusterStride + kCounterSignal + 4 * h + (3 - sub) * kSubBlockStride, 1);
            trace(kTraceCounterDone, h, 0);
            c = {0, 0};
        }
}

void vrezArbiterGroupsDefault() {
    uint32_t credit = uint32_t(live<uint16_t>(0x54)) << 8;
    uint32_t override_word = live<uint32_t>(0x48);
    if (override_word) {
        // Each group takes two bits of levels and six of values. For group 1, levels 0x4 and
        // values 0x80 give level 1 and value 2, a low byte of 9.
        uint32_t levels = live<uint32_t>(0x50), values = live<uint32_t>(0x4C);
        for (uint32_t g = 0; g < 5; ++g)
            vrezGpuWrite32(kGroups[g], credit | ((levels >> (2 * g)) & 3) | (((values >> (6 * g)) & 0x3F) << 2));
        s_override_copy = 2;
        *vrezSecondField<uint32_t>(0x48) = 2;
        vrezLiveConfigSet(0x48, 2);
    } else {
        // The low bytes are the kGroupValues entries at level 3: 6 << 2 | 3 is 27, 14 << 2 | 3 is
        // 59 and 4 << 2 | 3 is 19.
        vrezGpuWrite32(0x1130, credit + 27);
        vrezGpuWrite32(0x1138, credit + 59);
        for (uint32_t g = 0; g < 3; ++g) vrezGpuWrite32(kGroups[g], credit + 19);
    }
    s_defaults = true;
}

void vrezArbiterGroupLevels(uint64_t request, bool enabled) {
    if (!enabled) return;
    // The first nonzero request after the defaults takes every group down to level 0 with value 1
    // before its own levels are applied.
    if (request && s_defaults) {
        for (uint32_t reg : kGroups) set_low_byte(reg, 4);
        s_defaults = false;
    }
    uint8_t now[5];
    bool same = true;
    for (uint32_t g = 0; g < 5; ++g) {
        now[g] = uint8_t(request >> (8 * g));
        same &= now[g] == s_group_previous[g];
    }
    if (same) return;
    uint8_t sets[4] = {};
    for (uint32_t g = 0; g < 5; ++g) {
        // The lowest set bit picks the level, two bits to a level: 0x20 has bit 5 lowest, so level
        // 2. The nonzero test is required, as __builtin_ctz(0) is undefined.
        if (now[g]) sets[__builtin_ctz(now[g]) / 2] |= uint8_t(1u << g);
        else if (s_group_previous[g]) set_low_byte(kGroups[g], 4);
        s_group_previous[g] = now[g];
    }
    for (uint32_t level = 0; level < 4; ++level) {
        // A group that moves to another level changes that level's set, so it gets its write here;
        // a level whose set is unchanged is left alone.
        if (!sets[level] || sets[level] == s_level_sets[level]) continue;
        for (uint32_t g = 0; g < 5; ++g)
            if (sets[level] & (1u << g)) set_low_byte(kGroups[g], kGroupValues[g] << 2 | level);
    }
    memcpy(s_level_sets, sets, sizeof sets);
    vrezGpuWrite32(kCommit, vrezGpuRead32(kCommit) | 1);
}

// Mask bits 0 to 2 pick which two-bit fields, at bits 14, 16 and 18, take v. Bits 4 to 6 pick
// which of groups 0 to 2 get the first credit; with none of them set, no credit changes.
void vrezArbiterGroupToggle(uint32_t v) {
    uint32_t mask = live<uint32_t>(0x0C);
    for (uint32_t n = 0; n < 3; ++n)
        if (mask & (1u << n)) {
            uint32_t shift = 2 * n + 14;
            vrezGpuWrite32(kToggleRegister, (vrezGpuRead32(kToggleRegister) & ~(3u << shift)) | ((v & 3) << shift));
        }
    if (mask & 0x70) {
        uint32_t first = live<uint16_t>(0x58), second = live<uint16_t>(0x56);
        for (uint32_t g = 0; g < 3; ++g) set_credit(kGroups[g], mask & (1u << (4 + g)) ? first : second);
        set_credit(0x1138, second);
        set_credit(0x1130, second);
    }
    vrezGpuWrite32(kCommit, vrezGpuRead32(kCommit) | 1);
}

vrez_slot_accounting vrezSlotAccounting[3][3];
uint64_t vrezAttentionPending[2];

namespace {

constexpr uint32_t kBusyCounter[3] = {0x1168, 0x1180, 0x1198};
constexpr uint64_t kTicksPerMs = 24000, kHalfMs = 12;

// One slot's window read folded into its record; the caller holds the
// counter lock.
void snapshot_locked(uint32_t d, uint32_t s, uint64_t value) {
    vrez_slot_accounting& a = vrezSlotAccounting[d][s];
    // A reading below the last one means the counter started again, so all of it is new: last 500
    // and now 80 adds 80.
    uint64_t delta = value >= a.last_read ? value - a.last_read : value;
    // When host_counter does not resolve to an aligned word inside the window, only the firmware's
    // own total grows.
    if (auto* host = vrezHostRecord<uint64_t>(a.host_counter)) *host += delta;
    a.last_read = value;
    a.accumulated += delta;
}

uint64_t read_busy(uint32_t d, uint32_t s) { return vrezIndirectRead(kBusyCounter[d] | uint64_t(s) << 48); }

}  // namespace

void vrezSlotBusySnapshot(uint32_t d, uint32_t mask) {
    if (d > 2) return;
    for (uint32_t s = 0; s < 3; ++s) {
        if (!(mask & (1u << s))) continue;
        uint64_t value = read_busy(d, s);
        if (!value) continue;
        ZIV_lock_lock(&vrezCounterLock);
        snapshot_locked(d, s, value);
        ZIV_lock_unlock(&vrezCounterLock);
    }
}

void vrezSlotBusyAccount(uint32_t d, uint32_t s, vrez_command_accounting* command) {
    if (d > 2 || s > 2 || !command) return;
    ZIV_lock_lock(&vrezCounterLock);
    // Folded in first, so that the host word read below already includes the latest busy time.
    if (uint64_t value = read_busy(d, s)) snapshot_locked(d, s, value);
    vrez_slot_accounting& a = vrezSlotAccounting[d][s];
    uint64_t delta = 0;
    auto* host = vrezHostRecord<uint64_t>(a.host_counter);
    if (host) {
        uint64_t now = vrezHostTime(vrezTicks());
        command->total_ms += (now - a.last_time + kHalfMs) / kTicksPerMs;
        a.last_time = now;
        delta = *host > a.last_value ? *host - a.last_value : *host;
        a.last_value = *host;
    }
    ZIV_lock_unlock(&vrezCounterLock);
    command->running += delta;
    // The total must go above the threshold, not just reach it. The command's attention bits are
    // then added to those already pending.
    if (command->running > command->threshold && command->wants_attention) {
        vrezAttentionPending[0] |= command->attention[0];
        vrezAttentionPending[1] |= command->attention[1];
    }
    // Zero lies below the window vrezHostWindowMap sets up, so later snapshots update no host word
    // until a new address is stored.
    a.host_counter = 0;
}
