#include "sim/devices/bmi262_chip.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr uint8_t kStream = 21, kRate = 23, kAccelRange = 25, kGyroRange = 27, kDecimation = 28;
constexpr uint64_t kPeriodUs10[5] = {12500, 25000, 50000, 100000, 200000};  // tenths of a microsecond
constexpr double kFullScaleCounts = 32768, kCountsPerDps = 16.4, kCountsPerCelsius = 512, kZeroCelsius = 25;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Full scale in g of register 25's code (bits 0-1), by variant and
// revision: the three silicon families differ.
double accel_full_scale(uint8_t variant, uint8_t revision, uint8_t code) {
    static constexpr double kFirst[4] = {26, 13, 6, 3}, kLater[4] = {32, 16, 8, 4}, kOther[4] = {16, 8, 4, 2};
    if (variant == 12 || revision == 33 || revision == 49) return kLater[code & 3];
    return revision == 16 ? kFirst[code & 3] : kOther[code & 3];
}

// Register 27's code (bits 0-1) halves the full scale from 2000 degrees
// per second for each step.
double gyro_full_scale(uint8_t code) {
    static constexpr double kDps[4] = {2000, 1000, 500, 250};
    return kDps[code & 3];
}

int16_t counts(double value) { return int16_t(std::clamp(std::lround(value), -32768l, 32767l)); }
}  // namespace

void Bmi262Chip::take_scenario() {
    if (!scenario_) return;
    // Records are made in a run when they are looked at: each reads the
    // motion of its own frame time.
    MotionReading r = scenario_->at(double(clock_.ticks_to_us(record_time())) * 1e-6);
    const double per_g = kFullScaleCounts / accel_full_scale(reg(1), reg(2), reg(kAccelRange));
    const double per_dps = kCountsPerDps * 2000 / gyro_full_scale(reg(kGyroRange));
    for (unsigned i = 0; i < 3; ++i) {
        accel_[i] = counts(r.accel[i] * per_g);
        gyro_[i] = counts(r.gyro[i] * kDegreesPerRadian * per_dps);
    }
    temperature_ = counts((r.temperature - kZeroCelsius) * kCountsPerCelsius);
}

Bmi262Chip::Bmi262Chip(Clock& clock) : SmbusFifoChip(clock, kCountRegister, kFifoRegister, kFrameBytes, kFifoFrames) {
    set_reg(0, 228);
    set_reg(1, 8);
    set_reg(2, 33);
}

uint64_t Bmi262Chip::period_ticks() const {
    unsigned code = reg(kRate) & 0xF;
    return clock_.us_to_ticks(kPeriodUs10[code < 5 ? code : 4]) / 10;
}

bool Bmi262Chip::producing() const { return reg(kStream) == 4 && ((reg(kRate) >> 4) & 3) != 0; }

std::vector<uint8_t> Bmi262Chip::make_record() {
    if (stalled_) return {};
    take_scenario();
    const uint8_t rate = reg(kRate);
    // Valid in this frame unless decimated away (the BMI282 only).
    auto kept = [this, rate](uint8_t enable, unsigned shift) {
        if (reg(1) != 12 || !(rate & enable)) return true;
        unsigned factor = 2u << ((reg(kDecimation) >> shift) & 3);
        return frames_made_ % factor == factor - 1;
    };
    bool both = ((rate >> 4) & 3) == 2;
    bool accel = kept(0x40, 4), gyro = both && kept(0x80, 0);
    std::vector<uint8_t> f(kFrameBytes, 0);
    f[0] = 0x84;
    f[1] = uint8_t(0x1 | (accel ? 0x2 : 0) | (gyro ? 0x4 : 0) | ((rate & 0x7) << 4));
    put_le16(f, 6, temperature_);
    for (unsigned i = 0; i < 3; ++i) put_le16(f, 8 + 2 * i, accel_[i]);
    if (both)
        for (unsigned i = 0; i < 3; ++i) put_le16(f, 14 + 2 * i, gyro_[i]);
    ++frames_made_;
    return f;
}

void Bmi262Chip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    bool was = producing();
    SmbusRegisterFile::store(written, transfer_ends);
    if (!was && producing()) restart_production();
    if (was && !producing()) clear_held();
}

}  // namespace sim
