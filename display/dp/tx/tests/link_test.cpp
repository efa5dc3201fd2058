// Lane count, patterns and FEC as the core's registers show them.
#include "display/dp/tx/tests/dptx_fixture.h"

namespace {

using namespace dptx_test;

// Sets lane counts, rates, patterns and FEC through the controller and compares the core's
// registers with what the test port was told. The two sides can differ for a while: a lane count
// raised from zero reaches the core at once but the port only with the next training pattern.
// Calls and register reads happen inside run, since later steps overwrite what earlier ones left.
class Link : public DPTXTest {};

TEST_F(Link, ALinkFromNoLanesTellsThePortOnlyOnceAPatternIsOn) {
    uint32_t lanesReg = 0, ctl = 1, portBefore = 9, portAfter = 0, three = 0;
    run([&] {
        LyxDPDevice* device = attach();
        // Starts from no lanes whatever attach left behind; the delayed report to the port applies
        // to this case.
        port->lanes = 0;
        EXPECT_EQ(controller->setLaneCount(device, 4), 0u);
        lanesReg = core_.reg(0x684);
        // Bit 9 of this register must be clear with four lanes and set with three, as the second
        // read below confirms.
        ctl = core_.reg(0x20) & (1u << 9);
        portBefore = port->lanes;
        EXPECT_EQ(controller->setTrainingPattern(device, 1, false), 0u);
        portAfter = port->lanes;
        controller->setLaneCount(device, 3);
        three = core_.reg(0x20) & (1u << 9);
    });
    EXPECT_EQ(lanesReg, 4u);
    EXPECT_EQ(ctl, 0u);
    EXPECT_EQ(portBefore, 0u);
    EXPECT_EQ(portAfter, 4u);
    EXPECT_NE(three, 0u);
}

// A rate change idles the lanes through the controller's own lane count:
// the count reads 0, the core's lane bits of 0x1C are set, and the lanes
// brought up again reach the port only with the next training pattern.
TEST_F(Link, ARateChangeIdlesTheLanesAndTheNextCountWaitsForAPattern) {
    uint32_t idled = 9, bits = 0, portIdle = 9, portBefore = 9, portAfter = 0, rate = 0;
    run([&] {
        LyxDPDevice* device = attach();
        // A failed ASSERT inside the lambda returns from the lambda only. The checks after run
        // still execute, on the starting values, which they are written to reject.
        ASSERT_EQ(controller->setLaneCount(device, 4), 0u);
        ASSERT_EQ(controller->setTrainingPattern(device, 1, false), 0u);
        ASSERT_EQ(port->lanes, 4u);
        EXPECT_EQ(controller->setLinkRate(device, 0x0A), 0u);
        rate = port->rate;
        controller->getLaneCount(device, &idled);
        // All three bits of the mask, 0, 1 and 7, have to be set while the lanes are idle.
        bits = core_.reg(0x1C) & 0x83;
        portIdle = port->lanes;
        EXPECT_EQ(controller->setLaneCount(device, 4), 0u);
        portBefore = port->lanes;
        EXPECT_EQ(controller->setTrainingPattern(device, 1, false), 0u);
        portAfter = port->lanes;
    });
    EXPECT_EQ(rate, 0x0Au);
    EXPECT_EQ(idled, 0u);
    EXPECT_EQ(bits, 0x83u);
    EXPECT_EQ(portIdle, 0u);
    EXPECT_EQ(portBefore, 0u);
    EXPECT_EQ(portAfter, 4u);
}

TEST_F(Link, PatternsAreWrittenAsTheCoreEncodesThem) {
    struct Case {
        bool quality;
        uint32_t pattern;
        bool scrambled;
        uint32_t reg, readBack;
    };
    // An unscrambled pattern adds 0x20 to the register value: quality pattern 6 gives 0x48 or
    // 0x68, and training pattern 3 gives 0x03 + 0x20 = 0x23. The value read back is the pattern
    // number asked for, not the register's encoding.
    const Case cases[] = {
        {true, 6, true, 0x48, 6},   {true, 6, false, 0x68, 6}, {false, 2, true, 0x02, 2},
        {false, 3, false, 0x23, 3}, {false, 7, true, 0x4C, 7}, {false, 1, true, 0x01, 1},
    };
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    std::vector<uint32_t> tps1;
    run([&] {
        LyxDPDevice* device = attach();
        for (const Case& c : cases) {
            // Cleared for each case, so that the writes kept for training pattern 1 are its own
            // and not those of the patterns before it.
            core_.clear_writes();
            uint32_t status = c.quality ? controller->setQualityPattern(device, c.pattern, c.scrambled)
                                        : controller->setTrainingPattern(device, c.pattern, c.scrambled);
            EXPECT_EQ(status, 0u);
            uint32_t back = 0;
            if (c.quality) controller->getQualityPattern(device, &back);
            else controller->getTrainingPattern(device, &back);
            seen.push_back({core_.reg(0x688), back});
            if (!c.quality && c.pattern == 1) tps1 = core_.writes_to(0x688);
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, cases[i].reg) << i;
        EXPECT_EQ(seen[i].second, cases[i].readBack) << i;
    }
    EXPECT_EQ(tps1, (std::vector<uint32_t>{0x21, 0x22, 0x01}));  // TPS1, TPS2, then TPS1 as asked
}

// The pattern traces name the pattern, so a training log reads without a table.
TEST_F(Link, PatternTracesNameThePattern) {
    const char* const quality[] = {"None",
                                   "D10.2",
                                   "Symbol Error Rate Measurement Pattern",
                                   "PRBS7",
                                   "80-bit custom pattern",
                                   "CP2520 Pattern 1",
                                   "CP2520 Pattern 2",
                                   "CP2520 Pattern 3",
                                   "Unknown"};
    // One count for each name, at the index that is also the pattern number passed to the
    // controller. Index 8 lies past the named patterns and must be traced as Unknown.
    std::vector<size_t> qualityLines;
    size_t training = 0, unknown = 0;
    run([&] {
        LyxAVLogSetLevel("VidraController", 7);
        LyxAVLogSetMask("VidraController", 1u << 16);
        LyxDPDevice* device = attach();
        // Drops what attach logged, so each count below comes from the calls that follow.
        qumb_test::g_lines.clear();
        controller->setTrainingPattern(device, 7, true);
        controller->setTrainingPattern(device, 5, true);
        for (uint32_t p = 0; p < std::size(quality); ++p) controller->setQualityPattern(device, p, false);
        training = qumb_test::lines_with("training pattern=TPS4 scrambled=YES").size();
        unknown = qumb_test::lines_with("training pattern=Unknown scrambled=YES").size();
        for (const char* name : quality)
            qualityLines.push_back(
                qumb_test::lines_with(std::string("quality pattern=") + name + " scrambled=NO").size());
        LyxAVLogSetLevel("VidraController", 6);
        LyxAVLogSetMask("VidraController", 0);
    });
    EXPECT_EQ(training, 1u);
    EXPECT_EQ(unknown, 1u);
    for (size_t i = 0; i < qualityLines.size(); ++i) EXPECT_EQ(qualityLines[i], 1u) << quality[i];
}

TEST_F(Link, TheLinkConfigurationFailsWhenItsDriveLevelsCannotBeRead) {
    uint32_t good = 9, bad = 0, lanes = 0;
    run([&] {
        LyxDPDevice* device = attach();
        controller->setLaneCount(device, 4);
        LyxDPLinkTrainingData data{};
        good = controller->getCurrentTrainingData(device, &data);
        lanes = data.laneCount;
        // Makes the port's drive read fail after the same call has succeeded once. The controller
        // must return the port's own status rather than one of its own.
        port->driveReadStatus = 0xe00002bc;
        bad = controller->getCurrentTrainingData(device, &data);
    });
    EXPECT_EQ(good, 0u);
    EXPECT_EQ(lanes, 4u);
    EXPECT_EQ(bad, 0xe00002bcu);
}

TEST_F(Link, FECIsEnabledOnlyOnceReady) {
    uint32_t early = 0, ready = 1, enabled = 1;
    uint32_t en2 = 0;
    run([&] {
        LyxDPDevice* device = attach();
        early = controller->setFECEnabled(device, true);
        ready = controller->setFECReady(device, true);
        enabled = controller->setFECEnabled(device, true);
        // Covers bits 4 and 5 together, so the comparison with 0x20 fails if bit 4 is still set as
        // well as if bit 5 is missing.
        en2 = core_.reg(0x1C) & 0x30;
    });
    EXPECT_EQ(early, 0xe00002c2u);
    EXPECT_EQ(ready, 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(en2, 0x20u);  // ready, not off
}

TEST_F(Link, ARequestForAnotherDeviceTouchesNoRegister) {
    uint32_t status = 0;
    size_t writes = 1;
    run([&] {
        attach();
        // This device was never attached. The pattern itself is a valid one, so the refusal can
        // only be about the device, and it has to come before any register is written.
        auto* other = new LyxDPDevice();
        other->init(nullptr);
        core_.clear_writes();
        status = controller->setTrainingPattern(other, 2, true);
        writes = core_.writes().size();
        other->release();
    });
    EXPECT_EQ(status, 0xe00002c0u);
    EXPECT_EQ(writes, 0u);
}

}  // namespace
