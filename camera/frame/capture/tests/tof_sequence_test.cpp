// The time-of-flight frame sequencer's records and sequence building,
// through its public operations.
#include "camera/frame/capture/tof_sequence.h"
#include "camera/frame/capture/tests/tof_sequence_fixture.h"
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <array>
#include <memory>
#include <string>
#include <vector>
#include "camera/foundation/device/le_bytes.h"
#include "framework/log/logger.h"
#include "framework/tests/rig.h"

namespace camtest {
namespace {

using namespace tof_layout;
using camera_bytes::get32;
using camera_bytes::put16;
using camera_bytes::put32;
using namespace tofseq;

// Every test body runs inside rig.run and reaches the sequencer through seq, steering it with the
// host's streaming and hwResult.
class TofSequenceTest : public ::testing::Test {
protected:
    fwtest::Rig rig;
    void SetUp() override { seq = std::make_unique<CTofFrameSequencer>(host); }
    // Adds first to last inclusive and spreads the numbers over banks 0 to 3, so addFrames(4, 6)
    // fills banks 0, 1 and 2. A failed ASSERT_EQ in here leaves just this helper: the calling test
    // goes on with fewer frames than it asked for.
    void addFrames(uint32_t first, uint32_t last) {
        for (uint32_t n = first; n <= last; ++n)
            ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(Bank(n % 4).b, oneMode().data(), n, true));
    }
    TofLog log;
    FakeHost host;
    // Declared after host, which it is built on, so it is destroyed first.
    std::unique_ptr<CTofFrameSequencer> seq;
};

// The pool holds 16 records. Numbers 0 to 15 use them all without a complaint, and number 16,
// which matches no frame already held, has no record to go into.
TEST_F(TofSequenceTest, SeventeenthFrameFindsNoFreeRecord) {
    rig.run([&] {
        addFrames(0, 15);
        EXPECT_EQ(0u, seq->FreeFrames());
        EXPECT_FALSE(log.has("No free frames"));
        EXPECT_EQ(1u, seq->TofFrameSeqAddFrame(Bank(0).b, oneMode().data(), 16, true));
        EXPECT_TRUE(log.has("No free frames for sequence\n"));
    });
}

// The two additions differ in bank, 3 from addFrames and then 2, so the bank tells which record
// survived. One record missing from the pool and a null next show that the old one was given back
// and not left behind in the list.
TEST_F(TofSequenceTest, AFrameOfAnExistingNumberReplacesItAndFreesTheOld) {
    rig.run([&] {
        addFrames(3, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(Bank(2).b, oneMode().data(), 3, true));
        EXPECT_EQ(CTofFrameSequencer::kFramePool - 1, seq->FreeFrames());
        ASSERT_NE(nullptr, seq->NewFrames());
        EXPECT_EQ(2u, seq->NewFrames()->Bank());
        EXPECT_EQ(nullptr, seq->NewFrames()->next);
    });
}

TEST_F(TofSequenceTest, OneModeFrameKeepsItsLengthAndShortensExposureForBlanking) {
    rig.run([&] {
        // pri 100 at 1.2 GHz: 100000 pulses take 8.333 ms with no blanking left.
        ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(
                          Bank(0).b, Config().pulses(100000, 100000).modes(1).pri(0, 100, 0).data(), 7, true));
        const auto* f = reinterpret_cast<const CTofFrameSequencer::sFrame*>(seq->NewFrames());
        // tp and te keep the times as asked, 100000 x 100 / 1.2 GHz = 8.3333 ms each; the
        // shortening shows in the pulse count below.
        EXPECT_NEAR(8.3333, f->tp * 1000.0, 1e-3);
        EXPECT_NEAR(8.3333, f->te * 1000.0, 1e-3);
        // 3960 pulses fewer than asked: 3960 x 100 / 1.2 GHz frees 0.33 ms for blanking. The
        // frame's own count stays at 100000, so its length does not change.
        EXPECT_EQ(96040u, get32(f->hostOrder + kBankAt + kExposurePulsesAt));
        EXPECT_EQ(100000u, get32(f->hostOrder + kBankAt + kFramePulsesAt));
        // The sensor's copy carries the pulse counts big-endian.
        const uint8_t* s = f->sensorOrder + kBankAt + kExposurePulsesAt;
        EXPECT_EQ(96040u, uint32_t{s[0]} << 24 | uint32_t{s[1]} << 16 | uint32_t{s[2]} << 8 | s[3]);
        EXPECT_TRUE(log.has("Blanking time too short"));
        EXPECT_TRUE(log.has("REP=0 TE=8.33333"));
    });
}

// With 0 modes the table is a PRI sequence that the pulses walk entry by entry, each repeated as
// often as its entry says. With 2 modes both run the full pulse count, so kAllModes gives 1000 x
// 100 + 1000 x 50 = 150000 periods and index 1 alone gives 50000.
TEST_F(TofSequenceTest, FrameDurationOverPriTablesAndModes) {
    rig.run([&] {
        const double p = 1.0 / 1.2e9;
        // Worked in clock periods: 5 pulses are 3 x 10 + 2 x 20 = 70, one full cycle; 4 pulses
        // stop one short of it at 3 x 10 + 20 = 50; no pulses take no time.
        struct Case {
            Config c;
            uint32_t pulses;
            uint8_t modes, index;
            double periods;
        } cases[] = {
            // (pri 10 x 3, pri 20 x 2) is 70 periods a cycle: 7 pulses = one cycle + 2 x 10.
            {Config().pri(0, 10, 3).pri(1, 20, 2), 7, 0, CTofFrameSequencer::kAllModes, 90},
            {Config().pri(0, 10, 3).pri(1, 20, 2), 0, 0, CTofFrameSequencer::kAllModes, 0},
            {Config().pri(0, 10, 3).pri(1, 20, 2), 5, 0, CTofFrameSequencer::kAllModes, 70},
            {Config().pri(0, 10, 3).pri(1, 20, 2), 4, 0, CTofFrameSequencer::kAllModes, 50},
            // Two modes: each runs all pulses at its own interval.
            {Config().pri(0, 100, 0).pri(1, 50, 0), 1000, 2, CTofFrameSequencer::kAllModes, 150000},
            {Config().pri(0, 100, 0).pri(1, 50, 0), 1000, 2, 1, 50000},
        };
        for (const auto& k : cases) {
            const float d = seq->TofGetFrameDuration(k.pulses, k.c.data() + kGlobalAt, k.modes, k.index, true);
            EXPECT_NEAR(k.periods * p, d, k.periods * p * 1e-6 + 1e-15) << k.pulses << " pulses";
        }
    });
}

TEST_F(TofSequenceTest, OverlappingSequencesAreRefusedAndThoseInForceStay) {
    rig.run([&] {
        addFrames(0, 5);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 1, 1}}).data()));
        // The sequence just configured took frames 0 and 1 out of the new ones, so the full range
        // is added again. The next description then has all the frames it names and can be refused
        // for its overlap alone.
        addFrames(0, 5);
        TofLog::clear();
        // [0,3] and [2,5] share frames 2 and 3. The refusal has to come before the description in
        // force is touched, which the count of 1 and the last frame of 1 confirm.
        EXPECT_EQ(1u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}, {2, 5, 1}}).data()));
        EXPECT_TRUE(log.has("Sequences overlap [0,3], [2,5]\n"));
        ASSERT_EQ(1u, seq->SequenceCount());
        EXPECT_EQ(1u, seq->Sequence(0).last);
        EXPECT_TRUE(seq->Configured());

        // In the first case [0,1] and [1,2] share frame 1 but are not neighbours in the list, so
        // comparing a range with just the next one would miss it. The second case needs the same
        // frames, so it also fails if the refusal before it consumed any.
        struct Case {
            std::vector<uint8_t> s;
            uint32_t result;
        } cases[] = {
            {sequences({{0, 1, 1}, {4, 5, 1}, {1, 2, 1}}), 1},  // the first and third overlap
            {sequences({{0, 3, 1}, {4, 5, 1}}), 0},
        };
        for (const auto& k : cases) EXPECT_EQ(k.result, seq->TofFrameSeqConfigureSequence(k.s.data()));
        addFrames(0, 5);
        EXPECT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{4, 5, 1}, {0, 3, 1}}).data()));
    });
}

TEST_F(TofSequenceTest, SequencesTakeTheirRunsAndPointAtTheFirstFrames) {
    rig.run([&] {
        addFrames(0, 5);
        // Each triple is first frame, last frame and number of plays.
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 2}, {4, 5, 1}}).data()));
        EXPECT_EQ(2u, seq->SequenceCount());
        EXPECT_EQ(nullptr, seq->NewFrames());
        ASSERT_NE(nullptr, seq->Current());
        EXPECT_EQ(0u, seq->Current()->number);
        EXPECT_EQ(1u, seq->Next()->number);
        // Frames 0 to 5 lie in banks 0, 1, 2, 3, 0, 1. Banks 0 and 1 therefore have two candidates
        // each, and the earlier in play order has to win: frame 0 over 4, and 1 over 5.
        for (unsigned b = 0; b < 4; ++b) {
            ASSERT_NE(nullptr, seq->BankFirst(b));
            EXPECT_EQ(b, seq->BankFirst(b)->number);
        }
        // 30 fps asks one bank a schedule; the pending laser intensity is none.
        EXPECT_EQ(1u, seq->TbcLength());
        EXPECT_EQ(0u, seq->TbcCountdown());
        EXPECT_EQ(0xFFFFFFFFu, seq->PendingLaserIntensity());
        EXPECT_EQ(0, host.programmed);  // not streaming: programmed at stream start
        seq->TofFrameSeqReset();
        EXPECT_EQ(CTofFrameSequencer::kFramePool, seq->FreeFrames());
    });
}

TEST_F(TofSequenceTest, MissingFramesAndBackwardRangesAreRefusedBeforeAnyReset) {
    rig.run([&] {
        addFrames(0, 1);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 1, 1}}).data()));
        // Frames 4 to 6 exist and 7 does not. [4,7] therefore fails at its last frame, while [6,4]
        // has both its ends present and fails on their order alone.
        addFrames(4, 6);
        struct Case {
            std::vector<uint8_t> s;
            const char* line;
        } cases[] = {
            {sequences({{4, 7, 1}}), "Sequences cannot be satisfied as frame 7 is missing\n"},
            {sequences({{9, 9, 1}}), "Sequences cannot be satisfied as frame 9 is missing\n"},
            {sequences({{6, 4, 1}}), "ends before it starts"},
        };
        for (const auto& k : cases) {
            TofLog::clear();
            EXPECT_EQ(1u, seq->TofFrameSeqConfigureSequence(k.s.data()));
            EXPECT_TRUE(log.has(k.line)) << k.line;
            EXPECT_EQ(1u, seq->SequenceCount());
            EXPECT_TRUE(seq->Configured());
        }
    });
}

TEST_F(TofSequenceTest, RecordsOutsideTheDataModelAreRefused) {
    rig.run([&] {
        // Banks run from 0 to 3. The third case sets no modes, so its two entries are taken as a
        // PRI sequence, and with both repetitions at 0 a cycle would hold no pulses.
        struct Case {
            uint8_t bank;
            Config c;
            const char* line;
        } cases[] = {
            {4, oneMode(), "bank 4 out of range"},
            {0, Config().pulses(10, 5).modes(3).pri(0, 100, 0), "3 modes, at most 2"},
            {0, Config().pulses(10, 5).pri(0, 10, 0).pri(1, 20, 0), "PRI sequence without repetitions"},
        };
        for (auto& k : cases) {
            TofLog::clear();
            EXPECT_EQ(1u, seq->TofFrameSeqAddFrame(Bank(k.bank).b, k.c.data(), 1, true)) << k.line;
            EXPECT_EQ(1u, seq->TofPreloadFrame(Bank(k.bank).b, k.c.data(), true)) << k.line;
            EXPECT_TRUE(log.has(k.line)) << k.line;
        }
        Config last = oneMode();
        // kPriLastAt holds the index of the last entry, not a count: two intervals store 1 there,
        // as the agile clock tests check. An index of 16 is refused.
        last.b[kGlobalAt + kPriLastAt] = 16;
        EXPECT_EQ(1u, seq->TofFrameSeqAddFrame(Bank(0).b, last.data(), 1, true));
        std::vector<uint8_t> many = sequences({});
        many[0] = 17;
        EXPECT_EQ(1u, seq->TofFrameSeqCreateSequence(many.data()));
        // A refusal must cost nothing: no record may leave the pool, and no bank may be marked as
        // preloaded.
        EXPECT_EQ(CTofFrameSequencer::kFramePool, seq->FreeFrames());
        EXPECT_EQ(0u, seq->PreloadMask());
    });
}

TEST_F(TofSequenceTest, StreamingDefersSequencesAndTakesRunningFramesAsUpdates) {
    rig.run([&] {
        addFrames(0, 3);
        host.streaming = true;
        EXPECT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        EXPECT_EQ(1, host.programmed);
        // A frame of the running sequence waits in the runtime-update list.
        ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(Bank(2).b, oneMode().data(), 2, true));
        ASSERT_NE(nullptr, seq->RuntimeUpdates());
        EXPECT_EQ(2u, seq->RuntimeUpdates()->number);
        // A new description while streaming waits for the next schedule boundary.
        addFrames(8, 9);
        // TofFrameSeqCreateSequence defers here, where TofFrameSeqConfigureSequence programmed the
        // hardware at once. Sequence 0 must still start at frame 0, not 8.
        EXPECT_EQ(0u, seq->TofFrameSeqCreateSequence(sequences({{8, 9, 1}}).data()));
        EXPECT_EQ(1u, seq->PendingState());
        EXPECT_EQ(0u, seq->Sequence(0).first);
        // A failed programming leaves nothing configured.
        host.hwResult = 7;
        // The host's own result, 7, comes back unchanged rather than as the 1 used for refusals.
        // Unlike a refusal, this failure does not leave the old sequence in force.
        EXPECT_EQ(7u, seq->TofFrameSeqConfigureSequence(sequences({{8, 9, 1}}).data()));
        EXPECT_FALSE(seq->Configured());
        TofLog::clear();
        // Records were spread over runs, runtime updates and new frames during this test; after
        // both calls none may be missing from the pool.
        seq->TofFrameSeqReset();
        seq->TofFrameSeqCleanup();
        EXPECT_EQ(CTofFrameSequencer::kFramePool, seq->FreeFrames());
    });
}

TEST_F(TofSequenceTest, OffsetFramesCopyOnlyTheirSelectedFields) {
    rig.run([&] {
        Config g = oneMode();
        g.b[kGlobalAt + kIntensityAt] = 0x55;
        g.b[kGlobalAt + kModesAt] = 2;
        g.b[kGlobalAt + 0x8a] = 9;
        std::vector<uint8_t> target(kGlobalBytes, 0);
        CTofFrameSequencer::TofCopyOffsetFrameFields(g.data() + kGlobalAt, target.data(),
                                                     CTofFrameSequencer::kIntensity | 1u << 10);
        EXPECT_EQ(0x55, target[kIntensityAt]);
        EXPECT_EQ(9, target[0x8a]);
        EXPECT_EQ(0, target[kModesAt]);
        EXPECT_EQ(0, target[kPriEntriesAt + 1]);
        CTofFrameSequencer::sOffsetFrame* o = nullptr;
        const uint8_t xy[2] = {1, 0xFF}, spots[2] = {3, 4};
        ASSERT_EQ(0u, seq->TofFrameSeqAddOffsetFrame(Bank(1).b, xy, spots, g.data() + kGlobalAt, 12,
                                                     CTofFrameSequencer::kShiftSpots, &o));
        ASSERT_NE(nullptr, o);
        // The offsets are signed bytes: 0xFF comes out as -1, not 255.
        EXPECT_EQ(-1, o->xy[1]);
        EXPECT_EQ(CTofFrameSequencer::kOffsetFramePool - 1, seq->FreeOffsetFrames());
        // Three modes selected by field group 9 are outside the data model.
        g.b[kGlobalAt + kModesAt] = 3;
        EXPECT_EQ(1u, seq->TofFrameSeqAddOffsetFrame(Bank(1).b, xy, spots, g.data() + kGlobalAt, 13, 1u << 9, nullptr));
    });
}

TEST_F(TofSequenceTest, AgileClockKeepsEachFramesTimes) {
    rig.run([&] {
        addFrames(0, 3);  // 200000 and 100000 pulses at PRI 100: 16.667 and 8.333 ms
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        CTofFrameSequencer::sAgileParams agile{};
        agile.pll = 400;  // the period doubled
        for (auto& bank : agile.pri) {
            bank[0] = 50;
            bank[1] = 150;
        }
        // At half the clock, 16.667 ms is 10,000,000 periods. The intervals 50 and 150 average
        // 100, so the frame needs 100000 pulses, and its 8.333 ms of exposure needs 50000.
        seq->TofFrameSeqUpdateFramesDuration(agile);
        EXPECT_TRUE(log.has("Agile clocking update: PLL=400, B0=50,150, B1=50,150"));
        // Counts the records, as a run that was empty or cut short would pass the loop without a
        // single failed check.
        unsigned n = 0;
        for (const auto* r = seq->Sequence(0).run; r; r = r->next, ++n) {
            const auto* f = reinterpret_cast<const CTofFrameSequencer::sFrame*>(r);
            EXPECT_EQ(100000u, get32(f->hostOrder + kBankAt + kFramePulsesAt)) << r->number;
            EXPECT_EQ(50000u, get32(f->hostOrder + kBankAt + kExposurePulsesAt)) << r->number;
            const uint8_t* be = f->sensorOrder + kBankAt + kFramePulsesAt;
            EXPECT_EQ(100000u, uint32_t{be[0]} << 24 | uint32_t{be[1]} << 16 | uint32_t{be[2]} << 8 | be[3]);
            EXPECT_EQ(1, f->hostOrder[kGlobalAt + kPriLastAt]);
            EXPECT_EQ(150, f->sensorOrder[kGlobalAt + kPriEntriesAt + 5]);
        }
        EXPECT_EQ(4u, n);
    });
}

TEST_F(TofSequenceTest, PreloadedBanksStartFromTheirPreloadAndTheFirstFrameOverrides) {
    rig.run([&] {
        ASSERT_EQ(0u,
                  seq->TofPreloadFrame(Bank(1).b, Config().pulses(300000, 1000).modes(1).pri(0, 100, 0).data(), true));
        ASSERT_EQ(0u,
                  seq->TofPreloadFrame(Bank(0).b, Config().pulses(400000, 1000).modes(1).pri(0, 100, 0).data(), true));
        EXPECT_EQ(0x3, seq->PreloadMask());
        addFrames(0, 3);
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 3, 1}}).data()));
        // With banks preloaded only the current record's bank takes its frame.
        EXPECT_EQ(0u, seq->BankFirst(0)->number);
        EXPECT_EQ(nullptr, seq->BankFirst(1));
        EXPECT_EQ(nullptr, seq->BankFirst(2));
        // Bank 0 shows the frame's 200000 over its preload of 400000, bank 1 still shows its
        // preload, and bank 2 stays at 0 although frame 2 is meant for it.
        EXPECT_EQ(200000u, get32(seq->BankImage(0) + kBankAt + kFramePulsesAt));
        EXPECT_EQ(300000u, get32(seq->BankImage(1) + kBankAt + kFramePulsesAt));
        EXPECT_EQ(0u, get32(seq->BankImage(2) + kBankAt + kFramePulsesAt));
    });
}

TEST_F(TofSequenceTest, FrameSyncModeSetsTheScaleAndWarnsOverFramesAlreadySet) {
    rig.run([&] {
        // The setter's results are not the mode the getter reports: setting 1 returns 4, after
        // which the getter returns 1.
        EXPECT_EQ(2u, seq->TofGetInternalFSync());
        EXPECT_EQ(3u, seq->TofSetInternalFSync(0));
        EXPECT_FLOAT_EQ(CTofFrameSequencer::kExternalSyncPulseScale, seq->PulseScale());
        EXPECT_FALSE(log.has("Frames are already set/preloaded"));
        addFrames(0, 0);
        EXPECT_EQ(3u, seq->TofSetInternalFSync(0));  // no switch: no warning
        EXPECT_FALSE(log.has("Frames are already set/preloaded"));
        EXPECT_EQ(4u, seq->TofSetInternalFSync(1));
        EXPECT_TRUE(log.has("Frames are already set/preloaded"));
        EXPECT_TRUE(log.has("Skipping exposure time update"));
        EXPECT_FLOAT_EQ(1.0f, seq->PulseScale());
        EXPECT_EQ(1u, seq->TofGetInternalFSync());
    });
}

TEST_F(TofSequenceTest, NewFramesKeepTheirOrderAndASingleFrameSequenceNamesItsSuccessor) {
    rig.run([&] {
        for (uint32_t n : {5u, 3u, 4u, 9u})
            ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(Bank(1).b, oneMode().data(), n, true));
        std::vector<uint32_t> order;
        for (const auto* r = seq->NewFrames(); r; r = r->next) order.push_back(r->number);
        EXPECT_EQ((std::vector<uint32_t>{3, 4, 5, 9}), order);
        struct Case {
            std::vector<uint8_t> s;
            uint32_t next;
        } cases[] = {
            {sequences({{9, 9, 1}, {3, 5, 1}}), 3},  // played once: on to the next sequence
            {sequences({{9, 9, 2}, {3, 5, 1}}), 9},  // repeated: itself again
            {sequences({{9, 9, 1}}), 9},             // alone: itself again
        };
        for (const auto& k : cases) {
            // Each round starts from an empty sequencer, since the round before leaves sequences
            // configured and the first one finds the four frames added above.
            seq->TofFrameSeqReset();
            seq->TofFrameSeqCleanup();
            for (uint32_t n : {3u, 4u, 5u, 9u})
                ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(Bank(1).b, oneMode().data(), n, true));
            ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(k.s.data()));
            EXPECT_EQ(9u, seq->Current()->number);
            EXPECT_EQ(k.next, seq->Next()->number);
        }
        // A stream's reset gives back the runtime updates with their lines.
        host.streaming = true;
        // Frame 9 belongs to the sequence left configured by the last case, which is what turns
        // this addition into a runtime update.
        ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(Bank(1).b, oneMode().data(), 9, true));
        ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(Bank(2).b, oneMode().data(), 9, true));  // replaces the first
        EXPECT_EQ(2u, seq->RuntimeUpdates()->Bank());
        EXPECT_EQ(nullptr, seq->RuntimeUpdates()->next);
        seq->TofFrameSeqReset();
        EXPECT_TRUE(log.has("TofFrameSeqReset free runtime update frame id=9\n"));
        EXPECT_EQ(nullptr, seq->RuntimeUpdates());
        EXPECT_TRUE(seq->MetadataResync());
    });
}

TEST_F(TofSequenceTest, AgileClockGivesOffsetFramesTheirBanksTimes) {
    rig.run([&] {
        addFrames(0, 0);
        const Config g = Config().pri(0, 7, 11).pri(1, 9, 13);
        const uint8_t xy[2] = {0, 0}, spots[2] = {0, 0};
        CTofFrameSequencer::sOffsetFrame* o = nullptr;
        ASSERT_EQ(0u, seq->TofFrameSeqAddOffsetFrame(Bank(0).b, xy, spots, g.data() + kGlobalAt, 1, 0, &o));
        // The range [0,1] is complete because offset frame 1 counts as a frame of the sequence
        // beside frame 0.
        ASSERT_EQ(0u, seq->TofFrameSeqConfigureSequence(sequences({{0, 1, 1}}).data()));
        CTofFrameSequencer::sAgileParams agile{};
        agile.pll = 400;
        agile.pri[0][0] = 50;
        agile.pri[0][1] = 150;
        seq->TofFrameSeqUpdateFramesDuration(agile);
        // The bank's 16.667 and 8.333 ms at the new clock, big-endian.
        const auto be = [](uint32_t v) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
            return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        };
        EXPECT_EQ(100000u, be(o->framePulses));
        EXPECT_EQ(50000u, be(o->exposurePulses));
        EXPECT_EQ(1u, o->validity & 1u);
        EXPECT_TRUE(o->offsetFlags & CTofFrameSequencer::kPriTable);
        EXPECT_EQ(1, o->hostGlobal[kPriLastAt]);
        EXPECT_EQ(50, o->hostGlobal[kPriEntriesAt + 1]);
        EXPECT_EQ(150, o->sensorGlobal[kPriEntriesAt + 5]);
    });
}

TEST_F(TofSequenceTest, ExternalSyncScalesHostPulses) {
    rig.run([&] {
        // The scale is applied while a frame is added, so it has to be set first. 102000 host
        // pulses become 100000, a division by 1.02.
        seq->SetPulseScale(CTofFrameSequencer::kExternalSyncPulseScale);
        ASSERT_EQ(0u, seq->TofFrameSeqAddFrame(Bank(0).b, Config().pulses(102000, 51000).modes(1).pri(0, 100, 0).data(),
                                               1, true));
        const auto* f = reinterpret_cast<const CTofFrameSequencer::sFrame*>(seq->NewFrames());
        EXPECT_EQ(100000u, get32(f->hostOrder + kBankAt + kFramePulsesAt));
        EXPECT_TRUE(log.has("ORIG TE="));
    });
}

}  // namespace
}  // namespace camtest
