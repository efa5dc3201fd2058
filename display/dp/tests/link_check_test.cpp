// The link check on the status the device cached, and what it leads to.
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::QumbTest;

class DPLinkCheckTest : public QumbTest {};

TEST_F(DPLinkCheckTest, ASinkInD3IsUnstableAndNotRetrained) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            ASSERT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            p.controller->sink.set_dpcd(0x600, 2);
            bool stable = true;
            EXPECT_EQ(p.service->checkLink(&stable), 0xe00002e3u);
            EXPECT_FALSE(stable);
            p.controller->sink.clear_writes();
            p.controller->sink.raise_irq(0);  // a link-status event
            QumbSleepMilliseconds(50);
            EXPECT_TRUE(writes(p.controller->sink, 0x102).empty());
        },
        2000000);
}

TEST_F(DPLinkCheckTest, LostAlignmentIsCountedAndRetrained) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            ASSERT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            bool stable = false;
            EXPECT_EQ(p.service->checkLink(&stable), 0u);
            EXPECT_TRUE(stable);
            sim::GlazonDPSink& s = p.controller->sink;
            s.set_dpcd(0x204, 0x00);  // lanes still 07h, INTERLANE_ALIGN_DONE clear
            EXPECT_EQ(p.device->updateLinkStatus(), 0u);
            EXPECT_EQ(p.service->checkLink(&stable), 0u);
            EXPECT_FALSE(stable);
            EXPECT_EQ(p.service->checkLink(nullptr), 0u);
            EXPECT_EQ(p.service->alignmentStatusFailures(), 2u);
            s.clear_writes();
            s.raise_irq(0);
            QumbSleepMilliseconds(50);
            EXPECT_FALSE(writes(s, 0x102).empty());  // retrained
            EXPECT_TRUE(p.service->linkRetrained());
            EXPECT_EQ(p.service->alignmentStatusFailures(), 3u);
        },
        2000000);
}

TEST_F(DPLinkCheckTest, NoCheckWithoutASink) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            ASSERT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            sim::GlazonDPSink& s = p.controller->sink;
            s.set_dpcd(0x200, 0);
            s.set_dpcd(0x204, 0);
            s.raise_irq(0);
            QumbSleepMilliseconds(50);
            EXPECT_EQ(p.service->sinkCount(), 0u);
            EXPECT_EQ(p.service->alignmentStatusFailures(), 0u);
        },
        2000000);
}

// A service caught while adding or removing its interfaces (an interface's
// stop may wait on the workloop for its client).
class InterfacesBusyService : public dp_test::Service {
public:
    void setInterfacesBusy(bool busy) { interfacesBusy_ = busy; }
};

TEST_F(DPLinkCheckTest, NoCheckWhileTheInterfacesChange) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            auto* service = p.startServiceOf<InterfacesBusyService>();
            ASSERT_NE(service, nullptr);
            ASSERT_EQ(service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            ASSERT_NE(service->sinkCount(), 0u);
            EXPECT_FALSE(service->skipCheckLink());
            sim::GlazonDPSink& s = p.controller->sink;
            s.set_dpcd(0x204, 0x00);  // alignment lost: a check would retrain
            ASSERT_EQ(p.device->updateLinkStatus(), 0u);
            service->setInterfacesBusy(true);
            EXPECT_TRUE(service->skipCheckLink());
            s.clear_writes();
            s.raise_irq(0);
            QumbSleepMilliseconds(50);
            EXPECT_EQ(service->alignmentStatusFailures(), 0u);
            EXPECT_TRUE(writes(s, 0x102).empty());
            service->setInterfacesBusy(false);
        },
        2000000);
}

TEST_F(DPLinkCheckTest, PreparingALinkWhoseBandwidthChangedRestartsTheInterfaces) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            ASSERT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            LyxAVLinkRecord link{};
            link.LinkType = kLyxAVLinkTypeVideo;
            // Same link: prepared without a new training.
            p.controller->sink.clear_writes();
            EXPECT_EQ(p.service->prepareLink(&link, 0, 0), 0u);
            EXPECT_TRUE(writes(p.controller->sink, 0x102).empty());
            // The sink now trains only up to 2.7 Gbit/s: less bandwidth after the forced training.
            p.controller->sink.training().eq_fail_above = 0x0a;
            p.controller->minLanes = 4;
            EXPECT_EQ(p.service->prepareLink(&link, 0, 0x40000), 0xe00002ecu);
            EXPECT_EQ(p.service->currentTrainingData().linkRate, 0x0a);
        },
        2000000);
}

}  // namespace
