// The depth block's register window at 0x22C000000: 36,097 words of
// storage (the depth area from 0x00000, the refinement area from 0x20000,
// one word past the 0x23400-byte image), written by the CPU and by the
// PIO-DMA engines' generic packets. The engines refuse a packet whose
// target starts inside the window but does not end inside it (guard()).
//
// Once connected (connect()), the block computes a disparity map: a 1 in
// bit 0 of the start word 0x03C runs one frame kFrameUs later (see
// depth_block_model.cpp for the matching rule and the words it reads),
// writes 16-bit disparity in 1/32 pixel (kInvalid and above: no match)
// through every enabled write channel, counts the bytes per channel, sets
// the done bits and raises its line while a status word holds a bit.
// Status words (0x02C read done, 0x1A0A8 write done, 0x1A0B0 write error)
// clear the bits written as ones.
//
// The refinement area likewise: a 1 in bit 0 of a read channel's control
// record (0x22C68 + 32·i) starts a refinement frame kFrameUs later over
// the channels started until then (see depth_block_model.cpp), whose done
// and error bits land in 0x22C3C and 0x22C44 (read channels) and 0x23038
// and 0x23040 (write channels); those words and 0x22C34, 0x22C4C,
// 0x22C54, 0x23048, 0x23050, 0x23058 clear the bits written as ones. One
// line serves both areas.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class Clock;
class Dram;

class DepthWindow : public MmioDevice {
public:
    static constexpr uint64_t kBase = 0x22C000000ull;
    static constexpr uint32_t kWords = 36097;
    static constexpr uint64_t kBytes = uint64_t{kWords} * 4;
    static constexpr unsigned kLine = 92;
    static constexpr uint64_t kFrameUs = 3000;
    static constexpr uint16_t kInvalid = 16352;
    // Status bits: read channels 0 and 1 done; the frame failed (an input
    // missing, outside memory or of a format the model does not read).
    static constexpr uint32_t kReadDone0 = 1u << 0, kReadDone1 = 1u << 1, kFrameError = 1u << 8;
    static constexpr uint32_t kStart = 0x03C, kReadStatus = 0x02C, kWriteStatus = 0x1A0A8, kWriteError = 0x1A0B0;
    static constexpr uint32_t kGdrRmaCtl = 0x22C00, kGdrRdCtl0 = 0x22C68, kGdrRdCtlStride = 32, kGdrRdCtlCount = 13,
                              kGdrWmaCtl = 0x23000, kGdrReadDone = 0x22C3C, kGdrReadError = 0x22C44,
                              kGdrWriteDone = 0x23038, kGdrWriteError = 0x23040;

    DepthWindow() : words_(kWords, 0) {}
    void attach(Bus& bus) { bus.map(kBase, kBytes, this); }
    void connect(Clock& clock, Dram& dram, std::function<void(bool)> line) {
        clock_ = &clock;
        dram_ = &dram;
        line_ = std::move(line);
    }
    // A stalled block takes starts but never finishes them.
    void set_stall(bool on) { stall_ = on; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

    uint32_t word(uint32_t offset) const { return words_[offset / 4]; }
    void poke(uint32_t offset, uint32_t value) { words_[offset / 4] = value; }
    unsigned writes() const { return writes_; }
    unsigned frames() const { return frames_; }
    unsigned refinement_frames() const { return refinement_frames_; }

private:
    void store(uint64_t offset, unsigned width, uint64_t value);
    void run_frame();
    void run_refinement(uint32_t started);
    void update_line();
    static bool clears_on_write(uint64_t offset);

    std::vector<uint32_t> words_;
    unsigned writes_ = 0;
    unsigned frames_ = 0;
    Clock* clock_ = nullptr;
    Dram* dram_ = nullptr;
    std::function<void(bool)> line_;
    bool stall_ = false;
    bool busy_ = false;
    unsigned refinement_frames_ = 0;
    uint32_t refinement_started_ = 0;  // read channels started, one bit each
};

}  // namespace sim
