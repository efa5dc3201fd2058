/*
 * Passes a master's frame start on to the slaves within one call: frame_started drives the line,
 * and each pin's edge runs before drive returns.
 */
#include "sim/devices/sensor_sync_line.h"

namespace sim {

void SensorSyncLine::drive(const std::string& master, uint32_t frame, uint64_t exposure_ns) {
    last_ = {clock_.now(), frame, exposure_ns, master};
    ++edges_;
    // A copy, so a follower that causes another drive cannot change the edge the remaining
    // followers get.
    const Edge e = last_;
    for (auto& f : followers_) f(e);
}

void SyncPin::wire(SensorSyncLine* line, std::string name, std::function<uint8_t()> control,
                   std::function<void()> start) {
    line_ = line;
    name_ = std::move(name);
    control_ = std::move(control);
    start_ = std::move(start);
    // The line keeps this pointer, so the pin must not move or die while edges can still come.
    if (line_) line_->follow([this](const SensorSyncLine::Edge& e) { edge(e); });
}

void SyncPin::frame_started(uint32_t frame, uint64_t period_ns, uint64_t exposure_ns) {
    if (!line_) return;
    const uint8_t control = control_();
    if (control == kMaster) line_->drive(name_, frame, exposure_ns);
    if (control == kSlave) busy_until_ = line_->clock().now() + line_->clock().us_to_ticks(period_ns / 1000);
}

void SyncPin::edge(const SensorSyncLine::Edge& e) {
    if (!streaming_ || e.master == name_ || control_() != kSlave) return;
    // An edge exactly at busy_until_ is taken, not missed.
    if (line_->clock().now() < busy_until_) {
        ++missed_;
        if (on_missed_) on_missed_(e);
        return;
    }
    if (start_) start_();
}

}  // namespace sim
