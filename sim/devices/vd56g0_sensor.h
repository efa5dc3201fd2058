// The VD56G0 infrared sensor as its driver sees it at 0x18: a 16-bit
// register file that answers only while powered, its identity (device id,
// major, minor) at 0x0000, the boot ROM's state machine and the stream
// commands. Read from the register map the sensor's documentation gives:
//   0x0026 ROM version; 0x00A7 bit 0 up, bit 3 provisioned; 0x00A8-0x00A9
//   the boot status word (0x00A9 bit 1 certificate taken, 0x00A8 bit 6
//   patch taken, 0x00A9 bit 4 epoch); 0x00AC the state (1 not clocked, 4
//   clocked, 7 standby, 8 streaming, 0xFF halted); 0x00B8 key status
//   (bit 2 sensor key ready, bit 4 host key taken); 0x0100 the boot
//   command (0x01 clock set, 0x04 / 0x08 / 0x10 block ends, 0x10 then 0x20
//   key exchange, 0x40 host key, 0x80 enter standby); 0x0102 the stream
//   command (1 stop, 2 plain start, 4 authenticated start, 0x10 nonce,
//   cleared once taken); 0x0101 = 2 measures the temperature into 0x00B0;
//   0x0120 the line length and 0x015E the frame length its frames run
//   (the board's timing of them).
// The module's NVM (1024 bytes) reads through the window at 0x0310 once
// the part is in standby or streaming, 0x00B2 bit 2 then ready.
// A certificate is taken when its first bytes at 0x0900 are 30 81 (a DER
// sequence); a patch when a certificate was; standby only after both.
// With the successor's identity (device 0x5062, major 0x0B) it answers
// that part's map instead: 0x0035 the state (7 standby, 8 streaming),
// 0x0200 the boot command (0x01 clock set, 0x02 certificate end, 0x04
// patch end, 0x40 final block, 0x80 enter standby), 0x0202 the stream
// command (1 stop, 2 start), 0x0201 = 2 measures the temperature into
// 0x005A (signed quarter degrees), the NVM at 0x0400 with 0x003B bit 2
// ready once in standby or streaming.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"

namespace sim {

class Vd56g0Sensor : public SmbusRegisterFile16 {
public:
    static constexpr uint8_t kAddress = 0x18;
    static constexpr uint16_t kState = 0x00AC, kBootCmd = 0x0100, kStreamCmd = 0x0102;
    static constexpr uint16_t kG2State = 0x0035, kG2BootCmd = 0x0200, kG2StreamCmd = 0x0202;
    enum State : uint8_t { kNotClocked = 1, kClocked = 4, kStandby = 7, kStreaming = 8, kHalted = 0xFF };

    Vd56g0Sensor();
    // The clock is the rig's; the part keeps no time of its own.
    explicit Vd56g0Sensor(Clock&) : Vd56g0Sensor() {}
    void set_powered(bool on) { powered_ = on; }
    void set_identity(uint16_t device, uint8_t major, uint8_t minor);
    void set_rom_version(uint8_t v) { set_reg(0x0026, v); }
    void set_provisioned(bool on);
    void set_state(uint8_t s) { set_reg(g2_ ? kG2State : kState, s); }
    uint8_t state() const { return reg(g2_ ? kG2State : kState); }
    // The successor's register map (its identity set).
    bool successor() const { return g2_; }
    // Nonce writes that are never taken (the stream command keeps bit 4).
    void set_nonce_stuck(bool stuck) { nonce_stuck_ = stuck; }
    // Degrees Celsius in half degrees, ten bits two's complement.
    void set_temperature_code(uint16_t code) { temperature_ = code & 0x3FF; }
    // In the window of the identity's map (moved by a later set_identity).
    void set_nvm(const uint8_t* bytes, size_t n);
    // The NVM never reports ready.
    void set_nvm_stuck(bool stuck) { nvm_stuck_ = stuck; }
    bool streaming() const { return state() == kStreaming; }
    bool authenticated() const { return authenticated_; }
    unsigned boot_commands(uint8_t value) const;
    unsigned stream_starts() const { return starts_; }
    void set_on_stream(std::function<void(bool)> fn) { on_stream_ = std::move(fn); }
    size_t transfers() const { return transfers_; }
    uint32_t word(uint16_t r) const { return uint32_t{reg(r)} << 8 | reg(static_cast<uint16_t>(r + 1)); }

    bool start(uint8_t address_byte) override;

private:
    void boot_command(uint8_t value);
    void stream_command(uint8_t value);
    void g2_boot_command(uint8_t value);
    void place_nvm();
    std::vector<uint8_t> nvm_;
    bool g2_ = false;
    bool powered_ = true, nonce_stuck_ = false, authenticated_ = false, nvm_stuck_ = false;
    bool certificate_ = false, patch_ = false, key_started_ = false;
    uint16_t temperature_ = 0;
    unsigned starts_ = 0;
    unsigned commands_[256] = {};
    size_t transfers_ = 0;
    std::function<void(bool)> on_stream_;
};

}  // namespace sim
