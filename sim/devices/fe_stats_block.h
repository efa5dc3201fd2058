// The front end's two statistics blocks as frames see them. Block k's
// statistics window S lies at 0x120000 + 0x10000 k of the ISP window
// (bank 1 0x8000 higher), on the window's plain storage.
//
// A frame given to block k in a bank (frame()) has each code taken to 16
// bits (the top bits repeated below) and, unless the black-level stage at
// S 0x254 is bypassed (0x00 bit 0), offset 1 added, the gain applied
// (>> 12), offset 2 added and the clips; negative reads as 0. Every sum
// below takes the result on the 8-bit statistics scale (its top 8 bits,
// 256 per pixel at most), whatever the frame's depth. At reset the stage
// is unity.
//
// Then, per AE/AWB window n
// (0..7) enabled by bit 31 of S 0x20414 + 4n, over the pixels [start, end)
// of its corners (S 0x20434 + 4n start, 0x20454 + 4n end; multiples of 4,
// x in bits 2..12, y in bits 18..28), the block sums the 2 x 2 Bayer quads that lie wholly
// inside: R into S 0x20A00 + 16n, G = sum of (Gr + Gb) >> 1 into 0x20A80 +
// 16n, B into 0x20B00 + 16n and the quad count into 0x20B80 + 16n: the
// first word of each, accumulator 0; a sum past 32 bits reads all ones. Accumulators 1..3 (the next words)
// take the same sums when the window's selection nibble for them (bits
// 8-11, 4-7, 0-3 of its control; the tiles' at S 0x20474) is not 0: the
// pixel filters' conditions are not modelled, every pixel passes them.
// Otherwise their words stay 0. The element's last eight words (0x20D80,
// 0x20E00), per accumulator, are the block's own: the quads with R, G or B
// at 255, the sum of G * G >> 8. Quads start at the window's
// (even) start; S 0x004 bits 0..1 give the colour of the frame's first
// pixel: 0 R (R Gr / Gb B), 1 Gr (Gr R / B Gb), 2 Gb (Gb B / R Gr), 3 B.
// A disabled window's words are cleared.
//
// Per AF window i (0..15) enabled by bit 31 of S 0x20490 + 4i, over the
// whole quads of [start, end) (S 0x204D0 + 4i, 0x20510 + 4i, corners as
// above): the first four AF sums (low words S 0x21000 + 16i, high words
// 0x21200 + 16i) are the four colour-plane filters (fe_stats_af_tiles.h);
// on each quad's green G = (Gr + Gb) >> 1, the four luma filters (sums 0-3
// of L3/H3) each the sum of |G - G left| over horizontal neighbours and
// |G - G above| over vertical ones, the luma sum (sum 4 of
// L1/H1) the sum of G and its squares (sum 4 of L2/H2) the sum of G * G;
// every other AF memory of the window reads 0 (the block's other filters
// are not modelled).
//
// Then the block reports through the configuration block: statistics
// interrupt status 0x738 (+0x50 for block 1) bit n + 1 per window with a
// non-empty area, bit 0 when an AF window (bit 31 of S 0x20490 + 4i) is on;
// statistics DMA status 0x740 (+0x50) bit 13, with bit 14 for row sums
// (S 0x20484 bit 0), bit 9 for the histogram (S 0x20774 bit 0), bit 11 for
// the colour histogram (S 0x20188 bit 0); last the pipe's done bit, 13 for
// block 0 and 14 for block 1, in 0x07C. Every frame completes, one whose
// pixels stop short with the sums over the whole rows it has; only a test
// may drop the next frame's completion (no status bits at all).
//
// The misc DMA (block k's output window D at 0x3106AC / 0x3109D0, bank 1
// 0x8000 higher: 0x108 bit 0 enable, 0x0FC base, 0x100 length in words),
// when enabled, writes the misc area: the parts that are enabled, in this
// block's own layout: row sums (region S 0x20488 / 0x2048C, 13-bit
// corners), a byte a pixel row, the mean of its codes in the frame; column
// sums, a byte a column; the colour histogram (region 0x20190), 64 x 64
// words counting the region's quads by min(63, 16 R / G) and min(63,
// 16 B / G), word v x 64 + u, quads without green left out; histogram
// (0x207C0) and histogram 0B (0x20814), R, G and B counts of the quads in
// three arrays of 256 words; then the
// element of each enabled AE/AWB window in window order: 96 bytes (the six
// memories' four words) when bit 30 of its control is set, else 64 (the
// first four memories), then, while any AF window is on, every AF
// window's element: 112 bytes (the four sums, L3/H3's six, C0 and C1's
// words each with a zero high half), 48 more (L1/H1) with control bit 24,
// 48 (L2/H2) with bit 25, 28 (W) with bits 26-27; it stops at the length,
// and raises DMA bit 12 only when the whole area fitted.
// The tile DMA (0x0EC bit 0 enable, 0x118 base, 0x11C length in words)
// writes one 64-byte record per tile of the grid (S 0x20478 start, 0x2047C
// end, 0x20480 intervals x in bits 0-11, y in 16-27), row by row: the R,
// G and B sums and the quad count of the quads wholly inside the tile, as
// the windows take them, in the words of the accumulators the tiles'
// selection takes (the others 0), up to the length; an interval of 0
// writes nothing.
//
// The dense AF tile DMAs (D 0x124 raw, 0x15C Bayer-Y, 0x140 camera-Y: bit 0
// enable, +0x10 base, +0x14 length in words) write one record a tile of the
// AF tile grid (S 0x20838 start, 0x2083C end, 0x20840 intervals x in bits
// 0-11, y in 16-27), row by row, whole tiles only: 40, 56 and 36 bytes of
// the tile's colour-plane and luma filters, plain or summed-area by the
// integral word S 0x20848 (fe_stats_af_tiles.h), up to the length; they
// raise DMA bits 0, 1 and 2, and bit 3 when all three are on.
//
// Thumbnails 0..5 (bit 0 of S 0x20928 + 4n) and the local histogram (bit
// 0 of S 0x20954) report DMA bits 8 and 7 once a frame. Their transfers
// (D 0x178 / 0x194 bit 0 enable, 0x188 / 0x1A4 base, 0x18C / 0x1A8 length
// in half-words) write half-word i of the area as i: what they measure is
// not modelled, only where and how much. Every transfer reaches DRAM or
// the firmware image's own memory, as a bus master does; one that reaches
// neither is counted, not written.
//
// measure() runs the same sums and makes the same areas (misc, tiles,
// dense AF tiles) cut at rooms its caller gives, but writes nothing and
// raises nothing: the back end feeds these units too, and its frames must
// not reach the front end's statistics interrupts. Packed, the misc area
// carries the elements of the AF windows that are on only, in window
// order (the back end's form, which algorithm control's relayout reads).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/neural/register_file.h"
#include "sim/devices/sensor_interface_block.h"

namespace sim {

class FeStatsBlock {
public:
    static constexpr unsigned kBlocks = 2, kWindows = 8;
    static constexpr uint64_t kWindow0 = 0x120000, kStride = 0x10000, kBank1 = 0x8000;
    static constexpr uint64_t kIrqStatus = 0x738, kDmaStatus = 0x740, kBlockStride = 0x50, kPipeStatus = 0x07C;

    FeStatsBlock(RegisterFile& isp, FeConfigBlock& config, Dram& dram);

    // Room, in bytes, for each area a frame's statistics fill; an area
    // with no room is not made.
    struct Rooms {
        uint64_t misc = 0, tiles = 0;
        std::array<uint64_t, 3> af_tiles{};  // raw, Bayer-Y, camera-Y
        // The misc area packed as algorithm control reads it: the AF elements
        // of the AF windows that are on only, not all sixteen.
        bool packed = false;
    };
    // What a frame's statistics give, before anything is written.
    struct Areas {
        uint32_t irq = 0;  // the statistics interrupt bits the sums earn
        std::vector<uint8_t> misc, tiles;
        bool misc_whole = false;  // the whole misc area fitted its room
        std::array<std::vector<uint8_t>, 3> af_tiles;
    };

    // A frame processed by block `block` in `bank`: sums, then completion.
    void frame(unsigned block, unsigned bank, const SensorFrame& f);
    // The sums alone, into the block's S memories, and the areas cut at
    // their rooms: no DMA, no interrupt. A second engine feeding the same
    // units takes the areas to its own DMAs.
    Areas measure(unsigned block, unsigned bank, const SensorFrame& f, const Rooms& rooms);
    // The next frame's completion is lost.
    void drop_next_completion() { drop_ = true; }
    unsigned frames(unsigned block) const { return frames_.at(block); }
    unsigned dma_faults() const { return dma_faults_; }
    // The block's phase-pixel stage (PDP, S 0x94: 0x00 bit 0 bypasses it,
    // 0x24 + 4 i bit 0 enables pattern region i of 16) as a frame found it:
    // "stats block K: PDP on regions N" or "stats block K: PDP off", said at
    // the first frame and whenever it changes (what it extracts is not
    // modelled).
    void set_note(std::function<void(const std::string&)> fn) { note_ = std::move(fn); }
    static constexpr uint64_t kPdp = 0x94;

private:
    uint64_t s(unsigned block, unsigned bank, uint64_t offset) const {
        return kWindow0 + kStride * block + (bank ? kBank1 : 0) + offset;
    }
    // The frame as the sums take it: black level, then the 8-bit scale, into
    // `out` (kept across frames: a full-size frame is 27 MB to clear anew).
    void statistics_scale(unsigned block, unsigned bank, const SensorFrame& f, SensorFrame& out) const;
    // The stage's settings as the scale reads them, and its table: each
    // colour's 8-bit value of every code of the depth.
    struct ScaleStage {
        bool bypass = false;
        uint32_t first = 0, bits = 0;
        int64_t k[4][5] = {};  // per colour: offset 1, gain, offset 2, low and high clip
        bool operator==(const ScaleStage&) const = default;
    };
    ScaleStage scale_stage(unsigned block, unsigned bank, const SensorFrame& f) const;
    static std::vector<uint16_t> scale_table(const ScaleStage& stage);
    static void scale_row(const ScaleStage& stage, const std::vector<uint16_t>& table, const uint16_t* in,
                          uint32_t width, uint32_t y, uint16_t* out);
    // The sums are functions of the scaled frame and their own region; a
    // stream of a still scene scales frame after frame to the same one
    // (a frame counter in the first pixel changes it every few frames), so
    // each block keeps its last frame, in and scaled, remakes only the rows
    // whose codes changed, and gives each sum of an unchanged scaled frame
    // again. Keyed by what the sum is and its region's words.
    using SumKey = std::array<uint32_t, 8>;
    struct Kept {
        bool valid = false;
        uint64_t content = 0;  // what `in` holds, when named
        ScaleStage stage;
        std::vector<uint16_t> table, in, row;
        SensorFrame out;
        std::map<SumKey, std::array<uint64_t, 6>> sums;
        std::map<SumKey, std::vector<uint8_t>> parts;
        // A histogram's counts over a band of its region's rows, keyed as
        // the sums are (rows [y0, y1) in words 2 and 4).
        std::map<SumKey, std::vector<uint32_t>> bands;
        void forget() {
            sums.clear();
            parts.clear();
            bands.clear();
        }
    };
    mutable std::array<Kept, kBlocks> kept_;
    // The sums the scaled frame's rows [from, to) changed forgotten.
    static void forget_rows(Kept& k, uint32_t from, uint32_t to);
    // Block `block`'s frame scaled, from the last where the stage and the
    // size stay.
    const SensorFrame& scaled(unsigned block, unsigned bank, const SensorFrame& f);
    // A sum of the scaled frame at hand, made once while it stays.
    const std::array<uint64_t, 6>& sum_of(unsigned block, const SumKey& key,
                                          const std::function<std::array<uint64_t, 6>()>& make) const;
    const std::vector<uint8_t>& part_of(unsigned block, const SumKey& key,
                                        const std::function<std::vector<uint8_t>()>& make) const;
    // A histogram part of `bins` words over the region's quads, summed from
    // bands of rows each counted once while its rows stay (`count` adds a
    // region's quads, given in its words, into the bins).
    using CountFn = void (*)(const SensorFrame&, uint32_t, uint32_t, uint32_t, std::vector<uint32_t>&);
    std::vector<uint8_t> banded(unsigned block, uint32_t kind, const SensorFrame& f, uint32_t start, uint32_t end,
                                uint32_t first, size_t bins, CountFn count) const;
    bool window(unsigned block, unsigned bank, unsigned n, const SensorFrame& f);
    bool af_window(unsigned block, unsigned bank, unsigned n, const SensorFrame& f);
    void af_element(unsigned block, unsigned bank, unsigned n, std::vector<uint8_t>& out) const;
    void complete(unsigned block, unsigned bank, uint32_t irq, bool misc, uint32_t af_tiles);
    // The rooms block k's own D-window DMAs give in `bank`.
    Rooms own_rooms(unsigned block, unsigned bank) const;
    // The dense AF tile areas, each cut at its room.
    // The dense AF tile grid the registers lay over a frame of `width` by
    // `height`: its first tile's corner, tile size and tile counts.
    struct AfTileGrid {
        uint32_t x0 = 0, y0 = 0, ix = 0, iy = 0, columns = 0, rows = 0;
        bool integral = false;
        bool operator==(const AfTileGrid&) const = default;
    };
    AfTileGrid af_tile_grid(unsigned block, unsigned bank, uint32_t width, uint32_t height) const;
    void af_tile_areas(unsigned block, unsigned bank, const SensorFrame& f, const Rooms& rooms, Areas& out) const;
    // A region's four colour-plane filters (fe_stats_af_tiles.h), kept as
    // the other sums are.
    const std::array<uint64_t, 6>& plane_sums(unsigned block, const SensorFrame& f, uint32_t x0, uint32_t y0,
                                              uint32_t x1, uint32_t y1) const;
    std::vector<uint8_t> misc_area(unsigned block, unsigned bank, const SensorFrame& f, bool packed) const;
    std::vector<uint8_t> tile_area(unsigned block, unsigned bank, const SensorFrame& f, uint64_t room) const;
    bool write_area(uint64_t base, const std::vector<uint8_t>& area);
    bool master_write(uint64_t pa, const uint8_t* data, size_t len);
    void area_dma(unsigned block, unsigned bank, uint64_t enable, uint64_t base, uint64_t length);
    // The window sums of the frame at hand by region: windows over one
    // region (the whole frame, often) add it up once.
    struct RegionSums {
        uint32_t x0, y0, x1, y1, first;
        uint64_t v[6];  // the element's six memories: R, G, B, count, clipped quads, G * G >> 8
    };
    std::vector<RegionSums> frame_sums_;

    RegisterFile& isp_;
    FeConfigBlock& config_;
    Dram& dram_;
    std::array<unsigned, kBlocks> frames_{};
    std::function<void(const std::string&)> note_;
    std::array<int, kBlocks> pdp_said_{-1, -1};  // the last state said: -1 none, 0 off, 1 + regions on
    void pdp_note(unsigned block, unsigned bank);
    std::array<AfTileGrid, kBlocks> grid_said_{};
    void af_tile_note(unsigned block, const AfTileGrid& g, uint32_t width, uint32_t height);
    bool drop_ = false;
    unsigned dma_faults_ = 0;
};

}  // namespace sim
