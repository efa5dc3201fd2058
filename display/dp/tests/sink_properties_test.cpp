// The service's sink properties: revisions from the sink's or the
// branch's registers, and the power step before training.
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::QumbTest;

class DPSinkPropertiesTest : public QumbTest {};

TEST_F(DPSinkPropertiesTest, RevisionsComeFromTheSinkOrTheBranch) {
    run(
        [] {
            for (bool branch : {false, true}) {
                Port p;
                sim::GlazonDPSink& s = p.controller->sink;
                s.set_dpcd(0x409, 0x21);
                s.set_dpcd(0x40a, 3);
                s.set_dpcd(0x509, 0x54);
                s.set_dpcd(0x50a, 6);
                if (branch) s.set_dpcd(0x005, 0x01);
                ASSERT_TRUE(p.startAll());
                uint32_t major = 0, minor = 0, firmware = 0;
                EXPECT_EQ(p.service->getHardwareRevisionMajor(&major), 0u);
                EXPECT_EQ(p.service->getHardwareRevisionMinor(&minor), 0u);
                EXPECT_EQ(p.service->getFirmwareRevisionMajor(&firmware), 0u);
                EXPECT_EQ(major, branch ? 5u : 2u);
                EXPECT_EQ(minor, branch ? 4u : 1u);
                EXPECT_EQ(firmware, branch ? 6u : 3u);
                EXPECT_EQ(p.service->getHardwareRevisionMajor(nullptr), 0xe00002c2u);
            }
            Port old;
            old.controller->sink.set_dpcd(0x000, 0x11);
            ASSERT_TRUE(old.startAll());
            uint32_t value = 0;
            EXPECT_EQ(old.service->getHardwareRevisionMajor(&value), 0xe00002c7u);
        },
        2000000);
}

TEST_F(DPSinkPropertiesTest, PoweringTheSinkSuspendsAnActiveLink) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            ASSERT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            p.controller->sink.set_dpcd(0x600, 2);  // the sink went to D3
            p.controller->sink.clear_writes();
            ASSERT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            EXPECT_EQ(writes(p.controller->sink, 0x600), (std::vector<uint8_t>{1}));
        },
        2000000);
}

TEST_F(DPSinkPropertiesTest, DDCWritesReachTheSinkUnlessItIsBeingUpdated) {
    run(
        [] {
            Port p;
            p.controller->sink.set_scdc(std::vector<uint8_t>(256, 0));
            ASSERT_TRUE(p.startAll());
            uint8_t on = 0x03;
            EXPECT_EQ(p.service->writeDDC(0x54, 0x20, &on, 1), 0u);
            EXPECT_EQ(p.controller->sink.scdc()[0x20], 0x03);
            p.service->message(kLyxDPMessageUpdateModeEntered, nullptr, p.device);
            uint8_t off = 0;
            EXPECT_EQ(p.service->writeDDC(0x54, 0x20, &off, 1), 0u);
            EXPECT_EQ(p.controller->sink.scdc()[0x20], 0x03);  // nothing written while updating
        },
        2000000);
}

}  // namespace
