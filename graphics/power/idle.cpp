#include "graphics/power/idle.h"

#include <string.h>

#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/pio_poll.h"
#include "graphics/hw/registers.h"
#include "graphics/kick/kick.h"
#include "graphics/mmu/context.h"
#include "graphics/power/mtr.h"
#include "graphics/power/power.h"
#include "graphics/power/power_state.h"
#include "graphics/sched/sched.h"
#include "graphics/stats/stats.h"
#include "graphics/stats/utilization.h"
#include "ziv/abort.h"
#include "ziv/power.h"

extern "C" {
// The kernel's count of hibernate sleeps, where the kernel keeps one.
extern uint32_t arm_hb_sleep_count __attribute__((weak));
}

vrez_idle vrez_idle_state;
_ziv_timer_call vrezIdleTimer;
_ziv_semaphore vrezSleepReadySemaphore;

namespace {

namespace vl = vrez_layout;
constexpr uint32_t kTraceWork = 0x2, kTracePowerBits = 0x4, kTraceStop = 0x10;
constexpr uint32_t kIdleTimerBit = 0x200;
constexpr uint32_t kPowerDownStep = 2, kIdleStart = 4, kKickWhileOff = 5, kIdleTimer = 9, kSleepDown = 16;
constexpr uint32_t kDownAllowedWord = 0xaa90;
constexpr uint32_t kHolvoMinimumWord = 0x6040;
constexpr uint32_t kBackgroundWork = 0x7 | 1u << 24 | 1u << 25;

uint32_t config(uint32_t at) {
    uint32_t v = 0;
    if (vrez_host.hwconfig) memcpy(&v, vrez_host.hwconfig + at, 4);
    return v;
}
void trace(uint32_t enable, uint32_t code, uint64_t a = 0, uint64_t b = 0) {
    if (vrezTraceEnabled(enable)) vrezTraceEvent(code, 0, a, b, 0, 0);
}
void second_word(uint32_t at, uint32_t v) {
    if (volatile uint32_t* w = vrezSecondField<uint32_t>(at)) *w = v;
}

bool recovery_hung() { return vrez_host.recovery && vrez_host.recovery->state == 2; }
bool all_slots_empty() {
    for (uint32_t d = 0; d < 3; ++d)
        if (vrezAnySlotActive(d) || vrez_ch.dm[d].busy) return false;
    return true;
}
bool nothing_in_flight() { return !vrezInFlight(0) && !vrezInFlight(1) && !vrezInFlight(2); }
bool no_host_work() { return !vrezHostQueuesPending() && nothing_in_flight(); }

void post(volatile uint32_t* word, uint32_t bits) { vrezPostEvent(word, bits); }

// The pixel and compute data masters stopped (and the vertex one when its
// slots are empty).
void preempt(uint32_t dm) {
    if (!vrezPreemptDisabled(dm)) vrezPreemptSlots(dm, (1u << kSlotsOf[dm]) - 1, ~0ull);
}

void cancel_progress_timer() { ZIV_timer_cancel(&vrezProgressTimer); }

// A pending stop (power-state logic or sleep): drain, then power down.
void stop_pending() {
    vrez_idle& s = vrez_idle_state;
    if (vrezVertexSlotOccupied()) {
        if (s.stop[0] || s.stop[2]) trace(kTraceStop, 1031);
        s.stop[0] = s.stop[2] = 0;
        post(&vrezInterruptEvents, bit(kIntCompletionPass));
        return;
    }
    if (!s.stop[1] || !s.stop[0] || !s.stop[2]) {
        s.stop[0] = s.stop[1] = s.stop[2] = 1;
        preempt(1);
        preempt(2);
    }
    if (!all_slots_empty()) return;
    cancel_progress_timer();
    vrezPowerPrepareOff();
    uint32_t st = vrez.gpu_power_state;
    if (st & kGpuStopRequested) {
        vrez.gpu_power_state = (st & kGpuSleepRequested) | kGpuDownRequested;
        post(&vrezPowerEvents, bit(3));
    } else {
        vrez.gpu_power_state = kGpuPowerRestart;
        trace(kTraceWork, 543, vrezTicks() - s.sleep_requested_at);
        post(&vrezPowerEvents, bit(kSleepDown));
    }
}

void idle_when_empty() {
    vrez_idle& s = vrez_idle_state;
    if (!all_slots_empty() || !no_host_work() || (vrezBackgroundEvents & kBackgroundWork)) {
        s.ticks = 0;
        s.idle_marked = 0;
        return;
    }
    uint32_t threshold = config(kHwIdleTicks);
    if (config(kHwIdleOff) && ++s.ticks >= threshold) {
        trace(kTraceWork, 260);
        s.ticks = 0;
        cancel_progress_timer();
        vrezPowerPrepareOff();
        vrez.gpu_power_state = kGpuPowerOff;
        ++s.power_downs;
        post(&vrezPowerEvents, bit(kPowerDownStep));
        return;
    }
    trace(kTraceWork, 282, s.ticks);
    if (!s.idle_marked) {
        s.idle_marked = 1;
        s.idle_since = vrezNow();
    }
}

// The power thread's power-down step: the interrupt side told, the host's
// allowance word cleared, the GPU powered down.
void power_down_step() {
    if (!vrezPowerDownWanted()) return;
    post(&vrezInterruptEvents, bit(29));
    second_word(kDownAllowedWord, 0);
    vrezGpuPowerDown(0, false);
}

void set_record_state(uint32_t v) { vrezPsSet<uint32_t>(vrez_ps::kMachineState, v); }

}  // namespace

bool vrezPowerManaged() { return config(kHwPowerManaged) != 0; }

bool vrezPowerDownWanted() { return !(__atomic_load_n(&vrez.gpu_power_state, __ATOMIC_ACQUIRE) & kGpuPowerOn); }

void vrezBackgroundIdleDecision() {
    if (!vrezPowerManaged() || recovery_hung()) return;
    uint32_t st = vrez.gpu_power_state;
    if ((st & kGpuPowerOn) && (st & (kGpuStopRequested | kGpuSleepRequested))) stop_pending();
    else if ((st & 0x1e) == kGpuPowerOn) idle_when_empty();
}

bool vrezHostRingsPending() { return vrezHostQueuesPending() != 0; }

void vrezStopAllDataMasters() {
    vrez_idle& s = vrez_idle_state;
    trace(kTraceStop, 1031);
    s.stop[1] = 1;
    if (vrezVertexSlotOccupied()) {
        post(&vrezBackgroundEvents, 7);  // let the vertex work drain
        return;
    }
    s.stop[0] = s.stop[2] = 1;
    preempt(1);
    preempt(0);
    preempt(2);
    if (!vrez.fault_latched) post(&vrezInterruptEvents, bit(kIntCompletionPass));
}

void vrezPowerRequest(uint32_t argument, uint32_t*) {
    vrezLaterRecord(kLaterPowerRequest, argument);
    vrez_idle& s = vrez_idle_state;
    uint32_t& st = vrez.gpu_power_state;
    switch (argument) {
        case 26:
            s.sleep_requested_at = vrezTicks();
            trace(kTraceWork, 542);
            if (st & kGpuPowerOn) {
                st |= kGpuSleepRequested;
                post(&vrezInterruptEvents, bit(30));
                vrezStopAllDataMasters();
            } else if (st & kGpuPowerOff) {
                st = kGpuPowerRestart;
                trace(kTraceWork, 543, 0);
                post(&vrezPowerEvents, bit(kSleepDown));
            } else if (st & kGpuDownRequested) {
                st |= kGpuSleepRequested;
            }
            break;
        case 27:
            st = kGpuPowerOff;
            post(&vrezBackgroundEvents, 7);
            trace(kTraceWork, 544, vrezHostQueuesPending());
            break;
        case 28:
            if (st & kGpuPowerOn) {
                st |= kGpuStopRequested;
                vrezStopAllDataMasters();
            } else if (st & (kGpuPowerOff | kGpuOffForSleep)) {
                st = (st & kGpuOffForSleep) ? (kGpuSleepRequested | kGpuDownRequested)
                                            : ((st & kGpuSleepRequested) | kGpuDownRequested);
                post(&vrezPowerEvents, bit(3));
            } else if (st & kGpuDownRequested) {
                post(&vrezPowerEvents, bit(3));
            }
            break;
        case 29:
            if (st & kGpuSleepRequested) {
                st = kGpuPowerRestart;
                trace(kTraceWork, 543, vrezTicks() - s.sleep_requested_at);
                post(&vrezPowerEvents, bit(kSleepDown));
            } else {
                st = kGpuPowerOff;
                if (no_host_work()) post(&vrezPowerEvents, bit(kPowerDownStep));
                else post(&vrezBackgroundEvents, 7);
            }
            break;
        default: break;
    }
}

void vrezArmIdleTimer() {
    if (!vrezPowerManaged()) return;
    if (!vrezIdleTimer.callback) {
        vrezIdleTimer.callback = vrezTimerToEvent;
        vrezIdleTimer.argument = reinterpret_cast<void*>(uintptr_t(kIdleTimerBit));
    }
    uint64_t ms = config(kHwIdleTimeMs);
    uint32_t long_idle = 0;
    if (vrez_host.hwconfig) memcpy(&long_idle, vrez_host.hwconfig + 0x72C, 4);
    uint64_t us = ms * 1000 * (long_idle ? 10 : 1);
    ZIV_timer_cancel(&vrezIdleTimer);
    ZIV_timer_call_after(&vrezIdleTimer, us ? us : 1);
    vrez_idle_state.idle_timer_armed = 1;
    trace(kTracePowerBits, 515, us);
}

void vrezIdleTimerCancel() {
    if (!vrez_idle_state.idle_timer_armed) return;
    ZIV_timer_cancel(&vrezIdleTimer);
    vrez_idle_state.idle_timer_armed = 0;
    trace(kTracePowerBits, 516, 0);
}

bool vrezPowerIdleCommand(uint32_t command) {
    uint32_t state = vrezPs<uint32_t>(vrez_ps::kMachineState);
    switch (command) {
        case kPowerDownStep:
            // The power record's on state (1) takes the power-down too: the
            // idle decision has already prepared the GPU for it.
            if (state == kPowerRecordDown || state == 5) {
                set_record_state(4);
                vrezArmIdleTimer();
            } else if (state != 4) {
                power_down_step();
                vrezArmIdleTimer();
            }
            return true;
        case kIdleStart:
            set_record_state(4);
            vrezArmIdleTimer();
            return true;
        case kKickWhileOff: vrezIdleTimerCancel(); return true;
        case kIdleTimer:
            if (!vrez_idle_state.idle_timer_armed) return true;
            vrez_idle_state.idle_timer_armed = 0;
            trace(kTracePowerBits, 516, 1);
            if (vrez_idle_state.busy_refs) {
                --vrez_idle_state.busy_refs;
                ZIV_power_prevent_nap(false);
            }
            return true;
        case kSleepDown:
            // Down for sleep (5); a second request finds it there and
            // leaves it idle (4).
            if (state == 4) {
                vrezIdleTimerCancel();
            } else if (state != kPowerRecordDown && state != 5) {
                power_down_step();
            }
            set_record_state(state == 5 ? 4 : 5);
            vrezArmIdleTimer();
            ZIV_semaphore_signal(&vrezSleepReadySemaphore);
            return true;
        default: return false;
    }
}

void vrezPowerCallbacksRegister() {
    if (!vrezPowerManaged()) return;
    ZIV_semaphore_init(&vrezSleepReadySemaphore);
    ZIV_power_register_callback(VrezHALHolvoSleep, nullptr);
    ZIV_power_register_callback(vrezSleepExitRestore, nullptr);
    vrez_idle_state.holvo_awake = 1;
}

void vrezHolvoLowPowerWrite() { vrezWrite32(kWindowHolvo, kHolvoLowPowerByte, config(kHwHolvoLowPower) & 0xff); }

namespace {

void busy_reference() {
    ++vrez_idle_state.busy_refs;
    ZIV_power_prevent_nap(true);
}

void awake_word(uint32_t v) { second_word(vl::kProcessorAwake, v); }

// Statistics record 12: the kernel power state entered and when.
void transition_record(uint32_t state) { vrezStatsAdd(12, state, vrezHostTime(vrezTicks())); }

// The power block lost its state over the sleep: the configured restore
// value, awake again, the sleep entry's control bits cleared, the
// low-power control byte.
void restore_holvo() {
    vrezWrite32(kWindowHolvo, kHolvoRestoreRegister, config(kHwHolvoRestoreValue));
    vrez_idle_state.holvo_awake = 1;
    vrezWrite32(kWindowHolvo, kHolvoControl, vrezRead32(kWindowHolvo, kHolvoControl) & ~kHolvoSleepEntryBits);
    vrezHolvoLowPowerWrite();
}

void waking(uint32_t old_state) {
    vrez_idle& s = vrez_idle_state;
    transition_record(ZIV_POWER_ON);
    trace(kTracePowerBits, 513, 1, old_state);
    if (old_state == ZIV_POWER_NAP) {
        if (s.nap_veto) {
            s.nap_veto = 0;
        } else if (vrezHostQueuesPending()) {
            busy_reference();
            post(&vrezBackgroundEvents, 7);
        }
    } else {
        restore_holvo();
        post(&vrezBackgroundEvents, bit(27));
    }
    vrezHALSecureCacheFlush();
    awake_word(1);
}

void entering_nap() {
    if (vrezHostQueuesPending() || !nothing_in_flight() || (vrez.gpu_power_state & kGpuPowerOn)) {
        vrez_idle_state.nap_veto = 1;
        busy_reference();
    }
    trace(kTracePowerBits, 513, ZIV_POWER_NAP);
    transition_record(ZIV_POWER_NAP);
    awake_word(0);
}

void entering_sleep() {
    trace(kTracePowerBits, 513, ZIV_POWER_SLEEP);
    post(&vrezBackgroundEvents, bit(26));
    ZIV_semaphore_wait(&vrezSleepReadySemaphore);
    if (vrezPs<uint32_t>(vrez_ps::kActiveState) != 0 && vrezPowerManaged())
        ZIV_abort("GPU is Powered On while we are about to Power down Holvo");
    second_word(vl::kGpuPowerAllowed, 0);
    trace(kTracePowerBits, 545, ZIV_POWER_SLEEP);
    vrezPIOPoll(kWindowSleep, 0x90, 0x204, 0xfffc, 1000, "VrezHALHolvoSleep");
    vrez_idle_state.holvo_awake = 0;
    transition_record(ZIV_POWER_SLEEP);
    awake_word(0);
}

}  // namespace

void VrezHALHolvoSleep(void*, uint32_t old_state, uint32_t new_state) {
    bool low_old = old_state == ZIV_POWER_NAP || old_state == ZIV_POWER_SLEEP;
    if (low_old && new_state == ZIV_POWER_ON) return waking(old_state);
    if (old_state == ZIV_POWER_ON && new_state == ZIV_POWER_NAP) return entering_nap();
    if (old_state == ZIV_POWER_ON && new_state == ZIV_POWER_SLEEP) return entering_sleep();
    if (old_state == ZIV_POWER_NAP && new_state == ZIV_POWER_SLEEP)
        ZIV_abort("Transitioning from ZIV_POWER_NAP to ZIV_POWER_SLEEP directly");
    if (old_state == ZIV_POWER_SLEEP && new_state == ZIV_POWER_NAP)
        ZIV_abort("Transitioning from ZIV_POWER_SLEEP to ZIV_POWER_NAP directly");
}

void vrezSleepExitRestore(void*, uint32_t old_state, uint32_t new_state) {
    trace(kTracePowerBits, 530, old_state, new_state);
    if (old_state == ZIV_POWER_SLEEP && new_state == ZIV_POWER_ON) vrezMTRRestore();
}

extern "C" void ZIV_platform_set_minimum_power_state(uint32_t state) {
    uint32_t sleeps = &arm_hb_sleep_count ? arm_hb_sleep_count : 0;
    uint32_t word = vrezRead32(kWindowHolvo, kHolvoMinimumWord);
    if (state == 2 && sleeps) vrezWrite32(kWindowHolvo, kHolvoMinimumWord, word & ~1u);
    else if (state == 0) vrezWrite32(kWindowHolvo, kHolvoMinimumWord, word | 1u);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
