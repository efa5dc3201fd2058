// The light sensor's calibration block and its arithmetic.
#include <gtest/gtest.h>

#include "alwayson/sensors/light/als_calibration.h"
#include "alwayson/sensors/light/tests/als_test_block.h"

namespace {

// Loads one valid block, then tries spoiled ones against the same object. A refusal returns
// 0xE00002BC and must leave the raw bytes and the derived fields as the valid load set them.
TEST(AlsCalibration, ABadBlockIsRefusedAndReplacesNothing) {
    AlsCalibration c;
    als_calibration_clear(&c);
    std::vector<uint8_t> good = als_test_block();
    ASSERT_EQ(als_calibration_load(&c, good.data(), good.size()), 0u);
    AlsCalibration before = c;
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        size_t length;
    };
    // In the two length cases byte 0 is already zero, so the length alone is wrong. The other
    // cases pass the right length, 193, and spoil a field.
    const Case cases[] = {
        {"one byte short", 0, 0, 192},
        {"one byte long", 0, 0, 194},
        {"four channels", 26, 4, 193},
        {"no reference time", 14, 0, 193},
        {"reference gain past the table", 22, 10, 193},
        {"a zero gain step", 68 + 7, 0, 193},
    };
    for (const Case& k : cases) {
        // The spoiled block carries 200, 60 and 30 instead of the valid block's 100, 50 and 20, so
        // a load that stored fields before refusing would show up in the checks below.
        std::vector<uint8_t> bad = als_test_block(200, 60, 30);
        // Padding to 194 bytes gives the over-long case real memory behind its length.
        bad.resize(194, 0);
        bad[k.at] = k.value;
        // The gain step is a 16-bit value, so both of its bytes must be cleared to make it zero.
        // The reference time below is treated the same way.
        if (k.at == 68 + 7) bad[k.at + 1] = 0;
        if (k.at == 14) bad[15] = 0;
        EXPECT_EQ(als_calibration_load(&c, bad.data(), k.length), 0xE00002BCu) << k.what;
        EXPECT_EQ(std::memcmp(c.raw, before.raw, sizeof c.raw), 0) << k.what;
        EXPECT_EQ(c.referenceMs, 100u) << k.what;
        EXPECT_EQ(c.shortIntervalMs, 50u) << k.what;
    }
    EXPECT_EQ(als_calibration_load(&c, nullptr, 193), 0xE00002BCu);
}

TEST(AlsCalibration, ALoadDerivesFactorsAndTheWakeInterval) {
    AlsCalibration c;
    als_calibration_clear(&c);
    for (float b : c.boost) EXPECT_EQ(b, 1.0f);  // uncalibrated: no boost
    EXPECT_FALSE(c.calibrated);
    std::vector<uint8_t> block = als_test_block(100, 40, 40);  // threshold not above the wake interval
    ASSERT_EQ(als_calibration_load(&c, block.data(), block.size()), 0u);
    EXPECT_TRUE(c.calibrated);
    EXPECT_EQ(c.wakeIntervalMs, 20u);
    EXPECT_FLOAT_EQ(c.boost[1], 4.0f);  // (1 + 700/100) / 2
    EXPECT_FLOAT_EQ(c.boost[2], 7.0f);
    // Nine steps of 2 multiply up to 512.
    EXPECT_FLOAT_EQ(c.gainFactor[3][9], 512.0f);
    EXPECT_FLOAT_EQ(c.fudge, 1.0f);
}

TEST(AlsCalibration, IntervalsMapToAtLeastOneIntegrationStep) {
    // One step lasts 2780 us and the register holds 256 minus the step count. 100000 / 2780 gives
    // 35 whole steps, so 256 - 35 = 0xDD. Intervals under one step still get one step (255), and
    // long ones stop at 255 steps (1).
    const std::pair<uint64_t, uint8_t> cases[] = {{0, 255},       {1, 255},    {2779, 255}, {2780, 255}, {5560, 254},
                                                  {100000, 0xDD}, {708900, 1}, {711679, 1}, {711680, 1}, {5000000, 1}};
    for (auto [interval, reg] : cases) EXPECT_EQ(als_integration_register(interval), reg) << interval;
    EXPECT_EQ(als_integration_us(1), 708900u);
    // Register 0 stands for 256 steps, 256 x 2780 = 711680 us, although the mapping above stops at
    // 1.
    EXPECT_EQ(als_integration_us(0), 711680u);
    EXPECT_EQ(als_integration_us(0xDD), 97300u);
}

TEST(AlsCalibration, CompensationScalesToTheReferenceAndLimits) {
    AlsCalibration c;
    als_calibration_clear(&c);
    std::vector<uint8_t> block = als_test_block();
    block[68] = uint8_t(int8_t(-4));                       // dark offset of channel 0
    block[68 + 25 + 1] = 0x00, block[68 + 25 + 2] = 0x02;  // +2.0 offset on channel 1
    ASSERT_EQ(als_calibration_load(&c, block.data(), block.size()), 0u);
    // Gain 6 (a quarter of the reference's), 70 steps (twice the reference's 35).
    const uint32_t raw[5] = {100, 100, 0, 100, 100};
    float v[5];
    // The gain is two doublings below the reference, so counts are multiplied by 4. The time is
    // twice the reference, so the result is halved: channel 0 gives (400 + 4) / 2 = 202.
    float lux = als_compensate(c, raw, 6, 256 - 70, v);
    EXPECT_FLOAT_EQ(v[0], (4 * 100 + 4) * 0.5f);
    EXPECT_FLOAT_EQ(v[1], (4 * 100 + 2) * 0.5f);
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    EXPECT_FLOAT_EQ(lux, v[0] + v[1] + v[2] + v[3] + v[4]);
    // At gain 4 the factor is 16 and a single step adds another 35, which takes the sum far past
    // the limit.
    const uint32_t bright[5] = {0x3FFFFF, 0x3FFFFF, 0x3FFFFF, 0x3FFFFF, 0x3FFFFF};
    EXPECT_EQ(als_compensate(c, bright, 4, 255, v), kAlsMaxLux);
    // The -1 shows that a failed call leaves the output untouched.
    float kelvin = -1;
    const float none[5] = {};
    EXPECT_FALSE(als_colour_temperature(c, none, &kelvin));
    EXPECT_EQ(kelvin, -1.0f);
}

}  // namespace
