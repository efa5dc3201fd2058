// Vision pipe 1 from memory: a raw of 10 to 14 bits, packed as the sensor
// interfaces write it or two bytes a pixel, is taken to 16 bits, reduced
// by block means, through stage 1 and the stage-3 curve, and written at
// the output DMA's size; a run it cannot serve writes nothing.
#include "sim/devices/vision_pipe_block.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/devices/sensor_interface_block.h"

namespace sim {
namespace {

using V = VisionPipeBlock;
constexpr uint64_t kIn = 0x100000, kOut = 0x200000;
constexpr uint32_t kW = 64, kH = 32, kInStride = 128, kOutStride = 64;

struct Pipe {
    Dram dram{4u << 20};
    RegisterFile isp;
    IspTablePorts ports;
    V pipe{dram, isp, ports};
    Pipe() {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint16_t v = static_cast<uint16_t>(4 * x + y);  // ten-bit codes
                dram.write(kIn + uint64_t{y} * kInStride + 2 * x, &v, 2);
            }
        const uint64_t b = V::kBlock, i = V::kInputDma, o = V::kOutputDma;
        isp.poke(b + 0x00, kW | kH << 16);
        isp.poke(b + 0x480, kW / 2 | (kH / 2) << 16);
        isp.poke(b + 0x1F8, 1), isp.poke(b + 0x2D4, 1);  // stages 1 and 3 off
        isp.poke(b + 0x47C, 1);                          // the resizer passes
        isp.poke(b + 0x484, kW / 2 | (kH / 2) << 16);
        // RAW10, two bytes a pixel.
        isp.poke(i + 0, 1), isp.poke(i + 12, 1u << 8 | 1u << 16), isp.poke(i + 16, kIn), isp.poke(i + 20, kInStride);
        isp.poke(i + 28, kW | kH << 16);
        isp.poke(o + 0, 1), isp.poke(o + 16, 4u << 8), isp.poke(o + 20, kOut), isp.poke(o + 24, kOutStride);
        isp.poke(o + 32, kW / 2 | (kH / 2) << 16);
    }
    uint16_t out(uint32_t x, uint32_t y) {
        uint16_t v = 0;
        dram.read(kOut + uint64_t{y} * kOutStride + 2 * x, &v, 2);
        return v;
    }
};

TEST(VisionPipeBlock, TenBitsTakenUpAndReducedByBlockMeans) {
    Pipe p;
    p.pipe.run(0);
    ASSERT_TRUE(p.pipe.last().written) << p.pipe.last().note;
    // (x, y) of the half-size picture: the mean of 4(2x) + 2y .. + 5, i.e. 8x + 2y + 2.5, times 64.
    EXPECT_EQ(p.out(3, 5), (8 * 3 + 2 * 5) * 64 + 160);
    EXPECT_EQ(p.out(31, 15), (8 * 31 + 2 * 15) * 64 + 160);
}

// The same codes packed at each depth (the interface's packing, at the
// line's start and on a 64-byte stride) give the same 16-bit picture.
TEST(VisionPipeBlock, PackedRawsReadAsTheInterfaceWritesThem) {
    for (const uint32_t code : {1u, 2u, 3u}) {
        Pipe p;
        const uint32_t bits = 8 + 2 * code;
        std::vector<uint16_t> row(kW);
        std::vector<uint8_t> line(kInStride);
        for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x) row[x] = static_cast<uint16_t>((4 * x + y) << (bits - 10));
            SensorInterfaceBlock::pack_line(line.data(), row.data(), kW, bits, false);
            p.dram.write(kIn + uint64_t{y} * kInStride, line.data(), line.size());
        }
        p.isp.poke(V::kInputDma + 12, code << 8);
        p.pipe.run(0);
        ASSERT_TRUE(p.pipe.last().written) << code << ": " << p.pipe.last().note;
        EXPECT_EQ(p.out(3, 5), (8 * 3 + 2 * 5) * 64 + 160) << bits;
        EXPECT_EQ(p.out(31, 15), (8 * 31 + 2 * 15) * 64 + 160) << bits;
    }
}

// RAW8's bytes and RAW16's codes are read as they are, not shifted.
TEST(VisionPipeBlock, EightAndSixteenBitCodesStayAsTheyAre) {
    const struct { uint32_t code, bytes, scale; } cases[] = {{0, 1, 2}, {4, 2, 100}};
    for (const auto& k : cases) {
        Pipe p;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint16_t v = static_cast<uint16_t>(k.scale * x + 2 * y);
                p.dram.write(kIn + uint64_t{y} * kInStride + k.bytes * x, &v, k.bytes);
            }
        p.isp.poke(V::kInputDma + 12, k.code << 8);
        p.pipe.run(0);
        ASSERT_TRUE(p.pipe.last().written) << k.code << ": " << p.pipe.last().note;
        // (3, 5): the mean of x 6-7 and y 10-11.
        EXPECT_EQ(p.out(3, 5), k.scale * 13 / 2 + 21) << k.code;
    }
}

TEST(VisionPipeBlock, StageOneAndTheCurveApply) {
    Pipe p;
    const uint64_t b = V::kBlock;
    p.isp.poke(b + 0x1F8, 0), p.isp.poke(b + 0x208, 2048), p.isp.poke(b + 0x20C, 0x20000 - 160);  // x2 after -160
    p.isp.poke(b + 0x2D4, 0);
    for (unsigned t = 0; t < IspTablePorts::kTables; ++t)
        if (p.ports.port(t) == V::kCurvePort)
            for (unsigned i = 0; i < 65; ++i) p.ports.set_entry(0, t, 0, i, 10 * i);  // 10 a node
    p.pipe.run(0);
    ASSERT_TRUE(p.pipe.last().written) << p.pipe.last().note;
    // (3, 5): 34 x 64 = 2176 after the offset, 4352 after the gain: node 4.25, so 42.5.
    EXPECT_EQ(p.out(3, 5), 43);
}

TEST(VisionPipeBlock, ARunItCannotServeWritesNothing) {
    struct Case {
        const char* note;
        uint64_t reg;
        uint32_t value;
    } cases[] = {
        {"size is not the input's", V::kBlock + 0x00, 60 | kH << 16},
        {"output DMA disabled", V::kOutputDma, 0},
        {"no scaled input size", V::kBlock + 0x480, 0},
        {"input outside DRAM", V::kInputDma + 16, 0xFFFFFFC0u},
        {"input outside DRAM", V::kInputDma + 20, 64},  // a stride below the line
        {"input format not modelled", V::kInputDma + 12, 5u << 8},
    };
    for (const Case& c : cases) {
        Pipe p;
        p.isp.poke(c.reg, c.value);
        p.pipe.run(0);
        EXPECT_FALSE(p.pipe.last().written) << c.note;
        EXPECT_EQ(p.pipe.last().note, c.note);
        EXPECT_EQ(p.out(3, 5), 0) << c.note;
    }
}

}  // namespace
}  // namespace sim
