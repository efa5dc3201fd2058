// The IMX613's registers: its sibling IMX603's family map at bus address
// 0x20, with its own temperature scale and a smaller OTP.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx603/imx603_regs.h"

namespace imx613reg {

using namespace imx603reg::family;

inline constexpr uint8_t kAddress = 0x20;
inline constexpr uint16_t kIdentityValue = 0x0613;

// Temperature: 11-bit code x 0.0513 - 9.9686 degrees Celsius.
inline constexpr float kTempSlope = 0.0513f, kTempOffset = 9.9686f;

// The SIFR readout's white-balance clip levels, red and blue (16-bit).
inline constexpr uint16_t kWbClipRed = 0x01E0, kWbClipBlue = 0x01E6;

// The OTP: 5632 bytes in 88 pages of 64.
inline constexpr uint32_t kOtpBytes = 5632;

}  // namespace imx613reg
