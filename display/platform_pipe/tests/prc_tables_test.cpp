// Panel response correction tables: the host's configuration, its LUT sets
// waiting as pending records, their packing and the pinned-buffer table.
#include <cstring>
#include <memory>
#include <vector>

#include "display/platform_pipe/prc_tables.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::lines_with;

// All 16 slots of each list are filled whatever the counts are, so a test can tell whether slots
// past a count survive: temperature slot 8 holds 18 here.
PRCTabConfig config(uint32_t temperatures, uint32_t backlights, uint32_t durations, uint32_t polarities) {
    PRCTabConfig c = {};
    c.version = 1;
    for (uint32_t i = 0; i < 16; ++i)
        c.temperatures[i] = 10 + i, c.backlightLevels[i] = 100 + i, c.durations[i] = 2 + i;
    c.temperatureCount = temperatures, c.backlightLevelCount = backlights, c.durationCount = durations;
    c.polarityCount = polarities;
    return c;
}

// A valid version 2 set of 257 samples per channel. The channel number is added so that channels
// differ; with no offset the largest sample is 256 * 60 + 2 = 15362.
GLBPRCLUTs ramp(uint16_t offset = 0) {
    GLBPRCLUTs l = {};
    l.version = 2;
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t k = 0; k < 257; ++k) l.channels[c][k] = uint16_t(k * 60 + c + offset);
    return l;
}

class PRC : public qumb_test::QumbTest {};

// Each refused configuration must leave both the configuration in force and the pending LUT sets
// alone; an accepted one replaces the first and drops the second.
TEST_F(PRC, AConfigurationIsCheckedWholeBeforeItReplacesTheTables) {
    struct Case {
        const char* what;
        PRCTabConfig config;
        uint32_t status;
        const char* message;
    };
    PRCTabConfig v2 = config(2, 2, 2, 2);
    v2.version = 2;
    // The order of the checks shows in the second case: all its counts are zero, yet the polarity
    // count is what gets reported. Temperatures stop at 8, durations at 16.
    const Case cases[] = {
        {"version 2", v2, 0x80000001, "Unsupported block version 2"},
        {"polarity 0 with zero counts", config(0, 0, 0, 0), 0x80000001, "unexpected polarity count: 0"},
        {"polarity 3", config(2, 2, 2, 3), 0x80000001, "unexpected polarity count: 3"},
        {"a zero count", config(2, 0, 2, 2), 0x80000001, "some counts are zero: (2, 0, 2)"},
        {"9 temperatures", config(9, 2, 2, 2), 0x80000001, "temperatures count exceeds the limit: 9 > 8"},
        {"17 durations", config(3, 4, 17, 2), 0x80000001, "durations count exceeds the limit: 17 > 16"},
    };
    std::vector<uint32_t> statuses;
    std::vector<PRCTabConfig> kept;
    uint32_t accepted = 99, pendingAfter = 99;
    PRCTabConfig full = {};
    run([&] {
        PRCTables t;
        const GLBPRCLUTs l = ramp();
        // Entry (0, 0, 0) exists even under the default configuration, so this set is pending
        // before the first refusal.
        ASSERT_EQ(t.set_normal_mode_LUTs(&l, 0, 0, 0, false), 0u);
        for (const Case& c : cases) {
            statuses.push_back(t.set_tab_config(&c.config));
            // Read back after every single refusal, so a partly applied configuration would show
            // at the case that caused it.
            PRCTabConfig now;
            t.get_tab_config(&now);
            kept.push_back(now);
        }
        // Taken before the accepted configuration below, which empties the pending list.
        pendingAfter = t.pending_count();
        // The largest counts that are accepted, each exactly at its limit.
        const PRCTabConfig wide = config(8, 16, 16, 1);
        accepted = t.set_tab_config(&wide);
        t.get_tab_config(&full);
        EXPECT_EQ(t.pending_count(), 0u);
        // The temperature count sits in bits 16 to 23, so this word is 0x10080010.
        EXPECT_EQ(t.count_word(), 16u << 24 | 8u << 16 | 16u);
    });
    for (size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i], cases[i].status) << cases[i].what;
        EXPECT_EQ(lines_with(cases[i].message).size(), 1u) << cases[i].what;
        // The defaults stand: one temperature, one level, 14 durations.
        EXPECT_EQ(kept[i].temperatureCount, 1u) << cases[i].what;
        EXPECT_EQ(kept[i].durationCount, 14u) << cases[i].what;
        EXPECT_EQ(kept[i].durations[13], 30u) << cases[i].what;
        EXPECT_EQ(kept[i].polarityCount, 2u) << cases[i].what;
    }
    EXPECT_EQ(pendingAfter, 1u);  // refusals keep the pending sets
    EXPECT_EQ(accepted, 0u);
    EXPECT_EQ(full.backlightLevelCount, 16u);
    EXPECT_EQ(full.backlightLevels[15], 115u);
    EXPECT_EQ(full.temperatures[7], 17u);
    // The source held 18 in this slot; values past the temperature count of 8 read back as 0.
    EXPECT_EQ(full.temperatures[8], 0u);
    EXPECT_EQ(full.polarityCount, 1u);
}

TEST_F(PRC, LUTSetsPackIntoOneRecordPerEntry) {
    uint32_t count1 = 0, mask1 = 0, count2 = 0, mask2 = 0;
    bool halvesEqual = false;
    uint32_t highWord = 0, lowWord = 0, highEnd = 0, lowEnd = 0;
    std::vector<uint32_t> refusals;
    run([&] {
        PRCTables one;
        // With a polarity count of 1, one call has to serve both polarities: the mask becomes 3
        // and both halves of the record hold the same words.
        const PRCTabConfig c1 = config(2, 2, 2, 1);
        ASSERT_EQ(one.set_tab_config(&c1), 0u);
        GLBPRCLUTs l = ramp();
        // Four samples share a word and a channel takes 64 words, so sample 5 of channel 1 lands
        // in word 64 + 5 / 4 = 65, byte 5 % 4 = 1.
        l.channels[1][5] = 0x1234;
        // Sample 256 does not fit the 64 words of its channel. The three end points follow all the
        // channels, so channel 2's is word 3 * 64 + 2 = 194.
        l.channels[2][256] = 0x4321;
        ASSERT_EQ(one.set_normal_mode_LUTs(&l, 1, 1, 1, false), 0u);
        count1 = one.pending_count(), mask1 = one.pending()->polarityMask;
        const uint32_t* w = one.pending()->words;
        halvesEqual = std::memcmp(w, w + PRCTables::kHalfWords, PRCTables::kHalfWords * 4) == 0;
        // A half starts with 195 words of high bytes, followed by 195 words of low bytes in the
        // same layout, hence the same index plus 195; 389 is 195 + 194.
        highWord = w[65], lowWord = w[195 + 65], highEnd = w[194], lowEnd = w[389];

        PRCTables two;
        const PRCTabConfig c2 = config(2, 2, 2, 2);
        ASSERT_EQ(two.set_tab_config(&c2), 0u);
        ASSERT_EQ(two.set_normal_mode_LUTs(&l, 0, 1, 0, false), 0u);
        // The second polarity of the same entry joins the existing record: the count stays 1 and
        // the mask grows to 3.
        ASSERT_EQ(two.set_normal_mode_LUTs(&l, 0, 1, 0, true), 0u);
        count2 = two.pending_count(), mask2 = two.pending()->polarityMask;
        GLBPRCLUTs v1 = l;
        v1.version = 1;
        // One refusal for the version, then one for each index. With counts of 2 the valid indexes
        // are 0 and 1, so index 2 is the first one refused.
        refusals = {two.set_normal_mode_LUTs(&v1, 0, 0, 0, false), two.set_normal_mode_LUTs(&l, 2, 0, 0, false),
                    two.set_normal_mode_LUTs(&l, 0, 2, 0, false), two.set_normal_mode_LUTs(&l, 0, 0, 2, false)};
    });
    EXPECT_EQ(count1, 1u);
    EXPECT_EQ(mask1, 3u);
    EXPECT_TRUE(halvesEqual);
    EXPECT_EQ(highWord >> 8 & 0xFF, 0x12u);  // value 5 of channel 1: byte 1 of word 65
    EXPECT_EQ(lowWord >> 8 & 0xFF, 0x34u);
    EXPECT_EQ(highEnd, 0x43u);  // channel 2's end point
    EXPECT_EQ(lowEnd, 0x21u);
    EXPECT_EQ(count2, 1u);
    EXPECT_EQ(mask2, 3u);
    for (uint32_t s : refusals) EXPECT_EQ(s, 0x80000001u);
    EXPECT_EQ(lines_with("invalid parameter backlight: 2, max is 2").size(), 1u);
}

// Every pending set takes 3 KiB of the heap: when the heap runs out a new
// entry is refused and the firmware goes on; the entries already pending
// still take their second polarity.
TEST_F(PRC, WhenTheHeapRunsOutANewEntryIsRefused) {
    uint32_t refused = 0, taken = 0, count = 0, second = 99;
    run([&] {
        PRCTables t;
        const PRCTabConfig c = config(8, 16, 16, 2);
        ASSERT_EQ(t.set_tab_config(&c), 0u);
        const GLBPRCLUTs l = ramp();
        // The loop spans all 8 * 16 * 16 = 2048 entries and ends at the first refusal. Each i
        // names a different entry, so no call merges with an earlier one: i = 300 is temperature
        // 1, level 2, duration 12.
        for (uint32_t i = 0; i < 2048 && !refused; ++i)
            if (uint32_t s = t.set_normal_mode_LUTs(&l, i / 256, i / 16 % 16, i % 16, false)) refused = s;
            else ++taken;
        count = t.pending_count();
        // Entry (0, 0, 0) already has its record, so its other polarity needs no new one and
        // succeeds on a full heap.
        second = t.set_normal_mode_LUTs(&l, 0, 0, 0, true);
        t.free_pending();
    });
    // Running out of memory has its own status, apart from the 0x80000001 of a bad parameter.
    EXPECT_EQ(refused, 0x8000000Au);
    EXPECT_GT(taken, 16u);
    // The refused set leaves no record behind in the pending list.
    EXPECT_EQ(count, taken);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(lines_with("no memory for LUT set").size(), 1u);
}

TEST_F(PRC, PinnedBuffersFillTheTableOncePerEntry) {
    uint32_t first = 99, again = 99, shared = 99, outside = 99, distinct = 0;
    bool kept = false;
    run([&] {
        PRCTables t;
        // Made-up addresses with no object behind them: the table calls used here may store and
        // compare these pointers but must not follow them.
        auto* a = reinterpret_cast<PRCTables::PinnedBuffer*>(0x1000);
        auto* b = reinterpret_cast<PRCTables::PinnedBuffer*>(0x2000);
        first = t.set_pinned_buffer(1, 2, 3, a);
        again = t.set_pinned_buffer(1, 2, 3, b);
        kept = t.entry(1, 2, 3) == a;
        // The same buffer under a second entry is allowed, and the distinct count goes by buffer,
        // not by entry, so it stays 1.
        shared = t.set_pinned_buffer(4, 5, 6, a);
        distinct = t.distinct_count();
        // No configuration was set, yet (4, 5, 6) is accepted: the bounds are the table's own
        // size, not the configured counts. Temperature 8 is one past its end.
        outside = t.set_pinned_buffer(8, 0, 0, a);
        t.clear_buffers();
        EXPECT_EQ(t.entry(1, 2, 3), nullptr);
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(again, 0x80000001u);
    EXPECT_EQ(lines_with("pinned buffer already set: (1, 2, 3)").size(), 1u);
    EXPECT_TRUE(kept);
    EXPECT_EQ(shared, 0u);
    EXPECT_EQ(distinct, 1u);
    EXPECT_EQ(outside, 0x80000001u);
}

TEST_F(PRC, TheDefaultSetIsTheIdentityCurve) {
    std::vector<uint32_t> w(PRCTables::kPackedWords);
    run([&] { PRCTables::default_words(w.data()); });
    // Values 0-3 of channel 0: 0, 63, 127, 191; the end point 16384.
    EXPECT_EQ(w[0], 0x00000000u);  // high bytes of 0, 63, 127, 191
    // The low bytes 0x00, 0x3F, 0x7F and 0xBF, with the first sample in the lowest byte.
    EXPECT_EQ(w[195], 0xBF7F3F00u);
    // 16384 is 0x4000: 0x40 goes to the high end word at 192 and 0 to the low one at 195 + 192 =
    // 387.
    EXPECT_EQ(w[192], 0x40u);
    EXPECT_EQ(w[387], 0u);
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 390), std::vector<uint32_t>(w.begin() + 390, w.end()));
}

}  // namespace
