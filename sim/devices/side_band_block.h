// The serial-link receiver's five side-band inputs and five side-band
// outputs as their drivers see them (offsets in the ISP window, base
// 0x22B800000):
//   input i: window 0xD4000 + 0x10000 i, word 0x00 bit 0 on, stream
//     selects 0x04 + 4 k (k 0-9: bits 6-13 the stream id, 3-5 the output,
//     bit 0 on); go register 0x690 + 4 i (bit 0 go, bits 4-8 the outputs
//     it feeds), busy bit 0 of the word 0x14 higher.
//   output o: window 0xD0000 + 0x10000 o, 0x2C the stream size in 16-byte
//     units, 0x30 the byte count of its last packet; its DMA at 0x3100F8 +
//     {0, 0xE0, 0x1C0, 0x2A0, 0x318}[o]: 0x00 bit 0 on, 0x10 the base
//     (bits 6-31), 0x14 the length in 8-byte units; its status 0x824 + 8 o
//     (bit 0 vertical sync, bit 1 data packet, bit 2 overflow) and its
//     latched time code 0x124 + 8 o (low word, high word).
// A sensor's frame reaches input i from its link as a start and an end,
// carrying one stream id. At the start each output that an enabled
// select of that id names, on an input that is on and whose go register
// feeds that output, latches the time code and raises its sync; an input
// armed by a go reads busy from there. At the end an armed input's
// outputs take the frame's bytes: a DMA that is on writes as many as its
// length and the stream size allow (more raises the overflow bit), 0x30
// takes the count, the packet bit rises; then go and busy drop. A frame
// whose input was not armed is dropped (counted).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"

namespace sim {

class SideBandBlock {
public:
    static constexpr unsigned kEngines = 5, kSelects = 10;
    static constexpr uint64_t kGo0 = 0x690, kBusy = 0x14, kInStatus0 = 0x7FC, kOutStatus0 = 0x824, kTimeCode0 = 0x124,
                              kInWindow0 = 0xD4000, kOutWindow0 = 0xD0000, kStride = 0x10000, kStreamSize = 0x2C,
                              kPacketBytes = 0x30, kOutDma0 = 0x3100F8;
    static constexpr uint64_t kOutDma[kEngines] = {0x000, 0x0E0, 0x1C0, 0x2A0, 0x318};
    static constexpr uint32_t kSync = 1u << 0, kPacket = 1u << 1, kOverflow = 1u << 2;

    SideBandBlock(Clock& clock, Dram& dram, RegisterFile& isp, FeConfigBlock& config)
        : clock_(clock), dram_(dram), isp_(isp), config_(config) {}

    // The ISP window's write hook (go registers); never takes the write.
    void on_write(uint64_t offset, uint32_t value);
    void frame_start(unsigned input, uint8_t stream_id);
    void frame_end(unsigned input, uint8_t stream_id, const std::vector<uint8_t>& bytes);

    unsigned syncs(unsigned output) const { return syncs_.at(output); }
    unsigned packets(unsigned output) const { return packets_.at(output); }
    unsigned dropped(unsigned input) const { return dropped_.at(input); }
    bool armed(unsigned input) const { return armed_.at(input); }

private:
    // The outputs a frame of `id` on input i reaches (a bit per output).
    uint32_t routes(unsigned input, uint8_t id) const;
    void packet(unsigned output, const std::vector<uint8_t>& bytes);

    Clock& clock_;
    Dram& dram_;
    RegisterFile& isp_;
    FeConfigBlock& config_;
    std::array<bool, kEngines> armed_{}, busy_{};
    std::array<unsigned, kEngines> syncs_{}, packets_{}, dropped_{};
};

}  // namespace sim
