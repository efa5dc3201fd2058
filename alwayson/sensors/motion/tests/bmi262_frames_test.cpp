#include "alwayson/sensors/motion/bmi262_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

TEST(Bmi262Frames, DecodesTheFieldsOfAFrame) {
    uint8_t f[kBmi262FrameBytes] = {0x84, 0x37, 0,    0,    0,    0,
                                    0x00, 0x02,                           // temperature +512 counts: 26 degrees
                                    0x00, 0x10, 0xFF, 0xFF, 0x34, 0x12,   // accel 4096, -1, 0x1234
                                    0x01, 0x00, 0x00, 0x80, 0x02, 0x00};  // gyro 1, -32768, 2
    Bmi262Frame d = bmi262_decode_frame(f);
    EXPECT_FALSE(d.skip);
    EXPECT_FALSE(d.invalidHeader);
    EXPECT_TRUE(d.temperatureValid && d.accelValid && d.gyroValid);
    EXPECT_EQ(d.rateTag, 3);
    EXPECT_EQ(d.temperature, 26 * 65536);
    EXPECT_EQ(d.accel[0], 4096);
    EXPECT_EQ(d.accel[1], -1);
    EXPECT_EQ(d.accel[2], 0x1234);
    EXPECT_EQ(d.gyro[1], -32768);
    f[1] = 0x60;  // tags 5-7 read as 0
    EXPECT_EQ(bmi262_decode_frame(f).rateTag, 0);
}

TEST(Bmi262Frames, InvalidMarkersAndFrameTimes) {
    uint8_t f[kBmi262FrameBytes] = {127, 127};
    EXPECT_TRUE(bmi262_decode_frame(f).skip);
    f[1] = 2;
    Bmi262Frame d = bmi262_decode_frame(f);
    EXPECT_FALSE(d.skip);
    EXPECT_TRUE(d.invalidHeader);
    EXPECT_TRUE(d.accelValid);
    const uint64_t T = 100000;
    const uint64_t expected[4] = {T - 7500, T - 5000, T - 2500, T};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(bmi262_frame_time(T, k, 4, 2500), expected[k]);
    EXPECT_EQ(bmi262_frame_time(1000, 0, 4, 2500), 0u);  // never before time 0
}

// A burst takes the oldest frames held: it is stamped against what the
// chip held (15 held, 12 read), or against what it brought when a frame
// came after the count (a frame to skip ends what it brought).
TEST(Bmi262Frames, ABurstIsStampedAgainstTheFramesHeld) {
    struct Case {
        uint32_t read, real, counted, frames, held;
    } cases[] = {{12, 12, 15, 12, 15}, {12, 10, 10, 10, 10}, {12, 11, 10, 11, 11}, {12, 0, 0, 0, 0}, {3, 3, 3, 3, 3}};
    for (const Case& c : cases) {
        uint8_t burst[12 * kBmi262FrameBytes];
        for (uint32_t k = 0; k < 12; ++k) {
            burst[k * kBmi262FrameBytes] = k < c.real ? 0x84 : 127;
            burst[k * kBmi262FrameBytes + 1] = k < c.real ? 0x17 : 127;
        }
        Bmi262Burst b = bmi262_burst(burst, c.read, c.counted);
        EXPECT_EQ(b.frames, c.frames) << c.real << " of " << c.counted;
        EXPECT_EQ(b.held, c.held) << c.real << " of " << c.counted;
    }
    // The 12 read of 15 held, 2.5 ms apart: the newest read is three
    // periods before the completion, and the next burst's first follows it.
    EXPECT_EQ(bmi262_frame_time(100000, 11, 15, 2500), 92500u);
    EXPECT_EQ(bmi262_frame_time(150000, 0, 23, 2500), 95000u);
}

// Random FIFO contents: every frame decodes from its own 20 bytes (the
// sanitizer build checks the reads) into values its fields can hold.
TEST(Bmi262Fuzz, AnyFifoContentsDecodeWithinRange) {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    int seeds = n ? std::atoi(n) : 200;
    std::mt19937 g(262);
    for (int seed = 0; seed < seeds; ++seed) {
        uint8_t fifo[32 * kBmi262FrameBytes];
        for (auto& b : fifo) b = uint8_t(g());
        for (uint32_t k = 0; k < 32; ++k) {
            Bmi262Frame d = bmi262_decode_frame(fifo + k * kBmi262FrameBytes);
            ASSERT_LT(d.rateTag, 5);
            ASSERT_GE(d.temperature, 25 * 65536 - 64 * 65536);
            ASSERT_LE(d.temperature, 25 * 65536 + 64 * 65536);
            uint64_t completion = g();
            ASSERT_LE(bmi262_frame_time(completion, k, 32, g() % 20001), completion);
        }
    }
}

TEST(Bmi262Frames, TheWatermarkIsTheLatencyInFramesFrom1To32) {
    struct Case {
        uint32_t chip, latency, frames;
    };
    const Case cases[] = {{5000, 50000, 10}, {5000, 1280000, 32}, {5000, 3000, 1}, {5000, 0, 32}, {1250, 1250, 1}};
    for (const Case& c : cases) EXPECT_EQ(bmi262_watermark(c.chip, c.latency), c.frames) << c.latency;
}

TEST(Bmi262Frames, DecimationCodesOfTheFactors) {
    const uint32_t factors[] = {2, 4, 8, 16}, codes[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bmi262_decimation_code(factors[i]), codes[i]) << factors[i];
}

}  // namespace
