// The motion alarms' table: conditions held and dropped, the edge trackers'
// periods, firing once per arming.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "alwayson/motion/alarms/alarm_table.h"

namespace {

// The same time goes into both timestamps, offsets 0 and 24, so the trackers and the since times
// share one clock in these tests.
std::vector<uint8_t> state(uint64_t t, uint32_t mask, uint8_t moving = 0, uint8_t stale = 0, uint8_t subKind = 0) {
    std::vector<uint8_t> r(kMtqMotionStateBytes, 0);
    memcpy(&r[0], &t, 8);
    memcpy(&r[8], &mask, 4);
    r[17] = moving;
    r[18] = stale;
    memcpy(&r[24], &t, 8);
    r[39] = subKind;
    return r;
}

std::vector<MtqFiredAlarm> feed(MtqAlarmTable& a, uint64_t t, uint32_t mask, uint8_t moving = 0) {
    MtqFiredAlarm f[kMtqAlarmCount];
    std::vector<uint8_t> r = state(t, mask, moving);
    uint32_t n = a.onRecord(r.data(), f);
    return std::vector<MtqFiredAlarm>(f, f + n);
}

TEST(MotionAlarms, StillnessFiresOnceAfterItsDuration) {
    MtqAlarmTable a;
    a.arm(0, 5'000'000);
    uint64_t t = 100'000'000;
    std::vector<MtqFiredAlarm> all;
    // Held time grows by 0.64 s per record: seven steps give 4.48 s, the eighth 5.12 s, which
    // fires. The upper bound below is the duration plus one step.
    for (int i = 0; i < 20; ++i, t += 640'000) {
        for (const MtqFiredAlarm& f : feed(a, t, 0x1)) all.push_back(f);
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].trigger, 0u);
    EXPECT_GE(all[0].elapsed, 5'000'000u);
    EXPECT_LT(all[0].elapsed, 5'640'001u);
    EXPECT_EQ(a.duration[0], kMtqNever) << "disarmed once fired";
}

TEST(MotionAlarms, ADurationOfZeroWaitsForTheSecondRecord) {
    MtqAlarmTable a;
    a.arm(0, 0);
    // The first record sets since to its own time, and a trigger needs a later time than that,
    // even with nothing to wait for.
    EXPECT_TRUE(feed(a, 10'000'000, 0x1).empty());
    std::vector<MtqFiredAlarm> f = feed(a, 10'640'000, 0x1);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].elapsed, 640'000u);
}

TEST(MotionAlarms, LosingTheConditionStartsTheCountAgain) {
    MtqAlarmTable a;
    feed(a, 10'000'000, 0x10);
    feed(a, 20'000'000, 0x10);
    // Without this drop the count would still run from 10 s and the trigger would fire at 22 s.
    // Restarted at 22 s, it has 2 s at 24 s and exactly the armed 3 s at 25 s, which is enough.
    feed(a, 21'000'000, 0x4);  // not walking: dropped
    EXPECT_EQ(a.since[2], kMtqNever);
    a.arm(2, 3'000'000);
    feed(a, 22'000'000, 0x10);
    EXPECT_TRUE(feed(a, 24'000'000, 0x10).empty());
    EXPECT_EQ(feed(a, 25'000'000, 0x10).size(), 1u);
}

TEST(MotionAlarms, PedestrianAfterAVehicularPeriod) {
    // The two lengths lie either side of the least vehicular period, which itself qualifies.
    const struct {
        uint64_t vehicle;
        bool fires;
    } cases[] = {{10'000'000, false}, {10'000'001, true}};
    for (const auto& c : cases) {
        MtqAlarmTable a;
        a.arm(10, 0);
        uint64_t t = 50'000'000;
        feed(a, t, 0x1000);
        feed(a, t + c.vehicle / 2, 0x1000);
        // The first walking record ends the vehicular period.
        t += c.vehicle;
        feed(a, t, 0x10);
        // The walking record before this one closed the vehicular period and opened the pedestrian
        // one at the same time, a gap of 0, but only set since[10]. It takes this second record
        // for time to have passed.
        std::vector<MtqFiredAlarm> f = feed(a, t + 640'000, 0x10);
        EXPECT_EQ(!f.empty(), c.fires) << c.vehicle;
    }
}

TEST(MotionAlarms, GapsBetweenPeriods) {
    MtqEdgeTracker b;
    b.start = 5, b.end = 20;
    EXPECT_EQ(b.gapAfter(0, 3), 2u);
    EXPECT_EQ(b.gapAfter(0, 10), 0u) << "b overlaps the end of a";
    EXPECT_EQ(b.gapAfter(0, 25), kMtqNever) << "b ended before a did";
    EXPECT_EQ(b.gapAfter(4, 3), kMtqNever);
}

TEST(MotionAlarms, ElapsedSinceTheFirstRecordAndInvalidTriggers) {
    MtqAlarmTable a;
    // Trigger 9 holds from the first record whatever the mask, so the changing masks don't restart
    // it: 1.5 s at the second record, 2 s at the third.
    a.arm(9, 2'000'000);
    feed(a, 1'000'000, 0x2);
    EXPECT_TRUE(feed(a, 2'500'000, 0x4).empty());
    EXPECT_EQ(feed(a, 3'000'000, 0x10).size(), 1u);
    // 22 is one past the last index; both calls must leave the table as it is. Trigger 9 was
    // disarmed by firing, so every duration reads kMtqNever.
    a.clear(22);
    a.arm(22, 5);
    for (uint32_t k = 0; k < kMtqAlarmCount; ++k) EXPECT_EQ(a.duration[k], kMtqNever) << k;
    // Triggers that never hold.
    for (uint32_t k : {7u, 8u, 15u, 17u, 18u, 19u, 20u, 21u}) EXPECT_EQ(a.since[k], kMtqNever) << k;
}

}  // namespace
