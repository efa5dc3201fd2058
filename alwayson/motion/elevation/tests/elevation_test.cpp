// The elevation numbers: the pressure filter's window and slow path, the
// history's readings, the floor rules, and stairs against a lift through
// the whole core.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "alwayson/motion/elevation/elevation_core.h"

namespace {

// Copies the bytes out because a field in a byte record need not be aligned for T.
template <typename T>
T at(const uint8_t* r, size_t offset) {
    T v;
    memcpy(&v, r + offset, sizeof v);
    return v;
}

// The inverse of mtq_barometric_altitude, so a height put through both comes back unchanged apart
// from rounding.
float pressureAt(float metres) { return 101325.0f * powf(1.0f - metres / 44330.77f, 1.0f / 0.19026324f); }

TEST(MotionElevation, TheWindowFollowsTheRate) {
    // 20 and 33.333 ms are 50 and 30 Hz, both above the 28.5 Hz limit, so they share the full
    // window. 40 ms is 25 Hz and 50 ms is 20 Hz, where a third of 20 is cut to 6 samples between
    // outputs.
    const struct {
        uint32_t intervalUs;
        uint16_t taps;
        int32_t every;
    } cases[] = {{20000, 164, 10}, {33333, 164, 10}, {40000, 128, 8}, {50000, 104, 6}};
    for (const auto& c : cases) {
        MtqPressureFilter f;
        uint64_t t = 10'000'000;
        std::vector<uint64_t> fast;
        for (int i = 0; i < 400; ++i, t += c.intervalUs) {
            MtqPressureOutput out;
            // Slow-path outputs carry range -1, so this keeps the window's outputs only.
            if (f.sample(100000.0f, t, &out) && out.range >= 0) fast.push_back(t);
        }
        EXPECT_EQ(f.taps, c.taps) << c.intervalUs;
        ASSERT_GE(fast.size(), 3u) << c.intervalUs;
        EXPECT_EQ(fast[2] - fast[1], uint64_t(c.every) * c.intervalUs) << c.intervalUs;
        // The output stands for the window's middle.
        EXPECT_NEAR(double(fast.back() - f.previous.time), 0.5 * c.taps * c.intervalUs, 0.02 * c.taps * c.intervalUs);
        EXPECT_NEAR(f.previous.pressure, 100000.0f, 0.01f);
    }
    // At 20 Hz each value is the median of the newest three: a lone spike
    // does not move the window.
    MtqPressureFilter f;
    uint64_t t = 10'000'000;
    MtqPressureOutput out;
    // The window is full after 164 samples, so the median is already active at sample 300. The
    // spike is still within the newest 104 samples at the end and would lift a plain mean by about
    // 960 Pa.
    for (int i = 0; i < 400; ++i, t += 50000) f.sample(i == 300 ? 200000.0f : 100000.0f, t, &out);
    EXPECT_NEAR(f.previous.pressure, 100000.0f, 0.01f);
}

TEST(MotionElevation, AGapReturnsToTheSlowPathSeededWithTheLastValue) {
    MtqPressureFilter f;
    uint64_t t = 10'000'000;
    MtqPressureOutput out;
    // 200 samples are enough to fill the window and put the filter in its windowed state.
    for (int i = 0; i < 200; ++i, t += 20000) f.sample(100000.0f, t, &out);
    ASSERT_EQ(f.sampling, 2u);
    // The loop has already moved t one interval on, so the gap is 100 ms, past the 80 ms limit.
    t += 80000;
    f.sample(100010.0f, t, &out);
    EXPECT_EQ(f.sampling, 0u);
    bool slowOutput = false;
    // 30 samples cover 0.6 s, more than the third of a second between slow outputs.
    for (int i = 0; i < 30; ++i) {
        t += 20000;
        if (f.sample(100010.0f, t, &out) && out.range == -1) {
            slowOutput = true;
            break;
        }
    }
    ASSERT_TRUE(slowOutput);
    // Seeded with 100000 and moving slowly toward the new level.
    EXPECT_GT(out.pressure, 100000.0f);
    EXPECT_LT(out.pressure, 100010.0f);
    // Before any window the slow path gives the first outputs.
    MtqPressureFilter fresh;
    t = 10'000'000;
    int slow = 0;
    // 0.34 s is the first multiple of 20 ms beyond a third of a second, so outputs fall at samples
    // 17 and 34 of the 50.
    for (int i = 0; i < 50; ++i, t += 20000) slow += fresh.sample(100000.0f, t, &out) && out.range == -1;
    EXPECT_GE(slow, 2);
}

TEST(MotionElevation, FloorsAndTheirRemainder) {
    MtqFloorTracker f;
    // Steps and time enough: only the height decides.
    auto climb = [&](float metres) {
        f.start(0, 1, 0.0f);
        // Four periods are 10.24 s, so even the 2.5 m climb runs at 0.24 m/s, above the 0.12
        // limit; six steps a metre clear the step limit.
        f.periods = 4;
        f.bestUp = 0;
        f.finish(uint32_t(metres * 6), metres);
    };
    // 7.8 m holds two floors of 3.4 m and leaves 1.0 m, less than half a floor, which goes to the
    // remainder.
    climb(3.4f * 2 + 1.0f);
    EXPECT_EQ(f.floorsUp, 2u);
    EXPECT_NEAR(f.remainderUp, 1.0f, 1e-4f);
    // 2.5 m is 0.9 m short of a floor. The floor is counted and the 0.9 m is taken from the 1.0 m
    // left by the first climb, so both climbs must use the same tracker.
    climb(2.5f);
    EXPECT_EQ(f.floorsUp, 3u);
    EXPECT_NEAR(f.remainderUp, 1.0f - 0.9f, 1e-4f);
    // Rejections show in the flags and count nothing.
    const struct {
        const char* what;
        float metres;
        uint32_t steps;
        int32_t periods;
        uint16_t flag;
    } rejected[] = {
        {"below 2 m", 1.9f, 20, 10, 0x0200},
        {"too few steps a metre", 6.8f, 10, 10, 0x0400},
        {"no new steps", 6.8f, 0, 10, 0x0400},
        {"too slow", 6.8f, 60, 40, 0x0800},
    };
    // Each row gets a new tracker because flags accumulate. Ten steps over 6.8 m are 1.5 a metre,
    // below 2.73, and 6.8 m in 40 periods of 2.56 s is 0.07 m/s, below 0.12. Starting at step 100
    // shows that only the difference counts.
    for (const auto& r : rejected) {
        MtqFloorTracker g;
        g.start(100, 1, 0.0f);
        g.periods = r.periods;
        EXPECT_EQ(g.evaluate(100 + r.steps, r.metres), 0.0f) << r.what;
        EXPECT_TRUE(g.flags & r.flag) << r.what;
        g.finish(100 + r.steps, r.metres);
        EXPECT_EQ(g.floorsUp, 0u) << r.what;
    }
}

TEST(MotionElevation, TheHistoryReadsBetweenItsEntries) {
    MtqElevationHistory h;
    float m = 0;
    EXPECT_FALSE(h.altitudeAt(1, &m));
    h.smoothed.push({1.0f, 1'000'000});
    h.smoothed.push({3.0f, 2'000'000});
    EXPECT_TRUE(h.altitudeAt(1'500'000, &m));
    EXPECT_FLOAT_EQ(m, 2.0f);
    // A time before the oldest entry reads as the oldest value.
    EXPECT_TRUE(h.altitudeAt(500'000, &m));
    EXPECT_FLOAT_EQ(m, 1.0f);
    // The newest value holds for half a second; one microsecond more and the reading fails.
    EXPECT_TRUE(h.altitudeAt(2'500'000, &m));
    EXPECT_FLOAT_EQ(m, 3.0f);
    EXPECT_FALSE(h.altitudeAt(2'500'001, &m));
    // Steps: 10 in a bout from 1 s to 2 s, 20 by the next record.
    h.steps.push({10, 2'000'000, 1'000'000, 2'000'000, 10});
    h.steps.push({20, 4'000'000, 3'000'000, 4'000'000, 10});
    uint32_t k = 0;
    // Before the first bout the count is the record's total less the bout's own steps, 10 - 10.
    EXPECT_TRUE(h.stepsAt(500'000, &k));
    EXPECT_EQ(k, 0u);
    EXPECT_TRUE(h.stepsAt(4'400'000, &k));
    EXPECT_EQ(k, 20u);
    EXPECT_FALSE(h.stepsAt(4'500'001, &k)) << "half a second past the newest";
    // Halfway through the second bout half of its ten steps are added to the earlier 10; the
    // tolerance allows for rounding.
    EXPECT_TRUE(h.stepsAt(3'500'000, &k));
    EXPECT_NEAR(double(k), 15.0, 1.0);
    // A step record whose time does not advance empties the step history.
    MtqElevationHistory g;
    g.push({1, 5'000'000, 4'000'000, 5'000'000, 1}, 0, 1'000'000);
    g.push({2, 5'000'000, 4'000'000, 5'000'000, 1}, 0, 2'000'000);
    EXPECT_EQ(g.steps.count, 1u);
    // The step time advances here but the output time repeats, so the buffer is emptied and holds
    // just this entry.
    g.push({3, 6'000'000, 5'000'000, 6'000'000, 1}, 0, 2'000'000);
    EXPECT_EQ(g.buffer.count, 1u) << "an output time that did not advance empties the buffer";
}

// Three floors walked, then the same height by lift: a 25 Hz barometer,
// step records every 2.56 s.
struct Building {
    MtqElevationCore core;
    uint64_t t = 10'000'000, nextRecord = 12'560'000;
    float height = 0;
    uint32_t steps = 0;
    std::vector<std::vector<uint8_t>> records;

    void run(float seconds, float climbRate, float stepRate) {
        const uint64_t end = t + uint64_t(seconds * 1e6f);
        float stepAccumulator = 0;
        for (; t < end; t += 40000) {
            height += climbRate * 0.04f;
            stepAccumulator += stepRate * 0.04f;
            MtqPressureOutput out;
            core.pressureSample(pressureAt(height), 21.5f, t, &out);
            if (t < nextRecord) continue;
            // Only whole steps are reported and the fraction is carried: two steps a second give
            // 5.12 in a period, so 5 are sent and 0.12 stays.
            const uint32_t since = uint32_t(stepAccumulator);
            stepAccumulator -= float(since);
            steps += since;
            uint8_t r[64] = {};
            memcpy(r, &steps, 4);
            memcpy(r + 16, &since, 4);
            // A period without steps has no bout, so both of its times are 0.
            const uint64_t first = since ? t - 2'560'000 + 250'000 : 0, boutEnd = since ? t : 0;
            memcpy(r + 24, &first, 8);
            memcpy(r + 40, &boutEnd, 8);
            memcpy(r + 48, &t, 8);
            uint8_t e[kMtqElevationRecordBytes];
            core.stepRecord(r, e);
            records.emplace_back(e, e + sizeof e);
            // 2.56 s is exactly 64 samples of 40 ms, so the records stay on an even grid.
            nextRecord += 2'560'000;
        }
    }
};

TEST(MotionElevation, StairsCountFloorsAndALiftDoesNot) {
    const struct {
        const char* what;
        float stepRate;
        uint32_t floors;
    } cases[] = {{"three flights walked", 2.0f, 3}, {"the same height by lift", 0.0f, 0}};
    for (const auto& c : cases) {
        Building b;
        // The level stretch fills the pressure window, which takes about 6.5 s at 25 Hz, before
        // the climb begins.
        b.run(30, 0, c.stepRate);
        // 10.2 m is three floors of 3.4 m. Over 30 s that is 0.34 m/s, and two steps a second make
        // about 5.9 steps a metre; the lift has the same speed but no steps.
        b.run(30, 10.2f / 30, c.stepRate);
        // An excursion is counted when it ends, so the level stretch must outlast the filter's
        // delay and three stalled records.
        b.run(40, 0, c.stepRate);
        ASSERT_FALSE(b.records.empty());
        const std::vector<uint8_t>& last = b.records.back();
        EXPECT_EQ(at<uint32_t>(last.data(), 0), c.floors) << c.what;
        EXPECT_EQ(at<uint32_t>(last.data(), 4), 0u) << c.what;
        // The height is in centimetres and is reported for the lift too, although no floors are
        // counted.
        EXPECT_NEAR(double(at<uint32_t>(last.data(), 8)), 1020.0, 40.0) << c.what;
        // Tenths of a degree: the 21.5 passed with each sample.
        EXPECT_EQ(at<int16_t>(last.data(), 24), 215) << c.what;
        EXPECT_NEAR(at<float>(last.data(), 28), pressureAt(10.2f), 5.0f) << c.what;
        if (c.floors) {
            EXPECT_GT(b.core.gain.gain, 700u) << c.what;
        }
    }
}

TEST(MotionElevation, AStepRecordBeforeAnyPressureCarriesZeros) {
    MtqElevationCore core;
    uint8_t r[64] = {}, e[kMtqElevationRecordBytes];
    const uint64_t t = 5'000'000;
    memcpy(r + 48, &t, 8);
    core.stepRecord(r, e);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(e[i], 0) << i;
    EXPECT_EQ(at<float>(e, 16), -1.0f);
    // The largest int16_t stands in the temperature field when no sample has come.
    EXPECT_EQ(at<int16_t>(e, 24), 32767);
    EXPECT_EQ(at<float>(e, 28), 0.0f);
}

}  // namespace
