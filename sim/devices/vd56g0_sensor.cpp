#include "sim/devices/vd56g0_sensor.h"

namespace sim {

namespace {
constexpr uint16_t kSystemStatus = 0x00A7, kBootHigh = 0x00A8, kBootLow = 0x00A9, kKeyStatus = 0x00B8,
                   kTempStart = 0x0101, kTemperature = 0x00B0, kCertWindow = 0x0900, kNvmWindow = 0x0310,
                   kG2TempStart = 0x0201, kG2Temperature = 0x005A, kG2NvmStatus = 0x003B, kG2NvmWindow = 0x0400;
}  // namespace

Vd56g0Sensor::Vd56g0Sensor() {
    set_identity(0x5060, 0x0B, 0x00);
    set_reg(kSystemStatus, 1);
    set_reg(kState, kNotClocked);
    set_on_write([this](uint16_t r, uint8_t v) {
        if (g2_) {
            if (r == kG2BootCmd) g2_boot_command(v);
            if (r == kG2StreamCmd) stream_command(v);
            if (r == kG2TempStart && v == 2) {
                // Half degrees in ten bits to signed quarter degrees.
                const int q = 2 * (temperature_ & 0x200 ? static_cast<int>(temperature_) - 0x400
                                                        : static_cast<int>(temperature_));
                set_reg(kG2Temperature, static_cast<uint8_t>(static_cast<uint16_t>(q) >> 8));
                set_reg(kG2Temperature + 1, static_cast<uint8_t>(q));
            }
            return;
        }
        if (r == kBootCmd) boot_command(v);
        if (r == kStreamCmd) stream_command(v);
        if (r == kTempStart && v == 2) {
            set_reg(kTemperature, static_cast<uint8_t>(temperature_ >> 8));
            set_reg(kTemperature + 1, static_cast<uint8_t>(temperature_));
        }
    });
    set_on_read([this](uint16_t r, uint8_t& value) {
        const bool ready = !nvm_stuck_ && state() >= kStandby && state() != kHalted;
        if (g2_ && r == kG2NvmStatus) {
            value = static_cast<uint8_t>(reg(kG2NvmStatus) | (ready ? 4 : 0));
            return true;
        }
        if (g2_ || r != 0x00B2) return false;
        value = ready ? 4 : 0;
        return true;
    });
}

void Vd56g0Sensor::set_nvm(const uint8_t* bytes, size_t n) {
    nvm_.assign(bytes, bytes + (n < 1024 ? n : 1024));
    place_nvm();
}

void Vd56g0Sensor::place_nvm() {
    const uint16_t window = g2_ ? kG2NvmWindow : kNvmWindow;
    for (size_t i = 0; i < nvm_.size(); ++i) set_reg(static_cast<uint16_t>(window + i), nvm_[i]);
}

void Vd56g0Sensor::set_identity(uint16_t device, uint8_t major, uint8_t minor) {
    set_reg(0x0000, static_cast<uint8_t>(device >> 8));
    set_reg(0x0001, static_cast<uint8_t>(device));
    set_reg(0x0002, major);
    set_reg(0x0003, minor);
    const bool g2 = device == 0x5062 && major == 0x0B;
    if (g2 != g2_) {
        g2_ = g2;
        set_state(kNotClocked);
        place_nvm();
    }
}

// The successor's boot: the same bookkeeping on its own command codes.
void Vd56g0Sensor::g2_boot_command(uint8_t v) {
    ++commands_[v];
    switch (v) {
        case 0x01:
            if (state() < kClocked) set_state(kClocked);
            break;
        case 0x02:  // a DER sequence with a one- or two-byte length
            certificate_ = reg(kCertWindow) == 0x30 && (reg(kCertWindow + 1) == 0x81 || reg(kCertWindow + 1) == 0x82);
            break;
        case 0x04: patch_ = certificate_; break;
        case 0x80:
            if (patch_ && state() == kClocked) set_state(kStandby);
            break;
        default: break;
    }
}

void Vd56g0Sensor::set_provisioned(bool on) {
    set_reg(kSystemStatus, static_cast<uint8_t>(on ? (reg(kSystemStatus) | 8) : (reg(kSystemStatus) & ~8)));
}

unsigned Vd56g0Sensor::boot_commands(uint8_t value) const { return commands_[value]; }

void Vd56g0Sensor::boot_command(uint8_t v) {
    ++commands_[v];
    const uint8_t s = state();
    switch (v) {
        case 0x01:
            if (s < kClocked) set_state(kClocked);
            break;
        case 0x04:
            certificate_ = reg(kCertWindow) == 0x30 && reg(kCertWindow + 1) == 0x81;
            if (certificate_) set_reg(kBootLow, reg(kBootLow) | 0x02);
            break;
        case 0x08:
            patch_ = certificate_;
            if (patch_) {
                set_reg(kBootHigh, reg(kBootHigh) | 0x7B);
                set_reg(kBootLow, reg(kBootLow) | 0x7E);
            }
            break;
        case 0x10: key_started_ = true; break;
        case 0x20:
            if (key_started_) set_reg(kKeyStatus, reg(kKeyStatus) | 0x04);
            break;
        case 0x40:
            set_reg(kKeyStatus, reg(kKeyStatus) | 0x10);
            set_reg(kBootLow, reg(kBootLow) | 0x10);
            break;
        case 0x80:
            if (patch_ && s == kClocked) set_state(kStandby);
            break;
        default: break;
    }
}

void Vd56g0Sensor::stream_command(uint8_t v) {
    const uint8_t s = state();
    if (v == 0x10 && !g2_) {
        set_reg(kStreamCmd, nonce_stuck_ ? 0x10 : 0x00);
        return;
    }
    if ((v == 2 || (v == 4 && !g2_)) && s == kStandby) {
        set_state(kStreaming);
        authenticated_ = v == 4;
        ++starts_;
        if (on_stream_) on_stream_(true);
    } else if (v == 1 && s == kStreaming) {
        set_state(kStandby);
        if (on_stream_) on_stream_(false);
    }
}

bool Vd56g0Sensor::start(uint8_t address_byte) {
    if (!powered_) return false;
    ++transfers_;
    return SmbusRegisterFile16::start(address_byte);
}

}  // namespace sim
