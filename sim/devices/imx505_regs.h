// The IMX505's register map as the chip model reads it (the driver keeps
// its own, camera/hardware/sensors/imx505/imx505_regs.h): the IMX405's map at its
// own address and identity, with the black-level averages the IMX405
// model leaves out. 16-bit register numbers, high byte first on the bus.
#pragma once
#include <stdint.h>

#include "sim/devices/imx405_regs.h"

namespace imx505 {

// The shared map's names this model's users take.
using imx405::kLinkState;
using imx405::kNvmImageBytes;
using imx405::kPixelClockHz;

inline constexpr uint8_t kAddress = 0x20;
inline constexpr uint16_t kIdentityValue = 0x0505;

enum : uint16_t {
    // Black-level averages, by revision (0x0008 low nibble 1 the first set):
    // the level (2 bytes), four colour words, the second exposure's level
    // (a sign byte, 2 bytes) and four {sign, word} colour groups.
    kBlackLevel = 0x0400,
    kBlackLevelRev1 = 0x0418,
    kBlackColours = 0x0404,
    kBlackColoursRev1 = 0x041C,
    kEvmLevel = 0x04B5,
    kEvmLevelRev1 = 0x0471,
    kEvmColours = 0x04BD,
    kEvmColoursRev1 = 0x0479,
};

}  // namespace imx505
