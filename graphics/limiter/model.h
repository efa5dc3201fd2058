// The hardware power estimator: a per-state model of dynamic and leakage
// power per GPU cluster, loaded at power-up and refreshed with the current
// temperatures; the energy counters' progress summed across its runs.
#pragma once
#include <stdint.h>

struct vrez_build_variant;

enum vrez_model_op : uint32_t { kModelStart = 0, kModelLoad = 1, kModelReload = 2, kModelLeakage = 3, kModelStop = 4 };
constexpr uint32_t kEnergyEnable0 = 0x730, kEnergyEnable1 = 0x734;  // hardware-configuration words (our layout)

// Both configuration enables set: the power/clock block's energy counters
// are in use.
bool vrezEnergyCountersEnabled();
void VrezPowerModelControl(uint32_t op);
void VrezPowerModelLeakage(uint32_t state);
// The pieces, with a given build's constants.
uint64_t vrezModelCoefficient(uint32_t state, uint32_t cluster, const vrez_build_variant& v);
void vrezModelLeakage(uint32_t state, const vrez_build_variant& v);
void vrezModelFixedSetup(const vrez_build_variant& v);
