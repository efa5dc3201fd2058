// Timer calls on the simulated core: order of expiry, moving and cancelling
// armed records, late periodic calls, intervals longer than the 31-bit
// down-counter, and the next-deadline answer. Callbacks record the virtual
// tick count at which they ran; the test reads the record after the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "testing/harness.h"
#include "time/time_devices.h"
#include "time/timebase.h"
#include "ziv/interrupts.h"
#include "ziv/timer.h"

namespace {

constexpr uint64_t kTicksPerUs = 24;
// An expiry is taken a few register reads after its deadline.
constexpr uint64_t kSlackTicks = 2 * kTicksPerUs;

struct Fire {
    int id;
    uint64_t at;        // virtual ticks when the callback ran
    uint64_t deadline;  // the record's deadline as the callback saw it
    ziv_status_t next_status;
    uint64_t next_us;
};

struct Log {
    sim::Clock* clock;
    std::vector<Fire> fires;
};

struct Probe {
    _ziv_timer_call call;
    Log* log;
    int id;
    int rearms;  // one-shot re-arms the callback still does
    uint64_t rearm_us;
};

void record_fire(void* argument) {
    auto* p = static_cast<Probe*>(argument);
    Fire f{p->id, p->log->clock->now(), p->call.deadline, 0, 0};
    f.next_status = ZIV_timer_next_deadline(&f.next_us);
    p->log->fires.push_back(f);
    if (p->rearms > 0) {
        --p->rearms;
        ZIV_timer_call_after(&p->call, p->rearm_us);
    }
}

std::vector<int> ids(const std::vector<Fire>& fires) {
    std::vector<int> out;
    for (const Fire& f : fires) out.push_back(f.id);
    return out;
}

uint64_t remaining_or_zero(ziv_status_t* status) {
    uint64_t left = 0;
    _ziv_device* dec = ZIV_dev_armv8_decrementer;
    *status = ZIV_DEVICE_METHOD(dec, ZIV_TIMER_REMAINING, ziv_timer_remaining_t)(dec, &left);
    return left;
}

class TimerCalls : public ::testing::Test {
protected:
    Probe& probe(int id) {
        probes_.push_back(std::make_unique<Probe>());
        Probe& p = *probes_.back();
        p = Probe{};
        p.call.callback = record_fire;
        p.call.argument = &p;
        p.log = &log;
        p.id = id;
        return p;
    }
    void boot(std::function<void()> body) {
        h.boot([body] {
            ziv_test::become_thread("init", 30);
            body();
            ziv_test::park();
        });
    }
    void expect_fired_near(const Fire& f, uint64_t when) {
        EXPECT_GE(f.at, when) << "timer " << f.id;
        EXPECT_LE(f.at, when + kSlackTicks) << "timer " << f.id;
    }

    // Checked to the tick: the kernel's own code takes no virtual time here.
    ziv_test::KernelHarness h{ziv_test::untimed_config()};
    Log log{&h.soc().clock(), {}};
    std::vector<std::unique_ptr<Probe>> probes_;
};

TEST_F(TimerCalls, EqualDeadlinesFireInArmingOrderAfterEarlierOnes) {
    Probe &a = probe(1), &b = probe(2), &c = probe(3), &d = probe(4);
    boot([&] {
        // Winding the timebase back before each arm gives the same now, so
        // the 100 µs records share one deadline.
        _ziv_device* tb = ZIV_DEV_TIMEBASE;
        auto set_time = ZIV_DEVICE_METHOD(tb, ZIV_TIMEBASE_SET_TIME, ziv_timebase_set_time_t);
        uint64_t now = ziv_timebase_ticks();
        const std::pair<Probe*, uint64_t> arms[] = {{&a, 100}, {&b, 100}, {&c, 50}, {&d, 100}};
        for (const auto& [p, us] : arms) {
            set_time(tb, now);
            ZIV_timer_call_after(&p->call, us);
        }
    });
    h.run_for(300);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_EQ(a.call.deadline, b.call.deadline);
    ASSERT_EQ(a.call.deadline, d.call.deadline);
    EXPECT_EQ(ids(log.fires), (std::vector<int>{3, 1, 2, 4}));
}

TEST_F(TimerCalls, RearmingAnArmedRecordMovesItAndItFiresOnce) {
    Probe &a = probe(1), &b = probe(2);
    uint64_t armed_at = 0;
    boot([&] {
        armed_at = ziv_timebase_ticks();
        ZIV_timer_call_after(&a.call, 100);
        ZIV_timer_call_after(&b.call, 200);
        ZIV_timer_call_after(&a.call, 300);  // first record moves behind the second
        ZIV_timer_call_after(&a.call, 300);  // and again onto the same place
    });
    h.run_for(500);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_EQ(ids(log.fires), (std::vector<int>{2, 1}));
    expect_fired_near(log.fires[0], armed_at + 200 * kTicksPerUs);
    expect_fired_near(log.fires[1], armed_at + 300 * kTicksPerUs);
    // After the second fired only the moved record was left; after it, none.
    EXPECT_EQ(log.fires[0].next_status, ZIV_ST_OK);
    EXPECT_EQ(log.fires[0].next_us, a.call.deadline / kTicksPerUs);
    EXPECT_EQ(log.fires[1].next_status, ZIV_ST_EMPTY);
}

TEST_F(TimerCalls, NextDeadlineIsEmptyUntilArmedThenTheFirstInMicroseconds) {
    Probe &a = probe(1), &b = probe(2);
    ziv_status_t empty = 0, armed = 1, null_out = 0;
    uint64_t next_us = 0;
    boot([&] {
        uint64_t ignored;
        empty = ZIV_timer_next_deadline(&ignored);
        ZIV_timer_call_after(&a.call, 700);
        ZIV_timer_call_after(&b.call, 400);
        armed = ZIV_timer_next_deadline(&next_us);
        null_out = ZIV_timer_next_deadline(nullptr);
    });
    h.run_until_idle();
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(empty, ZIV_ST_EMPTY);
    EXPECT_EQ(armed, ZIV_ST_OK);
    EXPECT_EQ(next_us, b.call.deadline / kTicksPerUs);
    EXPECT_EQ(null_out, ZIV_ST_INVALID_PARAMETER);
}

TEST_F(TimerCalls, CancelReprogramsForTheNextAndStopsTheDecrementerWhenNoneIsLeft) {
    Probe &a = probe(1), &b = probe(2), &c = probe(3), &d = probe(4), &e = probe(5), &idle = probe(6);
    ziv_status_t after_last = 0, after_first = 1;
    uint64_t left = 0, before_cancel = 0, after_cancel = 0;
    boot([&] {
        ZIV_timer_call_after(&e.call, 100);
        ZIV_timer_cancel(&e.call);
        remaining_or_zero(&after_last);

        ZIV_timer_call_after(&a.call, 100);
        ZIV_timer_call_after(&b.call, 200);
        ZIV_timer_call_after(&c.call, 300);
        ZIV_timer_call_after(&d.call, 500);
        ZIV_timer_cancel(&c.call);  // further down the list
        // A record that was never armed, with stale links, is left alone.
        idle.call.next = reinterpret_cast<_ziv_timer_call*>(0x10);
        idle.call.prev = reinterpret_cast<_ziv_timer_call**>(0x20);
        ZIV_timer_cancel(&idle.call);
        before_cancel = ziv_timebase_ticks();
        ZIV_timer_cancel(&a.call);
        after_cancel = ziv_timebase_ticks();
        left = remaining_or_zero(&after_first);
    });
    h.run_for(700);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(after_last, ZIV_ST_NOT_ACTIVE);
    EXPECT_EQ(after_first, ZIV_ST_OK);
    EXPECT_LE(left, b.call.deadline - before_cancel);
    EXPECT_GE(left, b.call.deadline - after_cancel);
    EXPECT_EQ(ids(log.fires), (std::vector<int>{2, 4}));
}

TEST_F(TimerCalls, LatePeriodicFiresAtOnceForEachMissedPeriod) {
    constexpr uint64_t kPeriodUs = 100;
    constexpr uint64_t kPeriod = kPeriodUs * kTicksPerUs;
    Probe& p = probe(1);
    uint64_t first_deadline = 0, unmasked_at = 0;
    sim::Clock* clock = &h.soc().clock();
    boot([&] {
        ZIV_timer_call_every(&p.call, kPeriodUs);
        first_deadline = p.call.deadline;
        // Hold interrupts off past three deadlines.
        uint32_t state = ZIV_disable_interrupts();
        while (clock->now() < first_deadline + 2 * kPeriod + kPeriod / 2) ziv_timebase_ticks();
        unmasked_at = clock->now();
        ZIV_restore_interrupts(state);
    });
    h.run_for(450);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_EQ(log.fires.size(), 4u);
    for (size_t k = 0; k < 3; ++k) expect_fired_near(log.fires[k], unmasked_at);
    expect_fired_near(log.fires[3], first_deadline + 3 * kPeriod);
    // Each expiry moved the deadline by exactly one period.
    for (size_t k = 0; k < log.fires.size(); ++k) EXPECT_EQ(log.fires[k].deadline, first_deadline + (k + 1) * kPeriod);
}

TEST_F(TimerCalls, IntervalBeyondTheDownCounterFiresOnceOnTime) {
    constexpr uint64_t kUs = 200000000;  // 4.8e9 ticks: three pieces of the 31-bit counter
    static_assert(kUs * kTicksPerUs > 2 * 0x7FFFFFFFull);
    Probe& p = probe(1);
    uint64_t armed_at = 0;
    boot([&] {
        armed_at = ziv_timebase_ticks();
        ZIV_timer_call_after(&p.call, kUs);
    });
    h.run_for(kUs - 10000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_TRUE(log.fires.empty());
    h.run_for(20000);
    ASSERT_EQ(log.fires.size(), 1u);
    expect_fired_near(log.fires[0], armed_at + kUs * kTicksPerUs);
}

TEST_F(TimerCalls, CallbackMayRearmItsOwnRecord) {
    Probe& p = probe(1);
    p.rearms = 2;
    p.rearm_us = 50;
    uint64_t armed_at = 0;
    boot([&] {
        armed_at = ziv_timebase_ticks();
        ZIV_timer_call_after(&p.call, 100);
    });
    h.run_for(400);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_EQ(log.fires.size(), 3u);
    expect_fired_near(log.fires[0], armed_at + 100 * kTicksPerUs);
    expect_fired_near(log.fires[1], log.fires[0].at + 50 * kTicksPerUs);
    expect_fired_near(log.fires[2], log.fires[1].at + 50 * kTicksPerUs);
    EXPECT_EQ(log.fires[2].next_status, ZIV_ST_EMPTY);
}

// A record whose deadline the caller stored goes in front of a later armed
// one and fires at that deadline, once: the one-shot flag clears the period
// left in the record.
TEST_F(TimerCalls, EnqueuedRecordFiresAtItsStoredDeadlineOnce) {
    Probe &a = probe(1), &b = probe(2);
    uint64_t deadline = 0;
    boot([&] {
        ZIV_timer_call_after(&b.call, 200);
        deadline = ziv_timebase_ticks() + 50 * kTicksPerUs;
        a.call.deadline = deadline;
        a.call.period = 10 * kTicksPerUs;
        uint32_t state = ZIV_disable_interrupts();
        _ziv_timer_enqueue(&a.call, 1);
        ZIV_restore_interrupts(state);
    });
    h.run_for(500);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_EQ(ids(log.fires), (std::vector<int>{1, 2}));
    expect_fired_near(log.fires[0], deadline);
}

}  // namespace
