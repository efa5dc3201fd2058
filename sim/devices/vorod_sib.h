// One SMBus interface block (SIB) of the bridge chip, written from the
// chip's register table (offsets from 0x3000 + 0x100 x SIB):
//   0x00 control (1 running, 3 paused), 0x01-0x04 watermarks (LP command,
//   HP command, LP read, HP read), 0x05 command-id check, 0x09/0x0A pad
//   configuration (drive code in bits 3:2), 0x0B-0x0F bus timing (the three
//   speeds' value sets; other values run at 100 kHz), 0x11-0x14 occupancies
//   (LP, HP command; LP, HP read), 0x15-0x16 NACK record, 0x17 manual FIFO
//   control, 0x19 busy, 0x1A/0x1B last interrupting ids, 0x1C last command
//   (id, bit 7 HP), 0x1D/0x1E transfer end (written 0 to acknowledge),
//   0x1F error causes (written bits clear), 0x20 FIFO errors (bit 0 LP
//   command, 1 HP command, 2 LP read, 3 HP read; written bits clear),
//   0x21-0x24 watermark warnings (HPW, LPW, HPR, LPR; written 0 clears),
//   0xE0/0xE1 command FIFOs (192 and 64 bytes), 0xE2/0xE3 read FIFOs (128).
// Commands:
//   base revision  header ID << 4 | 0x04 (combined read) | 0x02 | I,
//                  length, address byte, bytes
//   B0             header ID << 2 | 0x02 | I, 0x40 (sub-address phase) |
//                  length - 1, address byte, bytes
// (a combined read's sub-address phase ends with a repeated START).
// With a clock, a command holds the bus for its bytes at the set speed (9
// bit times a byte), HP before LP; without one it runs as its last byte
// arrives. A command with I set records its id, sets its transfer end and
// raises completion (30 + SIB LP, 22 + SIB HP); a NACK holds the FIFO until
// MAN_FIFO_CTRL skips the front command and raises 21; a FIFO overflow or
// an injected error raises 26 + SIB.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/smbus_controller.h"

namespace sim {

class VorodSib {
public:
    static constexpr size_t kCmdBytes[2] = {192, 64};
    static constexpr size_t kReadBytes = 128;

    VorodSib(unsigned index, bool b0, std::function<void(uint8_t)> raise)
        : index_(index), b0_(b0), raise_(std::move(raise)) {}
    ~VorodSib();
    void add_target(uint8_t address, SmbusTarget* t) { targets_[address] = t; }
    void remove_target(uint8_t address) { targets_.erase(address); }
    void set_b0(bool b0) { b0_ = b0; }
    // Commands take bus time on `clock` (none: they run at once).
    void set_clock(Clock* clock) { clock_ = clock; }
    uint8_t read(uint8_t offset);
    void write(uint8_t offset, uint8_t value);
    // A NACK waits in the chip-wide EVENT register (bit = SIB).
    bool nack_event() const { return nack_event_; }
    void clear_nack_event() { nack_event_ = false; }
    // Command bytes taken, per priority (0 LP, 1 HP).
    const std::vector<uint8_t>& commands(unsigned prio) const { return seen_[prio & 1]; }
    // Bus speed the timing registers select, in Hz.
    uint32_t speed_hz() const;
    // A block that reads busy and runs nothing.
    void set_stuck(bool stuck);
    // Error causes (ERROR_0) or FIFO errors (ERROR_1 bits) raised by the chip.
    void raise_error0(uint8_t bits);
    void raise_fifo_error(uint8_t bits);
    // Commands executed, in order: priority and id.
    const std::vector<std::pair<unsigned, uint8_t>>& executed() const { return executed_; }

private:
    struct Fifo {
        std::deque<uint8_t> cmd, rd;
        bool held = false;  // stopped on a NACK
    };
    void run();
    // Bytes of the command at the front, 0 while it is incomplete.
    size_t command_size(const std::deque<uint8_t>& q) const;
    bool leaves_open(uint8_t header, uint8_t length, uint8_t address) const;
    bool execute(unsigned prio, const std::vector<uint8_t>& c, uint8_t& id);
    void finish(unsigned prio, const std::vector<uint8_t>& c, bool acked, uint8_t id);
    void manual(uint8_t value);
    void skip_front(Fifo& f);
    void watermarks();
    void fifo_error(uint8_t bit);
    uint8_t reg(uint8_t offset) const;

    unsigned index_;
    bool b0_;
    std::function<void(uint8_t)> raise_;
    Clock* clock_ = nullptr;
    std::map<uint8_t, SmbusTarget*> targets_;
    std::map<uint8_t, uint8_t> regs_;
    Fifo fifo_[2];
    std::vector<uint8_t> seen_[2];
    std::vector<std::pair<unsigned, uint8_t>> executed_;
    bool nack_event_ = false, busy_ = false, stuck_ = false;
    Clock::EventId event_{};
    SmbusTarget* open_ = nullptr;  // a phase without stop left this one open
};

}  // namespace sim
