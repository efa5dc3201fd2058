// The always-on DSP block of the Wakrel board as register models: the
// DSP's 16 MB space (0x24B000000; its memories as sparse words the loader
// writes, the control block GREGS at 0xF00000 whose word 0x008 holds the
// core count, and the FIFO data ports at 0xF01000, which read 0) and the
// wrapper's misc block (0x24C000000, 0x748 bytes). The DSP runs no code:
// what the loader and the drivers wrote is kept for the tests and the
// host model to check against the image. The misc block's FIFO interrupt
// status words (DMA 0x38C, MCA 0x490, PDM receive 0x594 and transmit 0x5D4,
// four bytes a channel) are write-one-to-clear; a status bit whose enable
// bit (0x40C, 0x510, 0x614, 0x654) is set holds the audio block's line
// high: external lines 52 (MCA), 53 (DMA) and 54 (PDM).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class WrapperIntc;

class WakrelUlka {
public:
    static constexpr uint64_t kSpaceBase = 0x24B000000ull, kSpaceBytes = 0x1000000;
    static constexpr uint64_t kGregs = 0xF00000, kCoreCount = kGregs + 0x008, kFifoPorts = 0xF01000;
    static constexpr uint64_t kMiscBase = 0x24C000000ull, kMiscBytes = 0x748;
    static constexpr uint32_t kCores = 3;
    // DMA channel blocks m = 0..13: a FIFO's configuration (depth in bits
    // 30..24) at 0x00, its fill level at 0x08.
    static constexpr uint64_t kDmaBase = 0x24AB00000ull, kDmaStride = 0x4000;
    static constexpr unsigned kDmaChannels = 14;
    static constexpr uint32_t kFifoDepth = 64;

    static constexpr unsigned kMcaLine = 52, kDmaLine = 53, kPdmLine = 54;
    enum class FifoKind { kDma, kMca, kPdmReceive, kPdmTransmit };

    WakrelUlka();
    ~WakrelUlka();
    void attach(Bus& bus);
    // The controller the FIFO interrupts go to (none: they go nowhere).
    void set_interrupts(WrapperIntc* intc) { intc_ = intc; }
    // A FIFO's underflow or overflow, as its status bits of `channel`.
    void raise_fifo_status(FifoKind kind, unsigned channel, uint32_t bits);

    // A word of the DSP's space (0 where nothing was written).
    uint32_t word(uint64_t offset) const;
    uint32_t misc(uint64_t offset) const;
    uint32_t dma(unsigned channel, uint64_t offset) const;
    // The misc block's writes, oldest first.
    const std::vector<std::pair<uint32_t, uint32_t>>& misc_writes() const { return misc_writes_; }
    // Every write to the space, oldest first.
    const std::vector<std::pair<uint32_t, uint32_t>>& writes() const { return writes_; }
    void set_cores(uint32_t n) { cores_ = n; }

private:
    class Space;
    class Misc;
    class Dma;
    void misc_write(uint32_t offset, uint32_t value);
    void update_lines();
    WrapperIntc* intc_ = nullptr;
    std::unique_ptr<Space> space_;
    std::unique_ptr<Misc> misc_;
    std::vector<std::unique_ptr<Dma>> dma_;
    std::vector<std::map<uint32_t, uint32_t>> dma_words_;
    std::vector<std::pair<uint32_t, uint32_t>> misc_writes_;
    std::map<uint32_t, uint32_t> words_;
    std::map<uint32_t, uint32_t> misc_words_;
    std::vector<std::pair<uint32_t, uint32_t>> writes_;
    uint32_t cores_ = kCores;
};

}  // namespace sim
