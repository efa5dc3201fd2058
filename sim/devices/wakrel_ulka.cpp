#include "sim/devices/wakrel_ulka.h"

namespace sim {

class WakrelUlka::Space : public MmioDevice {
 public:
  explicit Space(WakrelUlka& u) : u_(u) {}
  uint64_t read(uint64_t offset, unsigned) override {
    if (offset == kCoreCount) return u_.cores_;
    if (offset >= kFifoPorts && offset < kFifoPorts + 0x1000) return 0;
    return u_.word(offset);
  }
  void write(uint64_t offset, unsigned, uint64_t value) override {
    u_.words_[uint32_t(offset & ~3ull)] = uint32_t(value);
    u_.writes_.emplace_back(uint32_t(offset), uint32_t(value));
  }

 private:
  WakrelUlka& u_;
};

class WakrelUlka::Misc : public MmioDevice {
 public:
  explicit Misc(WakrelUlka& u) : u_(u) {}
  uint64_t read(uint64_t offset, unsigned) override { return u_.misc(offset); }
  void write(uint64_t offset, unsigned, uint64_t value) override {
    u_.misc_words_[uint32_t(offset & ~3ull)] = uint32_t(value);
    u_.misc_writes_.emplace_back(uint32_t(offset), uint32_t(value));
  }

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
    dma_words_[m][0] = kFifoDepth << 24;
  }
}
WakrelUlka::~WakrelUlka() = default;

void WakrelUlka::attach(Bus& bus) {
  bus.map(kSpaceBase, kSpaceBytes, space_.get());
  bus.map(kMiscBase, kMiscBytes, misc_.get());
  for (unsigned m = 0; m < kDmaChannels; ++m) bus.map(kDmaBase + m * kDmaStride, kDmaStride, dma_[m].get());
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
