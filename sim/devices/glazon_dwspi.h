// The DSB companion chip's SPI controller (window 0x234 bytes) and the chip
// on it. The controller takes the transmit bytes of one transaction into
// its FIFO (1024 deep), runs the transaction when control bit 0 rises (the
// boot set-up's enable, 0x130 bit 0, must be set, else the transaction
// never completes), sets `dsb_status_0` bit 1 when done, and hands the
// chip's answer bytes out of its receive FIFO.
//
// Registers (offsets): 0x000 control (bit 0 run; bits 2 and 3 flush the
// transmit and receive FIFOs, read back clear), 0x010 transmit data, 0x020
// receive data, 0x034 receive count, 0x134 dsb_status_0 (bit 1 done;
// writing 1s clears), 0x13C FIFO status (bit 5 the transmit FIFO takes a
// byte, bit 4 a received byte waits; writing a bit acknowledges it), 0x210
// transmit count; every other word holds what was written.
//
// The chip (Kelvra): frames {0x2D write | 0x1E read, register high, low,
// data}; 64 KiB of one-byte registers, chip id 0x39 at 0x0000; the power
// request at 0x0002 (0x02 standby, 0x06 active) moves the state in 0x00F5
// bits 0-4 (4 standby, 8 active) after `settle_us`. Every write and every
// transaction is logged with its time.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class GlazonKelvra {
public:
    static constexpr uint8_t kChipId = 0x39;
    struct Write {
        uint64_t time_us;
        uint16_t reg;
        uint8_t value;
    };
    explicit GlazonKelvra(Clock& clock);
    // One transaction: the bytes sent, and how many it reads back.
    std::vector<uint8_t> transact(const std::vector<uint8_t>& sent, uint32_t receive);
    uint8_t reg(uint16_t r) const { return regs_[r]; }
    void set_reg(uint16_t r, uint8_t v) { regs_[r] = v; }
    const std::vector<Write>& writes() const { return writes_; }
    // The chip id reads 0 until this many reads of it (0: from the first).
    void answer_id_after(unsigned reads) { id_after_ = reads; }
    void set_settle_us(uint64_t us) { settle_us_ = us; }
    unsigned transactions() const { return transactions_; }

private:
    uint8_t read_reg(uint16_t r);
    void write_reg(uint16_t r, uint8_t v);
    Clock& clock_;
    std::vector<uint8_t> regs_;
    std::vector<Write> writes_;
    unsigned id_after_ = 0, id_reads_ = 0, transactions_ = 0;
    uint64_t settle_us_ = 1000;
};

class GlazonDwSpi : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x234;
    static constexpr size_t kFifoBytes = 1024;
    explicit GlazonDwSpi(GlazonKelvra& chip) : chip_(chip) {}
    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;
    uint32_t reg(uint64_t offset) const;

private:
    void run();
    GlazonKelvra& chip_;
    std::map<uint64_t, uint32_t> regs_;
    std::vector<uint8_t> tx_;
    std::deque<uint8_t> rx_;
    bool done_ = false;
};

}  // namespace sim
