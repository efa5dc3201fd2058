// A board of one channel for a sensor driver's tests: its connectivity
// table with GPIO lines 0-5 (line 1 the module's shutdown line, which
// powers the chip model), a power supply naming those lines as the
// sensor's rails, and the chip model on bus 1.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/tests/camera_rig.h"

namespace camtest {

// What the capture reads through the base's black-level slots, as signed
// readings: the first readout's two, then the second readout's.
struct sSlotBlack {
    std::vector<int32_t> first, second, split;
};
inline sSlotBlack SlotBlackLevels(const CImageSensor& sensor) {
    uint32_t first[5] = {}, second[5] = {}, split[5] = {};
    sensor.ReadBlackLevel(first, second);
    sensor.ReadEVMBlackLevel(split);
    auto words = [](const uint32_t* w) { return std::vector<int32_t>(w, w + 5); };
    return {words(first), words(second), words(split)};
}
inline std::vector<int32_t> Readings(const int32_t* v) { return std::vector<int32_t>(v, v + 5); }

template <typename Chip>
class SensorLines : public CGPIODriver {
public:
    SensorLines() : CGPIODriver("Lines", nullptr, 0, 8) {}
    uint32_t GpioSet(uint32_t line, bool on) override {
        log += (on ? "+" : "-") + std::to_string(line);
        if (line == 1 && chip) chip->set_powered(on);
        return 1;
    }
    uint32_t GpioRead(uint32_t) override { return 0; }
    std::string log;
    Chip* chip = nullptr;
    static inline SensorLines* instance = nullptr;
    static CGPIODriver* Get() { return instance; }
};

inline constexpr sPowerRailDescr kSensorRail[] = {{RailToken(1), 0}, {RailToken(2), 1}, {RailToken(3), 2},
                                                  {RailToken(4), 3}, {RailToken(5), 4}, {RailToken(7), 5},
                                                  {kRailEnd, 0}};

class SensorTestSupply : public CPowerSupply {
public:
    SensorTestSupply() : CPowerSupply("TestSupply", nullptr, 0xffff) {}
    uint32_t ConvertPowerRailBitfields(unsigned long channel, ePowerRail) override {
        return static_cast<uint32_t>(channel << 24) | 1u;
    }
    uint32_t GetPowerRail(unsigned long, ePowerRail rail, void** list) override {
        if (rail != ePowerRailSensor) return 0;
        *list = const_cast<sPowerRailDescr*>(kSensorRail);
        return 1;
    }
};

template <typename Chip>
struct SensorRig {
    using Lines = SensorLines<Chip>;
    static constexpr unsigned kBus = 1;
    static constexpr sGpioMapEntry kMap[6] = {{Lines::Get, 0, {}, "clk"},   {Lines::Get, 1, {}, "shutdown"},
                                              {Lines::Get, 2, {}, "avdd1"}, {Lines::Get, 3, {}, "avdd2"},
                                              {Lines::Get, 4, {}, "dvdd"},  {Lines::Get, 5, {}, "iovdd"}};

    // `connect` adds what the driver reads of its channel's connectivity
    // beyond an empty channel's (it runs first, on the camera's kernel).
    SensorRig(Camera& c, uint8_t address, std::function<void(sConnectivity&)> connect = {})
        : camera(c), chip(c.board.kernel().soc().clock()), connect_(std::move(connect)) {
        c.board.smbus(kBus).add_target(address, &chip);
    }
    void run(const std::function<void(CSMBusController*)>& body, uint64_t us = 2000000) {
        camera.run(
            [&] {
                Lines lines;
                lines.chip = &chip;
                Lines::instance = &lines;
                auto* table = new CConnectivityTable("Table", nullptr);
                table->gpioMap = kMap;
                table->gpioCount = 6;
                sConnectivity& k = table->vcList[0].connectivity;
                k = EmptyVirtualChannel(0).connectivity;
                if (connect_) connect_(k);
                auto* ps = new SensorTestSupply();
                CPowerSupply::instance = ps;
                CSMBusController* bus = makeBus(kBus);
                body(bus);
                lineLog = lines.log;
                delete bus;
                delete ps;
                delete table;
                Lines::instance = nullptr;
            },
            us);
    }
    Camera& camera;
    // The bus controller the driver gets (a test's own for bus faults).
    std::function<CSMBusController*(uint32_t)> makeBus = &Camera::bus;
    Chip chip;
    std::string lineLog;

private:
    std::function<void(sConnectivity&)> connect_;
};

// A module image the defect tests write bit by bit, most significant bit
// first, as the modules store their records.
struct DefectImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(6144, 0);
    uint32_t bit = 0;
    void at(uint32_t byte, uint32_t firstBit = 7) { bit = byte * 8 + (7 - firstBit); }
    void align() { bit = (bit + 7) / 8 * 8; }
    void put(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0; ++bit)
            if (bit / 8 < bytes.size() && ((value >> i) & 1)) bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
    // An entry of (column code, row code) in the class's width.
    void entry(uint32_t c, uint32_t r, uint32_t bits) { put(c << 12 | r, bits); }
};

}  // namespace camtest
