/*
 * Turns thermal alarm interrupts into power-thread commands. The interrupt handler moves what the
 * units report into fired masks in the power record and posts an event whose bit number is the
 * command number; the power thread later runs that command through vrezPowerCommandThermal.
 * Handler, restore and critical alarm share the record's fired masks, saved enables and
 * thresholds, so the handler must record an alarm before it posts. Commands that change the
 * tuning, and the restore, also restart the power limiter.
 */
#include "graphics/power/mtr.h"

#include "graphics/core/events.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/limiter/limiter.h"
#include "graphics/limiter/thermal.h"
#include "graphics/power/power_state.h"
#include "graphics/pstate/pstate.h"
#include "ziv/abort.h"
#include "ziv/thread.h"

namespace m = vrez_mtr;

namespace {

constexpr uint32_t kCriticalCommand = 17, kAlarmCommand = 11;
constexpr uint32_t kFatalPriority = 62;

uint32_t unit_register(uint32_t u, uint32_t offset) { return u * m::kUnitStride + offset; }
uint32_t fired(uint32_t u) { return vrezPs<uint32_t>(m::kFired + 4 * u); }
// Thresholds lie unit by unit, six words each: unit 1, alarm 2 is at 1088 + 4 * (6 + 2) = 1120.
uint32_t threshold_at(uint32_t u, uint32_t a) { return m::kSavedThresholds + 4 * (m::kAlarms * u + a); }

void spurious() {
    vrezFirmwareLog(
        "Received MTR Alarm interrupt from GPU but no match found in MTR hardware!. This could be a "
        "spurious interrupt");
}

// The alarms of unit u that fired: recorded, disabled, unsaved, acknowledged.
bool take_unit(uint32_t u) {
    uint32_t status = vrezRead32(kWindowThermal, unit_register(u, m::kStatus));
    // A status of 0x05000000 gives 0x05, so alarms 0 and 2 fired.
    uint32_t alarms = (status >> 24) & 0x3f;
    if (!alarms) return false;
    // ORed in, so alarms recorded by an earlier interrupt and not yet cleared still count when the
    // handler chooses a command.
    vrezPsSet<uint32_t>(m::kFired + 4 * u, fired(u) | alarms);
    vrezWrite32(kWindowThermal, unit_register(u, m::kEnable), alarms << 24);
    vrezPsSet<uint32_t>(m::kSavedEnables + 4 * u, vrezPs<uint32_t>(m::kSavedEnables + 4 * u) & ~alarms);
    vrezWrite32(kWindowThermal, unit_register(u, m::kStatus), alarms << 24);
    return true;
}

// True if the alarm has fired on at least one unit of the mask. The range check also keeps a bad
// alarm number from the record out of the shift below.
bool fired_on(uint32_t units, uint32_t alarm) {
    if (alarm >= m::kAlarms) return false;
    for (uint32_t u = 0; u < m::kUnits; ++u)
        if ((units & (1u << u)) && (fired(u) & (1u << alarm))) return true;
    return false;
}

// With the flag unreadable or zero the present tuning stays. Otherwise all 16 words are replaced,
// an unreadable one by 0, and the limiter restarts so that sums built up under the old tuning
// don't carry over.
void copy_tuning() {
    volatile uint32_t* on = vrezSecondField<uint32_t>(m::kTuningOn);
    if (!on || !*on) return;
    for (uint32_t i = 0; i < m::kTuningCount; ++i) {
        volatile uint32_t* w = vrezSecondField<uint32_t>(m::kTuningWords + 4 * i);
        vrezPsSet<uint32_t>(vrez_ps::kTuningWords + 4 * i, w ? *w : 0);
    }
    vrezPowerLimiterRestart();
}

// A performance state from the timebase's bits, 1 to N.
void timebase_state() {
    uint32_t n = vrezPowerTables.states;
    if (!n) return;
    uint64_t t = vrezTicks();
    uint64_t hi = t >> 32, lo = uint32_t(t);
    // This equals t ^ (t >> 8). For t = 0x1234 it is 0x1226 (4646); with 6 states, 4646 % 6 + 1
    // selects state 3. State 0 can't come out.
    uint64_t mixed = (hi << 32 | lo) ^ (hi << 24 | (lo >> 8 & 0xffffff));
    vrezPowerChangeState(uint32_t(mixed % n) + 1);
}

[[noreturn]] void critical_alarm() {
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(525, 0, 0, 0, 0, 0);
    uint32_t units = vrezPs<uint32_t>(m::kCriticalUnits), alarm = vrezPs<uint32_t>(m::kCriticalAlarm);
    vrez_soc_hot_alarm record{units, 0, alarm};
    // The handler leaves the fired masks in place for a critical alarm, so the unit can still be
    // found here. The first match supplies the threshold; without one it stays 0.
    for (uint32_t u = 0; u < m::kUnits && alarm < m::kAlarms; ++u)
        if ((units & (1u << u)) && (fired(u) & (1u << alarm))) {
            record.threshold = vrezPs<uint32_t>(threshold_at(u, alarm));
            break;
        }
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(526, units, alarm, record.threshold, 0, 0);
    VrezSoCHotAlarm(vrezPowerStateObject(), &record);
}

}  // namespace

void vrezMTRAlarmHandler(void*) {
    uint32_t mask = vrezPs<uint8_t>(m::kUnitMask);
    bool any = false;
    for (uint32_t u = 0; u < m::kUnits; ++u)
        if (mask & (1u << u)) any |= take_unit(u);
    // No unit names an alarm: nothing to handle (the line may have been
    // raised before a unit's alarm was disabled).
    if (!any) return spurious();
    // Critical units are tested first: an interrupt that matches both groups posts only command
    // 17.
    if (fired_on(vrezPs<uint32_t>(m::kCriticalUnits), vrezPs<uint32_t>(m::kCriticalAlarm))) {
        vrezPostEvent(&vrezPowerEvents, bit(kCriticalCommand));
        if (vrezPowerThreadHandle) _ziv_thread_set_priority(vrezPowerThreadHandle, kFatalPriority);
    } else if (fired_on(vrezPs<uint32_t>(m::kSecondUnits), 0)) {
        vrezPostEvent(&vrezPowerEvents, bit(kAlarmCommand));
        // Cleared after the choice, so that these alarms don't steer the next interrupt's
        // decision.
        for (uint32_t u = 0; u < m::kUnits; ++u) vrezPsSet<uint32_t>(m::kFired + 4 * u, 0);
    } else {
        ZIV_abort("%s: !!! Fatal Error: MTR Alarm interrupts not handled!", "vrezMTRAlarmHandler");
    }
}

void vrezMTRRestore() {
    uint32_t mask = vrezPs<uint8_t>(m::kUnitMask);
    for (uint32_t u = 0; u < m::kUnits; ++u) {
        if (!(mask & (1u << u))) continue;
        // take_unit removes a fired alarm from this word, so the loop passes over it.
        uint32_t saved = vrezPs<uint32_t>(m::kSavedEnables + 4 * u);
        for (uint32_t a = 0; a < m::kAlarms; ++a) {
            if (!(saved & (1u << a))) continue;
            vrezWrite32(kWindowThermal, unit_register(u, m::kEnable), 0x1000000u << a);
            saved &= ~(1u << a);
            vrezWrite32(kWindowThermal, unit_register(u, m::kThreshold + 4 * a), vrezPs<uint32_t>(threshold_at(u, a)));
        }
        vrezPsSet<uint32_t>(m::kSavedEnables + 4 * u, saved);
        vrezWrite32(kWindowThermal, unit_register(u, m::kRearm), 8);
    }
    vrezPowerLimiterRestart();
}

bool vrezPowerCommandThermal(uint32_t command) {
    switch (command) {
        case 11: vrezPsSet<uint32_t>(m::kThermalMark, 1); return true;
        case 12: copy_tuning(); return true;
        case 13: vrezPsSet<uint32_t>(m::kRequestWord, 1); return true;
        case 14: timebase_state(); return true;
        // Doesn't return, hence no return value here.
        case 17: critical_alarm();
        default: return false;
    }
}

void vrezPowerLimiterRestart() {
    uint8_t* state = vrezPowerStateObject();
    if (!state) return;
    auto* l = reinterpret_cast<vrez_limiter*>(state + vrez_ps::kPowerLimiter);
    l->filtered = 0;
    l->error = 0;
    l->integral = 0;
    l->output = 0;
    l->last_input = 0;
}
