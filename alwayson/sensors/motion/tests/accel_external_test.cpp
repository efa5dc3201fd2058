// The accelerometer's external clients: sixteen host buffers are taken, a
// seventeenth is refused without changing the table, and a removed one
// makes room again; a control names one of them.
#include <gtest/gtest.h>

#include "alwayson/sensors/motion/bmi262.h"
#include "testing/harness.h"

namespace {

TEST(AccelExternalClients, ASeventeenthIsRefusedAndARemovalMakesRoom) {
    ziv_test::KernelHarness h;
    uint32_t statuses[17] = {}, again = 0, count16 = 0, countAfter = 0, ofTable = 1, removed = 0, none = 0;
    h.run_as_thread(
        [&] {
            static Bmi262 chip;
            static AccelSensor accel(&chip);
            static QelHostBuffer buffers[17];
            for (int i = 0; i < 17; ++i) {
                buffers[i] = QelHostBuffer{nullptr, uint64_t(i + 1), 1, nullptr, nullptr};
                statuses[i] = accel.addBuffer(&buffers[i]);
            }
            count16 = accel.externalClients();
            ofTable = accel.control("x", nullptr, 0, &buffers[2]);
            accel.removeBuffer(&buffers[3]);
            removed = accel.control("x", nullptr, 0, &buffers[3]);
            none = accel.control("x", nullptr, 0, nullptr);
            again = accel.addBuffer(&buffers[16]);
            countAfter = accel.externalClients();
        },
        10000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(statuses[i], 0u) << i;
    EXPECT_EQ(statuses[16], 0xE00002BEu);
    EXPECT_EQ(count16, 16u);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(countAfter, 16u);
    EXPECT_EQ(ofTable, 0u);
    EXPECT_EQ(removed, 0xE00002F0u);
    EXPECT_EQ(none, 0xE00002F0u);
}

}  // namespace
