// Virtual time: a 64-bit tick counter that advances only when the SoC says so
// (an idle jump to the next event, execution charged by the cores, or a
// small step per register or timebase read). Events are one-shot callbacks ordered by time, then by scheduling
// order, so every run is deterministic.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace sim {

class Clock {
 public:
  using EventId = uint64_t;
  static constexpr uint64_t kNever = UINT64_MAX;

  explicit Clock(uint64_t frequency_hz) : frequency_hz_(frequency_hz) {}

  uint64_t now() const { return now_; }
  uint64_t frequency_hz() const { return frequency_hz_; }
  uint64_t us_to_ticks(uint64_t us) const { return us * (frequency_hz_ / 1000000); }
  uint64_t ticks_to_us(uint64_t ticks) const { return ticks / (frequency_hz_ / 1000000); }

  EventId schedule_at(uint64_t when, std::function<void()> fn);
  EventId schedule_after(uint64_t ticks, std::function<void()> fn) {
    return schedule_at(now_ + ticks, std::move(fn));
  }
  void cancel(EventId id);

  uint64_t next_event_time() const;
  // Moves time forward (never back) without firing anything.
  void advance_to(uint64_t when) { if (when > now_) now_ = when; }
  // Fires every event due at or before now, in order; events scheduled by a
  // callback for a due time fire in the same call.
  void fire_due();
  // Called when a new event becomes the earliest one (a running core then
  // shortens the stretch it may execute before it looks again).
  void set_on_earlier(std::function<void()> fn) { on_earlier_ = std::move(fn); }

 private:
  using Key = std::pair<uint64_t, EventId>;
  uint64_t frequency_hz_;
  uint64_t now_ = 0;
  EventId next_id_ = 1;
  std::map<Key, std::function<void()>> events_;
  std::map<EventId, uint64_t> when_by_id_;
  std::function<void()> on_earlier_;
};

}  // namespace sim
