// The RT4541 backlight driver on the display's backlight SPI bus, as the
// SPI controller model's peer: four-byte frames {0x00 write | 0x20 read,
// register high, register low, value}; a read answers the register's value
// as the frame's fourth byte. The level is registers 0x71 (bits 0-7) and
// 0x70 (bits 8-15); 0x83 holds the chip version. Every register write is
// logged with its time. Beside it, the board's register block at
// 0x23D1F0000 whose word 0x28 bit 0 powers the backlight.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class GlazonBacklightRt4541 {
public:
    struct Write {
        uint64_t time_us;
        uint16_t reg;
        uint8_t value;
    };
    explicit GlazonBacklightRt4541(const Clock& clock) : clock_(clock) {}
    // The answer to one word on the bus.
    uint32_t word(uint32_t sent);
    void set_version(uint8_t v) { version_ = v; }
    uint16_t level() const { return uint16_t(reg(0x71) | reg(0x70) << 8); }
    uint8_t reg(uint16_t r) const {
        auto it = regs_.find(r);
        return it == regs_.end() ? 0 : it->second;
    }
    const std::vector<Write>& writes() const { return writes_; }
    unsigned reads() const { return reads_; }

private:
    const Clock& clock_;
    std::array<uint8_t, 4> frame_{};
    unsigned position_ = 0;
    std::map<uint16_t, uint8_t> regs_;
    std::vector<Write> writes_;
    uint8_t version_ = 1;
    unsigned reads_ = 0;
};

// A block of plain 32-bit words, each holding what was written, with the
// time of the last write of each.
class GlazonBoardRegisters : public MmioDevice {
public:
    static constexpr uint64_t kBase = 0x23D1F0000ull, kWindowBytes = 0x1000;
    explicit GlazonBoardRegisters(const Clock& clock) : clock_(clock) {}
    uint64_t read(uint64_t offset, unsigned) override { return words_[offset]; }
    void write(uint64_t offset, unsigned, uint64_t value) override {
        words_[offset] = uint32_t(value);
        written_us_[offset] = clock_.ticks_to_us(clock_.now());
    }
    uint32_t word(uint64_t offset) const {
        auto it = words_.find(offset);
        return it == words_.end() ? 0 : it->second;
    }
    // Time of the last write of the word, or ~0.
    uint64_t written_us(uint64_t offset) const {
        auto it = written_us_.find(offset);
        return it == written_us_.end() ? ~0ull : it->second;
    }

private:
    const Clock& clock_;
    std::map<uint64_t, uint32_t> words_;
    std::map<uint64_t, uint64_t> written_us_;
};

}  // namespace sim
