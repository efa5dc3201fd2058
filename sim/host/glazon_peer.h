// Glazon's host driver model, part 1: the ktr endpoint (3). Once the host's
// services are up it attaches the ring, checks the geometry the firmware
// gives (4001 slots, time type 1: the display build's recorder), and
// prints the records it reads once the ring is enabled. The display endpoints (32-45,
// 55) have no peer yet.
#pragma once
#include <cstdint>
#include <string>

#include "sim/host/host_link.h"
#include "sim/host/host_peer.h"
#include "sim/host/ktr_peer.h"

namespace sim {

class GlazonPeer : public HostPeer {
 public:
  static constexpr uint32_t kRingSlots = 4001;
  static constexpr uint32_t kTimeType = 1;

  explicit GlazonPeer(HostLink& link) : link_(link), ktr_(link) {}

  bool serves(uint32_t endpoint) const override { return endpoint == KtrPeer::kEndpoint; }
  void on_message(uint32_t endpoint, uint64_t payload) override;
  void on_services_up() override;
  std::string describe(uint32_t endpoint, bool from_host, uint64_t payload) const override;

 private:
  void check_geometry();

  HostLink& link_;
  KtrPeer ktr_;
  bool attached_ = false;
  bool checked_ = false;
};

}  // namespace sim
