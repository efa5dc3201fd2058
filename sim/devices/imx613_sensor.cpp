/*
 * Turns register writes into a sensor's behaviour: one write hook starts and stops streaming,
 * trains the link, bridges AUX transactions to DPCD, copies OTP pages and latches the temperature.
 * While streaming, each frame schedules its own register latch and, unless the sync line paces it,
 * the next frame, so the stream sustains itself on the shared clock. Written timing passes through
 * two latched stages before frames use it. Stopping cancels the pending clock events, and both
 * power-off and destruction go through that stop.
 */
#include "sim/devices/imx613_sensor.h"

#include <algorithm>
#include <cstdio>

namespace sim {

using namespace imx613;

Imx613Sensor::Imx613Sensor(Clock& clock) : clock_(clock), otp_(kOtpBytes, 0xFF) {
    set_identity(kIdentityValue);
    set_reg(kRevision, 0x00);
    set_reg(kSubRevision, 0x02);
    set_reg(0x05E8, 1);     // the AUX bridge takes transactions
    set_dpcd(0x202, 0x77);  // lanes 0-1 trained
    set_dpcd(0x203, 0x07);  // lane 2 trained
    set_on_write([this](uint16_t r, uint8_t v) { written(r, v); });
}

// Pending clock events capture this object, so they must be cancelled before it goes.
Imx613Sensor::~Imx613Sensor() { end_frames(); }

// Power-off idles the link with the lanes and rate still in the registers. Powering on only sets
// the flag: streaming waits for a new mode write.
void Imx613Sensor::set_powered(bool on) {
    powered_ = on;
    if (!on) {
        end_frames();
        if (link_) link_->train(SerialLinkReceiver::Phase::Idle, link_lanes(), link_rate_hz());
        set_reg(kLinkState, 0);
    }
}

void Imx613Sensor::set_identity(uint16_t id) {
    identity_ = id;
    set_reg(kIdentity, static_cast<uint8_t>(id >> 8));
    set_reg(kIdentity + 1, static_cast<uint8_t>(id));
}

void Imx613Sensor::set_otp(const std::vector<uint8_t>& image) {
    // Filled first, so a shorter image leaves nothing of the previous one behind it.
    std::fill(otp_.begin(), otp_.end(), 0xFF);
    std::copy_n(image.begin(), std::min<size_t>(image.size(), kOtpBytes), otp_.begin());
}

bool Imx613Sensor::start(uint8_t address_byte) { return powered_ && SmbusRegisterFile16::start(address_byte); }

uint64_t Imx613Sensor::period_ns() const {
    const uint64_t lines = triple(kFrameLength) & 0x7FFFFF, pixels = uint64_t{word(kLineLength)} * 2;
    return lines * pixels * 1000000000ull / kPixelClockHz;
}

void Imx613Sensor::written(uint16_t r, uint8_t v) {
    switch (r) {
        case kModeSelect: v & 1 ? begin_frames() : end_frames(); break;
        case kSyncControl:
            // Set free while it waits for an edge: its own timing from now on.
            if (streaming_ && awaiting_edge_ && !sync_.paced()) {
                // The next frame comes a full period after this write. The opposite change needs
                // no step here, because frame() asks paced() again each time.
                awaiting_edge_ = false;
                schedule(period_ns());
            }
            break;
        case kLinkEcho:
            set_reg(kLinkEcho, 0);  // reads back 0
            // The start list after a full-training start: the part trains the
            // link itself, over its AUX channel.
            if (v == 1 && reg(kLinkReset) == 1 && reg(kTrainingStart) == 0x01)
                trained((!link_ || link_->aux_connected()) && train(SerialLinkReceiver::Phase::Equalised));
            break;
        case kTempEnable:
            if (v & 1) {
                set_reg(kTempValue, static_cast<uint8_t>(temp_raw_ >> 8));
                set_reg(kTempValue + 1, static_cast<uint8_t>(temp_raw_));
            }
            break;
        case kLinkMode:
            // Training ends when phase 0 follows the equalisation phase.
            if (v == 3) train(SerialLinkReceiver::Phase::ClockRecovery);
            // The result is only kept here; the driver sees it in the link registers once phase 0
            // is written.
            if (v == 2) phase_locked_ = train(SerialLinkReceiver::Phase::Equalised);
            // Must run before last_phase_ is updated. Writes of 2 then 0 report the result, 2, 3,
            // 0 do not, and a second 0 reports nothing more.
            if (v == 0 && last_phase_ == 2) trained(phase_locked_);
            if (v == 0x01 || v == 0x20 || v <= 3) last_phase_ = v;
            break;
        // The note goes out on the low byte, when the high byte is already in place. Colours must
        // be written before it to appear in the text.
        case kTestPattern + 1: {
            const uint32_t type = word(kTestPattern);
            char text[96];
            if (type == 0) std::snprintf(text, sizeof text, "IMX613: test pattern off");
            else
                std::snprintf(text, sizeof text, "IMX613: test pattern %u, colours %u %u %u %u", type,
                              word(kTestColours), word(kTestColours + 2), word(kTestColours + 4),
                              word(kTestColours + 6));
            note(text);
            break;
        }
        case kHsOutput + 1: {
            char text[64];
            std::snprintf(text, sizeof text, "IMX613: HS output codes 0x%02X 0x%02X", reg(kHsOutput),
                          reg(kHsOutput + 1));
            note(text);
            break;
        }
        case 0x05E3:
            // Bit 7 starts a transaction and bit 6 makes it a write; a value such as 0x40 starts
            // nothing.
            if ((v & 0xC0) == 0x80 || (v & 0xC0) == 0xC0) aux(v);
            break;
        case kOtpControl:
            if (v & kOtpRead) {
                const uint32_t base = uint32_t{reg(kOtpPage)} * kOtpPageBytes;
                for (uint32_t i = 0; i < kOtpPageBytes; ++i)
                    set_reg(static_cast<uint16_t>(kOtpData + i), base + i < kOtpBytes ? otp_[base + i] : 0xFF);
                set_reg(kOtpStatus, kOtpReady);
                set_reg(kOtpControl, 0);
            }
            break;
        default: break;
    }
}

// Addresses are 20 bits, higher bits being dropped. With a receiver attached its DPCD answers and
// the model's own map, including the constructor's lane status, is not consulted.
uint8_t Imx613Sensor::dpcd(uint32_t address) const {
    if (link_) return link_->dpcd_read(address & 0xFFFFF);
    const auto it = dpcd_.find(address & 0xFFFFF);
    return it == dpcd_.end() ? 0 : it->second;
}

void Imx613Sensor::set_dpcd(uint32_t address, uint8_t value) {
    if (link_) link_->dpcd_write(address & 0xFFFFF, value);
    else dpcd_[address & 0xFFFFF] = value;
}

uint64_t Imx613Sensor::link_rate_hz() const {
    const uint32_t code = word(kLinkFreq);
    // Widened before multiplying, since real rates pass 32 bits: code 27000 gives 5.4 Gbit/s.
    return code ? uint64_t{code} * 200000 : kLowLinkRateHz;
}

bool Imx613Sensor::train(SerialLinkReceiver::Phase phase) {
    if (!link_) return !lane_stuck_;
    return link_->train(phase, link_lanes(), link_rate_hz(), lane_stuck_ ? 1u : 0u);
}

void Imx613Sensor::trained(bool locked) {
    set_reg(kLinkError, locked ? 0x00 : 0x01);
    set_reg(kLinkState, locked ? 0x4D : 0x4C);
}

// A read fills the data window and reports success at 0x05E4; a write
// takes the window's bytes and reports at 0xB184; without an AUX channel
// neither gets an answer (status 2).
void Imx613Sensor::aux(uint8_t command) {
    const bool read = (command & 0xC0) == 0x80;
    if (link_ && !link_->aux_connected()) {
        set_reg(read ? 0x05E4 : 0xB184, 2);
        return;
    }
    const uint32_t address = (uint32_t{reg(0x05E0)} & 0x0F) << 16 | uint32_t{reg(0x05E1)} << 8 | reg(0x05E2);
    // The low four bits hold the length less one, so 1 to 16 bytes. With no receiver and the
    // constructor's values, command 0x81 at address 0x202 puts 0x77 and 0x07 at 0x05F0 and 0x05F1.
    const unsigned length = (command & 0x0F) + 1u;
    for (unsigned i = 0; i < length; ++i) {
        if (read) set_reg(static_cast<uint16_t>(0x05F0 + i), dpcd(address + i));
        else set_dpcd(address + i, reg(static_cast<uint16_t>(0x05F0 + i)));
    }
    set_reg(read ? 0x05E4 : 0xB184, 1);
}

Imx613Sensor::Timing Imx613Sensor::written_timing() const {
    return {triple(kFrameLength) & 0x7FFFFF, triple(kCoarseTime), reg(kAnalogGain), reg(kDigitalGain)};
}

// Rounded down to whole nanoseconds, so it serves exposure and latch times, while frame periods
// are computed from pixel clocks.
uint64_t Imx613Sensor::line_ns() const { return uint64_t{word(kLineLength)} * 2 * 1000000000ull / kPixelClockHz; }

void Imx613Sensor::begin_frames() {
    // A repeated start leaves the running stream and its latched values alone.
    if (streaming_) return;
    const uint64_t ns = period_ns();
    if (ns == 0) return;  // no timing programmed: nothing comes out
    streaming_ = true;
    sync_.set_streaming(true);
    // A stream starts with what was written before it.
    latched_ = prior_ = written_timing();
    // A paced part's first frame comes at the line's next edge.
    awaiting_edge_ = sync_.paced();
    if (awaiting_edge_) sync_.stream_started();
    else schedule(ns);
}

void Imx613Sensor::end_frames() {
    if (!streaming_) return;
    streaming_ = false;
    awaiting_edge_ = false;
    sync_.set_streaming(false);
    clock_.cancel(next_);
    clock_.cancel(latch_event_);
}

// The frame that starts `ns` from now, and its latch line kLatchLines
// before its end.
void Imx613Sensor::schedule(uint64_t ns) {
    // At least one microsecond, so that a period under 1000 ns still moves the clock forward.
    next_ = clock_.schedule_after(clock_.us_to_ticks(std::max<uint64_t>(ns / 1000, 1)), [this] { frame(); });
}

void Imx613Sensor::latch() {
    // The order matters: the old stage moves on before it is overwritten. If exposure goes from
    // 100 to 200 during frame N, N's latch leaves prior_ at 100 for frame N+1, and N+1's latch
    // brings 200 to frame N+2. Gains and frame length come from latched_, so they already change
    // in N+1.
    prior_ = latched_;
    latched_ = written_timing();
}

void Imx613Sensor::frame() {
    Frame f{};
    f.number = count_++;
    f.frame_lines = latched_.frame_lines;
    // Line length is read live rather than latched, so a change counts from the next frame.
    f.line_pixels = word(kLineLength) * 2;
    f.coarse = prior_.coarse;
    f.analog_gain = latched_.analog;
    f.digital_gain = latched_.digital;
    f.period_ns = uint64_t{f.frame_lines} * f.line_pixels * 1000000000ull / kPixelClockHz;
    // Holds the low byte of the frames begun: 1 after frame number 0, wrapping to 0 after 256.
    // Stopping does not restart the count.
    set_reg(kFrameCount, static_cast<uint8_t>(count_));
    frames_.push_back(f);
    if (on_frame_) on_frame_(f);
    sync_.frame_started(f.number, f.period_ns, uint64_t{f.coarse} * line_ns());
    // A latched frame length or a line length of zero ends the stream; another mode write is
    // needed to start it.
    if (f.period_ns == 0) {
        streaming_ = false;
        sync_.set_streaming(false);
        return;
    }
    const uint64_t before = kLatchLines * line_ns();
    // A frame no longer than the latch lead latches at its start; the test keeps the unsigned
    // subtraction from wrapping.
    const uint64_t at = f.period_ns > before ? f.period_ns - before : 0;
    // A sync edge can start this frame before the last one reached its latch line. That latch is
    // dropped, and the registers wait for this frame's.
    clock_.cancel(latch_event_);
    latch_event_ = clock_.schedule_after(clock_.us_to_ticks(at / 1000), [this] { latch(); });
    awaiting_edge_ = sync_.paced();
    if (!awaiting_edge_) schedule(f.period_ns);
}

}  // namespace sim
