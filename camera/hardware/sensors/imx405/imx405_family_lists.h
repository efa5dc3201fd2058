// What the IMX405 family's parts build their tables from alike: a mode's
// row, its configuration record (the parts' fixed fields: two lanes, the
// 1056 MHz / 4 / 22 clock divider), and a register list built a write at a
// time (the maker's tuning blocks placeholders of the right length).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <array>

#include "camera/foundation/device/image_sensor.h"

namespace imx405family {

struct sModeRow {
    uint16_t width, height;
    uint8_t bin;
    uint32_t maxRate, minRate;
    uint16_t lineLength, frameLength, offsetX, offsetY;
};

constexpr sCImageSensorConfig Record(const sModeRow& r, uint32_t index, uint32_t sensorId, uint32_t pixelClockHz) {
    sCImageSensorConfig c{};
    c.sensorId = sensorId;
    c.width = r.width;
    c.height = r.height;
    c.binH = c.binV = r.bin;
    c.scale = 0x100;
    c.maxFrameRate = r.maxRate;
    c.minFrameRate = r.minRate;
    c.minIntegration = r.lineLength;  // the line length, in pixel clocks
    c.frameLength = r.frameLength;
    c.pixelClock = pixelClockHz;
    c.index = index;
    c.blackLevel = 16;
    c.settleCount = 5;
    c.laneCode = 1;  // two lanes
    c.readout[0] = r.offsetX;
    c.readout[1] = r.offsetY;
    c.link[0] = 0x0416;  // clock divider: 1056 MHz / 4 / 22
    c.link[1] = 0x0100;
    c.pixelFormat = 1;
    return c;
}

template <size_t N>
struct sList {
    std::array<sSensorRegister, N> r{};
    size_t n = 0;
    constexpr void put(uint16_t reg, uint16_t value) { r[n++] = {reg, static_cast<uint16_t>(value & 0xFF)}; }
    constexpr void word(uint16_t reg, uint16_t value) {
        put(reg, value >> 8);
        put(static_cast<uint16_t>(reg + 1), value);
    }
    constexpr void triple(uint16_t reg, uint32_t value) {
        put(reg, static_cast<uint16_t>(value >> 16));
        word(static_cast<uint16_t>(reg + 1), static_cast<uint16_t>(value));
    }
    // The maker's tuning block: `count` writes from `first`, `stride` apart.
    constexpr void fill(uint16_t first, size_t count, uint16_t stride) {
        for (size_t i = 0; i < count; ++i) put(static_cast<uint16_t>(first + stride * i), 0);
    }
};

}  // namespace imx405family
