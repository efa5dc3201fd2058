// The register map the IMX514 and its sibling the IMX614 share, as their
// drivers read it (16-bit addresses, multi-byte values most significant
// byte first); only the bus address differs.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/sensor_link_registers.h"

namespace imx514reg {

namespace family {
inline constexpr uint16_t kIdentity = 0xFFC7;  // eight bytes: 05 14 first on the IMX514, 06 14 on the IMX614
inline constexpr uint16_t kFuseType = 0x1303;
inline constexpr uint16_t kFrev0 = 0xFFC9, kFrev1 = 0xFFCE;
inline constexpr uint16_t kUniqueId = 0x1310;  // 16 bytes once the clock list ran
inline constexpr uint16_t kModeSelect = 0x0100;
inline constexpr uint16_t kSyncControl = 0x0108;
inline constexpr uint16_t kMasterSyncEarlyBuild = 0x0658;  // 2 on module builds below 2
inline constexpr uint16_t kInputClock = 0x0124, kPllPreDivider = 0x0304;
inline constexpr uint16_t kStreamFlags = 0x012C;
inline constexpr uint16_t kTemperature = 0x012E;
inline constexpr uint16_t kAnalogGain = 0x0149, kAnalogGain2 = 0x0191;
inline constexpr uint16_t kChargePumpA = 0x0328, kChargePumpB = 0x032C;
inline constexpr uint16_t kLaneSetting = sensorlink::kLanes;
inline constexpr uint16_t kHsSwingA = sensorlink::kHsOutput, kHsSwingB = sensorlink::kHsOutput + 1;
inline constexpr uint16_t kLinkApply = sensorlink::kRateApply, kLinkFreq = sensorlink::kRate;
inline constexpr uint16_t kAlpmEnable = sensorlink::kAlpmEnable;
inline constexpr uint16_t kLinkPatternA = 0x05D8, kLinkPatternB = 0x05D9;
inline constexpr uint16_t kTestPattern = 0x0600;

}  // namespace family

using namespace family;
inline constexpr uint8_t kAddress = 0x10;

}  // namespace imx514reg
