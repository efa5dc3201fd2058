// The AF-processing block's run ends with the frame its go armed: at 120
// frames a second a run a fixed 40 ms long would end three frames late
// and the filter that waits for it would drop the frames between.
#include <gtest/gtest.h>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/afe_block.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/neural/register_file.h"

namespace sim {
namespace {

struct Rig {
    Clock clock{24000000};
    Dram dram{1u << 20};
    RegisterFile isp;
    FeConfigBlock config{isp, [](unsigned, bool) {}};
    AfeBlock afe{clock, dram, isp, config, clock.us_to_ticks(40000)};
    Rig() { isp.poke(AfeBlock::kWindow0 + AfeBlock::kInputSize, 0x100010); }  // block 0 set up
    void at_us(uint64_t us) {
        clock.advance_to(clock.us_to_ticks(us));
        clock.fire_due();
    }
};

// Frames of 8333 us back to back on interface 2, each armed by a go just
// after the previous one started: every run ends with its own frame.
TEST(AfeBlockModel, AtAHundredAndTwentyFramesEachRunEndsWithItsFrame) {
    Rig r;
    constexpr uint64_t kFrame = 8333;
    r.afe.go(2);
    for (unsigned n = 0; n < 12; ++n) {
        const uint64_t start = 1000 + n * kFrame;
        r.at_us(start);
        r.afe.frame_start(2);
        r.at_us(start + 100);
        if (n + 1 < 12) r.afe.go(2);  // arms the next frame
        r.at_us(start + kFrame - 1);
        EXPECT_EQ(r.afe.completions(0), n) << "frame " << n;
        r.afe.frame_end(2);
        EXPECT_EQ(r.afe.completions(0), n + 1) << "frame " << n;
    }
    r.at_us(200000);  // no default-time end comes after them
    EXPECT_EQ(r.afe.runs(0), 12u);
    EXPECT_EQ(r.afe.completions(0), 12u);
    EXPECT_EQ(r.afe.completions(1), 0u);  // block 1 is not set up
}

TEST(AfeBlockModel, AGoWithoutAFrameOrOfAnotherSourceEndsAfterTheDefaultTime) {
    for (unsigned sif : {0u, AfeBlock::kNoSif}) {
        Rig r;
        r.afe.go(sif);
        r.at_us(39999);
        EXPECT_EQ(r.afe.completions(0), 0u) << sif;
        r.at_us(40001);
        EXPECT_EQ(r.afe.completions(0), 1u) << sif;
        r.afe.frame_start(0);  // a frame after it ran out takes nothing
        r.afe.frame_end(0);
        EXPECT_EQ(r.afe.completions(0), 1u) << sif;
    }
}

// A second go before the armed frame starts arms the same frame: one run.
// Another interface's frame ends nothing of it.
TEST(AfeBlockModel, GoesBeforeTheFrameArmOneRunAndOnlyItsInterfaceEndsIt) {
    Rig r;
    r.afe.go(1);
    r.afe.go(1);
    r.at_us(5000);
    r.afe.frame_start(0);
    r.afe.frame_end(0);
    r.afe.frame_start(1);
    r.at_us(50000);  // past the default time: the frame is running
    EXPECT_EQ(r.afe.completions(0), 0u);
    r.afe.frame_end(1);
    EXPECT_EQ(r.afe.runs(0), 1u);
    EXPECT_EQ(r.afe.completions(0), 1u);
}

// The phase data show the lens as the frame started, not where a move
// during the frame left it: the frame's record names the lens it started
// with.
TEST(AfeBlockModel, ARunShowsTheLensItsFrameStartedWith) {
    Rig r;
    const uint64_t dma = AfeBlock::kDma[0];
    r.isp.poke(dma + AfeBlock::kDmaEnable, 1);
    r.isp.poke(dma + AfeBlock::kDmaAddress, 0x1000);
    r.isp.poke(dma + AfeBlock::kDmaSize, 256);
    r.isp.poke(AfeBlock::kWindow0 + AfeBlock::kAfeControl, 3u << 22 | 3u << 24 | 1u << 28);  // paired, both streams
    r.isp.poke(AfeBlock::kWindow0 + AfeBlock::kWindowRegister + 4, 64);
    r.isp.poke(AfeBlock::kWindow0 + AfeBlock::kPdp + AfeBlock::kPdpControl, 1);  // PDP bypassed
    double lens = 40;
    r.afe.set_optics([&] { return lens; }, [] { return 150.0; });
    r.afe.go(0);
    r.at_us(1000);
    r.afe.frame_start(0);
    lens = 136;  // moved during the frame
    r.at_us(17000);
    r.afe.frame_end(0);
    EXPECT_NEAR(r.afe.last_disparity(), AfeBlock::kSharpDisparity + AfeBlock::kPixelsPerStep * 110, 1e-9);
}

}  // namespace
}  // namespace sim
