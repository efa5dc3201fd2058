// The two transitions: what they do around the power/clock block's
// handshakes, in order.
#include <string.h>

#include "arch/cpu.h"
#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/init/init_sequence.h"
#include "graphics/limiter/limiter.h"
#include "graphics/limiter/model.h"
#include "graphics/power/idle.h"
#include "graphics/power/power.h"
#include "graphics/power/power_detail.h"
#include "graphics/power/power_state.h"
#include "graphics/pstate/pstate.h"
#include "graphics/render/units.h"
#include "graphics/sampler/sampler.h"
#include "graphics/stats/stats.h"
#include "ziv/abort.h"
#include "ziv/interrupts.h"

namespace ps = vrez_ps;
using namespace vrez_power_detail;

namespace {

constexpr uint64_t kTicksPerMs = 24000;
constexpr uint32_t kHolvoPowerUpOptionA = 0x1704, kHolvoPowerUpOptionB = 0x1700;
uint32_t cfg32(uint32_t offset) {
    uint32_t v = 0;
    if (vrez_host.hwconfig) memcpy(&v, vrez_host.hwconfig + offset, 4);
    return v;
}
template <typename T>
T get(uint32_t o) {
    return vrezPs<T>(o);
}
template <typename T>
void put(uint32_t o, T v) {
    vrezPsSet<T>(o, v);
}
uint64_t now() { return vrezHostTime(vrezTicks()); }
uint64_t period_ticks() { return uint64_t(get<uint32_t>(ps::kPeriod)) * kTicksPerMs; }

void current_level_word(uint32_t v) {
    if (volatile uint32_t* w = vrezSecondField<uint32_t>(kVrezCurrentLevelWord)) *w = v;
}

void first_power_up(uint64_t t) {
    put<uint64_t>(ps::kPeriodStart, t);
    put<uint64_t>(ps::kNextBoundary, t + period_ticks());
    put<uint64_t>(ps::kLastEnergy, t);
    put<uint32_t>(ps::kWeight, 1);
    put<uint32_t>(ps::kMode, 0);
    put<uint32_t>(ps::kStep, 0);
    put<uint64_t>(ps::kForegroundStart, get<uint64_t>(ps::kPowerUpTime));
    put<uint64_t>(ps::kForegroundTotal, 0);
    put<uint32_t>(ps::kModelLimit, 100 * vrezPowerTables.states);  // no limit until the model sets one
    put<uint32_t>(ps::kInitialised, 1);
    // Without a period the schedule stays at its first level.
    if (get<uint32_t>(ps::kPeriod)) arm(&vrezPeriodTimer, uint64_t(get<uint32_t>(ps::kPeriod)) * 1000);
}

// Periods that passed while the GPU was off: the first is closed as on a
// tick, the rest aged without the governor.
void missed_periods(uint8_t* state, uint64_t t, uint64_t n) {
    close_period(state, t);
    if (n > 1) {
        uint32_t missed = n - 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n - 1);
        put<uint32_t>(ps::kAveragePower, 0);
        put<uint32_t>(ps::kMeasuredPower, 0);
        put<uint32_t>(ps::kModelLimit, 100 * vrezPowerTables.states);
        if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(531, 100 * vrezPowerTables.states, 0, 0, 0, 0);
        VrezPowerLimiterRun(state, missed);
        VrezPowerWindowLimiterRun(state, missed);
        if (n >= 7) reinterpret_cast<vrez_limiter*>(state + ps::kWindowFinal)->filtered = 0.0f;
        uint32_t thermal_active;
        memcpy(&thermal_active, state + ps::kThermalLimiter, 4);
        if (thermal_active)  // cooled while off: 30 °C for the missed periods
            VrezPowerLimiterStep(reinterpret_cast<vrez_limiter*>(state + ps::kThermalLimiter), missed, 3000);
        uint64_t p = period_ticks();
        put<uint64_t>(ps::kNextBoundary, get<uint64_t>(ps::kNextBoundary) + (n - 1) * p);
    }
    put<uint64_t>(ps::kPreviousBoundary, get<uint64_t>(ps::kNextBoundary) - period_ticks());
    put<uint64_t>(ps::kPeriodStart, get<uint64_t>(ps::kPreviousBoundary));
    vrezPowerSelectTarget();
    vrezPowerDutyCycleStep();
}

void inside_period(uint64_t t) {
    foreground_open(t);
    uint32_t mode = get<uint32_t>(ps::kMode);
    uint32_t chosen = get<uint32_t>(ps::kLevels + 4 * ps::kLevelIndex);
    if (mode == 2) chosen = 1;
    else if (mode == 1) {
        uint64_t deadline = get<uint64_t>(ps::kSwitchDeadline);
        if (t >= deadline) {
            chosen = 1;
            put<uint64_t>(ps::kLastSwitch, t);
        } else {
            arm(&vrezSwitchTimer, (deadline - t) / kVrezTicksPerUs);
            put<uint32_t>(ps::kStep, 3);
        }
    } else if (mode != 0) {
        ZIV_abort("%s: !!! Fatal Error: Unknown Power state mode!", "vrezPowerHandlePowerUp");
    }
    put<uint32_t>(ps::kLevels + 4 * ps::kLevelIndex, chosen);
    uint32_t lvl = get<uint32_t>(ps::kLevels + 4 * (chosen ? ps::kLevelUpper : ps::kLevelLower));
    if (lvl != get<uint32_t>(ps::kHardwareLevel) && lvl != 0) {
        vrezPowerResidency();
        vrezPowerChangeState(lvl);
        put<uint32_t>(ps::kLevels + 4 * ps::kLevelApplied, lvl);
    }
}

}  // namespace

void vrezPowerHandlePowerUp(uint32_t argument, bool from_recovery) {
    uint8_t* state = vrezPowerStateObject();
    if (!state) return;
    uint32_t options = cfg32(kHwPowerUpOptions);
    if (options & 1) vrezWrite32(kWindowHolvo, kHolvoPowerUpOptionA, 8);
    if (options & 2) vrezWrite32(kWindowHolvo, kHolvoPowerUpOptionB, 8);
    bool counters = vrezEnergyCountersEnabled();
    if (counters) vrezPowerSetPerformanceState(argument, 2, 1000);
    else put<uint32_t>(ps::kActiveState, 1);  // powered at level 1: the power-on check holds
    if (!from_recovery) vrezPostEvent(&vrezInterruptEvents, 1u << 28);
    uint32_t hw = 1;
    if (counters) {
        ZIV_lock_lock(&vrezGpuLock);
        hw = vrezRead32(kWindowHolvo, kHolvoPerfState) & 0xF;
        ZIV_lock_unlock(&vrezGpuLock);
    }
    put<uint32_t>(ps::kHardwareLevel, hw);
    put<uint32_t>(ps::kLevels + 4 * ps::kLevelApplied, hw);
    uint32_t was = ZIV_disable_all_interrupts();
    uint64_t t = now();
    ZIV_restore_interrupts(was);
    put<uint64_t>(ps::kPowerUpTime, t);
    current_level_word(hw);
    vrezStatsAdd(2, t - get<uint64_t>(ps::kLastPowerOff));
    vrezPowerStateRecord(get<uint32_t>(ps::kMode) == 2, t);
    rearm_alarms(state);
    if (!get<uint32_t>(ps::kInitialised)) first_power_up(t);
    else if (from_recovery) foreground_open(t);
    else {
        put<uint32_t>(ps::kWeight, 0);
        uint32_t p = get<uint32_t>(ps::kPeriod);
        uint64_t n = p ? (t - get<uint64_t>(ps::kPeriodStart)) / kTicksPerMs / p : ~0ull;
        vrezPowerResidency();
        put<uint32_t>(ps::kWeight, 1);
        if (n == 0) inside_period(t);
        else if (!p) foreground_open(t);
        if (p) {
            if (n > 0) missed_periods(state, t, n);
            uint64_t next = get<uint64_t>(ps::kNextBoundary);
            arm(&vrezPeriodTimer, next > t ? (next - t) / kVrezTicksPerUs : 1);
        }
    }
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(520, hw, 1, 0, 0, 0);
    was = ZIV_disable_all_interrupts();
    vrezActivity.snapshot_a = vrezGpuRead64(0x1108);
    vrezActivity.snapshot_b = vrezGpuRead64(0x1048);
    ZIV_restore_interrupts(was);
    put<uint32_t>(ps::kPoweredUpCount, get<uint32_t>(ps::kPoweredUpCount) + 1);
}

void vrezPowerHandlePowerDown(uint32_t delay, bool keep_timers) {
    uint8_t* state = vrezPowerStateObject();
    vrezUnitsSave();
    if (vrez.sampling_active) {
        if (vrezTraceEnabled(0x40)) vrezTraceEvent(1551, 0, 0, 0, 0, 0);
        vrezSamplerPowerDown();
    }
    if (!state) return;
    uint64_t t = now();
    vrezPowerResidency();
    put<uint64_t>(ps::kPreviousPowerDown, get<uint64_t>(ps::kLastPowerOff));
    put<uint64_t>(ps::kLastPowerOff, t);
    foreground_close(t);
    vrezHolvoStep(4);
    if (vrezEnergyCountersEnabled()) {
        uint32_t was = ZIV_disable_all_interrupts();
        energy_fold_into_sum();
        ZIV_restore_interrupts(was);
        vrezGpuWrite64(0x16C8, 0);
        vrezGpuWrite64(0x16A0, 0);
    }
    vrezGpuWrite64(0x18030, 0x1F7377);
    while ((vrezGpuRead32(0x18038) & 2) && !vrez.recovery_in_progress) vrezSpin();
    current_level_word(0);
    ziv_cpu_dsb_sy();
    vrezStatsAdd(3, t - get<uint64_t>(ps::kPowerUpTime));
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(512, 0, 0, 0, 0, 0);
    if (!keep_timers) ZIV_timer_cancel(&vrezPeriodTimer);
    vrezPowerSetPerformanceState(0, 1, 1000);
    put<uint32_t>(ps::kHardwareLevel, 0);
    vrezPowerStateRecord(0, now());
    if (!keep_timers) {
        if (delay) {
            arm(&vrezDelayTimer, delay / kVrezTicksPerUs);
        } else {
            ZIV_timer_cancel(&vrezSwitchTimer);
            vrezArmIdleTimer();  // the processor may nap once the GPU has idled its time
        }
    }
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(520, 0, 0, 0, 0, 0);
    // Kept, the off time runs on from the earlier power-off (a power cycle
    // does not restart it).
    if (cfg32(kHwKeepPowerOffTime)) put<uint64_t>(ps::kLastPowerOff, get<uint64_t>(ps::kPreviousPowerDown));
}

void vrezGpuPowerUpHardware(bool from_recovery) {
    vrezPowerTablesFetch();
    vrezHolvoStep(1);
    vrezHolvoStep(3);
    energy_baseline();
    vrezPowerHandlePowerUp(1, from_recovery);
    VrezPowerModelControl(kModelStart);
    VrezPowerModelControl(kModelLoad);
    put<uint32_t>(ps::kMachineState, kPowerRecordOn);
}

void vrezGpuPowerUpRegisters() {
    VrezAInitSequence();
    volatile uint8_t* enable = vrezRuntimeField<uint8_t>(vrez_layout::kSamplerEnable);
    volatile uint8_t* options = vrezRuntimeField<uint8_t>(vrez_layout::kOptionBits);
    if (enable && *enable) {
        vrezPowerUpRegisterSetup();
        if (!(options && (*options & vrez_layout::kOptionKeepSampler))) vrezUnitsProgram();
    }
    volatile uint32_t* active = vrezSecondField<uint32_t>(vrez_layout::kSamplerActive);
    if (active && *active) {
        ZIV_lock_lock(&vrezGpuLock);
        if (vrezTraceEnabled(0x40)) vrezTraceEvent(1550, 0, 0, 0, 0, 0);
        vrezPerfCountersInit();
        vrez.sampling_active = 1;
        ZIV_lock_unlock(&vrezGpuLock);
    }
}

void vrezGpuPowerUp(bool from_recovery) {
    vrezGpuPowerUpHardware(from_recovery);
    vrezGpuPowerUpRegisters();
}

void vrezGpuPowerDown(uint32_t delay, bool keep_timers) {
    VrezPowerModelControl(kModelStop);
    vrezPowerHandlePowerDown(delay, keep_timers);
    put<uint32_t>(ps::kMachineState, kPowerRecordDown);
}
