// The small pieces every driver of the IMX343 family uses: a pause in
// milliseconds, a board line that may be absent, a module-record word,
// the ISP clock in seconds, the probe's module check and identity read and the
// lens-shading grid of 15 x 11 cells.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/smbus_controller.h"
#include "ziv/thread.h"

namespace imx343family {

inline constexpr uint16_t kNoLine = 0xFFFF;

inline void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

inline void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

inline uint32_t moduleWord(const void* module, size_t at) {
    uint32_t v = 0;
    memcpy(&v, static_cast<const uint8_t*>(module) + at, sizeof v);
    return v;
}

// A host module record that names another sensor (its first word, 0 for
// none) turns the probe away.
inline bool moduleNamesOther(const void* module, uint32_t sensorId) {
    if (!module) return false;
    const uint32_t id = moduleWord(module, 0);
    return id != 0 && id != sensorId;
}

// The two identity bytes at a driver's own address and register; false
// when the bus refused, whose error an absent part does not leave on the
// bus's count.
inline bool identityRead(CSMBusController* bus, uint8_t address, uint16_t reg, uint8_t id[2]) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF)};
    if (bus->Read(address, sub, 2, id, 2, kSMBDefaultTimeout) == 0) return true;
    if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
    return false;
}

inline constexpr float kLsc15X[15] = {0.01f, 0.04f, 0.12f, 0.2f, 0.28f, 0.36f, 0.43f, 0.5f,
                                      0.57f, 0.64f, 0.72f, 0.8f, 0.88f, 0.96f, 0.99f};
inline constexpr float kLsc15Y[11] = {0.01f, 0.05f, 0.17f, 0.28f, 0.4f, 0.5f, 0.6f, 0.72f, 0.83f, 0.95f, 0.99f};

}  // namespace imx343family
