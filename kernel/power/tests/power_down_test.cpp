// Power-down and resume of the core: a low-power state other than the idle
// sleep saves the processor context and powers the core down; the host's
// restart goes through the entry code and its boot markers back into the
// saved context, and the state machine rises again. State 1 keeps no
// context: a cold start reloads the image and boots afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "power/hibernation.h"
#include "startup/image.h"
#include "testing/harness.h"
#include "ziv/abort.h"
#include "ziv/mgmt.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/timer.h"

namespace {

std::vector<std::string> g_log;

void note(const std::string& what) { g_log.push_back(what); }
std::string pair(const char* who, uint32_t from, uint32_t to) {
    return std::string(who) + "(" + std::to_string(from) + "," + std::to_string(to) + ")";
}

void cb_a(void*, uint32_t from, uint32_t to) { note(pair("a", from, to)); }
void cb_b(void*, uint32_t from, uint32_t to) { note(pair("b", from, to)); }
void ack_seen(uint32_t type, uint32_t state) {
    note((type == ZIV_MGMT_HOST_POWER ? "ack host " : "ack ") + std::to_string(state));
}

_ziv_timer_call g_timer;
void timer_fired(void*) { note("timer"); }

void register_ab() {
    _ziv_mgmt_ack_observer = ack_seen;
    ZIV_power_register_callback(cb_a, nullptr);
    ZIV_power_register_callback(cb_b, nullptr);
}

uint64_t marker() { return _ziv_power_block.boot_marker[0]; }

class PowerDown : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    ziv_test::KernelHarness h;
};

// The timer armed before the fall was lost with the core's registers; time
// sync programs it again on resume, so it still fires, after the rise.
TEST_F(PowerDown, AHostRequestPowersDownAndTheRestartResumesThroughTheSavedContext) {
    h.run_as_thread(
        [] {
            register_ab();
            ZIV_power_enable(false);
            g_timer = {};
            g_timer.callback = timer_fired;
            ZIV_timer_call_after(&g_timer, 5000);
            ZIV_power_request(3);
        },
        2000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_TRUE(h.powered_down());
    EXPECT_EQ(g_log, (std::vector<std::string>{"a(1,33)", "b(1,33)", "ack 33", "b(33,3)", "a(33,3)", "ack 3"}));
    EXPECT_EQ(ziv_test::hex(marker()), "0xcafe4b0b");
    EXPECT_EQ(_ziv_power_block.resume_address[0], reinterpret_cast<uint64_t>(&_ziv_hibernation_resume));
    // The wrapper's controller went down with the core.
    EXPECT_FALSE(h.board().intc().timer_enabled(0));

    h.restart_core();
    h.run_for(2000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_FALSE(h.powered_down());
    EXPECT_EQ(g_log, (std::vector<std::string>{"a(1,33)", "b(1,33)", "ack 33", "b(33,3)", "a(33,3)", "ack 3", "a(3,33)",
                                               "b(3,33)", "ack 33"}));
    EXPECT_EQ(ziv_test::hex(marker()), "0xbaadf1ac");
    EXPECT_EQ(_ziv_power_state.local_state, ZIV_POWER_ON);
    EXPECT_TRUE(h.board().intc().timer_enabled(0));  // the controller's resume
    EXPECT_EQ(h.soc().cpu(0).restarts, 1u);

    h.run_for(2000);
    EXPECT_EQ(g_log.back(), "timer");
}

// A resumed core (marker 0xBAADF1AC) that starts again without a new
// hibernation is an unexpected reset: it never reaches main again.
void aborts_on_the_way_up(void*, uint32_t from, uint32_t to) {
    if (from == 3 && to == ZIV_POWER_ON) ZIV_abort("stopped after resume");
}

TEST_F(PowerDown, AStartWithoutANewHibernationStopsAtTheEntry) {
    static int mains;
    mains = 0;
    h.run_as_thread(
        [] {
            ++mains;
            ZIV_power_register_callback(aborts_on_the_way_up, nullptr);
            ZIV_power_enable(false);
            ZIV_power_request(3);
        },
        2000);
    ASSERT_TRUE(h.powered_down());
    h.restart_core();
    h.run_for(2000);
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), 4u);
    h.restart_core();
    h.run_for(2000);
    EXPECT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("unexpected reset"), std::string::npos) << h.halt_message();
    EXPECT_EQ(mains, 1);
}

// State 1 saves no context. The cold start restores the image as linked
// (kernel globals back at their link-time values, the boot marker never
// started) and boots it: the platform starts again from nothing, which a
// kept route 0 would refuse with 0x80000009.
TEST_F(PowerDown, StateOneLeavesNoContextAndAColdStartBootsAfresh) {
    h.run_as_thread(
        [] {
            register_ab();
            ZIV_power_enable(false);
            _ziv_power_state.minimum_idle_ticks = 1234;
            ZIV_power_request(ZIV_POWER_OFF);
        },
        2000);
    ASSERT_TRUE(h.powered_down());
    EXPECT_EQ(_ziv_power_block.resume_address[0], 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a(1,33)", "b(1,33)", "ack 33", "b(33,1)", "a(33,1)", "ack 1"}));

    static uint64_t idle_ticks_seen, marker_seen;
    static uint32_t state_seen;
    g_log.clear();
    h.cold_start([] {
        idle_ticks_seen = _ziv_power_state.minimum_idle_ticks;
        state_seen = _ziv_power_state.local_state;
        marker_seen = marker();
        ziv_test::become_thread("init", 30);
        register_ab();
        ZIV_power_enable(false);
        ziv_test::park();
    });
    h.run_for(2000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(h.platform_start_status(), 0u);
    EXPECT_EQ(idle_ticks_seen, 0u);
    EXPECT_EQ(state_seen, ZIV_POWER_OFF);
    EXPECT_EQ(ziv_test::hex(marker_seen), "0xcafe4b0b");  // written by this cold start's entry
    EXPECT_EQ(g_log, (std::vector<std::string>{"a(1,33)", "b(1,33)", "ack 33"}));
}

}  // namespace
