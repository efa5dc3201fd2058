// The photometer assist: its tables, the platforms that run it, the
// daylight probability's first value and steps, the scores' minimum
// sample count and thresholds, and the chroma histogram filter's weight.
#include <gtest/gtest.h>
#include <math.h>

#include "camera/algorithms/awb/awb_photometer_assist.h"

namespace {

using namespace awbphoto;

// One measurement: ratio (x 65536 in the call), amplitude, value, and the
// frame's brightness (round square root of lux).
float Measure(const CAWBAFEPhotometerAssistOstrel& p, sPhotometerAWBMetadata& m, float ratio, uint32_t amplitude,
              uint32_t value, uint16_t sqrtLux) {
    CAWBAFEPhotometerAssistOstrel::SetFlickerDetectionResult(&m, 3, static_cast<int32_t>(ratio * 65536), amplitude, 512,
                                                             value);
    m.sqrtLux[m.index] = sqrtLux;
    return p.updatePhotometerDetectionOutput(&m);
}

TEST(AWBPhotometer, TableEvaluation) {
    const sPhotometerTuningTable t = {4, {1, 2, 3, 4}, {0, 0.2f, 0.8f, 1}};
    const struct {
        float in, out;
    } cases[] = {{0, 0}, {1, 0}, {1.5f, 0.1f}, {2, 0.2f}, {2.5f, 0.5f}, {4, 1}, {99, 1}, {NAN, 0}};
    for (const auto& e : cases) EXPECT_NEAR(calculateWeightFromTuningTable(&t, e.in), e.out, 1e-6) << e.in;
    const sPhotometerTuningTable two = {2, {0, 10}, {1, 0}};
    EXPECT_NEAR(calculateWeightFromTuningTable(&two, 2.5f), 0.75f, 1e-6);
}

TEST(AWBPhotometer, PlatformsAndModes) {
    const struct {
        uint32_t id, mode;
    } cases[] = {{26, 3}, {27, 3}, {84, 3}, {87, 3}, {88, 0}, {224, 4}, {227, 4}, {228, 0}, {0, 0}, {25, 0}};
    for (const auto& e : cases) EXPECT_EQ(CAWBAFEPhotometerAssistOstrel(e.id).Mode(), e.mode) << e.id;
    // Outside the lists: 0 for every measurement, whatever it says.
    CAWBAFEPhotometerAssistOstrel none(100);
    sPhotometerAWBMetadata m{};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Measure(none, m, 0.5f, 10000, 70, 60), 0.0f);
        EXPECT_EQ(m.secondScore, 0.0f);
        EXPECT_EQ(m.changeScore, 0.0f);
    }
}

// Daylight: ratio 0.4, amplitude 10000, brightness 90, value 70: every
// K9x table at 1 for the daylight product.
TEST(AWBPhotometer, DaylightFirstSetThenStepped) {
    CAWBAFEPhotometerAssistOstrel p(26);
    sPhotometerAWBMetadata m{};
    EXPECT_NEAR(Measure(p, m, 0.4f, 10000, 70, 90), 1.0f, 1e-6);  // the first: T0 alone
    EXPECT_EQ(m.initialised, 1);
    EXPECT_EQ(m.count, 1);
    EXPECT_EQ(m.index, 1);
    // Dark, low ratio: the target is 0, the step at most 0.05 a measurement.
    float prev = m.daylight;
    for (int i = 0; i < 5; ++i) {
        const float d = Measure(p, m, 0.1f, 60000, 20, 3);
        EXPECT_NEAR(prev - d, 0.05f, 1e-5) << i;
        prev = d;
    }
    EXPECT_EQ(m.count, 6);
}

TEST(AWBPhotometer, ScoresNeedThreeMeasurementsAndTheirThresholds) {
    CAWBAFEPhotometerAssistOstrel p(86);
    sPhotometerAWBMetadata m{};
    // Steady bright flicker-free light: the stability score rises from the
    // third measurement on.
    for (int i = 0; i < 2; ++i) {
        Measure(p, m, 0.04f, 30000, 20, 50);
        EXPECT_EQ(m.secondScore, 0.0f) << i;
        EXPECT_EQ(m.changeScore, 0.0f) << i;
    }
    Measure(p, m, 0.04f, 30000, 20, 50);
    EXPECT_GT(m.secondScore, 0.05f);
    // A brightness change of 7/3 gives a change score of 0.4: reported 0.
    Measure(p, m, 0.04f, 30000, 20, 30);
    Measure(p, m, 0.04f, 30000, 20, 70);
    EXPECT_EQ(m.changeScore, 0.0f);
    // A change of 3x gives 0.8, reported.
    Measure(p, m, 0.04f, 30000, 20, 210);
    EXPECT_NEAR(m.changeScore, 0.8f, 1e-5);
}

TEST(AWBPhotometer, ChromaHistogramFilterWeight) {
    CAWBAFEPhotometerAssistOstrel p(26);
    sPhotometerAWBMetadata m{};
    static uint32_t filtered[1024], current[1024];
    static uint8_t weights[1024];
    for (uint8_t& w : weights) w = 1;
    const auto weight = [&](float second, uint32_t fc, uint32_t cc, uint16_t prevLux, uint16_t lux) {
        m.secondScore = second;
        for (uint32_t i = 0; i < 1024; ++i) {
            filtered[i] = i % 32 == fc ? 10 : 0;
            current[i] = i % 32 == cc ? 10 : 0;
        }
        float w = -1;
        p.calcTemproalFilterForChromaHist(&m, filtered, current, weights, 32, 32, prevLux, 15.5f, 15.5f, lux, &w);
        return w;
    };
    EXPECT_NEAR(weight(0.8f, 10, 10, 100, 100), 0.95f, 1e-6);                 // 1.0 x 1.0 x 1.05, at the cap
    EXPECT_NEAR(weight(0.25f, 14, 10, 100, 100), 0.8f * 0.9f, 1e-6);          // filtered 4 bins right
    EXPECT_NEAR(weight(0.25f, 10, 16, 100, 100), 0.8f * 0.95f, 1e-6);         // current 6 bins right
    EXPECT_NEAR(weight(0.25f, 10, 10, 100, 400), 0.8f * 0.5f * 1.05f, 1e-6);  // lux x4: T9 1, U3 0.5
}

}  // namespace
