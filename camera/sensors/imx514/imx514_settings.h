// The IMX514's register lists: ten configuration lists of 106 writes (the
// same registers in the same order; 30 differ by mode), the clock list and
// the master-sync list. The maker's tuning values are placeholders of the
// right length; the named registers carry their values.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/device/image_sensor.h"

namespace imx514cfg {

inline constexpr uint32_t kConfigs = 10;
inline constexpr size_t kListWrites = 106;
inline constexpr size_t kClockWrites = 4;
inline constexpr size_t kMasterSyncWrites = 19;

const sSensorRegister* ConfigList(uint32_t index);
const char* ConfigName(uint32_t index);
const sSensorRegister* ClockList();
const sSensorRegister* MasterSync();

}  // namespace imx514cfg
