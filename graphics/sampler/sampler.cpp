/*
 * Collects counter samples into host-visible rings and stops or powers down the sources that
 * produce them. Both collectors take the register lock, read time and activity, and let
 * build_record fill one static staging record from a list of 32-byte descriptors, which is then
 * copied into a ring with wrap-around. They share the time and activity of the last stored record,
 * so a sample from one also delays periodic samples of the other. The stop functions walk the
 * valid sources and call the HAL for their configurations.
 */
#include "graphics/sampler/sampler.h"

#include <string.h>

#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/pstate/pstate.h"
#include "graphics/sampler/sources.h"

namespace {

constexpr uint32_t kTraceSampler = 0x40;
// The per-kick collector's ring in the runtime block.
constexpr uint32_t kKickRing = 568, kKickRingBytes = 576, kKickInterval = 584;
// Time and activity of the last stored record; a time of 0 stands for no record yet.
uint64_t s_last_time, s_last_activity;

}  // namespace

void vrezSamplerResetLast() { s_last_time = s_last_activity = 0; }

// Clusters lie 0x1000000 apart, so cluster 2's first register is at 0x20CC01C. At most eight
// clusters are read, and the sum wraps at 32 bits.
uint32_t vrezClusterCounterSum() {
    uint32_t sum = 0, n = vrez.gpu_clusters > 8 ? 8 : vrez.gpu_clusters;
    for (uint32_t c = 0; c < n; ++c)
        sum += vrezGpuRead32(c * 0x1000000 + 0xCC01C) + vrezGpuRead32(c * 0x1000000 + 0xCC018) +
               vrezGpuRead32(c * 0x1000000 + 0xCC050);
    return sum;
}

namespace {
// Every configuration of every valid source.
template <typename F>
void each_configuration(const vrez_sources& s, F f) {
    for (uint32_t i = 0; i < s.count; ++i) {
        const uint8_t* src = s.source(i);
        if (!src || !vrezSourceValid(src)) continue;
        uint32_t first = vrezSourceField<uint32_t>(src, kSrcFirst),
                 n = vrezSourceField<uint32_t>(src, kSrcConfigurations);
        // The count comes from the source's own data, so the second test caps the walk at
        // kVrezConfigurationRoom configurations.
        for (uint32_t c = first; c < first + n && c < first + kVrezConfigurationRoom; ++c) f(i, c);
    }
}

// The enabled sources that use the power controller (flags bit 2) stop
// it first.
void stop_power_controller_sources(const vrez_sources& s) {
    // Starts at 1, so source 0's flags never lead to a stop here.
    for (uint32_t i = 1; i < s.count; ++i) {
        const uint8_t* src = s.source(i);
        if (!src || !vrezSourceValid(src)) continue;
        if (vrezSourceField<uint32_t>(src, kSrcFlags) & 4) vrezCpmsStop();
    }
}
}  // namespace

// When the sources can't be taken this returns early, and sampling_active keeps its value.
void vrezSamplerPowerDown() {
    vrez_sources s;
    if (!vrezSourcesTake(&s)) return;
    stop_power_controller_sources(s);
    each_configuration(s, [](uint32_t i, uint32_t c) { vrezHALPerfCtrSourceSamplerPowerOff(i, c); });
    vrez.sampling_active = 0;
}

void vrezSamplerStopAll() {
    vrez_sources s;
    if (!vrezSourcesTake(&s)) return;
    stop_power_controller_sources(s);
    // Source 0's stop is the sampler's, which ignores the configuration:
    // once, whatever source 0's configurations.
    vrezHALPerfCtrSourceSamplerStop(0, 0);
    each_configuration(s, [](uint32_t i, uint32_t c) {
        if (i) vrezHALPerfCtrSourceSamplerStop(i, c);
    });
}

// Unlike vrezSamplerStopAll, this leaves the power controller alone and treats source 0 like the
// others, once per configuration.
void vrezSamplerRecoveryStop() {
    vrez_sources s;
    if (!vrezSourcesTake(&s)) return;
    each_configuration(s, [](uint32_t i, uint32_t c) { vrezHALPerfCtrSourceSamplerRecovery(i, c); });
}

// --- Collection into source 0's ring ---

namespace {

// Four header words, one word per descriptor and up to 64 extra blocks of eight words.
constexpr uint32_t kRecordWords = 4 + kVrezDescriptorRoom + 8 * 64;
// A single staging buffer for both collectors, so it must be filled and copied out under
// vrezRegisterLock.
uint64_t s_record[kRecordWords];
// The value each output slot got last: a register descriptor whose word 1
// is 0x4000000000000000 or more reads nothing and keeps it.
uint64_t s_kept[kVrezDescriptorRoom];
constexpr uint64_t kKeepsPrevious = 0x4000000000000000ull;

bool keeps_previous(const uint8_t* d) {
    uint64_t w1;
    memcpy(&w1, d + 8, 8);
    // True when bit 62 or 63 is set, so register_value sees only top nibbles 0 to 3.
    return w1 >= kKeepsPrevious;
}

// The counter is read as two halves. If the low half rolled over between the reads, the high half
// has changed and the loop tries again; otherwise the result could be off by 2^32.
uint64_t activity() {
    for (;;) {
        uint32_t high = vrezGpuRead32(0x110C), low = vrezGpuRead32(0x1108);
        if (vrezGpuRead32(0x110C) == high) return uint64_t(high) << 32 | low;
    }
}

// Both bounds are inclusive: 24 to 255 adds 232 registers, starting at 0xCC060, in each of a
// cluster's four blocks.
uint64_t cluster_sum(uint32_t first, uint32_t last) {
    uint64_t sum = 0;
    uint32_t n = vrez.gpu_clusters > 8 ? 8 : vrez.gpu_clusters;
    for (uint32_t c = 0; c < n; ++c)
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t i = first; i <= last; ++i)
                sum += vrezGpuRead32(c * 0x1000000 + k * 0xC0000 + 0xCC000 + 4 * i);
    return sum;
}

// Null when the index is at or beyond the host's baseline count, which delta takes as having
// nothing to subtract.
uint64_t* baseline(uint32_t i) {
    if (!vrez_host.second || i >= vrezSecondGet<uint32_t>(kVrezBaselineCount)) return nullptr;
    return static_cast<uint64_t*>(vrezHostPtr(vrezSecondGet<uint64_t>(kVrezBaselines) + 8ull * i, 8, 8));
}
// Returns the change since the previous call and stores the new value as the next baseline, so
// calling it twice for one sample would lose the difference. A baseline of 100 and a value of 130
// give 30.
uint64_t delta(uint32_t i, uint64_t value) {
    uint64_t* b = baseline(i);
    if (!b) return value;
    uint64_t d = value - *b;
    *b = value;
    return d;
}

uint64_t software_value(const uint8_t* d, uint32_t i, uint32_t origin, uint32_t kind, const uint32_t* command) {
    uint32_t type;
    memcpy(&type, d + 16, 4);
    // The command words count only for this origin and kind and a first word of 1; otherwise types
    // 0 and 1 give 0.
    bool from_command = origin == 2 && kind == 1 && command && command[0] == 1;
    switch (type) {
        case 0: {
            if (!from_command) return 0;
            // Two 64-bit values at words 2 and 4, so the command must have at least six words.
            // Values 1 and 2 give 3 << 15 = 98304.
            uint64_t a, b;
            memcpy(&a, command + 2, 8);
            memcpy(&b, command + 4, 8);
            return (a + b) << 15;
        }
        case 1: return from_command ? command[1] : 0;
        case 5: return cluster_sum(24, 255);
        case 6: return cluster_sum(6, 6);
        case 7: return cluster_sum(7, 7);
        case 8: return vrezClusterCounterSum();
        default: return delta(i, 0);  // the firmware's activity sums: none counted yet
    }
}

uint64_t register_value(const uint8_t* d, uint32_t i, bool periodic) {
    uint64_t w1;
    memcpy(&w1, d + 8, 8);
    // Register in bits 0 to 19, select register in bits 24 to 43, select value in bits 44 to 47;
    // the top nibble picks the way of reading.
    uint32_t reg = uint32_t(w1 & 0xFFFFF), select = uint32_t(w1 >> 24) & 0xFFFFF, value = uint32_t(w1 >> 44) & 0xF;
    switch (w1 >> 60) {
        // A periodic sample returns the raw value and leaves the baseline untouched, so the next
        // non-periodic delta still spans the whole time.
        case 0: return periodic ? vrezGpuRead64(reg) : delta(i, vrezGpuRead64(reg));
        case 1: vrezGpuWrite32(select, periodic ? 768 : 257); return vrezGpuRead64(reg);
        case 2: {
            // Here the select bits hold a count and a stride in words instead. Register 0x1000
            // with count 3 and stride 2 reads 0x1000, 0x1008 and 0x1010, and a count of 0 means
            // 256.
            uint32_t count = uint32_t(w1 >> 24) & 0xFF, stride = 4 * (uint32_t(w1 >> 32) & 0xFF);
            if (count == 0) count = 256;
            uint64_t sum = 0;
            for (uint32_t k = 0; k < count; ++k) sum += vrezGpuRead32(reg + k * stride);
            return delta(i, sum);
        }
        default: {
            // Puts the select register back after the read, so that its earlier setting survives
            // the sample.
            uint32_t saved = vrezGpuRead32(select);
            vrezGpuWrite32(select, value);
            uint64_t v = vrezGpuRead64(reg);
            vrezGpuWrite32(select, saved);
            return v;
        }
    }
}

uint64_t masked_value(const uint8_t* d, bool periodic, bool invalid) {
    if (invalid) return 0xDEADBEEF;
    uint64_t w0;
    uint32_t select;
    memcpy(&w0, d, 8);
    memcpy(&select, d + 20, 4);
    // Width in 16-bit units, held to 1 to 3 so that the shift below stays under 64; 2 keeps the
    // low 32 bits.
    uint32_t width = d[25] < 1 ? 1 : d[25] > 3 ? 3 : d[25];
    // The selection must be written before the read that depends on it.
    if (select) vrezGpuWrite32(select, periodic ? 768 : 257);
    return vrezGpuRead64(uint32_t(w0 >> 44)) & ((1ull << (16 * width)) - 1);
}

// Copies `words` of the record into the ring at the write pointer, in two
// pieces when it would cross the end; the new write pointer.
bool ring_write(uint8_t* config, uint32_t words) {
    uint64_t base, write, copy_address;
    uint32_t size;
    memcpy(&size, config + 8, 4);
    memcpy(&base, config + 16, 8);
    memcpy(&write, config + 32, 8);
    memcpy(&copy_address, config + 48, 8);
    uint8_t* ring = size ? static_cast<uint8_t*>(vrezHostPtr(base, size, 8)) : nullptr;
    uint64_t bytes = 8ull * words;
    // Also refuses a record longer than the ring, because the copy below can wrap only once.
    if (!ring || write < base || write - base >= size || bytes > size) {
        vrezFirmwareLog("sampler: ring 0x%llx+%u unusable: record dropped", static_cast<unsigned long long>(base),
                        size);
        return false;
    }
    // With size 4096, offset 4000 and 160 bytes, 96 bytes go at the end, 64 at the start, and the
    // new offset is 64.
    uint64_t at = write - base, first = size - at < bytes ? size - at : bytes;
    memcpy(ring + at, s_record, first);
    memcpy(ring, reinterpret_cast<uint8_t*>(s_record) + first, bytes - first);
    write = base + (at + bytes) % size;
    // The next call reads this pointer from the configuration; the second copy is updated only if
    // its address resolves.
    memcpy(config + 32, &write, 8);
    if (uint64_t* copy = vrezHostRecord<uint64_t>(copy_address)) *copy = write;
    return true;
}

}  // namespace

namespace {

// The inputs in which the two collectors differ, so that build_record can serve both.
struct collect_args {
    const uint8_t* descriptors;
    uint32_t count;
    bool counters_only;  // the runtime block's list: only kinds 0 and 1 are counters
    bool extra_blocks;
    uint32_t origin, kind, slot, high, low;
    const uint32_t* command;
};

// Fills the staging record; its length in words (the values, then the
// extra blocks). `values` gets the number of descriptor values.
uint32_t build_record(const collect_args& a, uint64_t now, uint64_t act, uint32_t* values) {
    bool periodic = a.kind == 3, invalid = false;
    uint32_t n = a.count;
    // The kind of the last descriptor decides for the whole list: at 2 or more, masked descriptors
    // yield 0xDEADBEEF and their registers are not read.
    if (n && (a.descriptors[32 * (n - 1)] & 0x3E) && !a.counters_only) {
        vrezGpuWrite32(0x1318, 1);
        invalid = true;
    }
    // Slots that no descriptor fills then go out as 0 and not as leftovers of the previous record.
    memset(s_record, 0, sizeof s_record);
    uint32_t taken = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* d = a.descriptors + 32 * i;
        uint32_t dkind = d[0] & 0x3F;
        if (a.counters_only && dkind > 1) continue;
        // A descriptor may name its own output slot; a number outside the list falls back to its
        // index, so out stays below n.
        uint32_t out = d[26] < n ? d[26] : i;
        uint64_t v = dkind == 0                        ? software_value(d, i, a.origin, a.kind, a.command)
                     : dkind == 1 && keeps_previous(d) ? s_kept[out]
                     : dkind == 1                      ? register_value(d, i, periodic)
                                                       : masked_value(d, periodic, invalid);
        s_record[4 + out] = v;
        s_kept[out] = v;
        ++taken;
    }
    uint32_t words = 4 + (a.counters_only ? taken : n);
    uint32_t first_extra = words;
    if (a.extra_blocks) {
        // The limit matches the 64 blocks for which s_record has room.
        uint32_t blocks = vrezCounterSelection.count > 64 ? 64 : vrezCounterSelection.count;
        for (uint32_t i = 0; i < blocks; ++i) {
            // Chooses the block that the 0x11308 registers show. A block whose first register
            // reads 0 takes no space in the record.
            vrezGpuWrite32(0x112F8, i);
            if (!vrezGpuRead32(0x11308)) continue;
            for (uint32_t k = 0; k < 8; ++k) s_record[words + k] = vrezGpuRead32(0x11308 + 8 * k);
            words += 8;
        }
    }
    *values = words - 4 - (words - first_extra);
    // With low 0, kind 3, two values and origin 1 this gives 0xFEED00000000C081.
    s_record[0] = 0xFEEDull << 48 | uint64_t(a.low) << 16 | uint64_t(a.kind & 3) << 14 | uint64_t(*values & 0xFF) << 6 |
                  (a.origin & 0xF);
    // A record with extra blocks but no values gets a fixed header: kind 3, count 0 and origin 3,
    // whatever the caller passed.
    if (*values == 0 && words > 4) s_record[0] = 0xFEED00000000C003ull;
    s_record[1] = now;
    // The activity difference is cut to 32 bits to leave the upper half for `high`. After a reset
    // it is measured from 0.
    s_record[2] = uint64_t(uint32_t(act - s_last_activity)) | uint64_t(a.high) << 32;
    s_record[3] = a.slot & 0x3F;
    return words;
}

bool inside_interval(uint64_t now, uint64_t act, bool ticks, uint64_t interval) {
    // Lets the first sample after vrezSamplerResetLast through, whatever the interval.
    if (!s_last_time) return false;
    return ((ticks ? now - s_last_time : act - s_last_activity) < interval);
}

// Runs only after a record was stored, so a dropped one doesn't start a new interval.
void collected(uint32_t words, uint32_t origin, uint32_t kind, uint64_t now, uint64_t act) {
    if (vrezTraceEnabled(kTraceSampler)) vrezTraceEvent(1556, words, origin, kind, 0, 0);
    s_last_time = now;
    s_last_activity = act;
}

}  // namespace

bool vrezSamplerCollect(uint32_t c, uint32_t origin, uint32_t kind, uint32_t slot, uint32_t high, uint32_t low,
                        const uint32_t* command) {
    vrez_sources s;
    if (!vrezSourcesTake(&s)) return false;
    const uint8_t* src = s.source(0);
    uint8_t* config = src ? s.configuration(vrezSourceField<uint32_t>(src, kSrcFirst)) : nullptr;
    if (!config) return false;
    // Held from the first counter read to the ring copy, because the select writes and the staging
    // record must not mix with another collection.
    ZIV_lock_lock(&vrezRegisterLock);
    uint64_t now = vrezHostTime(vrezTicks()), act = activity();
    uint32_t flags = vrezSourceField<uint32_t>(src, kSrcFlags);
    // Only kind 3 is held to the interval; flags bit 0 chooses time over activity as its measure.
    if (kind == 3 && inside_interval(now, act, flags & 1, vrezSourceField<uint64_t>(src, kSrcControlValue))) {
        ZIV_lock_unlock(&vrezRegisterLock);
        return false;
    }
    uint32_t n = vrezSourceField<uint32_t>(src, kSrcDataCount), values;
    // Keeps the output slots inside s_record and s_kept.
    if (n > kVrezDescriptorRoom) n = kVrezDescriptorRoom;
    collect_args a{vrez_host.second + kVrezSourceDescriptors,
                   n,
                   false,
                   (vrezSourceField<uint32_t>(src, kSrcExtraBlocks) & 1) != 0,
                   origin,
                   kind,
                   slot,
                   high,
                   low,
                   command};
    uint32_t words = build_record(a, now, act, &values);
    bool written = ring_write(config, words);
    ZIV_lock_unlock(&vrezRegisterLock);
    if (written) collected(words, origin, kind, now, act);
    return written;
}

bool vrezKickSampleCollect(uint32_t origin, uint32_t kind, uint32_t slot, uint32_t high, uint32_t low,
                           const uint32_t* command) {
    if (!vrez_host.runtime || !vrez_host.second) return false;
    uint8_t options = *vrezRuntimeField<uint8_t>(vrez_layout::kOptionBits);
    // Origin 2 gets through regardless, while other origins need the host's keep-sampler option.
    if (origin != 2 && !(options & vrez_layout::kOptionKeepSampler)) return false;
    uint64_t ring_address, interval;
    uint32_t size, count;
    memcpy(&ring_address, vrez_host.runtime + kKickRing, 8);
    memcpy(&size, vrez_host.runtime + kKickRingBytes, 4);
    memcpy(&interval, vrez_host.runtime + kKickInterval, 8);
    memcpy(&count, vrez_host.runtime + kVrezPatchCount, 4);
    if (count > kVrezPatchEntries) count = kVrezPatchEntries;
    // A size of 0 leaves ring null and ends the call below, before `% size` could divide by zero.
    uint8_t* ring = size ? static_cast<uint8_t*>(vrezHostPtr(ring_address, size, 8)) : nullptr;
    volatile uint32_t* write = vrezSecondField<uint32_t>(vrez_layout::kSampleWriteOffset);
    if (!ring) return false;
    ZIV_lock_lock(&vrezRegisterLock);
    uint64_t now = vrezHostTime(vrezTicks()), act = activity();
    if (kind == 3 && inside_interval(now, act, true, interval)) {
        ZIV_lock_unlock(&vrezRegisterLock);
        return false;
    }
    uint32_t values;
    collect_args a{vrez_host.runtime + kVrezPatchList,
                   count,
                   true,
                   vrezCounterSelection.count != 0,
                   origin,
                   kind,
                   slot,
                   high,
                   low,
                   command};
    uint32_t words = build_record(a, now, act, &values);
    // The write position here is an offset into the ring, unlike the full address that ring_write
    // keeps, and is reduced modulo the size before use.
    uint64_t bytes = 8ull * words, at = *write % size;
    bool room = bytes <= size;
    if (room) {
        uint64_t first = size - at < bytes ? size - at : bytes;
        memcpy(ring + at, s_record, first);
        memcpy(ring, reinterpret_cast<uint8_t*>(s_record) + first, bytes - first);
        *write = uint32_t((at + bytes) % size);
    } else {
        vrezFirmwareLog("sampler: kick record of %u bytes beyond the ring's %u: dropped", uint32_t(bytes), size);
    }
    ZIV_lock_unlock(&vrezRegisterLock);
    if (room) collected(words, origin, kind, now, act);
    return room;
}
