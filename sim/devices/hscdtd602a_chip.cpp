#include "sim/devices/hscdtd602a_chip.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint8_t kBatch = 22, kControl = 23;
constexpr uint64_t kPeriodUs[4] = {5000, 10000, 20000, 100000};
}  // namespace

Hscdtd602aChip::Hscdtd602aChip(Clock& clock) : clock_(clock) {
  set_reg(0, 0xDD);
  set_reg(1, 0x40);
  set_reg(2, 0x12);
}

bool Hscdtd602aChip::powered() const { return (reg(kControl) & 0x0C) != 0; }

uint64_t Hscdtd602aChip::period_ticks() const { return clock_.us_to_ticks(kPeriodUs[reg(kControl) & 3]); }

void Hscdtd602aChip::fill() {
  if (!powered()) return;
  uint64_t now = clock_.now(), period = period_ticks();
  for (; next_packet_ <= now; next_packet_ += period) {
    std::vector<uint8_t> p(kPacketBytes, 0);
    p[1] = uint8_t(0x03 | (reg(kControl) & 3) << 4);
    p[4] = p[5] = 0xFF;
    p[6] = p[7] = 0xAA;
    auto put = [&p](unsigned at, int16_t v) {
      p[at] = uint8_t(uint16_t(v));
      p[at + 1] = uint8_t(uint16_t(v) >> 8);
    };
    put(8, temperature_);
    for (unsigned i = 0; i < 3; ++i) put(10 + 2 * i, field_[i]);
    held_.insert(held_.end(), p.begin(), p.end());
    while (held_.size() > kHeld * kPacketBytes) held_.erase(held_.begin(), held_.begin() + kPacketBytes);
  }
}

void Hscdtd602aChip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
  uint8_t control = reg(kControl);
  bool was = powered();
  SmbusRegisterFile::store(written, transfer_ends);
  if (reg(kBatch) & 0x80) held_.clear();
  if ((!was && powered()) || (powered() && (control & 3) != (reg(kControl) & 3)))
    next_packet_ = clock_.now() + period_ticks();
  if (was && !powered()) held_.clear();
}

bool Hscdtd602aChip::start(uint8_t address_byte) {
  fill();
  return SmbusRegisterFile::start(address_byte);
}

std::vector<uint8_t> Hscdtd602aChip::read_source() {
  const auto& b = bus();
  packet_read_ = b.size() >= 2 && b[1] == kPacketRegister;
  if (packet_read_) {
    std::vector<uint8_t> out(held_.begin(), held_.end());
    out.resize(out.size() + 256, 0x7F);
    return out;
  }
  if (b.size() >= 2 && b[1] == kCountRegister) return {uint8_t(held_.size() / kPacketBytes)};
  return SmbusRegisterFile::read_source();
}

void Hscdtd602aChip::stop() {
  if (packet_read_) {
    size_t taken = bus().size() > 3 ? bus().size() - 3 : 0;
    held_.erase(held_.begin(), held_.begin() + std::min(taken, held_.size()));
    packet_read_ = false;
  }
  SmbusRegisterFile::stop();
}

}  // namespace sim
