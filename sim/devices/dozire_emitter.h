// The time-of-flight laser emitter on its module, as its register map
// gives it (one-byte registers):
//   0x00-0x01 identity 0E 75, 0x02-0x03 revision, 0x08 trim, 0x2E laser
//   supply code, 0x2F-0x30 the OTP's per-bank intensity fields, 0x3D lock
//   type, 0x40 arming (bit 7), 0x43-0x46 faults, 0x50-0x51 the ADC (a
//   write of bit 7 | channel << 2 starts a conversion; bit 6 of 0x50 reads
//   busy for two reads, then 0x50 bits 0-1 and 0x51 hold the 10-bit code
//   of 1.6 V full scale), 0x52-0x53 the head-room sampler, 0x54 intensity,
//   0x55 active (1) or standby (0), 0x57 the safety state machine.
// The analog inputs are set in their own units: the NTC thermistor (10 kOhm
// at 25 C, B 3350.5 K, under 15 kOhm from 1.8 V), the die (its trim's
// coefficients), the tamper trace (against the module's reference
// resistor: 25 kOhm on module versions above 0x8F, else 60.4 kOhm; an open
// trace reads 0 V). The emitter answers only while awake: the sensor's
// register 0x01EA at 2 wakes it (the board says so through set_awake).
// DozireCompanion: the over-voltage companion at 0x34 (0x14 its state,
// 3 normal; 0x10 its faults).
#pragma once
#include <cstdint>
#include <vector>

#include "sim/devices/camera_power_chips.h"

namespace sim {

class DozireEmitter : public PowerChip8 {
public:
    static constexpr uint8_t kAddress = 0x33;
    static constexpr uint8_t kIntensity = 0x54, kActive = 0x55;
    enum Channel : unsigned { kDie = 0, kTamper = 1, kMonitor = 3, kNtc = 4, kLaserSupply = 8 };

    DozireEmitter();
    void set_awake(bool awake) { awake_ = awake; }
    bool awake() const { return awake_; }
    void set_module_version(uint8_t v) { module_version_ = v; }
    void set_ntc_celsius(double t);
    // An ADC code as such (0-1023), for readings past the thermistor's range.
    void set_adc_code(unsigned channel, uint16_t code) { codes_[channel & 15] = code & 0x3FF; }
    void set_die_celsius(double t);
    // Ohms; 0 or below: an open trace.
    void set_trace_ohms(double ohms);
    void set_volts(unsigned channel, double v);
    // A conversion that never ends.
    void set_adc_stuck(bool stuck) { stuck_ = stuck; }
    void set_head_room(uint16_t code) { head_room_ = code & 0x3FF; }
    bool active() const { return reg(kActive) == 1; }
    uint8_t intensity() const { return reg(kIntensity); }
    // Bytes stored to the intensity register, in order.
    std::vector<uint8_t> intensity_writes() const { return stored(kIntensity); }
    unsigned conversions() const { return conversions_; }

    bool start(uint8_t address_byte) override { return awake_ && PowerChip8::start(address_byte); }

protected:
    uint8_t filter(uint8_t r, uint8_t value) override;
    std::vector<uint8_t> read_source() override;

private:
    bool awake_ = true, stuck_ = false;
    uint8_t module_version_ = 0x90;
    uint16_t codes_[16] = {};
    unsigned channel_ = 0, busy_ = 0, conversions_ = 0;
    uint16_t head_room_ = 0;
};

class DozireCompanion : public PowerChip8 {
public:
    static constexpr uint8_t kAddress = 0x34;
    DozireCompanion() { set_reg(0x14, 3); }
    void set_state(uint8_t state, uint8_t faults) {
        set_reg(0x14, state);
        set_reg(0x10, faults);
    }
};

}  // namespace sim
