// Link training against the simulated sink, read back from its DPCD
// write log: the fallbacks, the evaluation limits, fast training and the
// link that needs no training.
#include "display/dp/link/lyx_dp_event_log.h"
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::QumbTest;

class DPTrainingTest : public QumbTest {};

// Writes of LINK_BW_SET and the lane bits of LANE_COUNT_SET, in order.
std::vector<uint8_t> rates(const sim::GlazonDPSink& s) { return writes(s, 0x100); }
// The mask drops the enhanced framing bit, so the same count written with and without it appears
// twice in the list: a first attempt at four lanes reads 4, 4.
std::vector<uint8_t> laneCounts(const sim::GlazonDPSink& s) {
    std::vector<uint8_t> out;
    for (uint8_t v : writes(s, 0x101)) out.push_back(v & 0x1f);
    return out;
}

// Adjustment writes (TRAINING_LANEx_SET alone) between the first two TPS1 starts.
uint32_t adjustmentsInFirstCR(const sim::GlazonDPSink& s) {
    uint32_t starts = 0, adjustments = 0;
    for (const auto& w : s.writes()) {
        // The order of the conditions matters: starts goes up only for a write that selects TPS1.
        // The mask ignores the scrambling bit, so 0x21 counts as well. The second start ends the
        // count, and with no second start it runs to the end of the log.
        if (w.address == 0x102 && (w.bytes[0] & 0x0f) == 1 && ++starts == 2) break;
        // The write's own start address is compared, so lane settings sent along in a write that
        // begins at 0x102 are not counted as an adjustment.
        if (w.address == 0x103 && starts == 1) ++adjustments;
    }
    return adjustments;
}

// Equalization fails at rates above 0x0a, so 0x14 fails and 0x0a succeeds. With four lanes as the
// minimum there is no smaller count to try, and the rate has to give way at once.
TEST_F(DPTrainingTest, AnEQFailureWithOneValidLaneCountLowersTheRate) {
    run(
        [] {
            Port p;
            p.controller->minLanes = 4;  // only 4 lanes are valid
            p.controller->sink.training().eq_fail_above = 0x0a;
            ASSERT_TRUE(p.startAll());
            sim::GlazonDPSink& s = p.controller->sink;
            // What the start-up wrote is dropped, since the lists below are compared in full.
            s.clear_writes();
            EXPECT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            EXPECT_EQ(rates(s), (std::vector<uint8_t>{0x14, 0x0a}));
            EXPECT_EQ(laneCounts(s), (std::vector<uint8_t>{4, 4, 4}));  // START, enhanced framing, the retry
            const LyxDPLinkTrainingData& t = p.service->currentTrainingData();
            EXPECT_EQ(t.linkRate, 0x0a);
            EXPECT_EQ(t.laneCount, 4u);
            EXPECT_EQ(writes(s, 0x102).back(), 0);  // idle pattern after training
            // The controller has to end at the rate the service reports, not at the one tried
            // first.
            EXPECT_EQ(p.controller->rate, 0x0au);
        },
        2000000);
}

// The same sink as in the test before, but without the minimum of four lanes: the counts at 0x14
// are now used up before the rate goes down.
TEST_F(DPTrainingTest, EQFailuresLowerTheLaneCountFirst) {
    run(
        [] {
            Port p;
            p.controller->sink.training().eq_fail_above = 0x0a;
            ASSERT_TRUE(p.startAll());
            sim::GlazonDPSink& s = p.controller->sink;
            s.clear_writes();
            EXPECT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            // 4 lanes, then 2 (3 is not valid), then 1, then the attempt's 4 at the next rate.
            EXPECT_EQ(rates(s), (std::vector<uint8_t>{0x14, 0x0a}));
            std::vector<uint8_t> lanes = laneCounts(s);
            // The first two entries are one attempt, the START write and the enhanced framing one;
            // the retries write the count once each.
            EXPECT_EQ(lanes, (std::vector<uint8_t>{4, 4, 2, 1, 4}));
        },
        2000000);
}

// Two limits end clock recovery. A sink that repeats its request meets the first, after 4
// adjustments. One that changes its request each time never builds up a run of equal requests, so
// only the limit on evaluations stops it, after 9.
TEST_F(DPTrainingTest, ClockRecoveryGivesUpAtTheFifthSameRequestOrTheTenthEvaluation) {
    run(
        [] {
            for (bool changing : {false, true}) {
                Port p;
                ASSERT_TRUE(p.startAll());
                sim::GlazonDPSink& s = p.controller->sink;
                // A negative value makes the simulated sink never reach clock recovery, whatever
                // is adjusted.
                s.training().cr_after_adjustments = -1;
                s.training().changing_requests = changing;
                s.clear_writes();
                EXPECT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), kLyxDPStatusNoBandwidth);
                // Evaluations 1-4 (or 1-9) adjust; the 5th (10th) falls back.
                EXPECT_EQ(adjustmentsInFirstCR(s), changing ? 9u : 4u) << changing;
                // A lane count of zero in the current data stands for no trained link; the rate
                // alone does not tell.
                EXPECT_EQ(p.service->currentTrainingData().laneCount, 0u);
                // Every rate down to 1.62 Gbit/s, five attempts in all.
                EXPECT_EQ(rates(s).size(), 5u * 3u);
            }
        },
        20000000);
}

// Two of the four lanes recover the clock at every rate. The rate is lowered first, down to 0x06,
// and only then is the lane count cut to the two that work, with the rate back at 0x14. The link
// thus ends at the highest rate, with half the lanes.
TEST_F(DPTrainingTest, PartialClockRecoveryAtTheLowestRateRetriesWithFewerLanesAtTheStartingRate) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            sim::GlazonDPSink& s = p.controller->sink;
            s.training().cr_lanes = 2;
            s.clear_writes();
            EXPECT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            EXPECT_EQ(rates(s), (std::vector<uint8_t>{0x14, 0x0a, 0x06, 0x14}));
            EXPECT_EQ(laneCounts(s).back(), 2);
            EXPECT_EQ(p.service->currentTrainingData().laneCount, 2u);
            EXPECT_EQ(p.service->currentTrainingData().linkRate, 0x14);
        },
        5000000);
}

// A bad lane count is refused from either source: the service's own override, and the data passed
// in by the caller.
TEST_F(DPTrainingTest, LaneCountEightIsRefusedBeforeAnyAttempt) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            p.service->maxLanesOverride = 8;
            sim::GlazonDPSink& s = p.controller->sink;
            s.clear_writes();
            uint32_t events = p.service->eventLog()->getEventCount();
            EXPECT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0xe00002c2u);
            // No training pattern was ever written, so the refusal comes before the sink is put
            // into training.
            EXPECT_TRUE(writes(s, 0x102).empty());
            // Checked before the second refused call, which could add to the count as well.
            EXPECT_EQ(p.service->eventLog()->getEventCount(), events + 1);  // the finish still records
            LyxDPLinkTrainingData seven{};
            seven.laneCount = 7;
            EXPECT_EQ(p.service->trainLink(&seven, kLyxDPTrainOptionForce), 0xe00002c2u);  // valid only up to 4
        },
        2000000);
}

TEST_F(DPTrainingTest, FastTrainingSendsBothPatternsAndReadsNoStatus) {
    run(
        [] {
            Port p;
            // Bit 6 of this register is the one that announces the feature, and it must be set
            // before the start, when the device reads its capabilities.
            p.controller->sink.set_dpcd(0x003, 0x41);  // NO_AUX_TRANSACTION_LINK_TRAINING
            ASSERT_TRUE(p.startAll());
            ASSERT_TRUE(p.device->supportsFastLinkTraining());
            sim::GlazonDPSink& s = p.controller->sink;
            s.clear_writes();
            // The reads are counted from the beginning, so the check is that the number does not
            // move during the training.
            uint32_t statusReads = s.reads_of(0x202);
            EXPECT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce | kLyxDPTrainOptionFast), 0u);
            std::vector<uint8_t> patterns = writes(s, 0x102);
            // An assertion, because the lines below index the list.
            ASSERT_EQ(patterns.size(), 3u);
            EXPECT_EQ(patterns[0], 0x21);  // TPS1, scrambling off
            EXPECT_EQ(patterns[1], 0x23);  // TPS3
            EXPECT_EQ(patterns[2], 0x00);
            EXPECT_EQ(s.reads_of(0x202), statusReads);
            EXPECT_EQ(p.service->currentTrainingData().fast, 1);
        },
        2000000);
}

// The link is trained once by force at 0x14 with four lanes; the calls after it leave the force
// option out, so the service may decide that nothing needs doing.
TEST_F(DPTrainingTest, AStableLinkWithTheBandwidthAskedForIsNotTrained) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            ASSERT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
            sim::GlazonDPSink& s = p.controller->sink;
            s.clear_writes();
            LyxDPLinkTrainingData asked{};
            asked.laneCount = 4;
            asked.linkRate = 0x14;
            EXPECT_EQ(p.service->trainLink(&asked, 0), 0u);
            // The whole log is checked, not only the pattern register: a link that is good enough
            // is not touched at all.
            EXPECT_TRUE(s.writes().empty());
            EXPECT_EQ(p.service->currentTrainingData().linkRate, 0x14);
            // Asking for 0x1e must start a training. The check is for a written pattern and
            // success, not for the rate the link ends up with.
            asked.linkRate = 0x1e;  // more than the link carries
            EXPECT_EQ(p.service->trainLink(&asked, 0), 0u);
            EXPECT_FALSE(writes(s, 0x102).empty());
        },
        2000000);
}

// The service logs the AV commands and the two training ones; the
// controller and the device also bits 9-11.
TEST_F(DPTrainingTest, EachLogHasItsObjectsDefaultCommands) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            ASSERT_NE(p.service->eventLog(), nullptr);
            ASSERT_NE(p.controller->eventLog(), nullptr);
            ASSERT_NE(p.device->eventLog(), nullptr);
            // The masks differ by 0xe00, which is bits 9 to 11. The two top bits are 31 and 32, so
            // the mask does not fit in 32 bits.
            EXPECT_EQ(p.service->eventLog()->getCommandMask(), 0x18003f0d8u);
            EXPECT_EQ(p.controller->eventLog()->getCommandMask(), 0x18003fed8u);
            EXPECT_EQ(p.device->eventLog()->getCommandMask(), 0x18003fed8u);
        },
        2000000);
}

// One training adds exactly one event, even with two options given. The dictionary is then checked
// with data filled in by hand, so its expected values do not depend on how the training above
// went.
TEST_F(DPTrainingTest, TrainingIsRecordedWithItsData) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            LyxDPEventLog* log = qumb_cast<LyxDPEventLog>(p.service->eventLog());
            ASSERT_NE(log, nullptr);
            uint32_t events = log->getEventCount();
            EXPECT_EQ(p.service->trainLink(nullptr, kLyxDPTrainOptionForce | kLyxDPTrainOptionRetrain), 0u);
            EXPECT_EQ(log->getEventCount(), events + 1);
            EXPECT_STREQ(log->copyCommandName(33)->getCStringNoCopy(), "RetrainLink");
            LyxDPLinkTrainingData d{};
            d.laneCount = 4;
            d.linkRate = 0x14;
            QumbDictionary* dict = LyxDPCopyLinkTrainingDataDictionary(d);
            QumbNumber* scalar = qumb_cast<QumbNumber>(dict->getObject("LinkRateScalar"));
            ASSERT_NE(scalar, nullptr);
            // The rate code counts in steps of 270,000,000: 0x14 is 20, giving 5,400,000,000, a
            // value that needs more than 32 bits.
            EXPECT_EQ(scalar->getValue(), 5400000000ull);
            QumbArray* lanes = qumb_cast<QumbArray>(dict->getObject("DriveSettings"));
            ASSERT_NE(lanes, nullptr);
            // There is one entry for each lane in use, so the number follows laneCount.
            EXPECT_EQ(lanes->getCount(), 4u);
            // The number and the array are borrowed from the dictionary, so it is released only
            // after both have been checked.
            dict->release();
        },
        2000000);
}

}  // namespace
