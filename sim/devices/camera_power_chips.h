// The camera boards' power and GPIO chips, written from the chips'
// register tables:
//   IspGpioBlock    the ISP's GPIO lines 4-19 at 0x22C500000: one word per
//                   line (0x41 drive high, 0x40 drive low, 0 released) and
//                   the input word at +0x40 (bit line - 4); a released line
//                   reads the level the board puts on it (set_input).
//   LdoExpanderChip SN657098 (0x48, enables in 0x05) and NCP6904 (0x10,
//                   enables in 0x01): one-byte registers; a regulator's
//                   status bit (enable bit + 4) follows its enable unless
//                   the regulator is held faulty.
//   Cd3710Chip      the bias DAC at 0x40: identity 0x00-0x01, limits at
//                   0x1E and 0x23-0x24, fault bytes 0x43-0x45 (write one to
//                   clear; raise() sets them), state 0x53-0x55 healthy at
//                   0x44 and 0x88, and writes to 0x4A only between the
//                   three-byte unlock and the closing byte at 0x50.
//   QuavChip        buck at 0x75 (16-bit registers): identity 0x110B, line
//                   0x1113, voltage code 0x2000 read back at 0x2002.
//   BrannikChip     buck-boost at 0x76: revision 0x0000, code 0x2000,
//                   limits 0x2001-0x2002, line bit 7 of 0x2004, current
//                   sense 0x2008.
//   VorodChip       the bridge chip as SPMI slave 9 (16-bit registers):
//                   revision 0x0000, OTP trim 0x0001, power-on test 0x0103,
//                   not-active flag 0x1401 (writing 0 raises interrupt 0xC0),
//                   line registers, voltage codes, ADC (0x4000 channel,
//                   0x4085 start, 0x408A done, 0x4001-0x4002 result). A
//                   release of its reset raises interrupt 0xC4. Four SMBus
//                   interface blocks at 0x3000 + 0x100 x n (VorodSib; B0
//                   command format for revisions 0x10 and 0xC9; their pad
//                   and timing registers 0x09-0x0F written only in test
//                   mode) and their NACK events at 0x3400 (write 1 << n to
//                   clear).
// Every chip can be made absent: it then acknowledges nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/smbus_devices.h"
#include "sim/devices/spmi_target.h"
#include "sim/devices/vorod_sib.h"

namespace sim {

class IspGpioBlock : public MmioDevice {
public:
    static constexpr uint64_t kBase = 0x22C500000ull;
    static constexpr uint64_t kBytes = 0x1000;
    static constexpr unsigned kLines = 16;  // ISP lines 4-19
    static constexpr uint64_t kInputs = 0x40;

    void attach(Bus& bus) { bus.map(kBase, kBytes, this); }
    void detach(Bus& bus) { bus.unmap(this); }
    // The word last written for ISP line `line` (4-19).
    uint32_t word(unsigned line) const { return line >= 4 && line < 20 ? words_[line - 4] : 0; }
    // Driven high (0x41), for ISP line `line`.
    bool high(unsigned line) const { return word(line) == 0x41; }
    // The level the board holds a released line at.
    void set_input(unsigned line, bool level);
    // Every write: ISP line and word, in order.
    const std::vector<std::pair<unsigned, uint32_t>>& writes() const { return writes_; }
    // Called after each write with the ISP line and its new level.
    void set_on_change(std::function<void(unsigned, bool)> fn) { on_change_ = std::move(fn); }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    uint32_t words_[kLines] = {};
    bool inputs_[kLines] = {};
    std::vector<std::pair<unsigned, uint32_t>> writes_;
    std::function<void(unsigned, bool)> on_change_;
};

// A byte-register chip that can be absent.
class PowerChip8 : public SmbusRegisterFile {
public:
    void set_present(bool present) { present_ = present; }
    bool start(uint8_t address_byte) override { return present_ && SmbusRegisterFile::start(address_byte); }
    // Register and value of every stored byte, in order.
    const std::vector<std::pair<uint8_t, uint8_t>>& stores() const { return stores_; }
    std::vector<uint8_t> stored(uint8_t r) const;

protected:
    void store(const std::vector<uint8_t>& written, bool transfer_ends) override;
    // A byte the controller wrote to `r`, before it is stored.
    virtual uint8_t filter(uint8_t r, uint8_t value) {
        (void)r;
        return value;
    }
    uint8_t command() const { return bus().size() > 1 ? bus()[1] : 0; }

private:
    bool present_ = true;
    std::vector<std::pair<uint8_t, uint8_t>> stores_;
};

class LdoExpanderChip : public PowerChip8 {
public:
    // SN657098: LdoExpanderChip(0x05, 0x48, 0x98); NCP6904: (0x01, 0x69, 0x00)
    // (its identity's second byte is the enable register's reset value).
    LdoExpanderChip(uint8_t enable_reg, uint8_t id0, uint8_t id1);
    // A regulator that stays out of regulation (its status bit clear).
    void hold_faulty(unsigned bit, bool faulty) { faulty_[bit & 7] = faulty; }

protected:
    uint8_t filter(uint8_t r, uint8_t value) override;

private:
    uint8_t enable_reg_;
    bool faulty_[8] = {};
};

class Cd3710Chip : public PowerChip8 {
public:
    static constexpr uint8_t kAddress = 0x40;
    Cd3710Chip();
    // Sets fault bits of 0x43-0x45 (index 0-2), as the chip would on a fault.
    void raise(unsigned index, uint8_t bits);
    bool unlocked() const { return unlock_step_ == 3; }

protected:
    uint8_t filter(uint8_t r, uint8_t value) override;

private:
    unsigned unlock_step_ = 0;
};

// A 16-bit register chip that can be absent and sees each stored byte.
class PowerChip16 : public SmbusRegisterFile16 {
public:
    void set_present(bool present) { present_ = present; }
    // Absent for the next `n` address phases, then present.
    void absent_for(unsigned n) { absent_for_ = n; }
    bool start(uint8_t address_byte) override;

private:
    bool present_ = true;
    unsigned absent_for_ = 0;
};

class QuavChip : public PowerChip16 {
public:
    static constexpr uint8_t kAddress = 0x75;
    QuavChip();
    void stop() override;

private:
    size_t seen_ = 0;
};

class BrannikChip : public PowerChip16 {
public:
    static constexpr uint8_t kAddress = 0x76;
    BrannikChip();
};

class VorodChip : public SpmiTarget {
public:
    static constexpr uint8_t kSlave = 9;
    static constexpr uint8_t kIrqActive = 0xC0, kIrqIdle = 0xC4;

    VorodChip(uint8_t revision, uint8_t trim);
    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    // The SIBs' FIFO ports (0xE0-0xE3) take a whole burst.
    bool fixed_address(uint16_t address) const override;

    uint8_t reg(uint16_t address) const;
    void set_reg(uint16_t address, uint8_t value);
    VorodSib& sib(unsigned n) { return *sibs_.at(n); }
    // Every write, in order.
    const std::vector<std::pair<uint16_t, uint8_t>>& writes() const { return writes_; }
    std::vector<uint8_t> written(uint16_t address) const;
    // The interrupt the chip raises toward its controller.
    void set_interrupt(std::function<void(uint8_t)> fn) { interrupt_ = std::move(fn); }
    // Told of every register write (the board's lines follow some of them).
    void set_on_write(std::function<void(uint16_t, uint8_t)> fn) { on_write_ = std::move(fn); }
    // Runs the chip's own delayed steps (its idle state comes some time
    // after the reset is released); without one they run at once.
    void set_later(std::function<void(std::function<void()>)> fn) { later_ = std::move(fn); }
    // The chip's reset line from the board: high releases it (the chip then
    // comes up idle, not yet active, and raises 0xC4).
    void set_reset(bool level);
    // Powered and configured, as after a warm start (0x0103 non-zero, active).
    void set_powered();
    bool test_mode() const { return test_mode_; }
    // The SIBs' commands take bus time on `clock`.
    void set_clock(Clock* clock) {
        for (auto& s : sibs_) s->set_clock(clock);
    }
    // The 12-bit count the next conversion of `channel` answers.
    void set_adc(uint8_t channel, uint16_t count) { adc_[channel] = count; }

private:
    void raise(uint8_t irq) {
        if (interrupt_) interrupt_(irq);
    }
    std::map<uint16_t, uint8_t> regs_;
    std::map<uint8_t, uint16_t> adc_;
    std::function<void(uint16_t, uint8_t)> on_write_;
    std::vector<std::unique_ptr<VorodSib>> sibs_;
    std::vector<std::pair<uint16_t, uint8_t>> writes_;
    std::function<void(uint8_t)> interrupt_;
    std::function<void(std::function<void()>)> later_;
    bool reset_released_ = false;
    bool test_mode_ = false;
};

}  // namespace sim
