// The display's power-manager block (0x20000 bytes) and its clock block
// (0x48000 bytes). Both are 32-bit register storage that logs every write
// of the firmware.
//
// Power-manager block: the power-state registers (offsets given at
// construction) have bits 0-3 the programmed state and bits 4-7 the actual
// state, which follows the programmed one at once; bits 8-9 are status
// flags cleared by writing 1; bit 11 (reset in progress) reads 0; bit 31
// (the domain reset pulse) reads back as written.
//
// Clock block: the PLLs of display 0 and 1 at +0x8000 and +0x18000 (a write
// of bit 31 into PLL +0x08 makes bit 31 of PLL +0x00 read busy for two
// reads), the source and divider registers of display 0 (0x40088,
// 0x4008C) and display 1 (0x400A4, 0x400A8), whose bit 30 reads busy for
// two reads after a write with bit 31. A display's video clock is its
// PLL's output: the 24 MHz reference times the feedback (PLL +0x10 bits
// 20-28, plus the fraction of +0x10 bits 0-13 over +0x0C bits 18-31 when
// that is not 0), over the pre-divider (+0x10 bits 29-31) and the post
// divider (+0x10 bits 14-18, plus one), over the select's divider
// (bits 0-9), which counts halves.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sim/core/bounded_log.h"
#include "sim/core/bus.h"

namespace sim {

class GlazonRegisterBlock : public MmioDevice {
public:
    uint32_t reg(uint64_t offset) const;
    void set_reg(uint64_t offset, uint32_t value) { regs_[offset] = value; }
    // The writes, oldest first (at least the latest kModelLogKeep).
    const std::vector<std::pair<uint64_t, uint32_t>>& writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }
    virtual ~GlazonRegisterBlock() = default;

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

protected:
    virtual uint32_t on_read(uint64_t offset, uint32_t value) { return (void)offset, value; }
    virtual uint32_t on_write(uint64_t offset, uint32_t old_value, uint32_t value) {
        return (void)offset, (void)old_value, value;
    }
    std::map<uint64_t, uint32_t> regs_;
    std::vector<std::pair<uint64_t, uint32_t>> writes_;
};

class GlazonPmgrBlock : public GlazonRegisterBlock {
public:
    static constexpr uint64_t kWindowBytes = 0x20000;
    static constexpr uint32_t kOn = 0xF;
    explicit GlazonPmgrBlock(std::set<uint64_t> state_offsets) : states_(std::move(state_offsets)) {}
    // Programmed and actual state of a power-state register.
    void set_state(uint64_t offset, uint32_t code) { regs_[offset] = (reg(offset) & ~0xFFu) | code | code << 4; }
    uint32_t state(uint64_t offset) const { return reg(offset) >> 4 & 0xF; }
    // The changes of a programmed state, in order: (offset, new state).
    const std::vector<std::pair<uint64_t, uint32_t>>& state_writes() const { return state_changes_; }
    void clear_writes() {
        GlazonRegisterBlock::clear_writes();
        state_changes_.clear();
    }

protected:
    uint32_t on_read(uint64_t offset, uint32_t value) override;
    uint32_t on_write(uint64_t offset, uint32_t old_value, uint32_t value) override;

private:
    std::set<uint64_t> states_;
    std::vector<std::pair<uint64_t, uint32_t>> state_changes_;
};

class GlazonClockBlock : public GlazonRegisterBlock {
public:
    static constexpr uint64_t kWindowBytes = 0x48000;
    static constexpr uint64_t kPll[2] = {0x8000, 0x18000};
    static constexpr uint64_t kSource[2] = {0x40088, 0x400A4};
    static constexpr uint64_t kDivider[2] = {0x4008C, 0x400A8};
    static constexpr uint64_t kReferenceHz = 24000000;
    struct PllSetting {
        uint32_t feedback, numerator, denominator, pre_divider, post_code, output_divider, source;
    };
    // Display `d`'s PLL and select programmed with `s`, as a boot loader
    // leaves them (the select's divider is twice the output divider).
    void set_video_clock(unsigned d, const PllSetting& s);
    // Display `d`'s video clock in Hz; 0 while its PLL or divider is not set.
    uint64_t video_clock_hz(unsigned d) const;

protected:
    uint32_t on_read(uint64_t offset, uint32_t value) override;
    uint32_t on_write(uint64_t offset, uint32_t old_value, uint32_t value) override;

private:
    std::map<uint64_t, std::pair<uint32_t, unsigned>> busy_;  // offset -> (bit, reads left)
};

}  // namespace sim
