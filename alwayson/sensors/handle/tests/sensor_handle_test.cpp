/*
 * Drives the handle's rate and delivery decisions with hand-picked microsecond times, so no clock
 * or hardware is involved. The fixture plays the sensor: a request goes into the mux, the handle
 * works out the new demand, and a changed period is reported back to it. Samples then go through
 * dispatch, whose sink notes the sample time under each client reached. The last test works on a
 * mux directly, without a handle.
 */
#include "alwayson/sensors/handle/sensor_handle.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// The mux is declared before the handle because the handle keeps a reference to it.
struct Fixture {
    SensorMuxStorage<> mux;
    SensorHandle handle{mux};
    uint32_t period = 0;
    std::map<uint64_t, std::vector<uint64_t>> received;  // client -> sample times
    uint64_t now = 0;

    // What the sensor does with a request: store it, follow the fastest.
    uint32_t enable(uint64_t client, uint32_t interval) {
        // The old period is passed here, as the new demand is known only once the request is
        // stored. A refusal returns before the period is touched.
        uint32_t r = handle.setClientInterval(interval, client, period);
        if (r) return r;
        uint32_t want = handle.currentInterval();
        if (want != period) period = want, handle.sensorPeriodChanged(period);
        return 0;
    }
    void sample(uint64_t t, uint32_t flags = 0) {
        // The sink receives only the context and the client, so the sample time travels in the
        // fixture.
        now = t;
        handle.dispatch(
            t, 0, flags,
            [](void* c, uint64_t client) {
                auto* f = static_cast<Fixture*>(c);
                f->received[client].push_back(f->now);
            },
            this);
    }
    // Both ends are included. The period must be non-zero, or the loop would not advance.
    void run(uint64_t from, uint64_t to) {
        for (uint64_t t = from; t <= to; t += period) sample(t);
    }
};

TEST(SensorHandle, TwoClientsAreServedAtTheirOwnRatesAndTheSlowerKeepsItsPhase) {
    Fixture f;
    ASSERT_EQ(f.enable(1, 10000), 0u);
    ASSERT_EQ(f.enable(2, 40000), 0u);
    EXPECT_EQ(f.period, 10000u);
    f.run(10000, 80000);
    EXPECT_EQ(f.received[1].size(), 8u);
    EXPECT_EQ(f.received[2], (std::vector<uint64_t>{10000, 50000}));  // every fourth sample

    ASSERT_EQ(f.enable(1, 0), 0u);  // the fast client leaves
    EXPECT_EQ(f.period, 40000u);
    // Client 2 was last served at 50000, so 90000 is exactly one 40000 interval later: the period
    // change kept its phase.
    f.run(90000, 170000);
    EXPECT_EQ(f.received[2], (std::vector<uint64_t>{10000, 50000, 90000, 130000, 170000}));
    EXPECT_EQ(f.received[1].size(), 8u);
}

TEST(SensorHandle, ASampleBeforeEveryDueTimeReachesNobodyUnlessForced) {
    Fixture f;
    f.enable(1, 20000);
    f.sample(10000);
    f.sample(15000);  // due again only after 10000 + 20000 - 10000
    EXPECT_EQ(f.received[1].size(), 1u);
    f.sample(16000, kDeliverForced);  // forced: delivered, due time kept
    EXPECT_EQ(f.received[1].size(), 2u);
    // The due time is still 20000. Had the forced sample moved it to 16000 + 20000 - 10000 =
    // 26000, this one would be missed.
    f.sample(21000);
    EXPECT_EQ(f.received[1].size(), 3u);
}

TEST(SensorHandle, UndecimatedEveryClientGetsTheSamplesOfTheFastestDueOne) {
    Fixture f;
    f.enable(1, 10000);
    f.enable(2, 40000);
    f.handle.flags = 0;  // decimation off
    for (uint64_t t : {10000, 12000, 15000, 20000}) f.sample(t);
    // 12000 lies before both due times (15000, 45000): nobody gets it;
    // 15000 is client 1's due time itself.
    EXPECT_EQ(f.received[1], (std::vector<uint64_t>{10000, 15000, 20000}));
    // Client 2 gets 15000 although its own due time is 45000: with decimation off, one due client
    // opens the sample to all.
    EXPECT_EQ(f.received[2], (std::vector<uint64_t>{10000, 15000, 20000}));
}

TEST(SensorHandle, ANinthClientIsRefusedAndNothingChanges) {
    Fixture f;
    for (uint64_t c = 1; c <= 8; ++c) ASSERT_EQ(f.enable(c, 10000 * uint32_t(c)), 0u);
    // Had the request been stored, the period would have dropped to 1000.
    EXPECT_EQ(f.enable(9, 1000), kSensorMuxFull);
    EXPECT_EQ(f.period, 10000u);
    EXPECT_EQ(f.mux.find(9), nullptr);
    EXPECT_EQ(f.handle.setClientProperty(kMuxLatency, 5, 9), kSensorMuxFull);
    // A known client still changes its request.
    EXPECT_EQ(f.enable(1, 5000), 0u);
    EXPECT_EQ(f.period, 5000u);
}

TEST(SensorHandle, LatencyAndModesShapeTheRequest) {
    Fixture f;
    f.enable(1, 10000);
    f.enable(2, 40000);
    EXPECT_EQ(f.handle.fastestLatency(), 10000u);  // no latency: the fastest interval
    f.handle.setClientProperty(kMuxLatency, 100000, 2);
    f.handle.setClientProperty(kMuxLatency, 5000, 1);
    // Client 1 gives max(10000, 5000) = 10000 and client 2 max(40000, 100000) = 100000; the
    // smaller wins.
    EXPECT_EQ(f.handle.fastestLatency(), 10000u);  // max(interval, latency) of client 1
    f.handle.mode = kHandleOneClient;
    f.handle.watchedClient = 2;
    EXPECT_EQ(f.handle.currentInterval(), 40000u);
    f.handle.mode = kHandleOff;
    EXPECT_EQ(f.handle.currentInterval(), 0u);
    // Off mode only hides the demand: the stored requests remain in the mux.
    EXPECT_EQ(f.mux.minimumOverClients(kMuxLatency, false), 5000u);
}

TEST(SensorMux, MotionSlotsKeepTheirOwnPropertiesAndIgnoreOthers) {
    SensorMuxStorage<MotionMuxSlot> mux;
    ASSERT_EQ(mux.setForClient(kMuxMotionThreshold, 77, 5), 0u);
    mux.setForClient(999, 1, 5);
    EXPECT_EQ(mux.getForClient(kMuxMotionThreshold, 5), 77u);
    EXPECT_EQ(mux.getForClient(999, 5), 0u);
    EXPECT_EQ(mux.setForClient(kMuxInterval, 1, 0), 0u);  // client 0 changes nothing
    EXPECT_EQ(mux.minimumOverClients(kMuxInterval, false), 0u);
}

}  // namespace
