// The PMU boards ("DispTargetK41", "DispTargetK42"): the level written by
// the controller's timer over SPMI (coalesced, retried, the timer stopping
// 101 ms after the last write) and the backlight switched through the SMC
// with the SPMI master's clock gating.
#include "display/backlight/tests/backlight_fixture.h"

namespace {

using namespace backlight_test;

constexpr uint16_t kLevel = 0x6806;

class Pmu : public BacklightTest {
protected:
    void make(const char* tag = "DispTargetK41") {
        build(tag);
        g_tree.brightness->getController();  // binds the SPMI transport to the controller
    }
};

TEST_F(Pmu, OnlyTheSpmiPartsStartOnTheirBoard) {
    bool spmi = false, pmu = false, i2c = true, spi = true;
    uint32_t key = 0;
    run_long([&] {
        make();
        spmi = g_tree.spmi, pmu = g_tree.pmu, i2c = g_tree.transport, spi = g_tree.spi;
        if (g_tree.pmu) key = g_tree.pmu->enableKey();
    });
    EXPECT_TRUE(spmi);
    EXPECT_TRUE(pmu);
    EXPECT_FALSE(i2c);
    EXPECT_FALSE(spi);
    EXPECT_EQ(key, fourcc("rLDo"));
}

TEST_F(Pmu, TwoLevelsWithinOneTickGiveOneWriteOfTheSecond) {
    bool armed_at_90ms = false, armed_at_130ms = true;
    run_long([&] {
        make();
        g_tree.pmu->setLevel(0x123);
        g_tree.pmu->setLevel(0x456);
        QumbSleepMilliseconds(90);
        armed_at_90ms = g_tree.pmu->timerArmed();
        QumbSleepMilliseconds(40);
        armed_at_130ms = g_tree.pmu->timerArmed();
    });
    const auto& w = pmu_->writes();
    ASSERT_EQ(w.size(), 2u);  // one write long of two bytes
    EXPECT_EQ(w[0].reg, kLevel);
    EXPECT_EQ(w[0].value, 0x56);
    EXPECT_EQ(w[1].reg, kLevel + 1);
    EXPECT_EQ(w[1].value, 0x04);
    EXPECT_TRUE(armed_at_90ms);
    EXPECT_FALSE(armed_at_130ms);
}

struct RetryCase {
    uint32_t absent_ms;  // the PMU answers from then on
    bool written;        // within seven attempts 16.667 ms apart
};
class PmuRetries : public Pmu, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(PmuRetries, AFailingBusGetsSevenAttemptsThenTheRequestIsDropped) {
    const RetryCase& c = GetParam();
    spmi_->add_target(sim::GlazonBacklightPmu::kSlave, nullptr);
    run_long([&] {
        make();
        g_tree.pmu->setLevel(0x321);
        QumbSleepMilliseconds(c.absent_ms);
        spmi_->add_target(sim::GlazonBacklightPmu::kSlave, pmu_.get());
        QumbSleepMilliseconds(300);
    });
    EXPECT_EQ(pmu_->writes().size(), c.written ? 2u : 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, PmuRetries,
                         ::testing::Values(RetryCase{92, true},      // the seventh attempt at 100 ms lands
                                           RetryCase{108, false}));  // after it, nothing more is tried

TEST_F(Pmu, SwitchingOffGoesThroughTheSmcAndGatesTheSpmiClock) {
    bool same = false, off = false;
    uint32_t flags = 0;
    unsigned resets_before = 0, resets_after = 0;
    run_long([&] {
        make();
        same = g_tree.pmu->setBacklightEnabled(true);  // boot stage 0: already on
        resets_before = spmi_->resets(1);
        off = g_tree.pmu->setBacklightEnabled(false);
        resets_after = spmi_->resets(1);
        flags = g_tree.spmi->device()->flags;
    });
    EXPECT_TRUE(same);
    EXPECT_TRUE(off);
    ASSERT_EQ(smc_->key_writes().size(), 1u);
    EXPECT_EQ(smc_->key_writes()[0].key, fourcc("rLDo"));
    EXPECT_EQ(smc_->key_writes()[0].value, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(flags & ZIV_SPMI_FLAG_CLOCK_GATING, ZIV_SPMI_FLAG_CLOCK_GATING);
    EXPECT_EQ(resets_after, resets_before + 1);
}

TEST_F(Pmu, OnTheSecondPmuBoardTheBacklightStartsOff) {
    bool on = true;
    run_long([&] {
        make("DispTargetK42");
        on = backlight_state_on(g_tree.pmu->getBacklightState());
    });
    EXPECT_FALSE(on);
}

}  // namespace
