// The per-core tuning from the nub's properties and boot arguments, and
// the lane map.
#include "display/dp/tx/tests/dptx_fixture.h"

namespace {

using namespace dptx_test;

// Builds the controller with chosen core properties, boot arguments and chip value, then reads its
// accessors back to see which setting took effect. The lane-map tests also look at the map handed
// to the test port and at the register written in the simulated core. Values are copied out inside
// run() and checked after it. Settings must be in place before build(), which passes them to the
// nubs and the port.
class Calibration : public DPTXTest {};

TEST_F(Calibration, AnExternalPortWithNothingConfiguredTakesTheDefaults) {
    // Several locals start at values other than the expected ones, here aux at 1 and below
    // virtualTable at true, so a default of 0 or false has to be read from the controller.
    uint32_t minLanes = 0, maxLanes = 0, minRate = 0, maxRate = 0, pattern = 0, fifo = 0, aux = 1;
    uint64_t plugUs = 0, unplugUs = 0;
    uint32_t alpm1 = 0, alpm2 = 0;
    bool powered = false, virtualTable = true;
    run([&] {
        build();
        minLanes = controller->getMinLaneCount();
        maxLanes = controller->getMaxLaneCount();
        minRate = controller->getMinLinkRate();
        maxRate = controller->getMaxLinkRate();
        pattern = controller->getMaxLinkTrainingPattern();
        plugUs = controller->hotPlugDelayUs();
        unplugUs = controller->hotUnplugDelayUs();
        fifo = controller->fifoErrorMask();
        aux = controller->auxChCtl2();
        alpm1 = controller->alpmCtl(1);
        alpm2 = controller->alpmCtl(2);
        powered = controller->powered();
        virtualTable = controller->virtualDPCD() != nullptr;
    });
    EXPECT_EQ(minLanes, 1u);
    EXPECT_EQ(maxLanes, 4u);
    EXPECT_EQ(minRate, 0x06u);
    EXPECT_EQ(maxRate, 0x1Eu);
    EXPECT_EQ(pattern, 7u);
    EXPECT_EQ(plugUs, 500000u);
    EXPECT_EQ(unplugUs, 200000u);
    EXPECT_EQ(fifo, 0x30u);
    EXPECT_EQ(aux, 0u);
    EXPECT_EQ(alpm1, 40u);
    EXPECT_EQ(alpm2, 81u);
    EXPECT_TRUE(powered);
    EXPECT_FALSE(virtualTable);
}

TEST_F(Calibration, OnlyTheQuirkChipsPowerTheCoreWhenThePortAttaches) {
    bool plain = true;
    uint32_t status = 0;
    run([&] {
        Options o;
        // Bits 20-23 are 2 here, while the fixture's default chip 0x01100000 has 1 there. Nothing
        // else in the options changes, so the chip value alone decides.
        o.chip = 0x02200000;  // bits 20-23 not 1
        build(o);
        plain = controller->powered();
        bool on = true;
        // On such a chip the query is refused with an error status, whatever the flag passed in.
        status = controller->getPowerOnAtAttach(&on);
    });
    EXPECT_FALSE(plain);
    EXPECT_EQ(status, 0xe00002c7u);
}

TEST_F(Calibration, PropertiesAndBootArgumentsOverrideTheDefaults) {
    uint32_t maxLanes = 0;
    uint64_t plugUs = 0, unplugUs = 0;
    uint32_t entries = 0;
    run([&] {
        const char* args = "corvanedptx-hot-plug-delay-ms=100 corvanedptx-max-link-rate=0x14";
        // Set before build() so that the controller finds the arguments when it starts. The length
        // includes the terminating zero.
        boot_args_set(args, strlen(args) + 1);
        Options o;
        // The hot-plug delay is given twice, 300 ms here and 100 ms as a boot argument, and the
        // boot argument wins: 100000 us. The unplug delay has only the property, so its 50 ms
        // stand. The 18 bytes of virtual-dpcd hold two pairs of little-endian words, 0 with 0x12
        // and 1 with 0x0A, and two bytes left over.
        o.coreProperties = {{"implemented_lane_count", word(2)},
                            {"hot_plug_delay_ms", word(300)},
                            {"hot_unplug_delay_ms", word(50)},
                            {"virtual-dpcd", {0, 0, 0, 0, 0x12, 0, 0, 0, 1, 0, 0, 0, 0x0A, 0, 0, 0, 9, 9}}};
        build(o);
        maxLanes = controller->getMaxLaneCount();
        plugUs = controller->hotPlugDelayUs();
        unplugUs = controller->hotUnplugDelayUs();
        entries = controller->virtualDPCD() ? controller->virtualDPCD()->getCount() : 0;
    });
    EXPECT_EQ(maxLanes, 2u);  // no max_lane_count: the implemented lanes bound it
    EXPECT_EQ(plugUs, 100000u);
    EXPECT_EQ(unplugUs, 50000u);
    EXPECT_EQ(entries, 2u);  // the trailing half pair is ignored
}

// A four-lane map and the register value it must give. Nibble n of the register is the position at
// which the map holds lane n. For {2, 3, 0, 1}, lane 0 is at position 2, lane 1 at 3, lane 2 at 0
// and lane 3 at 1, which reads 0x1032 from the top nibble down.
struct LaneMapCase {
    std::vector<uint8_t> map;
    uint32_t reg;
};

class LaneMap : public DPTXTest, public ::testing::WithParamInterface<LaneMapCase> {};

TEST_P(LaneMap, ThePowerOnWritesTheInverseOfTheSelectedMap) {
    const LaneMapCase& c = GetParam();
    uint8_t given[8] = {};
    uint32_t count = 0;
    // build() copies this to the port, so it has to be set first.
    laneMapping = true;
    run([&] {
        Options o;
        std::vector<uint8_t> table = c.map;
        // Two more maps follow the one under test: 12 bytes at four lanes each give a count of 3.
        // The one under test comes first, at index 0, and is the one the power-on must pick.
        table.insert(table.end(), {0, 1, 2, 3, 1, 0, 3, 2});
        o.coreProperties = {{"lane-map", table}};
        build(o);
        count = controller->laneMapCount();
        memcpy(given, port->map, 8);
    });
    std::vector<uint32_t> writes = core_.writes_to(0x35C);
    EXPECT_EQ(count, 3u);
    // Exactly one write is expected. The assertion also guards the access to writes[0].
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], c.reg);
    // The port keeps eight entries, but only the four that the case defines are compared.
    for (size_t i = 0; i < c.map.size(); ++i) EXPECT_EQ(given[i], c.map[i]);
}

INSTANTIATE_TEST_SUITE_P(Maps, LaneMap,
                         ::testing::Values(LaneMapCase{{0, 1, 2, 3}, 0x3210}, LaneMapCase{{2, 3, 0, 1}, 0x1032},
                                           LaneMapCase{{3, 2, 1, 0}, 0x0123}));

TEST_F(Calibration, TheLaneMapChangesOnlyWhileTheCoreIsOff) {
    uint32_t whilePowered = 0, beyond = 0, chosen = 1, index = 0;
    run([&] {
        laneMapping = true;
        Options o;
        o.coreProperties = {{"lane-map", {0, 1, 2, 3, 2, 3, 0, 1}}};
        build(o);
        // The core was powered when its port attached, so even a valid index is refused here. With
        // the power off, index 2 fails for another reason: the 8 bytes hold only maps 0 and 1.
        whilePowered = controller->setLaneMapping(1);
        controller->setPower(false);
        beyond = controller->setLaneMapping(2);
        chosen = controller->setLaneMapping(1);
        // index started at 0, so reading 1 shows that the accepted choice was stored and that the
        // refused 2 left no trace.
        controller->getLaneMappingIndex(&index);
    });
    EXPECT_EQ(whilePowered, 0xe00002e2u);
    EXPECT_EQ(beyond, 0xe00002c2u);
    EXPECT_EQ(chosen, 0u);
    EXPECT_EQ(index, 1u);
}

// A map shorter than a word counts as absent: no mapping, the identity
// map; one a word long is a table with no 8-lane entry in it.
struct ShortMapCase {
    std::vector<uint8_t> map;
    uint8_t lanes;
    bool mapping;
};

class ShortLaneMap : public DPTXTest, public ::testing::WithParamInterface<ShortMapCase> {};

// In the 8-lane case, 4 bytes divided by 8 lanes make no whole entry, so the count is 0 although
// mapping is still reported as supported.
TEST_P(ShortLaneMap, IsAbsentBelowAWord) {
    const ShortMapCase& c = GetParam();
    // Starts as the opposite of the expected answer, and the counts below start at 99, so a value
    // that was never written fails.
    bool mapping = !c.mapping;
    uint32_t count = 99, index = 99;
    run([&] {
        laneMapping = true;
        Options o;
        o.coreProperties = {{"lane-map", c.map}, {"implemented_lane_count", {c.lanes, 0, 0, 0}}};
        build(o);
        mapping = controller->getSupportsLaneMapping();
        count = controller->laneMapCount();
        controller->getLaneMappingIndex(&index);
    });
    EXPECT_EQ(mapping, c.mapping);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(index, 0u);
}

INSTANTIATE_TEST_SUITE_P(Maps, ShortLaneMap,
                         ::testing::Values(ShortMapCase{{1, 0}, 4, false}, ShortMapCase{{1, 0, 3}, 4, false},
                                           ShortMapCase{{1, 0, 3, 2}, 8, true}));

TEST_F(Calibration, WithoutAPortTheAccessorsAnswerFromConfiguration) {
    uint32_t maxLanes = 0, maxRate = 0, rate = 0;
    bool mapping = true;
    size_t warnings = 0;
    run([&] {
        build();
        // A fresh controller that never found its port.
        LyxAVLogSetLevel("VidraController", kLyxAVLogWarning);
        // This controller is never attached to a nub, so it has no port to ask. The lane count and
        // link rate then fall back to the configured limits, and mapping reads as unsupported.
        auto* lone = new TestController();
        lone->init(nullptr);
        lone->handleStart(nullptr);  // refused: it only loads the log settings
        maxLanes = lone->getMaxLaneCount();
        maxRate = lone->getMaxLinkRate();
        mapping = lone->getSupportsLaneMapping();
        uint32_t out = 0;
        // The current link rate has no configured value to fall back on, so this call returns an
        // error where the limits above still answer.
        rate = lone->getLinkRate(nullptr, &out);
        warnings = qumb_test::lines_with("Port not matched").size();
        lone->release();
    });
    EXPECT_EQ(maxLanes, 4u);
    EXPECT_EQ(maxRate, 0x1Eu);
    EXPECT_FALSE(mapping);
    EXPECT_EQ(rate, 0xe00002d7u);
    EXPECT_EQ(warnings, 4u);  // one per call
}

}  // namespace
