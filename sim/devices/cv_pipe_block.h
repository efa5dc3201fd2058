// The ISP's two computer-vision pipes, run from memory by operation sources
// 16 (pipe 0, block 0x180000) and 17 (pipe 1, block 0x190000) in the bank
// the go named. Each reads a two-plane 4:2:0 picture (luma; interleaved
// Cb, Cr at half size both ways), crops and resamples it, converts it to
// RGB with a 3 x 3 matrix and writes 32 bits a pixel.
//
// Block registers (offsets in the block; bank 1 0x8000 higher):
// - 0x00 bits 4-6 the mode: 4, the two-plane 4:2:0 picture (no other
//   mode is modelled; bit 7 is not read); 0x04 the source size, width
//   bits 0-13 (even), height 16-28 (the luma DMA's size must be it);
// - 0x4C the output size (width bits 0-11, height 16-28); 0x50 the read
//   window's origin (x bits 0-12, y 16-28) and 0x54 its size (bits 0-13,
//   16-28), in luma pixels; the chroma window is half of both;
// - 0x5C start phases of luma (x bits 0-5, y 16-21) and 0x60 of chroma, in
//   1/16 of the plane's pixel; 0x64 the luma steps (x bits 0-15, y 16-31)
//   and 0x68 the chroma ones, source pixels an output pixel in 2.14.
//   Output pixel i of a plane samples the window at phase + (i + 0.5) step
//   - 0.5 (pixel centres: phase 0 and the window-over-output step is a
//   plain centred resize), bilinearly from its four neighbours, a place
//   outside the window taking the window's nearest edge sample;
// - 0x70 bit 0 bypasses the conversion; otherwise over 16-bit samples
//   (eight-bit codes << 8, ten-bit ones << 6) with input offsets
//   0x7C-0x84 (17-bit two's complement, added to Y, Cb, Cr), the matrix
//   0x88-0xA8 (signed 4.12, row by row: R, G, B from Y, Cb, Cr; the sum
//   rounded), output offsets 0xAC-0xB4 and limits 0xB8-0xC0 (lower, 17
//   bits signed) and 0xC4-0xCC (upper, 16 bits);
// - the measurement (0xEC-0x150) is not modelled: its results stay 0.
// DMAs (the back end's channel layouts): luma kind 2 (pipe 0 at 0x300288,
// pipe 1 at 0x300358: W0 bit 0 enable, W3 format bits 8-15, W4 address,
// W5 stride, W6 and W7 the borders x and y, W8 width, W9 height), chroma
// kind 0 (0x3002B4, 0x300384: W6 border x | y << 16, W7 size), the output
// kind 4 (0x310964, 0x310C88: W4 format, W5 address, W6 stride, W7 border,
// W8 size). Sample formats 20 (one byte a sample) and 21 (ten bits in two
// bytes, little-endian) in, 9 out: each pixel the word A << 24 | R << 16 |
// G << 8 | B, A 255, each colour the 16-bit result rounded to 8 bits. The
// output is written at the block's output size cut to the DMA's. A run
// the pipe cannot serve (a size not the DMA's, a format it has no reading
// for, a window outside the source, memory outside DRAM) writes nothing
// and is noted; its done still rises.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class CvPipeBlock {
public:
    static constexpr unsigned kSource0 = 16, kPipes = 2;
    static constexpr uint64_t kBlock[kPipes] = {0x180000, 0x190000}, kBankStride = 0x8000;
    static constexpr uint64_t kLumaDma[kPipes] = {0x300288, 0x300358}, kChromaDma[kPipes] = {0x3002B4, 0x300384};
    static constexpr uint64_t kOutDma[kPipes] = {0x310964, 0x310C88};
    static constexpr uint32_t kFormat8 = 20, kFormat10 = 21, kFormatOut = 9, kMode420 = 4;

    CvPipeBlock(Dram& dram, RegisterFile& isp) : dram_(dram), isp_(isp) {}

    // A run of operation source `source` (16 or 17; others are ignored).
    void run(unsigned source, unsigned bank);

    struct Run {
        uint32_t in_width = 0, in_height = 0, out_width = 0, out_height = 0;
        bool written = false;
        std::string note;
    };
    const Run& last(unsigned pipe) const { return last_.at(pipe); }
    unsigned runs(unsigned pipe) const { return runs_.at(pipe); }

    // The pipe's arithmetic, for its tests and tools. Planes hold 16-bit
    // samples: luma w x h, chroma (w / 2) x ((h + 1) / 2) pairs Cb, Cr.
    struct Picture {
        uint32_t width = 0, height = 0;
        std::vector<uint16_t> luma, chroma;
    };
    struct Job {
        uint32_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0, out_width = 0, out_height = 0;
        uint32_t phase[4] = {};  // luma x, chroma x, luma y, chroma y (1/16 pixel)
        uint32_t step[4] = {};   // the same order, 2.14
        bool convert = true;
        int32_t in_offset[3] = {}, out_offset[3] = {}, lower[3] = {}, upper[3] = {65535, 65535, 65535};
        int32_t matrix[9] = {};
    };
    // The output words, row-major, out_width x out_height.
    static std::vector<uint32_t> compute(const Picture& in, const Job& job);

private:
    uint32_t reg(uint64_t offset, unsigned bank) const { return isp_.reg(offset + bank * kBankStride); }
    bool process(unsigned pipe, unsigned bank, Run& r);

    Dram& dram_;
    RegisterFile& isp_;
    std::array<Run, kPipes> last_{};
    std::array<unsigned, kPipes> runs_{};
};

}  // namespace sim
