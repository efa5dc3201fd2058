/*
 * Carries a sensor's side-band frame from an input to the outputs its registers select. A go write
 * arms the input, frame_start() latches time codes and marks an armed input busy, and frame_end()
 * delivers the bytes and disarms it. Delivery needs both flags, so the calls must come in that
 * order for each frame.
 */
#include "sim/devices/side_band_block.h"

#include <algorithm>
#include <cstring>

namespace sim {

void SideBandBlock::on_write(uint64_t offset, uint32_t value) {
    if (offset < kGo0 || offset >= kGo0 + 4 * kEngines || offset % 4) return;
    const unsigned i = static_cast<unsigned>((offset - kGo0) / 4);
    // Writing the register with bit 0 clear does not disarm; the input stays armed until a frame
    // is delivered.
    if (value & 1) armed_[i] = true;
}

uint32_t SideBandBlock::routes(unsigned input, uint8_t id) const {
    const uint64_t window = kInWindow0 + kStride * input;
    if (!(isp_.reg(window) & 1)) return 0;
    const uint32_t feeds = (isp_.reg(kGo0 + 4 * input) >> 4) & 0x1F;
    uint32_t out = 0;
    for (unsigned k = 0; k < kSelects; ++k) {
        const uint32_t select = isp_.reg(window + 4 + 4 * k);
        if (!(select & 1) || ((select >> 6) & 0xFF) != id) continue;
        const unsigned o = (select >> 3) & 7;
        // The output field can hold 5-7, which name no output and are skipped. Two selects naming
        // the same output merge into one bit.
        if (o < kEngines && (feeds >> o & 1)) out |= 1u << o;
    }
    return out;
}

void SideBandBlock::frame_start(unsigned input, uint8_t id) {
    if (input >= kEngines) return;
    const uint32_t out = routes(input, id);
    if (!out) return;
    const uint64_t now = clock_.now();
    for (unsigned o = 0; o < kEngines; ++o) {
        if (!(out >> o & 1)) continue;
        isp_.poke(kTimeCode0 + 8 * o, static_cast<uint32_t>(now));
        isp_.poke(kTimeCode0 + 8 * o + 4, static_cast<uint32_t>(now >> 32));
        ++syncs_[o];
        // The time code is stored before the sync is raised, so code reacting to the sync finds
        // this frame's value.
        config_.raise(kOutStatus0 + 8 * o, kSync);
    }
    if (armed_[input]) {
        busy_[input] = true;
        isp_.poke(kGo0 + 4 * input + kBusy, isp_.reg(kGo0 + 4 * input + kBusy) | 1);
    }
}

void SideBandBlock::frame_end(unsigned input, uint8_t id, const std::vector<uint8_t>& bytes) {
    if (input >= kEngines) return;
    const uint32_t out = routes(input, id);
    // Routes are worked out afresh at the end. If the selects were switched off during the frame,
    // it is not counted as dropped and the input stays armed.
    if (!out) return;
    // Armed after the frame began, the input takes the next one whole.
    if (!armed_[input] || !busy_[input]) {
        ++dropped_[input];
        return;
    }
    for (unsigned o = 0; o < kEngines; ++o)
        if (out >> o & 1) packet(o, bytes);
    armed_[input] = busy_[input] = false;
    const uint64_t go = kGo0 + 4 * input;
    isp_.poke(go, isp_.reg(go) & ~1u);
    isp_.poke(go + kBusy, isp_.reg(go + kBusy) & ~1u);
}

void SideBandBlock::packet(unsigned o, const std::vector<uint8_t>& bytes) {
    const uint64_t dma = kOutDma0 + kOutDma[o];
    uint32_t status = kPacket;
    uint64_t n = 0;
    // With the DMA off the packet is still signalled, with a count of 0 and no overflow.
    if (isp_.reg(dma) & 1) {
        const uint64_t base = isp_.reg(dma + 0x10) & ~0x3Full;
        const uint64_t length = uint64_t{isp_.reg(dma + 0x14) & 0x3FFFFFF} * 8;
        const uint64_t size = uint64_t{isp_.reg(kOutWindow0 + kStride * o + kStreamSize) & 0xFFFFFF} * 16;
        // The smallest limit wins: 100 bytes against a length of 8 units (64 bytes) and a stream
        // size of 5 units (80 bytes) writes 64 and sets overflow.
        n = std::min<uint64_t>({bytes.size(), length, size});
        if (n < bytes.size()) status |= kOverflow;
        if (uint8_t* to = n ? dram_.master_view(base, n) : nullptr) {
            std::memcpy(to, bytes.data(), n);
        } else if (n) {
            n = 0;  // outside memory: nothing written
            status |= kOverflow;
        }
    }
    isp_.poke(kOutWindow0 + kStride * o + kPacketBytes, static_cast<uint32_t>(n));
    ++packets_[o];
    config_.raise(kOutStatus0 + 8 * o, status);
}

}  // namespace sim
