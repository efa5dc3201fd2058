// The gyroscope streams on the kernel copy beside the board's motion chip.
#include <gtest/gtest.h>

#include "alwayson/motion/service/gyro_streams.h"
#include "alwayson/motion/service/tests/motion_fixture.h"

namespace {

using namespace motion_test;

TEST(MotionGyroInterval, TheNearestNominalIntervalAndItsDecimation) {
    struct Case {
        uint32_t period, selected, lower, upper, every;
        uint8_t passThrough;
    };
    const Case cases[] = {
        {5000, 5000, 3750, 7500, 4, 0},  // 200 Hz: every 4th
        {3800, 5000, 3750, 7500, 4, 0},  // nearest
        {3750, 5000, 3750, 7500, 4, 0},  // a tie goes to the larger
        {900, 1000, 0, 1125, 20, 0},        {20000, 20000, 15000, 65535, 1, 0},
        {28571, 20000, 15000, 65535, 1, 0}, {30000, 30000, 28571, 65535, 1, 1},  // slower: unfiltered
    };
    for (const Case& c : cases) {
        MtqGyroInterval i = mtq_gyro_interval(c.period);
        EXPECT_EQ(i.selected, c.selected) << c.period;
        EXPECT_EQ(i.lower, c.lower) << c.period;
        EXPECT_EQ(i.upper, c.upper) << c.period;
        EXPECT_EQ(i.every, c.every) << c.period;
        EXPECT_EQ(i.passThrough, c.passThrough) << c.period;
    }
}

// Both streams wanted: the full rate at 5 ms, the conditioner at 20 ms
// (the hub serves each client at its own rate), which it measures and
// keeps every filtered sample of; stopped, it reports its time and largest
// rate once (packet 38).
TEST_F(MotionZma, TheConditionerDecimatesWhatTheGyroscopeGivesAndReportsWhenItStops) {
    MtqGyroConditioner* conditioner = nullptr;
    prepare_ = [&] {
        conditioner = new MtqGyroConditioner;
        new MtqGyroFullRateStream;
    };
    std::vector<MtqGyroSample> full, conditioned;
    start(1'300'000, [&](QelServiceTableEntry*) {
        auto& f = *new MtqQueueClient<MtqGyroSample, kMtqGyroFullRing>(&mtq_channels::gyroFullRate,
                                                                       &mtq_channels::gyroFullRateBuffer);
        auto& c = *new MtqQueueClient<MtqGyroSample, kMtqGyroConditionedRing>(&mtq_channels::gyroConditioned,
                                                                              &mtq_channels::gyroConditionedBuffer);
        for (MtqDispatcherClient* client :
             {static_cast<MtqDispatcherClient*>(&f), static_cast<MtqDispatcherClient*>(&c)}) {
            client->setHandler([](void*, RunLoopEventSource*) -> uint32_t { return 0; }, nullptr);
            client->activate();
        }
        wait_us(500'000);
        f.skipBacklog();
        c.skipBacklog();
        wait_us(500'000);
        MtqGyroSample s;
        while (f.read(&s)) full.push_back(s);
        while (c.read(&s)) conditioned.push_back(s);
        f.deactivate();
        c.deactivate();
        wait_us(200'000);
    });
    ASSERT_GE(full.size(), 90u);
    ASSERT_GE(conditioned.size(), 20u);
    EXPECT_EQ(conditioner->core.interval.selected, 20000u);
    EXPECT_EQ(conditioner->core.interval.every, 1u);
    for (size_t i = 1; i < conditioned.size(); ++i)
        EXPECT_NEAR(double(conditioned[i].timestamp - conditioned[i - 1].timestamp), 20000, 300) << i;
    for (size_t i = 1; i < full.size(); ++i)
        EXPECT_NEAR(double(full[i].timestamp - full[i - 1].timestamp), 5000, 300) << i;
    std::vector<Packet> stopped = of_kind(38);
    ASSERT_EQ(stopped.size(), 1u);
    ASSERT_EQ(stopped[0].bytes.size(), 16u);
    uint64_t total;
    float largest;
    memcpy(&total, &stopped[0].bytes[1], 8);
    memcpy(&largest, &stopped[0].bytes[12], 4);
    EXPECT_NEAR(double(total), 1e6, 1.5e5);
    EXPECT_GE(largest, 0.0f);
}

}  // namespace
