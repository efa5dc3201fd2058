#include "sim/devices/serial_link_receiver.h"

namespace sim {
namespace {
constexpr uint64_t kPowerWord[2] = {0x28, 0xBC};
constexpr uint32_t kOn = 1u << 0, kResetReleased = 1u << 21, kAwake = 1u << 19 | 1u << 17;
constexpr uint32_t kAck = 1u << 24, kCalDone = 1u << 0, kCalPass = 1u << 1, kCalFail = 1u << 2,
                   kRegulator = 3u << 20;
constexpr uint64_t kP = 0x22C344000ull;
}  // namespace

SerialLinkReceiver::SerialLinkReceiver() {
  regs_.set_on_write([this](uint64_t offset, uint32_t value) { on_write(offset, value); });
}

uint64_t SerialLinkReceiver::lane_block(unsigned n) {
  return n < 6 ? 0x22C356000ull + 0x8000ull * n : 0x22C396000ull + 0x8000ull * (n - 6);
}

uint64_t SerialLinkReceiver::lane_control(unsigned n) {
  if (n <= 4) return kP + 4ull * n;
  if (n == 5) return kP + 0x60;
  if (n <= 7) return kP + 0x90 + 12ull * (n - 6);
  return kP + 0xC0 + 4ull * (n - 8);
}

uint64_t SerialLinkReceiver::lane_status(unsigned n) {
  if (n <= 4) return kP + 0x30 + 4ull * n;
  if (n == 5) return kP + 0x68;
  if (n <= 7) return lane_control(n) + 8;
  return kP + 0xE0 + 4ull * (n - 8);
}

uint64_t SerialLinkReceiver::lane_config(unsigned n) {
  if (n <= 4) return kP + 0x14 + 4ull * n;
  if (n == 5) return kP + 0x64;
  if (n <= 7) return lane_control(n) + 4;
  return kP + 0xD0 + 4ull * (n - 8);
}

void SerialLinkReceiver::on_write(uint64_t offset, uint32_t value) {
  for (unsigned rx = 0; rx < 2; ++rx) {
    const uint64_t at = kPower + kPowerWord[rx];
    if (offset != at) continue;
    uint32_t v = value & ~(kResetReleased | kAwake);
    if (value & kOn) {
      if (!stuck_reset_[rx]) v |= kResetReleased;
      v |= kAwake;
    }
    if ((value & kOn) && !powered_[rx]) ++power_ups_[rx];
    powered_[rx] = value & kOn;
    regs_.poke(at, v);
    return;
  }
  for (unsigned n = 0; n < kLanes; ++n) {
    if (offset != lane_control(n) - kBase) continue;
    const uint64_t status = lane_status(n) - kBase, block = lane_block(n) - kBase;
    const bool on = value & kOn;
    regs_.poke(status, on && !no_ack_[n] ? regs_.reg(status) | kAck : regs_.reg(status) & ~kAck);
    if (on) {
      regs_.poke(block + 0x2060, kCalDone | (cal_fail_[n] ? kCalFail : kCalPass));
      regs_.poke(block + 0x2078, vreg_fail_[n] ? regs_.reg(block + 0x2078) & ~kRegulator
                                               : regs_.reg(block + 0x2078) | kRegulator);
    }
    return;
  }
}

// The controller's lane-disable word (+0x10024): bit k off enables link lane k.
unsigned SerialLinkReceiver::controller_lanes(unsigned c) const {
  const uint32_t disabled = reg(0x22C220000ull + 0x30000ull * c + 0x10024);
  unsigned n = 0;
  for (unsigned k = 0; k < 4; ++k) n += !(disabled >> k & 1);
  return n;
}

}  // namespace sim
