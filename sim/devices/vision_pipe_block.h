// The ISP's vision pipe 1 (block 0x290000), run from memory by operation
// source 19 in the bank the go named: the image on DMA 96 (kind 0 at
// 0x3004E8: W0 bit 0 enable, W3 format bits 8-15 (0 RAW8 one byte a
// pixel, 1 RAW10, 2 RAW12, 3 RAW14, 4 RAW16) and bit 16 unpacked (two
// bytes a pixel; otherwise RAW10 and RAW14 in groups of four pixels, 5
// and 7 bytes, RAW12 in pairs, 3 bytes, as the sensor interfaces pack
// them), W4 address, W5 stride, W6 border x | y << 16 in pixels, W7
// size), its size also at 0x00 (width bits 0-13, height 16-28), then:
// - a raw of 10, 12 or 14 bits taken up to 16 bits (shifted up); RAW8's
//   bytes and RAW16's codes as they are (the format word at 0x1E8 is
//   not read);
// - reduced to the scaled input size (0x480, width bits 0-12, height
//   16-28) by whole ratios, each pixel the plain mean of the block it
//   covers (the mosaic's luma weights at 0x1F0 are not read);
// - stage 1 when on (0x1F8 bit 0 clear): (v + offset) x gain / 1024,
//   the gain 0x208 bits 0-16, the offset 0x20C bits 0-16 (two's
//   complement), held to 16 bits;
// - stage 3 when on (0x2D4 bit 0 clear): its 65-entry table (port
//   0x2902D8) over the 16-bit value, nodes 1024 apart, interpolated;
// - the PDP stage and stages 2 and 4 pass the value;
// - the resizer (0x47C bit 0: 1 passes the scaled input's corner; 0x484
//   output size, 0x488/0x48C offsets in 1/8 pixel, 0x490/0x494 steps in
//   1/65536): each output pixel the mean of its step's box;
// - written on DMA 27 (kind 4 at 0x310E30: W0 bit 0 enable, W4 format
//   bits 8-15, W5 address, W6 stride, W7 border, W8 size), at most the
//   DMA's size, rounded to the format's depth.
// A run the pipe cannot serve (a format past RAW16, a size not the DMA's,
// no output, memory outside DRAM) writes nothing and is noted; its done
// still rises.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/isp_table_ports.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class VisionPipeBlock {
public:
    static constexpr unsigned kSource = 19;
    static constexpr uint64_t kBlock = 0x290000, kBankStride = 0x8000;
    static constexpr uint64_t kInputDma = 0x3004E8, kOutputDma = 0x310E30, kCurvePort = 0x2902D8;

    VisionPipeBlock(Dram& dram, RegisterFile& isp, IspTablePorts& ports) : dram_(dram), isp_(isp), ports_(ports) {}

    void run(unsigned bank);

    struct Run {
        uint32_t in_width = 0, in_height = 0, out_width = 0, out_height = 0;
        bool written = false;
        std::string note;
    };
    const Run& last() const { return last_; }
    unsigned runs() const { return runs_; }

private:
    uint32_t reg(uint64_t offset, unsigned bank) const { return isp_.reg(offset + bank * kBankStride); }
    bool process(unsigned bank, Run& r);

    Dram& dram_;
    RegisterFile& isp_;
    IspTablePorts& ports_;
    Run last_;
    unsigned runs_ = 0;
};

}  // namespace sim
