// Sink interrupts raised on the simulated sink's HPD line: automated test
// requests answered through TEST_RESPONSE, and the sink count.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::lines_with;
using qumb_test::QumbTest;

class DPIrqTest : public QumbTest {};

// Raises an automated test request and lets the interrupt actions run.
void request(Port& p, uint8_t test) {
    p.controller->sink.set_dpcd(0x218, test);
    p.controller->sink.clear_writes();
    p.controller->sink.raise_irq(0x02);
    QumbSleepMilliseconds(50);
}

TEST_F(DPIrqTest, TwoRequestsAtOnceAreRefused) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            request(p, 0x03);
            EXPECT_EQ(writes(p.controller->sink, 0x260), (std::vector<uint8_t>{2}));
            EXPECT_EQ(lines_with("Invalid automated test request.").size(), 1u);
            EXPECT_EQ(p.controller->sink.dpcd(0x201), 0);  // acknowledged
            request(p, 0x00);
            EXPECT_EQ(writes(p.controller->sink, 0x260), (std::vector<uint8_t>{1}));
        },
        2000000);
}

TEST_F(DPIrqTest, ASynchronousClockPatternRequestIsRefused) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            // 1920x1080 totals 2200x1125, MISC0 21h: synchronous clock, 8 bits.
            p.controller->sink.set_dpcd(0x221, {0x01, 0x08, 0x98, 0x04, 0x65, 0x00, 0xc0, 0x00, 0x29, 0x00,
                                                0x2c, 0x00, 0x05, 0x07, 0x80, 0x04, 0x38, 0x21, 0x00, 60});
            request(p, 0x02);
            EXPECT_EQ(writes(p.controller->sink, 0x260), (std::vector<uint8_t>{2}));
            EXPECT_EQ(lines_with("Stream clock mismatch! requested=1, actual=0").size(), 1u);
            EXPECT_EQ(p.service->removed, 0);  // refused before the interfaces go
        },
        2000000);
}

TEST_F(DPIrqTest, TheEDIDRequestAnswersTheChecksumEvenWhenBad) {
    run(
        [] {
            Port p;
            std::vector<uint8_t> edid = edid_test::edidBytes({edid_test::baseBlock()});
            uint8_t stored = edid[127];
            edid[127] = uint8_t(stored + 5);  // the block sums to 5
            p.controller->sink.set_edid(edid);
            ASSERT_TRUE(p.startAll());
            request(p, 0x04);
            EXPECT_EQ(writes(p.controller->sink, 0x261), (std::vector<uint8_t>{stored}));
            EXPECT_EQ(writes(p.controller->sink, 0x260), (std::vector<uint8_t>{5}));
        },
        2000000);
}

TEST_F(DPIrqTest, TheLinkRequestRetrainsAtTheRequestedRateAndLanes) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            p.controller->sink.set_dpcd(0x219, 0x0a);
            p.controller->sink.set_dpcd(0x220, 2);
            request(p, 0x01);
            EXPECT_EQ(writes(p.controller->sink, 0x260), (std::vector<uint8_t>{1}));
            EXPECT_EQ(p.service->currentTrainingData().linkRate, 0x0a);
            EXPECT_EQ(p.service->currentTrainingData().laneCount, 2u);
            EXPECT_TRUE(p.service->linkRetrained());
            EXPECT_EQ(p.service->removed, 1);
            EXPECT_EQ(p.service->added, 2);  // at the first sink, after the retraining
        },
        2000000);
}

// A link no DisplayPort link can be (a rate past the four, lanes other
// than 1, 2 or 4) is refused; the trained link stays.
TEST_F(DPIrqTest, ALinkRequestForALinkThatCannotBeIsRefused) {
    run(
        [] {
            struct Case {
                uint8_t rate, lanes;
            };
            // One port for every case: a refusal leaves the trained link as it was.
            Port p;
            ASSERT_TRUE(p.startAll());
            const LyxDPLinkTrainingData before = p.service->currentTrainingData();
            for (Case c : {Case{0x01, 2}, Case{0x0b, 2}, Case{0x0a, 3}, Case{0x0a, 0}, Case{0x0a, 8}}) {
                p.controller->sink.clear_writes();
                p.controller->sink.set_dpcd(0x219, c.rate);
                p.controller->sink.set_dpcd(0x220, c.lanes);
                request(p, 0x01);
                EXPECT_EQ(writes(p.controller->sink, 0x260), (std::vector<uint8_t>{2}))
                    << int(c.rate) << " " << int(c.lanes);
                EXPECT_EQ(p.service->currentTrainingData().linkRate, before.linkRate);
                EXPECT_EQ(p.service->currentTrainingData().laneCount, before.laneCount);
            }
        },
        10000000);
}

TEST_F(DPIrqTest, APhyRequestWithoutSelectionIsRefused) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            request(p, 0x08);
            EXPECT_EQ(writes(p.controller->sink, 0x260), (std::vector<uint8_t>{2}));
            p.controller->sink.set_dpcd(0x248, 0x03);  // PRBS7
            request(p, 0x08);
            EXPECT_EQ(writes(p.controller->sink, 0x260), (std::vector<uint8_t>{1}));
            EXPECT_EQ(writes(p.controller->sink, 0x10b), (std::vector<uint8_t>{3}));
        },
        2000000);
}

TEST_F(DPIrqTest, TheSinkCountGoingToZeroRemovesTheInterfaces) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            EXPECT_EQ(p.service->sinkCount(), 1u);
            EXPECT_EQ(p.service->added, 1);
            p.controller->sink.set_dpcd(0x200, 0);
            p.controller->sink.raise_irq(0);
            QumbSleepMilliseconds(50);
            EXPECT_EQ(p.service->sinkCount(), 0u);
            EXPECT_EQ(p.service->removed, 1);
            EXPECT_EQ(lines_with("detected SINK_COUNT=0").size(), 1u);
            // Waking the display brings interfaces back only to a sink that is there.
            EXPECT_EQ(p.service->wakeDisplay(), 0u);
            EXPECT_EQ(p.service->added, 1);
            p.controller->sink.set_dpcd(0x200, 1);
            p.controller->sink.raise_irq(0);
            QumbSleepMilliseconds(50);
            EXPECT_EQ(p.service->added, 2);
            EXPECT_EQ(p.service->wakeDisplay(), 0u);
            EXPECT_EQ(p.service->added, 3);
        },
        2000000);
}

TEST_F(DPIrqTest, InterruptsWaitWhileTheSinkIsBeingUpdated) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            p.service->message(kLyxDPMessageUpdateModeEntered, nullptr, p.device);
            uint8_t bytes[2] = {0xaa, 0xaa};
            EXPECT_EQ(p.service->readDPCD(0x000, bytes, 2), 0u);
            EXPECT_EQ(bytes[0], 0);  // suppressed reads are zeros
            request(p, 0x03);
            EXPECT_TRUE(writes(p.controller->sink, 0x260).empty());
            p.service->message(kLyxDPMessageUpdateModeLeft, nullptr, p.device);
            request(p, 0x03);
            EXPECT_EQ(writes(p.controller->sink, 0x260), (std::vector<uint8_t>{2}));
        },
        2000000);
}

}  // namespace
