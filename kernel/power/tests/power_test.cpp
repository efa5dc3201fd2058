// The power thread against the simulated core: callback order and values
// on rises and falls, acknowledgements, the nap count gating idle sleep,
// power mode 4 presenting a sleep as a nap, a sleep cancelled by a
// callback, a timer inside the minimum idle time, and host reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/harness.h"
#include "ziv/mgmt.h"
#include "ziv/platform.h"
#include "ziv/power.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

std::vector<std::string> g_log;

void note(const std::string& what) { g_log.push_back(what); }
std::string pair(const char* who, uint32_t from, uint32_t to) {
    return std::string(who) + "(" + std::to_string(from) + "," + std::to_string(to) + ")";
}

void cb_a(void*, uint32_t from, uint32_t to) { note(pair("a", from, to)); }
void cb_b(void*, uint32_t from, uint32_t to) { note(pair("b", from, to)); }
void host_cb(void*, uint32_t from, uint32_t to) { note(pair("host", from, to)); }
// Prevents naps the first time it is asked to sleep.
void cb_vetoes_sleep(void*, uint32_t from, uint32_t to) {
    note(pair("veto", from, to));
    static bool done;
    if (to == ZIV_POWER_SLEEP && !done) {
        done = true;
        ZIV_power_prevent_nap(true);
    }
}

_ziv_timer_call g_timer;
void timer_fired(void*) { note("timer"); }

// A timer call 1000 us out, so the idle core has something to wake for.
void arm_test_timer() {
    g_timer = {};
    g_timer.callback = timer_fired;
    ZIV_timer_call_after(&g_timer, 1000);
}

// The acknowledgements are the management link's; this image has no
// management endpoint, so they are seen through its observer only.
void ack_seen(uint32_t type, uint32_t state) {
    note((type == ZIV_MGMT_HOST_POWER ? "ack host " : "ack ") + std::to_string(state));
}
void capture_acks() { _ziv_mgmt_ack_observer = ack_seen; }

bool g_hints_seen;

}  // namespace

// The image's hook, seen only by the test that asks for it.
void platform_power_awake_hint(uint32_t code) {
    if (g_hints_seen) note("hint " + std::to_string(code));
}

namespace {

class Power : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_hints_seen = false;
    }
    ziv_test::KernelHarness h;
};

void register_ab() {
    capture_acks();
    ZIV_power_register_callback(cb_a, nullptr);
    ZIV_power_register_callback(cb_b, nullptr);
}

TEST_F(Power, EnableRisesToOnInRegistrationOrderAndNeverSleepsWhileNapsArePrevented) {
    static ziv_status_t null_status;
    h.run_as_thread(
        [] {
            null_status = ZIV_power_register_callback(nullptr, nullptr);
            register_ab();
            ZIV_power_enable(false);
            arm_test_timer();
        },
        3000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(ziv_test::hex(null_status), "0x80000001");
    EXPECT_EQ(g_log, (std::vector<std::string>{"a(1,33)", "b(1,33)", "ack 33", "timer"}));
    EXPECT_EQ(_ziv_power_state.retention_waits, 0u);
}

// An allowed nap makes the idle core sleep: callbacks in reverse order on
// the way down, registration order on the way up, no acknowledgement; in
// power mode 4 they see a nap (8) instead.
TEST_F(Power, IdleSleepRunsCallbacksBothWaysWithTheAppliedState) {
    struct Case {
        uint32_t mode;
        const char* down_a;
        const char* down_b;
        const char* up_a;
        const char* up_b;
    };
    const Case cases[] = {{1, "a(33,16)", "b(33,16)", "a(16,33)", "b(16,33)"},
                          {4, "a(33,8)", "b(33,8)", "a(8,33)", "b(8,33)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ziv_test::KernelHarness k;
        g_log.clear();
        static uint32_t mode;
        mode = c.mode;
        k.run_as_thread(
            [] {
                _ziv_power_state.power_mode = mode;
                register_ab();
                ZIV_power_enable(true);
                arm_test_timer();
            },
            3000);
        EXPECT_FALSE(k.halted()) << k.halt_message();
        EXPECT_EQ(g_log, (std::vector<std::string>{"a(1,33)", "b(1,33)", "ack 33", c.down_b, c.down_a, "timer", c.up_a,
                                                   c.up_b, c.down_b, c.down_a}));
        // Hibernate and resume moved the accounting: most of the run was idle.
        EXPECT_LT(ZIV_power_get_duty_cycle(), 50u);
    }
}

// The image's awake hint hears the start, each low-power entry (after the
// callbacks) and each wake (before the waking interrupt is served and the
// callbacks run).
TEST_F(Power, TheAwakeHintHearsTheStartEachEntryAndEachWake) {
    g_hints_seen = true;
    h.run_as_thread(
        [] {
            register_ab();
            ZIV_power_enable(true);
            arm_test_timer();
        },
        3000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_log, (std::vector<std::string>{"hint 2", "hint 2", "a(1,33)", "b(1,33)", "ack 33", "b(33,16)",
                                               "a(33,16)", "hint 0", "hint 2", "timer", "a(16,33)", "b(16,33)",
                                               "b(33,16)", "a(33,16)", "hint 0"}));
}

TEST_F(Power, ACallbackPreventingNapsCancelsTheSleepFromItselfOnwards) {
    h.run_as_thread(
        [] {
            capture_acks();
            ZIV_power_register_callback(cb_a, nullptr);
            ZIV_power_register_callback(cb_vetoes_sleep, nullptr);
            ZIV_power_register_callback(cb_b, nullptr);
            ZIV_power_enable(true);
        },
        3000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a(1,33)", "veto(1,33)", "b(1,33)", "ack 33", "b(33,16)", "veto(33,16)",
                                               "veto(16,33)", "b(16,33)"}));
    EXPECT_EQ(_ziv_power_state.local_state, ZIV_POWER_ON);
}

TEST_F(Power, ATimerWithinTheMinimumIdleTimeKeepsTheCoreAwake) {
    h.run_as_thread(
        [] {
            _ziv_power_state.minimum_idle_ticks = ~0ull >> 8;
            register_ab();
            ZIV_power_enable(true);
            arm_test_timer();
        },
        3000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    // Once the timer has fired none is armed, so the core sleeps.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a(1,33)", "b(1,33)", "ack 33", "timer", "b(33,16)", "a(33,16)"}));
}

TEST_F(Power, AHostRequestToFallRunsCallbacksInReverseAndAcknowledges) {
    h.run_as_thread(
        [] {
            register_ab();
            ZIV_power_enable(false);
            ZIV_power_request(3);
            ZIV_power_request(77);  // cannot be entered: refused
        },
        3000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a(1,33)", "b(1,33)", "ack 33", "b(33,3)", "a(33,3)", "ack 3"}));
    EXPECT_EQ(_ziv_power_state.transition_target, 3u);
}

TEST_F(Power, AHostReportRunsTheHostCallbacksAndIsAcknowledged) {
    static uint32_t seen_by_devices;
    h.run_as_thread(
        [] {
            capture_acks();
            ZIV_power_register_handler(host_cb, nullptr);
            ZIV_power_enable(false);
            ZIV_power_report_host_state(33);
            ZIV_scheduler_pause(100);
            seen_by_devices = _ziv_power_host_state();
        },
        3000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_log, (std::vector<std::string>{"ack 33", "host(1,33)", "ack host 33"}));
    EXPECT_EQ(seen_by_devices, 33u);
}

// The report raises the waiting power thread (priority 0) to its working
// priority, so the host change is applied before the reporter, a busier
// thread above 0, goes on; then it drops back to waiting.
TEST_F(Power, AHostReportRaisesThePowerThreadAheadOfTheReporter) {
    static uint64_t waiting_priority[2];
    h.run_as_thread(
        [] {
            capture_acks();
            ZIV_power_register_handler(host_cb, nullptr);
            ZIV_power_enable(false);
            ZIV_power_report_host_state(33);
            ZIV_scheduler_pause(100);
            ZIV_thread_get_attribute(_ziv_power_state.thread, ZIV_THREAD_ATTR_BASE_PRIORITY, &waiting_priority[0]);
            ZIV_power_report_host_state(3);
            note("reporter goes on");
            ZIV_scheduler_pause(100);
            ZIV_thread_get_attribute(_ziv_power_state.thread, ZIV_THREAD_ATTR_BASE_PRIORITY, &waiting_priority[1]);
        },
        3000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_log, (std::vector<std::string>{"ack 33", "host(1,33)", "ack host 33", "host(33,3)", "ack host 3",
                                               "reporter goes on"}));
    EXPECT_EQ(waiting_priority[0], 0u);
    EXPECT_EQ(waiting_priority[1], 0u);
}

// A callback may register another on the power thread: the power lock
// stays with the thread for the rest of the transition, and the new
// callback, appended, is told the same change in this pass.
void cb_registers_b(void*, uint32_t from, uint32_t to) {
    note(pair("r", from, to));
    if (to != ZIV_POWER_ON) return;
    ZIV_power_register_callback(cb_b, nullptr);
    note(ZIV_lock_owner(&_ziv_power_state.lock) == _ziv_thread_get_current_thread_pointer() ? "lock kept"
                                                                                            : "lock lost");
}

TEST_F(Power, ACallbackRegisteringAnotherKeepsThePowerLock) {
    h.run_as_thread(
        [] {
            capture_acks();
            ZIV_power_register_callback(cb_registers_b, nullptr);
            ZIV_power_enable(false);
            ZIV_power_request(3);
        },
        3000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"r(1,33)", "lock kept", "b(1,33)", "ack 33", "b(33,3)", "r(33,3)", "ack 3"}));
}

// Positional registration: heads go first (the latest first), appended ones
// keep their order ahead of every tail one, tails stay last in theirs.
void cb_named(void* name, uint32_t from, uint32_t to) { note(pair(static_cast<const char*>(name), from, to)); }

TEST_F(Power, PositionalRegistrationOrdersHeadsAppendsAndTails) {
    static ziv_status_t bad_position;
    h.run_as_thread(
        [] {
            capture_acks();
            const struct {
                uint32_t position;
                const char* name;
            } order[] = {{ZIV_POWER_POSITION_TAIL, "t1"},   {ZIV_POWER_POSITION_APPEND, "a1"},
                         {ZIV_POWER_POSITION_HEAD, "h1"},   {ZIV_POWER_POSITION_TAIL, "t2"},
                         {ZIV_POWER_POSITION_APPEND, "a2"}, {ZIV_POWER_POSITION_HEAD, "h2"}};
            for (const auto& r : order) ZIV_power_register_callback_at(r.position, cb_named, const_cast<char*>(r.name));
            ZIV_power_register_callback(cb_named, const_cast<char*>("a3"));
            bad_position = ZIV_power_register_callback_at(3, cb_named, const_cast<char*>("never"));
            ZIV_power_enable(false);
            ZIV_power_request(3);
        },
        3000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(ziv_test::hex(bad_position), "0x80000001");
    EXPECT_EQ(g_log, (std::vector<std::string>{"h2(1,33)", "h1(1,33)", "a1(1,33)", "a2(1,33)", "a3(1,33)", "t1(1,33)",
                                               "t2(1,33)", "ack 33", "t2(33,3)", "t1(33,3)", "a3(33,3)", "a2(33,3)",
                                               "a1(33,3)", "h1(33,3)", "h2(33,3)", "ack 3"}));
}

}  // namespace
