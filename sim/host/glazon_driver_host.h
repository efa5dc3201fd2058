// The host framebuffer driver's answers to the firmware driver's own calls:
// "D582" (a default framebuffer for a display size: u32 width, u32 height
// in, u32 result out), "D595" (whether the default framebuffer exists: a u8
// in 4 bytes out), "D596" (non-zero keeps the display powered: u32 out) and
// the notices "D597" (started), "D588" (display released) and "D584"
// (clients gone), which carry nothing, and "D585" (the queue flushed: a
// 16-byte driver record and a u64, no answer). Each call's sizes are checked; what
// fails is kept in problems(), every call decoded in log().
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonDriverHost {
 public:
  explicit GlazonDriverHost(GlazonLinkPeer& peer);

  // What the host answers.
  uint32_t default_framebuffer = 0;  // "D582"'s result
  bool default_allocated = false;    // "D595"
  uint32_t keep_display = 0;         // "D596"

  // The selectors in the order the firmware called them, as text.
  const std::vector<std::string>& calls() const { return calls_; }
  const std::vector<std::string>& log() const { return log_; }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  bool sizes(const char* name, const GlazonLinkPeer::Bytes& in, size_t in_want, uint32_t out, uint32_t out_want);
  GlazonLinkPeer::Answer word(uint32_t value);

  std::vector<std::string> calls_, log_, problems_;
};

}  // namespace sim
