/*
 * Models the chip's two bus targets around one lens plant: the register side assembles 16-bit
 * values and sets the drive, while the port side sends a position block or collects frames. Time
 * is lazy: each accepted start runs catch_up, so the plant has moved under the old drive before
 * data bytes can change it. The register pointer outlives a stop, so a later read carries on from
 * it.
 */
#include "sim/devices/ad5844_chip.h"

#include <algorithm>
#include <cmath>

namespace sim {

Ad5844Chip::Ad5844Chip(Clock& clock, LensPlant& plant, bool strap)
    : clock_(clock), plant_(plant), strap_(strap), last_tick_(clock.now()) {
    regs_[kId] = kIdentity;
    regs_[kRevision] = 0x0002;
    plant_.set_drive(0);
    plant_.advance(0);
}

uint16_t Ad5844Chip::reg(uint8_t r) const {
    auto it = regs_.find(r);
    return it == regs_.end() ? 0 : it->second;
}

// Elapsed ticks count under the drive set so far, so this must run before a drive change or a Hall
// reading. 500 ticks at 1000 Hz advance the plant by 0.5 s.
void Ad5844Chip::catch_up() {
    const uint64_t now = clock_.now();
    if (now > last_tick_)
        plant_.advance(static_cast<double>(now - last_tick_) / static_cast<double>(clock_.frequency_hz()));
    last_tick_ = now;
}

void Ad5844Chip::store(uint8_t r, uint16_t v) {
    writes_.emplace_back(r, v);
    if (r == kId || r == kRevision) return;  // read-only; 0x00 takes the group-end word
    regs_[r] = v;
    // Either register recomputes the drive, so code and control may arrive in either order. Code
    // 0x3FF gives 1023, 0x400 gives -1024 and 0x7FF gives -1.
    if (r == kAfCode || r == kControl) {
        const uint16_t code = reg(kAfCode) & 0x7FF;
        const int signed_code = code & 0x400 ? static_cast<int>(code) - 0x800 : code;
        plant_.set_drive(active() ? signed_code : 0);
    }
}

void Ad5844Chip::set_hall_stuck(bool on) {
    catch_up();
    stuck_ = on;
    stuck_hall_ = plant_.hall();
}

// −1, 0 or +1 code (a quarter, a half, a quarter), from a fixed sequence.
int Ad5844Chip::hall_noise() {
    noise_ ^= noise_ << 13, noise_ ^= noise_ >> 17, noise_ ^= noise_ << 5;
    const uint32_t two = noise_ & 3;
    return two == 0 ? -1 : two == 3 ? 1 : 0;
}

void Ad5844Chip::set_thermal_shutdown(bool on) {
    regs_[kStatus] = static_cast<uint16_t>(on ? reg(kStatus) | 0x40 : reg(kStatus) & ~0x40u);
}

std::vector<uint8_t> Ad5844Chip::block() {
    catch_up();
    std::vector<uint8_t> b(kBlockBytes, 0);
    // Two 12-bit values share three bytes: x = 0x123 and y = 0x456 go out as 12 34 56.
    const uint16_t x = static_cast<uint16_t>(ois_hall_[0] & 0xFFF), y = static_cast<uint16_t>(ois_hall_[1] & 0xFFF);
    b[0] = static_cast<uint8_t>(x >> 4);
    b[1] = static_cast<uint8_t>((x & 0xF) << 4 | (y >> 8));
    b[2] = static_cast<uint8_t>(y);
    const int16_t hall = stuck_ ? stuck_hall_ : plant_.hall();
    const uint16_t held = static_cast<uint16_t>(stuck_value_ & 0xFFF);
    // Both Hall channels see the lens (each with its own code of noise when
    // asked for), but one held.
    const auto seen = [&] { return static_cast<uint16_t>((stuck_ || !noisy_ ? hall : hall + hall_noise()) & 0xFFF); };
    // Both readings are taken before a held channel replaces one, so holding a channel does not
    // shift the noise sequence.
    const uint16_t sa = seen(), sb = seen();
    const uint16_t a = stuck_channel_ == 0 ? held : sa, bb = stuck_channel_ == 1 ? held : sb;
    b[3] = static_cast<uint8_t>(a >> 4);
    b[4] = static_cast<uint8_t>((a & 0xF) << 4 | (bb >> 8));
    b[5] = static_cast<uint8_t>(bb);
    // At 35 degrees this is 1569 + 200.2, rounded to 1769 (0x6E9): bytes 0x06, 0xE9.
    const long code = std::clamp(std::lround(0x621 + celsius_ * 5.72), 0L, 0xFFFL);
    b[7] = static_cast<uint8_t>(code >> 8);
    b[8] = static_cast<uint8_t>(code);
    return b;
}

bool Ad5844Chip::start(uint8_t address_byte) {
    ++starts_;
    if (nak_) return false;
    catch_up();
    reading_ = address_byte & 1;
    high_ = true;
    // A read start keeps the pointer that an earlier write left.
    if (!reading_) have_pointer_ = false;
    return true;
}

bool Ad5844Chip::write(uint8_t byte) {
    if (!have_pointer_) {
        if (!answered(byte)) return false;
        pointer_ = byte;
        have_pointer_ = true;
        return true;
    }
    if (high_) {
        high_byte_ = byte;
        high_ = false;
        return true;
    }
    // A register changes only once its low byte arrives; a stop after the high byte drops that
    // half.
    store(pointer_, static_cast<uint16_t>(high_byte_ << 8 | byte));
    high_ = true;
    ++pointer_;
    return true;
}

uint8_t Ad5844Chip::read() {
    const uint16_t v = reg(pointer_);
    if (high_) {
        high_ = false;
        return static_cast<uint8_t>(v >> 8);
    }
    high_ = true;
    ++pointer_;
    return static_cast<uint8_t>(v);
}

void Ad5844Chip::stop() { high_ = true; }

bool Ad5844Chip::Port::start(uint8_t address_byte) {
    if (chip.nak_) return false;
    if (address_byte & 1) {
        // The block is fixed here, so one read's bytes all belong to the same instant.
        sending = chip.block();
        at = 0;
        ++reads;
    } else {
        chip.catch_up();
        frame.clear();
    }
    return true;
}

bool Ad5844Chip::Port::write(uint8_t byte) {
    frame.push_back(byte);
    // A fourth byte is refused but still recorded in the frame.
    return frame.size() <= 3;
}

uint8_t Ad5844Chip::Port::read() { return at < sending.size() ? sending[at++] : 0xFF; }

void Ad5844Chip::Port::stop() {
    if (!frame.empty()) frames.push_back(frame);
    frame.clear();
}

}  // namespace sim
