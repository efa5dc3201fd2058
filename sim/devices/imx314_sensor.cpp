/*
 * Models a sensor whose register writes start and stop a frame timer and move a window over the
 * module memory. The constructor sets the identity and installs the write hook; lane rate, period
 * and frame contents are computed from the registers when asked for. Transfers are refused and
 * left uncounted while the part is unpowered.
 */
#include "sim/devices/imx314_sensor.h"

#include <algorithm>

namespace sim {

Imx314Sensor::Imx314Sensor(Clock& clock)
    : frames_(
          clock, [this] { return period_ns(); }, [this](uint32_t n) { send(n); }) {
    set_identity(0x03, 0x14);
    set_die(0x03, 0x10);
    set_revision(1, 16, 0x20);
    set_on_write([this](uint16_t r, uint8_t value) {
        if (r == kModeSelect) frames_.set(value == 1 && powered_);
        if (r == kNvmEnable) enabled_ = value == 1;
        // The window must be enabled before a page is selected; an earlier selection loads nothing
        // and isn't recorded. Handling for any other register belongs above this return.
        if (r != kNvmPage || !enabled_) return;
        pages_.push_back(value);
        // A page past the image reads 0.
        for (uint32_t i = 0; i < kPageBytes; ++i) {
            // Page 33 starts at byte 2112 and is the last inside the 2176-byte image.
            const size_t at = size_t{value} * kPageBytes + i;
            set_reg(static_cast<uint16_t>(kNvmWindow + i), at < nvm_.size() ? nvm_[at] : 0);
        }
    });
}

Imx314Sensor::~Imx314Sensor() { frames_.stop(); }

uint64_t Imx314Sensor::lane_rate() const {
    const uint32_t divider = reg(kPllDivider);
    // Multiplier 100 over divider 2 gives 12 MHz x 100 / 2 = 600 MHz; a zero divider gives 0.
    return divider ? uint64_t{kInputClockHz} * word(kPllMultiplier) / divider : 0;
}

uint64_t Imx314Sensor::period_ns() const {
    return uint64_t{word(kFrameLength)} * word(kLineLength) * 1000000000ull / kPixelClockHz;
}

void Imx314Sensor::send(uint32_t number) {
    const Frame f{number, word(kOutputWidth), word(kOutputHeight), word(kLineLength) * 1000000000ull / kPixelClockHz};
    if (on_frame_) on_frame_(f);
}

void Imx314Sensor::set_identity(uint8_t high, uint8_t low) {
    set_reg(0x0000, high);
    set_reg(0x0001, low);
}

void Imx314Sensor::set_die(uint8_t high, uint8_t low) {
    set_reg(0xD400, high);
    set_reg(0xD401, low);
}

void Imx314Sensor::set_revision(uint8_t revision, uint8_t fab, uint8_t chip_version) {
    set_reg(0x0008, revision);
    set_reg(0x1007, fab);
    set_reg(0x0002, chip_version);
}

void Imx314Sensor::set_nvm(const std::vector<uint8_t>& image) {
    std::fill(nvm_.begin(), nvm_.end(), 0);
    std::copy_n(image.begin(), std::min(image.size(), nvm_.size()), nvm_.begin());
}

bool Imx314Sensor::start(uint8_t address_byte) {
    if (!powered_) return false;
    ++transfers_;
    return SmbusRegisterFile16::start(address_byte);
}

}  // namespace sim
