// What the IMX603 family's parts build their mode tables from alike: a
// mode's row and its configuration record (three lanes, the 1056 MHz
// clock divider; 12-bit modes in the second RAW format).
#pragma once
#include <stdint.h>

#include "camera/foundation/device/image_sensor.h"

namespace imx603family {

struct sModeRow {
    uint16_t width, height;
    uint8_t bin;
    uint32_t maxRate, minRate;
    uint16_t lineLength;
    uint32_t frameLength;
    uint16_t offsetY;
    uint8_t bits;
    uint16_t extra;  // 10 in modes 8 and 9
};

constexpr sCImageSensorConfig Record(const sModeRow& r, uint32_t mode, uint32_t sensorId, uint32_t pixelClockHz) {
    sCImageSensorConfig c{};
    c.sensorId = sensorId;
    c.width = r.width;
    c.height = r.height;
    c.binH = c.binV = r.bin;
    c.scale = 256;
    c.maxFrameRate = r.maxRate;
    c.minFrameRate = r.minRate;
    c.minIntegration = r.lineLength;  // the line length, in pixel clocks
    c.frameLength = r.frameLength;
    c.pixelClock = pixelClockHz;
    c.index = mode;
    c.blackLevel = 16;
    c.settleCount = 5;
    c.laneCode = 2;  // three lanes
    c.readout[0] = 0;
    c.readout[1] = r.offsetY;
    c.link[0] = 0x041E;
    c.link[1] = 0x0100;
    c.pixelFormat = r.bits == 12 ? 2 : 1;
    c.mode = r.extra;
    return c;
}

}  // namespace imx603family
