// The pressure source and the magnetometer sample source against sensor
// services of the test's own: the rate follows the consumers and the
// activity, samples are compensated, and the field statistics are reported.
#include <algorithm>

#include "alwayson/motion/core/magnetometer_source.h"
#include "alwayson/motion/service/pressure_source.h"
#include "alwayson/motion/service/tests/motion_fixture.h"

namespace {

using namespace motion_test;

// A sensor found by its usage pair: it keeps every property set with its
// client and answers its part name and property 22.
class FakeSensor : public QelService {
public:
    // The name pointer is kept, not copied, so it must outlive the sensor; the tests pass string
    // literals.
    FakeSensor(uint32_t page, uint32_t usage, const char* name) : page_(page), usage_(usage), name_(name) {}
    uint32_t matches(uint32_t page, uint32_t usage) override { return page == page_ && usage == usage_; }
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override {
        uint32_t v = 0;
        // Takes at most four bytes; a shorter value fills the low bytes of v on a little-endian
        // machine and the rest stays zero.
        memcpy(&v, data, length < 4 ? length : 4);
        sets.push_back({id, v});
        if (id == 22) batch_ = v;
        return 0;
    }
    // Property 16 answers the name with its terminating zero, so "BMP284" needs 7 bytes of room.
    // Everything else but property 22 is refused, and refuseBatch refuses that too, before out is
    // written.
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t) override {
        if (id == 16) {
            size_t n = strlen(name_) + 1;
            if (length->capacity < n) return kQelNoSpace;
            memcpy(out, name_, n);
            length->produced = n;
            return 0;
        }
        if (id != 22 || refuseBatch || length->capacity < 4) return kQelUnsupported;
        memcpy(out, &batch_, 4);
        length->produced = 4;
        return 0;
    }
    // The report intervals asked for, in order.
    std::vector<uint32_t> intervals() const {
        std::vector<uint32_t> out;
        for (auto [id, v] : sets)
            if (id == 0) out.push_back(v);
        return out;
    }
    std::vector<std::pair<uint32_t, uint32_t>> sets;
    bool refuseBatch = false;

private:
    uint32_t page_, usage_;
    const char* name_;
    uint32_t batch_ = 0;
};

// The activity record the rate decision reads: code at 8, time at 24.
std::vector<uint8_t> activity(uint32_t code, uint64_t t) {
    std::vector<uint8_t> a(120, 0);
    memcpy(&a[8], &code, 4);
    memcpy(&a[24], &t, 8);
    return a;
}

// Registers a fake pressure sensor and has the fixture build the source under test. Each test
// calls with() before start(), and picks the part name because it decides how the source treats
// the rate.
class MotionPressure : public MotionZma {
protected:
    void with(const char* name) {
        sensor_ = new FakeSensor(0x20, 0x31, name);
        extraRows_.push_back(qel_row("pressure", 0, sensor_));
        static MtqPressureSource** source;
        // Assigned apart from the declaration because a static initializer runs only once, while
        // each test has a new fixture object. The lambda captures nothing and reaches source_
        // through this pointer.
        source = &source_;
        prepare_ = [] { *source = new MtqPressureSource(&mtq_channels::activity, &g_bias); };
    }
    // The pause lets the source act on one record before the next is published or the intervals
    // are read.
    static void publish(const std::vector<uint8_t>& a) {
        mtq_channels::activity.publish(a.data());
        ZIV_scheduler_pause(1000);
    }
    static inline MtqDispatcher g_bias;
    FakeSensor* sensor_ = nullptr;
    MtqPressureSource* source_ = nullptr;
};

// A reader of the first pressure stream. Its handler leaves the samples in the ring, so a test can
// collect them later with client.read().
struct Consumer {
    MtqQueueClient<MtqPressureSample, kMtqPressureRing> client{&mtq_channels::pressureA,
                                                               &mtq_channels::pressureABuffer};
    Consumer() {
        client.setHandler([](void*, RunLoopEventSource*) -> uint32_t { return 0; }, nullptr);
    }
};

TEST_F(MotionPressure, TheFirstConsumerStartsTheSensorFastAndStillnessSlowsIt) {
    with("BMP284");
    std::vector<uint32_t> before, fast, slow, refast;
    start(100000, [&](QelServiceTableEntry*) {
        before = sensor_->intervals();
        Consumer& c = *new Consumer;  // linked for good
        c.client.activate();
        ZIV_scheduler_pause(1000);
        fast = sensor_->intervals();
        publish(activity(1, 10000000));  // still: the wait starts
        publish(activity(1, 13000000));
        publish(activity(0x20, 14000000));  // moving: the wait starts again
        publish(activity(2, 18000000));
        publish(activity(2, 19000001));  // 5 s still, not more
        publish(activity(2, 19000002));
        slow = sensor_->intervals();
        publish(activity(0x100, 19500000));  // any of 0x303 holds the slow rate
        publish(activity(0x20, 20000000));
        publish(activity(0x20, 21500000));
        refast = sensor_->intervals();
        publish(activity(0x20, 21500001));  // 2 s without them
        // Only the last interval is added, so the expected list of three also proves that the
        // snapshot at 21500000, exactly 2 s after the record at 19500000, still had two entries.
        refast.push_back(sensor_->intervals().back());
        c.client.deactivate();
        ZIV_scheduler_pause(1000);
    });
    EXPECT_TRUE(before.empty());  // nobody asked: the sensor is not started
    EXPECT_EQ(fast, (std::vector<uint32_t>{40000}));
    EXPECT_EQ(slow, (std::vector<uint32_t>{40000, 1000000}));
    EXPECT_EQ(refast, (std::vector<uint32_t>{40000, 1000000, 40000}));  // not at 2 s, just after
    EXPECT_EQ(sensor_->intervals().back(), 0u);
    EXPECT_EQ(source_->rateState(), MtqPressureSource::kOff);
}

TEST_F(MotionPressure, SamplesBeforeAnyBiasAreTheRawPressureScaled) {
    with("BMP284");
    std::vector<MtqPressureSample> a;
    size_t b = 0;
    start(50000, [&](QelServiceTableEntry*) {
        Consumer& c = *new Consumer;  // linked for good
        c.client.activate();
        // Not activated and given no handler: the ring is read directly, and the test expects the
        // type 213 record in it.
        auto& streamB = *new MtqQueueClient<MtqPressureSample, kMtqPressureRing>(&mtq_channels::pressureB,
                                                                                 &mtq_channels::pressureBBuffer);
        QelServiceTableEntry* row = nullptr;
        Qel_service_find(0x20, 0x31, &row);
        // Pressure sits at byte 2 and temperature at byte 6, both 32-bit, so a whole record takes
        // 10 bytes and 9 are one too few.
        uint8_t payload[10] = {};
        int32_t raw = 6553600, temperature = 25 << 16;
        memcpy(payload + 2, &raw, 4);
        memcpy(payload + 6, &temperature, 4);
        Qel_service_send_data(row, 196, 0, 1234, payload, sizeof payload);
        Qel_service_send_data(row, 213, 0, 1235, payload, sizeof payload);
        Qel_service_send_data(row, 195, 0, 1236, payload, sizeof payload);  // not a pressure record
        Qel_service_send_data(row, 196, 0, 1237, payload, 9);               // too short
        MtqPressureSample s;
        while (c.client.read(&s)) a.push_back(s);
        while (streamB.read(&s)) ++b;
    });
    ASSERT_EQ(a.size(), 1u);
    // 6553600 is 100 in 16.16 and the factor is about 1000 / 65536, so the result is about 100000.
    // The comparison is exact, so the source has to arrive at the very same float.
    EXPECT_EQ(a[0].pressure, 6553600 * 0.015258789f);
    EXPECT_EQ(a[0].temperature, 25.0f);
    EXPECT_EQ(a[0].timestamp, 1234u);
    EXPECT_EQ(b, 1u);
}

TEST_F(MotionPressure, ThePartNamedBoschRq9KeepsItsRateUnlessAlwaysOnIsConfigured) {
    with("Bosch-Rq9 rev 2");
    std::vector<uint32_t> kept, toggled;
    start(100000, [&](QelServiceTableEntry* zma) {
        Consumer& c = *new Consumer;  // linked for good
        c.client.activate();
        ZIV_scheduler_pause(1000);
        publish(activity(1, 10000000));
        // 65 s of stillness, far over the 5 s that slow the other part, and still one interval.
        publish(activity(1, 75000000));
        kept = sensor_->intervals();
        std::vector<uint8_t> configure(kMtqConfigBytes, 0);
        configure[0] = 6;
        configure[47] = 1;  // the always-on pressure sensor: a 60 s hold
        motion(zma, configure);
        ZIV_scheduler_pause(5000);
        // The hold counts from this record, not from the stillness at 10 s: 139000000 is 59 s
        // later and keeps the fast rate, 140000001 is just over 60 s and slows it.
        publish(activity(1, 80000000));
        publish(activity(1, 139000000));
        toggled = sensor_->intervals();
        publish(activity(1, 140000001));
        toggled.push_back(sensor_->intervals().back());
    });
    // Stays false although the rate was slowed: the configuration permits that without changing
    // what the part name decided.
    EXPECT_FALSE(source_->togglingAllowed());
    EXPECT_EQ(kept, (std::vector<uint32_t>{40000}));
    EXPECT_EQ(toggled, (std::vector<uint32_t>{40000, 1000000}));
}

TEST_F(MotionPressure, ABatchIntervalTheSensorWillNotAnswerIsLoggedAndReadAsZero) {
    with("BMP284");
    sensor_->refuseBatch = true;
    start(100000, [&](QelServiceTableEntry* zma) {
        motion(zma, configure({{10, 1}}));  // log level 1: the drain sends
        wait_us(10000);
        Consumer& c = *new Consumer;  // linked for good
        c.client.activate();
        wait_us(10000);
    });
    std::vector<LogRecord> log = decoded_log();
    // Records are found by their format text, so rewording either message in the source breaks
    // this test.
    auto failed = std::find_if(log.begin(), log.end(), [](const LogRecord& r) {
        return r.format == "Qel_service_get_property(%llx, %d, ...) = %d.";
    });
    ASSERT_NE(failed, log.end());
    // The format has three conversions but the record four arguments: the 64-bit %llx value takes
    // the first two, then come the property and the status.
    ASSERT_EQ(failed->args.size(), 4u);
    EXPECT_EQ(failed->args[2], 22u);
    EXPECT_EQ(failed->args[3], kQelUnsupported);
    auto toggled = std::find_if(log.begin(), log.end(),
                                [](const LogRecord& r) { return r.format.rfind("togglePressureRate,", 0) == 0; });
    ASSERT_NE(toggled, log.end());
    EXPECT_EQ(toggled->args[0], 40000u);
    // The refusing sensor writes nothing to the answer, so this zero comes from the source.
    EXPECT_EQ(toggled->args[2], 0u);  // the interval returned
}

class MotionMagnetometer : public MotionZma {
protected:
    void SetUp() override {
        MotionZma::SetUp();
        sensor_ = new FakeSensor(0xFF00, 10, "compass");
        extraRows_.push_back(qel_row("compass", 0, sensor_));
        static MtqMagnetometerSource** source;
        source = &source_;
        prepare_ = [] { *source = new MtqMagnetometerSource; };
    }
    // Lays the axes out as axis_record_payload() does, at bytes 6, 10 and 14, with sequence, index
    // and extra left zero.
    static std::vector<uint8_t> field(int32_t x, int32_t y, int32_t z) {
        std::vector<uint8_t> p(22, 0);
        memcpy(&p[6], &x, 4);
        memcpy(&p[10], &y, 4);
        memcpy(&p[14], &z, 4);
        return p;
    }
    FakeSensor* sensor_ = nullptr;
    MtqMagnetometerSource* source_ = nullptr;
};

TEST_F(MotionMagnetometer, TheFieldStatisticsGoToTheHostEvery180000Samples) {
    size_t samples = 0;
    start(200000000, [&](QelServiceTableEntry*) {
        QelServiceTableEntry* row = nullptr;
        Qel_service_find(0xFF00, 10, &row);
        auto& c = *new MtqQueueClient<MtqFieldSample, kMtqFieldRing>(&mtq_channels::magnetometer,
                                                                     &mtq_channels::magnetometerBuffer);
        c.setHandler([](void*, RunLoopEventSource*) -> uint32_t { return 0; }, nullptr);
        // With a single non-zero axis the field strength is a whole number, 50 or 20, which allows
        // the exact float comparisons below.
        std::vector<uint8_t> big = field(0, 50 << 16, 0), small = field(0, 0, 20 << 16);
        Qel_service_send_data(row, 194, 0, 1, big.data(), 22);  // not a field record
        // One sample short of 180000, with a single strong one at i = 5. The ring is emptied
        // before the last sample, which completes the count and sends the report.
        for (int i = 0; i < 179999; ++i) Qel_service_send_data(row, 195, 0, i, (i == 5 ? big : small).data(), 22);
        MtqFieldSample s;
        while (c.read(&s)) ++samples;
        Qel_service_send_data(row, 195, 0, 2, small.data(), 22);
    });
    // Unlike the pressure sensor, this one is started although no consumer was activated.
    EXPECT_EQ(sensor_->intervals(), (std::vector<uint32_t>{10000}));
    EXPECT_EQ(samples, 128u);  // the ring's newest
    std::vector<Packet> stats = of_kind(31);
    ASSERT_EQ(stats.size(), 1u);
    ASSERT_EQ(stats[0].bytes.size(), 12u);
    float largest, smallest;
    memcpy(&largest, &stats[0].bytes[4], 4);
    memcpy(&smallest, &stats[0].bytes[8], 4);
    EXPECT_EQ(largest, 50.0f);
    EXPECT_EQ(smallest, 20.0f);
    EXPECT_EQ(stats[0].bytes[1] | stats[0].bytes[2] | stats[0].bytes[3], 0);
}

}  // namespace
