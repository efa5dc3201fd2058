// Runs the vision statistics block on one frame for the OpenCV oracle
// (vision_resize_truth.py):
//   vision_resize_tool FRAME W H BITS SRC_W SRC_H OFF_X OFF_Y STEP_X STEP_Y OUT_W OUT_H LUMA FORMAT OUT
// FRAME holds the GRBG frame's 16-bit samples row after row; the offsets
// are in 1/8 pixel, the steps in 1/65536, LUMA the coefficient word
// (R | G << 8 | B << 16). The block is programmed through its registers in
// bank 0 and fed the frame as sensor interface 0's, routed to vision pipe
// 0; OUT gets the written picture (16-bit samples, unpacked). Exit 1 when
// the block wrote nothing or raised no DMA done.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "sim/devices/vision_resize_block.h"

int main(int argc, char** argv) {
    if (argc != 16) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto arg = [&](int i) { return static_cast<uint32_t>(strtoul(argv[i], nullptr, 0)); };
    sim::SensorFrame f;
    f.number = 1;
    f.width = arg(2), f.height = arg(3), f.bits = arg(4);
    f.pixels.resize(size_t{f.width} * f.height);
    if (bytes.size() < 2 * f.pixels.size()) return 2;
    for (size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = static_cast<uint16_t>(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    const uint32_t ow = arg(11), oh = arg(12), format = arg(14);
    constexpr uint64_t kOutAt = 0x100000, kStride = 0x2000;
    sim::Dram dram(16u << 20);
    sim::RegisterFile isp;
    sim::FeConfigBlock config(isp, [](unsigned, bool) {});
    sim::VisionResizeBlock block(dram, isp, config);
    const uint64_t v = sim::VisionResizeBlock::kWindow0, r = v + sim::VisionResizeBlock::kResizer,
                   d = v + sim::VisionResizeBlock::kOutDma;
    isp.poke(v + 0x000, f.width | f.height << 16);
    isp.poke(v + 0x1F0, arg(13));
    isp.poke(r + 0x04, arg(5) | arg(6) << 16);
    isp.poke(r + 0x08, ow | oh << 16);
    isp.poke(r + 0x0C, arg(7));
    isp.poke(r + 0x10, arg(8));
    isp.poke(r + 0x14, arg(9));
    isp.poke(r + 0x18, arg(10));
    isp.poke(d + 0x00, 1);
    isp.poke(d + 0x10, format << 8 | 1u << 16);
    isp.poke(d + 0x14, static_cast<uint32_t>(kOutAt));
    isp.poke(d + 0x18, static_cast<uint32_t>(kStride));
    isp.poke(d + 0x20, ow | oh << 16);
    isp.poke(sim::VisionResizeBlock::kInputSelect0, sim::VisionResizeBlock::kSelectFromSif0);
    block.frame(0, 0, 1u << sim::VisionResizeBlock::kRouteBit0, f);
    const bool done = config.status(sim::VisionResizeBlock::kDone) & (1u << sim::VisionResizeBlock::kDoneBit0);
    if (!block.last(0).written || !done) {
        std::fprintf(stderr, "not written (%s), done %d\n", block.last(0).note.c_str(), done);
        return 1;
    }
    std::ofstream out(argv[15], std::ios::binary);
    const uint8_t* p = dram.master_view(kOutAt, kStride * oh);
    for (uint32_t y = 0; y < oh; ++y) out.write(reinterpret_cast<const char*>(p + kStride * y), 2 * ow);
    return 0;
}
