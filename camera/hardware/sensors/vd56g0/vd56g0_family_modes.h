// The mode record the VD56G0 family's parts (VD56G0, VD56G2) build alike:
// 1104 columns, a black level of 64, the fixed settle count and RAW
// format; each part gives its id, rates, line length, frame length and
// pixel clock.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

namespace vd56family {

struct sPart {
    uint32_t id, minRate, lineLength, pixelClock;
};

constexpr sCImageSensorConfig Record(const sPart& p, uint16_t height, uint32_t maxRate, uint32_t frameLength,
                                     uint32_t index) {
    sCImageSensorConfig c{};
    c.sensorId = p.id;
    c.width = 1104;
    c.height = height;
    c.scale = 0x100;
    c.maxFrameRate = maxRate;
    c.minFrameRate = p.minRate;
    c.minIntegration = p.lineLength;
    c.frameLength = frameLength;
    c.pixelClock = p.pixelClock;
    c.index = index;
    c.blackLevel = 64;
    c.settleCount = 4;
    c.pixelFormat = 1;
    return c;
}

}  // namespace vd56family
