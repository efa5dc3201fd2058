// The host framebuffer driver's registry entry as the firmware publishes
// into it: "D561" carries a 64-byte NUL-terminated key, a 4096-byte
// dictionary in the relay form ('d' u32 count, then key 's' items and value
// items: 's' u32 length, characters, a 0 byte; 'n' u64; 'b' u8; 'a' u32
// count and items), every byte past it zero, and a u32 absent word (4164
// bytes in, a u32 status out). Each value is kept rendered as text:
// {key=value,...}, [a,b], "text", numbers in decimal, true/false. What
// breaks the layout is kept in problems().
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonPropertyHost {
 public:
  explicit GlazonPropertyHost(GlazonLinkPeer& peer);

  uint32_t answer = 0;  // every relay's status
  // Published values by key ("absent" for a null value).
  const std::map<std::string, std::string>& properties() const { return properties_; }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::map<std::string, std::string> properties_;
  std::vector<std::string> problems_;
};

}  // namespace sim
