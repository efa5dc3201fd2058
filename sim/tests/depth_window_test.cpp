// The depth block model's read channels take the sample widths the depth
// engine's register sets program: 16-bit samples (format 4, the
// structured-light and tele/wide sets) and 8-bit ones (format 0, the
// portrait set of 8-bit luma). The same picture at either width, matched
// against its partner shifted by a known disparity, gives the same map
// with that disparity; a format the model does not read fails the frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/depth_window.h"

namespace sim {
namespace {

constexpr uint32_t kW = 320, kH = 96, kShift = 6;
constexpr uint32_t kRma0 = 0x1E040, kRmaStride = 40, kDxc = 0x16000, kWmaCommon = 0x1A000, kWma1 = 0x1F040;
constexpr uint64_t kImage = 0x10000, kPartner = 0x40000, kMap = 0x80000;

// A texture with no repeat along a line shorter than the search.
uint8_t Texture(uint32_t x, uint32_t y) {
  return static_cast<uint8_t>((x * 37u + y * 91u + (x * x * 7u + y * 3u) / 5u) * 13u % 251u);
}

struct Rig {
  Clock clock{24000000};
  Dram dram{1u << 20};
  DepthWindow w;
  Rig() { w.connect(clock, dram, [](bool) {}); }

  // Read channel k: its picture at `sample` bytes a pixel in format `format`.
  void Input(unsigned k, uint64_t at, uint32_t format, uint32_t sample, int shift) {
    const uint32_t stride = (kW * sample + 63) / 64 * 64;
    std::vector<uint8_t> line(stride);
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        const int u = int(x) - shift;
        const uint8_t v = Texture(u < 0 ? 0 : uint32_t(u), y);
        if (sample == 2) {
          const uint16_t s = uint16_t(v) << 2;
          std::memcpy(&line[2 * x], &s, 2);
        } else {
          line[x] = v;
        }
      }
      dram.write(at + uint64_t{stride} * y, line.data(), stride);
    }
    const uint32_t rec = kRma0 + kRmaStride * k;
    w.poke(rec, 1);
    w.poke(rec + 12, format << 8);
    w.poke(rec + 16, uint32_t(at));
    w.poke(rec + 20, stride);
    w.poke(rec + 28, kW | kH << 16);
  }

  // Identity rectification, a search to 16 pixels, the map on write channel 1.
  std::vector<uint16_t> Run() {
    w.poke(kDxc + 0x58, 1u << 24);
    w.poke(kDxc + 0x68, 1u << 24);
    w.poke(kDxc + 0x78, 1u << 22);
    w.poke(kDxc + 0x20, 16u << 10);
    w.poke(kWmaCommon, 1u << 1);
    w.poke(kWma1, 1);
    w.poke(kWma1 + 20, uint32_t(kMap));
    w.poke(kWma1 + 24, 2 * kW);
    w.poke(kWma1 + 32, kW | kH << 16);
    std::vector<uint16_t> map(size_t{kW} * kH, 0xEEEE);
    dram.write(kMap, map.data(), 2 * map.size());
    w.write(DepthWindow::kStart, 4, 1);
    clock.advance_to(clock.us_to_ticks(2 * DepthWindow::kFrameUs));
    clock.fire_due();
    dram.read(kMap, map.data(), 2 * map.size());
    return map;
  }
};

// The share of map samples inside the margins within half a pixel of the
// disparity (the map holds 16 - D in 1/32 pixel).
double ShareAt(const std::vector<uint16_t>& map, uint32_t disparity) {
  unsigned hit = 0, all = 0;
  const int want = int(16 - disparity) * 32;
  for (uint32_t y = 8; y < kH - 8; ++y)
    for (uint32_t x = 8; x < kW - 24; ++x, ++all) hit += std::abs(int(map[size_t{y} * kW + x]) - want) <= 16;
  return double(hit) / all;
}

TEST(DepthWindowModel, EightAndSixteenBitInputsGiveTheSameMapAndOtherFormatsFailTheFrame) {
  struct Case {
    uint32_t format, sample;
  };
  std::vector<std::vector<uint16_t>> maps;
  for (const Case c : {Case{4, 2}, Case{0, 1}}) {
    SCOPED_TRACE(c.format);
    Rig r;
    // The partner shows the picture kShift pixels to the right.
    r.Input(0, kImage, c.format, c.sample, 0);
    r.Input(1, kPartner, c.format, c.sample, int(kShift));
    maps.push_back(r.Run());
    EXPECT_EQ(r.w.word(DepthWindow::kReadStatus) & DepthWindow::kFrameError, 0u);
    EXPECT_GT(ShareAt(maps.back(), kShift), 0.95);
  }
  EXPECT_EQ(maps[0], maps[1]);
  // Packed 10-bit samples (format 1) are not read: the frame fails and
  // the map is not written.
  Rig r;
  r.Input(0, kImage, 1, 2, 0);
  r.Input(1, kPartner, 1, 2, int(kShift));
  const std::vector<uint16_t> map = r.Run();
  EXPECT_NE(r.w.word(DepthWindow::kReadStatus) & DepthWindow::kFrameError, 0u);
  EXPECT_EQ(map[size_t{kH / 2} * kW + kW / 2], 0xEEEE);
}

}  // namespace
}  // namespace sim
