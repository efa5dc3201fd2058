// A ROHM64293 voice-coil focus driver on a control bus at 7-bit address
// 12 (0x0C), with no registers behind an address: every command is a
// 16-bit word, high byte first. The words it knows:
//   0xD000 | slew << 10 | code   10-bit drive code (zero current at 512,
//                                8.525 codes a milliampere), slew bit 10
//   0x5000 | mode << 8 | code    standby at that code (the reference × 4)
//   0xE002 | f << 3              resonance setting (f 9 bits)
//   0xD800 | reference           the reference position (code / 4)
//   0xF821                       the wake word: the driver is awake
// The single-byte writes 0xC0 (identification open) and 0x00 (close)
// frame the probe; a read answers the two identification bytes, the
// second 12. The coil drives the shared lens plant only while awake; in
// standby the coil current is 0.
//
// Faults: not acknowledging its address; a wrong second identification
// byte.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/lens_plant.h"
#include "sim/devices/smbus_controller.h"

namespace sim {

class Rohm64293Chip : public SmbusTarget {
public:
    static constexpr uint8_t kAddress = 0x0C;
    static constexpr uint8_t kIdFirst = 0x64, kIdSecond = 0x0C;
    static constexpr double kCodesPerMa = 8.525;
    static constexpr int kZeroCurrentCode = 512;
    enum class State { kReset, kStandby, kAwake };

    Rohm64293Chip(Clock& clock, LensPlant& plant);

    // Every 16-bit word written, in order (the register history).
    const std::vector<uint16_t>& words() const { return words_; }
    // Every single byte written outside a word (the probe's framing).
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    void clear_history() { words_.clear(), bytes_.clear(); }
    uint16_t code() const { return code_; }
    bool slew() const { return slew_; }
    uint16_t reference() const { return reference_; }
    uint16_t resonance_field() const { return resonance_; }
    State state() const { return state_; }
    // Codes of the drive words in order (the standby ramp as the chip saw it).
    std::vector<uint16_t> drive_codes() const;

    void set_nak(bool on) { nak_ = on; }
    void set_identity_second(uint8_t b) { id_second_ = b; }

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

private:
    void catch_up();
    void take(uint16_t word);
    void drive_plant();

    Clock& clock_;
    LensPlant& plant_;
    uint64_t last_tick_;
    std::vector<uint8_t> pending_;
    unsigned read_index_ = 0;
    std::vector<uint16_t> words_;
    std::vector<uint8_t> bytes_;
    uint16_t code_ = 0, reference_ = 0, resonance_ = 0;
    bool slew_ = false;
    State state_ = State::kReset;
    bool nak_ = false;
    uint8_t id_second_ = kIdSecond;
};

}  // namespace sim
