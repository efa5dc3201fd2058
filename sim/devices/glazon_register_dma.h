// The display's register-DMA engine: it reads a command from DRAM when its
// kick register is written and performs the register writes its packets
// describe, into the display register file that holds it.
//
// Registers (32-bit, from the engine's base):
//   0x00 control (bit 0: reset pulse; busy reads 1 for two reads after it)
//   0x04 interrupt status, write 1 to clear: bit 0 command complete, bit 1
//        parse error, bit 4 address bounds error
//   0x08 interrupt enable; the line is high while status & enable != 0
//   0x0C status: bit 31 busy, bits 16-21 completion counter (modulo 64)
//   0x10, 0x18, 0x1C, 0x20 configuration (storage)
//   0x24 + 4i, i = 0-7: base address i
//   0x4C, 0x50 kick address bits 0-31 and 32-41; 0x54 kick command
//   0xB4 hardware version (the test chooses it)
// A kick command with bits 0 and 4 set runs (length in bits 8-29, words);
// 7 resets the engine's sequencer. Packets:
//   direct: bit 1 clear; bit 0 increment, bits 2-17 byte address bits
//     2-17, bits 18-29 count - 1, bits 30-31 base entry (its register holds
//     address bits 18 and up, shifted left by 14); then the values
//   register value (low bits 0x0002C007): four words, the values at a DRAM
//     address in the ring, the register address 32 bits, a byte count
//   jump (bits 0-3 = 3): two words; the command goes on at the buffer's
//     device address (bits 32-35 in word 0 bits 28-31, word 1 the low half)
//     for the word count in word 0 bits 4-25, and ends there.
// A register address inside the display register space, or below its size
// (an offset into it), is written; any other is a bounds error. A packet
// that runs past its command or has no known form is a parse error; the
// command stops at the first error and completes nothing.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "sim/core/dram.h"

namespace sim {

class GlazonRegisterDma {
public:
    static constexpr uint64_t kWindowBytes = 0x100;
    // Where the performed writes land: (offset in the register space, value).
    using Sink = std::function<void(uint64_t offset, uint32_t value)>;
    using Line = std::function<void(bool level)>;

    GlazonRegisterDma(Dram& dram, uint64_t space_base, uint64_t space_bytes, Sink sink, Line line)
        : dram_(dram),
          space_base_(space_base),
          space_bytes_(space_bytes),
          sink_(std::move(sink)),
          line_(std::move(line)) {}

    uint32_t read(uint64_t offset);
    void write(uint64_t offset, uint32_t value);

    void set_version(uint32_t version) { version_ = version; }
    // Off: kicked commands wait until complete() lets them run, oldest first.
    void set_auto_complete(bool on) { auto_complete_ = on; }
    // Runs up to `n` waiting commands; how many ran.
    unsigned complete(unsigned n);
    size_t waiting() const { return waiting_.size(); }
    // Sets the completion counter (and nothing else), as a wrap test needs.
    void set_counter(uint32_t value) { counter_ = value & 63; }
    uint32_t counter() const { return counter_; }
    // The logs keep at least the latest kLogKeep entries: many frames'
    // commands (a replayed buffer of several thousand writes among them),
    // and no more in a long run.
    static constexpr size_t kLogKeep = 16384;
    // The kicks in order: (device address, command word).
    const std::vector<std::pair<uint64_t, uint32_t>>& kicks() const { return kicks_; }
    // The writes performed, in order (bounded).
    const std::vector<std::pair<uint64_t, uint32_t>>& performed() const { return performed_; }
    void clear_logs() {
        kicks_.clear();
        performed_.clear();
    }

private:
    struct Kick {
        uint64_t address;
        uint32_t words;
    };
    void run(const Kick& kick);
    // Interprets `words` words at `address`; false on an error (status set).
    bool parse(uint64_t address, uint64_t words, bool allow_jump);
    bool perform(uint64_t register_address, uint32_t value);
    bool read_word(uint64_t address, uint32_t* out);
    void raise(uint32_t bits);
    void update_line();

    Dram& dram_;
    uint64_t space_base_, space_bytes_;
    Sink sink_;
    Line line_;
    uint32_t regs_[kWindowBytes / 4] = {};
    uint32_t version_ = 0;
    uint32_t status_ = 0;
    uint32_t counter_ = 0;
    unsigned busy_reads_ = 0;
    bool auto_complete_ = true;
    std::deque<Kick> waiting_;
    std::vector<std::pair<uint64_t, uint32_t>> kicks_, performed_;
};

}  // namespace sim
