// Time sync across a low-power state: with a reference timebase (a test
// device) resume sets the local time from the reference, in sync mode 1
// keeping the offset recorded at start, and never below the time saved at
// hibernate; the timer deadline saved at hibernate is programmed again.
#include "dev/tests/chip_test_util.h"
#include "time/time_devices.h"
#include "ziv/interrupts.h"
#include "ziv/platform_device.h"
#include "ziv/timer.h"

namespace chip_test {
namespace {

// The reference: a timebase-kind device whose count the test sets.
uint64_t g_reference_ticks;
// Must end at exactly 1: the start operation starts the reference, and neither hibernate nor
// resume may start it again.
unsigned g_reference_starts;
ziv_status_t reference_control(_ziv_device*, uint32_t op, uint64_t, void*) {
    if (op == ZIV_DEV_START) ++g_reference_starts;
    return ZIV_ST_OK;
}
uint64_t reference_read(_ziv_device*) { return g_reference_ticks; }
// Only the control and read slots are filled, because time sync starts and reads the reference and
// sets time on the local timebase alone. A new use of the reference would call through a null slot
// here.
const ziv_method_t kReferenceMethods[ZIV_TIMEBASE_SLOTS] = {reinterpret_cast<ziv_method_t>(&reference_control),
                                                            nullptr,
                                                            nullptr,
                                                            reinterpret_cast<ziv_method_t>(&reference_read),
                                                            nullptr,
                                                            nullptr,
                                                            nullptr};
_ziv_device g_reference{kReferenceMethods, {}};

_ziv_device* local() { return ZIV_DEV_TIMEBASE; }
uint64_t local_now() { return ZIV_DEVICE_METHOD(local(), ZIV_TIMEBASE_READ, ziv_timebase_read_t)(local()); }
void set_local(uint64_t ticks) {
    ZIV_DEVICE_METHOD(local(), ZIV_TIMEBASE_SET_TIME, ziv_timebase_set_time_t)(local(), ticks);
}

// The local count runs on between the resume and the read, so a result passes anywhere from the
// expected tick up to 99 above it.
constexpr uint64_t kSlackTicks = 100;  // reads between setting and looking

// Names which candidate should win at resume: the time saved at hibernate, the bare reference
// count, or the local base plus the reference's progress since its own base.
enum Expect { kSaved, kReference, kKeptOffset };

struct SyncCase {
    const char* what;
    uint32_t mode;
    uint64_t reference_at_start;
    uint64_t local_ahead;        // moved forward before hibernate
    // Signed so that the reference can fall back. The sum is unsigned and wraps, so 100000 with
    // -50000 gives 50000.
    int64_t reference_progress;  // reference at resume = at start + this
    // Passed to both hibernate and resume. In mode 1, 16 means the local count ran on and the
    // offset still holds; another value makes resume record a new pair. Mode 0 ignores it.
    uint64_t state_left;
    Expect expect;
};
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.what; }

struct SyncSeen {
    uint64_t saved, local_base, reference_base, reference_at_resume, after, local_base_after, reference_base_after;
    unsigned reference_starts;
};
// The lambdas capture nothing, so inputs and results cross between test and kernel code through
// globals.
SyncSeen g_seen;
SyncCase g_case;

class TimeSync : public Fixture, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(TimeSync, ResumeFollowsTheReferenceButNeverGoesBackwards) {
    g_case = GetParam();
    g_reference_ticks = g_case.reference_at_start;
    g_reference_starts = 0;
    g_seen = {};
    // Start reads both fields to decide whether to record the base pair or set the local time, so
    // they have to be in place before the platform starts. The static device has no reference and
    // mode 0.
    h.before_platform_start([] {
        ZIV_timesync_0.reference = &g_reference;
        ZIV_timesync_0.sync_mode = g_case.mode;
    });
    run([] {
        g_seen.local_base = ZIV_timesync_0.local_base;
        g_seen.reference_base = ZIV_timesync_0.reference_base;
        // Puts the local time far beyond the reference, so that the saved time becomes the higher
        // candidate.
        if (g_case.local_ahead) set_local(local_now() + g_case.local_ahead);
        // Hibernate and resume expect masked interrupts. Staying masked until the time is read
        // also keeps handlers from using up the slack.
        uint32_t masked = ZIV_disable_interrupts();
        ZIV_DEVICE_CONTROL(ZIV_dev_timesync_0, ZIV_DEV_HIBERNATE, g_case.state_left, nullptr);
        g_seen.saved = ZIV_timesync_0.saved_local_time;
        g_reference_ticks = g_case.reference_at_start + g_case.reference_progress;
        g_seen.reference_at_resume = g_reference_ticks;
        ZIV_DEVICE_CONTROL(ZIV_dev_timesync_0, ZIV_DEV_RESUME, g_case.state_left, nullptr);
        g_seen.after = local_now();
        ZIV_restore_interrupts(masked);
        g_seen.local_base_after = ZIV_timesync_0.local_base;
        g_seen.reference_base_after = ZIV_timesync_0.reference_base;
        g_seen.reference_starts = g_reference_starts;
    });
    const SyncCase& c = GetParam();
    EXPECT_EQ(g_seen.reference_starts, 1u);
    EXPECT_GE(g_seen.after, g_seen.saved);
    // For the kept offset, a reference going from 1000 to 2401000 must show as the local base plus
    // 2400000.
    uint64_t expected = c.expect == kSaved ? g_seen.saved
                        : c.expect == kReference
                            ? g_seen.reference_at_resume
                            : g_seen.local_base + (g_seen.reference_at_resume - g_seen.reference_base);
    EXPECT_GE(g_seen.after, expected);
    EXPECT_LT(g_seen.after, expected + kSlackTicks);
    // Leaving any state but 16 in mode 1 restarts the local count and records a new pair: the
    // reference as it reads now, and the higher of the saved time and the restarted count.
    if (c.mode == ZIV_TIMESYNC_KEEP_OFFSET && c.state_left != 16) {
        EXPECT_EQ(g_seen.reference_base_after, g_seen.reference_at_resume);
        EXPECT_EQ(g_seen.local_base_after, g_seen.saved);  // the count just restarted lies below it
    }
}

// With the reference at 500 and the local time past 1000000, the saved time wins. In the fifth
// case the reference reads 50000, below its base of 100000, so the kept offset counts as 0 and the
// saved time wins again.
INSTANTIATE_TEST_SUITE_P(
    Modes, TimeSync,
    ::testing::Values(SyncCase{"ReferenceBehindKeepsTheSavedTime", 0, 0, 1000000, 500, 8, kSaved},
                      SyncCase{"ReferenceAheadGivesTheReference", 0, 0, 0, 5000000, 8, kReference},
                      SyncCase{"KeptOffsetAddsTheReferencesProgressAfterSleep", 1, 1000, 0, 2400000, 16, kKeptOffset},
                      SyncCase{"KeptOffsetNeverBelowTheSavedTime", 1, 1000, 1000000, 10, 16, kSaved},
                      SyncCase{"KeptOffsetWithTheReferenceBelowItsBase", 1, 100000, 0, -50000, 16, kSaved},
                      SyncCase{"KeptOffsetAfterAnotherStateStartsANewPair", 1, 1000, 1000000, 2400000, 8, kSaved}),
    [](const auto& info) { return std::string(info.param.what); });

// A timer deadline survives a state that stops the local timer.
bool g_fired;
uint64_t g_fired_us;
_ziv_timer_call g_call;

class TimerAcrossHibernate : public Fixture, public ::testing::WithParamInterface<bool> {};

TEST_P(TimerAcrossHibernate, ResumeProgramsTheSavedDeadlineAgain) {
    // Static because the lambda has no captures. It is assigned on a separate line since an
    // initializer would run for the first parameter only.
    static bool resume;
    resume = GetParam();
    g_fired = false;
    static uint64_t armed_us;
    run(
        [] {
            g_call.callback = [](void*) {
                g_fired = true;
                g_fired_us = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
            };
            // Read before arming, so the deadline cannot lie earlier than this time plus 500.
            armed_us = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
            ZIV_timer_call_after(&g_call, 500);
            uint32_t masked = ZIV_disable_interrupts();
            ZIV_DEVICE_CONTROL(ZIV_dev_timesync_0, ZIV_DEV_HIBERNATE, 8, nullptr);
            ZIV_DEVICE_CONTROL(ZIV_dev_armv8_decrementer, ZIV_TIMER_OP_WAKE, 0, nullptr);  // lost with the core
            if (resume) ZIV_DEVICE_CONTROL(ZIV_dev_timesync_0, ZIV_DEV_RESUME, 8, nullptr);
            ZIV_restore_interrupts(masked);
        },
        2000);
    // The run without resume is the control: nothing may fire there, which shows that the deadline
    // was really lost and that resume alone brings it back.
    EXPECT_EQ(g_fired, resume);
    if (resume) {
        EXPECT_GE(g_fired_us, armed_us + 500);
        // Leaves 2 us for rounding between ticks and microseconds and for reaching the callback.
        EXPECT_LE(g_fired_us, armed_us + 502);
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutResume, TimerAcrossHibernate, ::testing::Bool());

}  // namespace
}  // namespace chip_test
