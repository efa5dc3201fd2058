// The LED flash chips on a strobe bus, written from their register tables:
//   Lm3566Chip  0x63 (a second at 0x67): revision at 0x0C; 0x01 reads 0x80
//               until initialised; fault flags 0x0A-0x0B, each cleared by
//               reading it; torch codes 0x05-0x06, flash codes 0x03-0x04;
//               IVFM byte 0x02.
//   Lm3567Chip  0x65: identity at 0x1B; 0x00 reads 0x80 until initialised
//               (0x7A); enables 0x01 (bit n LED n + 1, bit 4 the outputs),
//               flash codes 0x05-0x08, torch codes 0x09-0x0C (LED1-LED4),
//               fault flags 0x14-0x16.
// Each tells its LED currents (mA, from the chips' code formulas; the
// LM3567's cool group is LED1 + LED2, its warm group LED3 + LED4) and the
// control bytes that lit them when they change, and gives the current it
// drives (torch or flash, and a flash armed on the strobe input while
// that input is high) for the light the board adds to the scene. Injected faults are
// present from power-up and latch again whenever the LEDs light (the chips
// find shorts and input-voltage dips while they drive them).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "sim/devices/camera_power_chips.h"

namespace sim {

class LedFlashChip : public PowerChip8 {
public:
    // Told "<name>: torch|flash C mA cool, W mA warm (...)" or "<name>: off"
    // when what the chip drives changes.
    void set_on_currents(std::function<void(const std::string&)> fn) { on_currents_ = std::move(fn); }
    const std::string& last_currents() const { return last_; }
    // Both groups' current in mA the LEDs carry now, with the strobe input
    // high or low.
    unsigned driven_ma(bool strobe_high) const { return strobe_high ? driven_ma_ + armed_ma_ : driven_ma_; }

protected:
    // Reports `text`; returns true when the LEDs went from dark to lit.
    // `driven` mA light now, `armed` mA light while the strobe input is high.
    bool report(const std::string& text, bool lit, unsigned driven = 0, unsigned armed = 0);

private:
    std::function<void(const std::string&)> on_currents_;
    std::string last_;
    bool lit_ = false;
    unsigned driven_ma_ = 0, armed_ma_ = 0;
};

class Lm3566Chip : public LedFlashChip {
public:
    static constexpr uint8_t kAddress = 0x63, kAddress2 = 0x67;
    explicit Lm3566Chip(const char* name, uint8_t revision = 3);
    void set_faults(uint8_t flags1, uint8_t flags2);

    bool start(uint8_t address_byte) override;
    uint8_t read() override;

protected:
    void store(const std::vector<uint8_t>& written, bool transfer_ends) override;

private:
    std::string name_;
    uint8_t faults_[2] = {};
    unsigned read_index_ = 0;
};

class Lm3567Chip : public LedFlashChip {
public:
    static constexpr uint8_t kAddress = 0x65;
    Lm3567Chip();
    void set_faults(uint8_t flags1, uint8_t flags2, uint8_t flags3);

protected:
    void store(const std::vector<uint8_t>& written, bool transfer_ends) override;

private:
    uint8_t faults_[3] = {};
};

}  // namespace sim
