// The magnetometer on the always-on bus: identity registers 0 (0xDD), 1
// (0x40) and 2 (revision 0x12, a high-resolution one), six cross-axis bytes
// from register 111 (0 by default), register 22 batch control (bit 7
// flushes the packets held), register 23 control (bits 0-1 the rate code:
// 0 is 5 ms, 1 10 ms, 2 20 ms, 3 100 ms; bits 2-3 the power mode, 0 off).
// While powered a 16-byte packet is made every rate period of virtual time
// (marker 0, status 0x03 | code << 4, reserved 0xFFFF 0xAAAA, the
// temperature and X, Y, Z in counts); register 38 reads the number held
// and reads from register 39 take packet bytes (0x7F once empty). It holds
// 32 packets; older ones are dropped. Tests and the host model set the
// field.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/devices/motion_scenario.h"
#include "sim/devices/smbus_fifo_chip.h"

namespace sim {

class Hscdtd602aChip : public SmbusFifoChip {
public:
    static constexpr uint8_t kCountRegister = 38, kPacketRegister = 39;
    static constexpr unsigned kPacketBytes = 16, kHeld = 32;

    explicit Hscdtd602aChip(Clock& clock);
    void set_field(int16_t x, int16_t y, int16_t z) { field_ = {x, y, z}; }
    void set_temperature(int16_t raw) { temperature_ = raw; }
    // Packets take the field and temperature from `scenario` (null: the fixed
    // ones), quantised at `microtesla_per_count` (0.15, or 0.075 for the
    // fine revision) and 1/32 °C, each clamped to 16 bits.
    void set_scenario(MotionScenario* scenario, double microtesla_per_count) {
        scenario_ = scenario;
        microtesla_per_count_ = microtesla_per_count;
    }

    // Register 22 bits 0-5 as the firmware programmed them: frames (packets)
    // the chip gathers per batch.
    unsigned batch_count() const { return (reg(22) & 63); }

protected:
    void store(const std::vector<uint8_t>& written, bool transfer_ends) override;
    bool producing() const override;
    uint64_t period_ticks() const override;
    std::vector<uint8_t> make_record() override;

private:
    MotionScenario* scenario_ = nullptr;
    double microtesla_per_count_ = 0.15;
    std::array<int16_t, 3> field_{0, 0, 400};
    int16_t temperature_ = 800;  // 25 degrees
};

}  // namespace sim
