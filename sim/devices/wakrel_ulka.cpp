/*
 * Models a register space, a block of FIFO interrupt registers and a set of DMA channels as sparse
 * word maps that read 0 where nothing was stored. The nested devices only translate bus accesses;
 * the state lives in the owning object. Both misc_write() and raise_fifo_status() end in
 * update_lines(), which derives the interrupt lines from status and enable words, so a change to
 * either has to pass through them.
 */
#include "sim/devices/wakrel_ulka.h"

#include "sim/devices/wrapper_intc.h"

namespace sim {

namespace {
// {status, enable, channels} of each kind of FIFO interrupt, in order.
struct FifoIrq {
    uint32_t status, enable, channels;
};
// FifoKind's value indexes this table, so the rows must keep its order. Each channel has its own
// word: the first row's status words run from 0x38C to 0x408.
constexpr FifoIrq kFifoIrqs[4] = {{0x38C, 0x40C, 32}, {0x490, 0x510, 32}, {0x594, 0x614, 16}, {0x5D4, 0x654, 16}};
bool is_status(uint32_t offset) {
    for (const FifoIrq& f : kFifoIrqs)
        if (offset >= f.status && offset < f.status + 4 * f.channels) return true;
    return false;
}
}  // namespace

class WakrelUlka::Space : public MmioDevice {
public:
    explicit Space(WakrelUlka& u) : u_(u) {}
    uint64_t read(uint64_t offset, unsigned) override {
        if (offset == kCoreCount) return u_.cores_;
        // Reads in the FIFO port window give 0, though writes there are still stored and logged.
        if (offset >= kFifoPorts && offset < kFifoPorts + 0x1000) return 0;
        return u_.word(offset);
    }
    void write(uint64_t offset, unsigned, uint64_t value) override {
        u_.words_[uint32_t(offset & ~3ull)] = uint32_t(value);
        // The log keeps the offset as written, while the map uses the aligned one.
        u_.writes_.emplace_back(uint32_t(offset), uint32_t(value));
    }

private:
    WakrelUlka& u_;
};

class WakrelUlka::Misc : public MmioDevice {
public:
    explicit Misc(WakrelUlka& u) : u_(u) {}
    uint64_t read(uint64_t offset, unsigned) override { return u_.misc(offset); }
    void write(uint64_t offset, unsigned, uint64_t value) override { u_.misc_write(uint32_t(offset), uint32_t(value)); }

private:
    WakrelUlka& u_;
};

class WakrelUlka::Dma : public MmioDevice {
public:
    Dma(WakrelUlka& u, unsigned channel) : u_(u), channel_(channel) {}
    uint64_t read(uint64_t offset, unsigned) override { return u_.dma(channel_, offset); }
    void write(uint64_t offset, unsigned, uint64_t value) override {
        uint32_t v = uint32_t(value);
        if ((offset & ~3ull) == 0) v = (v & ~(0x7Fu << 24)) | kFifoDepth << 24;  // the depth is the block's
        u_.dma_words_[channel_][uint32_t(offset & ~3ull)] = v;
    }

private:
    WakrelUlka& u_;
    unsigned channel_;
};

WakrelUlka::WakrelUlka() : space_(std::make_unique<Space>(*this)), misc_(std::make_unique<Misc>(*this)) {
    dma_words_.resize(kDmaChannels);
    for (unsigned m = 0; m < kDmaChannels; ++m) {
        dma_.push_back(std::make_unique<Dma>(*this, m));
        // Seeded so that the depth can be read before the driver's first write.
        dma_words_[m][0] = kFifoDepth << 24;
    }
}
WakrelUlka::~WakrelUlka() = default;

void WakrelUlka::attach(Bus& bus) {
    bus.map(kSpaceBase, kSpaceBytes, space_.get());
    bus.map(kMiscBase, kMiscBytes, misc_.get());
    for (unsigned m = 0; m < kDmaChannels; ++m) bus.map(kDmaBase + m * kDmaStride, kDmaStride, dma_[m].get());
}

void WakrelUlka::misc_write(uint32_t offset, uint32_t value) {
    offset &= ~3u;
    misc_writes_.emplace_back(offset, value);
    // Writing 0x2 to a status of 0x6 leaves 0x4.
    if (is_status(offset)) misc_words_[offset] &= ~value;  // write one to clear
    else misc_words_[offset] = value;
    update_lines();
}

// Bits are added to those already pending. They are kept even while disabled, so enabling them
// later raises the line.
void WakrelUlka::raise_fifo_status(FifoKind kind, unsigned channel, uint32_t bits) {
    const FifoIrq& f = kFifoIrqs[unsigned(kind)];
    if (channel >= f.channels) return;
    misc_words_[f.status + 4 * channel] |= bits;
    update_lines();
}

void WakrelUlka::update_lines() {
    // Without an interrupt controller the status words are still kept, but no line is driven.
    if (!intc_) return;
    bool pending[4] = {};
    for (unsigned k = 0; k < 4; ++k)
        for (uint32_t c = 0; c < kFifoIrqs[k].channels; ++c)
            pending[k] |= (misc(kFifoIrqs[k].status + 4 * c) & misc(kFifoIrqs[k].enable + 4 * c)) != 0;
    intc_->set_line(kDmaLine, pending[0]);
    intc_->set_line(kMcaLine, pending[1]);
    // The last two kinds share one line, so it falls only when neither has an enabled bit set.
    intc_->set_line(kPdmLine, pending[2] || pending[3]);
}

uint32_t WakrelUlka::dma(unsigned channel, uint64_t offset) const {
    if (channel >= kDmaChannels) return 0;
    auto it = dma_words_[channel].find(uint32_t(offset & ~3ull));
    return it == dma_words_[channel].end() ? 0 : it->second;
}

uint32_t WakrelUlka::word(uint64_t offset) const {
    auto it = words_.find(uint32_t(offset & ~3ull));
    return it == words_.end() ? 0 : it->second;
}

uint32_t WakrelUlka::misc(uint64_t offset) const {
    auto it = misc_words_.find(uint32_t(offset & ~3ull));
    return it == misc_words_.end() ? 0 : it->second;
}

}  // namespace sim
