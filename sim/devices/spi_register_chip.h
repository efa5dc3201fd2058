// A plain register part on the sequencer's SPI bus: the first word of a
// selection is the command (bit 7 read, bits 0..6 the register); each
// following word reads the next register (reads) or is stored into it
// (writes). Tests set and read the registers.
#pragma once
#include <array>
#include <cstdint>

#include "sim/devices/scm_sequencer.h"

namespace sim {

class SpiRegisterChip : public ScmSpiTarget {
public:
    uint8_t reg(uint8_t r) const { return regs_[r & 0x7F]; }
    void set_reg(uint8_t r, uint8_t value) { regs_[r & 0x7F] = value; }
    unsigned selections() const { return selections_; }

    void select(bool on) override {
        selected_ = on;
        have_command_ = false;
        if (on) ++selections_;
    }
    uint32_t exchange(uint32_t word) override {
        if (!selected_) return 0xFF;
        if (!have_command_) {
            have_command_ = true;
            reading_ = word & 0x80;
            next_ = word & 0x7F;
            return 0;
        }
        uint8_t r = next_++ & 0x7F;
        if (reading_) return regs_[r];
        regs_[r] = static_cast<uint8_t>(word);
        return 0;
    }

private:
    std::array<uint8_t, 128> regs_{};
    bool selected_ = false, have_command_ = false, reading_ = false;
    uint8_t next_ = 0;
    unsigned selections_ = 0;
};

}  // namespace sim
