// A register chip that makes fixed-size records in virtual time while it
// produces, holds up to `capacity` of them (older ones dropped), answers
// their number at its count register and hands their bytes out from its
// data register (0x7F once it holds no more). What a record holds, when
// the chip produces and how fast are the chip's own.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/smbus_devices.h"

namespace sim {

class SmbusFifoChip : public SmbusRegisterFile {
public:
    SmbusFifoChip(Clock& clock, uint8_t count_register, uint8_t data_register, unsigned record_bytes, unsigned capacity)
        : clock_(clock),
          count_register_(count_register),
          data_register_(data_register),
          record_bytes_(record_bytes),
          capacity_(capacity) {}

    bool start(uint8_t address_byte) override;
    void stop() override;

protected:
    std::vector<uint8_t> read_source() override;
    virtual bool producing() const = 0;
    virtual uint64_t period_ticks() const = 0;
    // The record due at `record_time()`, made when the records are next
    // looked at; empty when the chip makes none (time still passes).
    virtual std::vector<uint8_t> make_record() = 0;
    uint64_t record_time() const { return next_record_; }  // ticks

    // Production starts one period from now.
    void restart_production() { next_record_ = clock_.now() + period_ticks(); }
    void clear_held() { held_.clear(); }
    static void put_le16(std::vector<uint8_t>& record, unsigned at, int16_t value) {
        record[at] = uint8_t(uint16_t(value));
        record[at + 1] = uint8_t(uint16_t(value) >> 8);
    }

    Clock& clock_;

private:
    void fill();

    uint8_t count_register_, data_register_;
    unsigned record_bytes_, capacity_;
    std::deque<uint8_t> held_;
    uint64_t next_record_ = 0;
    bool data_read_ = false;
};

}  // namespace sim
