// The host's device-control commands (kinds 4-25 of the device-control
// ring): the sampler's buffers and options, units and counter selections,
// performance counters, answers to the vertex data master's buffer
// requests, outstanding host counts, completion counters, the
// initialisation sequence, unit settings and the idle heuristics. Every
// count is bounded by the array it fills; every host address is checked.
#include <string.h>

#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/host_window.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/command_path.h"
#include "graphics/hw/registers.h"
#include "graphics/init/init_sequence.h"
#include "graphics/datamasters/buffers.h"
#include "graphics/kick/kick.h"
#include "graphics/kick/live_config.h"
#include "graphics/kick/map_slots.h"
#include "graphics/mmu/context.h"
#include "graphics/power/power.h"
#include "graphics/pstate/pstate.h"
#include "graphics/recovery/recovery.h"
#include "graphics/render/units.h"
#include "graphics/sampler/sampler.h"
#include "graphics/slots/vertex_events.h"
#include "ziv/cache.h"
#include "graphics/host/fields.h"

// Carries out the host's device-control records: vrezDeviceControl reads the kind and passes the
// record to its handler. What must outlast a command is kept in vrez_device, in the unit tables or
// in the runtime and second host regions, where a field that cannot be reached is skipped.
// Handlers that replace sampler state first stop the sampler and hold the register-access lock
// until the new state is stored. Others take vrezGpuLock themselves, so the caller must not hold
// it. Refused values are counted and logged, then clamped, treated as absent or dropped with the
// command.
vrez_device_state vrez_device;

namespace {

using vrez_fields::get;

namespace vl = vrez_layout;
constexpr uint32_t kTraceSampler = 0x40, kTraceWork = 0x1;
constexpr uint32_t kSamplerWords = 112, kSamplerOptions = 0x245, kSamplerOptionBytes = 7;
constexpr uint32_t kUnitsCleared = 27224, kSamplingActive = 35016;
constexpr uint32_t kSelectionCount = 0x4078, kSelections = 0x407C, kSelectionBytes = 32;
constexpr uint32_t kUnitSelections = 17536, kUnitSelectionBlock = 1028, kUnitSelectionRoom = 251;
constexpr uint32_t kUnitCountLimit = 18;
constexpr uint32_t kInitWords = 352;
constexpr uint32_t kChanOutstanding = 140;  // channel record: outstanding host count (our layout)
constexpr uint32_t kSecondSignal = 0xcbffc;

void trace(uint32_t enable, uint32_t code, uint64_t a = 0, uint64_t b = 0) {
    if (vrezTraceEnabled(enable)) vrezTraceEvent(code, 0, a, b, 0, 0);
}
// Only records the refusal; the caller must itself clamp the value, treat it as absent or return.
void refuse(uint32_t kind, const char* what, uint64_t v) {
    ++vrez_device.refused;
    vrezFirmwareLog("device control %u: %s 0x%llx refused", kind, what, (unsigned long long)v);
}
template <typename T>
void set_first(uint32_t at, T v) {
    if (volatile T* f = vrezRuntimeField<T>(at)) *f = v;
}
template <typename T>
void set_second(uint32_t at, T v) {
    if (volatile T* f = vrezSecondField<T>(at)) *f = v;
}

// The sampler stopped and waited for; the register-access lock stays held.
void sampler_stop_and_wait() {
    // Callers must come without this lock and release it themselves once their changes are stored.
    ZIV_lock_lock(&vrezRegisterLock);
    set_first<uint8_t>(vl::kSamplerEnable, 0);
    vrez.sampling_active = 0;
    // Events still pending are dropped, and the stop is posted afterwards; in the other order the
    // stop itself would be wiped and the wait below might not end.
    __atomic_store_n(&vrezSamplerEvents, 0u, __ATOMIC_SEQ_CST);
    vrezPostEvent(&vrezSamplerEvents, bit(kSamplerStop));
    // The wait happens with the register-access lock held, so the side that signals must get there
    // without taking that lock.
    ZIV_semaphore_wait(&vrezSamplerStoppedSemaphore);
}
void clear_sampler_words() {
    set_second<uint32_t>(kSamplerWords, 0);
    set_second<uint32_t>(kSamplerWords + 4, 0);
}

void sample_buffers(const uint8_t* r) {
    sampler_stop_and_wait();
    uint64_t buffer = get<uint64_t>(r, 4), second = get<uint64_t>(r, 20);
    uint32_t bytes = get<uint32_t>(r, 12), second_bytes = get<uint32_t>(r, 28);
    // A zero address is accepted as no buffer. A nonzero one outside host memory is refused and
    // stored as address 0 with length 0.
    if (buffer && !vrezHostPtr(buffer, bytes)) {
        refuse(4, "sample buffer", buffer);
        buffer = 0, bytes = 0;
    }
    // The address is stored as two 32-bit halves, low half first; sampler_start reads them back as
    // one 64-bit word.
    if (volatile uint32_t* w = vrezRuntimeField<uint32_t>(vl::kSampleBuffer)) {
        w[0] = uint32_t(buffer);
        w[1] = uint32_t(buffer >> 32);
    }
    set_first<uint32_t>(vl::kSampleBufferBytes, bytes);
    // When the host withdraws the second buffer, its cached data is written back first, because
    // the assignments below overwrite the only record of its address and length.
    if (!second && vrez_device.second_buffer)
        if (void* old = vrezHostPtr(vrez_device.second_buffer, vrez_device.second_bytes))
            ZIV_cache_clean(old, vrez_device.second_bytes);
    // An address outside host memory counts as no second buffer, without a refusal, and the length
    // then becomes 0 as well.
    vrez_device.second_buffer = vrezHostPtr(second, second_bytes) ? second : 0;
    vrez_device.second_bytes = vrez_device.second_buffer ? second_bytes : 0;
    clear_sampler_words();
    for (uint32_t i = 0; i < kSamplerOptionBytes; ++i) set_first<uint8_t>(kSamplerOptions + i, 0);
    trace(kTraceSampler, 1538);
    ZIV_lock_unlock(&vrezRegisterLock);
}

void sampler_options(const uint8_t* r) {
    sampler_stop_and_wait();
    clear_sampler_words();
    // Only the first three of the seven option bytes come from the record; sample_buffers is what
    // zeroes them all.
    for (uint32_t i = 0; i < 3; ++i) set_first<uint8_t>(kSamplerOptions + i, r[8 + i]);
    vrez_device.sample_period = get<uint32_t>(r, 4);
    trace(kTraceSampler, 1539);
    ZIV_lock_unlock(&vrezRegisterLock);
}

bool option_bit2() {
    volatile uint8_t* o = vrezRuntimeField<uint8_t>(vl::kOptionBits);
    return o && (*o & vl::kOptionKeepSampler);
}

void sampler_start() {
    bool buffer = vrezRuntimeWord64(vl::kSampleBuffer) != 0;
    // Starting needs a sample buffer and, besides it, either the option bit or a second buffer.
    // Otherwise nothing but the trace happens.
    if (buffer && (option_bit2() || vrez_device.second_buffer)) {
        vrezPowerUpRegisterSetup();
        if (!option_bit2()) vrezUnitsProgram();
        volatile uint32_t* cleared = vrezRuntimeField<uint32_t>(kUnitsCleared);
        // With the option bit set the units are not programmed and the sampler is enabled
        // regardless. Without it, the sampler is enabled only if the word at kUnitsCleared can be
        // read and is 0, and this is tested after vrezUnitsProgram has run.
        set_first<uint8_t>(vl::kSamplerEnable, option_bit2() || (cleared && *cleared == 0) ? 1 : 0);
    }
    trace(kTraceSampler, 1540);
}

void sampler_off() {
    sampler_stop_and_wait();
    // The units are saved after the sampler has stopped and before the lock is released.
    vrezUnitsSave();
    trace(kTraceSampler, 1541);
    ZIV_lock_unlock(&vrezRegisterLock);
}

void counter_selections() {
    sampler_stop_and_wait();
    volatile uint32_t* count = vrezSecondField<uint32_t>(kSelectionCount);
    // Read once into a local, so the value that is checked is also the one that sizes the copy,
    // even if the host changes the word meanwhile.
    uint32_t n = count ? *count : 0;
    if (n > kVrezSelectionRoom) {
        refuse(8, "counter-selection count", n);
        n = kVrezSelectionRoom;  // as at start-up: the table's room
    }
    vrez_device.selection_count = n;
    if (vrez_host.second) memcpy(vrez_device.selections, vrez_host.second + kSelections, n * kSelectionBytes);
    trace(kTraceSampler, 1542);
    ZIV_lock_unlock(&vrezRegisterLock);
}

void unit_list(const uint8_t* r) {
    uint64_t list = get<uint64_t>(r, 4);
    uint32_t count = r[20];
    // No list address means the units are being given up, so they are saved before they are
    // quiesced and cleared.
    if (!list) vrezUnitsSave();
    vrezUnitsQuiesce();
    if (count > kUnitCountLimit) {
        refuse(9, "unit count", count);
        count = kUnitCountLimit;
    }
    // A count of 0 skips the address check and yields no entries, so an empty list is not refused.
    const auto* entries = static_cast<const uint8_t*>(count ? vrezHostPtr(list, kVrezUnitEntryBytes * count) : nullptr);
    if (count && !entries) {
        refuse(9, "unit list", list);
        count = 0;
    }
    // Cached copies are discarded so that the entries are read as the host left them in memory.
    if (entries) ZIV_dcache_invalidate(entries, kVrezUnitEntryBytes * count);
    uint64_t seen_at = get<uint64_t>(r, 12);
    // All 18 units are visited, so leftovers from a longer list are cleared. With count 3 and a
    // zero first word in entry 1, units 0 and 2 are filled, and 1 and 3 to 17 are cleared.
    for (uint32_t u = 0; u < kUnitCountLimit; ++u) {
        const uint8_t* e = u < count ? entries + kVrezUnitEntryBytes * u : nullptr;
        bool filled = e && get<uint64_t>(e, 0);
        if (filled) vrezUnitRecordFill(u, e, r[21], get<uint16_t>(r, 22), seen_at + kVrezUnitEntryBytes * u);
        else vrezUnitRecordClear(u);
        trace(kTraceSampler, 1545, u, filled);
        trace(kTraceSampler, 1546, u, u < count);
    }
    // This is the length of the list, including entries that were empty, and not the number of
    // units filled.
    vrezUnitCountSet(count);
    // A zero here is what lets sampler_start enable the sampler when the option bit is clear.
    set_first<uint32_t>(kUnitsCleared, 0);
}

void unit_selections() {
    vrezUnitsQuiesce();
    for (uint32_t u = 0; u < kVrezUnitRecords && vrez_host.second && vrez_host.runtime; ++u) {
        const uint8_t* block = vrez_host.second + kUnitSelections + u * kUnitSelectionBlock;
        uint32_t n = get<uint32_t>(block, 0);
        // The limit keeps the copy inside the unit's record: the count sits at byte 64 and the
        // words start at 68, so 251 of them end at byte 1072.
        if (n > kUnitSelectionRoom) {
            refuse(10, "unit selection count", n);
            n = kUnitSelectionRoom;
        }
        uint8_t* unit = vrez_host.runtime + kVrezUnitBase + u * kVrezUnitBytes;
        memcpy(unit + 64, &n, 4);
        memcpy(unit + 68, block + 4, 4 * n);
    }
    trace(kTraceSampler, 1547);
}

void counters_init() {
    vrez_hold gpu(vrezGpuLock);
    vrezPerfCountersInit();
    // Published after the initialisation, so the host sees the sampling state as it stands at that
    // point.
    set_second<uint32_t>(kSamplingActive, vrez.sampling_active ? 1 : 0);
    trace(kTraceSampler, 1548);
}

void counters_stop() {
    vrez_hold gpu(vrezGpuLock);
    trace(kTraceSampler, 1549);
    // The flag decides whether there is anything to stop, so it is cleared only after this test.
    if (vrez.sampling_active) vrezSamplerStopAll();
    vrez.sampling_active = 0;
    set_second<uint32_t>(kSamplingActive, 0);
    uint64_t buffer = vrezRuntimeWord64(vl::kSampleBuffer);
    volatile uint32_t* bytes = vrezRuntimeField<uint32_t>(vl::kSampleBufferBytes);
    // The sample buffer is written back from the cache after sampling has stopped, so the last
    // samples are included.
    if (void* b = bytes ? vrezHostPtr(buffer, *bytes) : nullptr) ZIV_cache_clean(b, *bytes);
}

void buffer_answer(const uint8_t* r) {
    uint32_t grow = get<uint32_t>(r, 4), queue = get<uint32_t>(r, 20);
    uint64_t sequence = get<uint64_t>(r, 28);
    // Without a request record the current serial counts as 0, and only an answer carrying
    // sequence 0 gets through.
    uint64_t current = vrez_host.request ? static_cast<volatile uint64_t&>(vrez_host.request->serial) : 0;
    trace(kTraceWork, 32, sequence, current);
    if (sequence != current) return;  // an answer from before the last recovery
    // The queue number indexes the two-entry state below, so it is checked before either answer is
    // stored.
    if (queue >= 2) return refuse(13, "vertex queue", queue);
    if (grow) {
        vrez_hold gpu(vrezGpuLock);
        uint32_t i = vrezParameterBufferCurrent[queue];
        // The buffer's lists belong to the context it was published with.
        if (i < vrez_pb::kSlots && vrezParameterBufferTable[i] && vrez_buffers.context[i])
            VrezParameterBufferAppend(vrezParameterBufferTable[i], vrez_buffers.context[i]);
        // Set even when no buffer was found to append to; the request counts as answered either
        // way.
        vrez_vdm.request[queue] = kBufferGrown;
    } else {
        vrez_vdm.request[queue] = kBufferDeclined;
    }
    // Posted for both answers, after the request state is stored, so that the handler finds the
    // new state.
    vrezPostEvent(&vrezInterruptEvents, bit(0));
}

void outstanding(const uint8_t* r) {
    uint32_t dm = get<uint32_t>(r, 4);
    uint64_t channel = get<uint64_t>(r, 12);
    // The 160 bytes asked for cover the count at byte 140, and the alignment of 4 suits its 32-bit
    // access.
    auto* c = static_cast<uint8_t*>(vrezHostPtr(channel, 160, 4));
    if (!c) return refuse(14, "channel", channel);
    uint32_t n = get<uint32_t>(c, kChanOutstanding);
    // The device-wide count drops for every valid answer, even if the channel's own count is
    // already 0. Scheduling passes are held while it is nonzero, and the test keeps it from
    // wrapping below 0.
    if (vrez_device.outstanding) --vrez_device.outstanding;
    // A count already at zero stays there and kicks nothing.
    if (!n) return trace(kTraceWork, 26, dm, n);
    --n;
    memcpy(c + kChanOutstanding, &n, 4);
    ZIV_cache_clean(c + kChanOutstanding, 4);
    trace(kTraceWork, 26, dm, n);
    // Only the step from 1 to 0 posts an event. The bit is dm itself for 1 and 2, and 0 for
    // anything else.
    if (!n) vrezPostEvent(&vrezBackgroundEvents, bit(dm == 1 ? 1 : dm == 2 ? 2 : 0));
}

void write_host(uint32_t kind, uint64_t address, uint32_t value) {
    auto* p = static_cast<uint32_t*>(vrezHostPtr(address, 4, 4));
    if (!p) return refuse(kind, "address", address);
    *p = value;
    // Without this the new value could stay in the firmware's cache, where the host would not see
    // it.
    ZIV_cache_clean(p, 4);
}

void counter_signal(uint32_t h, uint32_t base, uint32_t value) {
    // Each cluster gets four writes, highest address first. For cluster 0, base 0xD3FFC and h = 1
    // they go to 0x314000, 0x254000, 0x194000 and 0xD4000.
    for (uint32_t cluster = 0; cluster < vrez.gpu_clusters; ++cluster)
        for (uint32_t sub = 0; sub < 4; ++sub)
            vrezGpuWrite32(cluster * 0x1000000 + base + 4 * h + (3 - sub) * 0xC0000, value);
}

void completion_counter(uint32_t kind, const uint8_t* r) {
    uint32_t h = r[20];
    vrez_completion_counter& c = vrezCompletionCounters[h];
    if (kind == 18) {
        c.expected = get<uint32_t>(r, 16);
        // If the counter has already reached the expected value, the signal goes out now and the
        // entry is reset. Otherwise the expected value stays stored for a later match.
        if (c.expected == c.done) {
            counter_signal(h, 0xD3FFC, 1);
            trace(kTraceWork, 277, h);
            c = {0, 0};
        }
    } else {
        // The other kind signals at once without comparing and discards whatever the entry held.
        counter_signal(h, kSecondSignal, 2);
        trace(kTraceWork, 283, h);
        c = {0, 0};
    }
    // The host's word is written in every case, including when kind 18 is still waiting for its
    // count.
    write_host(kind, get<uint64_t>(r, 4), get<uint32_t>(r, 12));
}

void init_words(const uint8_t* r) {
    if (vrez_host.runtime) {
        // The words are stored before the sequence below, so it runs with the new values in place.
        memcpy(vrez_host.runtime + kInitWords, r + 4, 16);
        ZIV_cache_clean(vrez_host.runtime + kInitWords, 16);
    }
    // Takes the register-access lock itself, so this handler must not hold it.
    VrezAInitSequence();
    // Written after the sequence, so the enabled interrupts follow the firmware's own mask
    // whatever the host's list put in this register.
    vrezGpuWrite64(kVrezInterruptEnable, vrezEnabledInterrupts);
}

void unit_settings(const uint8_t* r) {
    uint32_t selective = get<uint32_t>(r, 4), row = get<uint32_t>(r, 8), column = get<uint32_t>(r, 12);
    vrez_unit_settings s = {1,
                            get<uint32_t>(r, 20),
                            get<uint32_t>(r, 24),
                            get<uint32_t>(r, 28),
                            get<uint32_t>(r, 32),
                            get<uint64_t>(r, 36)};
    // A zero selective word applies the settings to every entry. Otherwise only row 0 with column
    // 0 to 2 is accepted, and any other position returns with neither a change nor an apply.
    if (!selective) {
        for (vrez_unit_settings& u : vrezUnitSettings) u = s;
    } else if (row == 0 && column < 3) {
        vrezUnitSettings[column] = s;
    } else {
        return;
    }
    vrezUnitSettingsApply();
}

}  // namespace

// False means only that the kind is unknown. A refused or ignored command still returns true, so
// the caller's count of unhandled commands does not include it.
bool vrezDeviceControl(const uint8_t* r) {
    uint32_t kind = get<uint32_t>(r, 0);
    switch (kind) {
        case 4: sample_buffers(r); break;
        case 5: sampler_options(r); break;
        case 6: sampler_start(); break;
        case 7: sampler_off(); break;
        case 8: counter_selections(); break;
        case 9: unit_list(r); break;
        case 10: unit_selections(); break;
        case 11: counters_init(); break;
        case 12: counters_stop(); break;
        case 13: buffer_answer(r); break;
        case 14: outstanding(r); break;
        case 15:
            vrezLiveConfigSet(0x28, get<uint32_t>(r, 4));
            // The setting is read back after being stored, and the GPU is powered on for work only
            // if it now reads 0.
            if (!vrezLiveConfig(0x28)) vrezPowerOnForWork();
            break;
        case 16: vrezPostEvent(&vrezPowerEvents, bit(kPowerDeviceBitA)); break;
        case 17: vrezPostEvent(&vrezPowerEvents, bit(kPowerDeviceBitB)); break;
        case 18:
        case 23: completion_counter(kind, r); break;
        case 19: init_words(r); break;
        case 20: unit_settings(r); break;
        case 21:
            // Clears every entry, including the leading 1 that unit_settings stores, and then
            // applies the zeroed table.
            memset(vrezUnitSettings, 0, sizeof vrezUnitSettings);
            vrezUnitSettingsApply();
            break;
        case 22:
            vrezMapSlotRelease(r[4], r[5], get<uint64_t>(r, 12));
            ZIV_dcache_clean_whole();
            break;
        case 24: vrezLiveConfigMarkDirty(); break;
        // Replaces only the first 8 bytes, which hold the start values; the counters at byte 16
        // are left as they are.
        case 25: memcpy(vrez_device.idle_heuristics, r + 4, 8); break;
        default: return false;
    }
    return true;
}
