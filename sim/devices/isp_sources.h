// The ISP's back-end data sources 24 to 36, as the front end starts them.
// A go word (0x308 + 4 s: bit 0 go, bit 1 bank) starts source s; the
// source reads bit 0 back as 1 while it runs (200 us), then it takes a
// snapshot of the bank's registers of its sections and reports done:
// trigger done bit (s - 5) at 0x070 and back-end source done bit (s - 24)
// at 0x0A0, both written with one to clear. Interrupt line 38 is high while
// 0x070 & its enable 0x06C is non-zero, line 82 while 0x0A0 & 0x098 (or
// front-end done 0x09C & 0x094) is. Goes of the other sources are stored.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "sim/core/clock.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class IspSources {
 public:
  static constexpr unsigned kSources = 37, kFirstBackEnd = 24;
  static constexpr unsigned kTriggerLine = 38, kDoneLine = 82;
  static constexpr uint64_t kRunUs = 200;

  IspSources(Clock& clock, RegisterFile& space, std::function<void(unsigned, bool)> line)
      : clock_(clock), space_(space), line_(std::move(line)) {}
  ~IspSources();
  // True when the access was one of the sources' registers.
  bool access(uint64_t offset, bool write, uint32_t& value);

  unsigned runs(unsigned source) const { return runs_[source]; }
  unsigned last_bank(unsigned source) const { return bank_[source]; }
  // The registers of the source's sections as its last run read them.
  const std::map<uint32_t, uint32_t>& snapshot(unsigned source) const { return snapshot_[source]; }
  // Holds a source's completion (a stuck source) until released.
  void set_hold(unsigned source, bool on);
  // Front-end source done (0x09C) for the front-end sources a test plays.
  void raise_front_end_done(uint32_t bits);

 private:
  void start(unsigned source, uint32_t word);
  void finish(unsigned source);
  void update_lines();

  Clock& clock_;
  RegisterFile& space_;
  std::function<void(unsigned, bool)> line_;
  uint32_t go_[kSources] = {};
  bool running_[kSources] = {}, held_[kSources] = {}, pending_[kSources] = {};
  unsigned runs_[kSources] = {}, bank_[kSources] = {};
  std::map<uint32_t, uint32_t> snapshot_[kSources];
  uint32_t trigger_ = 0, trigger_enable_ = 0, done_ = 0, done_enable_ = 0, fe_done_ = 0, fe_enable_ = 0;
  bool trigger_level_ = false, done_level_ = false;
  Clock::EventId events_[kSources] = {};
};

}  // namespace sim
