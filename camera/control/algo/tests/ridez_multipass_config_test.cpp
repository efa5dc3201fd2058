// What a multi-step frame's step does to its flow, by mode and step: the
// step counts are 2 (mode 2), 3 (3), 2 (4) and 3 (5).
#include <gtest/gtest.h>

#include "camera/control/algo/ridez_multipass_config.h"

namespace camtest {
namespace {

TEST(MultiPassConfig, EachModeAndStepReconfiguresOrOpensTheOutputs) {
    struct Case {
        const char* what;
        uint32_t mode, step;
        bool still, stillOutputEnable;
        uint32_t outputMode;
        bool reconfigure, fixed, fixedEnable;
        uint32_t outputsOn;
    };
    const Case cases[] = {
        {"3 at 0: set up again", 3, 0, false, false, 2, true, false, false, 0},
        {"3 at 1: fixed output and the enabled streams", 3, 1, false, false, 2, false, true, true, 1},
        {"3 at 2: set up again", 3, 2, false, false, 2, true, false, false, 0},
        {"5 at 1 without a fixed output mode", 5, 1, false, false, 0, false, false, true, 1},
        {"2 at 0: set up again", 2, 0, false, false, 3, true, false, false, 0},
        {"2 at its last step, preview: fixed on", 2, 1, false, true, 3, false, true, true, 1},
        {"4 at its last step, still with its output: fixed off", 4, 1, true, true, 2, false, true, false, 1},
        {"4 at its last step, still without: fixed on", 4, 1, true, false, 2, false, true, true, 1},
        {"mode 1: nothing", 1, 0, false, false, 2, false, false, false, 0},
        {"3 past its steps: nothing", 3, 3, false, false, 2, false, false, false, 0},
    };
    for (const Case& c : cases) {
        ridez::sMultiPassFrame f{};
        f.still = c.still, f.stillOutputEnable = c.stillOutputEnable, f.outputMode = c.outputMode;
        f.stepMode = c.mode, f.stepIndex = c.step;
        f.outputStreamEnable[1] = true;
        const ridez::sMultiPassPlan p = ridez::MultiPassPlan(f);
        EXPECT_EQ(p.reconfigure, c.reconfigure) << c.what;
        EXPECT_EQ(p.fixedOutput, c.fixed) << c.what;
        if (c.fixed) {
            EXPECT_EQ(p.fixedEnable, c.fixedEnable) << c.what;
        }
        EXPECT_EQ(p.outputsOn, c.outputsOn) << c.what;
    }
}

// The set-up takes the frame's pass mode, and its step mode only while a
// multi-step frame is active; a still frame with its output enabled opens
// one more selection.
TEST(MultiPassConfig, TheSetUpTakesTheFramesModesAndAStillOutputCountsOnce) {
    ridez::sMultiPassFrame f{};
    f.stepMode = 3, f.stepIndex = 0, f.framePassMode = 2, f.frameStepMode = 5;
    EXPECT_EQ(ridez::MultiPassPlan(f).stepMode, 0u);
    f.multiStepActive = true;
    const ridez::sMultiPassPlan p = ridez::MultiPassPlan(f);
    EXPECT_EQ(p.passMode, 2u);
    EXPECT_EQ(p.stepMode, 5u);
    f.stepIndex = 1, f.stillFrame = f.stillOutputEnable = true;
    f.outputStreamEnable[0] = f.outputStreamEnable[1] = true;
    EXPECT_EQ(ridez::MultiPassPlan(f).outputsOn, 3u);
}

}  // namespace
}  // namespace camtest
