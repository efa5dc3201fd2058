// The forced-wakeup devices through their control operation, against the
// force register and DRAM status model: reference counting of the force
// bit, when DRAM counts as on (the status register, or at once while the
// host runs), the call-out once on, the crash-time assert, the watchdog and
// the time accounting.
#include "dev/force_wakeup.h"
#include "dev/tests/chip_test_util.h"
#include "time/timebase.h"
#include "ziv/interrupts.h"
#include "ziv/power.h"
#include "ziv/thread_mutex.h"

namespace {
uint32_t g_host_state = 1;
}  // namespace

// The host state the test plays: the run body stores it in the power-state
// machine's record, which the device reads.

namespace chip_test {
namespace {

_ziv_device* dram() { return &ZIV_dev_force_wakeup_dram.base; }
ziv_status_t control(_ziv_device* d, uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(d, op, argument, out);
}

std::string hex(uint64_t v) {
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

std::string force_bits() { return hex(board().force_wakeup().force()); }

class ForceWakeup : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        g_host_state = 1;
    }
    sim::ForceWakeup& model() { return h.board().force_wakeup(); }
};

TEST_F(ForceWakeup, TwoAssertsNeedTwoReleasesAndAThirdIsUnbalanced) {
    std::string stop = run_to_stop([] {
        note("start " + hex(control(dram(), ZIV_DEV_START)));
        control(dram(), ZIV_FWAKE_OP_ASSERT);
        control(dram(), ZIV_FWAKE_OP_ASSERT);
        control(dram(), ZIV_FWAKE_OP_RELEASE);
        note("after one release " + force_bits() + ", asserted " + hex(control(dram(), ZIV_FWAKE_OP_IS_ASSERTED)));
        control(dram(), ZIV_FWAKE_OP_RELEASE);
        note("after two releases " + force_bits() + ", asserted " + hex(control(dram(), ZIV_FWAKE_OP_IS_ASSERTED)));
        control(dram(), ZIV_FWAKE_OP_RELEASE);
        note("not reached");
    });
    EXPECT_EQ(stop, "Unbalanced deassert");
    EXPECT_EQ(g_log, (std::vector<std::string>{"start 0x0", "after one release 0x1, asserted 0x0",
                                               "after two releases 0x0, asserted 0x80000007"}));
}

TEST_F(ForceWakeup, ForcedReleaseEndsEveryAssertionAndInstancesKeepTheirOwnBits) {
    run([] {
        _ziv_device* cpu = &ZIV_dev_force_wakeup_cpu.base;
        control(dram(), ZIV_DEV_START);
        control(cpu, ZIV_DEV_START, reinterpret_cast<uint64_t>(&ZIV_dev_force_wakeup_dram));
        note(std::string("shared lock ") +
             (ZIV_dev_force_wakeup_cpu.state.lock == &ZIV_dev_force_wakeup_dram.state.own_lock ? "yes" : "no"));
        control(cpu, ZIV_FWAKE_OP_ASSERT);
        control(dram(), ZIV_FWAKE_OP_ASSERT);
        control(dram(), ZIV_FWAKE_OP_ASSERT, ZIV_FWAKE_ASSERT_UNLOCKED);
        note("both " + force_bits());
        control(dram(), ZIV_FWAKE_OP_RELEASE, 1);
        note("forced release " + force_bits() + ", count " +
             std::to_string(ZIV_dev_force_wakeup_dram.state.assert_count));
        uint32_t field = 7;
        ziv_status_t st = control(cpu, ZIV_FWAKE_OP_READ_STATUS, 0, &field);
        note("cpu read status " + hex(st) + ", status " + hex(control(cpu, ZIV_FWAKE_OP_STATUS)));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"shared lock yes", "both 0x5", "forced release 0x4, count 0",
                                               "cpu read status 0x8000000a, status 0x80000007"}));
}

uint64_t g_called_us;

void note_call(void*) {
    uint32_t field = 9;
    control(dram(), ZIV_FWAKE_OP_READ_STATUS, 0, &field);
    g_called_us = ziv_timebase_ticks_to_us(ziv_timebase_ticks());
    note("called, field " + std::to_string(field));
}

uint64_t g_asserted_us;

TEST_F(ForceWakeup, DramIsOnOnlyOnceTheStatusRegisterShowsIt) {
    model().set_dram_on_delay(24 * 100);  // 100 µs
    run(
        [] {
            control(dram(), ZIV_DEV_START);
            static const ziv_force_wakeup_callout callout = {note_call, nullptr};
            uint64_t asserted_us = ziv_timebase_ticks_to_us(ziv_timebase_ticks());
            note("op 25 " + hex(control(dram(), ZIV_FWAKE_OP_ASSERT_AND_CALL, 0,
                                        const_cast<ziv_force_wakeup_callout*>(&callout))));
            g_asserted_us = asserted_us;
            note("status " + hex(control(dram(), ZIV_FWAKE_OP_STATUS)));
            thrd_sleep(300);
            note("later status " + hex(control(dram(), ZIV_FWAKE_OP_STATUS)));
        },
        1000);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"op 25 0x0", "status 0x80000007", "called, field 1", "later status 0x0"}));
    // The status is polled every 1000 ticks (about 42 µs) once asserted.
    EXPECT_GE(g_called_us, g_asserted_us + 100);
    EXPECT_LE(g_called_us, g_asserted_us + 100 + 43);
}

TEST_F(ForceWakeup, WithTheHostRunningDramCountsAsOnAtOnce) {
    model().set_dram_on_delay(24 * 100000);
    g_host_state = 33;
    run([] {
        _ziv_power_state.host_state = g_host_state;
        control(dram(), ZIV_DEV_START);
        static const ziv_force_wakeup_callout callout = {note_call, nullptr};
        control(dram(), ZIV_FWAKE_OP_ASSERT_AND_CALL, 0, const_cast<ziv_force_wakeup_callout*>(&callout));
        note("after op 25, status register " + hex(control(dram(), ZIV_FWAKE_OP_STATUS)));
    });
    // Called within op 25, while the register itself does not show on yet.
    EXPECT_EQ(g_log, (std::vector<std::string>{"called, field 0", "after op 25, status register 0x80000007"}));
}

TEST_F(ForceWakeup, CrashTimeAssertWaitsForTheStatusWithoutTimers) {
    model().set_dram_on_delay(24 * 50);
    run([] {
        control(dram(), ZIV_DEV_START);
        uint32_t state = ZIV_disable_interrupts();
        uint64_t before = ziv_timebase_ticks();
        control(dram(), ZIV_FWAKE_OP_CRASH_ASSERT);
        uint64_t waited = ziv_timebase_ticks() - before;
        ZIV_restore_interrupts(state);
        note("status " + hex(control(dram(), ZIV_FWAKE_OP_STATUS)) + ", waited enough " +
             std::to_string(waited >= 24 * 50) + ", force " + force_bits());
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"status 0x0, waited enough 1, force 0x1"}));
}

TEST_F(ForceWakeup, WatchdogStopsADomainForcedOnPastItsTimeout) {
    boot_body(
        [] {
            control(dram(), ZIV_DEV_START);
            control(dram(), ZIV_FWAKE_OP_ASSERT);
        },
        400000);  // 9.6 M ticks: not yet
    EXPECT_FALSE(h.halted()) << h.halt_message();
    h.run_for(20000);
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), ZIV_HALT_ABORT);
    std::string message = h.halt_message();
    EXPECT_EQ(message.substr(0, 23), "DRAM wdog on>10000ms,t=") << message;
    EXPECT_NE(message.find(",r=0x00000001,s=0x00000001"), std::string::npos) << message;
}

TEST_F(ForceWakeup, ReleaseOrDisablingTheWatchdogKeepsItQuiet) {
    run(
        [] {
            control(dram(), ZIV_DEV_START);
            control(dram(), ZIV_FWAKE_OP_ASSERT);
            control(dram(), ZIV_FWAKE_OP_RELEASE);
            control(&ZIV_dev_force_wakeup_ap.base, ZIV_DEV_START);
            control(dram(), ZIV_FWAKE_OP_WATCHDOG_ENABLE, 0);
            control(dram(), ZIV_FWAKE_OP_ASSERT);
        },
        1000000);
}

TEST_F(ForceWakeup, TimesAccumulateOffAndOnIntervals) {
    static ziv_force_wakeup_times while_on, after;
    run(
        [] {
            control(dram(), ZIV_DEV_START);
            thrd_sleep(100);
            control(dram(), ZIV_FWAKE_OP_ASSERT);
            thrd_sleep(200);
            ZIV_force_wakeup_times(&ZIV_dev_force_wakeup_dram, &while_on);
            control(dram(), ZIV_FWAKE_OP_RELEASE);
            thrd_sleep(50);
            ZIV_force_wakeup_times(&ZIV_dev_force_wakeup_dram, &after);
        },
        1000);
    auto us = [](uint64_t ticks) { return ticks / 24; };
    EXPECT_EQ(while_on.assert_count, 1u);
    // The calls between the sleeps take a few microseconds of their own.
    EXPECT_NEAR(double(us(while_on.off_ticks)), 100, 10);
    EXPECT_NEAR(double(us(while_on.on_ticks)), 200, 10);
    EXPECT_EQ(after.assert_count, 0u);
    EXPECT_NEAR(double(us(after.off_ticks)), 150, 10);
    EXPECT_NEAR(double(us(after.on_ticks)), 200, 10);
}

}  // namespace
}  // namespace chip_test
