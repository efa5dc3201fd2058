// The six-axis motion sensor on the always-on bus: identity registers 0
// (228), 1 (variant 8) and 2 (revision 33); register 21 turns the FIFO
// stream on (4) or off; register 23 holds the rate code (bits 0-3: 4 is
// 20 ms, 3 10 ms, 2 5 ms, 1 2.5 ms, 0 1.25 ms) and the sensor selection
// (bits 4-5: 1 accelerometer, 2 both). While streaming, a 20-byte frame
// enters the FIFO every rate period of virtual time: header 0x84, flags
// (bit 0 temperature, bit 1 accelerometer, bit 2 gyroscope valid, bits
// 4-6 the rate code), four unused bytes, the temperature and the six axes
// as i16 counts. Register 44 reads the number of whole frames held; reads
// from register 45 take FIFO bytes (0x7F once it is empty). The FIFO holds
// 50 frames; older ones are dropped. Register 22 keeps the watermark as
// written. The BMI282 (variant 12) decimates: with register 23 bit 6
// (accelerometer) or 7 (gyroscope) set, that sensor is valid in one frame
// of 2 << code (register 28 bits 4-5 or 0-1). Tests and the host model set
// the readings and the variant and may stall the chip. Register 25 bits
// 0-1 choose the accelerometer's full scale (32768 counts): codes 3..0
// are 4, 8, 16 and 32 g for variant 12 and for variant 8 revisions 33
// and 49, 3, 6, 13 and 26 g for revision 16, and 2, 4, 8 and 16 g for the
// other revisions.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/devices/motion_scenario.h"
#include "sim/devices/smbus_fifo_chip.h"

namespace sim {

class Bmi262Chip : public SmbusFifoChip {
public:
    static constexpr uint8_t kCountRegister = 44, kFifoRegister = 45;
    static constexpr unsigned kFrameBytes = 20, kFifoFrames = 50;

    explicit Bmi262Chip(Clock& clock);
    void set_accel(int16_t x, int16_t y, int16_t z) { accel_ = {x, y, z}; }
    void set_gyro(int16_t x, int16_t y, int16_t z) { gyro_ = {x, y, z}; }
    void set_temperature(int16_t raw) { temperature_ = raw; }
    void set_variant(uint8_t variant) { set_reg(1, variant); }
    void set_revision(uint8_t revision) { set_reg(2, revision); }
    unsigned frames_made() const { return frames_made_; }
    // A stalled chip: while set, no frame is made (time still passes).
    void stall(bool on) { stalled_ = on; }

    // Frames take their readings from `scenario` (null: the fixed ones),
    // quantised at the full scale register 25 gives, 16.4 per degree per second and the
    // temperature in 1/512 °C from 23 °C, each clamped to 16 bits.
    void set_scenario(MotionScenario* scenario) { scenario_ = scenario; }

    // Register 22 bits 0-5 as the firmware programmed them: frames (packets)
    // the chip gathers per batch.
    unsigned watermark() const { return (reg(22) & 63); }

protected:
    void store(const std::vector<uint8_t>& written, bool transfer_ends) override;
    bool producing() const override;
    uint64_t period_ticks() const override;
    std::vector<uint8_t> make_record() override;

private:
    void take_scenario();
    MotionScenario* scenario_ = nullptr;
    bool stalled_ = false;
    unsigned frames_made_ = 0;
    std::array<int16_t, 3> accel_{0, 0, 4096}, gyro_{0, 0, 0};
    int16_t temperature_ = 0;
};

}  // namespace sim
