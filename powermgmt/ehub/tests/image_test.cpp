// The EHUB inside the image: the DRAM model taken from pm_buffer at the
// init message, the host's doorbell bringing the channels to its mask, and
// log rings attached and detached by host messages.
#include <gtest/gtest.h>

#include <cstring>

#include "powermgmt/config/perf_chip.h"
#include "powermgmt/core/tests/zura_fixture.h"
#include "powermgmt/ehub/dram_model.h"
#include "powermgmt/ehub/ehub.h"
#include "powermgmt/ehub/ehub_internal.h"
#include "powermgmt/ehub/tests/ehub_fixture.h"

namespace {

using namespace zura_test;
using zperf_test::kChGpu;
using zperf_test::kChIsp;

class EhubImage : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        g_features.ehub = true;
        g_features.nrgd = 1;
    }
    void put_model(uint32_t cycle_ps) {
        pm_dram_host_model m{};
        for (uint32_t r = 0; r < 3; ++r) m.cycle_ps[r] = cycle_ps;
        put(kBufferPa + kDramModelOffset, &m, sizeof m);
    }
};

TEST_F(EhubImage, InitTakesTheDramModelAndAnswersThePage) {
    put_model(1250);
    boot();
    init();
    ASSERT_EQ(answers(0, 2).size(), 1u);
    EXPECT_NE(answers(0, 2)[0] & 0x3FFFFFF, 0u);
    EXPECT_TRUE(pm_ehub.live);
    EXPECT_TRUE(pm_dram_model_loaded());
}

TEST_F(EhubImage, ZeroCycleTimeLeavesTheModelUnloadedAndRunsOn) {
    put_model(0);
    boot();
    init();
    EXPECT_FALSE(pm_dram_model_loaded());
    EXPECT_EQ(answers(0, 2).size(), 1u);
}

// The host rings from its side while the core runs; a ping after it wakes
// the core from a nap (the secondary controller's line is off while it
// naps).
TEST_F(EhubImage, DoorbellBringsTheChannelsToTheHostsMaskOnce) {
    boot();
    init();
    ASSERT_TRUE(pm_ehub.live);
    EXPECT_TRUE(board.sintc().enabled(kEhubDoorbellLine));
    // GPU and ISP through the page, then the doorbell.
    uint64_t wanted = (1ull << kChGpu) | (1ull << kChIsp);
    memcpy(pm_ehub.page + kEhubHostMask, &wanted, 8);
    auto ring = [this] {
        auto& clock = h.board().soc().clock();
        clock.schedule_after(clock.us_to_ticks(100), [this] { board.doorbells().ring(kEhubDoorbellIndex); });
        run(1000);
        send(word(0, 5, 0));
    };
    ring();
    uint64_t result;
    memcpy(&result, pm_ehub.page + kEhubHostMask, 8);
    EXPECT_EQ(result, wanted | 0x3) << "BAT and PSU stay on";
    EXPECT_EQ(pm_ehub.enabled_mask, result);
    EXPECT_FALSE(board.doorbells().pending(kEhubDoorbellIndex));
    EXPECT_TRUE(board.sintc().enabled(kEhubDoorbellLine));
    // Rung again with the mask unchanged: nothing moves.
    ring();
    EXPECT_FALSE(board.doorbells().pending(kEhubDoorbellIndex));
    EXPECT_EQ(pm_ehub.channels[kChGpu].enable_count, 1u);
}

TEST_F(EhubImage, RingMessagesAttachOnlyWhatTheHostMayName) {
    boot();
    init();
    const uint64_t page = 0x600, gpu = uint64_t(kChGpu) << 42;
    send(word(1, 4, (40ull << 42) | (page << 16) | 16));  // no channel 40
    send(word(1, 4, gpu | (page << 16) | 0));             // no entries
    send(word(1, 4, gpu | (page << 16) | 16));
    send(word(1, 6, gpu | (page << 16)));
    send(word(1, 6, gpu | (page << 16)));  // not attached any more
    ASSERT_EQ(answers(1, 5).size(), 3u);
    EXPECT_EQ(answers(1, 7),
              (std::vector<uint64_t>{word(1, 7, gpu | (page << 16) | 15), word(1, 7, gpu | (page << 16))}));
    EXPECT_EQ(pm_ehub.channels[kChGpu].enable_count, 0u);
}

// "ehub-node-mask" is the directory's first property: a set switches what
// can be switched and answers the mask that results.
TEST_F(EhubImage, NodeMaskPropertySwitchesChannels) {
    boot();
    init();
    send(word(0, 3, (1ull << kChGpu) | 0x1));
    send(word(0, 3, 0x0));
    EXPECT_EQ(answers(0, 4), (std::vector<uint64_t>{word(0, 4, (1ull << kChGpu) | 0x3), word(0, 4, 0x3)}))
        << "BAT and PSU have no routine: they stay on";
    EXPECT_EQ(pm_ehub.channels[kChGpu].enable_count, 0u);
}

}  // namespace
