/*
 * Holds sensor register writes back until the frame in which they take effect. Written bytes
 * collect in a pending set; a clock event, the latch, files that set in maps keyed by frame index,
 * and each frame start takes the entries now due and schedules the next latch. A reset between
 * streams restarts the index and seeds the current values from the pending set, which it keeps.
 */
#include "sim/devices/sensor_latch.h"

#include "sim/devices/sim_sensor_regs.h"

namespace sim {

namespace {
constexpr uint16_t kUnityGain = 0x100;

// The high byte at the register's address, the low byte after it.
void put(uint16_t& value, bool high, uint8_t byte) {
    value = high ? static_cast<uint16_t>((value & 0x00FF) | byte << 8) : static_cast<uint16_t>((value & 0xFF00) | byte);
}
}  // namespace

SensorLatch::SensorLatch(Clock& clock, uint64_t line_us, uint16_t frame_lines)
    : clock_(clock), line_us_(line_us), reset_frame_lines_(frame_lines) {
    written_ = {0, kUnityGain, kUnityGain, frame_lines};
    reset();
}

SensorLatch::~SensorLatch() {
    // The scheduled event captures this object, so it must not outlive it.
    if (latch_scheduled_) clock_.cancel(latch_event_);
}

void SensorLatch::reset() {
    if (latch_scheduled_) clock_.cancel(latch_event_);
    latch_scheduled_ = false;
    // What was programmed before the start runs the first frame.
    current_ = {0, written_.exposure, written_.analog, written_.digital,
                written_.frame_lines ? written_.frame_lines : reset_frame_lines_};
    frame_ = -1;
    exposure_at_.clear();
    analog_at_.clear();
    digital_at_.clear();
    lines_at_.clear();
    frames_.clear();
    wrote_ = false;
}

void SensorLatch::written(uint16_t reg, uint8_t value) {
    const uint64_t now = clock_.now();
    const uint64_t gap = clock_.us_to_ticks(kBurstGapUs);
    // The last write fell at or before the latch and this one after it, less than the burst gap
    // apart. Moving last_write_ past the latch then keeps the same burst from counting twice.
    if (wrote_ && last_write_ <= last_latch_ && now > last_latch_ && now - last_write_ < gap) ++split_bursts_;
    last_write_ = now;
    wrote_ = true;
    switch (reg & ~1u) {
        case simsensor::kExposure: put(written_.exposure, reg == simsensor::kExposure, value); break;
        case simsensor::kAnalogGain: put(written_.analog, reg == simsensor::kAnalogGain, value); break;
        case simsensor::kDigitalGain: put(written_.digital, reg == simsensor::kDigitalGain, value); break;
        case simsensor::kFrameLength: put(written_.frame_lines, reg == simsensor::kFrameLength, value); break;
        default: break;
    }
}

void SensorLatch::latch() {
    latch_scheduled_ = false;
    last_latch_ = clock_.now();
    // Latched while frame 3 runs, the exposure is filed for frame 5 and the rest for frame 4.
    // Before the first frame the index is -1, so gains reach frame 0 and exposure frame 1.
    exposure_at_[frame_ + 2] = written_.exposure;
    analog_at_[frame_ + 1] = written_.analog;
    digital_at_[frame_ + 1] = written_.digital;
    lines_at_[frame_ + 1] = written_.frame_lines ? written_.frame_lines : reset_frame_lines_;
}

const SensorLatch::Applied& SensorLatch::frame_start(uint32_t number) {
    // The blanking before the first frame latches like a frame's.
    if (frame_ < 0 && !latch_scheduled_) latch();
    ++frame_;
    auto take = [this](std::map<int64_t, uint16_t>& at, uint16_t& value) {
        auto it = at.find(frame_);
        if (it != at.end()) value = it->second;
        at.erase(at.begin(), at.upper_bound(frame_));
    };
    take(exposure_at_, current_.exposure_lines);
    take(analog_at_, current_.analog_gain);
    take(digital_at_, current_.digital_gain);
    take(lines_at_, current_.frame_lines);
    current_.frame = number;
    frames_.push_back(current_);
    // A frame no longer than the latch distance latches at its own start; the unsigned difference
    // would wrap.
    const uint32_t lines = current_.frame_lines > simsensor::kLatchLinesBeforeFrame
                               ? current_.frame_lines - simsensor::kLatchLinesBeforeFrame
                               : 0;
    if (latch_scheduled_) clock_.cancel(latch_event_);
    latch_event_ = clock_.schedule_after(clock_.us_to_ticks(line_us_ * lines), [this] { latch(); });
    latch_scheduled_ = true;
    // The reference points into frames_, so a later frame start or a reset can invalidate it.
    return frames_.back();
}

}  // namespace sim
