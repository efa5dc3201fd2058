// The performance-state driver against the banks' model: step order of
// linked domains, completion by interrupt and by polling, a request that
// arrives during a transition, and the power-off walk to the floors.
#include "powermgmt/pstate/tests/pstate_fixture.h"

#include "powermgmt/config/pstate_chip.h"
#include "powermgmt/pstate/pstate.h"
#include "powermgmt/pstate/state_driver.h"

namespace pstate_test {
namespace {

constexpr uint32_t kDcs = 0, kAfr = 1, kDram = 2;
constexpr uint32_t kMirror = 0x100;

pm_pstate_driver* driver() { return reinterpret_cast<pm_pstate_driver*>(pm_core_cfg()->state_driver); }

using Transition = Fixture;

TEST_F(Transition, StepUpRaisesTheLinkedDomainFirstAndOneLevelAtATime) {
    uint64_t vector = 0;
    run([&] {
        start_core(1);
        post(request(4, kDcs, 2, 0), 2000);
        vector = pm_core.current;
    });
    EXPECT_EQ(pm_level_of(vector, kDcs), 2u);
    EXPECT_EQ(pm_level_of(vector, kAfr), 1u);
    // DCS encodings 1, 4, 9; AFR 2, 5, 10: DCS to level 1 and AFR to 1 go
    // together, DCS's level 2 only once AFR is there.
    const auto& mirror = models->banks().mirror_writes();
    ASSERT_EQ(mirror.size(), 3u);
    EXPECT_EQ(mirror[0], kDcs | (0x4 << 4) | kMirror);
    EXPECT_EQ(mirror[1], kAfr | (0x5 << 4) | kMirror);
    EXPECT_EQ(mirror[2], kDcs | (0x9 << 4) | kMirror);
    EXPECT_EQ(models->banks().requests(kDcs), (std::vector<uint32_t>{0x4, 0x9}));
}

TEST_F(Transition, StepDownWaitsUntilTheLinkNoLongerNeedsTheLevel) {
    std::vector<uint32_t> mirror;
    uint64_t vector = 0;
    run([&] {
        start_core(1);
        post(request(4, kDcs, 2, 0), 2000);
        post(request(4, kDcs, 0, 0), 2000);
        vector = pm_core.current;
    });
    EXPECT_EQ(vector, 0u);
    const auto& all = models->banks().mirror_writes();
    ASSERT_EQ(all.size(), 6u);
    // Down: DCS 2->1 first; AFR may leave 1 only after that, together
    // with DCS's last step.
    EXPECT_EQ(all[3], kDcs | (0x4 << 4) | kMirror);
    EXPECT_EQ(all[4], kDcs | (0x1 << 4) | kMirror);
    EXPECT_EQ(all[5], kAfr | (0x2 << 4) | kMirror);
}

TEST_F(Transition, PolledDomainCompletesAndARequestDuringATransitionRunsAfterIt) {
    uint64_t during = 0, after = 0;
    run([&] {
        start_core(1);
        models->banks().set_transition_us(300);
        EXPECT_EQ(pm_perf_op(pm_core_cfg()->state_driver, PM_OP_PROGRAM, pm_with_level(0, kDram, 1), nullptr), 0u);
        ZIV_scheduler_pause(100);
        EXPECT_EQ(pm_perf_op(pm_core_cfg()->state_driver, PM_OP_PROGRAM, 0, nullptr), 0u);
        during = driver()->current;
        ZIV_scheduler_pause(3000);
        after = driver()->current;
    });
    EXPECT_EQ(during, 0u);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(models->banks().requests(kDram), (std::vector<uint32_t>{0xC, 0x3}));
}

TEST_F(Transition, PowerOffWalksEveryDomainDownToItsFloorAndPowerOnRereads) {
    uint64_t off = 1, on = 0;
    run([&] {
        start_core(1);
        post(request(4, kDcs, 2, 0), 2000);
        pm_perf_op(pm_core_cfg()->state_driver, PM_OP_POWER_OFF, 0, nullptr);
        off = driver()->current;
        models->banks().set_encoding(kAfr, 0xA);  // the block came back at AFR's top level
        pm_perf_op(pm_core_cfg()->state_driver, PM_OP_POWER_ON, 0, nullptr);
        on = driver()->current;
    });
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(on, pm_with_level(0, kAfr, 2));
    EXPECT_EQ(models->banks().requests(kDcs), (std::vector<uint32_t>{0x4, 0x9, 0x4, 0x1}));
}

TEST_F(Transition, ProgramBeforeInitialiseIsRefused) {
    uint32_t status = 0;
    run([&] {
        prepare();
        status = pm_perf_op(pm_core_cfg()->state_driver, PM_OP_PROGRAM, 1, nullptr);
    });
    EXPECT_EQ(status, 0x80000007u);
}

}  // namespace
}  // namespace pstate_test
