// The simulated sensor's scenes: the neutral patch's codes by the black-body
// law at the applied exposure and gain (values from an independent
// computation), the GRBG pattern with black and clip, the gradients moving
// with the frame, the frame's number kept in the first pixel, and the
// scene's text form.
#include "sim/devices/sensor_scene.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(SensorScene, NeutralPatchFollowsTheBlackBodyLawTheExposureAndTheGain) {
  struct Case {
    double kelvin, ms, gain;
    std::array<uint16_t, 3> want;  // R, G, B
  };
  const Case cases[] = {
      {3000, 10, 1.0, {422, 564, 206}},
      {6500, 10, 1.0, {288, 564, 389}},
      {6500, 10, 2.0, {512, 1023, 714}},  // green clipped
      {6500, 0, 1.0, {64, 64, 64}},       // black without light
  };
  for (const Case& k : cases) {
    SensorScene s;
    ASSERT_TRUE(SensorScene::parse("50:" + std::to_string(k.kelvin), &s));
    EXPECT_EQ(s.neutral(k.ms, k.gain), k.want) << k.kelvin << " K " << k.gain;
  }
}

TEST(SensorScene, FramesArePaintedOnTheGrbgPatternWithTheirNumberFirst) {
  SensorFrame f;
  f.number = 5, f.width = 8, f.height = 4;
  f.pixels.assign(32, 0);
  SensorScene neutral;
  ASSERT_TRUE(SensorScene::parse("50:3000", &neutral));
  neutral.paint(f, 10, 1.0);
  EXPECT_EQ(std::vector<uint16_t>(f.pixels.begin(), f.pixels.begin() + 4), (std::vector<uint16_t>{5, 422, 564, 422}));
  EXPECT_EQ(std::vector<uint16_t>(f.pixels.begin() + 8, f.pixels.begin() + 12), (std::vector<uint16_t>{206, 564, 206, 564}));
  SensorScene gradients;
  ASSERT_TRUE(SensorScene::parse("gradients", &gradients));
  SensorFrame g = f;
  gradients.paint(g, 10, 1.0);
  // R at (1, 0): 64 + (1 + 4 x 5); G at (1, 1): 64 + (1 + 2 x 5); B at (0, 1): 64 + (0 + 5).
  EXPECT_EQ(g.pixels[1], 64 + 21);
  EXPECT_EQ(g.pixels[8 + 1], 64 + 11);
  EXPECT_EQ(g.pixels[8], 64 + 5);
  g.number = 6;
  gradients.paint(g, 10, 1.0);
  EXPECT_EQ(g.pixels[1], 64 + 25);  // moved with the frame
  SensorFrame ramp = f;
  SensorScene().paint(ramp, 10, 1.0);
  EXPECT_EQ(ramp.pixels, f.pixels);  // the ramp leaves the sensor's own frame
}

TEST(SensorScene, TextForms) {
  SensorScene s;
  for (const char* bad : {"", "50", "50:", ":6500", "0:6500", "50:-1", "x:y", "50:6500:1", "nan:6500"})
    EXPECT_FALSE(SensorScene::parse(bad, &s)) << bad;
  ASSERT_TRUE(SensorScene::parse("12.5:5000", &s));
  EXPECT_EQ(s.kind, SensorScene::Kind::Neutral);
  EXPECT_EQ(s.describe(), "a neutral patch of 12.5 codes/ms at 5000 K");
}

}  // namespace
}  // namespace sim
