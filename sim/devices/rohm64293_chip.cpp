/*
 * Gathers the bytes of one bus transaction and decodes them as words at stop(), each word updating
 * the driver's state and then the plant's drive. start() first advances the plant to the present
 * tick, so the time before a transaction is simulated under the drive that was in force then.
 */
#include "sim/devices/rohm64293_chip.h"

#include <cmath>

namespace sim {

Rohm64293Chip::Rohm64293Chip(Clock& clock, LensPlant& plant) : clock_(clock), plant_(plant), last_tick_(clock.now()) {}

void Rohm64293Chip::catch_up() {
    const uint64_t now = clock_.now();
    if (now > last_tick_)
        plant_.advance(static_cast<double>(now - last_tick_) / static_cast<double>(clock_.frequency_hz()));
    last_tick_ = now;
}

bool Rohm64293Chip::start(uint8_t) {
    if (nak_) return false;
    catch_up();
    pending_.clear();
    read_index_ = 0;
    return true;
}

bool Rohm64293Chip::write(uint8_t byte) {
    pending_.push_back(byte);
    return true;
}

uint8_t Rohm64293Chip::read() {
    const uint8_t b = read_index_ == 0 ? kIdFirst : read_index_ == 1 ? id_second_ : 0;
    ++read_index_;
    return b;
}

void Rohm64293Chip::stop() {
    // A lone byte is logged apart and changes no state; longer transactions are taken in pairs,
    // and an odd last byte is dropped.
    if (pending_.size() == 1) bytes_.push_back(pending_[0]);
    for (size_t i = 0; i + 1 < pending_.size(); i += 2) take(static_cast<uint16_t>(pending_[i] << 8 | pending_[i + 1]));
    pending_.clear();
}

void Rohm64293Chip::take(uint16_t w) {
    words_.push_back(w);
    // Bit 10 lies outside the mask: 0xD600 gives code 512 with slew set.
    if ((w & 0xF800) == 0xD000) {
        code_ = w & 0x3FF;
        slew_ = (w & 0x0400) != 0;
    } else if ((w & 0xF800) == 0xD800) {
        reference_ = w & 0x7FF;
    } else if ((w & 0xF000) == 0x5000) {
        state_ = State::kStandby;
    } else if ((w & 0xF007) == 0xE002) {
        resonance_ = (w >> 3) & 0x1FF;
    } else if (w == 0xF821) {
        state_ = State::kAwake;
    }
    drive_plant();
}

// The plant takes its drive in the AD5844's current steps.
void Rohm64293Chip::drive_plant() {
    // A code received before the wake word is kept and takes effect when that word arrives.
    if (state_ != State::kAwake) {
        plant_.set_drive(0);
        return;
    }
    // The cast to int lets codes below 512 give a negative current: code 0 is about -60 mA.
    const double ma = (static_cast<int>(code_) - kZeroCurrentCode) / kCodesPerMa;
    plant_.set_drive(static_cast<int>(std::lround(ma / LensPlant::kMaPerCode)));
}

std::vector<uint16_t> Rohm64293Chip::drive_codes() const {
    std::vector<uint16_t> out;
    for (uint16_t w : words_)
        if ((w & 0xF800) == 0xD000) out.push_back(w & 0x3FF);
    return out;
}

}  // namespace sim
