/*
 * Keeps what drivers write to the port blocks and FIFOs, and imitates the few bits they poll. A
 * Block stores words sparsely, logs each write and counts down a reset by the reads made of its
 * word, so time plays no part. The accessors let tests inspect that state directly, and
 * hold_reset() lets them stall a reset.
 */
#include "sim/devices/wakrel_mca.h"

namespace sim {

namespace {
constexpr uint32_t kResetBit = 1u << 1, kResetPending = 1u << 3;
constexpr uint32_t kDepthMask = 0x7Fu << 24;
// The control words whose reset the drivers wait for, with their bits.
uint32_t reset_bits(uint32_t offset) {
    switch (offset) {
        case 0x000:
        case 0x100: return kResetBit;
        case 0x200:
        case 0x300:
        case 0x400:
        case 0x500: return kResetBit | kResetPending;
        default: return 0;
    }
}
}  // namespace

class WakrelMca::Block : public MmioDevice {
public:
    uint64_t read(uint64_t offset, unsigned) override {
        const uint32_t o = uint32_t(offset & ~3ull);
        uint32_t v = word(o);
        auto r = resets_.find(o);
        if (r == resets_.end()) return v;
        // With a count of 3, two reads still show the reset bits and the third returns them clear.
        // While the word is held the count does not move, so a released reset continues from where
        // it stood.
        if (held_.count(o) == 0 && r->second > 0 && --r->second == 0) {
            words_[o] &= ~reset_bits(o);
            resets_.erase(r);
            return word(o);
        }
        return v;
    }
    void write(uint64_t offset, unsigned, uint64_t value) override {
        const uint32_t o = uint32_t(offset & ~3ull);
        uint32_t v = uint32_t(value);
        // Logged before the pending bit is added: writing 0x2 to 0x200 logs 0x2 but stores 0xA.
        writes_.emplace_back(o, v);
        if (const uint32_t bits = reset_bits(o); bits && (v & kResetBit)) {
            v |= bits;  // a reset runs, and is pending, for a few reads
            resets_[o] = kResetReads;
        }
        words_[o] = v;
    }
    uint32_t word(uint32_t o) const {
        auto it = words_.find(o);
        return it == words_.end() ? 0 : it->second;
    }
    std::map<uint32_t, uint32_t> words_;
    std::map<uint32_t, unsigned> resets_;
    std::set<uint32_t> held_;
    std::vector<std::pair<uint32_t, uint32_t>> writes_;
};

class WakrelMca::Fifo : public MmioDevice {
public:
    uint64_t read(uint64_t offset, unsigned) override {
        switch (offset & ~3ull) {
            case 0x00: return (config_ & ~kDepthMask) | kFifoDepth << 24;
            default: return 0;  // empty: no level, no data
        }
    }
    void write(uint64_t offset, unsigned, uint64_t value) override {
        // The depth field is dropped here and supplied on each read, so a driver cannot change it.
        if ((offset & ~3ull) == 0x00) config_ = uint32_t(value) & ~kDepthMask;
        if ((offset & ~3ull) == 0x0C) data_.push_back(uint32_t(value));
    }
    uint32_t config_ = 0;
    std::vector<uint32_t> data_;
};

WakrelMca::WakrelMca() {
    // The second bank follows the first in the same vector, so its block k has index kBlocks + k.
    for (unsigned b = 0; b < kBlocks + kSecondBank; ++b) blocks_.push_back(std::make_unique<Block>());
    for (unsigned j = 0; j < kFifos; ++j) fifos_.push_back(std::make_unique<Fifo>());
}
WakrelMca::~WakrelMca() = default;

// The bus is given raw pointers to devices owned here, so this object must outlive its use of
// them.
void WakrelMca::attach(Bus& bus) {
    for (unsigned i = 0; i < kBlocks; ++i) bus.map(kBlockBase + kStride * i, kBlockBytes, blocks_[i].get());
    for (unsigned k = 0; k < kSecondBank; ++k)
        bus.map(kSecondBankBase + kStride * k, kBlockBytes, blocks_[kBlocks + k].get());
    for (unsigned j = 0; j < kFifos; ++j) bus.map(kFifoBase + kStride * j, kFifoBytes, fifos_[j].get());
}

// Looks at the stored word without counting as a read, so a test's inspection does not advance a
// reset.
uint32_t WakrelMca::word(unsigned block, uint32_t offset) const {
    return block < blocks_.size() ? blocks_[block]->word(offset & ~3u) : 0;
}

const std::vector<std::pair<uint32_t, uint32_t>>& WakrelMca::writes(unsigned block) const {
    // A static empty list keeps the returned reference valid for an index out of range.
    static const std::vector<std::pair<uint32_t, uint32_t>> none;
    return block < blocks_.size() ? blocks_[block]->writes_ : none;
}

uint32_t WakrelMca::fifo(unsigned j, uint32_t offset) const {
    return j < fifos_.size() ? uint32_t(fifos_[j]->read(offset, 4)) : 0;
}

const std::vector<uint32_t>& WakrelMca::fifo_data(unsigned j) const {
    static const std::vector<uint32_t> none;
    return j < fifos_.size() ? fifos_[j]->data_ : none;
}

// The offset is used as given while read() looks up aligned ones, so it must be a multiple of 4. A
// hold may be placed before the reset is written.
void WakrelMca::hold_reset(unsigned block, uint32_t offset, bool held) {
    if (block >= blocks_.size()) return;
    if (held) blocks_[block]->held_.insert(offset);
    else blocks_[block]->held_.erase(offset);
}

}  // namespace sim
