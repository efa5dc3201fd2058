// A part's frames, one each period its registers give as each frame is
// sent (the first one period after the start); a period of 0 sends none.
#pragma once
#include <cstdint>
#include <functional>

#include "sim/core/clock.h"

namespace sim {

class PeriodicFrames {
public:
    PeriodicFrames(Clock& clock, std::function<uint64_t()> period_ns, std::function<void(uint32_t number)> send)
        : clock_(clock), period_ns_(std::move(period_ns)), send_(std::move(send)) {}
    ~PeriodicFrames() { stop(); }
    PeriodicFrames(const PeriodicFrames&) = delete;
    PeriodicFrames& operator=(const PeriodicFrames&) = delete;

    // On a start the count begins again at frame 0.
    void set(bool on);
    void stop() { set(false); }
    bool running() const { return running_; }
    uint32_t sent() const { return sent_; }

private:
    void schedule();

    Clock& clock_;
    std::function<uint64_t()> period_ns_;
    std::function<void(uint32_t)> send_;
    bool running_ = false;
    uint32_t sent_ = 0;
    Clock::EventId next_{};
};

}  // namespace sim
