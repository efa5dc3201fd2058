// The sampler's slots: host start and stop (message type 5), hold modes
// through the power manager, nap prevention, and the slots' suspension in
// low-power states. Everything but the sample runs under the sampler lock.
#include "powermgmt/sampler/sampler.h"

#include <stdlib.h>
#include <string.h>

#include "kernel/power/dev_pmgr.h"
#include "powermgmt/config/hist_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/config/thermal_chip.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/sampler/sampler_config.h"
#include "powermgmt/sampler/slots.h"
#include "powermgmt/thermal/outputs.h"
#include "ziv/power.h"
#include "ziv/vm.h"

namespace sampler {

slot g_slots[kSlots];
window g_window;

namespace {

constexpr uint32_t kMinPeriod = 10;
// All ones in the 24-bit result field of the answer word, the field that otherwise carries the
// running period.
constexpr uint32_t kFailed = 0xFFFFFF;
constexpr uint32_t kStack = 1024, kPriority = 17;
// Domains set and read through the minimum-state methods of the power manager instead of the
// power-state ones.
constexpr uint32_t kSecondInterface[] = {75, 76};
constexpr uint32_t kMaxHold = 16;

_ziv_workloop s_loop;
pm_feature_lock s_lock;
bool s_ready;  // timers and lock exist: pm_sampler_init ran
// One copy of the program area serves all slots, so it may be filled and parsed only under s_lock.
uint8_t s_area[kProgramBytes];

// Only the first count entries of saved are valid, and entry i belongs to hold_domains[i].
struct hold_record {
    uint32_t count;
    uint32_t saved[kMaxHold];
} s_hold;

// A stop may free the slot's storage from another thread: the sample
// holds the lock too.
uint32_t tick(void* context) {
    slot& s = *static_cast<slot*>(context);
    pm_lock_take(&s_lock);
    // A tick that waited for the lock while its slot was stopped or suspended finds another state
    // here. It then neither touches the freed buffers nor arms the timer again.
    if (s.state == kRunning) {
        sample(s);
        ZIV_eventsource_timer_arm(&s.timer, s.period);
    }
    pm_lock_release(&s_lock);
    return 0;
}

bool second_interface(uint32_t domain) {
    for (uint32_t d : kSecondInterface)
        if (d == domain) return true;
    return false;
}

void pmgr_set(uint32_t domain, uint32_t value) {
    _ziv_device* pm = pm_config.power_manager;
    if (!pm) return;
    uint32_t slot_no = second_interface(domain) ? ZIV_PMGR_SET_MINIMUM_STATE : ZIV_PMGR_SET_POWER_STATE;
    ZIV_DEVICE_METHOD(pm, slot_no, ziv_pmgr_set_t)(pm, domain, value);
}

// Gives 0 without a power manager, and also when the method leaves v unwritten.
uint32_t pmgr_get(uint32_t domain) {
    _ziv_device* pm = pm_config.power_manager;
    uint32_t v = 0;
    if (!pm) return 0;
    uint32_t slot_no = second_interface(domain) ? ZIV_PMGR_GET_MINIMUM_STATE : ZIV_PMGR_GET_POWER_STATE;
    ZIV_DEVICE_METHOD(pm, slot_no, ziv_pmgr_get_t)(pm, domain, &v);
    return v;
}

// Modes 1 and 2 pin the domains; any other mode leaves count at 0, so the later release does
// nothing. Each old value is saved before its domain is changed, and count grows with it, so
// release_hold restores exactly what was set. In mode 2 an ordinary domain gets 2, while 75 and 76
// get 0 in either mode.
void hold(uint32_t mode) {
    pm_sampler_config* c = pm_config.sampler;
    s_hold.count = 0;
    if (mode != 1 && mode != 2) return;
    for (uint32_t i = 0; i < c->hold_count && i < kMaxHold; ++i) {
        uint32_t d = c->hold_domains[i];
        s_hold.saved[i] = pmgr_get(d);
        pmgr_set(d, second_interface(d) ? 0 : mode);
        s_hold.count = i + 1;
    }
}

void release_hold() {
    pm_sampler_config* c = pm_config.sampler;
    for (uint32_t i = 0; i < s_hold.count; ++i) pmgr_set(c->hold_domains[i], s_hold.saved[i]);
    s_hold.count = 0;
}

void free_storage(slot& s) {
    free(s.prog);
    free(s.now);
    free(s.prev);
    s.prog = nullptr;
    s.now = s.prev = nullptr;
}

bool allocate(slot& s, program* parsed) {
    const uint32_t* n = parsed->lists.count;
    // The value buffers hold one run per kind. With two 32-bit, one plain 64-bit, one stable, one
    // SPMI and one stamp source, the bases are 0, 2, 2, 4 and 5, and total is 6.
    s.base[kReg32] = 0;
    s.base[kReg64] = s.base[kReg64Stable] = n[kReg32];
    s.base[kSpmi] = s.base[kReg64] + n[kReg64] + n[kReg64Stable];
    s.base[kStamp] = s.base[kSpmi] + n[kSpmi];
    s.total = s.base[kStamp] + n[kStamp];
    size_t bytes = (s.total ? s.total : 1) * sizeof(uint64_t);
    s.now = static_cast<uint64_t*>(calloc(1, bytes));
    s.prev = static_cast<uint64_t*>(calloc(1, bytes));
    s.prog = parsed;
    if (s.now && s.prev) return true;
    free_storage(s);
    return false;
}

// The caller holds s_lock. Stopping a free slot does nothing, and a suspended slot has nap_held at
// 0, so its nap prevention is not given back twice. Only slot 0 owns the hold, so only its stop
// restores the domains.
void stop_slot(uint32_t index) {
    slot& s = g_slots[index];
    if (s.state == kFree) return;
    ZIV_timer_cancel(&s.timer.timer);
    if (s.nap_held) ZIV_power_prevent_nap(false);
    s.nap_held = 0;
    if (index == 0) release_hold();
    s.state = kFree;
    free_storage(s);
}

uint32_t start_slot(uint32_t index, uint32_t period, uint32_t mode, bool latency) {
    slot& s = g_slots[index];
    // The old run ends before the new program is read, so a refused program still leaves the slot
    // stopped.
    stop_slot(index);
    if (!pm_out.read(kProgramOffset, s_area, kProgramBytes)) return kFailed;
    auto* parsed = static_cast<program*>(malloc(sizeof(program)));
    if (!parsed) return kFailed;
    if (parse(s_area, index, parsed) != 0 || !allocate(s, parsed)) {
        free(parsed);
        return kFailed;
    }
    s.period = period < kMinPeriod ? kMinPeriod : period;
    // The latency histogram is fed by slot 0 alone, and each start that asks for it clears the
    // earlier counts.
    s.latency = index == 0 && latency;
    if (s.latency) pm_hist_clear(pm_hist_sampler.desc);
    memset(s.records, 0, sizeof s.records);
    if (index == 0) hold(mode);
    ZIV_power_prevent_nap(true);
    s.nap_held = 1;
    // The first sample measures its interval from the start of the slot, not from the time stamp
    // of an earlier run.
    s.prev_t0 = pm_now_ticks();
    s.state = kRunning;
    ZIV_eventsource_timer_arm(&s.timer, s.period);
    return s.period;
}

void power_callback(void*, uint32_t old_state, uint32_t new_state) { power_change(old_state, new_state); }

// Keeps a window that was set beforehand. Otherwise the length is the second configured value,
// then the first, then the chip's default. If the mapping fails, g_window stays empty and register
// sources read 0.
void map_window() {
    if (g_window.base) return;
    uint64_t length =
        pm_config.sampler_window_length[1] ? pm_config.sampler_window_length[1] : pm_config.sampler_window_length[0];
    if (!length) length = thermal_chip::kSamplerWindowLength;
    uint64_t base = _ziv_vm_map_region(thermal_chip::kSamplerWindowBase, length);
    if (base) g_window = {base, length};
}

}  // namespace

// Going down suspends every running slot (timer stopped, nap prevention
// given back); coming up takes the prevention again and restarts.
void power_change(uint32_t old_state, uint32_t new_state) {
    pm_lock_take(&s_lock);
    for (slot& s : g_slots) {
        if (zura_going_down(old_state, new_state) && s.state == kRunning) {
            // The program, the hold and the previous sample with its time stamp all survive the
            // suspension. The first sample after the return therefore takes its differences over
            // the whole time spent suspended.
            ZIV_timer_cancel(&s.timer.timer);
            if (s.nap_held) ZIV_power_prevent_nap(false);
            s.nap_held = 0;
            s.state = kSuspended;
        } else if (zura_coming_up(old_state, new_state) && s.state == kSuspended) {
            ZIV_power_prevent_nap(true);
            s.nap_held = 1;
            s.state = kRunning;
            ZIV_eventsource_timer_arm(&s.timer, s.period);
        }
    }
    pm_lock_release(&s_lock);
}

// Mode 3 is refused before start_slot is called, so unlike a bad program it leaves a running slot
// undisturbed. The check of pm_config.sampler also covers hold and release_hold, which use that
// pointer unchecked.
uint32_t control(uint32_t slot_index, bool start, uint32_t mode, bool latency, uint32_t period) {
    if (!pm_config.sampler || !s_ready || slot_index >= kSlots) return kFailed;
    pm_lock_take(&s_lock);
    uint32_t result = 0;
    if (!start) stop_slot(slot_index);
    else result = mode == 3 ? kFailed : start_slot(slot_index, period, mode, latency);
    pm_lock_release(&s_lock);
    return result;
}

}  // namespace sampler

void pm_sampler_set_window(uint64_t base, uint64_t length) { sampler::g_window = {base, length}; }

void pm_sampler_init() {
    using namespace sampler;
    if (!pm_config.sampler) return;
    // The lock and the timers must exist before the power callback is registered, since
    // power_change uses both. s_ready comes last, so control refuses host messages until
    // everything is set up.
    pm_lock_init(&s_lock);
    map_window();
    ZIV_workloop_init(&s_loop, "sampler_work", nullptr, kStack, kPriority);
    for (slot& s : g_slots) {
        ZIV_eventsource_timer_init(&s.timer, tick, &s);
        ZIV_workloop_add(&s_loop, &s.timer.source);
    }
    pm_hist_register(&pm_hist_sampler, "Read Latency");
    ZIV_power_register_callback(power_callback, nullptr);
    s_ready = true;
}

// Bits 0-23 carry the period, 24 latency, 25-26 the hold mode, 27-28 the slot and 29 start. The
// answer repeats bits 27-29 and puts the result in the low 24 bits: a start of slot 0 with period
// 5 comes back with bit 29 set and 10 below it.
uint64_t pm_sampler_host_message(uint64_t word) {
    uint32_t slot_index = uint32_t(word >> 27) & 3, mode = uint32_t(word >> 25) & 3;
    bool start = word & (1u << 29), latency = word & (1u << 24);
    uint32_t result = sampler::control(slot_index, start, mode, latency, uint32_t(word & 0xFFFFFF));
    return zura_word(5, 0, 0) | (word & 0x38000000ull) | result;
}
