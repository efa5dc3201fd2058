// The ISP's two registration blocks, run by their operation sources (the
// key detector on source 20, NCC on source 23) in the bank the go named.
//
// Key detector (block 0x2A0000): the image on DMA 98 (kind 0 at 0x300528:
// W0 bit 0 enable, W3 format bits 8-15 (0: one byte a pixel, 1-4: two),
// W4 address, W5 stride, W6 border x | y << 16, W7 size; the block's own
// size at 0x00, width bits 0-12, height 16-28). Per pixel a corner score:
// the smaller eigenvalue of the sums, over the 5 x 5 pixels about it, of
// the products of the half central differences, divided by 256 and held
// to the score limit (0x118, bits 0-19). The grid (0x124 origin x | y << 16,
// 0x128 cell width | height << 16, 0x12C cells across | down << 8) keeps in
// each cell its best pixel (the first of equal ones, scanning rows) when
// its score reaches the floor (0x11C, bits 0-10) and the cell's 5 x 5
// region (origin 0x3C, region width | height << 16 at 0x40) has keys left
// under its limit (0x44 + 4 (5 row + column), bits 0-15). Keys go out in
// cell order as x | y << 11 on DMA 58 (kind 5 at 0x310E64: W4 address, W5
// length in words); each region's count is written to 0xA8 + 0x14 row +
// 4 column, the key count to 0x10C, the word after them, and the best
// kept score to 0x120, after the score's limit and floor. Pixels within 3
// of the image's edge have no score.
//
// NCC (block 0x2C0000): the windows of point j are entry j of point table
// 1 (port 0x2E00A4; count at 0x2E00A0) and of table 2 (port 0x2E0118;
// count at 0x2E0114), each x + 8192 y; the sizes are 0x3C bits 16-25 (A,
// the template, from the image on DMA 117) and bits 0-9 (B, the search
// window, from the image on DMA 118; both kind 2: W3 format, W4 address,
// W5 stride, W6 and W7 the borders x and y, W8 width, W9 height). Every
// placement of the template in the search window is scored by the
// zero-mean normalised cross-correlation; the best (the first of equal
// ones) is refined by a parabola through its neighbours on each axis and
// written as two words on DMA 73 (kind 5 at 0x2F0088): the placement in
// half pixels, x << 16 | y, and the score: the peak times 65535 in bits
// 15-30 and, in bits 0-14, its margin over the mean of its four
// neighbours times 10000 (both held to their fields, 0 below zero). A
// point whose windows leave their images, or whose template is flat, gets
// two zero words. At most as many points as both tables and the output's
// length hold.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/isp_table_ports.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class IspRegistrationBlocks {
public:
    static constexpr unsigned kKeySource = 20, kNccSource = 23;
    static constexpr uint64_t kKeyBlock = 0x2A0000, kNccBlock = 0x2C0000, kBankStride = 0x8000;
    static constexpr uint64_t kKeyImageDma = 0x300528, kKeyListDma = 0x310E64;
    static constexpr uint64_t kNccImageA = 0x2E0040, kNccImageB = 0x2E00B0, kNccOutDma = 0x2F0088;
    static constexpr uint64_t kTable1Port = 0x2E00A4, kTable2Port = 0x2E0118;
    static constexpr unsigned kRegions = 5;

    IspRegistrationBlocks(Dram& dram, RegisterFile& isp, IspTablePorts& ports)
        : dram_(dram), isp_(isp), ports_(ports) {}

    // A run of the block of operation source `source` in `bank`.
    void run(unsigned source, unsigned bank);
    // Each key detector run's line: "key detector: bank B, WxH, K keys, best
    // S" or "key detector: bank B wrote nothing: WHY".
    void set_note(std::function<void(const std::string&)> fn) { note_ = std::move(fn); }

    struct KeyRun {
        uint32_t width = 0, height = 0, keys = 0;
        std::string note;  // why nothing was written, or empty
    };
    struct NccRun {
        uint32_t points = 0, matched = 0;
        std::string note;
    };
    const KeyRun& last_keys() const { return key_; }
    const NccRun& last_ncc() const { return ncc_; }

    // The image of one plane as the blocks see it (codes, row-major).
    struct Image {
        uint32_t width = 0, height = 0;
        std::vector<uint32_t> codes;
        uint32_t at(uint32_t x, uint32_t y) const { return codes[size_t{y} * width + x]; }
    };
    // The corner score of (x, y): 0 within 3 of the edge.
    static uint32_t corner_score(const Image& im, uint32_t x, uint32_t y, uint32_t limit);
    // The best placement of point j's template (from a at (ax, ay), side
    // na) in b's search window at (bx, by) of side nb: the two output words.
    static void match(const Image& a, const Image& b, uint32_t ax, uint32_t ay, uint32_t bx, uint32_t by, uint32_t na,
                      uint32_t nb, uint32_t out[2]);

private:
    uint32_t reg(uint64_t offset, unsigned bank) const { return isp_.reg(offset + bank * kBankStride); }
    std::string key_line(unsigned bank) const;
    void keys(unsigned bank);
    void correlate(unsigned bank);
    bool read_kind0(uint64_t block, unsigned bank, Image& im, std::string& why) const;
    bool read_kind2(uint64_t block, unsigned bank, Image& im, std::string& why) const;
    bool read_plane(uint64_t address, uint32_t stride, uint32_t format, uint32_t bx, uint32_t by, uint32_t width,
                    uint32_t height, Image& im, std::string& why) const;
    bool flat(uint64_t block, unsigned bank, uint64_t& address, uint32_t& words) const;
    std::vector<uint32_t> table(unsigned bank, uint64_t port, uint32_t count) const;

    Dram& dram_;
    RegisterFile& isp_;
    IspTablePorts& ports_;
    KeyRun key_;
    NccRun ncc_;
    std::function<void(const std::string&)> note_;
};

}  // namespace sim
