// The maker's lane extension of an embedded panel: lanes 4 to 7 behind
// their own registers, found at discovery and used by every primitive.
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::QumbTest;

class DPLaneExtensionTest : public QumbTest {};

const std::vector<uint8_t> kMakerOUI = {uint8_t(kLyxDPMakerOUI), uint8_t(kLyxDPMakerOUI >> 8),
                                        uint8_t(kLyxDPMakerOUI >> 16)};

// An embedded 4-lane panel with the extension, on a transmitter of 8 lanes.
void makePanel(Port& p, uint8_t version = 0x28, uint8_t extraLanes = 4, bool embedded = true,
               std::vector<uint8_t> oui = kMakerOUI) {
    p.controller->location = embedded ? 1 : 0;
    p.controller->maxLanes = 8;
    p.controller->anyLaneCount = true;
    p.controller->sink.add_lane_extension(version, extraLanes);
    p.controller->sink.set_dpcd(0x400, oui);
}

TEST_F(DPLaneExtensionTest, DiscoveryAddsTheExtendedLanesOfTheMakersEmbeddedPanel) {
    const struct {
        const char* name;
        uint8_t version, extraLanes;
        bool embedded, makerOUI;
        uint32_t maxLanes;
        bool control;
    } cases[] = {
        {"version 28h, 4 more", 0x28, 4, true, true, 8, true},
        {"more than 4 more are limited", 0x29, 6, true, true, 8, true},
        {"2 more", 0x28, 2, true, true, 6, true},
        {"version 27h has no control", 0x27, 4, true, true, 4, false},
        {"another maker's panel", 0x28, 4, true, false, 4, false},
        {"an external sink", 0x28, 4, false, true, 4, false},
    };
    run(
        [&] {
            for (const auto& c : cases) {
                Port p;
                makePanel(p, c.version, c.extraLanes, c.embedded,
                          c.makerOUI ? kMakerOUI : std::vector<uint8_t>{1, 2, 3});
                ASSERT_TRUE(p.startController());
                ASSERT_TRUE(p.startDevice()) << c.name;
                LyxDPDevice* d = p.device;
                EXPECT_EQ(d->getMaxLaneCount(kLyxDPScopeSink), c.maxLanes) << c.name;
                EXPECT_EQ(d->extendedLaneCountControl(), c.control) << c.name;
                EXPECT_EQ(d->supportsLaneCount(3), c.control) << c.name;
                // The control is switched on with bit 1 of its register.
                EXPECT_EQ(writes(p.controller->sink, 0x471),
                          c.control ? std::vector<uint8_t>{0x03} : std::vector<uint8_t>{})
                    << c.name;
                bool asked = c.embedded && c.makerOUI;
                EXPECT_EQ(p.controller->sink.reads_of(0x470) > 0, asked) << c.name;
            }
        },
        2000000);
}

TEST_F(DPLaneExtensionTest, LaneCountsAreSplitBetweenTheStandardFieldAndTheExtension) {
    const struct {
        uint32_t count, status;
        uint8_t base, extended;
    } cases[] = {{1, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 2, 1},         {4, 0, 4, 0},
                 {6, 0, 4, 2}, {7, 0, 4, 3}, {8, 0xe00002c2, 0, 0}};
    run(
        [&] {
            Port p;
            makePanel(p);
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            auto& sink = p.controller->sink;
            for (const auto& c : cases) {
                sink.clear_writes();
                p.controller->lanes = 0;
                EXPECT_EQ(p.device->setLaneCount(c.count), c.status) << c.count;
                if (c.status) {
                    EXPECT_TRUE(sink.writes().empty()) << c.count;
                    continue;
                }
                EXPECT_EQ(writes(sink, 0x35f), std::vector<uint8_t>{c.extended}) << c.count;
                EXPECT_EQ(sink.dpcd(0x101) & 0x1f, c.base) << c.count;
                EXPECT_EQ(p.controller->lanes, c.count) << c.count;
            }
        },
        1000000);
}

TEST_F(DPLaneExtensionTest, SixLanesTrainThroughTheExtensionRegisters) {
    run(
        [] {
            Port p;
            makePanel(p);
            auto& sink = p.controller->sink;
            sink.training().cr_lanes = 5;  // lane 5 never locks its clock
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            LyxDPDevice* d = p.device;
            ASSERT_EQ(d->setLaneCount(6), 0u);
            sink.clear_writes();
            LyxDPDriveSetting drive[6] = {{0, 0}, {0, 0}, {1, 1}, {0, 0}, {2, 1}, {1, 0}};
            ASSERT_EQ(d->setTrainingPatternAndDriveSettings(kLyxDPPatternTPS1, drive, 6, false), 0u);
            ASSERT_EQ(sink.writes().size(), 2u);
            EXPECT_EQ(sink.writes()[0].address, 0x102u);
            EXPECT_EQ(sink.writes()[0].bytes, (std::vector<uint8_t>{0x21, 0x00, 0x00, 0x09, 0x00}));
            EXPECT_EQ(sink.writes()[1].address, 0x310u);
            EXPECT_EQ(sink.writes()[1].bytes, (std::vector<uint8_t>{0x0a, 0x01}));

            ASSERT_EQ(d->updateLinkStatus(), 0u);
            uint32_t lanes[6] = {};
            ASSERT_EQ(d->getLaneStatus(lanes, 6), 0u);
            EXPECT_EQ(lanes[4], 1u);
            EXPECT_EQ(lanes[5], 0u);

            sink.set_dpcd(0x335, 0x2d);  // lane 4: swing 1, pre-emphasis 3; lane 5: swing 2
            LyxDPDriveSetting asked[6] = {};
            ASSERT_EQ(d->getRequestedDriveSettings(asked, 6), 0u);
            EXPECT_EQ(asked[4].voltageSwing, 1u);
            EXPECT_EQ(asked[4].preEmphasis, 3u);
            EXPECT_EQ(asked[5].voltageSwing, 2u);
            EXPECT_EQ(asked[5].preEmphasis, 0u);
            EXPECT_EQ(asked[0].voltageSwing, 1u);  // the sink's own request for lanes 0-3

            // Lanes 0-3 of the event-status copy, 4 on from the extension's status.
            sink.set_dpcd(0x200c, {0x77, 0x77});
            ASSERT_EQ(d->updateESIStatus(), 0u);
            uint32_t esi[6] = {};
            ASSERT_EQ(d->getLaneStatusESI(esi, 6), 0u);
            EXPECT_EQ(esi[3], 7u);
            EXPECT_EQ(esi[4], 1u);
            EXPECT_EQ(esi[5], 0u);
            EXPECT_EQ(d->getLaneStatusESI(esi, 9), 0xe00002c2u);

            sink.clear_writes();
            ASSERT_EQ(d->setDriveSettings(drive, 6), 0u);
            ASSERT_EQ(sink.writes().size(), 2u);
            EXPECT_EQ(sink.writes()[0].address, 0x103u);
            EXPECT_EQ(sink.writes()[0].bytes.size(), 4u);
            EXPECT_EQ(sink.writes()[1].address, 0x310u);
        },
        1000000);
}

TEST_F(DPLaneExtensionTest, TheServiceTrainsAllSixLanesOfAPanel) {
    run(
        [] {
            Port p;
            makePanel(p, 0x28, 2);
            ASSERT_TRUE(p.startAll());
            auto& sink = p.controller->sink;
            sink.clear_writes();
            EXPECT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            const LyxDPLinkTrainingData& t = p.service->currentTrainingData();
            EXPECT_EQ(t.laneCount, 6u);
            EXPECT_EQ(p.controller->lanes, 6u);
            EXPECT_EQ(writes(sink, 0x35f).back(), 2);
            EXPECT_EQ(sink.dpcd(0x101) & 0x1f, 4);
            EXPECT_FALSE(writes(sink, 0x310).empty());
            EXPECT_EQ(sink.dpcd(0x32f), 0x77);  // lanes 4 and 5 trained
        },
        2000000);
}

TEST_F(DPLaneExtensionTest, ErrorCountsAndQualityPatternsCoverTheExtendedLanes) {
    run(
        [] {
            Port p;
            makePanel(p);
            auto& sink = p.controller->sink;
            sink.set_dpcd(0x212, {0x10, 0x81});  // lane 1: 110h, valid
            sink.set_dpcd(0x349, {0x34, 0x82});  // lane 5: 234h, valid
            sink.set_dpcd(0x34b, {0x55, 0x05});  // lane 6: not valid
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            LyxDPDevice* d = p.device;
            uint32_t count = 0;
            ASSERT_EQ(d->getSymbolErrorCount(1, &count), 0u);
            EXPECT_EQ(count, 0x110u);
            ASSERT_EQ(d->getSymbolErrorCount(5, &count), 0u);
            EXPECT_EQ(count, 0x234u);
            ASSERT_EQ(d->getSymbolErrorCount(6, &count), 0u);
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(d->getSymbolErrorCount(8, &count), 0xe00002c2u);

            uint32_t before = sink.reads_of(0x347);
            ASSERT_EQ(d->clearSymbolErrorCounts(), 0u);
            EXPECT_EQ(sink.reads_of(0x34e), before + 1);

            sink.clear_writes();
            ASSERT_EQ(d->setQualityPattern(3, false), 0u);
            for (uint32_t a : {0x10bu, 0x10eu, 0x31cu, 0x31fu})
                EXPECT_EQ(writes(sink, a), std::vector<uint8_t>{3}) << std::hex << a;
            EXPECT_EQ(writes(sink, 0x102), std::vector<uint8_t>{0x20});
        },
        1000000);
}

TEST_F(DPLaneExtensionTest, EmbeddedStatusBytesAreAPanelsOnly) {
    run(
        [] {
            for (bool embedded : {true, false}) {
                Port p;
                makePanel(p, 0x28, 4, embedded);
                p.controller->sink.set_dpcd(0x2006, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
                ASSERT_TRUE(p.startController());
                ASSERT_TRUE(p.startDevice());
                LyxDPDevice* d = p.device;
                ASSERT_EQ(d->updateESIStatus(), 0u);
                uint8_t b = 0;
                uint16_t w = 0;
                if (!embedded) {
                    EXPECT_EQ(d->getEmbeddedStatusESI0(&b), 0xe00002c7u);
                    EXPECT_EQ(d->getEmbeddedStatusESI3(&w), 0xe00002c7u);
                    continue;
                }
                ASSERT_EQ(d->getEmbeddedStatusESI0(&b), 0u);
                EXPECT_EQ(b, 0x11);
                ASSERT_EQ(d->getEmbeddedStatusESI2(&b), 0u);
                EXPECT_EQ(b, 0x33);
                ASSERT_EQ(d->getEmbeddedStatusESI3(&w), 0u);
                EXPECT_EQ(w, 0x5544);
                ASSERT_EQ(d->getEmbeddedStatusESI4(&b), 0u);
                EXPECT_EQ(b, 0x66);
            }
        },
        1000000);
}

}  // namespace
