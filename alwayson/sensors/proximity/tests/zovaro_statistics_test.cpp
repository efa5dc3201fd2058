// The proximity service's statistics reports (165-167) and the keys it
// leaves in its aggregate dictionary, against the board's sensor.
#include "alwayson/sensors/proximity/tests/zovaro_fixture.h"

namespace {

using namespace zovaro_test;

uint32_t word_at(const Report& r, unsigned at) {
    uint32_t v;
    memcpy(&v, r.bytes.data() + at, 4);
    return v;
}

// Entries of one key, as (kind, value).
std::vector<std::pair<uint8_t, uint32_t>> entries(AggregateDictionary& d, uint8_t key) {
    std::vector<std::pair<uint8_t, uint32_t>> out;
    for (uint64_t i = 0; i < d.count(); ++i)
        if (d.entry(i).key == key) out.push_back({d.entry(i).kind, d.entry(i).value});
    return out;
}

TEST_F(Zovaro, ANearPeriodShowsInTheStatisticsReportsAndTheDictionary) {
    start(
        [&] {
            setItem({81, 0xE1});  // reports 160 and 165-167
            setItem({80, 3});
            ZIV_scheduler_pause(300000);
            board_->proximity().set_distance_mm(30);
            ZIV_scheduler_pause(400000);
            board_->proximity().set_distance_mm(300);
            ZIV_scheduler_pause(500000);
        },
        1400000);
    auto r165 = reports(0xA5), r166 = reports(0xA6), r167 = reports(0xA7);
    ASSERT_GT(r165.size(), 10u);
    ASSERT_EQ(r166.size(), r165.size());
    ASSERT_EQ(r167.size(), r165.size());
    EXPECT_EQ(r165.back().bytes.size(), 52u);
    EXPECT_EQ(r166.back().bytes.size(), 37u);
    EXPECT_EQ(r167.back().bytes.size(), 113u);

    // One near period, ended, of about the 400 ms the target stayed.
    const Report& near = r166.back();
    EXPECT_EQ(word_at(near, 16), 1u);
    EXPECT_EQ(word_at(near, 20), 0u);  // not over 10 s
    EXPECT_NEAR(double(word_at(near, 28)), 400.0, 150.0);
    EXPECT_EQ(near.bytes[36], 0);
    // While near, a report showed the period running.
    bool running = false;
    for (const auto& x : r166) running = running || x.bytes[36] == 1;
    EXPECT_TRUE(running);

    // Back in mode 3 the block started again: fewer scans than were reported
    // (the 300 ms before the target came and the near period are not in it).
    uint32_t blockScans = word_at(r165.back(), 20);
    EXPECT_GT(blockScans, 10u);
    EXPECT_LT(blockScans + 20, r165.size());

    // Report 167: the running class (mode 3, second pulse setting) and its time.
    const Report& classes = r167.back();
    EXPECT_EQ(classes.bytes[112], 2);
    EXPECT_GT(word_at(classes, 16 + 4 * 2), 500u);
    EXPECT_GE(word_at(classes, 64 + 4 * 10), 1u);  // mode 4 entered once

    // The dictionary (not enabled by the host, so it kept everything).
    AggregateDictionary& d = service_->dictionary();
    auto mode3 = entries(d, kZovaroKeyMode3Time), nearSeconds = entries(d, kZovaroKeyNearSeconds);
    ASSERT_EQ(mode3.size(), 1u);
    EXPECT_GE(mode3[0].first, AggregateDictionary::kFirstOccurrence);
    EXPECT_NEAR(double(mode3[0].second), 300.0, 100.0);
    ASSERT_EQ(nearSeconds.size(), 1u);
    EXPECT_EQ(nearSeconds[0], std::make_pair(uint8_t(AggregateDictionary::kFirstOccurrence), 0u));
    EXPECT_TRUE(entries(d, kZovaroKeyNearOver10s).empty());
    EXPECT_FALSE(entries(d, kZovaroKeyCrosstalk).empty());
}

// In mode 7 only the strong signal counts: each rise is one increment of
// key 24, and no near period or mode-3 key is left.
TEST_F(Zovaro, TheStrongSignalRisingInMode7CountsKey24) {
    start(
        [&] {
            client(0, zuririRow(), 1);
            ZIV_scheduler_pause(150000);
            for (int i = 0; i < 2; ++i) {
                board_->proximity().set_distance_mm(30);
                ZIV_scheduler_pause(150000);
                board_->proximity().set_distance_mm(300);
                ZIV_scheduler_pause(150000);
            }
        },
        800000);
    EXPECT_EQ(service_->mode(), 7);
    AggregateDictionary& d = service_->dictionary();
    auto strong = entries(d, kZovaroKeyStrongMode7);
    ASSERT_EQ(strong.size(), 1u);
    EXPECT_EQ(strong[0], std::make_pair(uint8_t(AggregateDictionary::kSum), 2u));
    EXPECT_TRUE(entries(d, kZovaroKeyNearSeconds).empty());
    EXPECT_TRUE(entries(d, kZovaroKeyMode3Time).empty());
    EXPECT_EQ(service_->modeStatistics().mode3Scans(), 0u);
}

}  // namespace
