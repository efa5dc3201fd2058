// The split phase-detection configuration record a sensor's
// `GetSplitPDConfig` fills (fields in the drivers' order). What the
// capture's records carry of it is in camera/foundation/device/hw_info.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sSplitPDConfig {
    uint32_t size;       // bytes of one frame's split-PD data
    uint8_t one;         // 1 from construction: the sensor has the side band
    uint8_t configured;  // the current mode has a valid split-PD configuration
    uint8_t lumaFormat, lumaStreamFlag;
    uint32_t roiX0, roiY0, roiX1, roiY1;  // inclusive, sensor pixels
    uint16_t lumaWidthPaddedCopy;
    uint8_t lumaScale, lumaScale2;
    uint32_t packedSize, lumaWidthBytes, lumaWidthPadded, lumaWidth, lumaHeight;
    uint32_t packetSize;  // bytes of one side-band packet
};
static_assert(offsetof(sSplitPDConfig, roiX0) == 8 && offsetof(sSplitPDConfig, lumaWidthPaddedCopy) == 24 &&
                  offsetof(sSplitPDConfig, packedSize) == 28 && offsetof(sSplitPDConfig, packetSize) == 48 &&
                  sizeof(sSplitPDConfig) == 52,
              "the split-PD record's field order");
