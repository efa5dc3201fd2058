// The power thread's commands that the power parts serve; every command is
// also recorded in the later log, where the ones that come with the idle
// and sleep paths are only recorded.
#include <string.h>

#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/progress.h"
#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/kick/kick.h"
#include "graphics/kick/live_config.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/power/idle.h"
#include "graphics/sched/sched.h"
#include "graphics/slots/vertex_events.h"
#include "graphics/power/mtr.h"
#include "graphics/power/power.h"
#include "graphics/power/power_state.h"
#include "graphics/pstate/pstate.h"
#include "ziv/abort.h"

namespace {
constexpr uint32_t kPowerUpForWork = 1, kPowerRequests = 3, kPeriodTick = 6, kDownFinished = 7, kSwitch = 8;
}

void vrezPowerCommand(uint32_t command, uint32_t*) {
    vrezLaterRecord(kLaterPowerCommand, command);
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(523, command, 0, 0, 0, 0);
    uint32_t state = vrezPs<uint32_t>(vrez_ps::kMachineState);
    if (vrezPowerIdleCommand(command)) command = ~0u;  // served by the idle side
    switch (command) {
        case 0:
            vrezPowerCallbacksRegister();
            vrezMTRRestore();
            vrezHolvoLowPowerWrite();
            break;
        case kPowerUpForWork:
            if (state == kPowerRecordOn) vrezPostEvent(&vrezInterruptEvents, 1u << 28);
            else vrezGpuPowerUpHardware(false);
            ZIV_semaphore_signal(&vrezPowerOnSemaphore);
            break;
        case kPowerRequests:
            if (state == kPowerRecordOn) {
                if (!vrezPowerDownWanted()) break;
                vrezPostEvent(&vrezInterruptEvents, 1u << 29);
                vrezGpuPowerDown(0, false);
                // The background thread owns the power state: it hears
                // that the power-down is done and moves on from there.
                vrezPostEvent(&vrezBackgroundEvents, 1u << 29);
            } else if (state != kPowerRecordDown) {
                vrezPostEvent(&vrezBackgroundEvents, 1u << 29);
            }
            break;
        case kPeriodTick: vrezPowerPeriodTick(); break;
        case kDownFinished: vrezPostEvent(&vrezBackgroundEvents, 1u << 29); break;
        case kSwitch: vrezPowerDutyCycleStep(); break;
        default: vrezPowerCommandThermal(command); break;
    }
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(524, command, 0, 0, 0, 0);
}

namespace {
void reset_slots() {
    vrezSlotTablesReset();
    vrezVertexEventsReset();
    memset(&vrez_preempt.stopping, 0, sizeof vrez_preempt.stopping);
    memset(&vrez_idle_state.stop, 0, sizeof vrez_idle_state.stop);
}
}  // namespace

void vrezPowerOnForWork() {
    if (vrez.gpu_power_state & kGpuPowerOn) return;
    vrezSchedulerResetTables();
    vrez.gpu_power_state = (vrez.gpu_power_state & kGpuPowerDownPending) | kGpuPowerOn;
    vrezPostEvent(&vrezPowerEvents, 1u << 1);
    ZIV_semaphore_wait(&vrezPowerOnSemaphore);
    reset_slots();
    vrezRefreshConfig();
    if (vrez_host.recovery && vrez_host.recovery->state == 2) vrez.fault_latched = 1;
    vrezSlotLimitWordsReset();
    // Without a power record (the host gave none usable) there is no state
    // to check: the power parts skip what they would keep there.
    if (vrezPowerStateObject() && vrezPs<uint32_t>(vrez_ps::kActiveState) == 0)
        ZIV_abort("GPU is not powered on after power kick!");
    vrezGpuPowerUpRegisters();
    vrezGpuInterruptsEnable();
    vrezProgressPoweredUp(vrezTicks());
    vrezProgressTimerArm();
}
