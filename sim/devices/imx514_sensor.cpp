#include "sim/devices/imx514_sensor.h"

#include <algorithm>

#include "sim/devices/lpdp_aux_window.h"

namespace sim {

using namespace imx514;

Imx514Sensor::Imx514Sensor(Clock& clock) : clock_(clock) {
    set_identity({0x05, 0x14, 0, 0, 0, 0, 0, 0});
    set_fuses(4, 0x09, 0x00);
    set_temperature_raw(0x0400);
    set_on_write([this](uint16_t r, uint8_t v) { written(r, v); });
    set_on_read([this](uint16_t r, uint8_t& v) {
        if (r >= kUniqueId && r < kUniqueId + uid_.size()) {
            v = clock_running_ ? uid_[r - kUniqueId] : 0;
            return true;
        }
        if (r >= kBootState && r < kBootState + 4) {
            v = static_cast<uint8_t>(state_ >> (8 * (3 - (r - kBootState))));
            return true;
        }
        if (nvm_open_ && r >= kNvmData && r < kNvmData + 64) {
            const size_t at = size_t{reg(kNvmPage)} * 64 + (r - kNvmData);
            if (r == kNvmData) ++page_reads_;
            v = at < nvm_.size() ? nvm_[at] : 0;
            return true;
        }
        if (r >= kSensorKey && r < kSensorKey + key_.size()) {
            const bool booted = provisioned_ && (state_ & kBootedProvisioned) == kBootedProvisioned;
            v = booted ? key_[r - kSensorKey] : 0;
            return true;
        }
        return false;
    });
}

void Imx514Sensor::set_provisioned(const std::array<uint8_t, 64>& expected, const std::array<uint8_t, 128>& key) {
    provisioned_ = true;
    expected_key_ = expected;
    key_ = key;
}

Imx514Sensor::~Imx514Sensor() = default;

void Imx514Sensor::set_nvm(const std::vector<uint8_t>& image) {
    std::fill(nvm_.begin(), nvm_.end(), 0);
    std::copy_n(image.begin(), std::min<size_t>(image.size(), nvm_.size()), nvm_.begin());
}

void Imx514Sensor::set_powered(bool on) {
    if (powered_ && !on) {
        frames_.stop();
        if (link_) link_->train(SerialLinkReceiver::Phase::Idle, link_lanes(), link_rate_hz());
        set_reg(kLinkState, 0);
        set_reg(kAuxReady, 0);
        clock_running_ = false;
        set_reg(kModeSelect, 0);
        state_ = 0;
        cert_writes_ = 0;
        nvm_open_ = false;
        set_reg(kNvmStatus, 0);
        key_block_.clear();
    }
    powered_ = on;
}

void Imx514Sensor::set_identity(const std::array<uint8_t, 8>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) set_reg(static_cast<uint16_t>(kIdentity + i), bytes[i]);
}

void Imx514Sensor::set_fuses(uint8_t fuse, uint8_t frev0, uint8_t frev1) {
    set_reg(kFuseType, fuse);
    set_reg(kFrev0, frev0);
    set_reg(kFrev1, frev1);
}

void Imx514Sensor::set_temperature_raw(uint16_t raw) {
    set_reg(kTemperature, static_cast<uint8_t>(raw >> 8));
    set_reg(static_cast<uint16_t>(kTemperature + 1), static_cast<uint8_t>(raw));
}

bool Imx514Sensor::start(uint8_t address_byte) {
    if (!powered_) return false;
    return SmbusRegisterFile16::start(address_byte);
}

void Imx514Sensor::written(uint16_t r, uint8_t v) {
    log_.emplace_back(r, v);
    if (r == kModeSelect) (v & 1) ? begin_frames() : frames_.stop();
    if (r == kTrainingPhase) phase(v);
    if (r == kNvmControl && v == 1) {
        nvm_open_ = true;
        set_reg(kNvmStatus, 1);
    }
    if (r == kAuxRequest && (v & 0xC0) == 0x80)
        lpdp_aux::answer(*this, v, [this](uint32_t a) { return link_->dpcd_read(a); });
    if (r == kAuxRequest && (v & 0xC0) == 0xC0) aux_write(v);
    // The start list after the enable list: the part trains over AUX.
    if (r == kLinkEcho && v == 1 && reg(kLinkReset) == 1 && reg(kTrainingStart) == 1) {
        const bool aux = link_ && link_->aux_connected();
        set_reg(kAuxReady, aux ? 1 : 0);
        const bool locked = aux && train(SerialLinkReceiver::Phase::Equalised);
        set_reg(kLinkError, locked ? 0 : 1);
        set_reg(kLinkState, locked ? 'M' : 'L');
    }
    // The key block runs 0x1240 to 0x127F in order; anything else between
    // them starts it again.
    if (r == kKeyBlock) key_block_.clear();
    if (size_t{r} == kKeyBlock + key_block_.size() && key_block_.size() < expected_key_.size()) {
        key_block_.push_back(v);
    } else if (r != kClockApply && r != kClockStart) {
        key_block_.clear();
    }
    if (r >= 0x1200 && r < 0x3000 && r != kClockStart && r != kClockApply) ++cert_writes_;
    if (r == kClockStart) closing_pair();
}

// The clock starts once its rate (12 MHz) and both apply bits are in; the
// same pair closes a certificate and, on a provisioned part, the key block.
void Imx514Sensor::closing_pair() {
    if (reg(kClockStart) == 1 && reg(kClockApply) == 1) {
        if (!clock_running_) clock_running_ = reg(kClockFreq) == 0x0C && reg(kClockFreqLow) == 0;
        const bool certified = clock_running_ && cert_writes_ >= kCertificateBody;
        const bool keyed = std::equal(expected_key_.begin(), expected_key_.end(), key_block_.begin(), key_block_.end());
        if (certified && !provisioned_) state_ |= kBootedPlain;
        if (certified && provisioned_ && keyed) state_ |= kBootedProvisioned;
    }
    key_block_.clear();
}

// A write's bytes go from the data window into the DPCD; its status
// lands where they were (0x05F0-0x05F2).
void Imx514Sensor::aux_write(uint8_t v) {
    const bool ready = reg(kAuxReady) != 0 && link_;
    if (ready) {
        const uint32_t address = (uint32_t{reg(0x05E0)} & 0x0F) << 16 | uint32_t{reg(0x05E1)} << 8 | reg(0x05E2);
        for (unsigned i = 0; i <= (v & 0x0Fu); ++i)
            link_->dpcd_write(address + i, reg(static_cast<uint16_t>(0x05F0 + i)));
    }
    set_reg(0x05F0, ready ? 1 : 2);
    set_reg(0x05F1, 0);
    set_reg(0x05F2, 0);
}

bool Imx514Sensor::train(SerialLinkReceiver::Phase p) {
    if (!link_) return true;
    return link_->train(p, link_lanes(), link_rate_hz());
}

// 3 clock recovery, 2 equalisation, 0 the end: the state tells whether
// every lane locked.
void Imx514Sensor::phase(uint8_t v) {
    if (v == 3) train(SerialLinkReceiver::Phase::ClockRecovery);
    if (v == 2) phase_locked_ = train(SerialLinkReceiver::Phase::Equalised);
    if (v == 0 && reg(kTrainingStart) == 0x20) {
        set_reg(kLinkError, phase_locked_ ? 0 : 1);
        set_reg(kLinkState, phase_locked_ ? 'M' : 'L');
    }
    if (v == 7) phase_locked_ = false;
}

// An unbooted part runs no frames.
void Imx514Sensor::begin_frames() {
    const uint32_t booted = provisioned_ ? kBootedProvisioned : kBootedPlain;
    if ((state_ & booted) == booted) frames_.start();
}

}  // namespace sim
