// The IMX505's register lists: eight mode lists and the common list, one
// table for every revision. The maker's analog tuning values are
// placeholders of the right length; the named registers carry their values.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

struct sImx505List {
    const sSensorRegister* list;
    size_t count;
    const char* name;
};

namespace imx505cfg {

inline constexpr uint32_t kModes = 8;
inline constexpr uint32_t kCommon = 8;  // the entry after the modes
inline constexpr uint32_t kVersion = 0x010004;

// Entries 0-7 the modes, 8 the common list.
const sImx505List* Table();
const sCImageSensorConfig& Mode(uint32_t index);
const sSensorConfigEntry* ModeTable();

}  // namespace imx505cfg
