// Register polling against the power/clock block's model: a register that
// already holds its value, one that comes late, one that never comes (with
// and without the fatal switch), and recovery ending the open-ended wait.
#include "grafel_fixture.h"
#include "graphics/core/state.h"
#include "graphics/hw/pio_poll.h"

namespace {

using namespace grafel_test;

constexpr uint64_t kReg = 0x10010;

class Poll : public PartFixture {
protected:
    // Host side: at `us` after the start, `act` runs.
    template <typename F>
    void at(uint64_t us, F act) {
        sim::Clock& clock = h.soc().clock();
        clock.schedule_after(clock.us_to_ticks(us), act);
    }
};

TEST_F(Poll, ValueAlreadyThereReturnsSilently) {
    board.holvo().hold(kReg, 1);
    run_fw([] { vrezPIOPoll(0, kReg, 1, 1, 250, "vrezPollHolvoReg"); });
    EXPECT_TRUE(log().empty());
}

TEST_F(Poll, OverrunLogsOnceThenFinallySucceeded) {
    board.holvo().hold(kReg, 0);
    at(2000, [this] { board.holvo().hold(kReg, 1); });
    run_fw([] { vrezPIOPoll(0, kReg, 1, 1, 250, "vrezPollHolvoReg"); }, 20000);
    std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("ERROR: PIO poll from vrezPollHolvoReg timeout after 250us [type:0 reg:0x10010 "
                            "expected:0x1 got:0x0 max:250us], continue wait"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("PIO poll from vrezPollHolvoReg finally succeeded after"), std::string::npos) << lines[1];
}

TEST_F(Poll, RecoveryEndsTheOpenEndedWaitSilently) {
    board.holvo().hold(kReg, 0);
    at(2000, [] { vrez.recovery_in_progress = 1; });
    static bool returned;
    run_fw([] {
        vrezPIOPoll(0, kReg, 1, 1, 250, nullptr);
        returned = true;
    });
    EXPECT_TRUE(returned);
    std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ERROR: PIO poll timeout after"), std::string::npos) << lines[0];  // no name
}

TEST_F(Poll, FatalSwitchStopsWithTheValueReadAtExpiry) {
    board.holvo().hold(kReg, 6);
    std::string halt = run_fw_halting([] {
        vrez_host.poll_fatal = 1;
        vrezPIOPoll(0, kReg, 1, 1, 250, "vrezPollHolvoReg");
    });
    EXPECT_NE(halt.find("PIO poll from vrezPollHolvoReg timeout after 250us [type:0 reg:0x10010 expected:0x1 "
                        "got:0x6 max:250us]"),
              std::string::npos)
        << halt;
}

}  // namespace
