// The PMU telemetry device on the SPMI bus: byte registers on a 16-bit
// address (map in powermgmt/config/telemetry_chip.h). Each running row
// takes one sample of its selected channels every period of virtual time,
// adding the channels' present readings to its accumulators; a latch
// moves the sums and the sample count into the snapshot registers and
// clears them. A row with its interrupt enabled sets its status bit per
// sample; the line is up while any status bit is set.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/devices/spmi_target.h"
#include "sim/devices/zura/pmu_map.h"

namespace sim {

class PmuTelemetry : public SpmiTarget {
public:
    PmuTelemetry(Clock& clock, std::function<void(bool)> line);
    ~PmuTelemetry() override;

    uint8_t read(uint16_t address) override;
    void read_burst(uint16_t address, unsigned count, bool same_address, uint8_t* out) override;
    void write(uint16_t address, uint8_t value) override;

    // Test side: the present reading of a channel, a rail's voltage code.
    void set_reading(unsigned row, unsigned channel, int32_t value);
    void set_rail_code(unsigned rail, uint8_t code);
    // What the firmware programmed, and the samples a row took.
    bool running(unsigned row) const { return row < pmu_chip::kRows && (rows_[row].control & pmu_chip::kControlRun); }
    bool interrupting(unsigned row) const {
        return row < pmu_chip::kRows && (rows_[row].control & pmu_chip::kControlIrq);
    }
    uint32_t period_us(unsigned row) const { return row < pmu_chip::kRows ? rows_[row].period : 0; }
    uint64_t samples(unsigned row) const { return row < pmu_chip::kRows ? rows_[row].total : 0; }
    uint64_t latches(unsigned row) const { return row < pmu_chip::kRows ? rows_[row].latches : 0; }

private:
    struct Row {
        uint8_t control = 0;
        uint32_t period = 0;
        std::array<uint8_t, pmu_chip::kSlots> select{};
        std::array<int64_t, pmu_chip::kSlots> sums{};
        uint32_t count = 0;
        std::array<int32_t, pmu_chip::kSlots> snapshot{};
        uint32_t snapshot_count = 0;
        std::array<int32_t, pmu_chip::kMaxChannels> readings{};
        Clock::EventId event = 0;
        uint64_t total = 0;
        uint64_t latches = 0;
    };
    uint8_t read_row(const Row& row, uint16_t offset) const;
    void write_row(unsigned r, uint16_t offset, uint8_t value);
    void set_control(unsigned r, uint8_t value);
    void schedule(unsigned r);
    void tick(unsigned r);
    void latch(Row& row);
    void update_line();

    Clock& clock_;
    std::function<void(bool)> line_;
    std::array<Row, pmu_chip::kRows> rows_{};
    std::array<uint8_t, pmu_chip::kRails> rail_codes_{};
    uint8_t status_ = 0;
    bool level_ = false;
};

// The same byte registers through the device's register window (address a
// at offset a), any access width, little-endian.
class PmuWindow : public MmioDevice {
public:
    explicit PmuWindow(SpmiTarget& target) : target_(target) {}
    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    SpmiTarget& target_;
};

}  // namespace sim
