// The IMX614's register map: its sibling IMX514's at bus address 0x70.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx514/imx514_regs.h"

namespace imx614reg {

using namespace imx514reg::family;
inline constexpr uint8_t kAddress = 0x70;

}  // namespace imx614reg
