// Models of the thermal blocks the power-management firmware reads
// (layout in powermgmt/config/thermal_chip.h):
// - ThermalSensorBlock: die sensors 1-7 with 15-bit signed readings in
//   1/64 degree and valid bits, and the voltage registers.
// - ThermalAlarmBlock: per-sensor reading, two thresholds (whole degrees)
//   and alarm enables per level; an alarm goes pending when an enabled
//   level's threshold is reached (checked on every set_reading and enable),
//   stays pending until acknowledged, and the block drives its line while
//   any enabled alarm is pending. Out of reset every sensor has no reading
//   and the thresholds 95 (level 0) and 110 (level 1) degrees, as the boot
//   code leaves them.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class ThermalSensorBlock : public MmioDevice {
public:
    void attach(Bus& bus, uint64_t base);
    // A reading in 1/64 degree; invalid clears the valid bit.
    void set_reading(unsigned index, int32_t sixty_fourths, bool valid = true);
    void set_voltage(unsigned source, uint32_t half_millivolts);

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override {}

private:
    uint32_t sensors_[8] = {};
    uint32_t voltages_[2] = {};
};

class ThermalAlarmBlock : public MmioDevice {
public:
    ThermalAlarmBlock(unsigned sensors, std::function<void(bool)> line) : sensors_(sensors), line_(std::move(line)) {}
    void attach(Bus& bus, uint64_t base);
    void set_reading(unsigned sensor, int32_t sixty_fourths, bool valid = true);

    uint32_t pending() const { return pending_; }
    uint32_t enabled() const;
    uint32_t threshold(unsigned sensor, unsigned level) const { return sensors_.at(sensor).threshold[level]; }
    bool line() const { return level_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    static constexpr uint32_t kResetThreshold0 = 95, kResetThreshold1 = 110;
    struct Sensor {
        uint32_t reading = 0;  // as the register reads
        uint32_t threshold[2] = {kResetThreshold0, kResetThreshold1};
        uint32_t enables = 0;  // bit per level
    };
    void evaluate();

    std::vector<Sensor> sensors_;
    std::function<void(bool)> line_;
    uint32_t pending_ = 0;
    bool level_ = false;
};

}  // namespace sim
