// The mode record the VD56G0 family's parts (VD56G0, VD56G2) build alike:
// 1104 columns, a black level of 64, the fixed settle count and RAW
// format; each part gives its id, rates, line length, frame length and
// pixel clock. The capture's information record is alike too.
#pragma once
#include <stdint.h>
#include <string.h>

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

// The capture's information record: the fixed words (the kind word 0),
// the module record, then the closing pair and the last word 1, the
// module's projector.
inline void InfoRecord(uint8_t* p, uint32_t address, uint32_t busFrequency, uint32_t patterns,
                       const sCImageSensorModuleInfo& module) {
    memset(p, 0, 196);
    const uint32_t head[4] = {address, busFrequency, patterns, 0};
    memcpy(p, head, sizeof head);
    const uint16_t limit = 2048;
    memcpy(p + 16, &limit, 2);
    const uint32_t frame = 200000;
    memcpy(p + 20, &frame, 4);
    memcpy(p + 24, &module, sizeof module);
    const uint16_t pair[2] = {0xFFFF, 0x02CC};
    memcpy(p + 24 + sizeof module, pair, sizeof pair);
    const uint32_t projector = 1;
    memcpy(p + 28 + sizeof module, &projector, sizeof projector);
}

}  // namespace vd56family
