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
  }

 private:
  WakrelUlka& u_;
};

WakrelUlka::WakrelUlka() : space_(std::make_unique<Space>(*this)), misc_(std::make_unique<Misc>(*this)) {}
WakrelUlka::~WakrelUlka() = default;

void WakrelUlka::attach(Bus& bus) {
  bus.map(kSpaceBase, kSpaceBytes, space_.get());
  bus.map(kMiscBase, kMiscBytes, misc_.get());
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
