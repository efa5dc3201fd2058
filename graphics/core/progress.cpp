// The progress check on the background thread: one tick per period while
// the GPU is powered, re-armed from here and cancelled at power-down. Each
// tick compares every active slot's progress signature with the last one:
// no change marks the slot suspect, and hung once more than 23999 timebase
// ticks passed since its last progress (or the last power-up).
#include "graphics/core/progress.h"

#include <string.h>

#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/progress_duties.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/kick/live_config.h"
#include "graphics/sched/sched.h"
#include "graphics/stats/stats.h"

vrez_progress_state vrez_progress;

namespace {

constexpr uint32_t kTraceEnable = 0x2;
constexpr uint32_t kSelect[3] = {0x100e8, 0x100e0, 0x100f0};
// The fixed register of each data master's signature (the selected slot's
// progress: the vertex counter, the pixel tile count, the compute work item).
constexpr uint32_t kSignature[3] = {0x16920, 0x16924, 0x11f88};
constexpr uint32_t kComputeStop = 0x10088, kComputeControl = 0x11f80;
constexpr uint32_t kTraceWork = 0x1, kEventWatchdog = 2;

// Reads 0 while the host's configuration is absent, which leaves hang detection off.
uint32_t config(uint32_t at) {
    uint32_t v = 0;
    if (vrez_host.hwconfig) memcpy(&v, vrez_host.hwconfig + at, 4);
    return v;
}
bool hang_detection() { return config(kHwHangDetection) != 0; }

// The pixel slot record's second word (the host's 3D slot record).
uint32_t pixel_record_word(uint32_t s) {
    // Records are 40 bytes apart and the word sits 4 bytes in, so slot 2's is at byte 84. Without
    // the table the word counts as 0 and the signature rests on its other parts.
    auto* t = static_cast<uint8_t*>(vrezRuntimePointer(0x178, 328, 4));
    uint32_t v = 0;
    if (t) memcpy(&v, t + 40 * s + 4, 4);
    return v;
}

// The select write must come before the read, because the signature register shows the selected
// slot. The caller holds vrezGpuLock so that the selection can't change in between.
uint64_t signature(uint32_t dm, uint32_t s) {
    vrezGpuWrite32(kSelect[dm], s);
    uint64_t sig = vrezGpuRead32(kSignature[dm]) + vrezSignatureRanges(dm);
    if (dm == 1) sig += pixel_record_word(s);
    return sig;
}

}  // namespace

// Cancelling first replaces a pending tick instead of adding to it. A period of 0 falls back to
// 1000 microseconds.
void vrezProgressTimerArm() {
    ZIV_timer_cancel(&vrezProgressTimer);
    ZIV_timer_call_after(&vrezProgressTimer, vrezProgressPeriodUs ? vrezProgressPeriodUs : 1000);
}

// The all-ones snapshot makes the first check see a change, unless the signature is that very
// value, so a new slot isn't compared with the previous work's signature.
void vrezProgressSlotStarted(uint32_t dm, uint32_t s, uint64_t now) {
    if (dm > 2 || s > 2) return;
    vrezHangStateSet(dm, s, 0);
    vrez_progress.last[dm][s] = now;
    vrez_progress.snapshot[dm][s] = ~0ull;
}

void vrezProgressPoweredUp(uint64_t now) {
    vrez_progress.power_up_at = now;
    if (now > vrez_progress.latest) vrez_progress.latest = now;
}

// Returns true when a slot is newly marked suspect or hung, and again on each check while it stays
// hung; a slot that merely stays suspect asks only once. With hang detection off, an unchanged
// slot keeps the mark it had.
bool vrezProgressCheckSlots(uint64_t now) {
    vrez_progress_state& p = vrez_progress;
    bool recover = false;
    vrez_hold gpu(vrezGpuLock);
    for (uint32_t dm = 0; dm < 3; ++dm)
        for (uint32_t s = 0; s < kSlotsOf[dm]; ++s) {
            if (!vrezSlotActive(dm, s)) continue;
            if (vrezTraceEnabled(kTraceEnable)) vrezTraceEvent(272, 0, dm, s, 0, 0);
            uint64_t sig = signature(dm, s);
            uint32_t before = vrez_slots.hang[dm][s], mark = before;
            if (sig != p.snapshot[dm][s]) {
                p.snapshot[dm][s] = sig;
                ++p.progress_count;
                p.last[dm][s] = now;
                p.latest = now > p.latest ? now : p.latest;
                mark = 0;
            } else if (hang_detection() && vrezSlotFaultKinds()) {
                mark = 0;  // a fault of an enabled kind: the fault path handles it
            } else if (hang_detection()) {
                // Counting from the later of the two times keeps powered-down time out. With last
                // progress at 1000, power-up at 5000 and a limit of 23999, the slot is suspect at
                // 28999 and hung at 29000.
                uint64_t since = p.last[dm][s] > p.power_up_at ? p.last[dm][s] : p.power_up_at;
                mark = now - since > kHangTicks ? 2 : 1;
            }
            if (mark != before) {
                vrezHangStateSet(dm, s, mark);
                if (mark) p.marked_at[dm][s] = now;
            }
            if (mark != before || mark == 2) recover = recover || mark != 0;
        }
    return recover;
}

// The slot is selected first so that the stop and control writes reach it. Its timed_out bit then
// keeps the watchdog from stopping it again.
void vrezComputeWatchdogStop(uint32_t s) {
    vrezGpuWrite32(kSelect[2], s);
    vrezGpuWrite32(kComputeStop, 1);
    vrezGpuWrite32(kComputeControl, vrezGpuRead32(kComputeControl) | 1);
    vrez_progress.timed_out |= 1u << s;
    if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(24, 0, s, vrez_progress.work_item[s], 0, 0);
}

// Counts successive checks that find a running compute slot on the same work item, and returns a
// mask of the slots stopped in this call.
uint32_t vrezComputeWatchdog() {
    vrez_progress_state& p = vrez_progress;
    uint32_t stopped = 0;
    vrez_hold gpu(vrezGpuLock);
    for (uint32_t s = 0; s < 3; ++s) {
        bool running =
            vrez_slots.state[2][s] == 1 && !(vrez_preempt.stopping[2] & (1u << s)) && !(p.timed_out & (1u << s));
        if (!running) {
            // Zero means no item seen yet, so a later run starts a fresh count even if it begins
            // on the same item number.
            p.same_item[s] = 0;
            continue;
        }
        vrezGpuWrite32(kSelect[2], s);
        uint32_t item = vrezGpuRead32(kSignature[2]);
        if (p.same_item[s] && item == p.work_item[s]) {
            ++p.same_item[s];
        } else {
            p.work_item[s] = item;
            p.same_item[s] = 1;
        }
        // The first sight of an item counts as 1, so the stop comes on check kWatchdogChecks + 1
        // with the item unchanged.
        if (p.same_item[s] <= kWatchdogChecks) continue;
        vrezComputeWatchdogStop(s);
        stopped |= 1u << s;
        // Only the first two words are filled, the event kind and the stuck item; the rest of the
        // 56 bytes stay zero.
        uint8_t record[56] = {};
        uint32_t words[2] = {kEventWatchdog, item};
        memcpy(record, words, sizeof words);
        vrezEventRingAppend(record);
        if (vrezTraceEnabled(kTraceWork)) vrezTraceEvent(25, 0, s, item, 0, 0);
        ++p.watchdog_stops;
    }
    return stopped;
}

void VrezAcceleratorCheckGPUProgress(uint32_t argument, uint32_t*) {
    vrezLaterRecord(kLaterProgressCheck, argument);
    // Returning here also skips the re-arm, so the ticks end once the GPU is no longer on, until
    // the timer is armed again.
    if (!(vrez.gpu_power_state & kGpuPowerOn)) return;
    ++vrez_progress.ticks;
    if (vrezTraceEnabled(kTraceEnable)) vrezTraceEvent(261, 0, vrez_progress.ticks, 0, 0, 0);
    vrezRefreshConfig();
    // One time reading serves both the duties and the slot check, so the whole tick judges by the
    // same moment.
    uint64_t now = vrezTicks();
    vrezProgressDuties(vrez_progress.ticks, now);
    vrezComputeWatchdog();
    if (vrezProgressCheckSlots(now)) vrezPostEvent(&vrezRecoveryEvents, bit(kRecoveryHang));
    vrezPreemptionDuty(vrez_progress.ticks);
    if (vrezTraceEnabled(kTraceEnable)) vrezTraceEvent(262, 0, vrez_progress.ticks, 0, 0, 0);
    vrezUscStateDump();
    // Armed last, so the period runs from the end of this tick's work.
    vrezProgressTimerArm();
}
