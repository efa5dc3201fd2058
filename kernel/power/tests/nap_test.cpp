// Naps. With naps allowed the idle core sleeps until the next timer: the
// sleep leaves the wrapper's interrupt controller running (a sleep, or a
// deep state, only saves its masks), so the timer's interrupt ends the
// wait. A nap requested as a state of its own (8) hibernates the
// controller (every external line masked, the timer groups off): in nap
// mode 2 it waits through the retention wait until a source the
// controller does not mask, the mailbox, wakes it; the timer that fell due
// meanwhile fires on resume, when time sync programs it again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbox/mailbox.h"
#include "sim/core/dram.h"
#include "testing/harness.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/platform.h"
#include "ziv/power.h"
#include "ziv/timer.h"

namespace {

std::vector<std::string> g_log;
sim::KernelBoard* g_board;

void note(const std::string& what) { g_log.push_back(what); }
uint64_t now_us() { return g_board->soc().now_us(); }

void cb(void*, uint32_t from, uint32_t to) { note("cb(" + std::to_string(from) + "," + std::to_string(to) + ")"); }
void ack_seen(uint32_t, uint32_t state) { note("ack " + std::to_string(state)); }

uint64_t g_timer_fired_us;
_ziv_timer_call g_timer;
void timer_fired(void*) {
    g_timer_fired_us = now_us();
    note("timer");
}

void arm_timer_after(uint64_t us) {
    g_timer = {};
    g_timer.callback = timer_fired;
    ZIV_timer_call_after(&g_timer, us);
}

class Nap : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_board = &h.board();
    }
    ziv_test::KernelHarness h;
};

TEST_F(Nap, NapsAllowedMakeTheIdleCoreSleepUntilTheNextTimer) {
    for (uint32_t mode : {1u, ZIV_POWER_MODE_NAP_FOR_SLEEP}) {
        SCOPED_TRACE(mode);
        ziv_test::KernelHarness k;
        g_board = &k.board();
        g_log.clear();
        static uint32_t power_mode;
        static uint64_t armed_at_us;
        power_mode = mode;
        k.run_as_thread(
            [] {
                _ziv_power_state.power_mode = power_mode;
                ZIV_power_register_callback(cb, nullptr);
                ZIV_power_enable(false);
                armed_at_us = now_us();
                arm_timer_after(1000);
                ZIV_power_prevent_nap(false);  // what the host's allow-naps message does
            },
            3000);
        ASSERT_FALSE(k.halted()) << k.halt_message();
        uint32_t applied = mode == 1 ? ZIV_POWER_SLEEP : ZIV_POWER_NAP;
        std::string down = "cb(33," + std::to_string(applied) + ")", up = "cb(" + std::to_string(applied) + ",33)";
        EXPECT_EQ(g_log, (std::vector<std::string>{"cb(1,33)", down, "timer", up, down}));
        // Woken by the timer itself, at its deadline.
        EXPECT_GE(g_timer_fired_us, armed_at_us + 1000);
        EXPECT_LE(g_timer_fired_us, armed_at_us + 1010);
        EXPECT_LT(ZIV_power_get_duty_cycle(), 50u);
    }
}

TEST_F(Nap, ANapInNapModeTwoWaitsForAnUnmaskedSourceAndTheDueTimerFiresOnResume) {
    static uint64_t armed_at_us;
    h.run_as_thread(
        [] {
            _ziv_mgmt_ack_observer = ack_seen;
            _ziv_power_state.nap_mode = ZIV_POWER_NAP_MODE_RETAIN;
            _ziv_mbi_route_set_enabled(0, 1);
            ZIV_power_register_callback(cb, nullptr);
            ZIV_power_enable(false);
            armed_at_us = now_us();
            arm_timer_after(1000);
            ZIV_power_request(ZIV_POWER_NAP);
        },
        3000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_FALSE(h.powered_down());
    // Past the deadline the controller kept the timer out.
    EXPECT_EQ(g_log, (std::vector<std::string>{"cb(1,33)", "ack 33", "cb(33,8)", "ack 8"}));
    EXPECT_FALSE(h.board().intc().timer_enabled(0));

    uint64_t woken_at_us = h.soc().now_us();
    h.board().mailbox().host_write(32, 0x1234);
    h.run_for(100);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"cb(1,33)", "ack 33", "cb(33,8)", "ack 8", "timer", "cb(8,33)", "ack 33"}));
    EXPECT_GE(g_timer_fired_us, armed_at_us + 1000);
    EXPECT_GE(g_timer_fired_us, woken_at_us);
    EXPECT_TRUE(h.board().intc().timer_enabled(0));
}

// The outbox's host-side control survives a nap: saved on the way down,
// written back on the way up (the host's view lost it meanwhile). The
// host-side window is plain DRAM here, which the host side reads and writes.
constexpr uint64_t kHostView = 0x00500000;
constexpr uint64_t kOutboxHostControl = kHostView + 0x114;

uint32_t dram_word(sim::KernelBoard& board, uint64_t pa) {
    uint32_t v = 0;
    board.soc().dram().read(pa, &v, sizeof v);
    return v;
}

TEST_F(Nap, TheOutboxHostSideControlIsSavedForANapAndRestoredAfterIt) {
    h.before_platform_start([] {
        auto* outbox = reinterpret_cast<_ziv_mailbox*>(ZIV_DEV_WRAPPER_OUTBOX);
        outbox->ap_instance = _ziv_rdi{kHostView, 0, 0};
    });
    uint32_t on = 1;
    ASSERT_TRUE(h.soc().dram().write(kOutboxHostControl, &on, sizeof on));
    h.run_as_thread(
        [] {
            _ziv_mgmt_ack_observer = ack_seen;
            _ziv_power_state.nap_mode = ZIV_POWER_NAP_MODE_RETAIN;
            _ziv_mbi_route_set_enabled(0, 1);
            ZIV_power_enable(false);
            ZIV_power_request(ZIV_POWER_NAP);
        },
        3000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_log, (std::vector<std::string>{"ack 33", "ack 8"}));
    uint32_t lost = 0;
    ASSERT_TRUE(h.soc().dram().write(kOutboxHostControl, &lost, sizeof lost));
    h.board().mailbox().host_write(32, 0x1234);  // wakes the nap
    h.run_for(100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ack 33", "ack 8", "ack 33"}));
    EXPECT_EQ(dram_word(h.board(), kOutboxHostControl), 1u);
}

}  // namespace
