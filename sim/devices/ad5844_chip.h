// An AD5844 focus and stabiliser actuator on a control bus: 16-bit
// registers behind an 8-bit register address (values most significant
// byte first both ways, the address advancing a register per value) at
// 0x3C, or 0x1C on the strap option, and a position port at the next
// address that reads a fixed 14-byte block and takes 3-byte stabiliser
// frames. Registers answered: 0x00-0x19, the inner-loop block 0x1B-0x55,
// 0x56 and 0xFF; any other register address is not acknowledged. The
// focus drive (0x06 bits 0-10, two's complement) moves the shared lens
// plant whenever the chip is active (0x02 & 0x1FFF not 0); the plant is
// advanced to the clock's time at every bus event.
//
// Faults: not acknowledging its address, a wrong identification low byte,
// a stuck Hall channel (the block repeats the reading it had when stuck),
// Hall noise,
// a thermal shutdown flag (0xFF bit 6).
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/lens_plant.h"
#include "sim/devices/smbus_controller.h"

namespace sim {

class Ad5844Chip : public SmbusTarget {
public:
    static constexpr uint8_t kAddress = 0x3C, kStrapAddress = 0x1C;
    static constexpr uint8_t kId = 0x00, kRevision = 0x01, kControl = 0x02, kStart = 0x03, kOisX = 0x04, kOisY = 0x05,
                             kAfCode = 0x06, kAfPos = 0x09, kArc = 0x12, kLoopControl = 0x56, kStatus = 0xFF;
    static constexpr uint16_t kIdentity = 0x5805;  // low byte 0x05
    static constexpr size_t kBlockBytes = 14;

    Ad5844Chip(Clock& clock, LensPlant& plant, bool strap = false);
    uint8_t address() const { return strap_ ? kStrapAddress : kAddress; }
    SmbusTarget& position_port() { return port_; }

    uint16_t reg(uint8_t r) const;
    void set_reg(uint8_t r, uint16_t v) { regs_[r] = v; }
    bool active() const { return (reg(kControl) & 0x1FFF) != 0; }
    // Every register written, in order (register, value).
    const std::vector<std::pair<uint8_t, uint16_t>>& writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }
    const std::vector<std::vector<uint8_t>>& frames() const { return port_.frames; }
    unsigned block_reads() const { return port_.reads; }
    // Transfers addressed to the register address, answered or not.
    unsigned starts() const { return starts_; }
    // The 14 bytes the position port sends now.
    std::vector<uint8_t> block();
    void set_temperature(double celsius) { celsius_ = celsius; }
    // The stabiliser's two Hall readings (signed 12 bits) in bytes 0-2; 0
    // until a test sets them (no stabiliser plant moves them).
    void set_ois_hall(int16_t x, int16_t y) { ois_hall_[0] = x, ois_hall_[1] = y; }

    void set_nak(bool on) { nak_ = on; }
    void set_identity_low(uint8_t low) { regs_[kId] = static_cast<uint16_t>((kIdentity & 0xFF00) | low); }
    void set_hall_stuck(bool on);
    // One Hall channel (0: A, 1: B) held at a signed 12-bit reading; -1
    // frees both.
    void set_channel_stuck(int channel, int16_t value) { stuck_channel_ = channel, stuck_value_ = value; }
    // Each Hall channel's reading off by -1, 0 or +1 code (a fixed sequence):
    // a sensor's noise, which a lens resting on its stop still shows.
    void set_hall_noise(bool on) { noisy_ = on; }
    void set_thermal_shutdown(bool on);

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

private:
    struct Port : SmbusTarget {
        explicit Port(Ad5844Chip& c) : chip(c) {}
        bool start(uint8_t address_byte) override;
        bool write(uint8_t byte) override;
        uint8_t read() override;
        void stop() override;
        Ad5844Chip& chip;
        std::vector<uint8_t> sending, frame;
        std::vector<std::vector<uint8_t>> frames;
        size_t at = 0;
        unsigned reads = 0;
    };
    static bool answered(uint8_t r) { return r <= 0x19 || (r >= 0x1B && r <= 0x56) || r == 0xFF; }
    void catch_up();
    void store(uint8_t r, uint16_t v);

    Clock& clock_;
    LensPlant& plant_;
    Port port_{*this};
    bool strap_;
    std::map<uint8_t, uint16_t> regs_;
    std::vector<std::pair<uint8_t, uint16_t>> writes_;
    uint64_t last_tick_ = 0;
    bool nak_ = false, stuck_ = false;
    unsigned starts_ = 0;
    int16_t stuck_hall_ = 0;
    int stuck_channel_ = -1;
    int16_t stuck_value_ = 0;
    uint32_t noise_ = 0x2545F491u;
    bool noisy_ = false;
    int hall_noise();
    int16_t ois_hall_[2] = {};
    double celsius_ = 35;
    // The transfer in progress.
    bool reading_ = false, have_pointer_ = false, high_ = true;
    uint8_t pointer_ = 0, high_byte_ = 0;
};

}  // namespace sim
