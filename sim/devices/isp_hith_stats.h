// The colour block's tone statistics (HITH) the back end gathers on the
// matrixed linear RGB, the picture its histogram (table 103) counts:
// - the global histograms (0x24032C bit 0 on): four of 256 bins, red,
//   green, blue and BT.709 luma (2126 R + 7152 G + 722 B) / 10000, over the
//   region 0x240350 (x0 | y0 << 16) to 0x240354 (x1 | y1 << 16, ends
//   excluded, 13-bit fields); each value v of histogram k taken to
//   (v + offset k) x scale k / 512 (offsets 0x240330 + 4 k, 16-bit two's
//   complement; scales 0x240340 + 4 k, 512 is 1.0), its bin the top eight
//   of 16 bits, clamped; written to table 99 (0x240358, 1024 words) as the
//   run ends;
// - the local histograms (0x240310 bit 0 on): 8 x 6 zones row by row, zone
//   (i, j) the window of 0x240320's size (w | h << 16) at the region's
//   start (0x240314) plus (i, j) times 0x24031C's step; in each every
//   2^shift-th pixel across and down (shift 0x240310 bits 16-18) counted
//   by its luma as above taken to (Y + offset) x scale / 2048 (0x240324
//   offset, 16-bit two's complement; 0x240328 scale, 17 bits, 2048 is 1.0)
//   into 64 bins (the top six of 16 bits, clamped), each a u16 that
//   saturates; written zone-major, 0x1800 bytes, by DMA 182 (0x3506B8,
//   kind 5: word 0 bit 0 enable, word 4 address, word 5 length in words),
//   nothing when its length is shorter. The input selection (0x240310
//   bits 8-10) is not read: luma is what the tone map takes.
// The thumbnails (DMA 181) are not modelled: what each input selection
// measures is not known here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/isp_table_ports.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

struct IspHithStats {
    static constexpr uint64_t kBankStride = 0x8000;
    static constexpr unsigned kGlobalTable = 99, kGlobalBins = 256, kZonesX = 8, kZonesY = 6, kLocalBins = 64;
    static constexpr uint32_t kLocalBytes = kZonesX * kZonesY * kLocalBins * 2;  // 0x1800
    static constexpr uint64_t kLocalDma = 0x3506B8;

    struct Region {
        uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool operator==(const Region&) const = default;
    };
    struct Config {
        bool global = false, local = false;
        Region global_region, local_region;
        int32_t global_offset[4] = {}, local_offset = 0;
        uint32_t global_scale[4] = {}, local_scale = 0;
        uint32_t step_w = 0, step_h = 0, window_w = 0, window_h = 0, shift = 0;
        bool local_dma = false;
        uint64_t local_address = 0;
        uint32_t local_room = 0;  // bytes
        bool operator==(const Config&) const = default;
        // Global histograms the RGB histogram's own (table 103's): the whole
        // picture, no offset, scale 1.0.
        bool global_as_rgb(uint32_t width, uint32_t height) const {
            bool plain = global_region.x0 == 0 && global_region.y0 == 0 && global_region.x1 >= width &&
                         global_region.y1 >= height;
            for (unsigned k = 0; k < 4; ++k) plain = plain && global_offset[k] == 0 && global_scale[k] == 512;
            return plain;
        }
        // What the statistics depend on: the configuration without where
        // they go.
        Config measured() const {
            Config m = *this;
            m.local_address = 0, m.local_room = 0;
            return m;
        }
    };
    std::vector<uint32_t> global;  // 4 x 256, red, green, blue, luma
    std::vector<uint16_t> local;   // 48 x 64, zone-major
    // The local bins' counts before they saturate: rows counted out and in
    // again keep the bins exact.
    std::vector<uint32_t> local_counts;

    static Config read(const RegisterFile& space, unsigned bank);
    // The statistics of a width x height picture of RGB triples.
    static IspHithStats measure(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, const Config& c);
    // Rows [from, to) of a picture measured by `c` counted in again, or out
    // (`in` false) before they change.
    void count_rows(const std::vector<uint16_t>& rgb, uint32_t width, uint32_t height, uint32_t from, uint32_t to,
                    const Config& c, bool in);
    // Table 99 and DMA 182 as the configuration asks; a note when the local
    // histograms found no room.
    void write(const Config& c, IspTablePorts* ports, Dram& dram, unsigned bank, std::string* note) const;
};

}  // namespace sim
