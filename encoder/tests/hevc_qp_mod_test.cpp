// The HEVC QP modulation's decisions for the micro-CPU blocks and what the
// data collection keeps for them.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "encoder/flow/orvo_commands.h"
#include "encoder/hevc/hevc_qp_mod.h"
#include "encoder/ratecontrol/rc_records.h"

namespace enctest {
namespace {

struct Blocks {
    uint8_t mb[720] = {}, me[1128] = {}, md[72] = {};
    int32_t mbAt(uint32_t at) const { return static_cast<int32_t>(orvoGet32(mb, at)); }
    int32_t meAt(uint32_t at) const { return static_cast<int32_t>(orvoGet32(me, at)); }
    std::vector<int32_t> thresholdsA() const {
        std::vector<int32_t> v;
        for (uint32_t i = 0; i < 16; ++i) v.push_back(mbAt(16 + 4 * i));
        return v;
    }
};

sHevcQpModInputs picture(uint32_t frame, uint32_t qp, bool tenBit = false) {
    sHevcQpModInputs in{};
    in.qp = qp;
    in.qpBdOffset = tenBit ? 12 : 0;
    in.blocks = 100;
    in.frameNumber = frame;
    in.activityHint = -1;
    in.tenBit = tenBit;
    return in;
}

// The running activity scales the variance thresholds; the leading ones
// in use set the QP floor and the threshold at it.
TEST(HevcQpMod, TheActivityScalesTheThresholdsAndSetsTheFloor) {
    struct Case {
        const char* name;
        sHevcQpModInputs in;
        uint32_t varSumLast;
        std::vector<int32_t> a;  // the first five A thresholds
        uint32_t countA, countB, scale;
        int32_t activity, floorIndex, atFloor, floorQp;
    } cases[] = {
        // First picture: activity 1000, four A and six B thresholds.
        {"first", picture(0, 30), 0, {579, 356, 231, 157, -1}, 4, 6, 1000, 1000, 3, 157, 26},
        // Later picture: (4000/100 + 1000 + 1) / 2 = 520, counts 7 and 8.
        {"later", picture(1, 30), 4000, {301, 185, 120, 82, 58}, 7, 8, 520, 520, 6, 25, 23},
        // 10-bit, activity 50: the first threshold falls below 30 and
        // ends the list; the floor's threshold is the activity.
        {"ten-bit", picture(1, 40, true), 0, {-1, -1, -1, -1, -1}, 4, 8, 50, 50, 0, 50, 40},
    };
    for (Case& k : cases) {
        sHevcQpModState s{};
        s.activity[0] = k.name[0] == 't' ? 0 : 1000;
        s.varSumLast[0] = k.varSumLast;
        Blocks b;
        const sHevcQpModCounts n = HevcQpModulation(k.in, s, b.mb, b.me, b.md);
        std::vector<int32_t> a = b.thresholdsA();
        a.resize(5);
        EXPECT_EQ(a, k.a) << k.name;
        EXPECT_EQ(n.countA, k.countA) << k.name;
        EXPECT_EQ(n.countB, k.countB) << k.name;
        EXPECT_EQ(n.scale, k.scale) << k.name;
        EXPECT_EQ(b.mbAt(112), k.activity) << k.name;
        EXPECT_EQ(b.mbAt(176), k.floorIndex) << k.name;
        EXPECT_EQ(b.mbAt(164), k.atFloor) << k.name;
        EXPECT_EQ(b.meAt(44), k.floorQp) << k.name;
        EXPECT_NE(b.mbAt(80 + 4 * (k.countB - 1)), 0xFFFF) << k.name;
        if (k.countB < 8) {
            EXPECT_EQ(b.mbAt(80 + 4 * k.countB), 0xFFFF) << k.name;
        }
    }
}

TEST(HevcQpMod, ExternalControlTakesItsTablesAtAFixedScale) {
    sHevcQpModInputs in = picture(3, 30);
    in.external = true;
    sHevcQpModState s{};
    Blocks b;
    const sHevcQpModCounts n = HevcQpModulation(in, s, b.mb, b.me, b.md);
    EXPECT_EQ(n.countA, 16u);
    EXPECT_EQ(n.countB, 8u);
    EXPECT_EQ(n.scale, 128u);
    EXPECT_EQ(b.mbAt(16), (854 * 128 + 512) >> 10);
    EXPECT_EQ(b.mbAt(16 + 4 * 8), -1);
    EXPECT_EQ(b.mbAt(80 + 4 * 7), (21895 * 128 + 512) >> 10);
}

// De-ringing: a busy picture lifts the level to 9 at once, a level above
// 9 falls by a quarter, a calm one follows the table.
TEST(HevcQpMod, TheDeringingLevelFollowsThePicture) {
    struct Case {
        float level;
        uint32_t c1, c2;
        float after;
        int32_t word;
    } cases[] = {{2, 50, 10, 9, 9}, {11, 0, 0, 10.75f, 11}, {4, 0, 0, 3.5f, 4}};
    for (const Case& k : cases) {
        sHevcQpModState s{};
        s.deringLevel = k.level;
        s.activity[0] = 1000;
        s.picStats[0][0] = k.c1;
        s.picStats[0][2] = k.c2;
        Blocks b;
        HevcQpModulation(picture(1, 30), s, b.mb, b.me, b.md);
        EXPECT_FLOAT_EQ(s.deringLevel, k.after) << k.level;
        EXPECT_EQ(b.meAt(32), k.word) << k.level;
    }
}

// Every entry of the de-ringing table D and the strength tables E10 and
// E8: the rate row r from the running rate value (kept over an intra
// picture), the column from c1 (de-ringing) or c4 (strength) per block.
TEST(HevcQpMod, TheDeringingAndStrengthTablesEntryByEntry) {
    constexpr uint8_t D[8][8] = {{2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 3, 3},
                                 {2, 2, 2, 2, 2, 3, 4, 5}, {2, 2, 2, 2, 3, 4, 5, 6}, {2, 2, 2, 2, 3, 5, 6, 7},
                                 {2, 2, 2, 3, 4, 6, 7, 8}, {2, 2, 2, 3, 4, 6, 8, 9}};
    constexpr uint8_t E10[8][8] = {{8, 8, 8, 8, 8, 7, 7, 6}, {8, 8, 8, 8, 7, 7, 6, 6}, {8, 8, 8, 7, 7, 6, 6, 5},
                                   {8, 8, 7, 7, 6, 6, 5, 5}, {8, 7, 7, 6, 6, 5, 5, 4}, {7, 7, 6, 6, 6, 5, 4, 3},
                                   {7, 6, 6, 6, 5, 4, 3, 2}, {6, 6, 6, 5, 4, 3, 2, 1}};
    constexpr uint8_t E8[8][8] = {{8, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 7}, {8, 8, 8, 8, 8, 8, 7, 6},
                                  {8, 8, 8, 8, 8, 7, 6, 5}, {8, 8, 8, 8, 7, 6, 5, 4}, {8, 8, 8, 7, 6, 5, 4, 3},
                                  {8, 8, 7, 6, 5, 4, 3, 2}, {8, 7, 6, 5, 4, 3, 2, 1}};
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t col = 0; col < 8; ++col) {
            for (const bool tenBit : {false, true}) {
                sHevcQpModInputs in = picture(1, tenBit ? 42 : 30, tenBit);
                in.intra = true;  // the rate value stays
                in.optionB = true;
                sHevcQpModState s{};
                s.activity[0] = 1000;
                s.rateValue = 50 * r + 10;
                s.picStats[0][0] = 5 * col;                          // 20 c1 / n = col
                s.picStats[0][4] = tenBit ? 13 * col : 5 * col + 1;  // 0.08 q or 0.2 q = col
                Blocks b;
                HevcQpModulation(in, s, b.mb, b.me, b.md);
                EXPECT_FLOAT_EQ(s.deringLevel, 0.25f * D[r][col]) << r << "," << col;
                EXPECT_EQ(b.mbAt(192), tenBit ? E10[r][col] : E8[r][col]) << r << "," << col << " ten " << tenBit;
            }
        }
    // Eight-bit pictures with 41 % or more of such blocks get no strength.
    sHevcQpModInputs in = picture(1, 30);
    in.optionB = true;
    sHevcQpModState s{};
    s.activity[0] = 1000;
    s.picStats[0][4] = 41;
    Blocks b;
    HevcQpModulation(in, s, b.mb, b.me, b.md);
    EXPECT_EQ(b.mbAt(192), 0);
}

TEST(HevcQpMod, TheLevelTableComesFromTheFilterBinsAndIsAveraged) {
    static uint32_t bef[515];
    memset(bef, 0, sizeof bef);
    bef[3 + 2] = 4, bef[259 + 2] = 7;   // first counted bin: cap min(5 x 4, 50) = 20
    bef[3 + 5] = 30, bef[259 + 5] = 1;  // capped to 20
    bef[3 + 9] = 11, bef[259 + 9] = 3;
    sHevcQpModState s{};
    HevcLevelTableFromBins(bef, s.levelTable);
    EXPECT_EQ(std::vector<uint8_t>(s.levelTable, s.levelTable + 11),
              (std::vector<uint8_t>{0, 0, 4, 4, 4, 20, 20, 20, 20, 11, 11}));
    uint8_t mb[720] = {};
    HevcLevelTable(s, 0, mb);  // frame 0: the table itself, the flag still clear
    EXPECT_EQ(mb[204 + 5], 20);
    EXPECT_EQ(s.savedTableSet, 0);
    s.levelTable[5] = 9;
    HevcLevelTable(s, 1, mb);  // no saved table yet
    EXPECT_EQ(mb[204 + 5], 9);
    s.levelTable[5] = 20;
    HevcLevelTable(s, 2, mb);  // (20 + 9 + 1) / 2
    EXPECT_EQ(mb[204 + 5], 15);
}

TEST(HevcQpMod, TheAdaptiveOffsetStepsWithinItsRange) {
    struct Case {
        int32_t before;
        uint32_t b, c, pictures, blocks;
        uint32_t transfer;
        int32_t qpStep, after;
    } cases[] = {
        {0, 1000, 700, 1, 1000, 1, 2, -4},     // c below 75 % of b
        {0, 1000, 900, 1, 1000, 1, 2, 4},      // above 85 %
        {8, 1000, 900, 1, 1000, 1, 0, 0},      // up to 16 x the QP step only
        {0, 1000, 700, 1, 1000, 18, 2, -144},  // PQ from 0: the lowest offset
        {12, 1, 700, 1, 1000, 1, 6, 0},        // too few blocks: 0
    };
    for (const Case& k : cases) {
        sHevcQpModState s{};
        s.adaptiveOffset = k.before;
        HevcAdaptiveOffset(s, 500, k.b, k.c, k.pictures, k.blocks, false, k.transfer, k.qpStep);
        EXPECT_EQ(s.adaptiveOffset, k.after) << k.before << " " << k.c;
        EXPECT_EQ(s.adaptiveFactor, 2u);
    }
}

TEST(HevcQpMod, OnlyConfidentRegionsAreSelected) {
    uint8_t rects[3 * 64] = {}, me[1128] = {};
    orvoPut32(rects, 8, 600);
    orvoPut32(rects + 64, 8, 601);
    orvoPut32(rects + 128, 8, 5000);
    const sZerxRect blocks[3] = {{2, 2, 1, 1, 2, 2}, {3, 2, 4, 5, 6, 6}, {2, 3, 10, 1, 11, 3}};
    orvoPut32(me, 1024, 61);
    orvoPut32(me, 1028, 35);
    HevcSelectRegions(rects, blocks, 3, me);
    EXPECT_EQ(orvoGet32(me, 1016), 2u);
    EXPECT_EQ(orvoGet32(me, 136 + 8), 601u);
    EXPECT_EQ(orvoGet32(me, 776 + 24 + 8), 10u);  // the second selected one's iX0
    EXPECT_EQ(
        (std::vector<uint32_t>{orvoGet32(me, 1024), orvoGet32(me, 1028), orvoGet32(me, 1032), orvoGet32(me, 1036)}),
        (std::vector<uint32_t>{4, 1, 11, 6}));
}

TEST(HevcQpMod, PictureStatisticsRunAsHalves) {
    uint32_t stats[5] = {};
    const uint32_t first[5] = {10, static_cast<uint32_t>(-10), 7, 4, 8};
    HevcTakePictureStats(stats, first, true);
    EXPECT_EQ(std::vector<uint32_t>(stats, stats + 5), std::vector<uint32_t>(first, first + 5));
    const uint32_t next[5] = {20, static_cast<uint32_t>(-3), 1, 8, 9};
    HevcTakePictureStats(stats, next, false);
    EXPECT_EQ((std::vector<uint32_t>{stats[0], stats[2], stats[3], stats[4]}), (std::vector<uint32_t>{15, 1, 6, 8}));
    EXPECT_EQ(static_cast<int32_t>(stats[1]), -6);  // -1 + -5, each halved toward zero
}

// The static-area decision of a picture: a new map for a P picture after
// three samples (on layer 0 of a hierarchy), the delta for an intra
// picture past the first, the last step for the P picture after an intra
// one, nothing after a rate-control reset.
TEST(HevcQpMod, TheStaticAreaActionOfAPicture) {
    struct Case {
        const char* name;
        uint32_t counter;
        bool prevIntra, hierarchical;
        sHevcStaticAreaPicture pic;
        uint32_t want;
    } cases[] = {
        {"measured P", 3, false, false, {false, true, false, 5, 0, 1}, kStaticAreaNewMap},
        {"P before three", 2, false, false, {false, true, false, 5, 0, 1}, kStaticAreaNone},
        {"measured B", 3, false, false, {false, false, false, 5, 0, 1}, kStaticAreaNone},
        {"upper layer", 3, false, true, {false, true, false, 5, 1, 2}, kStaticAreaNone},
        {"later intra", 0, false, false, {true, false, false, 8, 0, 1}, kStaticAreaIntraMap},
        {"first picture", 0, false, false, {true, false, false, 0, 0, 1}, kStaticAreaNone},
        {"P after intra", 0, true, false, {false, true, false, 9, 0, 1}, kStaticAreaKeep},
        {"hierarchy layer 0", 1, false, true, {false, true, false, 9, 0, 2}, kStaticAreaKeep},
        {"hierarchy, distance 1", 1, true, true, {false, true, false, 9, 1, 1}, kStaticAreaKeep},
        {"reset", 3, true, false, {false, true, true, 5, 0, 1}, kStaticAreaNone},
    };
    for (const Case& k : cases) {
        sHevcStaticAreaState s{};
        s.counter = k.counter;
        s.prevIntra = k.prevIntra;
        s.hierarchical = k.hierarchical;
        EXPECT_EQ(HevcStaticAreaAction(s, k.pic), k.want) << k.name;
    }
}

// The motion search's QP limit from the P and B rate factors; the step
// bounded to 0..12, or by the start QP's cap with data-rate limits.
TEST(HevcQpMod, TheStaticAreaLimitAndTheBoundedStep) {
    sCRCContext rc{};
    rc.classSlotCounts[0][1] = rc.classSlotCounts[0][2] = 1;
    rc.classSlotCounts[1][0] = 2;
    struct Case {
        float p, b;
        uint32_t want;
    } limits[] = {{6.6f, 0.9f, 4}, {4.5f, 0.9f, 10}, {1.0f, 1.0f, 12}, {9.0f, 0.9f, 0}};
    for (const Case& k : limits) {
        rc.classRateFactor[0] = k.p;
        rc.classRateFactor[1] = k.b;
        EXPECT_EQ(HevcStaticAreaQpLimit(&rc, false), k.want) << k.p;
        EXPECT_EQ(HevcStaticAreaQpLimit(&rc, true), 63u);
    }
    rc.classSlotCounts[1][0] = 1;  // one B picture only
    EXPECT_EQ(HevcStaticAreaQpLimit(&rc, false), 63u);
    EXPECT_EQ(HevcStaticAreaQpLimit(nullptr, false), 63u);
    struct Bound {
        int32_t step;
        bool drl;
        int32_t qp, want;
    } bounds[] = {{-3, false, 30, 0}, {15, false, 30, 12}, {-1, true, 30, 0}, {7, true, 27, 6}, {7, true, 28, 5},
                  {7, true, 35, 4},   {7, true, 36, 3},    {7, true, 43, 2},  {7, true, 47, 1}, {7, true, 48, 0}};
    for (const Bound& k : bounds) EXPECT_EQ(HevcStaticAreaBoundStep(k.step, k.drl, k.qp), k.want) << k.qp;
}

// The map's border masks: rows of two words, the last column 33 (bit 1 of
// a row's second word); a row past 32 lands in the second mask word.
TEST(HevcQpMod, TheStaticBorderMasksTheFirstAndLastColumn) {
    static uint32_t map[1088];
    memset(map, 0, sizeof map);
    map[0] = 1;          // row 0: first column
    map[2 * 1 + 1] = 2;  // row 1: last column
    map[2 * 2] = 1;      // row 2: both
    map[2 * 2 + 1] = 2;
    map[2 * 40 + 1] = 1;  // row 40: column 32, not the last
    map[2 * 41 + 1] = 3;  // row 41: last column
    uint32_t first[3], last[3];
    HevcStaticBorder(map, 42, 2, 33, first, last);
    EXPECT_EQ(std::vector<uint32_t>(first, first + 3), (std::vector<uint32_t>{0b101, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(last, last + 3), (std::vector<uint32_t>{0b110, 1u << 9, 0}));
}

}  // namespace
}  // namespace enctest
