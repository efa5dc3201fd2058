#include "sim/devices/vorod_sib.h"

namespace sim {
namespace {
constexpr uint8_t kControl = 0x00, kLpw = 0x11, kLpr = 0x13, kNack0 = 0x15, kNack1 = 0x16, kManual = 0x17,
                  kBusy = 0x19, kLastInt = 0x1A, kLastCommand = 0x1C, kEnd = 0x1D, kCmdFifo = 0xE0, kReadFifo = 0xE2;
constexpr uint8_t kRunning = 1, kFlushAll = 0xFD, kNackLine = 21;
constexpr uint8_t kSkip[2] = {0x10, 0x40}, kFlushRead[2] = {0x20, 0x80};
constexpr uint8_t kDoneLine[2] = {30, 22};
}  // namespace

// The sub-address phase of a combined read ends with a repeated START.
bool VorodSib::leaves_open(uint8_t header, uint8_t length, uint8_t address) const {
  if (address & 1) return false;
  return b0_ ? (length & 0x40) != 0 : (header & 0x04) != 0;
}

size_t VorodSib::command_size(const std::deque<uint8_t>& q) const {
  if (q.size() < 3) return 0;
  const size_t n = b0_ ? (q[1] & 0x3F) + 1u : q[1];
  const size_t size = (q[2] & 1) ? 3 : 3 + n;
  return q.size() >= size ? size : 0;
}

uint8_t VorodSib::read(uint8_t offset) {
  if (offset >= kLpw && offset < kLpw + 4) {
    const Fifo& f = fifo_[(offset - kLpw) & 1];
    const size_t n = offset < kLpr ? f.cmd.size() : f.rd.size();
    return static_cast<uint8_t>(n > 0xFF ? 0xFF : n);
  }
  if (offset == kBusy) return 0;  // commands run as they arrive
  if (offset == kReadFifo || offset == kReadFifo + 1) {
    auto& rd = fifo_[offset - kReadFifo].rd;
    if (rd.empty()) return 0;
    const uint8_t b = rd.front();
    rd.pop_front();
    return b;
  }
  auto it = regs_.find(offset);
  return it == regs_.end() ? 0 : it->second;
}

void VorodSib::write(uint8_t offset, uint8_t value) {
  if (offset == kCmdFifo || offset == kCmdFifo + 1) {
    const unsigned prio = offset - kCmdFifo;
    fifo_[prio].cmd.push_back(value);
    seen_[prio].push_back(value);
    run(prio);
    return;
  }
  if (offset == kManual) return manual(value);
  regs_[offset] = value;
  if (offset == kControl && value == kRunning) {
    run(0);
    run(1);
  }
}

void VorodSib::manual(uint8_t value) {
  for (unsigned p = 0; p < 2; ++p) {
    Fifo& f = fifo_[p];
    if (value == kFlushAll) {
      f = Fifo{};
      continue;
    }
    if (value & kFlushRead[p]) f.rd.clear();
    if (!(value & kSkip[p])) continue;
    // Drop the front command and, when it left the bus open, the one it leads.
    for (int phases = 0; phases < 2; ++phases) {
      const size_t n = command_size(f.cmd);
      if (!n) break;
      const bool open = leaves_open(f.cmd[0], f.cmd[1], f.cmd[2]);
      f.cmd.erase(f.cmd.begin(), f.cmd.begin() + static_cast<long>(n));
      if (!open) break;
    }
    f.held = false;
    run(p);
  }
}

void VorodSib::run(unsigned prio) {
  Fifo& f = fifo_[prio];
  while (read(kControl) == kRunning && !f.held) {
    const size_t n = command_size(f.cmd);
    if (!n) return;
    std::vector<uint8_t> c(f.cmd.begin(), f.cmd.begin() + static_cast<long>(n));
    bool interrupt = false;
    uint8_t id = 0;
    if (!execute(prio, c, interrupt, id)) {
      if (open_) open_->stop();
      open_ = nullptr;
      f.held = true;
      regs_[kNack0] = 0x80;
      regs_[kNack1] = static_cast<uint8_t>(prio << 7 | id);
      nack_event_ = true;
      if (raise_) raise_(kNackLine);
      return;
    }
    f.cmd.erase(f.cmd.begin(), f.cmd.begin() + static_cast<long>(n));
    regs_[kLastCommand] = static_cast<uint8_t>(prio << 7 | id);
    if (!interrupt) continue;
    regs_[kLastInt + prio] = id;
    regs_[kEnd + prio] = 1;
    if (raise_) raise_(static_cast<uint8_t>(kDoneLine[prio] + index_));
  }
}

bool VorodSib::execute(unsigned prio, const std::vector<uint8_t>& c, bool& interrupt, uint8_t& id) {
  id = static_cast<uint8_t>(b0_ ? c[0] >> 2 : c[0] >> 4);
  interrupt = c[0] & 1;
  const bool open = leaves_open(c[0], c[1], c[2]);
  const size_t n = b0_ ? (c[1] & 0x3F) + 1u : c[1];
  auto it = targets_.find(static_cast<uint8_t>(c[2] >> 1));
  SmbusTarget* t = it == targets_.end() ? nullptr : it->second;
  if (open_ && open_ != t) open_->stop();
  open_ = nullptr;
  if (!t || !t->start(c[2])) return false;
  if (c[2] & 1) {
    for (size_t i = 0; i < n; ++i) fifo_[prio].rd.push_back(t->read());
  } else {
    for (size_t i = 3; i < c.size(); ++i)
      if (!t->write(c[i])) return false;
  }
  if (open)
    open_ = t;
  else
    t->stop();
  return true;
}

}  // namespace sim
