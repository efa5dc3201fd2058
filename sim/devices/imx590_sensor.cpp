#include "sim/devices/imx590_sensor.h"

#include <algorithm>
#include <cmath>

namespace sim {

Imx590Sensor::Imx590Sensor() {
    set_device_id(0x0590);
    set_revision(4);
    set_reg(0x0122, 0x03);  // the VT-PLL at 800: the nominal 1.2 GHz clock
    set_reg(0x0123, 0x20);
    set_reg(kStandby, 1);
    set_reg(kTemperature, 61);
    set_reg(0x02C4, 'A');  // the link state letter: ALPM
    set_reg(0x0110, 3);    // streaming with AUX
    set_on_write([this](uint16_t r, uint8_t v) {
        if (r == kCommand + 3) {
            command(uint32_t{reg(kCommand)} << 24 | uint32_t{reg(kCommand + 1)} << 16 |
                    uint32_t{reg(kCommand + 2)} << 8 | v);
        } else if (r >= kBankBase && r < kBankBase + kBankBytes && open_) {
            banks_[target_][r - kBankBase] = v;
            ++bank_bytes_;
        } else if (r == 0x3200 && v == 1) {
            set_reg(0x3201, 0);
            if (otp_stuck_) return;
            const unsigned page = reg(0x3202) & 31;
            for (uint16_t i = 0; i < 64; ++i) set_reg(static_cast<uint16_t>(0x3204 + i), otp_[page * 64 + i]);
            set_reg(0x3201, 1);
        } else if (r == kWake && on_wake_) {
            on_wake_(v == 2);
        } else if (r == kFastPhase && link_ && (v == 3 || v == 2)) {
            link_->train(v == 3 ? SerialLinkReceiver::Phase::ClockRecovery : SerialLinkReceiver::Phase::Equalised,
                         link_lanes(), link_rate_hz());
        } else if (r == kTrigger || r == 0x4004) {
            if (v) started_ = true;
            if (r == kTrigger && v && !trigger_missed_) trigger();
        } else if (r == kDnlStart) {
            self_test(v & 1);
        } else if (r == kStandby && v == 1) {
            started_ = false;
            self_test_ = false;
            stop_frames();
        }
    });
    set_on_read([this](uint16_t r, uint8_t& value) {
        if (r != kBusy) return false;
        if (busy_reads_ && !busy_stuck_) --busy_reads_;
        value = busy_stuck_ || busy_reads_ ? 1 : 0;
        return true;
    });
}

Imx590Sensor::~Imx590Sensor() { stop_frames(); }

// A trigger starts a schedule cycle: the transmit-bank counter takes the
// schedule's length (one bank at least); its frames follow while the
// part streams. One cycle a trigger: a trigger while a cycle runs leaves
// it and its count as they are.
void Imx590Sensor::trigger() {
    if (clock_ && frame_event_) return;
    if (count_event_) clock_->cancel(count_event_);
    count_event_ = 0;
    cycle_left_ = reg(kTbcLength) ? reg(kTbcLength) : 1;
    set_reg(kTbcCount, cycle_left_);
    if (!clock_ || !streaming()) return;
    slot_ = 0;
    frame_begin();
}

void Imx590Sensor::stop_frames() {
    awaiting_bank_ = false;
    if (!clock_) return;
    for (Clock::EventId* e : {&frame_event_, &readout_event_, &count_event_}) {
        if (*e) clock_->cancel(*e);
        *e = 0;
    }
}

// The self-test's frames run on their own: no trigger, no schedule.
void Imx590Sensor::self_test(bool on) {
    if (on == self_test_) return;
    self_test_ = on;
    stop_frames();
    if (on && clock_) self_test_frame();
}

// A self-test frame starts now; its side band ends kReadoutUs later and
// the next starts one self-test frame period after this one.
void Imx590Sensor::self_test_frame() {
    frame_event_ = 0;  // the last period has fired
    const unsigned table = unsigned{reg(kDnlFrameNumber)} << 8 | reg(kDnlFrameNumber + 1);
    const auto k = static_cast<uint8_t>(table >= 8 && table < 8 + kDnlFrames ? table - 8 : 0);
    if (readout_event_) {  // the last readout ends first
        clock_->cancel(readout_event_);
        readout();
    }
    current_ = {++sent_, static_cast<uint16_t>(kDnlFrameBase + k), k, nullptr, kSelfTestFrameNs};
    if (on_frame_) on_frame_(current_);
    readout_event_ = clock_->schedule_after(clock_->us_to_ticks(kReadoutUs), [this] {
        set_reg(kDnlFrameValue, static_cast<uint8_t>(current_.sent));
        readout();
    });
    frame_event_ = clock_->schedule_after(ns_to_ticks(kSelfTestFrameNs), [this] { self_test_frame(); });
}

// Seconds of `pulses` at the VT clock over the transmit block's PRIs.
double Imx590Sensor::pulses_seconds(uint32_t pulses) const {
    constexpr uint16_t kLast = 0x012F, kEntries = 0x0130;
    constexpr unsigned kEntryBytes = 4, kMaxEntries = 16;
    const unsigned pll = unsigned{reg(0x0122)} << 8 | reg(0x0123);
    const double period = 1.0 / 1.2e9 * 800.0 / (pll ? pll : 800);  // a PLL of 0 runs unmultiplied
    auto pri = [this](unsigned k) { return reg(static_cast<uint16_t>(kEntries + kEntryBytes * k + 1)); };
    auto reps = [this](unsigned k) {
        const auto at = static_cast<uint16_t>(kEntries + kEntryBytes * k + 2);
        return unsigned{reg(at)} << 8 | reg(static_cast<uint16_t>(at + 1));
    };
    const unsigned modes = reg(kModes);
    if (modes != 0) {
        double clocks = 0;
        for (unsigned i = 0; i < std::min(modes, 2u); ++i) clocks += static_cast<double>(pri(i)) * pulses;
        return clocks * period;
    }
    const unsigned last = std::min<unsigned>(reg(kLast), kMaxEntries - 1);
    uint64_t cycle_pulses = 0, cycle_clocks = 0;
    for (unsigned k = 0; k <= last; ++k) {
        cycle_pulses += reps(k);
        cycle_clocks += uint64_t{reps(k)} * pri(k);
    }
    if (cycle_pulses == 0) return 0;
    uint64_t rest = pulses % cycle_pulses;
    double clocks = static_cast<double>(pulses / cycle_pulses) * static_cast<double>(cycle_clocks);
    for (unsigned k = 0; k <= last && rest; ++k) {
        const uint64_t n = std::min<uint64_t>(rest, reps(k));
        clocks += static_cast<double>(n * pri(k));
        rest -= n;
    }
    return clocks * period;
}

Imx590Sensor::Timing Imx590Sensor::timing(unsigned bank) const {
    const auto& b = banks_.at(bank);
    auto be32 = [&b](size_t at) {
        return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    constexpr size_t kFramePulses = 0x638, kExposurePulses = 0x63C;
    const auto ns = [](double s) { return static_cast<uint64_t>(std::llround(s * 1e9)); };
    const uint64_t frame = ns(pulses_seconds(be32(kFramePulses)));
    if (frame == 0) return {kFrameUs * 1000, (kFrameUs - kBlankingUs) * 1000};
    return {frame, std::min(frame, ns(pulses_seconds(be32(kExposurePulses))))};
}

// A frame's exposure takes its bank and its timing as it begins, or, while
// a transfer into that bank is open, as the transfer ends (the bank the
// sequencer writes in the blanking after the last frame's start); its
// readout (kReadoutUs) runs from the exposure's end, over the blanking and
// into the next frame.
void Imx590Sensor::frame_begin() {
    const unsigned length = reg(kTbcLength) ? std::min<unsigned>(reg(kTbcLength), 4) : 1;
    uint8_t bank = reg(static_cast<uint16_t>(kTbcSchedule + slot_ % length));
    if (bank >= kBanks) bank = 0;
    // The blanking that led here has fired: a frame of modes is counted
    // down now.
    frame_event_ = 0;
    set_reg(kTbcCount, cycle_left_);
    exposure_began_ = clock_->now();
    exposing_ = {0, 0, bank, nullptr, 0};
    awaiting_bank_ = open_ && target_ == bank;
    take_bank();
}

// The exposing frame takes its bank as it stands: its number and its
// timing from the exposure's start (an exposure already past its end ends
// now).
void Imx590Sensor::take_bank() {
    const Timing t = timing(exposing_.bank);
    exposing_.number = bank_number(exposing_.bank);
    exposing_.period_ns = t.frame_ns;
    blanking_ns_ = t.frame_ns - t.exposure_ns;
    const uint64_t end = exposure_began_ + ns_to_ticks(t.exposure_ns), now = clock_->now();
    if (frame_event_) clock_->cancel(frame_event_);
    frame_event_ = clock_->schedule_after(end > now ? end - now : 0, [this] { exposed(); });
}

uint64_t Imx590Sensor::ns_to_ticks(uint64_t ns) const {
    const auto hz = clock_->frequency_hz();
    return ns / 1000000000u * hz + ns % 1000000000u * hz / 1000000000u;
}

void Imx590Sensor::exposed() {
    frame_event_ = 0;
    if (awaiting_bank_) {  // the transfer still open: the bank as it stands
        awaiting_bank_ = false;
        exposing_.number = bank_number(exposing_.bank);
    }
    if (readout_event_) {  // the last readout ends first
        clock_->cancel(readout_event_);
        readout();
    }
    current_ = exposing_;
    current_.sent = ++sent_;
    if (on_frame_) on_frame_(current_);
    readout_event_ = clock_->schedule_after(clock_->us_to_ticks(kReadoutUs), [this] { readout(); });
    cycle_left_ = reg(kTbcCount) ? static_cast<uint8_t>(reg(kTbcCount) - 1) : 0;
    ++slot_;
    if (cycle_left_ == 0 && reg(kFreeRun) == 1) {
        cycle_left_ = reg(kTbcLength) ? reg(kTbcLength) : 1;
        slot_ = 0;
    }
    // A frame of modes counts down as its blanking ends (with the next
    // frame's start), one without as its exposure ends.
    const bool modes = reg(kModes) != 0;
    if (!modes) set_reg(kTbcCount, cycle_left_);
    const uint64_t blanking = ns_to_ticks(blanking_ns_);
    if (cycle_left_ == 0) {
        if (modes)
            count_event_ = clock_->schedule_after(blanking, [this] {
                count_event_ = 0;
                set_reg(kTbcCount, 0);
            });
        return;
    }
    frame_event_ = clock_->schedule_after(blanking, [this] { frame_begin(); });
}

void Imx590Sensor::readout() {
    readout_event_ = 0;
    side_band_.assign(kSideBandBytes, 0);
    const uint32_t stamp = static_cast<uint32_t>(clock_->now() * 10 / clock_->us_to_ticks(1));
    for (unsigned i = 0; i < 4; ++i) side_band_[i] = static_cast<uint8_t>(stamp >> (8 * i));
    side_band_[4] = static_cast<uint8_t>(current_.number);
    side_band_[5] = static_cast<uint8_t>(current_.number >> 8);
    side_band_[6] = kSideBandValid;
    side_band_[7] = kSideBandWhole;
    side_band_[8] = reg(kTemperature);
    side_band_[12] = static_cast<uint8_t>(vbd_);
    side_band_[13] = static_cast<uint8_t>(vbd_ >> 8);
    Frame done = current_;
    done.side_band = &side_band_;
    if (on_frame_) on_frame_(done);
}

void Imx590Sensor::set_device_id(uint16_t id) {
    set_reg(0x0000, static_cast<uint8_t>(id >> 8));
    set_reg(0x0001, static_cast<uint8_t>(id));
}

uint16_t Imx590Sensor::crc16(const uint8_t* bytes, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xB400 : crc >> 1);
    }
    return crc;
}

void Imx590Sensor::command(uint32_t word) {
    busy_reads_ = 2;
    switch (word >> 24) {
        case 1: {  // the target opens as a copy of another source bank
            const unsigned source = word & 7;
            target_ = (word >> 16) & 7;
            if (target_ >= kBanks) target_ = 0;
            if (source < kBanks && source != target_) banks_[target_] = banks_[source];
            open_ = true;
            break;
        }
        case 2: {
            open_ = false;
            ++ends_;
            const bool asked = (word & 0x10000) == 0;
            if (asked && crc16(banks_[target_].data(), kBankBytes) != (word & 0xFFFF)) set_reg(kError, 1);
            if (awaiting_bank_ && exposing_.bank == target_) {
                awaiting_bank_ = false;
                take_bank();
            }
            break;
        }
        case 3: {  // the open bank's spots moved: X by bits 16-23, Y by bits 0-7
            auto& b = banks_[target_];
            for (unsigned n = 0; n < kSpots; ++n) {
                b[2 + n] = static_cast<uint8_t>(b[2 + n] + (word >> 16));
                b[2 + kSpots + n] = static_cast<uint8_t>(b[2 + kSpots + n] + word);
            }
            break;
        }
        default: break;
    }
}

bool Imx590Sensor::start(uint8_t address_byte) {
    if (!powered_) return false;
    transfer_bytes_ = 0;
    return SmbusRegisterFile16::start(address_byte);
}

bool Imx590Sensor::write(uint8_t byte) {
    const unsigned n = transfer_bytes_++;
    if (n < 2) transfer_pointer_ = static_cast<uint16_t>(n == 0 ? byte << 8 : (transfer_pointer_ & 0xFF00) | byte);
    const bool bank = transfer_pointer_ >= kBankBase && transfer_pointer_ < kBankBase + kBankBytes;
    if (n == 2 && bank && bank_refusals_) {
        --bank_refusals_;
        return false;
    }
    return SmbusRegisterFile16::write(byte);
}

}  // namespace sim
