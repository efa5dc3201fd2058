#include "sim/core/clock.h"

namespace sim {

Clock::EventId Clock::schedule_at(uint64_t when, std::function<void()> fn) {
  EventId id = next_id_++;
  bool earliest = events_.empty() || when < events_.begin()->first.first;
  events_.emplace(Key{when, id}, std::move(fn));
  when_by_id_.emplace(id, when);
  if (earliest && on_earlier_) on_earlier_();
  return id;
}

void Clock::cancel(EventId id) {
  auto it = when_by_id_.find(id);
  if (it == when_by_id_.end()) return;
  events_.erase(Key{it->second, id});
  when_by_id_.erase(it);
}

uint64_t Clock::next_event_time() const {
  return events_.empty() ? kNever : events_.begin()->first.first;
}

void Clock::fire_due() {
  while (!events_.empty() && events_.begin()->first.first <= now_) {
    auto it = events_.begin();
    auto fn = std::move(it->second);
    when_by_id_.erase(it->first.second);
    events_.erase(it);
    fn();
  }
}

}  // namespace sim
