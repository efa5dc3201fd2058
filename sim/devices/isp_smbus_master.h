// One SMBus master of the ISP: a 120-entry command FIFO that the master
// works through in virtual time, one byte at a time at the speed its
// divider and setup word give, a receive FIFO, a write-1-to-clear status
// and one interrupt line, written from the master's register table
// (offsets 0x00 command, 0x04 receive, 0x08 FIFO level, 0x0C reset, 0x10
// status, 0x14 transfer, 0x18 control, 0x1C-0x24 setup words).
//
// Command entries: a byte in bits 0-7; bit 8 START (and the address byte,
// bit 0 the direction) before it; bit 9 STOP after it; bits 9 and 10 with a
// count in bits 0-7: read that many bytes from the addressed device, then
// STOP. The status latches NACK (address or data byte not acknowledged),
// MTF (a byte with no device addressed), MTO (the clock held low) with
// transfer end (bit 27); transfer end alone means the FIFO ran empty. An
// error stops the master with the rest of the FIFO kept, until the control
// register flushes it (bits 8 and 9) or the master is reset (reset bit 31).
// The interrupt line is up while any of MTF, NACK, MTO, jam or transfer end
// is latched. SDA and SCL high (bits 3, 4) and MRNE (bit 19) are live.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/devices/smbus_controller.h"

namespace sim {

class IspSmbusMaster : public MmioDevice {
public:
    // `raise(level)` drives the master's interrupt line.
    IspSmbusMaster(Clock& clock, std::function<void(bool)> raise);
    ~IspSmbusMaster() override;

    void attach(Bus& bus, uint64_t base);
    void detach(Bus& bus) { bus.unmap(this); }
    void add_target(uint8_t address, SmbusTarget* target) { targets_[address] = target; }
    void remove_target(uint8_t address) { targets_.erase(address); }
    // A device holds the clock low: bytes fail with MTO, the status shows SCL
    // low, and a reset cannot bring it back while it is held.
    void hold_scl_low(bool held) { scl_low_ = held; }

    // One write on the bus: the device's address, the clock ticks its START
    // began and its last byte ended at, and the bytes after the address.
    struct Write {
        uint8_t address;
        uint64_t start, end;
        uint32_t bytes;
    };
    // Told of each write as its STOP (or a failure) ends it; bytes followed
    // by a repeated START chose a register to read and are no write.
    void set_on_write(std::function<void(const Write&)> fn) { on_write_ = std::move(fn); }

    // Every command word written, in order; the ticks of one byte now.
    const std::vector<uint32_t>& commands() const { return commands_; }
    size_t fifo_level() const { return fifo_.size(); }
    uint64_t byte_ticks() const;
    uint32_t status() const { return latched_ | live_bits(); }
    uint32_t control() const { return control_; }
    uint32_t setup(unsigned i) const { return i < 3 ? setup_[i] : 0; }
    // A register the master's model gives no behaviour (the tuning words):
    // plain storage.
    uint32_t plain(uint64_t offset) const {
        auto it = plain_.find(offset);
        return it == plain_.end() ? 0 : it->second;
    }
    unsigned resets() const { return resets_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    std::map<uint64_t, uint32_t> plain_;
    void push(uint32_t entry);
    void kick();
    void step();
    bool run_entry(uint32_t entry);
    void end_transaction();
    void fail(uint32_t bits);
    void flush_commands();
    void reset();
    uint32_t live_bits() const;
    void update_line();
    bool enabled() const;

    void write_begins(uint8_t address_byte);
    void write_ends();

    Clock& clock_;
    std::function<void(bool)> raise_;
    std::function<void(const Write&)> on_write_;
    Write write_{};
    bool writing_ = false;
    std::map<uint8_t, SmbusTarget*> targets_;
    SmbusTarget* active_ = nullptr;
    std::deque<uint32_t> fifo_;
    std::deque<uint8_t> rx_;
    std::vector<uint32_t> commands_;
    Clock::EventId event_ = 0;
    bool busy_ = false;     // an entry is on the bus
    bool stopped_ = false;  // an error stops the master until a flush or reset
    bool scl_low_ = false;
    bool line_ = false;
    uint32_t latched_ = 0;
    uint32_t control_ = 0;
    uint32_t setup_[3];
    uint32_t bytes_done_ = 0;
    unsigned resets_ = 0;
};

// A device register file with a 16-bit register pointer, most significant
// byte first: the first two bytes written after a START set the pointer,
// further bytes are stored from it on; a read sends from the pointer on.
// Both move the pointer. Absent registers read 0.
class SmbusRegisterFile16 : public SmbusTarget {
public:
    uint8_t reg(uint16_t r) const;
    void set_reg(uint16_t r, uint8_t value) { regs_[r] = value; }
    // A chip behind the file: told of every byte written over the bus, and
    // asked first for every byte read (true: it answered).
    void set_on_write(std::function<void(uint16_t, uint8_t)> fn) { on_write_ = std::move(fn); }
    void set_on_read(std::function<bool(uint16_t, uint8_t&)> fn) { on_read_ = std::move(fn); }
    // Every write transfer's bytes after the address byte, in order.
    const std::vector<std::vector<uint8_t>>& writes() const { return writes_; }

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

private:
    std::map<uint16_t, uint8_t> regs_;
    std::function<void(uint16_t, uint8_t)> on_write_;
    std::function<bool(uint16_t, uint8_t&)> on_read_;
    std::vector<std::vector<uint8_t>> writes_;
    std::vector<uint8_t> current_;
    uint16_t pointer_ = 0;
    unsigned pointer_bytes_ = 0;
    bool writing_ = false;
};

}  // namespace sim
