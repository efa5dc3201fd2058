// The depth block's frame, by the model's own matching rule (not the
// chip's):
//   inputs   read channels 0 (the image) and 1 (the reference: the
//            projector's pattern, or the partner of a stereo pair), each
//            enabled in word 0 bit 0 of its record at 0x1E040 + 40·k, of
//            16-bit samples (pixel format 4 in word 3 bits 8-15) or 8-bit
//            ones (format 0; other formats are not read), address
//            word 4 (bits 6-31), stride word 5 (bits 6-29), size word 7
//            (width bits 0-13, height bits 16-29); the map is the image's
//            size, and the reference is read at the image's size with its
//            own address and stride (its size word describes the chip's
//            folded pattern layout, which the model does not read);
//   rectify  the image through the DXC block's source homography H0
//            (words 0x58-0x78: rows 0 and 1 at 2^24, 2^24, 2^14, row 2 at
//            2^34, 2^34, 2^22, two's complement; H0[2][2] is positive, its
//            field read unsigned), which takes centred image coordinates
//            (pixel minus half the image's size) into the rectified frame:
//            map pixel (x, y) is the rectified point (x, y) minus half the
//            image's size (the block's origin words are at the scaled
//            processing size, and the model has no scaler), and the image
//            is sampled bilinearly at H0⁻¹ of it (a map pixel whose window
//            reaches outside the image is invalid). The reference is
//            read as it lies: the projector's pattern is in its own
//            rectified frame (the partner's homography carries only its
//            rows 0 and 2, the ones the depth conversion uses). The scaler
//            and the Rgs maps are not modelled;
//   range    the largest disparity Dmax = Dxc word 0x020 (bits 0-20) / 1024;
//            the model searches the canonical disparity D = 0 .. ⌊Dmax⌋:
//            rectified pixel (x, y) against reference pixel (x + D, y);
//   cost     sum of absolute differences over a 7 × 7 window; the best D
//            refined by a parabola through its two neighbours;
//   output   d = Dmax − D in 1/32 pixel (so that 1/Z = C·(Dmax − d), the
//            register image's own depth map), kInvalid where the window
//            leaves the image or the best D has no neighbour on both sides;
//            with the long stages (WmaCommon 0x018 bits 1-0 both set) d is
//            in whole pixels, rounded, the unit of the unscaled factors;
//   points   write channel 5 gets the matched-point list instead, up to
//            its width (word 8) of 8-byte points (matched_points());
//            the map goes to every other write channel enabled in
//            WmaCommon 0x000 and in its record's word 0, up to the
//            channel's own size (word 8)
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
constexpr int kHalf = 3;               // the 7 × 7 window
constexpr unsigned kPointChannel = 5;  // the matched-point list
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
    const uint32_t format = (words[rec + 3] >> 8) & 0xFF;
    if (!(words[rec] & 1) || (format != 4 && format != 0)) return false;
    const uint32_t sample = format == 4 ? 2 : 1;
    const uint64_t address = words[rec + 4] & ~0x3Fu;
    const uint32_t stride = words[rec + 5] & 0x3FFFFFC0u;
    if (!size) size = words[rec + 7];
    in.w = size & 0x3FFF;
    in.h = (size >> 16) & 0x3FFF;
    if (in.w == 0 || in.h == 0 || stride < sample * in.w) return false;
    in.px.resize(size_t{in.w} * in.h);
    std::vector<uint8_t> line(sample == 1 ? in.w : 0);
    for (uint32_t y = 0; y < in.h; ++y) {
        uint16_t* row = &in.px[size_t{y} * in.w];
        const uint64_t at = address + uint64_t{stride} * y;
        if (sample == 2 ? !dram.read(at, row, 2 * size_t{in.w}) : !dram.read(at, line.data(), line.size()))
            return false;
        if (sample == 1) std::copy(line.begin(), line.end(), row);
    }
    return true;
}

int64_t signed_field(uint32_t word, unsigned bits) {
    const uint64_t v = word & ((uint64_t{1} << bits) - 1);
    return (v >> (bits - 1)) ? int64_t(v) - (int64_t{1} << bits) : int64_t(v);
}

// H0 from the DXC block, in rectified = H0 · centred source.
bool source_homography(const std::vector<uint32_t>& words, double h[3][3]) {
    struct Field {
        uint32_t offset;
        unsigned bits;
        double scale;
    };
    static constexpr Field kH0[9] = {{0x58, 26, 0x1p24}, {0x5C, 26, 0x1p24}, {0x60, 27, 0x1p14},
                                     {0x64, 26, 0x1p24}, {0x68, 26, 0x1p24}, {0x6C, 27, 0x1p14},
                                     {0x70, 31, 0x1p34}, {0x74, 31, 0x1p34}, {0x78, 23, 0x1p22}};
    for (unsigned i = 0; i < 9; ++i) {
        const uint32_t w = words[(kDxc + kH0[i].offset) / 4];
        const double v = i == 8 ? double(w & 0x7FFFFF) : double(signed_field(w, kH0[i].bits));
        h[i / 3][i % 3] = v / kH0[i].scale;
    }
    return h[2][2] != 0;
}

bool invert(const double m[3][3], double r[3][3]) {
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1], c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2],
                 c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    r[0][0] = c00 / det;
    r[1][0] = c01 / det;
    r[2][0] = c02 / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return true;
}

// The image on the rectified grid; `inside` marks samples that lay inside
// it. False when the homography cannot be inverted.
bool rectify(const std::vector<uint32_t>& words, const Input& in, Input& out, std::vector<uint8_t>& inside) {
    double h[3][3], g[3][3];
    if (!source_homography(words, h) || !invert(h, g)) return false;
    const int W = int(in.w), H = int(in.h);
    const double ox = -W / 2.0, oy = -H / 2.0;
    out.w = in.w;
    out.h = in.h;
    out.px.assign(in.px.size(), 0);
    inside.assign(in.px.size(), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double rx = x + ox, ry = y + oy;
            const double z = g[2][0] * rx + g[2][1] * ry + g[2][2];
            if (!(std::fabs(z) > 1e-12)) continue;
            const double sx = (g[0][0] * rx + g[0][1] * ry + g[0][2]) / z + W / 2.0;
            const double sy = (g[1][0] * rx + g[1][1] * ry + g[1][2]) / z + H / 2.0;
            // Within 1e-6 of a pixel is that pixel (the fixed-point words).
            const double fx = std::floor(sx + 1e-6), fy = std::floor(sy + 1e-6);
            if (!(fx >= 0 && fy >= 0 && fx <= W - 1 && fy <= H - 1)) continue;
            const int x0 = int(fx), y0 = int(fy), x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
            const double ax = std::max(0.0, sx - fx), ay = std::max(0.0, sy - fy);
            auto at = [&](int u, int v) { return double(in.px[size_t(v) * W + u]); };
            const double v =
                (1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x1, y0)) + ay * ((1 - ax) * at(x0, y1) + ax * at(x1, y1));
            out.px[size_t(y) * W + x] = static_cast<uint16_t>(std::lround(v));
            inside[size_t(y) * W + x] = 1;
        }
    return true;
}

// The matched points of a frame (write channel 5): at every grid point
// (x, y) = (16 i, 16 j) inside the image's margins whose map sample is
// valid, dx the map's canonical disparity and dy the vertical offset
// v = -4 .. 4 whose 7 x 7 window of the reference at (x + round(dx), y + v)
// best matches the image's at (x, y), refined by a parabola; in the point
// layout: x / 2, y / 2, dx · 32 + 1808 (the reader's bias of 56.5 pixels),
// dy · 32 + 16, negative codes + 8192; clipped to 14 bits.
std::vector<uint64_t> matched_points(const Input& img, const Input& ref, const std::vector<uint16_t>& map, double dmax,
                                     uint32_t limit) {
    constexpr int kStep = 16, kRangeY = 4, kMargin = kHalf + kRangeY + 1;
    const int W = int(img.w), H = int(img.h), RW = int(ref.w), RH = int(ref.h);
    std::vector<uint64_t> points;
    for (int y = kStep; y < H - kMargin; y += kStep)
        for (int x = kStep; x < W - kMargin && points.size() < limit; x += kStep) {
            const uint16_t code = map[size_t(y) * W + x];
            if (code >= DepthWindow::kInvalid) continue;
            const double dx = dmax - code / 32.0;
            const int u0 = x + int(std::lround(dx));
            if (u0 - kHalf < 0 || u0 + kHalf >= RW || y - kMargin < 0 || y + kMargin >= RH) continue;
            double cost[2 * kRangeY + 1];
            int best = 0;
            for (int v = -kRangeY; v <= kRangeY; ++v) {
                uint32_t c = 0;
                for (int j = -kHalf; j <= kHalf; ++j)
                    for (int i = -kHalf; i <= kHalf; ++i)
                        c += std::abs(int(img.px[size_t(y + j) * W + x + i]) -
                                      int(ref.px[size_t(y + v + j) * RW + u0 + i]));
                cost[v + kRangeY] = c;
                if (c < cost[best]) best = v + kRangeY;
            }
            double dy = best - kRangeY;
            if (best > 0 && best < 2 * kRangeY) {
                const double l = cost[best - 1], c = cost[best], r = cost[best + 1], den = l - 2 * c + r;
                if (den > 0) dy += 0.5 * (l - r) / den;
            }
            const long dx_code = std::clamp<long>(std::lround(32 * (dx + 56.5)), 0, 0x3FFF);
            long dy_code = std::lround(32 * (dy + 0.5));
            if (dy_code < 0) dy_code += 8192;
            dy_code = std::clamp<long>(dy_code, 0, 0x3FFF);
            points.push_back(uint64_t(x / 2) | uint64_t(y / 2) << 16 | uint64_t(dx_code) << 28 |
                             uint64_t(dy_code) << 42);
        }
    return points;
}

// The long stages' map: whole pixels in place of 1/32.
std::vector<uint16_t> whole_pixels(std::vector<uint16_t> map) {
    for (uint16_t& d : map)
        if (d < DepthWindow::kInvalid) d = static_cast<uint16_t>((d + 16) / 32);
    return map;
}

}  // namespace

void DepthWindow::run_frame() {
    Input img, ref;
    const bool ok0 = read_input(words_, *dram_, 0, 0, img);
    const bool ok1 = ok0 && read_input(words_, *dram_, 1, words_[(kRma0 + 7 * 4) / 4], ref);
    Input raw = std::move(img);
    std::vector<uint8_t> inside;
    if (!ok0 || !ok1 || !rectify(words_, raw, img, inside)) {
        words_[kReadStatus / 4] |= kFrameError;
        return;
    }
    const double dmax = (words_[(kDxc + 0x20) / 4] & 0x1FFFFF) / 1024.0;
    const int W = static_cast<int>(img.w), H = static_cast<int>(img.h), RW = static_cast<int>(ref.w);
    const int d_top = static_cast<int>(std::floor(dmax));
    const size_t n = size_t(W) * H;
    const uint32_t kNone = ~0u;
    std::vector<uint32_t> best(n, kNone), left(n, kNone), right(n, kNone), prev(n, kNone), cost(n);
    std::vector<int> best_d(n, -1);
    std::vector<uint32_t> diff(n), column(n);
    for (int D = 0; D <= d_top; ++D) {
        // Absolute differences, then 7 × 7 box sums (columns first).
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                diff[size_t(y) * W + x] =
                    x + D < RW ? static_cast<uint32_t>(
                                     std::abs(int(img.px[size_t(y) * W + x]) - int(ref.px[size_t(y) * RW + x + D])))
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
                    best_d[i] = D;
                    left[i] = prev[i];
                    right[i] = kNone;
                } else if (best_d[i] >= 0 && D == best_d[i] + 1) {
                    right[i] = c;
                }
                prev[i] = c;
            }
        }
    }
    // A window that reaches a sample from outside the image has no match.
    auto window_inside = [&](size_t i) {
        const int cx = int(i % W), cy = int(i / W);
        for (int v = cy - kHalf; v <= cy + kHalf; ++v)
            for (int u = cx - kHalf; u <= cx + kHalf; ++u)
                if (!inside[size_t(v) * W + u]) return false;
        return true;
    };
    std::vector<uint16_t> map(n, kInvalid);
    for (size_t i = 0; i < n; ++i) {
        if (best[i] == kNone || left[i] == kNone || right[i] == kNone || best_d[i] <= 0 || !window_inside(i)) continue;
        const double l = left[i], c = best[i], r = right[i];
        const double den = l - 2 * c + r;
        const double off = den > 0 ? 0.5 * (l - r) / den : 0;
        const double d = dmax - (best_d[i] + off);
        const long code = std::lround(d * 32);
        if (code >= 0 && code < kInvalid) map[i] = static_cast<uint16_t>(code);
    }
    const uint32_t enabled = words_[kWmaCommon / 4];
    const std::vector<uint16_t> written_map = (words_[(kWmaCommon + 0x18) / 4] & 3) == 3 ? whole_pixels(map) : map;
    for (unsigned ch = 0; ch < 15; ++ch) {
        const uint32_t rec = kWmaRecord[ch] / 4;
        if (!((enabled >> ch) & 1) || !(words_[rec] & 1)) continue;
        const uint64_t address = words_[rec + 5] & ~0x3Fu;
        const uint32_t stride = words_[rec + 6] & 0x3FFFFFC0u;
        if (ch == kPointChannel) {
            const std::vector<uint64_t> points = matched_points(img, ref, map, dmax, words_[rec + 8] & 0x3FFF);
            if (!points.empty() && !dram_->write(address, points.data(), 8 * points.size())) {
                words_[kWriteError / 4] |= 1u << ch;
                continue;
            }
            words_[(kWmaCommon + 0xE8 + 8 * ch) / 4] = (8 * uint32_t(points.size())) & 0x3FFFFF;
            words_[kWriteStatus / 4] |= 1u << ch;
            continue;
        }
        const uint32_t w = std::min<uint32_t>(words_[rec + 8] & 0x3FFF, img.w);
        const uint32_t h = std::min<uint32_t>((words_[rec + 8] >> 16) & 0x3FFF, img.h);
        bool written = stride >= 2 * w;
        for (uint32_t y = 0; written && y < h; ++y)
            written = dram_->write(address + uint64_t{stride} * y, &written_map[size_t{y} * img.w], 2 * size_t{w});
        if (!written) {
            words_[kWriteError / 4] |= 1u << ch;
            continue;
        }
        words_[(kWmaCommon + 0xE8 + 8 * ch) / 4] = (2 * w * h) & 0x3FFFFF;
        words_[kWriteStatus / 4] |= 1u << ch;
    }
    words_[kReadStatus / 4] |= kReadDone0 | kReadDone1;
}

// The refinement area's frame, by the model's own rule (not the chip's):
//   input    the first started read channel in the order GR2, GR7, GR0,
//            GR1, GR3..GR6, GR8..GR12 whose record (0x22040 + 40·i) is
//            enabled (word 0 bit 0) and of 16-bit samples (format 4 in
//            word 3 bits 8-15): address word 4, stride word 5, width and
//            height word 7, as the depth area's; the other started
//            channels are read (their done bits set) but not used;
//   rule     each map sample becomes the median of the valid samples
//            (below kInvalid) of its 3 × 3 neighbourhood inside the map
//            (of an even count the lower middle one), kInvalid when none
//            is valid: a single wrong or missing disparity is mended,
//            an edge stays where it is;
//   output   every write channel enabled in 0x23000 and in word 0 of its
//            record (0x22440 + 48·i) with format 4 (word 4 bits 8-15)
//            gets the result up to its own width and height (word 8) at
//            its stride (word 6) from its address (word 5); a channel of
//            another format is not written.
//   status   0x22C3C: a bit per read channel read, 0x22C44 per channel
//            that could not be (outside memory, not 16-bit, too short a
//            stride); 0x23038 per write channel written, 0x23040 per one
//            outside memory.
void DepthWindow::run_refinement(uint32_t started) {
    constexpr uint32_t kGR0 = 0x22040, kGRStride = 40, kGW0 = 0x22440, kGWStride = 48;
    constexpr unsigned kOrder[13] = {2, 7, 0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 12};
    Input in;
    bool have = false;
    for (unsigned k : kOrder) {
        if (!((started >> k) & 1)) continue;
        const uint32_t rec = (kGR0 + kGRStride * k) / 4;
        if (!(words_[rec] & 1)) continue;
        Input one;
        const uint32_t size = words_[rec + 7];
        one.w = size & 0x3FFF;
        one.h = (size >> 16) & 0x3FFF;
        const uint64_t address = words_[rec + 4] & ~0x3Fu;
        const uint32_t stride = words_[rec + 5] & 0x3FFFFFC0u;
        bool ok = ((words_[rec + 3] >> 8) & 0xFF) == 4 && one.w && one.h && stride >= 2 * one.w;
        if (ok) {
            one.px.resize(size_t{one.w} * one.h);
            for (uint32_t y = 0; ok && y < one.h; ++y)
                ok = dram_->read(address + uint64_t{stride} * y, &one.px[size_t{y} * one.w], 2 * size_t{one.w});
        }
        words_[(ok ? kGdrReadDone : kGdrReadError) / 4] |= 1u << k;
        if (ok && !have) {
            in = std::move(one);
            have = true;
        }
    }
    if (!have) return;
    const int W = int(in.w), H = int(in.h);
    std::vector<uint16_t> out(in.px.size(), kInvalid);
    uint16_t around[9];
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned n = 0;
            for (int v = std::max(0, y - 1); v <= std::min(H - 1, y + 1); ++v)
                for (int u = std::max(0, x - 1); u <= std::min(W - 1, x + 1); ++u) {
                    const uint16_t d = in.px[size_t(v) * W + u];
                    if (d < kInvalid) around[n++] = d;
                }
            if (!n) continue;
            std::nth_element(around, around + (n - 1) / 2, around + n);
            out[size_t(y) * W + x] = around[(n - 1) / 2];
        }
    const uint32_t enabled = words_[kGdrWmaCtl / 4];
    for (unsigned ch = 0; ch < 7; ++ch) {
        const uint32_t rec = (kGW0 + kGWStride * ch) / 4;
        if (!((enabled >> ch) & 1) || !(words_[rec] & 1) || ((words_[rec + 4] >> 8) & 0xFF) != 4) continue;
        const uint64_t address = words_[rec + 5] & ~0x3Fu;
        const uint32_t stride = words_[rec + 6] & 0x3FFFFFC0u;
        const uint32_t w = std::min<uint32_t>(words_[rec + 8] & 0xFFFF, in.w);
        const uint32_t h = std::min<uint32_t>(words_[rec + 8] >> 16, in.h);
        bool written = stride >= 2 * w;
        for (uint32_t y = 0; written && y < h; ++y)
            written = dram_->write(address + uint64_t{stride} * y, &out[size_t{y} * in.w], 2 * size_t{w});
        words_[(written ? kGdrWriteDone : kGdrWriteError) / 4] |= 1u << ch;
    }
}

}  // namespace sim
