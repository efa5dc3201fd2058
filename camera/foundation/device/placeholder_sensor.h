// The three modes, defaults and information record shared by the placeholder
// sensor and the simulated sensor core: 640 x 480 and 1280 x 960 at two
// frames a second, and a 4032 x 3024 mode at 30. A mode past the table is
// refused and the active one kept.
#pragma once
#include <stdint.h>
#include <string.h>

#include "camera/foundation/device/image_sensor.h"

namespace placeholder {

constexpr uint32_t kId = 0xBEEF;
constexpr uint32_t kModes = 3;
constexpr uint32_t kInfoBytes = 196;

constexpr sCImageSensorConfig Mode(uint32_t id, uint16_t w, uint16_t h, uint8_t bin, uint32_t maxRate, uint32_t totalH,
                                   uint32_t totalV, uint32_t clock, uint32_t index, uint16_t column, uint16_t flashCode,
                                   uint16_t black, uint16_t settle, uint32_t lanes) {
    sCImageSensorConfig c{};
    c.sensorId = id;
    c.width = w;
    c.height = h;
    c.binH = c.binV = bin;
    c.scale = 0x100;
    c.maxFrameRate = maxRate;
    c.minFrameRate = 256;
    c.minIntegration = totalH;  // the line length, in pixel clocks
    c.frameLength = totalV;
    c.pixelClock = clock;
    c.index = index;
    c.blackLevel = black;
    c.settleCount = static_cast<uint8_t>(settle);
    c.laneCode = lanes;
    c.readout[0] = column;
    c.link[0] = flashCode;
    c.pixelFormat = 1;
    return c;
}

inline constexpr sSensorConfigEntry kTable[kModes] = {
    {Mode(0x3650, 640, 480, 1, 512, 2348, 3264, 7663872, 0, 0, 0x12, 0x10, 2, 0), nullptr, 0, "640x480"},
    {Mode(0x3650, 1280, 960, 1, 512, 4696, 6528, 15327744, 0, 0, 0x12, 0x10, 2, 0), nullptr, 0, "1280x960"},
    {Mode(kId, 4032, 3024, 0, 7672, 4416, 5124, 678857143, 1, 32, 0x528, 0x40, 0x15, 3), nullptr, 0, "4032x3024"},
};

// Both classes derive from this: the defaults at construction, then the
// table's modes.
template <class Base>
class CSensor : public CSensorWithoutHardware<Base> {
public:
    template <class... A>
    explicit CSensor(A... args) : CSensorWithoutHardware<Base>(args...) {
        this->ConfigTableSet(kTable, kModes, 0);
        this->mCurrentConfig = 0;
        this->LineLengthSet(640);
        this->FrameLengthSet(480);
        this->mPixelClock = 7663872;
        this->mTestPatterns = 0;
    }
    uint64_t IDGet() const override { return kId; }
    uint32_t ConfigSet(int16_t index) override {
        if (index < 0 || static_cast<uint32_t>(index) >= kModes) return 1;
        const sCImageSensorConfig& c = kTable[index].config;
        this->mCurrentConfig = index;
        this->LineLengthSet(c.minIntegration);
        this->FrameLengthSet(c.frameLength);
        this->mPixelClock = c.pixelClock;
        return 0;
    }
    uint32_t ConfigGet(int16_t index, sCImageSensorConfig* config) override {
        if (index == -1) index = this->mCurrentConfig;
        if (!config || index < 0 || static_cast<uint32_t>(index) >= kModes) return 1;
        *config = kTable[index].config;
        return 0;
    }
    // The record: bus address, bus clock, test patterns, kind, the limit
    // 2048, the longest frame time, the module block, then -1 and 0.
    uint32_t InfoGet(void* record) override {
        if (!record) return 1;
        auto* p = static_cast<uint8_t*>(record);
        memset(p, 0, kInfoBytes);
        const uint32_t head[4] = {kId, 400000, this->mTestPatterns, 2};
        memcpy(p, head, sizeof head);
        const uint16_t limit = 2048, none = 0xFFFF;
        memcpy(p + 16, &limit, 2);
        memcpy(p + 24, &this->ModuleInfo(), sizeof(sCImageSensorModuleInfo));
        memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), &none, 2);
        return 0;
    }
};

}  // namespace placeholder
