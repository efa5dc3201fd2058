#include "graphics/core/later.h"
#include "graphics/power/power.h"
#include "graphics/stats/stamps.h"

vrez_later_log_t vrez_later_log;

void vrezLaterRecord(uint32_t handler, uint32_t argument) {
    vrez_later_log_t& l = vrez_later_log;
    l.calls[l.count % kLaterLogEntries] = {handler, argument};
    ++l.count;
}

namespace {
void record(uint32_t handler, uint32_t argument) { vrezLaterRecord(handler, argument); }
}  // namespace

void vrezPowerRequest(uint32_t argument, uint32_t*) { record(kLaterPowerRequest, argument); }
void VrezAcceleratorCheckGPUProgress(uint32_t argument, uint32_t*) { record(kLaterProgressCheck, argument); }
// The kick processing comes with the work path; the GPU is powered for the
// work first.
void vrezKick(uint32_t argument, uint32_t*) {
    if (argument < 3) vrezPowerOnForWork();
    record(kLaterKick, argument);
}
void vrezServiceGPUInterrupt(uint32_t argument, uint32_t*) { record(kLaterGpuInterrupt, argument); }
void vrezChannelPassEvent(uint32_t argument, uint32_t*) { record(kLaterChannelPass, argument); }
void vrezRecover(uint32_t kind) { record(kLaterRecovery, kind); }
void vrezBackgroundIdleDecision() {}
bool vrezHostRingsPending() { return false; }
void vrezFaultScan() {}
