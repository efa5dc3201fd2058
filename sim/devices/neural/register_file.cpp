#include "sim/devices/neural/register_file.h"

namespace sim {

// One claimed range; offsets are relative to the file's base.
class RegisterFile::Window : public MmioDevice {
 public:
  Window(RegisterFile& owner, uint64_t start) : owner_(owner), start_(start) {}
  // A 64-bit access is the two words, low one first.
  uint64_t read(uint64_t offset, unsigned width) override {
    const uint64_t low = owner_.read(start_ + offset);
    return width == 8 ? low | owner_.read(start_ + offset + 4) << 32 : low;
  }
  void write(uint64_t offset, unsigned width, uint64_t value) override {
    owner_.write(start_ + offset, static_cast<uint32_t>(value));
    if (width == 8) owner_.write(start_ + offset + 4, static_cast<uint32_t>(value >> 32));
  }

 private:
  RegisterFile& owner_;
  uint64_t start_;
};

RegisterFile::RegisterFile() = default;
RegisterFile::~RegisterFile() = default;

void RegisterFile::attach(Bus& bus, uint64_t base, std::vector<std::pair<uint64_t, uint64_t>> ranges) {
  for (const auto& [start, end] : ranges) {
    windows_.push_back(std::make_unique<Window>(*this, start));
    bus.map(base + start, end - start, windows_.back().get());
  }
}

void RegisterFile::detach(Bus& bus) {
  for (auto& w : windows_) bus.unmap(w.get());
  windows_.clear();
}

uint32_t RegisterFile::reg(uint64_t offset) const {
  auto it = values_.find(offset);
  return it == values_.end() ? 0 : it->second;
}

std::vector<uint32_t> RegisterFile::writes(uint64_t offset) const {
  std::vector<uint32_t> out;
  for (const Access& a : log_)
    if (a.write && a.offset == offset) out.push_back(a.value);
  return out;
}

uint64_t RegisterFile::read(uint64_t offset) {
  uint32_t answered = 0;
  if (intercept_ && intercept_(offset, false, answered)) return answered;
  const uint32_t value = reg(offset);
  if (logging_) log_.push_back({offset, false, value});
  return value;
}

void RegisterFile::write(uint64_t offset, uint32_t value) {
  if (intercept_ && intercept_(offset, true, value)) return;
  values_[offset] = value;
  note_change(offset, offset);
  if (logging_) log_.push_back({offset, true, value});
  if (on_write_) on_write_(offset, value);
}

}  // namespace sim
