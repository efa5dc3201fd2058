// The time-of-flight proximity sensor on the always-on bus (8-bit address
// 0xB0): identity register 0 (0xD0) and revision register 1 (0x11); an NVM
// read through registers 45 (word address), 46 (a 0 then 1 strobe) and 47
// (four data bytes); a boot check (register 5 = 1 leaves registers 148 and
// 149 clear, or both with bit 5 set when a test fails the boot); sleep
// (register 17 = 3: the chip no longer answers until 17 = 0).
//
// A ranging starts when a write leaves register 113 at 22 after writing
// register 112 (the segment mask); one scan later the result block (31
// bytes from register 118; a scan lasts what its pulse setting makes it
// plus 300 µs) describes the target, register 148 reads 0x02
// and the data-ready line goes low until register 148 is read. The result
// encodes the target's distance in the chip's time unit (13.09 MHz / 64 at
// frequency 3, the other NVM frequencies likewise), a signal rate that
// grows as the target comes near (1/d^2) over a small crosstalk floor, and
// an ambient rate (low, or what a test sets: sunlight). Register 166 answers a fixed thermal reading; 154 the
// emitter's level reading (384 at the NVM's level, 24 per step). During an
// oscillator trim (register 170 = 0x40) the chip counts its oscillator's
// cycles while the gate input (the data-ready pin, driven by the SoC) is
// high; register 171 answers the count. Tests set the target's distance,
// the oscillator's error and whether the boot check fails.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/smbus_devices.h"

namespace sim {

class Vl62l0Chip : public SmbusRegisterFile {
public:
    static constexpr uint8_t kAddress7 = 0x58;  // 0xB0 on the wire
    static constexpr uint8_t kResultRegister = 118, kStatusRegister = 148;
    static constexpr uint64_t kScanStartUs = 300;
    static constexpr unsigned kNvmBytes = 128;
    // NVM fields the driver decodes (revision 40: trim codes at B14, B10, B16, B4).
    static constexpr uint8_t kRevision = 40;
    static constexpr std::array<uint8_t, 4> kTrimCodes = {60, 62, 64, 66};
    static constexpr std::array<double, 4> kFrequencyMHz = {11.91, 12.09, 12.83, 13.09};
    static constexpr uint8_t kLevelBase = 10, kLevelOffset = 8;
    static constexpr uint8_t kThermalFine = 30, kThermalCoarse = 40;
    // The NVM's range offset (byte B8, half millimetres at this revision):
    // the chip reads this much short.
    static constexpr double kRangeOffsetMm = 5;

    explicit Vl62l0Chip(Clock& clock);

    // The line's level (low: data ready) and the gate input's level.
    void set_line(std::function<void(bool)> line) { line_ = std::move(line); }
    void set_gate(std::function<bool()> gate) { gate_ = std::move(gate); }

    void set_distance_mm(double mm) { distance_mm_ = mm; }
    double distance_mm() const { return distance_mm_; }
    // The ambient light's rate in the chip's scaled units (10 indoors).
    void set_ambient(double rate) { ambient_ = rate; }
    // The oscillator runs this fraction fast (negative: slow).
    void set_oscillator_error(double fraction) { oscillator_error_ = fraction; }
    void fail_boot(bool on) { fail_boot_ = on; }
    // A chip that answers nothing (as if absent).
    void set_absent(bool on) { absent_ = on; }

    unsigned scans() const { return scans_; }
    uint64_t last_scan_start_us() const { return last_scan_start_us_; }
    uint8_t last_mask() const { return last_mask_; }
    uint8_t trim_writes() const { return trim_writes_; }
    bool asleep() const { return asleep_; }
    const std::array<uint8_t, kNvmBytes>& nvm() const { return nvm_; }

    bool start(uint8_t address_byte) override;

protected:
    std::vector<uint8_t> read_source() override;
    void store(const std::vector<uint8_t>& written, bool transfer_ends) override;

private:
    void fill_nvm();
    void write_register(uint8_t reg, uint8_t value);
    void begin_scan();
    void finish_scan();
    uint64_t scan_us() const;
    void sample_gate();
    double oscillator_hz() const;
    unsigned frequency_index() const;
    uint8_t command() const { return bus().size() > 1 ? bus()[1] : 0; }

    Clock& clock_;
    std::function<void(bool)> line_;
    std::function<bool()> gate_;
    std::array<uint8_t, kNvmBytes> nvm_{};
    double distance_mm_ = 300;
    double ambient_ = 10;
    double oscillator_error_ = 0;
    double cycles_ = 0;
    bool fail_boot_ = false, absent_ = false, asleep_ = false, counting_ = false;
    unsigned scans_ = 0;
    uint64_t last_scan_start_us_ = 0;
    uint8_t last_mask_ = 0, trim_writes_ = 0;
    Clock::EventId scan_event_ = 0, gate_event_ = 0;
    uint64_t gate_due_ = 0;
};

}  // namespace sim
