/*
 * Builds magnetometer packets from fixed values or a scenario, and compares the control register
 * before and after each store to decide whether to restart production or drop the held packets.
 */
#include "sim/devices/hscdtd602a_chip.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr uint8_t kBatch = 22, kControl = 23;
constexpr uint64_t kPeriodUs[4] = {5000, 10000, 20000, 100000};
}  // namespace

Hscdtd602aChip::Hscdtd602aChip(Clock& clock)
    : SmbusFifoChip(clock, kCountRegister, kPacketRegister, kPacketBytes, kHeld) {
    set_reg(0, 0xDD);
    set_reg(1, 0x40);
    set_reg(2, 0x12);
}

bool Hscdtd602aChip::producing() const { return (reg(kControl) & 0x0C) != 0; }

uint64_t Hscdtd602aChip::period_ticks() const { return clock_.us_to_ticks(kPeriodUs[reg(kControl) & 3]); }

std::vector<uint8_t> Hscdtd602aChip::make_record() {
    if (scenario_) {
        MotionReading r = scenario_->at(double(clock_.ticks_to_us(record_time())) * 1e-6);  // its own frame time
        // A field of 60 at 0.15 per count gives 400. The results go into the members, so the last
        // ones stay as the fixed values once the scenario is removed.
        auto counts = [](double v) { return int16_t(std::clamp(std::lround(v), -32768l, 32767l)); };
        for (unsigned i = 0; i < 3; ++i) field_[i] = counts(r.field[i] / microtesla_per_count_);
        temperature_ = counts(r.temperature * 32);
    }
    std::vector<uint8_t> p(kPacketBytes, 0);
    p[1] = uint8_t(0x03 | (reg(kControl) & 3) << 4);
    p[4] = p[5] = 0xFF;
    p[6] = p[7] = 0xAA;
    put_le16(p, 8, temperature_);
    for (unsigned i = 0; i < 3; ++i) put_le16(p, 10 + 2 * i, field_[i]);
    return p;
}

void Hscdtd602aChip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    // Both values must be taken before the base store overwrites the register, or no change of
    // power or rate would show.
    uint8_t control = reg(kControl);
    bool was = producing();
    SmbusRegisterFile::store(written, transfer_ends);
    if (reg(kBatch) & 0x80) clear_held();
    // Rewriting the same rate while powered does not restart the period.
    if ((!was && producing()) || (producing() && (control & 3) != (reg(kControl) & 3))) restart_production();
    if (was && !producing()) clear_held();
}

}  // namespace sim
