// The timebase and decrementer devices through their method tables, on the
// simulated core with its 24 MHz counter: conversions in both directions and
// their rounding, setting the time and the 'RTTO' offset, the control codes,
// the decrementer's remaining count, and the stops on a zero frequency.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dev/intc.h"
#include "testing/harness.h"
#include "time/time_devices.h"
#include "time/timebase.h"
#include "ziv/timer.h"

namespace {

_ziv_device* decrementer() { return ZIV_dev_armv8_decrementer; }

uint64_t convert(_ziv_device* device, unsigned slot, uint64_t value) {
    return ZIV_DEVICE_METHOD(device, slot, ziv_time_convert_t)(device, value);
}

ziv_status_t control(_ziv_device* device, uint32_t op, uint64_t argument, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(device, op, argument, out);
}

class TimeDevices : public ::testing::Test {
protected:
    // Runs `body` on the core (start-up has started both devices) and
    // expects the core to be still running afterwards.
    void run(std::function<void()> body) {
        h.run_as_thread(body, 0, 30);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    // Checked to the tick: the kernel's own code takes no virtual time here.
    ziv_test::KernelHarness h{ziv_test::untimed_config()};
};

struct Conversion {
    const char* what;
    bool timebase;  // else the decrementer
    unsigned slot;
    uint32_t frequency;
    uint64_t in, out;
};

TEST_F(TimeDevices, ConversionsTruncateInTheTimebaseAndRoundUpInTheDecrementer) {
    constexpr uint64_t kMax = UINT64_MAX;
    const std::vector<Conversion> cases = {
        {"tb 1us", true, ZIV_TIMEBASE_US_TO_TICKS, 24000000, 1, 24},
        {"tb 25 ticks", true, ZIV_TIMEBASE_TICKS_TO_US, 24000000, 25, 1},
        {"tb 48 ticks", true, ZIV_TIMEBASE_TICKS_TO_US, 24000000, 48, 2},
        {"tb us saturates", true, ZIV_TIMEBASE_US_TO_TICKS, 24000000, kMax / 2, kMax},
        {"tb largest ticks", true, ZIV_TIMEBASE_TICKS_TO_US, 24000000, kMax, kMax / 24},
        {"dec 1us", false, ZIV_TIMER_US_TO_TICKS, 24000000, 1, 24},
        {"dec 25 ticks", false, ZIV_TIMER_TICKS_TO_US, 24000000, 25, 2},
        {"dec 24 ticks", false, ZIV_TIMER_TICKS_TO_US, 24000000, 24, 1},
        {"dec 0 ticks", false, ZIV_TIMER_TICKS_TO_US, 24000000, 0, 0},
        {"dec largest ticks", false, ZIV_TIMER_TICKS_TO_US, 24000000, kMax, kMax / 24 + 1},
        {"dec us saturates", false, ZIV_TIMER_US_TO_TICKS, 24000000, kMax / 2, kMax},
        // A frequency that is no whole number of MHz goes through Hz.
        {"tb 32k 1us", true, ZIV_TIMEBASE_US_TO_TICKS, 32768, 1, 0},
        {"tb 32k 1s", true, ZIV_TIMEBASE_TICKS_TO_US, 32768, 32768, 1000000},
        {"tb 32k 1 tick", true, ZIV_TIMEBASE_TICKS_TO_US, 32768, 1, 30},
        {"tb 32k largest ticks", true, ZIV_TIMEBASE_TICKS_TO_US, 32768, kMax, kMax},
        {"dec 32k 1us", false, ZIV_TIMER_US_TO_TICKS, 32768, 1, 1},
        {"dec 32k 1 tick", false, ZIV_TIMER_TICKS_TO_US, 32768, 1, 31},
        {"dec 32k largest us", false, ZIV_TIMER_US_TO_TICKS, 32768, kMax,
         604462909807314588ull},  // ceil(32768 * kMax / 10^6)
    };
    std::vector<uint64_t> got(cases.size());
    run([&] {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Conversion& c = cases[i];
            _ziv_device* device = c.timebase ? ZIV_DEV_TIMEBASE : decrementer();
            control(device, ZIV_TIME_OP_SET_FREQUENCY, c.frequency);
            got[i] = convert(device, c.slot, c.in);
        }
    });
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].out) << cases[i].what;
}

TEST_F(TimeDevices, SetTimeMovesNowBothWaysAndHibernateResumeKeepsIt) {
    constexpr uint64_t kAhead = 5000000;
    uint64_t raw = 0, ahead = 0, behind = 0, answer = 0, saved = 0, resumed = 0, counter = 0, cleared = 0;
    sim::Clock* clock = &h.soc().clock();
    run([&] {
        _ziv_device* tb = ZIV_DEV_TIMEBASE;
        auto read = [tb] { return ZIV_DEVICE_METHOD(tb, ZIV_TIMEBASE_READ, ziv_timebase_read_t)(tb); };
        auto set = [tb](uint64_t v) {
            return ZIV_DEVICE_METHOD(tb, ZIV_TIMEBASE_SET_TIME, ziv_timebase_set_time_t)(tb, v);
        };
        raw = clock->now();
        answer = set(raw + kAhead);
        ahead = read();
        set(100);  // behind the counter: the offset is subtracted
        behind = read();
        control(tb, ZIV_DEV_HIBERNATE, 0);
        saved = read();
        control(tb, ZIV_DEV_RESUME, 0);
        resumed = read();
        control(tb, ZIV_DEV_RESTART, 0);
        cleared = read();
        counter = clock->now();
    });
    // Every read of the counter takes a tick of virtual time.
    EXPECT_EQ(answer, 1u);
    EXPECT_GE(ahead, raw + kAhead);
    EXPECT_LE(ahead, raw + kAhead + 4);
    EXPECT_GE(behind, 100u);
    EXPECT_LE(behind, 104u);
    EXPECT_NEAR(static_cast<double>(resumed), static_cast<double>(saved), 4);
    EXPECT_EQ(cleared, counter);
}

TEST_F(TimeDevices, LoaderOffsetShiftsNowAndGetTimeIsInMicroseconds) {
    constexpr uint64_t kOffset = 24000000ull * 3600;  // one hour
    ASSERT_TRUE(h.loader().patch_le("RTTO", kOffset, 8));
    uint64_t now_ticks = 0, counter = 0, now_us = 0;
    sim::Clock* clock = &h.soc().clock();
    run([&] {
        counter = clock->now();
        now_ticks = ziv_timebase_ticks();
        now_us = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
    });
    EXPECT_GE(now_ticks, counter + kOffset);
    EXPECT_LE(now_ticks, counter + kOffset + 4);
    EXPECT_EQ(now_us, (now_ticks + 1) / 24);
}

TEST_F(TimeDevices, ControlCodesAnswerAsTheKindsDefine) {
    struct Op {
        bool timebase;
        uint32_t op;
        ziv_status_t expected;
    };
    const std::vector<Op> ops = {
        {false, ZIV_DEV_STOP, ZIV_ST_OK},      {false, ZIV_DEV_RESTART, ZIV_ST_OK},
        {false, ZIV_DEV_HIBERNATE, ZIV_ST_OK}, {false, ZIV_DEV_RESUME, ZIV_ST_OK},
        {false, 6, ZIV_ST_NOT_IMPLEMENTED},    {false, 7, ZIV_ST_NOT_IMPLEMENTED},
        {false, 10, ZIV_ST_NOT_IMPLEMENTED},   {false, ZIV_TIMER_OP_WAKE, ZIV_ST_OK},
        {true, ZIV_DEV_STOP, ZIV_ST_OK},       {true, 6, ZIV_ST_NOT_IMPLEMENTED},
        {true, 7, ZIV_ST_NOT_IMPLEMENTED},     {true, ZIV_TIMER_OP_WAKE, ZIV_ST_NOT_IMPLEMENTED},
    };
    std::vector<ziv_status_t> got;
    ziv_method_t arm = nullptr, expected_arm = nullptr, read = nullptr, expected_read = nullptr;
    ziv_status_t past_end = 0, timebase_past_end = 0;
    run([&] {
        for (const Op& o : ops) got.push_back(control(o.timebase ? ZIV_DEV_TIMEBASE : decrementer(), o.op, 1));
        control(decrementer(), ZIV_DEV_GET_METHOD, ZIV_TIMER_ARM, &arm);
        expected_arm = decrementer()->methods[ZIV_TIMER_ARM];
        past_end = control(decrementer(), ZIV_DEV_GET_METHOD, ZIV_TIMER_SLOTS, &arm);
        control(ZIV_DEV_TIMEBASE, ZIV_DEV_GET_METHOD, ZIV_TIMEBASE_READ, &read);
        expected_read = ZIV_DEV_TIMEBASE->methods[ZIV_TIMEBASE_READ];
        timebase_past_end = control(ZIV_DEV_TIMEBASE, ZIV_DEV_GET_METHOD, ZIV_TIMEBASE_SLOTS, &read);
    });
    ASSERT_EQ(got.size(), ops.size());
    for (size_t i = 0; i < ops.size(); ++i)
        EXPECT_EQ(got[i], ops[i].expected) << (ops[i].timebase ? "timebase" : "decrementer") << " op " << ops[i].op;
    EXPECT_NE(arm, nullptr);
    EXPECT_EQ(arm, expected_arm);
    EXPECT_EQ(read, expected_read);
    EXPECT_EQ(past_end, ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(timebase_past_end, ZIV_ST_INVALID_PARAMETER);
}

TEST_F(TimeDevices, RemainingCountsAcrossPiecesAndStopsBeingActiveWhenStopped) {
    constexpr uint64_t kLong = 0x7FFFFFFFull * 2 + 1000;
    ziv_status_t idle = 0, running = 0, stopped = 0;
    uint64_t left = 0;
    run([&] {
        auto remaining = [](uint64_t* out) {
            return ZIV_DEVICE_METHOD(decrementer(), ZIV_TIMER_REMAINING, ziv_timer_remaining_t)(decrementer(), out);
        };
        uint64_t ignored;
        idle = remaining(&ignored);
        ZIV_DEVICE_METHOD(decrementer(), ZIV_TIMER_ARM, ziv_timer_arm_t)(decrementer(), kLong);
        running = remaining(&left);
        control(decrementer(), ZIV_TIMER_OP_WAKE, 0);
        stopped = remaining(&ignored);
    });
    EXPECT_EQ(idle, ZIV_ST_NOT_ACTIVE);
    EXPECT_EQ(running, ZIV_ST_OK);
    EXPECT_LE(left, kLong);
    EXPECT_GE(left, kLong - 4);
    EXPECT_EQ(stopped, ZIV_ST_NOT_ACTIVE);
}

struct ExpiryLog {
    sim::Clock* clock;
    std::vector<uint64_t> at;
};

void note_expiry(void* argument) {
    auto* log = static_cast<ExpiryLog*>(argument);
    log->at.push_back(log->clock->now());
}

void arm_decrementer(ExpiryLog* log, uint64_t ticks) {
    _ziv_device* dec = decrementer();
    ZIV_DEVICE_METHOD(dec, ZIV_TIMER_SET_EXPIRY, ziv_timer_set_expiry_t)(dec, note_expiry, log);
    ZIV_DEVICE_METHOD(dec, ZIV_TIMER_ARM, ziv_timer_arm_t)(dec, ticks);
}

TEST_F(TimeDevices, IntervalLongerThanTheCounterExpiresOnceAfterItsLastPiece) {
    constexpr uint64_t kLong = 0x7FFFFFFFull * 2 + 24000;  // three pieces
    constexpr uint64_t kLongUs = kLong / 24;
    ExpiryLog log{&h.soc().clock(), {}};
    uint64_t armed_at = 0;
    run([&] {
        armed_at = log.clock->now();
        arm_decrementer(&log, kLong);
    });
    h.run_for(kLongUs - 100);
    EXPECT_TRUE(log.at.empty());
    h.run_for(200);
    ASSERT_EQ(log.at.size(), 1u);
    EXPECT_GE(log.at[0], armed_at + kLong);
    EXPECT_LE(log.at[0], armed_at + kLong + 24);
}

TEST_F(TimeDevices, WithASecondLineTheExpiryRunsInItsHandler) {
    ExpiryLog log{&h.soc().clock(), {}};
    uint64_t armed_at = 0;
    ziv_status_t restarted = 1;
    run([&] {
        // The hardware line's handler only raises the software line, so the
        // expiry arrives only if the raised line is delivered.
        ziv_decrementer_set_lines(ZIV_INTC_ID(ZIV_INTC_KIND_TIMER, 0), ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 7));
        restarted = control(decrementer(), ZIV_DEV_START, 0);
        armed_at = log.clock->now();
        arm_decrementer(&log, 2400);
    });
    h.run_for(300);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(restarted, ZIV_ST_OK);
    ASSERT_EQ(log.at.size(), 1u);
    EXPECT_GE(log.at[0], armed_at + 2400);
    EXPECT_LE(log.at[0], armed_at + 2400 + 24);
}

TEST_F(TimeDevices, CrashLogSectionNeedsEightBytes) {
    uint8_t buffer[8] = {};
    uint32_t short_answer = 1, full_answer = 0;
    uint64_t before = 0;
    sim::Clock* clock = &h.soc().clock();
    run([&] {
        short_answer = ziv_timebase_crashlog_write(buffer, 7);
        before = clock->now();
        full_answer = ziv_timebase_crashlog_write(buffer, 8);
    });
    uint64_t written;
    memcpy(&written, buffer, sizeof written);
    EXPECT_EQ(short_answer, 0u);
    EXPECT_EQ(full_answer, 8u);
    EXPECT_GE(written, before);
    EXPECT_LE(written, before + 2);
}

struct Stop {
    const char* what;
    bool timebase;
    const char* source;
    const char* expression;
};

TEST(TimeDeviceStops, ZeroFrequencyStopsTheCore) {
    for (const Stop& s :
         {Stop{"decrementer", false, "decrementer", "freq"}, Stop{"timebase", true, "generic_timebase", "argument1"}}) {
        ziv_test::KernelHarness h;
        bool timebase = s.timebase;
        h.boot([timebase] {
            ziv_test::become_thread("init", 30);
            control(timebase ? ZIV_DEV_TIMEBASE : decrementer(), ZIV_TIME_OP_SET_FREQUENCY, 0);
            ziv_test::park();
        });
        h.run_until_idle();
        ASSERT_TRUE(h.halted()) << s.what;
        EXPECT_EQ(h.halt_reason(), 4u) << s.what;
        std::string message = h.halt_message();
        EXPECT_EQ(message.rfind(std::string("ASSERTION FAILED: ") + s.source + ":", 0), 0u) << message;
        EXPECT_NE(message.find(std::string("\n\t") + s.expression + "\n"), std::string::npos) << message;
    }
}

}  // namespace
