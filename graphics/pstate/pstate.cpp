/*
 * Moves the GPU between performance states and runs the register sequences around power
 * transitions. A state change takes the GPU lock, writes the request to Holvo and waits for it to
 * be reached, then books the residency of the old state and publishes the new one to the host. The
 * request and its end time travel between the two functions through the power state, so the
 * booking must follow the request. The activity counters are folded into vrezActivity around each
 * request, with interrupts off. The power steps and the CPMS sequencer are separate sequences
 * chosen by number.
 */
#include "graphics/pstate/pstate.h"

#include <string.h>

#include "arch/cpu.h"
#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/pio_poll.h"
#include "graphics/hw/registers.h"
#include "graphics/limiter/model.h"
#include "graphics/power/power.h"
#include "graphics/limiter/thermal.h"
#include "graphics/power/power_state.h"
#include "graphics/stats/stats.h"
#include "ziv/abort.h"
#include "ziv/interrupts.h"

namespace ps = vrez_ps;

vrez_activity vrezActivity;

namespace {

constexpr uint32_t kStateChanged = 27268, kLowestRequested = 35396, kLastRequested = 43684;
constexpr uint32_t kWindowSecondaryClock = 4, kSecondaryClockState = 28 * 4, kSecondaryClockGo = 2308;
constexpr uint32_t kTraceChange = 512;
constexpr const char* kPollName = "vrezPollHolvoReg";

// States past the table read as 0 instead of reading beyond the shares.
uint32_t performance_value(uint32_t state) { return state < vrez_pt::kMaxStates ? vrezPowerTables.share[state] : 0; }

// Both callers hold interrupts off, so the two snapshots belong to the same moment as the sums
// they follow.
void activity_snapshot() {
    vrezActivity.snapshot_a = vrezGpuRead64(0x1108);
    vrezActivity.snapshot_b = vrezGpuRead64(0x1048);
}

// Waits for the requested state with the poll's messages written inline:
// this wait has no recovery exit.
void wait_for_state(uint32_t state, uint32_t max_us) {
    uint64_t start = vrezTicks(), deadline = start + uint64_t(max_us) * kVrezTicksPerUs;
    uint32_t got;
    while (((got = vrezRead32(kWindowHolvo, kHolvoPerfState)) & 0x1F) != state)
        if (vrezTicks() > deadline) break;
    // The loop also ends at the deadline, so the last value read decides which case it was.
    if ((got & 0x1F) == state) return;
    uint32_t elapsed = uint32_t((vrezTicks() - start) / kVrezTicksPerUs);
    const char* name = "vrezPollHolvoRegIgnoreRecovery";
    // With fatal polls the timeout aborts. Otherwise it is logged and the wait goes on without a
    // limit, so the caller returns only once the state is reached.
    if (vrez_host.poll_fatal)
        ZIV_abort("PIO poll%s%s timeout after %uus [type:%d reg:0x%x expected:0x%x got:0x%x max:%uus]", " from ", name,
                  elapsed, 0, kHolvoPerfState, state, got, max_us);
    vrezFirmwareLog(
        "ERROR: PIO poll%s%s timeout after %uus [type:%d reg:0x%x expected:0x%x got:0x%x max:%uus], continue wait",
        " from ", name, elapsed, 0, kHolvoPerfState, state, got, max_us);
    while (((got = vrezRead32(kWindowHolvo, kHolvoPerfState)) & 0x1F) != state) vrezSpin();
    vrezFirmwareLog("PIO poll%s%s finally succeeded after %uus [type:%d reg:0x%x value:0x%x max:%uus]", " from ", name,
                    uint32_t((vrezTicks() - start) / kVrezTicksPerUs), 0, kHolvoPerfState, state, max_us);
}

}  // namespace

uint64_t vrezHolvoCounter(uint32_t offset) {
    for (;;) {
        uint32_t high = vrezRead32(kWindowHolvo, offset + 4), low = vrezRead32(kWindowHolvo, offset);
        // If the low word wraps between the reads, say from 1:FFFFFFFF to 2:00000000, the highs
        // differ and the read starts over, so no mix of old and new halves is returned.
        if (vrezRead32(kWindowHolvo, offset + 4) == high) return uint64_t(high) << 32 | low;
    }
}

void vrezPowerSetPerformanceState(uint32_t v, uint32_t mode, uint32_t max_us) {
    // Modes 0 and 2 first wait for bit 0x10, the request bit, to clear, so that an earlier request
    // isn't overwritten.
    if (mode == 0 || mode == 2) vrezPIOPoll(kWindowHolvo, kHolvoPerfState, 0, 0x10, max_us, kPollName);
    // Going to 0 is recorded before the request and any other state only after it was reached, so
    // the active state doesn't name a level that isn't running yet.
    if (v == 0) {
        vrezPsSet<uint32_t>(ps::kActiveState, 0);
        vrezPsSet<uint32_t>(ps::kCurrentValue, performance_value(0));
    }
    uint64_t start = vrezHostTime(vrezTicks());
    uint32_t was = ZIV_disable_all_interrupts();
    // Adds the progress since the last snapshot while the counters still belong to the old state;
    // the flag is false after state 0, when there is no valid snapshot to subtract.
    if (vrezPs<uint32_t>(ps::kPreviousState) != 0 && vrezActivity.accumulating) {
        vrezActivity.a += vrezGpuRead64(0x1108) - vrezActivity.snapshot_a;
        vrezActivity.b += vrezGpuRead64(0x1048) - vrezActivity.snapshot_b;
    }
    activity_snapshot();
    ZIV_restore_interrupts(was);
    vrezWrite32(kWindowHolvo, kHolvoPerfState, v | 0x10);
    uint32_t long_idle = 0;
    if (vrez_host.hwconfig) memcpy(&long_idle, vrez_host.hwconfig + kLongIdleOption, 4);
    if (!long_idle) {
        vrezWrite32(kWindowSecondaryClock, kSecondaryClockState, v);
        // The barrier makes the state word arrive before the write that starts the change.
        ziv_cpu_dsb_sy();
        vrezWrite32(kWindowSecondaryClock, kSecondaryClockGo, 0x10000);
        ziv_cpu_dsb_sy();
    }
    if (volatile uint32_t* changed = vrezRuntimeField<uint32_t>(kStateChanged)) *changed = 1;
    wait_for_state(v, max_us);
    if (v != 0) {
        vrezPsSet<uint32_t>(ps::kActiveState, v);
        vrezPsSet<uint32_t>(ps::kCurrentValue, performance_value(v));
    }
    was = ZIV_disable_all_interrupts();
    if (v == 0) vrezActivity.accumulating = false;
    else {
        activity_snapshot();
        vrezActivity.accumulating = true;
    }
    ZIV_restore_interrupts(was);
    // The start was taken after the first poll, so waiting for an earlier request isn't counted as
    // part of this one.
    vrezPsSet<uint64_t>(ps::kRequestStart, start);
    vrezPsSet<uint64_t>(ps::kRequestEnd, vrezHostTime(vrezTicks()));
}

void vrezPowerChangeState(uint32_t v) {
    uint32_t old = vrezPs<uint32_t>(ps::kCurrentState);
    ZIV_lock_lock(&vrezGpuLock);
    vrezPowerSetPerformanceState(v, 2, 250);
    VrezPowerModelControl(2);
    ZIV_lock_unlock(&vrezGpuLock);
    if (old < vrez_pt::kMaxStates) {
        uint32_t slot = ps::kStateResidency + 8 * old;
        uint64_t mark = vrezPs<uint64_t>(ps::kResidencyMark), start = vrezPs<uint64_t>(ps::kRequestStart);
        // The old state is charged up to the request's start and the mark restarts at its end, so
        // the transition belongs to no state. With mark 1000, start 5000 and end 5200 the old
        // state gets 4000.
        vrezPsSet<uint64_t>(slot, vrezPs<uint64_t>(slot) + (start - mark));
    }
    vrezPsSet<uint64_t>(ps::kResidencyMark, vrezPs<uint64_t>(ps::kRequestEnd));
    vrezPsSet<uint32_t>(ps::kPreviousState, old);
    vrezPsSet<uint32_t>(ps::kCurrentState, v);
    vrezPowerStateRecord(1, vrezPs<uint64_t>(ps::kRequestEnd));
    if (volatile uint32_t* lowest = vrezSecondField<uint32_t>(kLowestRequested))
        if (v < *lowest) *lowest = v;
    if (volatile uint32_t* last = vrezSecondField<uint32_t>(kLastRequested)) *last = v;
    ziv_cpu_dsb_sy();
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(kTraceChange, v, old, 0, 0, 0);
}

void vrezHolvoStep(uint32_t step) {
    switch (step) {
        case 0:
            vrezWrite32(kWindowHolvo, kHolvoSequenceReset, 3);
            vrezPIOPoll(kWindowHolvo, kHolvoSequenceReset, 0, 7, 250, kPollName);
            break;
        case 1:
            for (uint32_t i = 0; i < 16; ++i)
                vrezWrite32(kWindowHolvo, kHolvoPerStateWords + 4 * i, vrezPs<uint32_t>(ps::kPerStateWords + 4 * i));
            break;
        case 2:
            vrezWrite32(kWindowHolvo, kHolvoPowerStep, 1);
            vrezPIOPoll(kWindowHolvo, kHolvoPowerStatus, 1, 1, 250, kPollName);
            break;
        case 3: {
            uint64_t c[4];
            // The energy counters are copied to the graphics registers before the power step is
            // released; the third and fourth each go to two registers.
            for (uint32_t i = 0; i < 4; ++i) c[i] = vrezHolvoCounter(kHolvoEnergy[i]);
            vrezGpuWrite64(0x1B08, c[0]);
            vrezGpuWrite64(0x1B28, c[1]);
            vrezGpuWrite64(0x1B40, c[2]);
            vrezGpuWrite64(0x1B48, c[2]);
            vrezGpuWrite64(0x1B60, c[3]);
            vrezGpuWrite64(0x1B68, c[3]);
            vrezWrite32(kWindowHolvo, kHolvoPowerStep, 0);
            vrezPIOPoll(kWindowHolvo, kHolvoPowerStatus, 0, 1, 250, kPollName);
            break;
        }
        case 4:
            // The sequence reset has to finish, poll included, before the power step is set.
            vrezHolvoStep(0);
            vrezHolvoStep(2);
            break;
        case 5: vrezCpmsSetup(); break;
        case 6: vrezCpmsStop(); break;
        default: break;
    }
}

void vrezCpmsSetup() {
    volatile uint32_t* exponent = vrezSecondField<uint32_t>(60);
    volatile uint32_t* unit = vrezSecondField<uint32_t>(56);
    uint32_t r = exponent ? *exponent : 0, t = unit ? *unit : 0;
    // 0 selects the default of 15; other values are held between 13 and 21, which fit the five-bit
    // field at bit 8.
    r = r == 0 ? 15 : (r > 21 ? 21 : r);
    if (r < 13) r = 13;
    if (t == 0) t = 125;
    vrezGpuWrite32(0x1600, (vrezGpuRead32(0x1600) & ~(0x1Fu << 8)) | r << 8);
    vrezGpuWrite32(0x1A88, (t > 0xFFFF ? 0xFFFF : t) | 0x80000000u);
    vrezGpuWrite32(0x1A90, 0);
    vrezGpuWrite32(0x1A80, 0x2000002);
}

uint32_t vrezCpmsStopBudgetUs() {
    volatile uint32_t* unit = vrezSecondField<uint32_t>(56);
    uint32_t t = unit ? *unit : 0;
    if (t == 0) t = 125;
    if (t > 0xFFFF) t = 0xFFFF;
    // The default of 125 gives 65 * 125 = 8125 us. Below 16 the product would be under 1040, so a
    // flat 1000 us is used.
    return t < 16 ? 1000 : 65 * t;
}

void vrezCpmsStop() {
    vrezGpuWrite32(0x1A80, 0);
    vrezGpuWrite32(0x1600, 0x40F01);
    uint64_t deadline = vrezTicks() + uint64_t(vrezCpmsStopBudgetUs()) * kVrezTicksPerUs;
    // Waits for bit 0 to clear; a timeout is only logged and the power-down sequence continues.
    while (vrezGpuRead32(0x1600) & 1)
        if (vrezTicks() > deadline) {
            vrezFirmwareLog("ERROR: CPMS poll timeout.");
            return;
        }
}
