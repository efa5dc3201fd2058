/*
 * Reduces a sensor frame to a luma picture in DRAM for each pipe that both the go word and the
 * input select tie to the interface. frame() picks the pipes and keeps their records, run()
 * decodes and checks the registers, and source(), then resize(), do the arithmetic in doubles, so
 * values are rounded once, when run() scales them to the output depth. The checks in run() come
 * before its first write, so a refused frame leaves DRAM as it was and a note in the record.
 */
#include "sim/devices/vision_resize_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

VisionResizeBlock::VisionResizeBlock(Dram& dram, RegisterFile& isp, FeConfigBlock& config)
    : dram_(dram), isp_(isp), config_(config) {}

uint32_t VisionResizeBlock::reg(unsigned unit, uint32_t bank, uint64_t offset) const {
    return isp_.reg(kWindow0 + kStride * unit + (bank ? kBank1 : 0) + offset);
}

void VisionResizeBlock::frame(unsigned sif, uint32_t bank, uint32_t word, const SensorFrame& f) {
    for (unsigned u = 0; u < kUnits; ++u) {
        if (!(word >> (kRouteBit0 + u) & 1)) continue;
        // The select is read without the bank offset, so one setting serves both banks, unlike the
        // registers that run() reads through reg().
        if ((isp_.reg(kInputSelect0 + 4 * u) & 0x3F) != kSelectFromSif0 + sif) continue;
        Run r;
        r.frame = f.number;
        r.bank = bank;
        ++runs_[u];
        if (run(u, bank, f, r)) ++written_[u];
        last_[u] = r;
        // Raised whether or not run() wrote, and after the record is stored, so last() is already
        // current when the done appears.
        config_.raise(kDone, 1u << (kDoneBit0 + u));
    }
}

// GRBG sites: Gr (0, 0), R (1, 0), B (0, 1), Gb (1, 1).
std::vector<double> VisionResizeBlock::source(const SensorFrame& f, uint32_t width, uint32_t height,
                                              const uint8_t luma[3]) {
    std::vector<double> out(size_t{width} * height, 0.0);
    if (!width || !height || f.pixels.size() < size_t{f.width} * f.height) return out;
    // Rounded down, at least 1: a frame 1000 wide reduced to 300 takes blocks of 3 and leaves its
    // last 100 columns unread. A width above the frame's gets ratio 1 and would run past the edge
    // but for the breaks below.
    const uint32_t rx = std::max<uint32_t>(1, f.width / width), ry = std::max<uint32_t>(1, f.height / height);
    const bool plain = luma[0] == 0 && luma[1] == 0 && luma[2] == 0;
    const double weight[2][2] = {{luma[1] / 2.0, static_cast<double>(luma[0])},
                                 {static_cast<double>(luma[2]), luma[1] / 2.0}};  // [row parity][column parity]
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            double sum = 0, weights = 0;
            for (uint32_t j = 0; j < ry; ++j) {
                const uint32_t sy = y * ry + j;
                if (sy >= f.height) break;
                for (uint32_t i = 0; i < rx; ++i) {
                    const uint32_t sx = x * rx + i;
                    if (sx >= f.width) break;
                    // Parity comes from the position in the frame, not in the block: at a ratio of
                    // 3 the second block starts on an odd column.
                    const double w = plain ? 1.0 : weight[sy & 1][sx & 1];
                    sum += w * f.pixels[size_t{sy} * f.width + sx];
                    weights += w;
                }
            }
            // At ratio 1 with a zero coefficient a pixel may gather no weight; it becomes 0
            // instead of dividing by zero.
            out[size_t{y} * width + x] = weights > 0 ? sum / weights : 0.0;
        }
    return out;
}

std::vector<double> VisionResizeBlock::resize(const std::vector<double>& src, const Resizer& r) {
    std::vector<double> out(size_t{r.out_width} * r.out_height, 0.0);
    if (src.size() < size_t{r.src_width} * r.src_height || !r.src_width || !r.src_height) return out;
    auto at = [&](uint32_t x, uint32_t y) { return src[size_t{y} * r.src_width + x]; };
    // A zero step would make every box empty, so it is handled as a bypass. Output beyond the
    // source's edge stays 0.
    if (r.bypass || !r.step_x || !r.step_y) {
        for (uint32_t y = 0; y < r.out_height && y < r.src_height; ++y)
            for (uint32_t x = 0; x < r.out_width && x < r.src_width; ++x) out[size_t{y} * r.out_width + x] = at(x, y);
        return out;
    }
    const double sx = r.step_x / 65536.0, sy = r.step_y / 65536.0, ox = r.offset_x / 8.0, oy = r.offset_y / 8.0;
    // Each axis' spans: the source pixels a box covers and how much of each.
    struct Span {
        uint32_t first = 0;
        std::vector<double> cover;
    };
    auto spans = [](uint32_t n, double origin, double step, uint32_t size) {
        std::vector<Span> s(n);
        for (uint32_t i = 0; i < n; ++i) {
            // Both ends are held to the source. With offset 0 and a step of 98304 (1.5 pixels),
            // output 0 spans 0 to 1.5 and covers pixel 0 by 1 and pixel 1 by 0.5; output 1 spans
            // 1.5 to 3 and covers pixel 1 by 0.5 and pixel 2 by 1.
            const double a = std::clamp(origin + i * step, 0.0, static_cast<double>(size));
            const double b = std::clamp(origin + (i + 1) * step, 0.0, static_cast<double>(size));
            const uint32_t first = static_cast<uint32_t>(std::floor(a));
            s[i].first = first;
            for (uint32_t p = first; p < size && p < b; ++p)
                s[i].cover.push_back(std::min<double>(b, p + 1) - std::max<double>(a, p));
        }
        return s;
    };
    const std::vector<Span> cols = spans(r.out_width, ox, sx, r.src_width),
                            rows = spans(r.out_height, oy, sy, r.src_height);
    for (uint32_t y = 0; y < r.out_height; ++y)
        for (uint32_t x = 0; x < r.out_width; ++x) {
            double sum = 0, area = 0;
            for (size_t j = 0; j < rows[y].cover.size(); ++j)
                for (size_t i = 0; i < cols[x].cover.size(); ++i) {
                    const double a = rows[y].cover[j] * cols[x].cover[i];
                    sum += a * at(cols[x].first + static_cast<uint32_t>(i), rows[y].first + static_cast<uint32_t>(j));
                    area += a;
                }
            // A box partly outside the source is averaged over the part inside, so edges do not
            // darken; one wholly outside has no area and gives 0.
            out[size_t{y} * r.out_width + x] = area > 0 ? sum / area : 0.0;
        }
    return out;
}

bool VisionResizeBlock::run(unsigned unit, uint32_t bank, const SensorFrame& f, Run& out) {
    const uint32_t in = reg(unit, bank, kInputSize);
    if ((in & 0x3FFF) != f.width || ((in >> 16) & 0x1FFF) != f.height) {
        out.note = "input size is not the frame's";
        return false;
    }
    Resizer r;
    auto res = [&](uint64_t o) { return reg(unit, bank, kResizer + o); };
    r.bypass = res(0x00) & 1;
    r.src_width = res(0x04) & 0x1FFF, r.src_height = (res(0x04) >> 16) & 0x1FFF;
    r.out_width = res(0x08) & 0x1FFF, r.out_height = (res(0x08) >> 16) & 0x1FFF;
    r.offset_x = res(0x0C) & 0x1FFFF, r.offset_y = res(0x10) & 0x1FFFF;
    r.step_x = res(0x14) & 0x7FFFF, r.step_y = res(0x18) & 0x7FFFF;
    out.src_width = r.src_width, out.src_height = r.src_height, out.out_width = r.out_width,
    out.out_height = r.out_height;
    auto dma = [&](uint64_t o) { return reg(unit, bank, kOutDma + o); };
    out.format = (dma(0x10) >> 8) & 0xFF;
    const bool unpacked = dma(0x10) & (1u << 16);
    out.base = dma(0x14) & ~0x3Fu;
    const uint64_t stride_reg = dma(0x18) & 0xFFC0;
    if (!(dma(0x00) & 1)) return out.note = "DMA disabled", false;
    if (!r.out_width || !r.out_height || r.out_width > kMaxOutput || r.out_height > kMaxOutput)
        return out.note = "output size", false;
    // Keeping the source within the frame makes both ratios in source() at least 1 without
    // clamping, so each block lies inside the frame.
    if (!r.src_width || !r.src_height || r.src_width > f.width || r.src_height > f.height)
        return out.note = "source size", false;
    // The DMA writes the picture's corner of its own size (0x20), no more.
    const uint32_t size = dma(0x20);
    const uint32_t w = std::min(r.out_width, size & 0x3FFF), h = std::min(r.out_height, (size >> 16) & 0x3FFF);
    out.dma_width = w, out.dma_height = h;
    if (!w || !h) return out.note = "DMA size", false;
    const uint32_t bits = SensorInterfaceBlock::format_bits(out.format);
    const uint64_t line = SensorInterfaceBlock::line_bytes(out.format, unpacked, w);
    out.stride = stride_reg ? stride_reg : line;
    if (out.stride < line) return out.note = "stride", false;
    // The last line needs only its pixels, not a full stride, so a picture may end right at the
    // end of DRAM.
    uint8_t* mem = dram_.master_view(out.base, out.stride * (h - 1) + line);
    if (!mem) return out.note = "memory outside DRAM", false;
    uint8_t luma[3];
    const uint32_t coeff = reg(unit, bank, kLuma);
    luma[0] = coeff & 0xFF, luma[1] = (coeff >> 8) & 0xFF, luma[2] = (coeff >> 16) & 0xFF;
    const std::vector<double> picture = resize(source(f, r.src_width, r.src_height, luma), r);
    // Moves codes from the frame's depth to the format's: 10 bits to 8 scales by 1/4, so 1023
    // becomes 255.75, rounds to 256 and is held to 255 by the clamp.
    const double scale = std::ldexp(1.0, static_cast<int>(bits) - static_cast<int>(f.bits));
    const double top = std::ldexp(1.0, static_cast<int>(bits)) - 1;
    std::vector<uint16_t> row(w);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x)
            row[x] = static_cast<uint16_t>(
                std::clamp(std::floor(picture[size_t{y} * r.out_width + x] * scale + 0.5), 0.0, top));
        SensorInterfaceBlock::pack_line(mem + out.stride * y, row.data(), w, bits, unpacked);
    }
    out.written = true;
    return true;
}

}  // namespace sim
