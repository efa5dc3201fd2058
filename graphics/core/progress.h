// The background thread's progress check: its tick count, the hang marks
// it keeps per hardware slot from the slots' progress signatures, and the
// re-arming of its timer.
#pragma once
#include <stdint.h>

// Hardware-configuration word (our layout): hang detection on.
constexpr uint32_t kHwHangDetection = 0x798;
// The scheduler duty's period in progress ticks (0 off; our layout).
constexpr uint32_t kHwSchedulerPeriod = 0x79C;
// Ticks without progress after which a slot is hung rather than suspect.
constexpr uint64_t kHangTicks = 23999;

struct vrez_progress_state {
    uint32_t ticks;
    uint64_t snapshot[3][3];   // progress signature per slot
    uint64_t last[3][3];       // time of the slot's last progress
    uint64_t marked_at[3][3];  // time its mark was set
    uint64_t latest;           // the later of the last progress anywhere and the last power-up
    uint64_t power_up_at;
    uint32_t progress_count;  // progress seen (host-visible counter's copy)
    // Compute watchdog: per compute slot the last work item, the checks it
    // has stayed the same, and the slots stopped as timed out.
    uint32_t work_item[3], same_item[3], timed_out;
    uint32_t watchdog_stops;
};
// A compute slot on one work item for more checks than this is stopped.
constexpr uint32_t kWatchdogChecks = 9;
// One watchdog check over the compute slots; the slots it stopped.
uint32_t vrezComputeWatchdog();
// The watchdog stop of compute slot `slot` (marked timed out).
void vrezComputeWatchdogStop(uint32_t slot);
extern vrez_progress_state vrez_progress;

void vrezProgressTimerArm();
// The hang detection of one tick over the active slots; true when a mark
// changed or a slot is hung (recovery is asked to judge).
bool vrezProgressCheckSlots(uint64_t now);
// A slot's stream started: it is progressing from now.
void vrezProgressSlotStarted(uint32_t data_master, uint32_t slot, uint64_t now);
void vrezProgressPoweredUp(uint64_t now);
