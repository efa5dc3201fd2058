// The dispatch tables' handlers of the power, work-path and recovery
// sides, and the call log they keep: each call is recorded
// (vrez_later_log), so the dispatch order can be tested through them.
#pragma once
#include <stdint.h>

struct vrez_later_call {
    uint32_t handler;  // vrez_later_handler
    uint32_t argument;
};
enum vrez_later_handler : uint32_t {
    kLaterPowerRequest = 1,
    kLaterProgressCheck,
    kLaterKick,
    kLaterGpuInterrupt,
    kLaterChannelPass,
    kLaterPowerCommand,
    kLaterSamplerWork,
    kLaterRecovery,
};
constexpr uint32_t kLaterLogEntries = 64;
struct vrez_later_log_t {
    uint32_t count;
    vrez_later_call calls[kLaterLogEntries];
};
extern vrez_later_log_t vrez_later_log;
void vrezLaterRecord(uint32_t handler, uint32_t argument);

void vrezPowerRequest(uint32_t argument, uint32_t* pending);
void VrezAcceleratorCheckGPUProgress(uint32_t argument, uint32_t* pending);
void vrezKick(uint32_t argument, uint32_t* pending);
void vrezServiceGPUInterrupt(uint32_t argument, uint32_t* pending);
void vrezChannelPassEvent(uint32_t argument, uint32_t* pending);
void vrezPowerCommand(uint32_t argument, uint32_t* pending);
void vrezSamplerWork(uint32_t argument, uint32_t* pending);
void vrezRecover(uint32_t kind);
// The background loop's idle and power-down decision after a dispatch.
void vrezBackgroundIdleDecision();
// The host's command rings hold work (the kick processing's ring test).
bool vrezHostRingsPending();
