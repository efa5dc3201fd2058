// The LP8549 backlight driver on the display's SMBus: 7-bit address 0x2C
// (address byte 0x58). A write transfer sets the register pointer with its
// first byte and writes the following bytes to consecutive registers; a
// read transfer returns registers from the pointer on. Every register write
// is logged with its time. The level is registers 0x00 (bits 0-7) and 0x01
// (bits 8-15).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/smbus_controller.h"

namespace sim {

class GlazonBacklightLp8549 : public SmbusTarget {
public:
    static constexpr uint8_t kAddress = 0x2C;
    struct Write {
        uint64_t time_us;
        uint8_t reg;
        uint8_t value;
    };

    explicit GlazonBacklightLp8549(const Clock& clock) : clock_(clock) {}

    const std::vector<Write>& writes() const { return writes_; }
    uint8_t reg(uint8_t r) const { return regs_[r]; }
    uint16_t level() const { return uint16_t(regs_[0] | regs_[1] << 8); }
    // While set, the chip acknowledges no address (a chip off the bus).
    void set_absent(bool absent) { absent_ = absent; }

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;
    uint8_t read() override { return regs_[pointer_++]; }
    void stop() override { first_ = true; }

private:
    const Clock& clock_;
    std::array<uint8_t, 256> regs_{};
    std::vector<Write> writes_;
    uint8_t pointer_ = 0;
    bool first_ = true;
    bool absent_ = false;
};

}  // namespace sim
