// The barometer on the always-on bus: identity registers 128 (228) and 129
// (40), 26 integer-model trim bytes from register 139 (their last two,
// registers 163 and 164, also select the model: bits 0-1 of 163 = 3 and
// of 164 = 0), the configuration registers 239-245 as plain storage, and
// the measurement: six bytes from register 255, pressure then temperature,
// each a 20-bit reading packed high bits first (b2 << 12 | b1 << 4 |
// b0 >> 4). Tests and the host model set the readings and the trim.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/motion_scenario.h"
#include "sim/devices/smbus_devices.h"

namespace sim {

class Bmp284Chip : public SmbusRegisterFile {
public:
    static constexpr uint8_t kDataRegister = 255;
    static constexpr uint8_t kTrimRegister = 139;
    // A trim set (T1..T3, P1..P9 as words, P10 a byte), chip order.
    static constexpr std::array<int16_t, 12> kDefaultTrim = {27504, 26435, -1000, -29059, -10685, 3024,
                                                             2855,  140,   -7,    15500,  -14600, 6000};
    static constexpr int8_t kDefaultP10 = 3;  // also selects the integer model

    Bmp284Chip();
    void set_readings(uint32_t adc_pressure, uint32_t adc_temperature);
    // Measurements take the pressure and temperature of `scenario` at the
    // clock's time (null: the readings set), as the 20-bit readings whose
    // compensation with the trim in the registers (integer model) gives them.
    void set_scenario(MotionScenario* scenario, const Clock* clock) {
        scenario_ = scenario;
        clock_ = clock;
    }
    // The integer model of the trim in the registers: Pa and °C of two
    // readings, and the readings nearest to a pressure and temperature.
    void compensate(uint32_t adc_pressure, uint32_t adc_temperature, double* pa, double* celsius) const;
    void readings_for(double pa, double celsius, uint32_t* adc_pressure, uint32_t* adc_temperature) const;
    // Measurement reads so far.
    unsigned samples_read() const { return samples_read_; }

protected:
    std::vector<uint8_t> read_source() override;

private:
    struct Trim {
        double t[3], p[10];
    };
    Trim trim() const;
    MotionScenario* scenario_ = nullptr;
    const Clock* clock_ = nullptr;
    uint32_t adc_p_ = 0, adc_t_ = 0;
    unsigned samples_read_ = 0;
};

}  // namespace sim
