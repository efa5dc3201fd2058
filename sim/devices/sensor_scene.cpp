#include "sim/devices/sensor_scene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

constexpr double kSecondRadiation = 1.438777e-2;  // h c / k, m K

uint16_t code(double signal) {
  const double v = SensorScene::kBlack + (signal > 0 ? signal : 0);
  return static_cast<uint16_t>(v >= SensorScene::kClip ? SensorScene::kClip : std::floor(v));
}

bool positive(const std::string& s, double* out) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || !end || *end || !(v > 0) || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

}  // namespace

double black_body(double nm, double kelvin) {
  const double m = nm * 1e-9;
  return 1.0 / (std::pow(m, 5) * std::expm1(kSecondRadiation / (m * kelvin)));
}

bool SensorScene::parse(const std::string& text, SensorScene* out) {
  if (text == "gradients") {
    *out = SensorScene{Kind::Gradients, 0, 0};
    return true;
  }
  const size_t colon = text.find(':');
  SensorScene s{Kind::Neutral, 0, 0};
  if (colon == std::string::npos || !positive(text.substr(0, colon), &s.codes_per_ms) ||
      !positive(text.substr(colon + 1), &s.kelvin))
    return false;
  *out = s;
  return true;
}

std::array<uint16_t, 3> SensorScene::neutral(double exposure_ms, double gain) const {
  const double g = codes_per_ms * exposure_ms * gain;
  const double green = black_body(kGreenNm, kelvin);
  const double r = g * black_body(kRedNm, kelvin) / green * kRedSensitivity;
  const double b = g * black_body(kBlueNm, kelvin) / green * kBlueSensitivity;
  return {code(r), code(g), code(b)};
}

void SensorScene::paint(SensorFrame& f, double exposure_ms, double gain) const {
  if (kind == Kind::Ramp || f.pixels.size() < size_t{f.width} * f.height) return;
  const std::array<uint16_t, 3> rgb = neutral(exposure_ms, gain);
  const uint32_t n = f.number;
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      // GRBG: 0 R, 1 G, 2 B.
      const int c = (y & 1) ? ((x & 1) ? 1 : 2) : ((x & 1) ? 0 : 1);
      uint16_t v;
      if (kind == Kind::Neutral) {
        v = rgb[c];
      } else {
        const uint32_t ramp = c == 0 ? (x + 4 * n) & 511 : c == 1 ? (y + 2 * n) & 511 : ((x + y) / 2 + n) & 511;
        v = static_cast<uint16_t>(kBlack + ramp);
      }
      f.pixels[size_t{y} * f.width + x] = v;
    }
  f.pixels[0] = static_cast<uint16_t>(n & 0x3FF);
}

std::string SensorScene::describe() const {
  char text[96];
  if (kind == Kind::Ramp) return "the ramp";
  if (kind == Kind::Gradients) return "gradients";
  std::snprintf(text, sizeof text, "a neutral patch of %g codes/ms at %g K", codes_per_ms, kelvin);
  return text;
}

}  // namespace sim
