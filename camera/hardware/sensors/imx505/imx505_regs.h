// The IMX505's registers: the IMX405's map with an address and identity of
// its own. The simulated sensor keeps a map of its own, so a number misread
// here shows as a sensor that does not do what the driver asked.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx405/imx405_regs.h"

namespace imx505reg {

using namespace imx405map;

inline constexpr uint8_t kAddress = 0x20;           // 7-bit, both control and configuration
inline constexpr uint16_t kIdentityValue = 0x0505;  // kIdentity reads 0x05 0x05

}  // namespace imx505reg
