// One SMBus interface block (SIB) of the bridge chip, written from the
// chip's register table (offsets from 0x3000 + 0x100 x SIB): a low- (LP)
// and a high-priority (HP) command FIFO written byte by byte at 0xE0/0xE1,
// read FIFOs at 0xE2/0xE3, occupancies 0x11-0x14, NACK record 0x15-0x16,
// manual FIFO control 0x17, busy 0x19, last interrupting command ids
// 0x1A/0x1B, last command 0x1C, transfer-end flags 0x1D/0x1E. A running
// block (control 1) runs each command as soon as its last byte arrives:
//   base revision  header ID << 4 | 0x04 (combined read) | 0x02 | I,
//                  length, address byte, bytes
//   B0             header ID << 2 | 0x02 | I, 0x40 (sub-address phase) |
//                  length - 1, address byte, bytes
// (a combined read's sub-address phase ends with a repeated START).
// A command with I set records its id and raises the completion line;
// a NACK holds the FIFO until MAN_FIFO_CTRL skips the front command.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "sim/devices/smbus_controller.h"

namespace sim {

class VorodSib {
 public:
  VorodSib(unsigned index, bool b0, std::function<void(uint8_t)> raise)
      : index_(index), b0_(b0), raise_(std::move(raise)) {}
  void add_target(uint8_t address, SmbusTarget* t) { targets_[address] = t; }
  void set_b0(bool b0) { b0_ = b0; }
  uint8_t read(uint8_t offset);
  void write(uint8_t offset, uint8_t value);
  // A NACK waits in the chip-wide EVENT register (bit = SIB).
  bool nack_event() const { return nack_event_; }
  void clear_nack_event() { nack_event_ = false; }
  // Command bytes taken, per priority (0 LP, 1 HP).
  const std::vector<uint8_t>& commands(unsigned prio) const { return seen_[prio & 1]; }

 private:
  struct Fifo {
    std::deque<uint8_t> cmd, rd;
    bool held = false;  // stopped on a NACK
  };
  void run(unsigned prio);
  // Bytes of the command at the front, 0 while it is incomplete.
  size_t command_size(const std::deque<uint8_t>& q) const;
  bool leaves_open(uint8_t header, uint8_t length, uint8_t address) const;
  bool execute(unsigned prio, const std::vector<uint8_t>& c, bool& interrupt, uint8_t& id);
  void manual(uint8_t value);

  unsigned index_;
  bool b0_;
  std::function<void(uint8_t)> raise_;
  std::map<uint8_t, SmbusTarget*> targets_;
  std::map<uint8_t, uint8_t> regs_;
  Fifo fifo_[2];
  std::vector<uint8_t> seen_[2];
  bool nack_event_ = false;
  SmbusTarget* open_ = nullptr;  // a phase without stop left this one open
};

}  // namespace sim
