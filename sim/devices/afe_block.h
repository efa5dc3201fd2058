// The front end's two AF-processing blocks as frames see them. Block k's
// window lies at 0x160000 + 0x10000 k of the ISP window (bank 1 0x8000
// higher); a block is set up while its input size (0x04) is not 0 in
// either bank. A go of a sensor interface runs every set-up block with
// the frame that go arms there: the block reports its end with that
// frame's, pipe status 0x07C bit 9 (block 0, source 53) or bit 10 (block
// 1, source 55), its phase data showing the optics as the frame started
// (a second go before the frame starts runs nothing more). A go whose
// interface starts no frame within the default frame time, or of kNoSif,
// ends that long after it with the optics then. The board hands the
// blocks only the interfaces' frame gos. Before the end, a block whose output DMA (0x310910 / 0x310C34, bank 1
// 0x8000 higher; 0x00 bit 0 enable, 0x10 address bits 6-31, 0x14 size / 4)
// is enabled in a bank writes its elements there; a range outside DRAM is
// not written and counted. A test may drop the next completion.
//
// What the elements hold follows the bank's AF-engine control register
// (block window + 0x1D0): bits 22-23 the stream enables, bits 24-25 and 28
// the element layout code (7: a left and a right element per position,
// 16 bytes; 4: single elements alternating left and right, 8 bytes; 0
// none). Without a layout or a stream each 8-byte element holds the block's
// run number and its index (32-bit little-endian). With one the block
// writes the phase data of a textured target: positions of kPositionPixels
// square row by row over its window (the AF engine's register 1 x0, y0 and
// register 2 x1, y1 at + 0x1D0 + 0x1C8, 13 bits each), cols = (x1 - x0) /
// kPositionPixels. The target's brightness along a line is
// t(x) = 2000 + 1500 sin(2 pi x / 8) over position columns x; the left
// image sees t(x - d / 2w) and the right t(x + d / 2w), displaced by
// the disparity d = kSharpDisparity + kPixelsPerStep (P - L) pixels, held
// to +-kMaxDisparity (the pixel engine's search), with L the lens position
// and P the scene's in-focus position from the optics (L = P, in focus,
// without them), plus the phase pixels' imbalance: when the bank's PDP
// stage (+ 0x54) is not bypassed (its control bit 0 clear), the gains it
// applies to the left and right pixels (the low fields of gain tables 0
// and 1 at the centre node, 256 = 1.0; the tables are loaded through the
// stage's index register + 0x14, table t at 1024 t, and data register
// + 0x18) move d by kGainDisparity (gL - gR) / 256: the module's two phase
// pixels see the same light, so equal gains add nothing. Every element
// carries the pair reference in D (ref = P + D for the left, P - D for the
// right pixel), the gradient A = 2 t'(x) / width with class 1, strength
// 2048, weight code 15, and D = A d / 4 (about (r - l) / 2) so that the
// engine's D / A reads d / 4; a place without gradient is a flat gain
// sample. Noise of +-2 from the frame number and
// the position is added to the pixel values. Bytes of the range past the
// last whole row of positions are written as excluded elements.

#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class AfeBlock {
public:
    static constexpr unsigned kBlocks = 2;
    static constexpr uint64_t kWindow0 = 0x160000, kStride = 0x10000, kBank1 = 0x8000, kInputSize = 0x04;
    static constexpr uint64_t kPipeStatus = 0x07C;
    static constexpr uint32_t kDoneBit0 = 9;
    static constexpr uint64_t kDma[kBlocks] = {0x310910, 0x310C34};
    static constexpr uint64_t kDmaEnable = 0x00, kDmaAddress = 0x10, kDmaSize = 0x14;
    static constexpr uint32_t kElementBytes = 8;
    static constexpr uint64_t kAfeControl = 0x1D0, kWindowRegister = 0x1D0 + 0x1C8;
    static constexpr uint64_t kPdp = 0x54, kPdpControl = 0x00, kPdpTableIndex = 0x14, kPdpTableData = 0x18;
    static constexpr uint32_t kPdpTables = 4, kPdpTableWords = 289, kPdpTableStride = 1024, kCentreNode = 8 * 17 + 8;
    static constexpr uint32_t kPositionPixels = 8;
    static constexpr double kSharpDisparity = 0.428, kPixelsPerStep = 0.08, kMaxDisparity = 14, kGainDisparity = 4;

    AfeBlock(Clock& clock, Dram& dram, RegisterFile& isp, FeConfigBlock& config, uint64_t frame_ticks);

    // A go of a front-end data source; `sif` the sensor interface it arms,
    // kNoSif for another source.
    static constexpr unsigned kSifs = 5, kNoSif = kSifs;
    void go(unsigned sif = kNoSif);
    // The interface's armed frame started, or ended.
    void frame_start(unsigned sif);
    void frame_end(unsigned sif);
    // Every write of the ISP window (offset from its base), before the table
    // ports take it: the PDP stages' index and data registers.
    void on_write(uint64_t offset, uint32_t value);
    // The gain tables a bank's PDP stage holds (word 289 t + i of table t).
    const std::array<uint32_t, kPdpTables * kPdpTableWords>& pdp_tables(unsigned block, unsigned bank) const {
        return pdp_tables_.at(block).at(bank & 1);
    }
    bool set_up(unsigned block) const;
    void drop_next_completion() { drop_ = true; }
    unsigned runs(unsigned block) const { return runs_.at(block); }
    unsigned completions(unsigned block) const { return completions_.at(block); }
    unsigned dma_faults() const { return dma_faults_; }
    // The lens position L and the scene's in-focus position P, read as the
    // run's frame starts (at the end of a run without one).
    void set_optics(std::function<double()> lens, std::function<double()> focus) {
        lens_ = std::move(lens), focus_ = std::move(focus);
    }
    // The disparity the last written frame carried (pixels).
    double last_disparity() const { return last_disparity_; }
    // A frame's phase data as written: the block, its frame (the noise's
    // seed), the bytes, the layout (1 single, 2 paired elements), positions
    // a row and the disparity (pixels).
    struct Written {
        unsigned block;
        uint32_t frame;
        const uint8_t* bytes;
        uint64_t size;
        uint32_t layout, cols;
        double disparity;
    };
    void set_on_written(std::function<void(const Written&)> fn) { on_written_ = std::move(fn); }
    // The element bytes of one frame (`frame` seeds the noise): exposed for
    // the tests and the dumps.
    static void phase_data(uint8_t* out, uint64_t bytes, uint32_t layout, uint32_t cols, uint32_t width,
                           double disparity, uint32_t frame);

private:
    // The optics a run's phase data show: the lens L and focus P.
    struct Optics {
        double lens, focus;
    };
    Optics optics() const;
    void write_elements(unsigned block, Optics at);
    void complete(unsigned block, Optics at);
    // The runs on an interface: one armed, waiting for its frame to start
    // (with the default time's event), and one in that frame.
    struct Waiting {
        bool armed = false, in_frame = false;
        Clock::EventId timeout = 0;
        Optics at{};  // as the frame started
    };

    Clock& clock_;
    Dram& dram_;
    RegisterFile& isp_;
    FeConfigBlock& config_;
    uint64_t frame_ticks_;
    std::array<unsigned, kBlocks> runs_{}, completions_{};
    unsigned dma_faults_ = 0;
    bool drop_ = false;
    std::function<double()> lens_, focus_;
    std::function<void(const Written&)> on_written_;
    double last_disparity_ = 0;
    std::array<std::array<std::array<uint32_t, kPdpTables * kPdpTableWords>, 2>, kBlocks> pdp_tables_{};
    std::array<std::array<uint32_t, 2>, kBlocks> pdp_index_{};
    std::array<std::array<Waiting, kSifs>, kBlocks> waiting_{};
};

}  // namespace sim
