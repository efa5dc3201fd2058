/*
 * Plays the sensor's end of the control bus: written() logs register writes and lets some of them
 * start streaming, fetch a temperature or NVM page, train the link or answer an AUX request.
 * Streaming is a chain of clock events in which frame() reports one frame, then schedules latch()
 * near its end and the next frame(). The pair latched_ and prior_ hands written timing down that
 * chain, so exposure arrives one frame later than gain.
 */
#include "sim/devices/imx405_sensor.h"

#include <algorithm>

#include "sim/devices/lpdp_aux_window.h"

namespace sim {

using namespace imx405;

// answer() is given no register numbers and goes by its own, so the two maps must agree.
static_assert(kAuxAddress == lpdp_aux::kAddress && kAuxRequest == lpdp_aux::kRequest &&
              kAuxStatus == lpdp_aux::kStatus && kAuxReady == lpdp_aux::kReady && kAuxData == lpdp_aux::kData);

// The black loop skips word 1, the gap between the overall word and the colours: from 0x0400 it
// sets the low bytes 0x0401, 0x0405, 0x0407, 0x0409 and 0x040B.
Imx405Sensor::Imx405Sensor(Clock& clock) : clock_(clock) {
    set_identity(0x04, 0x05);
    set_revision(2);
    // Its optical-black averages (big-endian words, overall then by colour)
    // read the pedestal, 16 at ten bits.
    for (uint16_t at : {imx405::kBlackLevel, imx405::kBlackLevelEs1})
        for (uint16_t w = 0; w < 6; ++w)
            if (w != 1) set_reg(static_cast<uint16_t>(at + 2 * w + 1), static_cast<uint8_t>(imx405::kPedestal));
    set_on_write([this](uint16_t r, uint8_t v) { written(r, v); });
    // Looks at link_ on each read, so a receiver attached after construction is used; addresses
    // are cut to 20 bits for it.
    dpcd_ = [this](uint32_t address) -> uint8_t {
        if (link_) return link_->dpcd_read(address & 0xFFFFF);
        return address == 0x00202 && trained_ ? 0x77 : 0;
    };
}

Imx405Sensor::~Imx405Sensor() { end_frames(); }

void Imx405Sensor::set_powered(bool on) {
    powered_ = on;
    if (!on) {
        end_frames();
        link_down();
        set_reg(kAuxReady, 0);
    }
}

// The receiver goes idle only if the link had trained, so this test must come before trained_ is
// cleared.
void Imx405Sensor::link_down() {
    if (trained_ && link_) link_->train(SerialLinkReceiver::Phase::Idle, link_lanes(), link_rate_hz());
    trained_ = false;
    set_reg(kLinkState, 0);
}

// Clearing first keeps a short image from leaving old bytes behind it; a long one is cut to the
// NVM's size.
void Imx405Sensor::set_nvm(const std::vector<uint8_t>& image) {
    std::fill(nvm_.begin(), nvm_.end(), 0);
    std::copy_n(image.begin(), std::min(image.size(), nvm_.size()), nvm_.begin());
}

void Imx405Sensor::set_identity(uint8_t high, uint8_t low) {
    set_reg(kIdentity, high);
    set_reg(kIdentity + 1, low);
}

bool Imx405Sensor::start(uint8_t address_byte) { return powered_ && SmbusRegisterFile16::start(address_byte); }

uint64_t Imx405Sensor::period_ns() const {
    return uint64_t{triple(kFrameLengthLines) & 0x7FFFF} * word(kLineLength) * 1000000000ull / kPixelClockHz;
}

// Streaming, temperature and link power look at bit 0 alone, while the echo and NVM commands need
// a value of exactly 1.
void Imx405Sensor::written(uint16_t r, uint8_t v) {
    log_.emplace_back(r, v);
    if (r == kModeSelect) {
        v & 1 ? begin_frames() : end_frames();
    } else if (r == kTempEnable && (v & 1)) {
        set_reg(kTempValue, static_cast<uint8_t>(temp_raw_ >> 8));
        set_reg(kTempValue + 1, static_cast<uint8_t>(temp_raw_));
    } else if (r == kLinkEcho && v == 1 && reg(kLinkReset) == 1 && reg(kLinkPower) == 0) {
        start_list();
    } else if (r == kLinkPower && (v & 1)) {
        link_down();
    } else if (r == kAuxRequest) {
        aux_request(v);
    } else if (r == kNvmRead && v == 1) {
        // Page 2 copies bytes 128 to 191; pages from 96 up lie past the 6144 bytes and read 0.
        const size_t base = size_t{reg(kNvmPage)} * 64;
        for (uint16_t i = 0; i < 64; ++i)
            set_reg(static_cast<uint16_t>(kNvmWindow + i), base + i < nvm_.size() ? nvm_[base + i] : 0);
        set_reg(kNvmStatus, 1);
        ++page_reads_;
    }
}

// The start list: the AUX channel comes up, and after a training start the
// part trains the link over it (equalising every lane it locks).
void Imx405Sensor::start_list() {
    set_reg(kAuxReady, 1);
    // Any other start value brings up AUX but leaves the link state as it was.
    if (reg(kTrainingStart) != 0x21) return;
    const unsigned stuck = lane_stuck_ ? 1u : 0u;
    // With a receiver, training is tried only if AUX is connected; with none, the stuck-lane
    // setting alone decides.
    trained_ = link_ ? link_->aux_connected() &&
                           link_->train(SerialLinkReceiver::Phase::Equalised, link_lanes(), link_rate_hz(), stuck)
                     : !lane_stuck_;
    set_reg(kLinkState, trained_ ? 0x4D : 0x4C);
    set_reg(kLinkState + 2, 0);
    set_reg(kLinkState + 3, 0);
}

// Without the receiver's AUX channel a request gets no answer (status 2).
void Imx405Sensor::aux_request(uint8_t v) {
    if (link_ && !link_->aux_connected()) {
        set_reg(kAuxStatus, 2);
        return;
    }
    lpdp_aux::answer(*this, v, dpcd_);
}

Imx405Sensor::Timing Imx405Sensor::written_timing() const {
    return {triple(kFrameLengthLines) & 0x7FFFF, triple(kCoarseTime), reg(kAnalogGain), reg(kDigitalGain)};
}

// A repeated start is ignored, or a second chain of frame events would run beside the first. The
// first frame comes one full period after the start.
void Imx405Sensor::begin_frames() {
    if (streaming_) return;
    const uint64_t ns = period_ns();
    if (ns == 0) return;  // no timing programmed: nothing comes out
    streaming_ = true;
    // A stream starts with what was written before it.
    latched_ = prior_ = written_timing();
    schedule(ns);
}

// Cancels both pending events, whose callbacks capture this; the destructor relies on it.
void Imx405Sensor::end_frames() {
    if (!streaming_) return;
    streaming_ = false;
    clock_.cancel(next_);
    clock_.cancel(latch_event_);
}

// The delay is at least 1 us, so a very short period can't become a zero delay.
void Imx405Sensor::schedule(uint64_t ns) {
    next_ = clock_.schedule_after(clock_.us_to_ticks(std::max<uint64_t>(ns / 1000, 1)), [this] { frame(); });
}

// Gain and exposure written early in frame 5 enter latched_ here, so frame 6 has the new gain with
// the old exposure; the next latch moves them to prior_ and frame 7 has the exposure.
void Imx405Sensor::latch() {
    prior_ = latched_;
    latched_ = written_timing();
}

void Imx405Sensor::frame() {
    Frame f{};
    f.number = count_++;
    f.frame_lines = latched_.frame_lines;
    f.line_pixels = word(kLineLength);
    f.coarse = prior_.coarse;
    f.analog_gain = latched_.analog;
    f.digital_gain = latched_.digital;
    f.period_ns = uint64_t{f.frame_lines} * f.line_pixels * 1000000000ull / kPixelClockHz;
    // The count has already moved on: frame number 0 leaves 1 here, and the low byte wraps after
    // 255.
    set_reg(kFrameCount, static_cast<uint8_t>(count_));
    frames_.push_back(f);
    if (on_frame_) on_frame_(f);
    // A frame length or line length latched or written as 0 ends the stream, as there is no time
    // to schedule the next frame.
    if (f.period_ns == 0) {
        streaming_ = false;
        return;
    }
    // With 1000 lines of 10 us the latch falls at 9960 us; a frame of four lines or fewer latches
    // with no delay.
    const uint64_t before = kLatchLines * line_ns();
    const uint64_t at = f.period_ns > before ? f.period_ns - before : 0;
    latch_event_ = clock_.schedule_after(clock_.us_to_ticks(at / 1000), [this] { latch(); });
    schedule(f.period_ns);
}

}  // namespace sim
