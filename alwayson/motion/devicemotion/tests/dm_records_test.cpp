// Device motion's records, answers and field consistency (plain code).
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "alwayson/motion/devicemotion/dm_records.h"
#include "alwayson/motion/devicemotion/dm_shared_state.h"

namespace {

// Copies byte by byte because some fields are unaligned, such as the 16-bit status at offset 1 of
// a type-3 record.
template <typename T>
T at(const uint8_t* r, size_t offset) {
    T v;
    memcpy(&v, r + offset, sizeof v);
    return v;
}

TEST(MotionDMRecords, DecimationKeepsItsFullWidth) {
    // Anything below two 5000 µs periods, zero included, gives 1. The 1'280'000 case needs 256,
    // one more than a byte can hold, so a narrowed result would come back as 0.
    const struct {
        uint32_t interval, decimation;
    } cases[] = {{0, 1},           {4999, 1},        {5000, 1},
                 {10000, 2},       {20000, 4},       {1'275'000, 255},
                 {1'280'000, 256}, {2'000'000, 400}, {3'600'000'000u, 720'000}};
    for (const auto& c : cases) {
        EXPECT_EQ(mtqdm::decimation(c.interval), c.decimation) << c.interval;
        // Property 0 answers the interval in force back.
        if (c.interval >= 5000) {
            EXPECT_EQ(mtqdm::decimation(c.interval) * 5000, c.interval - c.interval % 5000);
        }
    }
}

TEST(MotionDMRecords, TheStatusStringSpellsBitsThenTheFastPathCount) {
    char s[kMtqDMStatusStringBytes];
    // 0x0105 has bits 0, 2 and 8 set, and the string starts with the lowest bit, so the ones stand
    // at positions 0, 2 and 8. The count is padded to two digits.
    mtqdm::statusString(0x0105, 12, s);
    EXPECT_EQ(s[0], 2);
    EXPECT_EQ(std::string(s + 1, 16), "1010000010000000");
    EXPECT_EQ(std::string(s + 17, 3), "-12");
    EXPECT_EQ(s[20], 0);
    mtqdm::statusString(0, 0, s);
    EXPECT_EQ(std::string(s + 17, 3), "-00");
}

TEST(MotionDMRecords, RecordLayouts) {
    MtqDMAttitude a = {{0.1f, 0.2f, 0.3f, 0.9f}, {1, 2, 3}, {4, 5, 6}};
    // The values differ from field to field, so a swapped or shifted field shows up in the offsets
    // checked below.
    MtqDMNorth n = {5, 0.75f, {10, 20, 30}, 45.0f, 3.0f, {7, 8, 9}};
    uint8_t r2[kMtqDMRecord2Bytes];
    mtqdm::record2(0x2104, a, n, r2);
    EXPECT_EQ(r2[0], 2);
    EXPECT_EQ(r2[1], 5);
    EXPECT_EQ(at<uint16_t>(r2, 2), 0x2104);
    for (int i = 4; i < 12; ++i) EXPECT_EQ(r2[i], 0) << i;
    EXPECT_EQ(at<float>(r2, 12), 0.75f);
    EXPECT_EQ(at<float>(r2, 16), 10.0f);
    EXPECT_EQ(at<float>(r2, 28), 0.1f);
    EXPECT_EQ(at<float>(r2, 40), 0.9f);
    EXPECT_EQ(at<float>(r2, 44), 1.0f);
    EXPECT_EQ(at<float>(r2, 56), 4.0f);
    EXPECT_EQ(at<float>(r2, 68), 45.0f);
    EXPECT_EQ(at<float>(r2, 72), 3.0f);
    EXPECT_EQ(at<float>(r2, 84), 9.0f);
    uint8_t r3[kMtqDMRecord3Bytes];
    mtqdm::record3(0x0104, a, r3);
    EXPECT_EQ(r3[0], 3);
    // The status directly follows the type byte here, while a type-2 record has the calibration
    // kind in between. The attitude floats keep their order but start at 12 instead of 28.
    EXPECT_EQ(at<uint16_t>(r3, 1), 0x0104);
    EXPECT_EQ(r3[3], 0);
    EXPECT_EQ(at<float>(r3, 12), 0.1f);
    EXPECT_EQ(at<float>(r3, 28), 1.0f);
    EXPECT_EQ(at<float>(r3, 48), 6.0f);
    uint8_t d[kMtqDMDescriptorBytes];
    mtqdm::descriptor(8, d);
    EXPECT_EQ(d[4], 8);
    EXPECT_EQ(d[17], 0x58);  // 88-byte reports for every instance
}

// Calibrated [I/45 | 0]: a 45 µT field reads 1.
void unit45(float t[12]) {
    memset(t, 0, 12 * sizeof(float));
    t[0] = t[4] = t[8] = 1.0f / 45.0f;
}

TEST(MotionDMFieldConsistency, AZeroFieldChangesNothing) {
    MtqFieldConsistency c;
    float t[12];
    unit45(t);
    MtqVec3 f;
    // A value the step never writes, so finding it again proves that the refused sample left the
    // output alone.
    uint8_t trusted = 7;
    EXPECT_FALSE(c.step({0, 0, 0}, 1000, t, 0.7f, 5, 1.0f, &f, &trusted));
    EXPECT_EQ(trusted, 7);
    EXPECT_FLOAT_EQ(c.threshold, 0.1f);
}

TEST(MotionDMFieldConsistency, AFieldThatJumpsIsUntrustedOnlyUnderAGoodRefinedCalibration) {
    const struct {
        float quality;
        uint8_t expected;
    } cases[] = {{0.7f, 0}, {0.5f, 1}};
    for (const auto& k : cases) {
        MtqFieldConsistency c;
        float t[12];
        unit45(t);
        MtqVec3 f;
        uint8_t trusted = 1;
        uint64_t time = 1'000'000;
        // The clock is captured by reference and runs on across calls in 10 ms steps, so the
        // phases form one continuous stream.
        auto feed = [&](float strength, float stillness, int n) {
            for (int i = 0; i < n; ++i, time += 10'000)
                c.step({strength, 0, 0}, time, t, k.quality, 5, stillness, &f, &trusted);
        };
        feed(45, 0.99f, 300);  // rotating with a steady field: latched
        EXPECT_TRUE(c.latched);
        // Stopping takes the present error, about 0, as the baseline.
        feed(45, 1.0f, 50);     // still again
        feed(49.5f, 1.0f, 50);  // 10 % stronger while still: the latch holds
        EXPECT_EQ(trusted, 1) << k.quality;
        // Rotation resumes within this same step, so one sample is enough to clear the latch. The
        // long window still holds errors near 0 from before the jump beside the new 0.098, and
        // that spread exceeds the 0.075 allowed.
        feed(49.5f, 0.99f, 1);  // the next inconsistent sample in rotation clears it
        EXPECT_EQ(trusted, k.expected) << k.quality;
    }
}

}  // namespace
