// The always-on audio block's serial ports on the Wakrel board, as register
// models: six MCA blocks (0x24A870000 + 0x4000 i) and eight second-bank
// blocks (0x24C100000 + 0x4000 k), 0x70C bytes each, and twelve MCA FIFOs
// (0x24AA0C000 + 0x4000 j, 20 bytes). The ports move no samples: what the
// drivers wrote is kept for the tests and the host model. The reset bits
// the drivers poll (bit 1 of the clock and sync generators' controls at
// 0x000 and 0x100; bits 1 and 3 of the serialisers' at 0x200..0x500) read
// set for a few reads after they are written and then clear, unless a test
// holds them; a FIFO reads its depth (32) in configuration bits 30..24 and
// an empty fill level.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class WakrelMca {
public:
    static constexpr uint64_t kBlockBase = 0x24A870000ull, kSecondBankBase = 0x24C100000ull, kStride = 0x4000;
    static constexpr uint64_t kBlockBytes = 0x70C;
    static constexpr unsigned kBlocks = 6, kSecondBank = 8;
    static constexpr uint64_t kFifoBase = 0x24AA0C000ull, kFifoBytes = 20;
    static constexpr unsigned kFifos = 12;
    static constexpr uint32_t kFifoDepth = 32;
    static constexpr unsigned kResetReads = 3;

    WakrelMca();
    ~WakrelMca();
    void attach(Bus& bus);

    // Blocks 0..5 are the MCA blocks, 6..13 the second bank.
    uint32_t word(unsigned block, uint32_t offset) const;
    const std::vector<std::pair<uint32_t, uint32_t>>& writes(unsigned block) const;
    uint32_t fifo(unsigned j, uint32_t offset) const;
    const std::vector<uint32_t>& fifo_data(unsigned j) const;
    // Keeps a control word's reset bits set (true) or lets them clear.
    void hold_reset(unsigned block, uint32_t offset, bool held);

private:
    class Block;
    class Fifo;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<std::unique_ptr<Fifo>> fifos_;
};

}  // namespace sim
