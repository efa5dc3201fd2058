/*
 * Plays a ranging sensor behind a register bus, with its timing driven by the simulation clock. A
 * bus write passes through store(), which saves the bytes and then lets write_register() act on
 * each; a start write leads to begin_scan(), and a clock event later finish_scan() turns the set
 * distance into result registers and pulls the line low. Reading the status register lets the line
 * go high again. The register file is the shared state: scan length, time unit and oscillator
 * speed are worked out from what the driver last wrote there.
 */
#include "sim/devices/vl62l0_chip.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
// Light goes out and back, so a microsecond of flight stands for half its path, about 149852 mm.
constexpr double kHalfLightMmPerUs = 299704.66 * 0.5;
constexpr double kFloorSignal = 30, kSignalAtOneMm = 4.5e6;
constexpr unsigned kPulses = 100;
constexpr uint8_t kStartStrobe = 22;
constexpr uint64_t kGateSampleUs = 1;

void put_be32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (24 - 8 * i));
}
void put_be24(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (unsigned i = 0; i < 3; ++i) out[at + i] = uint8_t(v >> (16 - 8 * i));
}
}  // namespace

Vl62l0Chip::Vl62l0Chip(Clock& clock) : clock_(clock) {
    set_reg(0, 0xD0);
    set_reg(1, 0x11);
    set_reg(166, kThermalFine);
    set_reg(167, kThermalCoarse);
    fill_nvm();
}

// Revision 40, reference candidates in group 2 (SPADs 0x48-0x5F), eight
// wanted, every SPAD good, the trim codes and frequencies in order, level
// base 10 and offset 8, a range offset of +5 mm (B8 10 at half a mm), a
// serial "VL62L0SAM00000001".
void Vl62l0Chip::fill_nvm() {
    nvm_.fill(0);
    nvm_[8] = 1, nvm_[9] = 2, nvm_[10] = kRevision, nvm_[11] = 4;
    for (unsigned i = 54; i < 57; ++i) nvm_[i] = 0xFF;  // candidate bytes 6-8 empty; 9-11 full
    nvm_[69] = 8;
    uint8_t* b = &nvm_[60];
    b[4] = kTrimCodes[3];
    b[14] = kTrimCodes[0], b[10] = kTrimCodes[1], b[16] = kTrimCodes[2];
    b[6] = kLevelBase << 3;
    b[7] = uint8_t(2 << 6 | kLevelOffset);  // byte 67 also names the candidate group
    b[8] = uint8_t(kRangeOffsetMm * 2);
    nvm_[118] = 0xFF;
    const char* serial = "VL62L0SAM00000001";
    static const char kAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    for (unsigned i = 0; i < 17; ++i) {
        unsigned index = 0;
        for (unsigned a = 0; kAlphabet[a]; ++a)
            if (kAlphabet[a] == serial[i]) index = a;
        nvm_[92 + i] = uint8_t(index);
    }
}

bool Vl62l0Chip::start(uint8_t address_byte) {
    if (absent_) return false;
    return SmbusRegisterFile::start(address_byte);
}

std::vector<uint8_t> Vl62l0Chip::read_source() {
    uint8_t reg = command();
    std::vector<uint8_t> out = SmbusRegisterFile::read_source();
    if (asleep_) return std::vector<uint8_t>(out.size(), 0);
    // Only a read that begins at the status register releases the line; one that merely runs
    // across it does not.
    if (reg == kStatusRegister && line_) line_(true);  // reading the status ends the interrupt
    return out;
}

void Vl62l0Chip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    uint8_t reg = command();
    if (asleep_) {  // only the sleep control answers
        if (reg == 17 && !written.empty() && written[0] == 0) asleep_ = false;
        return;
    }
    // The bytes are stored before their effects run, because the effects read registers (46 looks
    // up the address in 45) and overwrite others.
    SmbusRegisterFile::store(written, transfer_ends);
    bool starts = false;
    for (size_t i = 0; i < written.size(); ++i) {
        uint8_t r = uint8_t(reg + i);
        write_register(r, written[i]);
        // A nonzero index means the write began below 113 and so carried the mask in 112 too. The
        // scan starts after the loop, once the whole write has taken effect.
        if (r == 113 && written[i] == kStartStrobe && i > 0) starts = true;
    }
    if (starts) begin_scan();
}

void Vl62l0Chip::write_register(uint8_t reg, uint8_t value) {
    switch (reg) {
        case 46:
            if (value == 1) {
                // Word 23 gives bytes 92 to 95, the serial's first four characters; words from 32
                // up lie past the NVM and read 0.
                unsigned word = this->reg(45);
                for (unsigned i = 0; i < 4; ++i) {
                    unsigned at = 4 * word + i;
                    set_reg(uint8_t(47 + i), at < kNvmBytes ? nvm_[at] : 0);
                }
            }
            break;
        case 5:
            if (value == 1) {
                set_reg(148, fail_boot_ ? 0x20 : 0);
                set_reg(149, fail_boot_ ? 0x20 : 0);
            }
            break;
        case 17:
            if (value == 3) asleep_ = true;
            break;
        case 52: ++trim_writes_; break;
        case 102: {
            // Tuning writes {level - base, 22}; the reading follows the first byte.
            int delta = int(value) - int(kLevelOffset);
            // A value of 10 gives 384 + 48 = 432, stored high byte first as 0, 0, 1, 176. The
            // smallest, for 0, is 192, so the result cannot go negative.
            uint32_t reading = uint32_t(384 + 24 * delta);
            for (unsigned i = 0; i < 4; ++i) set_reg(uint8_t(154 + i), uint8_t(reading >> (24 - 8 * i)));
            break;
        }
        case 170:
            // Repeating 0x40 during a count does not restart it, which would leave two sampling
            // chains running.
            if (value == 0x40 && !counting_) {
                counting_ = true;
                cycles_ = 0;
                gate_due_ = clock_.now();
                sample_gate();
            } else if (value == 0) {
                counting_ = false;
                clock_.cancel(gate_event_);
            }
            break;
        default: break;
    }
}

void Vl62l0Chip::sample_gate() {
    if (!counting_) return;
    // The sum stays fractional: at 13.09 cycles a sample, 1000 high samples give 13090, where
    // rounding each would give 13000. The registers hold the low 16 bits.
    if (gate_ && gate_()) cycles_ += oscillator_hz() * kGateSampleUs / 1e6;
    uint32_t count = uint32_t(std::lround(cycles_));
    set_reg(171, uint8_t(count >> 8));
    set_reg(172, uint8_t(count));
    // Planned times, not the time the event ran: the core runs in stretches.
    gate_due_ += clock_.us_to_ticks(kGateSampleUs);
    gate_event_ = clock_.schedule_at(gate_due_, [this] { sample_gate(); });
}

unsigned Vl62l0Chip::frequency_index() const {
    unsigned best = 0;
    int best_gap = 256;
    for (unsigned k = 0; k < 4; ++k) {
        int gap = std::abs(int(reg(52)) - int(kTrimCodes[k]));
        // The strict comparison gives a tie to the earlier code: 61 lies one from both 60 and 62
        // and picks index 0.
        if (gap < best_gap) best = k, best_gap = gap;
    }
    return best;
}

// A lower trim code runs the oscillator faster, 0.52 % a step.
double Vl62l0Chip::oscillator_hz() const {
    unsigned k = frequency_index();
    int steps = int(kTrimCodes[k]) - int(reg(52));
    return kFrequencyMHz[k] * 1e6 * (1 + oscillator_error_) * std::pow(1.0052, steps);
}

void Vl62l0Chip::begin_scan() {
    last_mask_ = reg(112);
    last_scan_start_us_ = clock_.ticks_to_us(clock_.now());
    set_reg(kStatusRegister, 0);
    if (line_) line_(true);
    // A restart drops the pending end of the earlier scan, so only the new one reports.
    clock_.cancel(scan_event_);
    scan_event_ = clock_.schedule_after(clock_.us_to_ticks(scan_us()), [this] { finish_scan(); });
}

// Six periods of the pulse train per pulse setting (register 109: count in
// the low byte, shifted by the high byte) plus a fixed start-up.
uint64_t Vl62l0Chip::scan_us() const {
    bool short_config = reg(29) == 10;
    double a = short_config ? 1024 : 2048, b_pow = short_config ? 1024 : 256;
    unsigned shift = reg(109) & 31, count = reg(110);
    // With count 99, shift 0, frequency 3 and the long setting, 100 pulses of about 16.5 µs plus
    // 300 give 1950 µs.
    double pulses = double(uint64_t(count) << shift) + 1;
    double unit = 1.0 / (kFrequencyMHz[frequency_index()] * 64);
    double us = 6 * unit * (a + b_pow) * pulses + kScanStartUs;
    return us > 20000 ? 20000 : uint64_t(us);
}

void Vl62l0Chip::finish_scan() {
    if (asleep_) return;
    bool short_config = reg(29) == 10;
    double a = short_config ? 1024 : 2048;
    double b_pow = short_config ? 1024 : 256;
    double unit = 1.0 / (kFrequencyMHz[frequency_index()] * 64);  // µs
    double thermal = kThermalFine * 0.1333 + kThermalCoarse;
    // Held to 1 mm so that the inverse square stays finite; at 300 mm the signal is 30 + 50 = 80.
    double d = distance_mm_ > 1 ? distance_mm_ : 1;
    double signal = kFloorSignal + kSignalAtOneMm / (d * d);
    double base = unit * a * kPulses;
    uint32_t r1 = uint32_t(2 * a * kPulses);
    double measured = std::max(0.0, distance_mm_ - kRangeOffsetMm);
    // The excess over r1, divided by a x kPulses, is the flight time in units. A target at 300 mm
    // reads as 295 mm, about 1.65 units, or some 337760 above r1's 409600.
    uint32_t r0 = r1 + uint32_t(std::lround(measured / kHalfLightMmPerUs / unit * a * kPulses));
    // r2 over r3 is the signal / 1000 x thermal, so the time base cancels out when the two are
    // divided.
    uint32_t r2 = uint32_t(std::lround(signal / 1000 * thermal * 6 * base));
    uint32_t r3 = uint32_t(std::lround(6 * base));
    uint32_t r4 = uint32_t(std::lround(ambient_ / 1000 * thermal * unit * 4 * b_pow * kPulses));
    std::vector<uint8_t> block(31, 0);
    // Stored by the driver in the order 0, 2, 4, 1, 3, 5.
    put_be32(block, 0, r0);
    put_be32(block, 4, r2);
    put_be32(block, 8, r4);
    put_be32(block, 12, r1);
    put_be32(block, 16, r3);
    put_be32(block, 20, 0);
    put_be24(block, 24, kPulses - 1);
    put_be24(block, 27, kPulses - 1);
    for (unsigned i = 0; i < block.size(); ++i) set_reg(uint8_t(kResultRegister + i), block[i]);
    // The block's 31st byte, a 0, lands on this same register (118 + 30 = 148), so the ready value
    // must come after the copy. The line falls last, when the results are complete.
    set_reg(kStatusRegister, 0x02);
    ++scans_;
    if (line_) line_(false);
}

}  // namespace sim
