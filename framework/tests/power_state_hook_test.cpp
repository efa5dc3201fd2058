// The kernel's minimum-power-state hook as the framework gives it: the
// wrapper's deep-sleep switch of the asking CPU (CPU 0's in the neural
// engine), on for state 0 and off for state 2, against the wrapper model.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "framework/config/build.h"
#include "sim/devices/wrapper_config.h"
#include "ziv/power.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace fwtest {
namespace {

_ziv_semaphore gDone;
std::vector<uint32_t> gSeen;
sim::WrapperConfig* gWrapper;

uint32_t secondControl() { return gWrapper->reg(sim::WrapperConfig::kSecondControl) & 1; }

void askBothStates() {
    ZIV_platform_set_minimum_power_state(0);
    gSeen.push_back(secondControl());
    ZIV_platform_set_minimum_power_state(2);
    gSeen.push_back(secondControl());
}

void onCpu1(void*) {
    // Deep sleep of CPU 0 is off: only a write for CPU 0 turns it on.
    askBothStates();
    ZIV_semaphore_signal(&gDone);
}

struct PowerStateHook : ::testing::Test {
    void SetUp() override {
        gSeen.clear();
        gWrapper = &f.h.board().wrapper_config();
    }
    Framework f;
};

TEST_F(PowerStateHook, StateZeroLetsTheCpusDeepSleepOnAndStateTwoKeepsItOff) {
    f.run([] {
        ASSERT_NE(ZIV_platform_set_minimum_power_state, nullptr);
        ASSERT_EQ(thisCpu(), 0u);
        askBothStates();
    });
    EXPECT_EQ(gSeen, (std::vector<uint32_t>{1, 0}));
}

// The camera's switch is the asking CPU's: CPU 1's bit names no register,
// so CPU 0's stays as it was. The neural engine switches CPU 0's whoever asks.
TEST_F(PowerStateHook, TheSecondCpuSwitchesItsOwnDeepSleepOrCpuZerosInTheNeuralEngine) {
    f.run([] {
        ZIV_semaphore_init(&gDone);
        const uint32_t indices[] = {ZIV_THREAD_ATTR_AFFINITY};
        const uintptr_t cpu1[] = {2};
        ZIV_thread_create_with_attributes("cpu1", &onCpu1, nullptr, nullptr, 8192, 40, 1, indices, cpu1);
        ZIV_semaphore_wait(&gDone);
    });
    const std::vector<uint32_t> expected =
        kRuzBuild.build == eRuzBuildNeuralEngine ? std::vector<uint32_t>{1, 0} : std::vector<uint32_t>{0, 0};
    EXPECT_EQ(gSeen, expected);
}

TEST_F(PowerStateHook, AnyOtherStateStopsTheCore) {
    f.runMayHalt([] { ZIV_platform_set_minimum_power_state(5); });
    ASSERT_TRUE(f.h.halted());
    EXPECT_NE(f.h.halt_message().find("unsupported 0x5"), std::string::npos) << f.h.halt_message();
}

}  // namespace
}  // namespace fwtest
