// Devices on the simulated SMBus: a register file, a register file that
// checks and sends packet error codes (CRC-8, polynomial 0x07, over every
// byte of a transfer, address bytes included), and a register file that
// stretches the clock or fails on request.
//
// Register file protocol: the first byte written after a START is the
// command (the register pointer); the bytes written after it are stored from
// that register on when the transfer ends (STOP or repeated START). A read
// sends, from the command on, the registers in turn, or for a command that
// holds a block, its count and then its bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/devices/smbus_controller.h"

namespace sim {

uint8_t smbus_crc8(const std::vector<uint8_t>& bytes, uint8_t crc = 0);

class SmbusRegisterFile : public SmbusTarget {
public:
    uint8_t reg(uint8_t r) const { return regs_[r]; }
    void set_reg(uint8_t r, uint8_t value) { regs_[r] = value; }
    // Reads after `command` answer the count and then `bytes` (an SMBus block).
    void set_block(uint8_t command, std::vector<uint8_t> bytes) { blocks_[command] = std::move(bytes); }
    // The finished transfers (the latest kKeptTransfers at least): the bytes
    // on the bus from the first START to the STOP, address bytes included.
    static constexpr size_t kKeptTransfers = 1024;
    const std::vector<std::vector<uint8_t>>& transfers() const { return transfers_; }
    // The bytes written after the command in the last write that stored them.
    const std::vector<uint8_t>& last_write() const { return last_write_; }

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

protected:
    // What a read phase sends (called at its START, the transfer so far in
    // `bus()`).
    virtual std::vector<uint8_t> read_source();
    // Stores the bytes written after the command; a device may refuse them.
    virtual void store(const std::vector<uint8_t>& written, bool transfer_ends);
    const std::vector<uint8_t>& bus() const { return bus_; }
    // Bytes other than address bytes so far in this transfer.
    unsigned data_bytes() const { return data_bytes_; }
    bool in_read_phase() const { return reading_; }
    // The command names a block.
    bool block_selected() const;

private:
    void apply_writes(bool transfer_ends);

    uint8_t regs_[256] = {};
    std::map<uint8_t, std::vector<uint8_t>> blocks_;
    std::vector<std::vector<uint8_t>> transfers_;
    std::vector<uint8_t> last_write_;
    std::vector<uint8_t> bus_;
    std::vector<uint8_t> written_;  // after the command, not yet stored
    std::vector<uint8_t> source_;
    size_t source_next_ = 0;
    uint8_t command_ = 0;
    bool have_command_ = false;
    bool reading_ = false;
    bool read_phase_seen_ = false;
    unsigned data_bytes_ = 0;
};

// Checks the PEC of write transfers (more than the command byte written and
// no read phase: the last byte must be the CRC of everything before it; a
// wrong one keeps the data from being stored) and sends one after the data
// of a read phase (`read_length` register bytes, or a block's count and
// bytes).
class SmbusPecDevice : public SmbusRegisterFile {
public:
    void set_read_length(unsigned bytes) { read_length_ = bytes; }
    // The next PEC sent is wrong.
    void corrupt_next_pec() { corrupt_ = true; }
    unsigned pec_failures() const { return pec_failures_; }
    unsigned pec_checked() const { return pec_checked_; }

protected:
    std::vector<uint8_t> read_source() override;
    void store(const std::vector<uint8_t>& written, bool transfer_ends) override;

private:
    unsigned read_length_ = 1;
    bool corrupt_ = false;
    unsigned pec_failures_ = 0, pec_checked_ = 0;
};

// A register file that misbehaves from a given byte of each transfer on
// (bytes counted without the address bytes, from 0).
class SmbusFaultyDevice : public SmbusRegisterFile {
public:
    void stretch_from(unsigned byte, uint64_t ticks) {
        stretch_byte_ = byte;
        stretch_ticks_ = ticks;
    }
    void nak_write_at(unsigned byte) { nak_byte_ = byte; }
    void nak_address(bool on) { nak_address_ = on; }
    void fail_at(unsigned byte, uint32_t status_bits) {
        fail_byte_ = byte;
        fail_bits_ = status_bits;
    }

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;
    uint64_t stretch_ticks() override;
    uint32_t fault_bits() override;

private:
    static constexpr unsigned kNone = ~0u;
    unsigned stretch_byte_ = kNone, nak_byte_ = kNone, fail_byte_ = kNone;
    uint64_t stretch_ticks_ = 0;
    uint32_t fail_bits_ = 0;
    bool nak_address_ = false;
};

}  // namespace sim
