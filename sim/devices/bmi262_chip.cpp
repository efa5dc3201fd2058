#include "sim/devices/bmi262_chip.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint8_t kStream = 21, kRate = 23;
constexpr uint64_t kPeriodUs10[5] = {12500, 25000, 50000, 100000, 200000};  // tenths of a microsecond
}  // namespace

Bmi262Chip::Bmi262Chip(Clock& clock) : clock_(clock) {
  set_reg(0, 228);
  set_reg(1, 8);
  set_reg(2, 33);
}

uint64_t Bmi262Chip::period_ticks() const {
  unsigned code = reg(kRate) & 0xF;
  return clock_.us_to_ticks(kPeriodUs10[code < 5 ? code : 4]) / 10;
}

bool Bmi262Chip::streaming() const { return reg(kStream) == 4 && ((reg(kRate) >> 4) & 3) != 0; }

void Bmi262Chip::fill() {
  if (!streaming()) return;
  uint64_t now = clock_.now(), period = period_ticks();
  for (; next_frame_ <= now; next_frame_ += period) {
    if (stalled_) continue;
    bool both = ((reg(kRate) >> 4) & 3) == 2;
    std::vector<uint8_t> f(kFrameBytes, 0);
    f[0] = 0x84;
    f[1] = uint8_t(0x3 | (both ? 0x4 : 0) | ((reg(kRate) & 0x7) << 4));
    auto put = [&f](unsigned at, int16_t v) {
      f[at] = uint8_t(uint16_t(v));
      f[at + 1] = uint8_t(uint16_t(v) >> 8);
    };
    put(6, temperature_);
    for (unsigned i = 0; i < 3; ++i) put(8 + 2 * i, accel_[i]);
    if (both)
      for (unsigned i = 0; i < 3; ++i) put(14 + 2 * i, gyro_[i]);
    fifo_.insert(fifo_.end(), f.begin(), f.end());
    ++frames_made_;
    while (fifo_.size() > kFifoFrames * kFrameBytes) fifo_.erase(fifo_.begin(), fifo_.begin() + kFrameBytes);
  }
}

void Bmi262Chip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
  bool was = streaming();
  SmbusRegisterFile::store(written, transfer_ends);
  if (!was && streaming()) next_frame_ = clock_.now() + period_ticks();
  if (was && !streaming()) fifo_.clear();
}

bool Bmi262Chip::start(uint8_t address_byte) {
  fill();
  return SmbusRegisterFile::start(address_byte);
}

std::vector<uint8_t> Bmi262Chip::read_source() {
  const auto& b = bus();
  fifo_read_ = b.size() >= 2 && b[1] == kFifoRegister;
  if (fifo_read_) {
    std::vector<uint8_t> out(fifo_.begin(), fifo_.end());
    out.resize(out.size() + 256, 0x7F);
    return out;
  }
  if (b.size() >= 2 && b[1] == kCountRegister) {
    size_t frames = fifo_.size() / kFrameBytes;
    return {uint8_t(frames > 255 ? 255 : frames)};
  }
  return SmbusRegisterFile::read_source();
}

void Bmi262Chip::stop() {
  if (fifo_read_) {
    size_t taken = bus().size() > 3 ? bus().size() - 3 : 0;
    fifo_.erase(fifo_.begin(), fifo_.begin() + std::min(taken, fifo_.size()));
    fifo_read_ = false;
  }
  SmbusRegisterFile::stop();
}

}  // namespace sim
