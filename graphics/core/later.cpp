#include "graphics/core/later.h"
#include "graphics/power/power.h"
#include "graphics/core/state.h"
#include "graphics/kick/kick.h"
#include "graphics/slots/slots.h"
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
// The GPU is powered for the work first.
void vrezKick(uint32_t argument, uint32_t*) {
    if (argument < 3) vrezPowerOnForWork();
    record(kLaterKick, argument);
    vrezKickProcess(argument);
}
void vrezRecover(uint32_t kind) { record(kLaterRecovery, kind); }
void vrezBackgroundIdleDecision() {}
bool vrezHostRingsPending() { return false; }
