// The depth block's frame, by the model's own matching rule (not the
// chip's):
//   inputs   read channels 0 (the image) and 1 (the reference: the
//            projector's pattern, or the partner of a stereo pair), each
//            enabled in word 0 bit 0 of its record at 0x1E040 + 40·k, of
//            16-bit samples (pixel format 4 in word 3 bits 8-15), address
//            word 4 (bits 6-31), stride word 5 (bits 6-29), size word 7
//            (width bits 0-13, height bits 16-29); the map is the image's
//            size, and the reference is read at the image's size with its
//            own address and stride (its size word describes the chip's
//            folded pattern layout, which the model does not read);
//   range    the largest disparity Dmax = Dxc word 0x020 (bits 0-20) / 1024;
//            the model searches the canonical disparity D = 0 .. ⌊Dmax⌋:
//            image pixel (x, y) against reference pixel (x + D, y), inputs
//            taken as rectified (the scaler and the Rgs maps are not
//            modelled);
//   cost     sum of absolute differences over a 7 × 7 window; the best D
//            refined by a parabola through its two neighbours;
//   output   d = Dmax − D in 1/32 pixel (so that 1/Z = C·(Dmax − d), the
//            register image's own depth map), kInvalid where the window
//            leaves the image or the best D has no neighbour on both sides;
//            written to every write channel enabled in WmaCommon 0x000 and
//            in its record's word 0, up to the channel's own size (word 8)
//            and stride (word 6); the channel's data counter
//            (0x1A0E8 + 8·n, bits 0-21) gets the bytes written and its bit
//            in 0x1A0A8 is set, or in 0x1A0B0 when its buffer is outside
//            memory.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/depth_window.h"

namespace sim {

namespace {

constexpr uint32_t kRma0 = 0x1E040, kRmaStride = 40, kDxc = 0x16000, kWmaCommon = 0x1A000;
constexpr int kHalf = 3;  // the 7 × 7 window
// Write channel records by driver number.
constexpr uint32_t kWmaRecord[15] = {0x1F074, 0x1F040, 0x1F0A8, 0x1F0D8, 0x1F10C, 0x1F140, 0x1F170, 0x1F1A0,
                                     0x1F1D0, 0x1F200, 0x1F230, 0x1F260, 0x1F290, 0x1F2C0, 0x1F2F0};

struct Input {
  uint32_t w = 0, h = 0;
  std::vector<uint16_t> px;
};

// `size` 0: the record's own size word; else the size to read.
bool read_input(const std::vector<uint32_t>& words, Dram& dram, unsigned k, uint32_t size, Input& in) {
  const uint32_t rec = (kRma0 + kRmaStride * k) / 4;
  if (!(words[rec] & 1) || ((words[rec + 3] >> 8) & 0xFF) != 4) return false;
  const uint64_t address = words[rec + 4] & ~0x3Fu;
  const uint32_t stride = words[rec + 5] & 0x3FFFFFC0u;
  if (!size) size = words[rec + 7];
  in.w = size & 0x3FFF;
  in.h = (size >> 16) & 0x3FFF;
  if (in.w == 0 || in.h == 0 || stride < 2 * in.w) return false;
  in.px.resize(size_t{in.w} * in.h);
  for (uint32_t y = 0; y < in.h; ++y)
    if (!dram.read(address + uint64_t{stride} * y, &in.px[size_t{y} * in.w], 2 * size_t{in.w})) return false;
  return true;
}

}  // namespace

void DepthWindow::run_frame() {
  Input img, ref;
  const bool ok0 = read_input(words_, *dram_, 0, 0, img);
  const bool ok1 = ok0 && read_input(words_, *dram_, 1, words_[(kRma0 + 7 * 4) / 4], ref);
  if (!ok0 || !ok1) {
    words_[kReadStatus / 4] |= kFrameError;
    return;
  }
  const double dmax = (words_[(kDxc + 0x20) / 4] & 0x1FFFFF) / 1024.0;
  const int W = static_cast<int>(img.w), H = static_cast<int>(img.h), RW = static_cast<int>(ref.w);
  const int dTop = static_cast<int>(std::floor(dmax));
  const size_t n = size_t(W) * H;
  const uint32_t kNone = ~0u;
  std::vector<uint32_t> best(n, kNone), left(n, kNone), right(n, kNone), prev(n, kNone), cost(n);
  std::vector<int> bestD(n, -1);
  std::vector<uint32_t> diff(n), column(n);
  for (int D = 0; D <= dTop; ++D) {
    // Absolute differences, then 7 × 7 box sums (columns first).
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        diff[size_t(y) * W + x] = x + D < RW ? static_cast<uint32_t>(std::abs(int(img.px[size_t(y) * W + x]) -
                                                                             int(ref.px[size_t(y) * RW + x + D])))
                                             : 0;
    for (int x = 0; x < W; ++x) {
      uint32_t s = 0;
      for (int y = 0; y < H; ++y) {
        s += diff[size_t(y) * W + x];
        if (y > 2 * kHalf) s -= diff[size_t(y - 2 * kHalf - 1) * W + x];
        if (y >= 2 * kHalf) column[size_t(y - kHalf) * W + x] = s;
      }
    }
    for (int y = kHalf; y < H - kHalf; ++y) {
      uint32_t s = 0;
      for (int x = 0; x < W; ++x) {
        s += column[size_t(y) * W + x];
        if (x > 2 * kHalf) s -= column[size_t(y) * W + x - 2 * kHalf - 1];
        if (x < 2 * kHalf) continue;
        const int cx = x - kHalf;
        const size_t i = size_t(y) * W + cx;
        // The window must lie inside the reference at this D.
        const uint32_t c = cx + kHalf + D < RW ? s : kNone;
        if (c != kNone && (best[i] == kNone || c < best[i])) {
          best[i] = c;
          bestD[i] = D;
          left[i] = prev[i];
          right[i] = kNone;
        } else if (bestD[i] >= 0 && D == bestD[i] + 1) {
          right[i] = c;
        }
        prev[i] = c;
      }
    }
  }
  std::vector<uint16_t> map(n, kInvalid);
  for (size_t i = 0; i < n; ++i) {
    if (best[i] == kNone || left[i] == kNone || right[i] == kNone || bestD[i] <= 0) continue;
    const double l = left[i], c = best[i], r = right[i];
    const double den = l - 2 * c + r;
    const double off = den > 0 ? 0.5 * (l - r) / den : 0;
    const double d = dmax - (bestD[i] + off);
    const long code = std::lround(d * 32);
    if (code >= 0 && code < kInvalid) map[i] = static_cast<uint16_t>(code);
  }
  const uint32_t enabled = words_[kWmaCommon / 4];
  for (unsigned ch = 0; ch < 15; ++ch) {
    const uint32_t rec = kWmaRecord[ch] / 4;
    if (!((enabled >> ch) & 1) || !(words_[rec] & 1)) continue;
    const uint64_t address = words_[rec + 5] & ~0x3Fu;
    const uint32_t stride = words_[rec + 6] & 0x3FFFFFC0u;
    const uint32_t w = std::min<uint32_t>(words_[rec + 8] & 0x3FFF, img.w);
    const uint32_t h = std::min<uint32_t>((words_[rec + 8] >> 16) & 0x3FFF, img.h);
    bool written = stride >= 2 * w;
    for (uint32_t y = 0; written && y < h; ++y)
      written = dram_->write(address + uint64_t{stride} * y, &map[size_t{y} * img.w], 2 * size_t{w});
    if (!written) {
      words_[kWriteError / 4] |= 1u << ch;
      continue;
    }
    words_[(kWmaCommon + 0xE8 + 8 * ch) / 4] = (2 * w * h) & 0x3FFFFF;
    words_[kWriteStatus / 4] |= 1u << ch;
  }
  words_[kReadStatus / 4] |= kReadDone0 | kReadDone1;
}

}  // namespace sim
