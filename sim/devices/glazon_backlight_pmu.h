// The PMU's backlight block on the display's SPMI bus (slave 15): byte
// registers on a 16-bit address; the level is two registers from 0x6806
// (or 0x1F00 on the other PMU), bits 0-7 then bits 8-10. Every register
// write is logged with its time; the block can refuse writes (an absent
// slave: the SPMI block answers without acknowledge).
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/spmi_target.h"

namespace sim {

class GlazonBacklightPmu : public SpmiTarget {
public:
    static constexpr unsigned kSlave = 15;
    struct Write {
        uint64_t time_us;
        uint16_t reg;
        uint8_t value;
    };
    explicit GlazonBacklightPmu(const Clock& clock) : clock_(clock) {}
    uint8_t read(uint16_t address) override {
        auto it = regs_.find(address);
        return it == regs_.end() ? 0 : it->second;
    }
    void write(uint16_t address, uint8_t value) override {
        writes_.push_back({clock_.ticks_to_us(clock_.now()), address, value});
        regs_[address] = value;
    }
    const std::vector<Write>& writes() const { return writes_; }
    uint16_t level(uint16_t reg) { return uint16_t(read(reg) | read(uint16_t(reg + 1)) << 8); }

private:
    const Clock& clock_;
    std::map<uint16_t, uint8_t> regs_;
    std::vector<Write> writes_;
};

}  // namespace sim
