// The monitor chips of the depth camera's emitters, on a sensor bus:
//   MurvaneChip (0x64): flood monitor with a main state machine (register
//     0xB4, bits 0-2) moved by the control register 0x60, a channel ADC
//     (0x61 start, 0x71 bit 1 done, results 0x8E/0x8F tagged with the
//     channel), state-3 results at 0x78-0x7B, and a 208-byte parameter
//     memory read a word at a time (0xB9 word, 0xB6 = 0x20 go, 0xC2-0xC5
//     data, 0xB8 bit 0 idle). Its factory configuration lies at 0xDB-0xFF.
//     The trim registers 0x20, 0x46 and 0x47 take writes only after the
//     test-access sequence 5A A5 3C on 0xB0 and 0x80 to 0xB2.
//   WendarChip (0x33): flood monitor with its identity 0xA0 at 0x30, a
//     state machine at 0x44 (0 standby, 1 awake after 220 to 0x3F, 101 to
//     0x3E back to standby), ADC kicks at 0x3A (done bit 0 of 0x3B, results
//     at 0x34-0x39 as 12-bit codes), arming at 0x2C/0x2D.
//   TollUpChip (0x66): dot-projector monitor with 2-byte register
//     addresses (high first) and big-endian 4-byte words: identity 01 59
//     52 A0 at 0x3FE0, status at 0x8860, measurement control at
//     0x88A0/0x88C0 (3 starts one once the enable word 45 4E 41 42 is in
//     0x8880; done is bit 0 of 0x88E0), results at
//     0x1800 and 0x0880, and a 216-byte map read in rows at register
//     ((0x800 + offset) >> 5) << 8.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "sim/devices/smbus_controller.h"
#include "sim/devices/smbus_devices.h"

namespace sim {

class MurvaneChip : public SmbusRegisterFile {
public:
    static constexpr uint8_t kAddress = 0x64;
    static constexpr uint8_t kControl = 0x60, kAdcControl = 0x61, kStatus = 0x71, kState = 0xB4;
    static constexpr uint8_t kEepIdle = 0xB8, kEepWord = 0xB9, kEepGo = 0xB6, kEepData = 0xC2;
    static constexpr uint8_t kFactoryFirst = 0xDB, kTestAccess = 0xB0, kTestGo = 0xB2;
    static constexpr unsigned kEepBytes = 208;

    MurvaneChip();
    uint8_t state() const { return reg(kState) & 7; }
    void set_state(uint8_t s) { set_reg(kState, static_cast<uint8_t>((reg(kState) & ~7u) | (s & 7u))); }
    // The 12-bit code an ADC channel converts to.
    void set_adc_code(unsigned channel, uint16_t code) { adc_[channel & 3] = code; }
    // Tags ADC results with this channel instead of the requested one.
    void set_adc_wrong_channel(int channel) { wrong_channel_ = channel; }
    void set_state3_codes(uint16_t resistance, uint16_t temperature);
    std::array<uint8_t, kEepBytes>& eeprom() { return eeprom_; }
    void set_eeprom_busy(bool busy);
    // The 8-bit value of each factory register, in order from 0xDB.
    static uint8_t factory_value(unsigned index) { return static_cast<uint8_t>(0x11 * (index % 15) + index); }
    unsigned eeprom_words_read() const { return eep_reads_; }

protected:
    void store(const std::vector<uint8_t>& written, bool transfer_ends) override;

private:
    void on_write(uint8_t reg, uint8_t value, uint8_t old);
    void control_written(uint8_t value, uint8_t old);

    std::array<uint8_t, kEepBytes> eeprom_{};
    std::array<uint8_t, 3> access_{};
    bool trims_open_ = false;
    std::array<uint16_t, 4> adc_{};
    int wrong_channel_ = -1;
    unsigned eep_reads_ = 0;
};

class WendarChip : public SmbusRegisterFile {
public:
    static constexpr uint8_t kAddress = 0x33;
    static constexpr uint8_t kIdentity = 0x30, kKick = 0x3A, kDone = 0x3B, kFsm = 0x44, kResults = 0x34;

    WendarChip();
    void set_fsm(uint8_t state) { set_reg(kFsm, state); }
    // Codes of the three result pairs: 0x34/0x35 resistance, 0x36/0x37,
    // 0x38/0x39 temperature.
    void set_code(unsigned pair, uint16_t code) { codes_[pair % 3] = code; }
    // Kicks never finish.
    void set_adc_stuck(bool stuck) { stuck_ = stuck; }
    unsigned kicks() const { return kicks_; }

protected:
    void store(const std::vector<uint8_t>& written, bool transfer_ends) override;

private:
    void kick(uint8_t value);

    std::array<uint16_t, 3> codes_{};
    bool stuck_ = false;
    unsigned kicks_ = 0;
};

class TollUpChip : public SmbusTarget {
public:
    static constexpr uint8_t kAddress = 0x66;
    static constexpr uint16_t kIdentity = 0x3FE0, kStatus = 0x8860, kEnable = 0x8880, kControlA = 0x88A0,
                              kControlB = 0x88C0, kDone = 0x88E0, kTriggerA = 0x8820, kTriggerB = 0x8840,
                              kCount = 0x1800, kCalibration = 0x0880;
    static constexpr uint32_t kEnableWord = 0x454E4142;
    static constexpr unsigned kMapBytes = 216;

    TollUpChip();
    void set_word(uint16_t reg, uint32_t value);
    uint32_t word(uint16_t reg) const;
    // Status words answered by the next reads, one each; then the last stays.
    void queue_status(std::vector<uint32_t> words);
    // A measurement finishes (bit 0 of the done word) only when set.
    void set_measure_finishes(bool on) { finishes_ = on; }
    std::array<uint8_t, kMapBytes>& map() { return map_; }
    // Register, big-endian word written, in order.
    const std::vector<std::pair<uint16_t, uint32_t>>& word_writes() const { return word_writes_; }
    unsigned status_reads() const { return status_reads_; }
    unsigned map_bytes_read() const { return map_bytes_read_; }

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

private:
    void finish_write();
    uint8_t byte_at(uint16_t at);

    std::map<uint16_t, uint8_t> regs_;
    std::array<uint8_t, kMapBytes> map_{};
    std::deque<uint32_t> status_;
    std::vector<std::pair<uint16_t, uint32_t>> word_writes_;
    std::vector<uint8_t> data_;
    uint16_t pointer_ = 0;
    unsigned pointer_bytes_ = 0;
    unsigned read_offset_ = 0;
    bool writing_ = false;
    bool finishes_ = true;
    bool enabled_ = false;
    unsigned status_reads_ = 0;
    unsigned map_bytes_read_ = 0;
};

}  // namespace sim
