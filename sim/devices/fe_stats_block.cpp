#include "sim/devices/fe_stats_block.h"

#include <algorithm>
#include <vector>

namespace sim {

namespace {
constexpr uint64_t kFirstPixel = 0x004, kAeAwbCtl = 0x20414, kStart = 0x20434, kEnd = 0x20454, kAfCtl = 0x20490;
constexpr uint64_t kSumCtl = 0x20484, kHistCtl = 0x20774, kColorHistCtl = 0x20188, kHist0BCtl = 0x207C8;
constexpr uint64_t kRowSumStart = 0x20488, kRowSumEnd = 0x2048C;
constexpr uint64_t kElemMemories[6] = {0x20A00, 0x20A80, 0x20B00, 0x20B80, 0x20D80, 0x20E00};
constexpr uint64_t kOutDma[2] = {0x3106AC, 0x3109D0};
constexpr uint64_t kMiscOut = 0x108, kMiscBase = 0x0FC, kMiscWords = 0x100;
constexpr uint64_t kTileOut = 0x0EC, kTileBase = 0x118, kTileWords = 0x11C;
constexpr uint64_t kTileStart = 0x20478, kTileEnd = 0x2047C, kTileInterval = 0x20480;
constexpr uint32_t kLarge = 1u << 30, kCompactedDone = 1u << 12;
constexpr uint64_t kR = 0x20A00, kG = 0x20A80, kB = 0x20B00, kN = 0x20B80;
constexpr uint32_t kOn = 1u << 31;
constexpr unsigned kAfWindows = 16;

struct Quad {
  uint32_t r, gr, gb, b;
};

// The quad at (x, y) (both even) in the frame's colour order.
Quad quad_at(const SensorFrame& f, uint32_t x, uint32_t y, uint32_t first) {
  const uint32_t p00 = f.pixels[y * f.width + x], p01 = f.pixels[y * f.width + x + 1];
  const uint32_t p10 = f.pixels[(y + 1) * f.width + x], p11 = f.pixels[(y + 1) * f.width + x + 1];
  switch (first & 3) {
    case 0: return {p00, p01, p10, p11};
    case 1: return {p01, p00, p11, p10};
    case 2: return {p10, p11, p00, p01};
    default: return {p11, p10, p01, p00};
  }
}
}  // namespace

FeStatsBlock::FeStatsBlock(RegisterFile& isp, FeConfigBlock& config, Dram& dram)
    : isp_(isp), config_(config), dram_(dram) {}

namespace {
// A region's span along one axis (corners in bits 0-12 and 16-28).
uint32_t span(uint32_t start, uint32_t end, unsigned shift) {
  const uint32_t a = start >> shift & 0x1FFC, b = end >> shift & 0x1FFC;
  return b > a ? b - a : 0;
}
}  // namespace

bool FeStatsBlock::misc_dma(unsigned block, unsigned bank) {
  const uint64_t d = kOutDma[block] + (bank ? kBank1 : 0);
  const uint64_t base = isp_.reg(d + kMiscBase) & ~63u, length = uint64_t{isp_.reg(d + kMiscWords)} * 4;
  if (!(isp_.reg(d + kMiscOut) & 1) || !base) return false;
  std::vector<uint8_t> area;
  const uint32_t sums = isp_.reg(s(block, bank, kSumCtl));
  const uint32_t rs = isp_.reg(s(block, bank, kRowSumStart)), re = isp_.reg(s(block, bank, kRowSumEnd));
  if (sums & 1) area.resize(area.size() + span(rs, re, 16));
  if (sums & 2) area.resize(area.size() + span(rs, re, 0));
  if (isp_.reg(s(block, bank, kColorHistCtl)) & 1) area.resize(area.size() + 16384);
  if (isp_.reg(s(block, bank, kHistCtl)) & 1) area.resize(area.size() + 3072);
  if (isp_.reg(s(block, bank, kHist0BCtl)) & 1) area.resize(area.size() + 3072);
  for (unsigned n = 0; n < kWindows; ++n) {
    const uint32_t ctl = isp_.reg(s(block, bank, kAeAwbCtl + 4 * n));
    if (!(ctl & kOn)) continue;
    for (unsigned m = 0; m < ((ctl & kLarge) ? 6u : 4u); ++m)
      for (unsigned k = 0; k < 4; ++k) {
        const uint32_t v = isp_.reg(s(block, bank, kElemMemories[m] + 16 * n + 4 * k));
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        area.insert(area.end(), b, b + 4);
      }
  }
  if (area.size() > length) area.resize(length);
  return !area.empty() && dram_.write(base, area.data(), area.size());
}

void FeStatsBlock::tile_dma(unsigned block, unsigned bank, const SensorFrame& f) {
  const uint64_t d = kOutDma[block] + (bank ? kBank1 : 0);
  const uint64_t base = isp_.reg(d + kTileBase) & ~63u, length = uint64_t{isp_.reg(d + kTileWords)} * 4;
  const uint32_t ts = isp_.reg(s(block, bank, kTileStart)), te = isp_.reg(s(block, bank, kTileEnd));
  const uint32_t ti = isp_.reg(s(block, bank, kTileInterval)), ix = ti & 0xFFF, iy = ti >> 16 & 0xFFF;
  if (!(isp_.reg(d + kTileOut) & 1) || !base || !ix || !iy) return;
  const uint32_t x0 = ts & 0x1FFE, y0 = ts >> 16 & 0x1FFE;
  const uint32_t x1 = std::min<uint32_t>(te & 0x1FFF, f.width), y1 = std::min<uint32_t>(te >> 16 & 0x1FFF, f.height);
  const uint32_t first = isp_.reg(s(block, bank, kFirstPixel)) & 3;
  std::vector<uint8_t> out;
  auto put = [&out](uint32_t v) {
    for (unsigned k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  for (uint32_t ty = y0; ty < y1 && out.size() < length; ty += iy)
    for (uint32_t tx = x0; tx < x1 && out.size() < length; tx += ix) {
      uint32_t r = 0, g = 0, b = 0, n = 0;
      for (uint32_t y = ty; y + 2 <= std::min(ty + iy, y1); y += 2)
        for (uint32_t x = tx; x + 2 <= std::min(tx + ix, x1); x += 2) {
          const Quad q = quad_at(f, x, y, first);
          r += q.r, g += (q.gr + q.gb) >> 1, b += q.b, ++n;
        }
      for (uint32_t v : {r, g, b, n}) {
        put(v);
        for (unsigned k = 1; k < 4; ++k) put(0);
      }
    }
  if (out.size() > length) out.resize(length);
  if (!out.empty()) dram_.write(base, out.data(), out.size());
}

bool FeStatsBlock::window(unsigned block, unsigned bank, unsigned n, const SensorFrame& f) {
  for (uint64_t m : {kR, kG, kB, kN})
    for (unsigned k = 0; k < 4; ++k) isp_.poke(s(block, bank, m + 16 * n + 4 * k), 0);
  if (!(isp_.reg(s(block, bank, kAeAwbCtl + 4 * n)) & kOn)) return false;
  const uint32_t start = isp_.reg(s(block, bank, kStart + 4 * n)), end = isp_.reg(s(block, bank, kEnd + 4 * n));
  const uint32_t x0 = start & 0x1FFE, y0 = start >> 16 & 0x1FFE;
  const uint32_t x1 = std::min<uint32_t>(end & 0x1FFF, f.width), y1 = std::min<uint32_t>(end >> 16 & 0x1FFF, f.height);
  const uint32_t first = isp_.reg(s(block, bank, kFirstPixel)) & 3;
  uint32_t r = 0, g = 0, b = 0, count = 0;
  for (uint32_t y = y0; y + 2 <= y1; y += 2)
    for (uint32_t x = x0; x + 2 <= x1; x += 2) {
      const Quad q = quad_at(f, x, y, first);
      r += q.r, g += (q.gr + q.gb) >> 1, b += q.b, ++count;
    }
  isp_.poke(s(block, bank, kR + 16 * n), r);
  isp_.poke(s(block, bank, kG + 16 * n), g);
  isp_.poke(s(block, bank, kB + 16 * n), b);
  isp_.poke(s(block, bank, kN + 16 * n), count);
  return count > 0;
}

void FeStatsBlock::frame(unsigned block, unsigned bank, const SensorFrame& f) {
  if (block >= kBlocks || f.pixels.size() < static_cast<size_t>(f.width) * f.height) return;
  ++frames_[block];
  uint32_t irq = 0;
  for (unsigned n = 0; n < kWindows; ++n)
    if (window(block, bank, n, f)) irq |= 1u << (n + 1);
  for (unsigned i = 0; i < kAfWindows; ++i)
    if (isp_.reg(s(block, bank, kAfCtl + 4 * i)) & kOn) irq |= 1;
  tile_dma(block, bank, f);
  complete(block, bank, irq, misc_dma(block, bank));
}

void FeStatsBlock::complete(unsigned block, unsigned bank, uint32_t irq, bool misc) {
  if (drop_) {
    drop_ = false;
    return;
  }
  uint32_t dma = 1u << 13 | (misc ? kCompactedDone : 0);
  if (isp_.reg(s(block, bank, kSumCtl)) & 1) dma |= 1u << 14;
  if (isp_.reg(s(block, bank, kHistCtl)) & 1) dma |= 1u << 9;
  if (isp_.reg(s(block, bank, kColorHistCtl)) & 1) dma |= 1u << 11;
  if (irq) config_.raise(kIrqStatus + kBlockStride * block, irq);
  config_.raise(kDmaStatus + kBlockStride * block, dma);
  config_.raise(kPipeStatus, 1u << (13 + block));
}

}  // namespace sim
