/*
 * Runs the GPU's power schedule one period at a time. Each tick charges the time spent at the
 * applied level, closes the period through governor, energy usage and limiters, picks a target in
 * hundredths of a level, and carries it out as a fixed level, a switch between two levels, or
 * powered-off time followed by level 1. Almost all state lives in the power record, reached
 * through get and put; only the energy counter baselines and the carried energy are kept in
 * variables here. The order within a tick matters, since each step reads what the one before it
 * wrote.
 */
#include "graphics/power/power.h"
#include "graphics/power/idle.h"

#include <string.h>

#include "arch/cpu.h"
#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/pio_poll.h"
#include "graphics/hw/registers.h"
#include "graphics/init/init_sequence.h"
#include "graphics/limiter/limiter.h"
#include "graphics/limiter/model.h"
#include "graphics/limiter/thermal.h"
#include "graphics/power/governor.h"
#include "graphics/power/power_detail.h"
#include "graphics/power/power_state.h"
#include "graphics/pstate/pstate.h"
#include "graphics/render/units.h"
#include "graphics/stats/stats.h"
#include "ziv/abort.h"
#include "ziv/interrupts.h"

namespace ps = vrez_ps;

_ziv_timer_call vrezPeriodTimer, vrezDelayTimer, vrezSwitchTimer;

namespace vrez_power_detail {

constexpr uint64_t kTicksPerMs = 24000;
constexpr uint32_t kLevelPower = 0x738;  // hardware-configuration block: mW per level (our layout)
constexpr uint32_t kMaxPerDomainMw = 25200;
constexpr uint32_t kCapPower = 1, kCapWindow = 2, kCapThermal = 3, kCapModel = 4, kCapHostA = 6, kCapHostB = 7,
                   kCapUtilization = 8;
// The counter readings up to which energy has been accounted. Progress folded in at a power-down
// waits in s_carried until the next usage calculation.
uint64_t s_energy_a, s_energy_b;
uint64_t s_carried;

template <typename T>
T get(uint32_t o) {
    return vrezPs<T>(o);
}
template <typename T>
void put(uint32_t o, T v) {
    vrezPsSet<T>(o, v);
}
uint32_t level(uint32_t i) { return get<uint32_t>(ps::kLevels + 4 * i); }
void set_level(uint32_t i, uint32_t v) { put<uint32_t>(ps::kLevels + 4 * i, v); }
uint64_t now() { return vrezHostTime(vrezTicks()); }
uint64_t period_ticks() { return uint64_t(get<uint32_t>(ps::kPeriod)) * kTicksPerMs; }
// Without a configuration block every word reads as 0, which leaves checks off and level powers at
// zero.
uint32_t cfg32(uint32_t offset) {
    uint32_t v = 0;
    if (vrez_host.hwconfig) memcpy(&v, vrez_host.hwconfig + offset, 4);
    return v;
}

void change_to(uint32_t lvl) {
    // Must come before the level is recorded: it charges the elapsed time to kLevelApplied, which
    // still names the old level here.
    vrezPowerResidency();
    vrezPowerChangeState(lvl);
    set_level(ps::kLevelApplied, lvl);
}

// kBackgroundOnly doubles as the "no interval open" flag, so opening twice keeps the first start
// time and closing twice adds nothing.
void foreground_open(uint64_t t) {
    if (!get<uint32_t>(ps::kBackgroundOnly)) return;
    put<uint64_t>(ps::kForegroundStart, t);
    put<uint32_t>(ps::kBackgroundOnly, 0);
}
void foreground_close(uint64_t t) {
    if (get<uint32_t>(ps::kBackgroundOnly)) return;
    put<uint64_t>(ps::kForegroundTotal,
                  get<uint64_t>(ps::kForegroundTotal) + (t - get<uint64_t>(ps::kForegroundStart)));
    put<uint32_t>(ps::kBackgroundOnly, 1);
}

void energy_baseline() {
    uint64_t a = vrezHolvoCounter(kHolvoEnergy[0]), b = vrezHolvoCounter(kHolvoEnergy[1]);
    s_energy_a = a, s_energy_b = b;
}
// Power-down: the counters' progress goes to the host-visible sum.
void energy_fold_into_sum() {
    uint64_t a = vrezHolvoCounter(kHolvoEnergy[0]), b = vrezHolvoCounter(kHolvoEnergy[1]);
    // Only carried at this point; vrezPowerCalculatePowerUsage later adds it to the sum the host
    // reads.
    s_carried += (a - s_energy_a) + (b - s_energy_b);
    s_energy_a = a, s_energy_b = b;
}

void energy_snapshot(uint64_t* a, uint64_t* b) {
    // With interrupts off nothing can run between the two reads, so the pair belongs to nearly the
    // same moment.
    uint32_t was = ZIV_disable_all_interrupts();
    *a = vrezHolvoCounter(kHolvoEnergy[0]);
    *b = vrezHolvoCounter(kHolvoEnergy[1]);
    ZIV_restore_interrupts(was);
}

void energy_sum_add(uint64_t v) {
    uint64_t sum = get<uint64_t>(ps::kEnergySum) + v;
    put<uint64_t>(ps::kEnergySum, sum);
    vrezSecondSet<uint64_t>(kVrezEnergySumWord, sum);
}

void arm(_ziv_timer_call* t, uint64_t us) {
    if (!t->callback) vrezPowerTimersInit();
    ZIV_timer_cancel(t);
    // A delay that rounded down to 0 becomes 1 microsecond.
    ZIV_timer_call_after(t, us ? us : 1);
}

// Reprograms the alarms of two unit masks. For each unit the alarm is disabled, its threshold
// written, then enabled again, and the saved enable word follows each step so that it agrees with
// the hardware.
void rearm_alarms(uint8_t* state) {
    uint64_t first;
    uint32_t value, l;
    memcpy(&first, state + 2904, 8);
    memcpy(&value, state + 2912, 4);
    memcpy(&l, state + 2916, 4);
    for (uint32_t v = 0; v < 64; ++v) {
        if (!(first >> v & 1)) continue;
        // Alarm l sits at bit 24 + l of the register: for l = 2, (2 - 8) & 31 = 26.
        uint32_t bitv = 1u << ((l - 8) & 31), enable;
        vrezWrite32(kWindowThermal, 0x1004 + 512 * v, bitv);
        memcpy(&enable, state + ps::kSensorEnable + 4 * v, 4);
        enable &= ~(1u << (l & 31));
        memcpy(state + ps::kSensorEnable + 4 * v, &enable, 4);
        vrezWrite32(kWindowThermal, 0x1014 + 4 * (l & 63) + 512 * v, value);
        vrezWrite32(kWindowThermal, 0x1000 + 512 * v, bitv);
        enable |= 1u << (l & 31);
        memcpy(state + ps::kSensorEnable + 4 * v, &enable, 4);
    }
    uint64_t second;
    uint32_t target, offset;
    // Offset 2276 isn't a multiple of 8, so the 64-bit mask is copied out rather than read through
    // a pointer.
    memcpy(&second, state + 2276, 8);
    memcpy(&offset, state + 2360, 4);
    memcpy(&target, state + 2368, 4);
    for (uint32_t v = 0; v < 64; ++v) {
        if (!(second >> v & 1)) continue;
        uint32_t enable;
        vrezWrite32(kWindowThermal, 0x1004 + 512 * v, 0x1000000);
        memcpy(&enable, state + ps::kSensorEnable + 4 * v, 4);
        enable &= ~1u;
        memcpy(state + ps::kSensorEnable + 4 * v, &enable, 4);
        // A target of 9500 with an offset of 500 gives 90. A target at or below the offset gives 0
        // instead of wrapping to a huge threshold.
        vrezWrite32(kWindowThermal, 0x1014 + 512 * v, target > offset ? (target - offset) / 100 : 0);
        vrezWrite32(kWindowThermal, 0x1000 + 512 * v, 0x1000000);
        enable |= 1u;
        memcpy(state + ps::kSensorEnable + 4 * v, &enable, 4);
    }
}

// The end of a period: governor, usage and limiters, then the schedule of
// the next one.
void close_period(uint8_t* state, uint64_t t) {
    put<uint64_t>(ps::kPreviousBoundary, get<uint64_t>(ps::kNextBoundary));
    // Advanced from the old boundary, not from t, so a late tick doesn't shift later periods.
    put<uint64_t>(ps::kNextBoundary, get<uint64_t>(ps::kNextBoundary) + period_ticks());
    put<uint32_t>(ps::kPeriodLength, uint32_t(period_ticks()));
    // Bit 0 is set while the governor and limiters run. Afterwards it is cleared and 2 is added,
    // so the upper bits count closed periods: 4 becomes 5, then 6.
    put<uint32_t>(ps::kGovernorFlags, get<uint32_t>(ps::kGovernorFlags) | 1);
    vrezPowerUpdateGovernor();
    VrezUtilizationCapUpdate(state);
    vrezPowerCalculatePowerUsage(period_ticks());
    VrezPowerLimiterRun(state, 1);
    VrezPowerWindowLimiterRun(state, 1);
    VrezThermalLimiterRun(state);
    put<uint32_t>(ps::kGovernorFlags, (get<uint32_t>(ps::kGovernorFlags) & ~1u) + 2);
    // Cleared only now, because the usage calculation above reads these residencies when there are
    // no energy counters.
    memset(state + ps::kLevelResidency, 0, 4 * vrez_pt::kMaxStates);
    foreground_open(t);
}

}  // namespace vrez_power_detail
using namespace vrez_power_detail;

void vrezPowerTimersInit() {
    _ziv_timer_call* timers[] = {&vrezPeriodTimer, &vrezDelayTimer, &vrezSwitchTimer};
    const uint32_t bits[] = {0x40, 0x80, 0x100};
    for (uint32_t i = 0; i < 3; ++i) {
        *timers[i] = {};
        timers[i]->callback = vrezTimerToEvent;
        // The argument is the event mask itself, not an address. Bits 6, 7 and 8 become the power
        // thread's commands of the same numbers: period tick, power-down finished and level
        // switch.
        timers[i]->argument = reinterpret_cast<void*>(uintptr_t(bits[i]));
    }
}

void vrezPowerResidency() {
    uint32_t t = uint32_t(now()), lvl = level(ps::kLevelApplied);
    if (lvl < vrez_pt::kMaxStates) {
        uint32_t slot = ps::kLevelResidency + 4 * lvl;
        // The 32-bit difference stays right across a wrap, as long as marks are less than 2^32
        // ticks apart: from 0xFFFFFFF0 to 0x10 is 0x20.
        put<uint32_t>(slot, get<uint32_t>(slot) + (t - get<uint32_t>(ps::kLastMark)) * get<uint32_t>(ps::kWeight));
    }
    put<uint32_t>(ps::kLastMark, t);
}

// Besides charging the residency, this moves the GPU to level 1, unless the hardware is already
// there.
void vrezPowerAccountResidency() {
    if (get<uint32_t>(ps::kHardwareLevel) == 1) return;
    change_to(1);
}

// A target of 300 gives mode 0 at level 3; 350 gives mode 1 between levels 3 and 4; 40 gives mode
// 2 between off and level 1. Zero is also mode 2, with the whole period off.
vrez_schedule vrezScheduleOf(uint32_t t) {
    uint32_t mode = (t % 100 == 0 && t >= 100) ? 0 : (t < 100 ? 2 : 1);
    return {mode, t / 100, t / 100 + (mode ? 1 : 0)};
}

void vrezPowerSelectTarget() {
    uint8_t* state = vrezPowerStateObject();
    if (!state) return;
    uint32_t r = get<uint32_t>(ps::kGovernorRequest);
    auto result_of = [&](uint32_t limiter) { return get<uint32_t>(limiter + 120); };
    uint32_t c = result_of(ps::kPowerLimiter), number = kCapPower;
    auto take = [&](uint32_t cap, uint32_t n) {
        // On a tie the later candidate takes the number, so the order of the calls below decides
        // which limiter is reported.
        if (cap <= c) c = cap, number = n;
    };
    if (get<uint32_t>(ps::kLimitingEnable)) take(result_of(ps::kWindowFinal), kCapWindow);
    if (get<uint32_t>(ps::kThermalLimiter)) take(result_of(ps::kThermalLimiter), kCapThermal);
    take(get<uint32_t>(ps::kUtilizationCap), kCapUtilization);
    take(get<uint32_t>(ps::kModelLimit), kCapModel);
    // A host limit of 0 is none: a zeroed record must not hold the GPU off.
    if (uint32_t a = get<uint32_t>(ps::kHostLimitA)) take(a, kCapHostA);
    if (uint32_t b = get<uint32_t>(ps::kHostLimitB)) take(b, kCapHostB);
    // With a request of 500, a power cap of 450 and a thermal cap of 420, the target is 420 and
    // the number 3. A request no higher than the caps wins and reports 0, as does a forced maximum
    // that lowers the target further.
    uint32_t t = r <= c ? r : c;
    if (r <= c) number = 0;
    uint32_t forced = get<uint32_t>(ps::kHostForcedMax);
    if (forced && forced < t) t = forced, number = 0;
    vrez_schedule s = vrezScheduleOf(t);
    put<uint32_t>(ps::kMode, s.mode);
    set_level(ps::kLevelLower, s.lower);
    set_level(ps::kLevelUpper, s.upper);
    set_level(4, r);
    set_level(5, c);
    set_level(8, number);
    set_level(ps::kLevelTarget, t);
    // Resets what the last period's duty cycle left behind, so the next step starts at the lower
    // level and may request power-off again.
    put<float>(ps::kFraction, 1.0f);
    put<uint64_t>(ps::kSwitchDeadline, 0);
    put<uint32_t>(ps::kOffRequested, 0);
    set_level(ps::kLevelIndex, 0);
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(522, t, r, c, number, 0);
}

// Runs at the start of a period and again when the switch timer fires, working out from the time
// elapsed which part of the period it is in. Mode 0 skips both branches and uses the lower level.
void vrezPowerDutyCycleStep() {
    uint32_t t = level(ps::kLevelTarget), mode = get<uint32_t>(ps::kMode);
    uint64_t elapsed = now() - get<uint64_t>(ps::kPeriodStart), period = period_ticks();
    if (mode == 2) {
        float fraction = float(t) / 100.0f;
        put<float>(ps::kFraction, fraction);
        // The off time comes first. A target of 25 in a period of 240000 ticks gives 180000 ticks
        // off; at 60000 elapsed, 120000 remain.
        uint64_t off = uint64_t((1.0f - fraction) * float(period));
        if (elapsed < off) {
            put<uint32_t>(ps::kOffTime, uint32_t(off - elapsed));
            // Later calls in the same off time refresh kOffTime but don't post the events again.
            if (!get<uint32_t>(ps::kOffRequested)) {
                put<uint32_t>(ps::kOffRequested, 1);
                put<uint32_t>(ps::kStep, 1);
                vrezPostEvent(&vrezInterruptEvents, 1u << 30);
                vrezPostEvent(&vrezBackgroundEvents, 1u << 28);
            }
            return;
        }
        put<uint32_t>(ps::kStep, 0);
        set_level(ps::kLevelIndex, 1);
    } else if (mode == 1) {
        float fraction = float(t % 100) / 100.0f;
        put<float>(ps::kFraction, fraction);
        // The lower level runs first: for a target of 350 the switch to the upper level comes
        // halfway through the period.
        uint64_t deadline = get<uint64_t>(ps::kPeriodStart) + uint64_t((1.0f - fraction) * float(period));
        put<uint64_t>(ps::kSwitchDeadline, deadline);
        uint64_t n = now();
        if (n < deadline) {
            // The division rounds down, so the timer may fire slightly early; this branch then
            // runs again and arms it for the short rest.
            arm(&vrezSwitchTimer, (deadline - n) / kVrezTicksPerUs);
            put<uint32_t>(ps::kStep, 3);
            set_level(ps::kLevelIndex, 0);
        } else {
            set_level(ps::kLevelIndex, 1);
            put<uint64_t>(ps::kLastSwitch, n);
        }
    }
    uint32_t selected = level(level(ps::kLevelIndex) ? ps::kLevelUpper : ps::kLevelLower);
    if (selected != level(ps::kLevelApplied)) change_to(selected);
}

void vrezPowerUpdateGovernor() {
    uint8_t* state = vrezPowerStateObject();
    if (!state) return;
    vrez_governor& g = *reinterpret_cast<vrez_governor*>(state + kVrezGovernorBlock);
    uint64_t busy = get<uint64_t>(ps::kForegroundTotal);
    // An interval still open counts up to now, and its start is moved forward below so that the
    // next period doesn't count that part again.
    if (!get<uint32_t>(ps::kBackgroundOnly)) busy += now() - get<uint64_t>(ps::kForegroundStart);
    put<uint64_t>(ps::kForegroundTotal, 0);
    if (!get<uint32_t>(ps::kBackgroundOnly)) put<uint64_t>(ps::kForegroundStart, now());
    put<uint32_t>(ps::kGovernorRequest, vrezGovernorUpdate(g, busy, get<uint32_t>(ps::kPeriodLength)));
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(541, g.request, g.last_utilisation, 0, 0, 0);
}

void vrezPowerCalculatePowerUsage(uint64_t p) {
    if (!vrezEnergyCountersEnabled()) {
        float e = 0.0f;
        uint32_t n = vrezPowerTables.states;
        for (uint32_t i = 1; i <= n && i < vrez_pt::kMaxStates; ++i) {
            // Milliwatts times ticks. At 1000 mW for 240000 ticks with weight 1, e is 2.4e8;
            // dividing by 24 ticks per microsecond gives 1e7 nanojoules, and dividing by the
            // period gives back 1000 mW. Level 0 adds nothing.
            e += float(cfg32(kLevelPower + 4 * i)) * float(get<uint32_t>(ps::kLevelResidency + 4 * i));
        }
        uint64_t q = uint64_t(e / 24.0f);
        put<float>(ps::kEnergyTotal, get<float>(ps::kEnergyTotal) + float(q) / 1e6f);
        vrezStatsAdd(0, q);
        energy_sum_add(q);
        if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(514, uint32_t(q), 0, 0, 0, 0);
        uint32_t average = p ? uint32_t(e / float(p)) : 0;
        put<uint32_t>(ps::kAveragePower, average);
        put<uint32_t>(ps::kMeasuredPower, average);
        return;
    }
    uint64_t a, b, t = now();
    energy_snapshot(&a, &b);
    uint64_t d = (a - s_energy_a) + (b - s_energy_b) + s_carried;
    s_carried = 0;
    s_energy_a = a, s_energy_b = b;
    put<float>(ps::kEnergyTotal, get<float>(ps::kEnergyTotal) + float(d) / 1e5f);
    uint64_t since = t - get<uint64_t>(ps::kLastEnergy);
    // One count is worth 10 nJ, matching the factor of 10 below: 1000000 counts over 240000 ticks
    // are 1000 mW. The time is measured since the last reading, not taken from p, and a zero
    // interval gives 0.
    uint32_t average = since ? uint32_t(d * 240 / since) : 0;
    put<uint32_t>(ps::kAveragePower, average);
    put<uint32_t>(ps::kMeasuredPower, average);
    put<uint64_t>(ps::kLastEnergy, t);
    vrezPowerMaximumCheck(average);
    vrezStatsAdd(0, 10 * d);
    energy_sum_add(10 * d);
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(514, uint32_t(10 * d), 0, 0, 0, 0);
}

void vrezPowerEnergyRebaseline() {
    if (!vrezEnergyCountersEnabled()) return;
    vrezWrite32(kWindowHolvo, 0x10000, 1);
    vrezPIOPoll(kWindowHolvo, 0x10010, 1, 1, 250, "vrezPollHolvoReg");
    energy_baseline();
    s_carried = 0;
}

void vrezPowerMaximumCheck(uint32_t average) {
    // A cluster count of 0 is treated as 1; four clusters allow 100800 mW.
    uint32_t maximum = kMaxPerDomainMw * (vrez.gpu_clusters ? vrez.gpu_clusters : 1);
    if (cfg32(vrez_pt::kPowerCheck) && average > maximum)
        ZIV_abort("%s: !!! Fatal Error: Power exceeds expected max: %umW>= %umW)", "vrezPowerCalculatePowerUsage",
                  average, maximum);
}

void vrezPowerTimersCancel() {
    ZIV_timer_cancel(&vrezPeriodTimer);
    ZIV_timer_cancel(&vrezDelayTimer);
    ZIV_timer_cancel(&vrezSwitchTimer);
    vrezIdleTimerCancel();
}

void vrezPowerDutyRecordClear() {
    // Clears everything from kFraction up to kLevels, so it depends on the record's layout: a
    // field placed between them is wiped too, while the levels stay.
    if (uint8_t* p = vrezPowerStateObject()) memset(p + ps::kFraction, 0, ps::kLevels - ps::kFraction);
}

void vrezPowerStateRecord(uint32_t flag, uint64_t at) {
    vrezStatsAdd(11, flag, get<uint32_t>(ps::kMachineState), get<uint32_t>(ps::kMode), get<uint32_t>(ps::kStep),
                 get<uint32_t>(ps::kLevels + 4 * ps::kLevelApplied), get<uint32_t>(ps::kHardwareLevel), at,
                 get<uint64_t>(ps::kPeriodStart));
}

void vrezPowerForegroundOpen() { foreground_open(now()); }
void vrezPowerForegroundClose() { foreground_close(now()); }

void vrezPowerTrackForeground(uint32_t priority, bool others_in_flight) {
    // Priorities 0 to 2 count as foreground. Priority 3 ends the interval only when nothing else
    // is in flight, and higher numbers change nothing.
    if (priority <= 2) foreground_open(now());
    else if (priority == 3 && !others_in_flight) foreground_close(now());
}

void vrezPowerPeriodTick() {
    uint8_t* state = vrezPowerStateObject();
    // Returning here leaves the period timer unarmed, so the ticks stop until something else arms
    // it.
    if (!state || !get<uint32_t>(ps::kInitialised) || !get<uint32_t>(ps::kPeriod)) return;
    uint64_t t = now();
    // Charges the time up to now before close_period reads and clears the residencies.
    vrezPowerResidency();
    close_period(state, t);
    VrezPowerModelControl(kModelLeakage);
    // The scheduled boundary, not the tick's own time, so a late tick counts as time already
    // elapsed in the new period.
    put<uint64_t>(ps::kPeriodStart, get<uint64_t>(ps::kPreviousBoundary));
    vrezPowerSelectTarget();
    vrezPowerDutyCycleStep();
    uint64_t next = get<uint64_t>(ps::kNextBoundary);
    // If the next boundary has already passed, the timer fires almost at once and missed periods
    // are closed one by one.
    arm(&vrezPeriodTimer, next > t ? (next - t) / kVrezTicksPerUs : 1);
}
