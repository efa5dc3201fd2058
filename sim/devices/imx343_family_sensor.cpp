/*
 * Models one of several related sensors from a part record. Writes reach written(), which logs
 * them and passes them on to streaming, link training, the pixel clock, temperature, memory pages
 * and AUX requests. The link comes up either through start_list(), which trains in one step, or
 * through phase(), which follows the steps one by one; both leave the outcome in trained_ and the
 * link registers. SensorFrameTimer paces the frames, and its callback adds the exposure, gain and
 * side-band settings as the registers stand at that moment.
 */
#include "sim/devices/imx343_family_sensor.h"

#include <algorithm>
#include <string>

#include "sim/devices/lpdp_aux_window.h"
#include "sim/devices/lpdp_link_regs.h"

namespace sim {

using namespace imx343;

const Imx343FamilySensor::Part* Imx343FamilySensor::part_named(const std::string& name) {
    if (name == kImx353.name) return &kImx353;
    if (name == kImx356.name) return &kImx356;
    if (name == kImx372.name) return &kImx372;
    if (name == kImx503.name) return &kImx503;
    if (name == kImx356A.name) return &kImx356A;
    return nullptr;
}

Imx343FamilySensor::Imx343FamilySensor(Clock& clock, const Part& part)
    : part_(part),
      pixel_clock_(part.pixel_clock_hz),
      nvm_(part.nvm_bytes, 0),
      frames_(clock, *this, {kFrameLength, kLineLength, kFrameCount}, part.pixel_clock_hz) {
    set_reg(kIdentity, part.maker);
    set_reg(kIdentity + 1, part.letter);
    set_reg(kChipVersion, part.chip_version);
    set_reg(kRevision, part.revision);
    set_on_write([this](uint16_t r, uint8_t v) { written(r, v); });
    // The optical-black averages: 16 overall, 15-18 by colour.
    set_reg(0x0401, 16);
    for (uint16_t i = 0; i < 4; ++i) set_reg(static_cast<uint16_t>(0x0405 + 2 * i), static_cast<uint8_t>(15 + i));
    // The default reader looks at link_ on every call, so a port attached later is picked up.
    // set_dpcd() replaces this function whole, and AUX reads then no longer reach the port, while
    // aux_write() still prefers it.
    dpcd_ = [this](uint32_t address) -> uint8_t {
        if (link_) return link_->dpcd_read(address & 0xFFFFF);
        return address == 0x00202 && trained_ ? 0x77 : 0;
    };
    frames_.set_on_frame([this](const SensorFrameTimer::Frame& t) {
        if (!on_frame_) return;
        on_frame_({t.number, t.frame_lines, t.line_pixels, t.period_ns, triple(kCoarseTime), reg(kAnalogGain),
                   reg(kDigitalGain), side_band()});
    });
}

Imx343FamilySensor::SideBand Imx343FamilySensor::side_band() const {
    constexpr uint16_t kPdOut = 0x0169, kLumaOut = 0x0254, kFormat = 0x0255, kScale = 0x02A4, kRegion = 0x0258;
    constexpr uint16_t kInterleave = 0x05B2;
    constexpr uint32_t kPacket = 384, kHeader = 16;
    SideBand b;
    const bool imx503 = part_.maker == 0x05 && part_.letter == 0x03;
    if (!imx503 || reg(kPdOut) != 1 || reg(kLumaOut) != 0) return b;
    const uint32_t left = word(kRegion), top = word(kRegion + 2), right = word(kRegion + 4), bottom = word(kRegion + 6);
    const uint32_t scale = reg(kScale) > 4 ? 4 : reg(kScale);
    if (right < left || bottom < top) return b;
    // For columns 0-4031 and rows 0-3023 at scale 0 the band is 2016 x 1512. A RAW12 line then
    // takes 2016 x 12 / 8 = 3024 bytes, padded to 3072.
    b.width = (right - left + 1) / (2u << scale);
    b.height = (bottom - top + 1) / 2;
    b.line_bytes = (b.width * (reg(kFormat) == 0 ? 12 : 10) + 7) / 8;
    b.padded = (b.line_bytes + 63) / 64 * 64;
    b.interleave_named = word(kInterleave) == b.padded;
    const uint32_t data = b.padded * b.height * 2;
    if (!data) return b;
    b.packets = (data + kPacket - 1) / kPacket;
    // Taking 1 off before the remainder and adding it back makes an exactly full last packet count
    // as 384, not 0. With 512 data bytes there are 2 packets and the last holds 128, rounded to
    // 132 and then 144, so bytes is 384 + 144 = 528 and with_headers 560.
    const uint32_t last = (data - 1) % kPacket + 1;
    b.bytes = (b.packets - 1) * kPacket + ((last + 11) / 12 * 12 + 15) / 16 * 16;
    b.with_headers = b.bytes + kHeader * b.packets;
    return b;
}

void Imx343FamilySensor::set_nvm(const std::vector<uint8_t>& image) {
    std::fill(nvm_.begin(), nvm_.end(), 0);
    std::copy_n(image.begin(), std::min(image.size(), nvm_.size()), nvm_.begin());
    const bool imx503 = part_.maker == 0x05 && part_.letter == 0x03;
    // The defect list is read from the padded copy, so it matches what the page window shows.
    defects_ = imx503 ? imx503::module_defects(nvm_) : std::vector<DefectPixel>{};
}

void Imx343FamilySensor::paint_defects(std::vector<uint16_t>& pixels, uint32_t width, uint32_t height) const {
    // With a first row of 40, a defect in row 100 lands in output row 60. The row is compared with
    // the first before subtracting, since the unsigned difference would wrap. A buffer smaller
    // than the frame is left untouched.
    const uint32_t first = word(kReadoutStart);
    if (pixels.size() < size_t{width} * height) return;
    for (const DefectPixel& d : defects_)
        if (d.row >= first && d.row - first < height && d.column < width && (d.row - first || d.column))
            pixels[size_t{d.row - first} * width + d.column] = kStuckCode;
}

void Imx343FamilySensor::set_powered(bool on) {
    powered_ = on;
    if (on) return;
    frames_.stop();
    link_down();
    // With the ready flag down, AUX writes are turned away until a start list raises it again.
    set_reg(lpdp_aux::kReady, 0);
}

void Imx343FamilySensor::link_down() {
    // The receiver goes idle with the lane count it was trained on, so this comes before lanes_
    // returns to the wired count.
    if (trained_ && link_) link_->train(SerialLinkReceiver::Phase::Idle, lanes_, link_rate_hz());
    trained_ = false;
    lanes_ = wired_lanes_;
}

// The phases of a fast training on the lanes the lane setting names.
void Imx343FamilySensor::phase(uint8_t v) {
    if (v == 3) {
        lanes_ = reg(lpdp_link::kLaneSetting) & lpdp_link::kLaneMask;
        if (lanes_ == 0 || lanes_ > 4) lanes_ = wired_lanes_;
        if (link_) link_->train(SerialLinkReceiver::Phase::ClockRecovery, lanes_, link_rate_hz());
    }
    if (v == 2)
        phase_locked_ = link_ ? link_->train(SerialLinkReceiver::Phase::Equalised, lanes_, link_rate_hz()) : true;
    if (v == 0 && last_phase_ == 2) {
        trained_ = phase_locked_;
        set_reg(lpdp_link::kLinkState, trained_ ? lpdp_link::kStateTrained : lpdp_link::kStateUntrained);
        set_reg(lpdp_link::kLinkError, trained_ ? 0 : 1);
    }
    if (v <= 3) last_phase_ = v;
}

// The start list: the AUX channel comes up, and after a training start
// the part trains the link (equalising every lane it locks).
void Imx343FamilySensor::start_list() {
    set_reg(lpdp_aux::kReady, 1);
    // The AUX channel is ready even without a training request; in that case trained_ and the link
    // registers stay as they were.
    if (!(reg(lpdp_link::kTrainingStart) & 1)) return;
    lanes_ = wired_lanes_;
    trained_ = link_ ? link_->train(SerialLinkReceiver::Phase::Equalised, lanes_, link_rate_hz()) : true;
    set_reg(lpdp_link::kLinkState, trained_ ? lpdp_link::kStateTrained : lpdp_link::kStateUntrained);
    set_reg(lpdp_link::kLinkState + 2, 0);
    set_reg(lpdp_link::kLinkError, 0);
}

void Imx343FamilySensor::written(uint16_t r, uint8_t v) {
    log_.emplace_back(r, v);
    const uint16_t select = (part_.revision & 0x0F) < 2 ? kEs1ModeSelect : kModeSelect;
    if (r == select) (v & 1) ? frames_.start() : frames_.stop();
    // A stop always goes through 0x0100, whichever register started.
    if (r == kModeSelect && !(v & 1)) frames_.stop();
    // The reset register must already read 1 when the echo is written, so the order of the two
    // writes matters.
    if (r == lpdp_link::kLinkEcho && v == 1 && reg(lpdp_link::kLinkReset) == 1) start_list();
    if (r == 0xD640 && (v & 1)) link_down();
    if (r == lpdp_link::kTrainingPhase) phase(v);
    // The clock changes on the low byte, once the word is complete: 167 x 4.8 MHz = 801.6 MHz. A
    // zero word keeps the previous clock.
    if (r == static_cast<uint16_t>(kPll + 1) && word(kPll)) {
        pixel_clock_ = word(kPll) * kPllStepHz;
        frames_.set_pixel_clock(pixel_clock_);
    }
    if (r == 0x0128 && (v & 1)) set_reg(0x0129, temperature_);
    if (r == kPageStart && v == 1) {
        const size_t base = size_t{reg(kPage)} * 64;
        for (uint16_t i = 0; i < 64; ++i)
            set_reg(static_cast<uint16_t>(kPageData + i), base + i < nvm_.size() ? nvm_[base + i] : 0);
        set_reg(kPageStatus, 1);
        ++page_reads_;
    }
    if (r == lpdp_aux::kRequest) {
        ++aux_requests_;
        // The top two bits choose the request: 10 reads and 11 writes. Without the start bit it is
        // counted and nothing else happens.
        if ((v & 0xC0) == 0x80) lpdp_aux::answer(*this, v, dpcd_);
        if ((v & 0xC0) == 0xC0) aux_write(v);
    }
}

// A write's bytes go from the data window into the DPCD.
void Imx343FamilySensor::aux_write(uint8_t v) {
    const bool ready = reg(lpdp_aux::kReady) != 0;
    if (ready) {
        const uint32_t address = uint32_t{reg(lpdp_aux::kAddress)} << 16 | uint32_t{reg(lpdp_aux::kAddress + 1)} << 8 |
                                 reg(lpdp_aux::kAddress + 2);
        // The low four bits hold the length less one, so 0xC3 copies four bytes.
        for (unsigned i = 0; i <= (v & 0x0Fu); ++i) {
            const uint8_t b = reg(static_cast<uint16_t>(lpdp_aux::kData + i));
            if (link_) link_->dpcd_write((address + i) & 0xFFFFF, b);
            else if (dpcd_write_) dpcd_write_(address + i, b);
        }
    }
    // Status 1 means the bytes were handed on, 2 that the channel wasn't ready and nothing was
    // sent.
    set_reg(0xB184, ready ? 1 : 2);
}

}  // namespace sim
