// The front end's two vision statistics blocks as the vision pictures see
// them. Block u's window lies at 0x280000 + 0x10000 u of the ISP window
// (bank 1 0x8000 higher). A frame of a sensor interface whose go routes it
// to vision pipe u (destination 552 + u: bit 21 + u of the go word) and
// whose pipe input select (0x6F0 + 4 u in the configuration block, bits
// 0-5) is 11 + the interface's number runs the block in the go's bank:
//
// - pre-processing: the frame (its size at 0x000: width bits 0-13,
//   height 16-28, must be the frame's) reduced to the resizer's source
//   size by whole ratios, each source pixel the weighted mean of the block
//   of pixels it covers, the GRBG sites weighted by the luma coefficients
//   at 0x1F0 (R bits 0-7, the two greens half of bits 8-15 each, B bits
//   16-23; all 0: the plain mean). The downsize and subsample fields
//   (0x1E8) are not read: the source size gives the ratios. The other
//   stages (gain-offset-clip, radial, table, noise filter) pass the luma.
// - the pipe's resizer (+0x47C: 0x00 bit 0 bypass, 0x04 source size,
//   0x08 output size, 0x0C/0x10 offsets in 1/8 pixel, 0x14/0x18 steps in
//   1/65536): each output pixel the mean of the source over its step's box
//   (fractional edges weighted), a box filter; bypassed, the source's
//   corner at the output size.
// - its write DMA ("ProcPipe0ResOut", +0x90DFC, the front end's write-DMA
//   layout: 0x00 bit 0 enable, 0x10 format bits 8-15 and bit 16 unpacked,
//   0x14 base bits 6-31, 0x18 stride bits 6-15, 0x20 its width bits 0-13
//   and height 16-29): the picture's corner of the DMA's size at the
//   format's depth (a resizer output larger than the DMA is cut).
// Then DMA done, bit 17 + u of 0x07C (interrupt source 58's register). A
// frame the block cannot serve (a size not the frame's, an empty or too
// large output, a disabled DMA, a short stride, memory outside DRAM) is
// not written, is noted, and still raises its done: the frame ends.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/sensor_interface_block.h"

namespace sim {

class VisionResizeBlock {
public:
    static constexpr unsigned kUnits = 2;
    static constexpr uint64_t kWindow0 = 0x280000, kStride = 0x10000, kBank1 = 0x8000;
    static constexpr uint64_t kInputSize = 0x000, kLuma = 0x1F0, kResizer = 0x47C, kOutDma = 0x90DFC;
    static constexpr uint64_t kInputSelect0 = 0x6F0, kDone = 0x07C;
    static constexpr uint32_t kDoneBit0 = 17, kRouteBit0 = 21, kSelectFromSif0 = 11;
    static constexpr uint32_t kMaxOutput = 4096;

    VisionResizeBlock(Dram& dram, RegisterFile& isp, FeConfigBlock& config);

    // The frame of interface `sif` at its end, with the go's bank and word.
    void frame(unsigned sif, uint32_t bank, uint32_t word, const SensorFrame& f);

    // What one run did.
    struct Run {
        uint32_t frame = 0, bank = 0;
        uint32_t src_width = 0, src_height = 0, out_width = 0, out_height = 0, format = 0;
        uint32_t dma_width = 0, dma_height = 0;  // what the DMA wrote
        uint64_t base = 0, stride = 0;
        bool written = false;
        std::string note;  // why nothing was written
    };
    const Run& last(unsigned unit) const { return last_.at(unit); }
    unsigned runs(unsigned unit) const { return runs_.at(unit); }
    unsigned written(unsigned unit) const { return written_.at(unit); }

    // The block's arithmetic, for its own tests and tools: the luma source
    // of a frame, then the resizer's box filter over it.
    struct Resizer {
        bool bypass = false;
        uint32_t src_width = 0, src_height = 0, out_width = 0, out_height = 0;
        uint32_t offset_x = 0, offset_y = 0, step_x = 0, step_y = 0;  // 1/8 pixel, 1/65536
    };
    static std::vector<double> source(const SensorFrame& f, uint32_t width, uint32_t height, const uint8_t luma[3]);
    static std::vector<double> resize(const std::vector<double>& src, const Resizer& r);

private:
    bool run(unsigned unit, uint32_t bank, const SensorFrame& f, Run& out);
    uint32_t reg(unsigned unit, uint32_t bank, uint64_t offset) const;

    Dram& dram_;
    RegisterFile& isp_;
    FeConfigBlock& config_;
    std::array<Run, kUnits> last_{};
    std::array<unsigned, kUnits> runs_{}, written_{};
};

}  // namespace sim
