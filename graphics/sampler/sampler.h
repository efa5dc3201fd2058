// Performance-counter sources and the sampler: the sources' set-up after
// power-up, their start on kicks, stop, recovery and power-off, and the
// sample records collected into source 0's ring in host memory.
#pragma once
#include <stdint.h>

// Second host region.
constexpr uint32_t kVrezBaselines = 35020, kVrezBaselineCount = 35028, kVrezStaging = 35032, kVrezSources = 35040,
                   kVrezSourceCount = 35048, kVrezConfigurations = 35052, kVrezSourceDescriptors = 120;
constexpr uint32_t kVrezSourceBytes = 1232, kVrezConfigurationBytes = 56, kVrezDescriptorBytes = 32;
// Room of the host's arrays the firmware walks.
// The descriptor list and the set-up patch list share the second host
// region from byte 120 up to the patch count at 16504.
constexpr uint32_t kVrezSourceRoom = 16, kVrezDataWordRoom = (1208 - 184) / 4, kVrezDescriptorRoom = (16504 - 120) / 32,
                   kVrezConfigurationRoom = 64, kVrezSetupPatchRoom = (16504 - 120) / 32;

struct vrez_sample_command;

void vrezSamplerResetLast();
void vrezPerfCountersInit();
void vrezHALPerfCtrSourceSetup();
uint32_t vrezHALPerfCtrSourceSamplerSetup(uint32_t source, uint32_t configuration);
uint32_t vrezHALPerfCtrSourceSamplerKickStart(uint32_t source, uint32_t configuration, uint32_t kind, uint32_t slot,
                                              uint32_t high, uint32_t low, const uint32_t* command);
uint32_t vrezHALPerfCtrSourceSamplerStop(uint32_t source, uint32_t configuration);
uint32_t vrezHALPerfCtrSourceSamplerRecovery(uint32_t source, uint32_t configuration);
uint32_t vrezHALPerfCtrSourceSamplerPowerOff(uint32_t source, uint32_t configuration);
uint32_t vrezHALPerfCtrSourceSamplerRDESetupTrigger(uint32_t source);
// One record into source 0's ring; false when none was written.
bool vrezSamplerCollect(uint32_t configuration, uint32_t origin, uint32_t kind, uint32_t slot, uint32_t high,
                        uint32_t low, const uint32_t* command);
// The per-kick variant over the runtime block's counter list, into the
// runtime block's sample ring (write offset in the second host region).
bool vrezKickSampleCollect(uint32_t origin, uint32_t kind, uint32_t slot, uint32_t high, uint32_t low,
                           const uint32_t* command);
uint32_t vrezClusterCounterSum();
// One sample of the hardware counters read directly (counter mode 1) into
// the runtime block's sample buffer; false when none was written.
bool vrezCounterSample();
// Before power-down: the sources that use the power controller stopped,
// then every counter of every enabled source powered off.
void vrezSamplerPowerDown();
// The host's counters stop (device control 12): the sources that use the
// power controller stopped there, then the sampler and every counter of
// every enabled source.
void vrezSamplerStopAll();
// The sampler paused for a recovery: every running source stopped.
void vrezSamplerRecoveryStop();
