// The static-area map: the neighbour rule at each level, corners, rows of
// more than 32 cells, the zero row of a halved HEVC map, a level outside
// the three, the ring's full state, and a fourth sample dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "encoder/dpb/static_area.h"
#include "flow_rig.h"

namespace enctest {
namespace {

sStaticAreaParams gP;
uint8_t gRing[kCbp0Slots * kCbp0SlotBytes];

void grid(uint32_t w, uint32_t h, uint32_t level) {
    std::memset(&gP, 0, sizeof gP);
    gP.codecType = 1;
    gP.width = 16 * w;
    gP.height = 16 * h;
    gP.mapWidthMbs = gP.picWidthInMbs = w;
    gP.mapHeightMbs = gP.picHeightInMbs = h;
    gP.mapWordsPerRow = gP.accStride = (w + 31) / 32;
    gP.staticAreaMode = 3;
    gP.staticAreaLevel = level;
}
void setLane(uint32_t r, uint32_t x, uint64_t v) { gP.cbp0Counters[r * gP.accStride + x / 32] |= v << (2 * (x % 32)); }
bool flag(uint32_t r, uint32_t x) {
    const uint32_t words = (gP.mapWidthMbs + 31) / 32;
    return gP.lowerQpMapSync[r * words + x / 32] >> (x % 32) & 1;
}

TEST(StaticArea, TheNeighbourRule) {
    bool four = false, three = true, corner = false, levelOne = false;
    FlowRig rig;
    rig.run([&](Flow&) {
        grid(3, 3, 3);  // the centre's neighbours: right, below-right, above-right, below at 3, above at 2
        for (auto [r, x] : {std::pair{1u, 2u}, {2u, 2u}, {0u, 2u}, {2u, 1u}}) setLane(r, x, 3);
        setLane(0, 1, 2);
        ASSERT_TRUE(CalculateLowerMbQpFlag(&gP));
        four = flag(1, 1);
        grid(3, 3, 3);
        for (auto [r, x] : {std::pair{1u, 2u}, {2u, 2u}, {2u, 1u}}) setLane(r, x, 3);
        ASSERT_TRUE(CalculateLowerMbQpFlag(&gP));
        three = flag(1, 1);
        corner = flag(2, 2);  // (2,2)'s neighbours (1,2) and (2,1) are static: 2 of 3
        grid(3, 3, 1);
        setLane(0, 1, 1);  // one sample is enough at level 1: the corner (0,0) has 1 of 3
        ASSERT_TRUE(CalculateLowerMbQpFlag(&gP));
        levelOne = flag(0, 0);
    });
    EXPECT_TRUE(four);
    EXPECT_FALSE(three);
    EXPECT_TRUE(corner);
    EXPECT_TRUE(levelOne);
}

TEST(StaticArea, RowsOfMoreThan32CellsAndTheRegisters) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    uint32_t second = 7;
    rig.run([&](Flow&) {
        grid(33, 2, 2);
        for (uint32_t x = 0; x < 33; ++x) setLane(0, x, 3), setLane(1, x, 3);
        ASSERT_TRUE(CalculateLowerMbQpFlag(&gP));
        second = gP.lowerQpMapSync[1];
    });
    EXPECT_EQ(second, 1u);  // cell 32 in bit 0
    EXPECT_EQ(regs.reg(0x1428468), 0xFFFFFFFFu);
    EXPECT_EQ(regs.reg(0x1428468 + 4), 1u);
    EXPECT_EQ(gP.lowerQpCountSync, 66u);
}

// A halved HEVC map of an odd height ends with one zero row.
TEST(StaticArea, AHalvedHevcMapOfOddHeightEndsWithAZeroRow) {
    FlowRig rig;
    std::vector<uint32_t> words;
    rig.run([&](Flow&) {
        grid(8, 7, 2);
        gP.halfResolutionMap = 1;
        gP.width = 3840;  // wide: the map is halved
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t x = 0; x < 4; ++x) setLane(r, x, 3);
        std::memset(gP.lowerQpMapSync, 0xEE, sizeof gP.lowerQpMapSync);
        ASSERT_TRUE(CalculateLowerMbQpFlag(&gP));
        words.assign(gP.lowerQpMapSync, gP.lowerQpMapSync + 5);
    });
    EXPECT_EQ(words, (std::vector<uint32_t>{0xF, 0xF, 0xF, 0, 0xEEEEEEEEu}));
}

TEST(StaticArea, LevelsOutsideTheThreeAndGridsOutsideTheLimitsChangeNothing) {
    FlowRig rig;
    std::vector<bool> answers;
    rig.run([&](Flow&) {
        for (uint32_t level : {0u, 4u}) {
            grid(4, 4, level);
            gP.lowerQpCountSync = 99;
            answers.push_back(CalculateLowerMbQpFlag(&gP));
            answers.push_back(gP.lowerQpCountSync == 99);
        }
        grid(1, 4, 2);
        answers.push_back(CalculateLowerMbQpFlag(&gP));
        grid(258, 2, 2);
        answers.push_back(CalculateLowerMbQpFlag(&gP));
    });
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false, true, false, false}));
}

// The task's path: three samples make a map (the tag of the first); a
// fourth is dropped and the ring goes on; a full ring takes no sample.
TEST(StaticArea, TheRingThreeSamplesAndAFourthDropped) {
    FlowRig rig;
    bool full = false;
    std::vector<bool> completed;
    rig.run([&](Flow&) {
        grid(4, 4, 2);
        gP.staticAreaMode = 2;
        InitCbp0FlagBufQueue(&gP.cbp0Ring, gRing);
        auto sample = [&](uint32_t flags, uint32_t tag) {
            _CavlcCbp0FlagBufQueueType::Slot* s = TryGetEmptyCbp0FlagBufFromQueue(&gP.cbp0Ring);
            if (!s) return false;
            for (uint32_t w = 0; w < 4; ++w) s->buffer[w] = 0xF;
            s->flags = flags;
            s->tag = tag;
            GetEmptyCbp0FlagBufFromQueueDone(&gP.cbp0Ring);
            return true;
        };
        sample(1, 42);
        sample(0, 0);
        completed.push_back(StaticAreaConsume(&gP));
        sample(0, 0);
        sample(0, 0);  // a fourth
        completed.push_back(StaticAreaConsume(&gP));
        EXPECT_EQ(gP.lowerQpTag, 42u);
        EXPECT_EQ(gP.droppedSamples, 1u);
        for (int i = 0; i < 6; ++i) sample(0, 0);
        full = !sample(0, 0);
    });
    EXPECT_EQ(completed, (std::vector<bool>{false, true}));
    EXPECT_TRUE(full);
    EXPECT_EQ(gP.lowerQpReady, 1);
    EXPECT_EQ(gP.lowerQpCountTask, 16u);
}

// The held task: nothing to wait for before a sample; three samples read
// from the register window make the task's map, which the controller takes
// (not as the map of another measurement's tag).
TEST(StaticArea, TheHeldTaskMakesTheMapOfThreePublishedSamples) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    bool before = true, taken = false, wrongTag = true, unfinished = true;
    uint32_t count = 0, map[4] = {};
    rig.run([&](Flow&) {
        sStaticAreaWorker* w = StaticAreaWorkerCreate(20);
        ASSERT_NE(w, nullptr);
        sStaticAreaParams& p = w->params;
        p.codecType = 1;
        p.width = p.height = 64;
        p.mapWidthMbs = p.picWidthInMbs = p.mapHeightMbs = p.picHeightInMbs = 4;
        p.mapWordsPerRow = p.accStride = 1;
        uint32_t none = 0;
        before = StaticAreaTakeMap(w, map, 4, &none);
        for (uint32_t r = 0; r < 4; ++r) regs.poke(0x1508D04 + 4 * r, 0xF);
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(StaticAreaPublish(w, 0x1508D04, 4, k == 0, 9));
        taken = StaticAreaTakeMap(w, map, 4, &count);
        EXPECT_EQ(p.lowerQpTag, 9u);
        uint32_t spare[4] = {}, n = 0;
        const uint32_t other = 10;
        wrongTag = StaticAreaTakeMap(w, spare, 4, &n, &other);
        // A new measurement's first sample alone completes nothing: the
        // wait ends once the task has drained the ring.
        EXPECT_TRUE(StaticAreaPublish(w, 0x1508D04, 4, true, 11));
        const uint32_t next = 11;
        unfinished = StaticAreaTakeMap(w, spare, 4, &n, &next);
        StaticAreaWorkerDelete(w);
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(taken);
    EXPECT_FALSE(wrongTag);
    EXPECT_FALSE(unfinished);
    EXPECT_EQ(count, 16u);
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(map[r], 0xFu) << r;
}

// The step after a picture coded with a map, by the share of its z
// lower-QP blocks that still had coded residual (z 200: 15 % is 30).
TEST(StaticArea, TheStepFollowsTheBlocksThatStillHadResidual) {
    struct Case {
        int32_t step;
        uint32_t u;
        bool down;
        int32_t want;
    } cases[] = {{11, 29, false, 15}, {0, 30, false, 3},  {0, 49, false, 3},  {0, 50, false, 2}, {0, 149, false, 1},
                 {0, 150, false, 0},  {0, 191, false, 0}, {0, 191, true, -1}, {0, 190, true, 0}};
    for (const Case& k : cases) EXPECT_EQ(StaticAreaAdaptStep(k.step, k.u, 200, k.down), k.want) << k.u;
    // No lower-QP blocks: nothing is under any share.
    EXPECT_EQ(StaticAreaAdaptStep(5, 0, 0, false), 5);
}

// Mode 1's synchronous sample: the window's map words folded into the
// counters, stored by the first sample of a measurement, added after.
TEST(StaticArea, TheSynchronousSampleFoldsTheWindowsMap) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    uint64_t counters[2] = {};
    rig.run([&](Flow&) {
        sStaticAreaWorker* w = StaticAreaSyncCreate(1);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->task, nullptr);
        sStaticAreaParams& p = w->params;
        p.codecType = 1;
        p.mapHeightMbs = 2;
        p.mapWordsPerRow = p.accStride = 1;
        regs.poke(0x1508D04, 0x5);
        regs.poke(0x1508D08, 0x80000000);
        for (int k = 0; k < 3; ++k) StaticAreaFold(&p, 0x1508D04, 2, k == 0);
        counters[0] = p.cbp0Counters[0];
        counters[1] = p.cbp0Counters[1];
        StaticAreaWorkerDelete(w);
    });
    EXPECT_EQ(counters[0], uint64_t{3} | uint64_t{3} << 4);
    EXPECT_EQ(counters[1], uint64_t{3} << 62);
}

}  // namespace
}  // namespace enctest
