// The host's side of slow adaptive clocking on "lyxav-sac-ep" (endpoint
// 38): its requests in the scenario, and its answers to the aggressor
// tables the firmware sends once the host's boot is complete.
#include <algorithm>

#include "sim/host/glazon_peer.h"
#include "sim/host/glazon_sac_peer.h"

namespace sim {

namespace {

constexpr uint32_t kSacEndpoint = 38;
constexpr uint16_t kMessageType = 0xC0;
// The panel's one eDP row: the board's link ("dp-link-data" code 9, 2.43
// Gbit/s a lane) radiates at its 8b/10b symbol clock, code x 27 MHz, with
// the boards' noise width.
constexpr uint64_t kBoardLinkClock = 9 * 27000000ull;
constexpr uint32_t kBoardNoiseWidth = 1500000;

}  // namespace

void GlazonPeer::add_sac_steps() {
  using Bytes = GlazonSACPeer::Bytes;
  auto sac = [this] { return published_["lyxav-sac-controller"].second; };
  auto send = [this, sac](Bytes m) { return [this, sac, m] { command(kSacEndpoint, sac(), kMessageType, m); }; };
  // The message comes back with only its status word written.
  auto answered = [](Bytes sent, uint32_t expected) {
    return [sent, expected](const Reply& r, std::string* d) {
      uint32_t status = 0;
      std::string why;
      bool ok = GlazonSACPeer::check_status_answer(sent, r.status, r.data, &status, &why);
      *d = ok ? host_format("status 0x%x, 0x%x expected", status, expected) : why;
      return ok && status == expected;
    };
  };
  Bytes early = GlazonSACPeer::select_command(0, 0), lcd = GlazonSACPeer::select_command(2, 0);
  Bytes boot = GlazonSACPeer::boot_complete_command();
  steps_.push_back({"SAC: a row selected before any table answers 0xe00002c7", send(early), answered(early, 0xe00002c7)});
  steps_.push_back({"SAC: an LCD index past 1 answers 0xe00002c2", send(lcd), answered(lcd, 0xe00002c2)});
  steps_.push_back({"SAC: the host's boot-complete answers 0", send(boot), answered(boot, 0)});
}

// A table is answered once its layout holds; a malformed one fails the run
// and gets no answer.
void GlazonPeer::answer_sac(Endpoint& e, uint32_t interface_id, const OpuxSubPacket& s) {
  if (s.payload.size() < 4) return check("SAC: a command without its leading word", false, "short");
  GlazonSACPeer::Bytes message(s.payload.begin() + 4, s.payload.end());
  GlazonSACPeer::AggressorFunction f;
  std::string why;
  bool ok = GlazonSACPeer::decode_aggressor_function(message, &f, &why);
  check("SAC: the firmware's aggressor table", ok,
        ok ? host_format("domain %u, %zu rows", f.domain, f.rows.size()) : why);
  if (!ok) return;
  if (f.domain == 1) {
    const bool clock = f.rows.size() == 1 && f.rows[0].aggressor == kBoardLinkClock &&
                       f.rows[0].noise_width == kBoardNoiseWidth;
    check("SAC: the eDP row is the board link's clock (243 MHz, 1.5 MHz wide)", clock,
          f.rows.empty() ? std::string("no rows")
                         : host_format("%zu rows, the first %llu Hz, %u wide", f.rows.size(),
                                       static_cast<unsigned long long>(f.rows[0].aggressor), f.rows[0].noise_width));
  }
  link_.say(host_format("glazon: SAC: %s table of %zu rows answered", f.domain ? "eDP" : "CDI", f.rows.size()));
  std::vector<uint8_t> payload(4, 0);
  payload.insert(payload.end(), message.begin(), message.end());
  std::fill_n(payload.begin() + 4 + GlazonSACPeer::kHeader, 4, 0);  // status 0; decoding checked the size
  answer(e, interface_id, s, std::move(payload));
}

}  // namespace sim
