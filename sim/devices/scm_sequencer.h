// The sequence engine of a sensor-controller block: each channel may hold a
// command buffer (the bus words of one sequence) and a result ring in DRAM,
// and runs the sequence on its bus once, from its own timer, or on a pin
// trigger, writing one result entry per run: an 8-byte header (word 0 bits
// 0..21 the high bits of the 54-bit completion time, word 1 its low 32
// bits, in 24 MHz ticks) and one word per word the bus answered.
//
// Registers (offsets in the block window; c is the channel):
//   0x040  completion pending, bit c; write 1 to clear
//   0x044  bus fault of the last run, bit c; write 1 to clear
//   0x048  the sequencer clock in Hz (read-only)
//   0x080 + 4c  result entries written and not yet acknowledged; a write
//          of n acknowledges n
//   0x100 + 128c +0x60/+0x64 command buffer address, +0x68 command words,
//          +0x6C/+0x70 result ring address, +0x74 words per entry (bits
//          0..15) and entry count (bits 16..31), +0x78 control (bit 0
//          enable, bit 1 timer, bit 2 pin trigger, bit 3 completion
//          interrupt, bits 8..15 trigger pin, bits 16..23 runs per
//          completion, 0 counting as 1), +0x7C timer period - 1 in ticks.
// Enabling a channel with neither timer nor trigger runs it once; with the
// timer it runs every period, with the trigger on each `trigger(pin)`. A
// run that finds the ring full writes nothing and reports a bus fault.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"

namespace sim {

class SmbusController;
class SmbusTarget;

// The bus one block's sequences run on.
class ScmBus {
public:
    virtual ~ScmBus() = default;
    // Runs a sequence's command words, appending the answered words to
    // `results`; false on a bus error (the run ends there).
    virtual bool run(const std::vector<uint32_t>& commands, std::vector<uint32_t>& results) = 0;
    // Ticks one command word takes on the wire.
    virtual uint64_t word_ticks() const = 0;
};

// I2C command words: bit 8 START with the address byte in bits 0..7, bit 10
// read bits 0..7 bytes (one result word each), bit 9 STOP after the word;
// other words write their low byte.
class ScmI2cBus : public ScmBus {
public:
    static constexpr uint32_t kStart = 0x100, kStop = 0x200, kRead = 0x400, kReadLengthMask = 0xFF;
    explicit ScmI2cBus(SmbusController& wire) : wire_(wire) {}
    bool run(const std::vector<uint32_t>& commands, std::vector<uint32_t>& results) override;
    uint64_t word_ticks() const override { return 216; }  // a byte and its acknowledge at 1 MHz

private:
    SmbusController& wire_;
};

// An SPI part behind the sequencer: each command word is one exchange of a
// word of `bytes` bytes, chip select held for the whole sequence.
class ScmSpiTarget {
public:
    virtual ~ScmSpiTarget() = default;
    virtual void select(bool on) = 0;
    virtual uint32_t exchange(uint32_t word) = 0;
};

class ScmSpiBus : public ScmBus {
public:
    explicit ScmSpiBus(ScmSpiTarget& target) : target_(target) {}
    bool run(const std::vector<uint32_t>& commands, std::vector<uint32_t>& results) override;
    uint64_t word_ticks() const override { return 24; }

private:
    ScmSpiTarget& target_;
};

class ScmSequencer {
public:
    static constexpr unsigned kChannels = 16;
    static constexpr uint64_t kClockHz = 24000000;
    static constexpr uint64_t kFirstGlobal = 0x040, kLastGlobal = 0x0C0;  // [first, last)
    static constexpr unsigned kFirstChannelWord = 0x60 / 4;

    ScmSequencer(Clock& clock, Dram& dram, std::function<void()> line_changed);
    ~ScmSequencer();

    void set_bus(ScmBus* bus) { bus_ = bus; }
    // A pin edge: every enabled channel armed on `pin` runs once.
    void trigger(unsigned pin);
    void reset();

    bool owns_global(uint64_t offset) const { return offset >= kFirstGlobal && offset < kLastGlobal; }
    uint32_t read_global(uint64_t offset) const;
    void write_global(uint64_t offset, uint32_t value);
    uint32_t read_channel(unsigned c, unsigned word) const { return channels_[c].regs[word - kFirstChannelWord]; }
    void write_channel(unsigned c, unsigned word, uint32_t value);

    // An enabled completion is pending.
    bool line() const;
    unsigned runs(unsigned c) const { return c < kChannels ? channels_[c].runs : 0; }

private:
    struct Channel {
        std::array<uint32_t, 8> regs{};
        uint32_t available = 0;
        uint32_t write_entry = 0;
        uint32_t since_completion = 0;
        unsigned runs = 0;
        Clock::EventId run_event = 0;
        Clock::EventId timer_event = 0;
    };

    uint32_t control(unsigned c) const;
    void write_control(unsigned c, uint32_t value);
    void schedule_run(unsigned c);
    void arm_timer(unsigned c);
    void finish_run(unsigned c);
    bool write_entry(Channel& ch, const std::vector<uint32_t>& results);
    std::vector<uint32_t> commands(const Channel& ch);
    void cancel(Clock::EventId& id);

    Clock& clock_;
    Dram& dram_;
    std::function<void()> line_changed_;
    ScmBus* bus_ = nullptr;
    uint32_t done_ = 0;
    uint32_t fault_ = 0;
    std::array<Channel, kChannels> channels_{};
};

}  // namespace sim
