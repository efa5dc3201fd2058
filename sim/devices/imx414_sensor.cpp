/*
 * Answers a driver's register traffic: start() and write() follow the bus bytes to track the
 * register being written, written() acts on the values, and a read hook serves the NVM window from
 * nvm_. Several steps depend on earlier ones: the training start must precede the link echo, the
 * NVM control write must precede window reads, and the key range must be written before 0x1113.
 * Losing power resets that progress.
 */
#include "sim/devices/imx414_sensor.h"

#include <algorithm>

#include "sim/devices/lpdp_aux_window.h"

namespace sim {

using namespace imx414;

static_assert(kAuxAddress == lpdp_aux::kAddress && kAuxRequest == lpdp_aux::kRequest &&
              kAuxStatus == lpdp_aux::kStatus && kAuxReady == lpdp_aux::kReady && kAuxData == lpdp_aux::kData);

namespace {

constexpr uint32_t kDpcdLaneStatus = 0x00202;

}  // namespace

Imx414Sensor::Imx414Sensor(Clock& clock) : clock_(clock) {
    set_identity({0x04, 0x14, 0, 0, 0, 0, 0, 0});
    set_temperature_raw(0x0400);
    dpcd_ = [this](uint32_t address) -> uint8_t { return address == kDpcdLaneStatus && trained_ ? 0x77 : 0; };
    // The unique id sits right behind the image, at bytes 5120 to 5135.
    nvm_.assign(kNvmImageBytes + kUniqueIdBytes, 0);
    set_on_write([this](uint16_t r, uint8_t v) { written(r, v); });
    // Claims only the 64 window bytes, and only once the NVM is open. Page 80 starts at 80 x 64 =
    // 5120, so it shows the unique id first, then zeros. A page read is counted at the window's
    // first byte, so reading on through the page adds no more.
    set_on_read([this](uint16_t r, uint8_t& v) {
        if (!nvm_open_ || r < kNvmData || r >= kNvmData + 64) return false;
        const size_t at = size_t{reg(kNvmPage)} * 64 + (r - kNvmData);
        if (r == kNvmData) ++page_reads_;
        v = at < nvm_.size() ? nvm_[at] : 0;
        return true;
    });
}

// Only the image part is cleared and filled, so the unique id survives a new image.
void Imx414Sensor::set_nvm(const std::vector<uint8_t>& image) {
    std::fill(nvm_.begin(), nvm_.begin() + kNvmImageBytes, 0);
    std::copy_n(image.begin(), std::min<size_t>(image.size(), kNvmImageBytes), nvm_.begin());
}

void Imx414Sensor::set_provisioned(const std::array<uint8_t, 128>& key) {
    provisioned_ = true;
    key_ = key;
}

// Call this after set_identity(), whose eight bytes from 0xFFC7 to 0xFFCE cover both reference
// bytes.
void Imx414Sensor::set_es2(uint8_t fuse, uint8_t frev0, uint8_t frev1) {
    es2_ = true;
    set_reg(kIdentity + 7, 1);
    set_reg(kEs2FuseType, fuse);
    set_reg(kEs2Frev0, frev0);
    set_reg(kEs2Frev1, frev1);
}

uint64_t Imx414Sensor::state() const { return uint64_t{reg(0x3015)} << 8 | reg(0x3016); }

void Imx414Sensor::set_unique_id(const std::array<uint8_t, 16>& id) {
    std::copy(id.begin(), id.end(), nvm_.begin() + kNvmImageBytes);
}

Imx414Sensor::~Imx414Sensor() = default;

// Power-off drops link, NVM and key progress, but the NVM contents, key and sample settings stay
// for the next power-up.
void Imx414Sensor::set_powered(bool on) {
    powered_ = on;
    if (!on) {
        frames_.stop();
        training_ = trained_ = nvm_open_ = false;
        key_writes_ = 0;
        cert_writes_ = 0;
        set_reg(0x3015, 0);
        set_reg(0x3016, 0);
        set_reg(kNvmStatus, 0);
        set_reg(kAuxReady, 0);
    }
}

void Imx414Sensor::set_identity(const std::array<uint8_t, 8>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) set_reg(static_cast<uint16_t>(kIdentity + i), bytes[i]);
}

void Imx414Sensor::set_temperature_raw(uint16_t raw) {
    set_reg(kTempValue, static_cast<uint8_t>(raw >> 8));
    set_reg(kTempValue + 1, static_cast<uint8_t>(raw));
}

bool Imx414Sensor::start(uint8_t address_byte) {
    if (!powered_) return false;
    // Each start makes the next two bytes a register address again.
    bytes_in_ = 0;
    return SmbusRegisterFile16::start(address_byte);
}

// Bytes 0x01 then 0x49 make pointer_ 0x0149; each data byte after them moves it on by one. A byte
// for the refused register returns false before the register file sees it.
bool Imx414Sensor::write(uint8_t byte) {
    if (bytes_in_ < 2) {
        pointer_ = static_cast<uint16_t>(bytes_in_ == 0 ? byte << 8 : (pointer_ & 0xFF00) | byte);
    } else if (pointer_++ == refused_) {
        return false;
    }
    ++bytes_in_;
    return SmbusRegisterFile16::write(byte);
}

void Imx414Sensor::written(uint16_t r, uint8_t v) {
    log_.emplace_back(r, v);
    switch (r) {
        case kModeSelect: v & 1 ? frames_.start() : frames_.stop(); break;
        case kTrainingStart: training_ = v == 1; break;
        case kLinkEcho:
            // The start list's second write: the link comes up and the AUX
            // channel with it; the lanes agree only after a training list.
            if (v == 1 && reg(kLinkReset) == 1) {
                set_reg(kAuxReady, 1);
                // Takes the last training start value, so an echo without one leaves the lanes
                // untrained though AUX is ready.
                trained_ = training_;
            }
            break;
        case kAuxRequest: aux_request(v); break;
        // Does its work only with 0x0C already in 0x1210. The result is 0x213, with the 128 key
        // bytes at 0x1380, if the part is provisioned and at least 64 key writes came before;
        // otherwise 0x210.
        case 0x1113:
            if (v == 1 && reg(0x1210) == 0x0C) {
                uint16_t word = 0x210;
                if (provisioned_ && key_writes_ >= 64) {
                    word = 0x213;
                    for (size_t i = 0; i < key_.size(); ++i) set_reg(static_cast<uint16_t>(0x1380 + i), key_[i]);
                }
                set_reg(0x3015, static_cast<uint8_t>(word >> 8));
                set_reg(0x3016, static_cast<uint8_t>(word));
                if (es2_)
                    for (uint16_t i = 0; i < 16; ++i)
                        set_reg(static_cast<uint16_t>(kEs2UniqueId + i), nvm_[kNvmImageBytes + i]);
            }
            // Cleared even when the condition above fails, so the key range must be written again
            // before another try.
            key_writes_ = 0;
            break;
        case kNvmControl:
            if (v == 1) {
                nvm_open_ = true;
                // A stuck NVM never reports ready, though its window is open.
                set_reg(kNvmStatus, nvm_stuck_ ? 0 : 1);
            }
            break;
        default:
            // Counts writes, not distinct registers; this range lies inside the next, so such a
            // write raises both counters.
            if (r >= 0x1240 && r < 0x1280) ++key_writes_;
            if (r >= 0x1200 && r < 0x2870) ++cert_writes_;
            break;
    }
}

void Imx414Sensor::aux_request(uint8_t v) {
    ++aux_requests_;
    lpdp_aux::answer(*this, v, dpcd_);
}

}  // namespace sim
