// Optical-stabilisation fusion in "zma" on the kernel copy beside the
// board's motion chip: the camera link's property 212 starts it, and the
// two camera rings get their 94-byte records at the gyroscope's rate and
// every 5 ms.
#include <gtest/gtest.h>

#include "alwayson/motion/ois/ois_object.h"
#include "alwayson/motion/service/tests/motion_fixture.h"

namespace {

using namespace motion_test;

// A camera ring of the test's own: it keeps the records it is asked to send.
class Ring : public QelService {
public:
    uint32_t request(uint32_t id, const void* in, uint64_t inLength, uint64_t, void*) override {
        if (id == 0 && inLength == kMtqOisRecordBytes) {
            MtqOisRecord r;
            memcpy(&r, in, sizeof r);
            records.push_back(r);
        }
        return 0;
    }
    std::vector<MtqOisRecord> records;
};

class Ois : public MotionZma {
protected:
    void SetUp() override {
        MotionZma::SetUp();
        full_ = new Ring;
        stabilised_ = new Ring;
        extraRows_.push_back(qel_row("vaskel_full_rate", 0, full_));
        extraRows_.push_back(qel_row("vaskel", 0, stabilised_));
        prepare_ = [] { new MtqQelSensorFusionOIS; };
    }
    Ring* full_ = nullptr;
    Ring* stabilised_ = nullptr;
};

TEST_F(Ois, TheCameraRingsGetRecordsAtTheGyroscopesRate) {
    size_t beforeBias = 0;
    start(600'000, [&](QelServiceTableEntry* zma) {
        const uint32_t on = 1;
        EXPECT_EQ(Qel_service_set_property(zma, 212, &on, 4, 0), 0u);
        wait_us(50'000);
        beforeBias = full_->records.size();
        MtqBiasRecord bias = {};
        bias.ready = 1;
        mtq_channels::gyroBias.publish(&bias);
        wait_us(500'000);
    });
    EXPECT_EQ(beforeBias, 0u) << "no records before the first bias";
    const size_t n = full_->records.size(), m = stabilised_->records.size();
    ASSERT_GT(n, 2u);
    // Every gyroscope sample at the chip's nearest period to 1 ms (800 Hz
    // on this board); the stabilisation ring every 5000 us.
    const uint64_t period = full_->records[1].time - full_->records[0].time;
    EXPECT_TRUE(period == 1000 || period == 1250) << period;
    EXPECT_GE(double(n), 500'000.0 / double(period) - 5);
    EXPECT_NEAR(double(m), double(n) * double(period) / 5000, 3.0);
    for (size_t i = 1; i < n; ++i) {
        EXPECT_EQ(full_->records[i].size, 94);
        EXPECT_EQ(full_->records[i].flags & 2, 2);
        EXPECT_EQ(full_->records[i].time - full_->records[i - 1].time, period) << i;
    }
    EXPECT_EQ(stabilised_->records.back().flags & 2, 0) << "one stabilised record per five";
}

}  // namespace
