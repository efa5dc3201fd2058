// The HEVC reference picture sets: the set index by anchor distance, the
// choice between SPS and own sets and the long-term entry, the POC lists,
// the set without long-term pictures, and the checks of the host's block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/hevc/hevc_rps.h"
#include "rig.h"

namespace {

using namespace hevc_rps;
using namespace hevc_rps_block;

uint8_t gRps[hevc_rps::kBytes];
uint8_t gBlock[hevc_rps_block::kBytes];

void put(uint8_t* p, uint32_t at, uint32_t v) { std::memcpy(p + at, &v, 4); }
uint32_t get(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
uint8_t* set(uint32_t i) { return gRps + kSets + i * kSetBytes; }

// Set s: negatives at -1 (used), -2 (not used), one positive at +1 (used).
void sequenceSet(uint32_t s) {
    uint8_t* st = set(s);
    put(st, kNumNegative, 2);
    put(st, kNumPositive, 1);
    put(st, kDeltaS0, 0);
    put(st, kDeltaS0 + 4, 0);
    st[kUsedS0] = 1;
    put(st, kDeltaS1, 0);
    st[kUsedS1] = 1;
    HevcFillDerived(st);
}

TEST(HevcRps, SetIndexByAnchorDistance) {
    struct Case {
        uint32_t distance, diff;
        bool multiB;
        uint32_t want;
    } cases[] = {
        {3, 0, false, 0}, {3, 1, false, 7}, {3, 2, false, 8},  {3, 3, false, 9}, {3, 4, false, 4}, {3, 5, false, 5},
        {3, 6, false, 6}, {3, 9, false, 3}, {3, 12, false, 0}, {2, 1, false, 3}, {2, 3, false, 5}, {2, 5, false, 1},
        {2, 6, false, 6}, {2, 8, false, 0}, {4, 4, false, 42}, {4, 4, true, 8},  {4, 12, true, 0}, {1, 2, false, 2},
        {1, 5, false, 0}, {5, 7, true, 1},  {6, 3, false, 42},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HevcRpsIndex(c.distance, c.diff, false, c.multiB, 42), c.want) << c.distance << "/" << c.diff;
    EXPECT_EQ(HevcRpsIndex(1, 2, true, false, 42), 0u);  // P streams pinned to set 0
}

TEST(HevcRps, SpsSetsAtTheIntraPictureAndOneLongTermEntryElsewhere) {
    fwtest::Framework f;
    f.run([] {
        std::memset(gBlock, 0, sizeof gBlock);
        std::memset(gRps, 0, sizeof gRps);
        sHevcRpsState s{};
        s.anchorDistance = 3;
        s.lastIrapPoc = 30;
        s.longTermRef = 1;
        s.ltrPocLsb = 16;
        uint8_t* slice = gBlock + kShort;
        uint8_t* lt = gBlock + kLong;
        SetRpsVars(s, 30, slice, lt, gRps + kLongTerm);
        EXPECT_EQ(slice[kSpsFlag], 1);
        EXPECT_EQ(get(lt, kNumLtPics), 0u);
        SetRpsVars(s, 34, slice, lt, gRps + kLongTerm);  // diff 4 at distance 3: set 4, long-term on
        EXPECT_EQ(slice[kSpsFlag], 0);
        EXPECT_EQ(get(slice, kIdx), 4u);
        EXPECT_EQ(s.shortTermRpsIdx, 4u);
        EXPECT_EQ(get(lt, kNumLtPics), 1u);
        EXPECT_EQ(get(lt, kPocLsbLtDerived), 16u);
        EXPECT_EQ(get(lt, kUsedByCurrPicLt), 1u);
        s.hierarchicalMode = 3;  // hierarchical coding carries its own set, the index as it came
        put(slice, kIdx, 9);
        s.longTermRef = 0;
        SetRpsVars(s, 35, slice, lt, gRps + kLongTerm);
        EXPECT_EQ(slice[kSpsFlag], 0);
        EXPECT_EQ(s.shortTermRpsIdx, 9u);
    });
}

TEST(HevcRps, PocListsFromTheChosenSet) {
    sHevcRpsState s{};
    fwtest::Framework f;
    f.run([&] {
        std::memset(gBlock, 0, sizeof gBlock);
        std::memset(gRps, 0, sizeof gRps);
        put(gRps, kNumShortTerm, 2);
        sequenceSet(1);
        s.currentPoc = 20;
        s.shortTermRpsIdx = 1;
        calc_rps(s, 1, 20, gRps, gBlock + kShort + kOwnSet, gRps + kLongTerm, gBlock + kLong, nullptr);
    });
    EXPECT_EQ(s.NumPocStCurrBefore, 1u);
    EXPECT_EQ(s.PocStCurrBefore[0], 19u);
    EXPECT_EQ(s.NumPocStFoll, 1u);
    EXPECT_EQ(s.PocStFoll[0], 18u);
    EXPECT_EQ(s.NumPocStCurrAfter, 1u);
    EXPECT_EQ(s.PocStCurrAfter[0], 21u);
    EXPECT_EQ(s.NumPocTotalCurr, 2u);
}

// The derived arrays hold the first four pictures only.
TEST(HevcRps, DerivedFieldsStopAtFourPictures) {
    std::vector<int32_t> deltas;
    fwtest::Framework f;
    f.run([&] {
        std::memset(gRps, 0, sizeof gRps);
        uint8_t* st = set(0);
        put(st, kNumNegative, 6);
        for (uint32_t i = 0; i < 6; ++i) put(st, kDeltaS0 + 4 * i, 0);
        put(st, 256 + 4 * 4, 0x5A5A);  // DeltaPocS0[4], left as it was
        HevcFillDerived(st);
        for (uint32_t i = 0; i < 5; ++i) deltas.push_back(static_cast<int32_t>(get(st, 256 + 4 * i)));
    });
    EXPECT_EQ(deltas, (std::vector<int32_t>{-1, -2, -3, -4, 0x5A5A}));
}

// Without the long-term pictures: a dropped picture's distance carries to
// the next; with none to drop the last negative one goes.
TEST(HevcRps, TheSetWithoutLongTermPictures) {
    struct Case {
        uint32_t period;
        std::vector<uint32_t> deltas;  // delta_poc_s0_minus1 of the kept negatives
        uint32_t positives;
    } cases[] = {{19, {1}, 1}, {9, {0}, 1}, {0, {0}, 1}};
    for (const Case& c : cases) {
        std::vector<uint32_t> deltas;
        uint32_t positives = 0, index = 0;
        fwtest::Framework f;
        f.run([&] {
            std::memset(gRps, 0, sizeof gRps);
            put(gRps, kNumShortTerm, 2);
            sequenceSet(1);
            sHevcRpsState s{};
            s.shortTermRpsIdx = 1;
            s.ltrPeriod = c.period;
            program_sh_rps_for_ltref(s, 20, gRps);
            index = s.shortTermRpsIdx;
            for (uint32_t i = 0; i < get(set(2), kNumNegative); ++i) deltas.push_back(get(set(2), kDeltaS0 + 4 * i));
            positives = get(set(2), kNumPositive);
        });
        EXPECT_EQ(index, 2u);
        EXPECT_EQ(deltas, c.deltas) << "period " << c.period;  // POC 19 dropped: 18 is 2 away
        EXPECT_EQ(positives, c.positives);
    }
}

// The host's block is checked before anything walks it.
TEST(HevcRps, TheHostsBlockIsCheckedAgainstItsArrays) {
    struct Case {
        const char* what;
        uint32_t at, value;
        bool valid;
    } cases[] = {
        {"a good block", 0, 0, true},
        {"17 pictures before", kShort + kOwnSet + kNumNegative, 17, false},
        {"16 pictures after", kShort + kOwnSet + kNumPositive, 16, true},
        {"index past the sets", kShort + kIdx, 3, false},
        {"17 long-term pictures", kLong + kNumLtPics, 17, false},
        {"lt_idx_sps past the SPS's", kLong + kLtIdxSps, 2, false},
    };
    for (const Case& c : cases) {
        bool valid = !c.valid;
        fwtest::Rig rig;
        rig.run([&] {
            std::memset(gRps, 0, sizeof gRps);
            std::memset(gBlock, 0, sizeof gBlock);
            put(gRps, kNumShortTerm, 2);
            put(gRps + kLongTerm, kLtNum, 2);
            put(gBlock, kLong + kNumLtSps, 1);
            put(gBlock, kLong + kLtIdxSps, 1);
            if (c.at) put(gBlock, c.at, c.value);
            valid = HevcRpsBlockValid(gBlock, gRps);
        });
        EXPECT_EQ(valid, c.valid) << c.what;
    }
}

}  // namespace
