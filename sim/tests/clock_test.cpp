#include "sim/core/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Clock, EventsFireInTimeThenSchedulingOrder) {
  sim::Clock clock(24000000);
  std::vector<int> fired;
  clock.schedule_at(20, [&] { fired.push_back(3); });
  clock.schedule_at(10, [&] { fired.push_back(1); });
  clock.schedule_at(10, [&] { fired.push_back(2); });
  clock.advance_to(15);
  clock.fire_due();
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
  clock.advance_to(20);
  clock.fire_due();
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(clock.next_event_time(), sim::Clock::kNever);
}

TEST(Clock, CancelledEventNeverFiresAndTimeNeverGoesBack) {
  sim::Clock clock(24000000);
  bool fired = false;
  auto id = clock.schedule_at(5, [&] { fired = true; });
  clock.cancel(id);
  clock.advance_to(10);
  clock.advance_to(3);
  clock.fire_due();
  EXPECT_FALSE(fired);
  EXPECT_EQ(clock.now(), 10u);
}

TEST(Clock, EventScheduledForNowByACallbackFiresInTheSamePass) {
  sim::Clock clock(24000000);
  int count = 0;
  clock.schedule_at(1, [&] { ++count; clock.schedule_at(1, [&] { ++count; }); });
  clock.advance_to(1);
  clock.fire_due();
  EXPECT_EQ(count, 2);
}

}  // namespace
