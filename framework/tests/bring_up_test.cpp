// The chip's bring-up of the environment's start: time slicing with a 10 ms
// quantum, the kernel's thread table and multi-wait records are grown, and
// the camera sets its wrapper bits and keeps its boot address.
#include <gtest/gtest.h>

#include "fixture.h"
#include "framework/config/build.h"
#include "framework/platform/bring_up.h"
#include "sched/thread.h"
#include "sim/devices/tyxo_block.h"
#include "sim/devices/wrapper_config.h"
#include "ziv/device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace fwtest {
namespace {

constexpr uint64_t kBootAddress = 0x50000, kBootAddressCopy = 0xD0000;
constexpr unsigned kWrapperLine103 = 103;
constexpr uint64_t kWrapper = 0x24A400000ull;

TEST(BringUp, TheCameraSetsItsWrapperBitsAndKeepsItsBootAddressAndTheKernelTablesGrow) {
    Framework f;
    f.h.board().tyxo().poke(kBootAddress, 0x2ABCD000ull);
    uint32_t slots = 0;
    f.run([&] {
        ZIV_reg_write32(kWrapper + 0xA8C, 1u << 7);  // line 103 unmasked before
        RuzChipBringUp();
        slots = _ziv_thread_list_size;
    });
    EXPECT_GE(slots, kRuzBuild.build == eRuzBuildVideoEncoder ? 512u : 256u);
    const bool camera = kRuzBuild.build == eRuzBuildCamera;
    EXPECT_EQ(f.h.board().tyxo().peek(kBootAddressCopy), camera ? 0x2ABCD000ull : 0u);
    EXPECT_EQ(f.h.board().wrapper_config().reg(sim::WrapperConfig::kWrapperControl) & 0x20, camera ? 0x20u : 0u);
    EXPECT_EQ(f.h.board().intc().line_masked(kWrapperLine103), camera);
}

// Two busy threads of one priority on one CPU: who ran, and from when.
struct Turn {
    int who;
    uint64_t atUs;
};
std::vector<Turn> gTurns;
volatile int gLastRunner;

uint64_t nowUs() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

void busy(void* argument) {
    const int me = static_cast<int>(reinterpret_cast<uintptr_t>(argument));
    for (;;) {
        (void)nowUs();  // time passes while the thread is busy
        if (gLastRunner == me) continue;
        gLastRunner = me;
        gTurns.push_back({me, nowUs()});
    }
}

void spawnOnCpu1(const char* name, int who) {
    const uint32_t indices[] = {ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t cpu1[] = {2};
    ZIV_thread_create_with_attributes(name, &busy, reinterpret_cast<void*>(static_cast<uintptr_t>(who)), nullptr, 16384,
                                      20, 1, indices, cpu1);
}

TEST(BringUp, EqualPrioritiesTakeTurnsEveryTenMilliseconds) {
    gTurns.clear();
    gLastRunner = 0;
    Framework f;
    f.run(
        [] {
            RuzChipBringUp();
            spawnOnCpu1("A", 1);
            spawnOnCpu1("B", 2);
        },
        45000);
    ASSERT_GE(gTurns.size(), 4u);
    for (size_t i = 2; i < gTurns.size(); ++i) {
        EXPECT_NE(gTurns[i].who, gTurns[i - 1].who) << i;
        EXPECT_NEAR(static_cast<double>(gTurns[i].atUs - gTurns[i - 1].atUs), 10000.0, 200.0) << i;
    }
}

TEST(BringUp, ABootAddressAlreadyCopiedIsKept) {
    if (kRuzBuild.build != eRuzBuildCamera) GTEST_SKIP() << "the camera's boot address";
    Framework f;
    f.h.board().tyxo().poke(kBootAddress, 0x2ABCD000ull);
    f.h.board().tyxo().poke(kBootAddressCopy, 0x11110001ull);
    f.run([] { RuzChipBringUp(); });
    EXPECT_EQ(f.h.board().tyxo().peek(kBootAddressCopy), 0x11110001ull);
}

}  // namespace
}  // namespace fwtest
