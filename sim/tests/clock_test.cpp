/*
 * Moves a sim::Clock by hand and checks which callbacks ran, in what order. Time and firing are
 * separate steps: advance_to sets the time, then fire_due runs what has come due, so each check
 * follows both. Callbacks push tags into a vector, which is compared with the expected order.
 */
#include "sim/core/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // A target behind the current time is ignored, so now() stays 10.
    clock.advance_to(3);
    clock.fire_due();
    EXPECT_FALSE(fired);
    EXPECT_EQ(clock.now(), 10u);
}

TEST(Clock, EventScheduledForNowByACallbackFiresInTheSamePass) {
    sim::Clock clock(24000000);
    int count = 0;
    clock.schedule_at(1, [&] {
        ++count;
        // Time 1 is already reached when this is scheduled, so fire_due must look at the queue
        // again after each callback.
        clock.schedule_at(1, [&] { ++count; });
    });
    clock.advance_to(1);
    clock.fire_due();
    EXPECT_EQ(count, 2);
}

}  // namespace

namespace {

// Many events at few distinct times, scheduled, cancelled (some twice, some
// after they fired) and fired in stretches, against a plain ordered list of
// what should happen.
TEST(Clock, InterleavedSchedulesAndCancelsFireExactlyInTimeThenSchedulingOrder) {
    sim::Clock clock(24000000);
    struct Expected {
        uint64_t when;
        int tag;
        sim::Clock::EventId id;
        bool cancelled;
    };
    std::vector<Expected> expected;
    std::vector<int> fired;
    uint64_t rng = 12345;
    auto next = [&] {
        // The fixed seed repeats the same run every time; the shift drops the low bits, whose
        // periods are short in such a generator.
        rng = rng * 6364136223846793005ull + 1442695040888963407ull;
        return rng >> 33;
    };
    int tag = 0;
    for (int round = 0; round < 200; ++round) {
        for (int k = 0; k < 8; ++k) {
            uint64_t when = clock.now() + next() % 16;
            int t = tag++;
            expected.push_back({when, t, clock.schedule_at(when, [&fired, t] { fired.push_back(t); }), false});
        }
        for (int k = 0; k < 3; ++k) {
            Expected& e = expected[next() % expected.size()];
            // The pick may have fired or been cancelled already; the cancel must then leave every
            // other event alone.
            clock.cancel(e.id);
            // One that already fired stays fired.
            if (std::find(fired.begin(), fired.end(), e.tag) == fired.end()) e.cancelled = true;
        }
        clock.advance_to(clock.now() + next() % 6);
        clock.fire_due();
    }
    // Events lie at most 15 ticks ahead, so 100 more drains the queue.
    clock.advance_to(clock.now() + 100);
    clock.fire_due();
    // Entries were appended in scheduling order, and a stable sort keeps that order among equal
    // times.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Expected& a, const Expected& b) { return a.when < b.when; });
    std::vector<int> want;
    for (const Expected& e : expected)
        if (!e.cancelled) want.push_back(e.tag);
    EXPECT_EQ(fired, want);
    EXPECT_EQ(clock.next_event_time(), sim::Clock::kNever);
}

}  // namespace
