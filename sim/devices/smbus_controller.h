// An SMBus (I2C) host controller of the always-on subsystem: a command
// FIFO that the engine works through in virtual time, a receive FIFO, a
// status register with an interrupt mask, and the devices on its bus.
//
// Register map (offsets in the 0x48-byte window):
//   0x00  command FIFO (write): bits 0..7 a byte or a read count; bit 8 START
//         before the address byte; bit 9 STOP after the byte(s); bit 10 read
//         (bits 0..7 bytes)
//   0x04  receive FIFO (read): the next byte; 0 when empty
//   0x08  FIFO status: bits 0..7 commands not yet completed (the one on the
//         bus included, so 0 means idle), bits 8..15 bytes in the receive FIFO
//   0x0C  plain storage (the driver's crash log saves it)
//   0x10  enable: the engine runs while bit 31 is set
//   0x14  status; writing 1s clears latched bits
//   0x18  interrupt mask; the interrupt line is up while status & mask != 0
//   0x1C  control: stored; every write with bit 9 set empties the command
//         FIFO and abandons the transfer on the bus, with bit 10 set the
//         receive FIFO (programming the controller, 0xF00, flushes as well)
//   0x2C..0x3C  timing words (stored)
//
// Status bits of this model:
//   3  live: the bus is held (between a START and the end of the transfer)
//   4  live: a device holds the data line low (`hold_data_low`)
//   6  data line held low past the bus time-out (a START found it stuck)
//   19 a read without STOP ended with nothing more queued (the engine waits,
//      holding the bus; a START after such a read ends the transfer first)
//   21 address not acknowledged
//   23 clock held low by a device past the stretch limit
//   24 arbitration lost; 25 bus error (a byte or read without an addressed
//      device); 26 FIFO overrun (a command into a full FIFO, a byte into a
//      full receive FIFO)
//   27 done: the engine went idle (set when the last queued command ends or
//      an error stops the engine; cleared when a new command is queued)
//   28 data byte not acknowledged
// An error latches its bit with bit 27 and stops the engine; the commands
// not yet done stay queued until a flush or a reset.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class WrapperIntc;

// A device on the bus, as the controller sees it. Each call is one bus
// event of the transfer addressed to this device.
class SmbusTarget {
public:
    virtual ~SmbusTarget() = default;
    // START (or repeated START) with this device's address byte (bit 0: read).
    // False: not acknowledged.
    virtual bool start(uint8_t address_byte) = 0;
    // A byte written by the controller. False: not acknowledged.
    virtual bool write(uint8_t byte) = 0;
    // The next byte the device sends.
    virtual uint8_t read() = 0;
    // STOP, or the transfer was abandoned (error, flush, reset).
    virtual void stop() = 0;
    // Ticks the device holds the clock low before the next byte.
    virtual uint64_t stretch_ticks() { return 0; }
    // Status bits the device's next byte fails with (24 arbitration lost, 6
    // data line stuck ...), 0 for none.
    virtual uint32_t fault_bits() { return 0; }
};

class SmbusController : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x48;
    static constexpr uint64_t kCommand = 0x00, kReceive = 0x04, kFifoStatus = 0x08, kSaved = 0x0C, kEnable = 0x10,
                              kStatus = 0x14, kMask = 0x18, kControl = 0x1C, kTiming = 0x2C;
    static constexpr uint32_t kStart = 1u << 8, kStop = 1u << 9, kRead = 1u << 10;
    static constexpr uint32_t kEnabled = 1u << 31;
    static constexpr uint32_t kFlushCommands = 1u << 9, kFlushReceive = 1u << 10;
    static constexpr uint32_t kBusHeld = 1u << 3, kDataLow = 1u << 4, kDataStuck = 1u << 6, kPaused = 1u << 19,
                              kAddressNak = 1u << 21, kStretchTimeout = 1u << 23, kArbitration = 1u << 24,
                              kBusError = 1u << 25, kOverrun = 1u << 26, kDone = 1u << 27, kDataNak = 1u << 28;
    static constexpr unsigned kFifoDepth = 128;

    // `line` is the external line of `intc` the controller raises. The model
    // must outlive the SoC (its events sit on the SoC's clock).
    SmbusController(Clock& clock, WrapperIntc& intc, unsigned line);
    ~SmbusController() override;

    void attach(Bus& bus, uint64_t base) { bus.map(base, kWindowBytes, this); }
    // A device answering the 7-bit address `address`.
    void add_target(uint8_t address, SmbusTarget* target) { targets_[address] = target; }
    // The device at a 7-bit address, or null (the sensor controller's
    // sequences share the wire).
    SmbusTarget* target(uint8_t address) const {
        auto it = targets_.find(address);
        return it == targets_.end() ? nullptr : it->second;
    }

    // Time of one byte (nine clocks) on the bus; default 22.5 µs (400 kHz).
    void set_byte_ticks(uint64_t ticks) { byte_ticks_ = ticks; }
    // Longest clock stretch the controller accepts (default: no limit).
    void set_stretch_limit(uint64_t ticks) { stretch_limit_ = ticks; }
    // Bus events outside transfers: latch status bits (another master, a
    // stuck line) as the hardware would.
    void raise_status(uint32_t bits);
    void hold_data_low(bool held);
    // The controller's reset (the power manager's reset of its domain).
    void reset();
    // Asked before every register access: true when the domain's reset was
    // pulsed since the last time (the board wires it to the power manager).
    void set_reset_watch(std::function<bool()> pulsed) { reset_watch_ = std::move(pulsed); }

    uint32_t reg(uint64_t offset) const;
    void poke(uint64_t offset, uint32_t value);
    // Every command word written, in order.
    const std::vector<uint32_t>& commands() const { return commands_; }
    size_t receive_count() const { return rx_.size(); }
    size_t command_count() const { return tx_.size() + (in_progress_ ? 1 : 0); }
    // Writes that flushed (programming included).
    unsigned flushes() const { return flushes_; }
    unsigned resets() const { return resets_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    void queue(uint32_t word);
    void flush(uint32_t which);
    void kick();
    void step();
    void schedule_byte(bool addressed_byte);
    bool run_address();
    bool run_write();
    bool run_read_byte();
    void end_transfer();
    void finish_word();
    void fail(uint32_t bits);
    void go_idle();
    void update_line();
    bool enabled() const { return (enable_ & kEnabled) != 0; }

    Clock& clock_;
    WrapperIntc& intc_;
    unsigned line_;
    std::map<uint8_t, SmbusTarget*> targets_;
    SmbusTarget* active_ = nullptr;
    std::deque<uint32_t> tx_;
    std::deque<uint8_t> rx_;
    bool in_progress_ = false;
    uint32_t current_ = 0;
    unsigned reads_left_ = 0;
    bool stopped_ = false;        // an error stops the engine until a flush or reset
    uint32_t pending_fault_ = 0;  // the byte being timed ends in this fault
    bool after_read_ = false;     // the last word was a read without STOP
    Clock::EventId event_ = 0;
    uint32_t status_ = 0, mask_ = 0, enable_ = 0, control_ = 0, saved_ = 0;
    uint32_t timing_[5] = {};
    bool data_low_ = false;
    uint64_t byte_ticks_ = 540;
    uint64_t stretch_limit_ = Clock::kNever;
    std::function<bool()> reset_watch_;
    std::vector<uint32_t> commands_;
    unsigned flushes_ = 0, resets_ = 0;
};

}  // namespace sim
