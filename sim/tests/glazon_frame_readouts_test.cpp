// The statistics read-outs of the display pipe model: each frame shown
// while the statistics stage is on leaves its per-channel histogram and
// means in the stage's registers; with the stage off nothing is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "sim/devices/glazon_frame_readouts.h"

namespace {

TEST(GlazonFrameReadouts, AShownFrameLeavesItsHistogramAndMeansWhileTheStageIsOn) {
    std::map<uint64_t, uint32_t> regs;
    sim::GlazonFrameReadouts r([&](uint64_t at) { return regs.count(at) ? regs[at] : 0u; },
                               [&](uint64_t at, uint32_t v) { regs[at] = v; });
    // 3 pixels of (10, 20, 200) and one of (11, 20, 0).
    const std::vector<uint32_t> frame = {0x0A14C8, 0x0A14C8, 0x0A14C8, 0x0B1400};
    r.frame_shown(frame);
    EXPECT_TRUE(regs.empty()) << "stage off";
    regs[0xFC004] = 1;
    r.frame_shown(frame);
    EXPECT_EQ(regs[0xFE000 + 4 * 10], 3u);
    EXPECT_EQ(regs[0xFE000 + 4 * 11], 1u);
    EXPECT_EQ(regs[0xFE400 + 4 * 20], 4u);
    EXPECT_EQ(regs[0xFE800 + 4 * 200], 3u);
    EXPECT_EQ(regs[0xFE800 + 4 * 0], 1u);
    EXPECT_EQ(regs[0xFE800 + 4 * 1], 0u);
    EXPECT_EQ(regs[0xFC018], 10u) << "(30 + 11) / 4 = 10.25";
    EXPECT_EQ(regs[0xFC01C], 20u);
    EXPECT_EQ(regs[0xFC020], 150u);
}

}  // namespace
