/*
 * Sends numbered frames through a clock event that rearms itself until set(false) cancels it.
 */
#include "sim/devices/periodic_frames.h"

#include <algorithm>

namespace sim {

void PeriodicFrames::set(bool on) {
    if (on == running_) return;
    running_ = on;
    if (!on) {
        clock_.cancel(next_);
        return;
    }
    sent_ = 0;
    if (period_ns_() == 0) {  // no timing programmed: nothing comes out
        running_ = false;
        return;
    }
    schedule();
}

void PeriodicFrames::schedule() {
    next_ = clock_.schedule_after(clock_.us_to_ticks(std::max<uint64_t>(period_ns_() / 1000, 1)), [this] {
        const uint32_t n = sent_++;
        // Rearmed before send_, so a callback that calls stop cancels the new event and ends the
        // sequence.
        schedule();
        send_(n);
    });
}

}  // namespace sim
