// GPU power-up and power-down around the power/clock block's handshakes,
// the period schedule (whole level, duty cycle between two levels, duty
// cycle with powered-off time), the governor and the energy of a period.
#pragma once
#include <stdint.h>

#include "ziv/timer.h"

// Timers that post the power thread's bits (period 0x40, delay 0x80,
// mode-1 switch 0x100).
extern _ziv_timer_call vrezPeriodTimer, vrezDelayTimer, vrezSwitchTimer;
void vrezPowerTimersInit();

// Second host region words this part keeps (our layout).
constexpr uint32_t kVrezCurrentLevelWord = 0xAAAC, kVrezEnergySumWord = 0xAA70;

// Background thread, every slot idle, before it asks for a power-down
// (waits for the sampler thread's stop).
void vrezPowerPrepareOff();
// The per-data-master slot (limit) words 0, 1, 3, 4 and 5 set to none (127).
void vrezSlotLimitWordsReset();
// The power thread's four timers (period, delay, switch, idle) cancelled:
// a pause that drops work.
void vrezPowerTimersCancel();
// The duty record (fraction, off time, switch deadline and time) cleared.
void vrezPowerDutyRecordClear();
void vrezPowerHandlePowerDown(uint32_t delay, bool keep_timers);
void vrezPowerHandlePowerUp(uint32_t argument, bool from_recovery);
// The period timer's tick: the period closes (governor, usage, limiters,
// leakage refresh) and the next one's schedule is chosen.
void vrezPowerPeriodTick();
void vrezPowerSelectTarget();
void vrezPowerDutyCycleStep();
void vrezPowerUpdateGovernor();
void vrezPowerCalculatePowerUsage(uint64_t period_ticks);
void vrezPowerAccountResidency();
// Hardware counters: an average above 25200 mW per power domain stops the
// firmware when the configuration's check word is set.
void vrezPowerMaximumCheck(uint32_t average_mw);
void vrezPowerTrackForeground(uint32_t priority, bool others_in_flight);
// Statistics record 11: the flag (powered, or mode 2 at a power-up), the
// power thread's state, mode, step, applied and hardware levels, the time
// `at` and the period start, both 64-bit host times.
void vrezPowerStateRecord(uint32_t flag, uint64_t at);
// The foreground busy period opened (if closed) or closed (if open) now.
void vrezPowerForegroundOpen();
void vrezPowerForegroundClose();
// Residency of the applied level since the last mark, weighted.
void vrezPowerResidency();

// The schedule of a target (hundredths of a level): mode and levels.
struct vrez_schedule {
    uint32_t mode, lower, upper;
};
vrez_schedule vrezScheduleOf(uint32_t target);

// The whole power-up of the power thread: the handshakes, the power-up
// bookkeeping, the host's initialisation list with this build's tail, the
// register set-up after power-up and the estimator's start; and the
// power-down that reverses it.
void vrezGpuPowerUp(bool from_recovery);
// Its two halves: the power thread's (handshakes, bookkeeping, estimator)
// and the background thread's (initialisation sequence, sampling set-up).
void vrezGpuPowerUpHardware(bool from_recovery);
void vrezGpuPowerUpRegisters();
// Background thread, before work: asks the power thread for a power-up and
// waits for it, then programs the registers.
void vrezPowerOnForWork();
// The power thread's commands (its event bits).
void vrezPowerCommand(uint32_t command, uint32_t* pending);
void vrezGpuPowerDown(uint32_t delay, bool keep_timers);
// After a recovery: the energy counters' step released and their values
// taken as new baselines, the carried remainder dropped.
void vrezPowerEnergyRebaseline();
