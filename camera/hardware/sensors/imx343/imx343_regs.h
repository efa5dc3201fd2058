// The IMX343 family's register map, as its driver reads it.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/sensor_link_registers.h"

namespace imx343reg {

inline constexpr uint16_t kAddress = 0x10;
enum : uint16_t {
    kIdentity = 0x0000,     // two bytes: 0x03 and the family letter
    kChipVersion = 0x0002,  // the chip version byte
    kRevision = 0x0008,     // low four bits: the sample (below 2: ES1)
    kModeSelect = 0x0100,   // 1 streams (ES2 on)
    kSoftwareReset = 0x0103,
    kFrameSkip = 0x0110,
    kSifrSkipRatio = 0x0111,
    kSyncMode = 0x0108,
    kSyncEnable = 0x0109,
    kAnalogGain = 0x0149,   // the long exposure's code
    kDigitalGain = 0x014B,  // the long exposure's code
    kCoarseTime = 0x014D,   // 3 bytes of lines
    kSyncOffset = 0x0151,   // 3 bytes
    kFrameLength = 0x0155,  // 3 bytes of lines (bits 16-22 in the first)
    kStartColumn = 0x015C,
    kReadoutRows = 0x0160,
    kSifrRows = 0x0164,
    kOutputWidth = 0x0178,
    kOutputHeight = 0x017A,
    kSifrIntegration = 0x018D,  // 3 bytes
    kShortAnalogGain = 0x0191,
    kShortDigitalGain = 0x0193,
    kShortCoarseTime = 0x0195,
    kThumbFirstOn = 0x01D0,
    kThumbFirstFactors = 0x01D1,
    kThumbSecondOn = 0x01DC,
    kThumbSecondFactors = 0x01DD,
    kWbClipRed = 0x01E0,
    kWbClipBlue = 0x01E6,
    kFlashHighPeriod = 0x0347,
    kQuietTime = 0x0369,  // 3 bytes
    kLinkReset = sensorlink::kReset,
    kLinkEcho = sensorlink::kEnable,
    kLinkFreqApply = sensorlink::kRateApply,
    kLinkFreq = sensorlink::kRate,
    kSyncLine = 0x4125,
    kSyncMargin = 0x4126,
    kEs1ModeSelect = 0x71C3,  // 1 streams an ES1 part
    kLinkPower = 0xD640,
    kFrameCount = 0x0018,
};

}  // namespace imx343reg

namespace imx343reg {

// The maker's register access sequence that opens the manufacturer area
// (its values are the maker's code; placeholders here).
inline constexpr uint16_t kAccessRegs[4] = {0x30EB, 0x30EB, 0x300A, 0x300B};
inline constexpr uint8_t kAccessSequence[4] = {0x05, 0x0C, 0xFF, 0xFF};

}  // namespace imx343reg
