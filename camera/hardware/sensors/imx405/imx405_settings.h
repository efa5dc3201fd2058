// The IMX405's register lists: per revision, nine mode lists and the common
// list, and the ES1 part's patch list. The maker's tuning and patch values
// are placeholders of the right length; the named registers carry their
// values.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

struct sImx405List {
    const sSensorRegister* list;
    size_t count;
    const char* name;
};

namespace imx405cfg {

inline constexpr uint32_t kModes = 9;
inline constexpr uint32_t kCommon = 9;  // the entry after the modes
inline constexpr uint32_t kVersionEs1 = 0x000303, kVersionEs2 = 0x010101, kVersion24MHzEs2 = 0x210101;

// Entries 0-8 the modes, 9 the common list.
const sImx405List* Table(bool es1);
const sImx405List& Patch();
const sCImageSensorConfig& Mode(uint32_t index);
const sSensorConfigEntry* ModeTable();

}  // namespace imx405cfg
