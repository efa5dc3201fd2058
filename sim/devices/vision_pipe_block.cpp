#include "sim/devices/vision_pipe_block.h"

#include <algorithm>
#include <cmath>

#include "sim/devices/isp_back_end.h"
#include "sim/devices/vision_resize_block.h"

namespace sim {

namespace {

constexpr uint32_t kEnable = 1, kUnpacked = 1u << 16, kAddressBits = 0xFFFFFFC0u, kStrideBits = 0x3FFFFFC0u;
constexpr uint32_t kMaxSide = 8192;
constexpr unsigned kCurveNodes = 65;
constexpr uint32_t kNodeStep = 1024;

uint32_t bytes_per_pixel(uint32_t format) { return format == 0 ? 1 : 2; }

// The bytes of `width` codes at `bits`: packed groups as the sensor
// interfaces write them (four codes of 10 or 14 bits, two of 12), or two
// bytes a code.
uint64_t line_bytes(uint32_t width, uint32_t bits, bool unpacked) {
    if (unpacked || bits == 16) return 2ull * width;
    if (bits == 8) return width;
    const uint32_t group = bits == 12 ? 2 : 4;
    return (uint64_t{width} + group - 1) / group * (group + group * (bits - 8) / 8);
}
int32_t signed17(uint32_t v) {
    return (v & 0x10000) ? static_cast<int32_t>(v & 0x1FFFF) - 0x20000 : static_cast<int32_t>(v & 0x1FFFF);
}

}  // namespace

void VisionPipeBlock::run(unsigned bank) {
    Run r;
    ++runs_;
    r.written = process(bank, r);
    last_ = r;
}

bool VisionPipeBlock::process(unsigned bank, Run& r) {
    auto in = [&](unsigned i) { return reg(kInputDma + 4 * i, bank); };
    auto out = [&](unsigned i) { return reg(kOutputDma + 4 * i, bank); };
    auto b = [&](uint64_t o) { return reg(kBlock + o, bank); };
    if (!(in(0) & kEnable)) return r.note = "input DMA disabled", false;
    if (!(out(0) & kEnable)) return r.note = "output DMA disabled", false;
    const uint32_t w = in(7) & 0x3FFF, h = in(7) >> 16 & 0x3FFF, code = in(3) >> 8 & 0xFF;
    // One byte a pixel at depth 8 whatever the pack bit says.
    const bool unpacked = (in(3) & kUnpacked) && code != 0;
    r.in_width = w, r.in_height = h;
    if (code > 4) return r.note = "input format not modelled", false;
    if (!w || !h || w > kMaxSide || h > kMaxSide) return r.note = "no input size", false;
    if ((b(0x00) & 0x3FFF) != w || (b(0x00) >> 16 & 0x1FFF) != h) return r.note = "size is not the input's", false;
    const uint32_t bits = 8 + 2 * code;
    const uint64_t address = (in(4) & kAddressBits) + line_bytes(in(6) & 0x1FFF, bits, unpacked) +
                             uint64_t{in(6) >> 16 & 0x1FFF} * (in(5) & kStrideBits);
    const uint32_t stride = in(5) & kStrideBits;
    const uint64_t line = line_bytes(w, bits, unpacked);
    if (stride < line || !dram_.contains(address, uint64_t{h - 1} * stride + line))
        return r.note = "input outside DRAM", false;
    // The scaled input: whole-ratio block means.
    const uint32_t sw = b(0x480) & 0x1FFF, sh = b(0x480) >> 16 & 0x1FFF;
    if (!sw || !sh || sw > w || sh > h) return r.note = "no scaled input size", false;
    const uint32_t rx = w / sw, ry = h / sh;
    std::vector<uint8_t> bytes(line);
    std::vector<uint16_t> codes(w);
    std::vector<double> src(size_t{sw} * sh, 0.0);
    for (uint32_t y = 0; y < sh * ry; ++y) {
        dram_.read(address + uint64_t{y} * stride, bytes.data(), line);
        IspBackEnd::unpack_line(bytes.data(), codes.data(), w, bits, unpacked);
        for (uint32_t x = 0; x < sw * rx; ++x) src[size_t{y / ry} * sw + x / rx] += codes[x];
    }
    // A raw of 10 to 14 bits is taken up to 16; bytes and 16-bit codes stay.
    const uint32_t depth_shift = bits > 8 && bits < 16 ? 16 - bits : 0;
    const bool stage1 = !(b(0x1F8) & 1), stage3 = !(b(0x2D4) & 1);
    const double gain = (b(0x208) & 0x1FFFF) / 1024.0, offset = signed17(b(0x20C));
    unsigned curve = IspTablePorts::kTables;
    for (unsigned t = 0; t < IspTablePorts::kTables; ++t)
        if (ports_.port(t) == kCurvePort) curve = t;
    for (double& v : src) {
        v = v / (double(rx) * ry) * double(1u << depth_shift);
        if (stage1) v = std::clamp((v + offset) * gain, 0.0, 65535.0);
        if (stage3 && curve < IspTablePorts::kTables) {
            const uint32_t at = static_cast<uint32_t>(v), i = std::min(at / kNodeStep, kCurveNodes - 2);
            const double f = std::min(1.0, (v - double(i) * kNodeStep) / kNodeStep);
            const double lo = ports_.entry(bank, curve, 0, i), hi = ports_.entry(bank, curve, 0, i + 1);
            v = lo + (hi - lo) * f;
        }
    }
    VisionResizeBlock::Resizer z;
    z.bypass = b(0x47C) & 1;
    z.src_width = sw, z.src_height = sh;
    z.out_width = b(0x484) & 0x1FFF, z.out_height = b(0x484) >> 16 & 0x1FFF;
    z.offset_x = b(0x488) & 0x1FFFF, z.offset_y = b(0x48C) & 0x1FFFF;
    z.step_x = b(0x490) & 0x7FFFF, z.step_y = b(0x494) & 0x7FFFF;
    r.out_width = z.out_width, r.out_height = z.out_height;
    if (!z.out_width || !z.out_height) return r.note = "no output size", false;
    const std::vector<double> pic = VisionResizeBlock::resize(src, z);
    const uint32_t ow = std::min(out(8) & 0x3FFF, z.out_width), oh = std::min(out(8) >> 16 & 0x3FFF, z.out_height);
    const uint32_t obpp = bytes_per_pixel(out(4) >> 8 & 0xFF), ostride = out(6) & kStrideBits;
    const uint64_t obase =
        (out(5) & kAddressBits) + (out(7) & 0x1FFF) * obpp + uint64_t{out(7) >> 16 & 0x1FFF} * ostride;
    if (!ow || !oh || ostride < uint64_t{ow} * obpp || !dram_.contains(obase, uint64_t{oh} * ostride))
        return r.note = "output outside DRAM", false;
    const double most = obpp == 1 ? 255.0 : 65535.0;
    std::vector<uint8_t> row(size_t{ow} * obpp);
    for (uint32_t y = 0; y < oh; ++y) {
        for (uint32_t x = 0; x < ow; ++x) {
            const uint32_t v =
                static_cast<uint32_t>(std::lround(std::clamp(pic[size_t{y} * z.out_width + x], 0.0, most)));
            row[size_t{x} * obpp] = static_cast<uint8_t>(v);
            if (obpp == 2) row[size_t{x} * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
        dram_.write(obase + uint64_t{y} * ostride, row.data(), row.size());
    }
    return true;
}

}  // namespace sim
