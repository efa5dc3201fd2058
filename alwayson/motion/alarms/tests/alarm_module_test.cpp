// The motion alarms in "zma" on the kernel copy: armed by the set-alarm
// command, fed the motion state's records, one packet 5 when stillness
// has lasted (the host awake: its byte 1 says so and no wake is asked).
#include <gtest/gtest.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/alarms/alarm_module.h"
#include "alwayson/motion/service/tests/motion_fixture.h"

namespace {

using namespace motion_test;

class Alarms : public MotionZma {
protected:
    void SetUp() override {
        MotionZma::SetUp();
        prepare_ = [] { new MtqAlarmModule; };
    }
};

std::vector<uint8_t> state(uint64_t t, uint32_t mask) {
    std::vector<uint8_t> r(kMtqMotionStateBytes, 0);
    memcpy(&r[0], &t, 8);
    memcpy(&r[8], &mask, 4);
    memcpy(&r[24], &t, 8);
    return r;
}

TEST_F(Alarms, FiveSecondsOfStillnessSendOneAlarm) {
    start(8'000'000, [&](QelServiceTableEntry* zma) {
        std::vector<uint8_t> arm(16, 0);
        arm[0] = 3;
        const uint32_t trigger = 0;
        const uint64_t duration = 5'000'000;
        memcpy(&arm[4], &trigger, 4);
        memcpy(&arm[8], &duration, 8);
        EXPECT_EQ(motion(zma, arm), 0u);
        wait_us(10'000);
        for (int i = 0; i < 20; ++i) {
            std::vector<uint8_t> r = state(Qel_get_current_timestamp(), 0x1);
            mtq_channels::activityStream.publish(r.data());
            wait_us(320'000);
        }
    });
    std::vector<Packet> alarms = of_kind(5);
    ASSERT_EQ(alarms.size(), 1u);
    const std::vector<uint8_t>& p = alarms[0].bytes;
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(p[1], 1) << "the host is awake (endpoint state 2) in this fixture";
    uint32_t trigger;
    uint64_t elapsed;
    memcpy(&trigger, &p[4], 4);
    memcpy(&elapsed, &p[8], 8);
    EXPECT_EQ(trigger, 0u);
    EXPECT_GE(elapsed, 5'000'000u);
    EXPECT_LT(elapsed, 5'400'000u);
    EXPECT_TRUE(of_kind(8).empty()) << "an awake host is not woken";
}

}  // namespace
