// The progress check on the background thread: one tick per period while
// the GPU is powered, re-armed from here and cancelled at power-down.
#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/progress.h"
#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"

vrez_progress_state vrez_progress;

namespace {
constexpr uint32_t kTraceEnable = 0x2;
}

void vrezProgressTimerArm() {
    ZIV_timer_cancel(&vrezProgressTimer);
    ZIV_timer_call_after(&vrezProgressTimer, vrezProgressPeriodUs ? vrezProgressPeriodUs : 1000);
}

void VrezAcceleratorCheckGPUProgress(uint32_t argument, uint32_t*) {
    vrezLaterRecord(kLaterProgressCheck, argument);
    if (!(vrez.gpu_power_state & kGpuPowerOn)) return;
    ++vrez_progress.ticks;
    if (vrezTraceEnabled(kTraceEnable)) vrezTraceEvent(261, 0, vrez_progress.ticks, 0, 0, 0);
    vrezProgressCheckSlots();
    if (vrezTraceEnabled(kTraceEnable)) vrezTraceEvent(262, 0, vrez_progress.ticks, 0, 0, 0);
    vrezProgressTimerArm();
}
