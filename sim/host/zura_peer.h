// Zura's host driver model (endpoint 32, "zura", and the ktr endpoint 3):
// it reads the hello and its capability word, gives the firmware pm_buffer
// (with the host base table at 0xE000) in the init message, and after the
// answer runs one request of every type in turn: ping, a property set by
// directory index (read back from pm_buffer), EHUB node enable/disable and
// a log ring attach/detach, two performance requests, a telemetry
// subscription (intervals at 0x6690/0x6698), sampler control (a program at
// 0x8000), the battery stream on and off, and fast-die start, limit and
// clear. A step waits for its answers, or for a while when none comes.
// Every message is worded both ways; the ktr records are read and printed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/host_link.h"
#include "sim/host/host_peer.h"
#include "sim/host/ktr_peer.h"

namespace sim {

class ZuraBoard;

// "zura: hello, capabilities 0x103 (1 telemetry row, peak)" and the like.
std::string describe_zura(bool from_host, uint64_t payload);

class ZuraPeer : public HostPeer {
 public:
  static constexpr uint32_t kEndpoint = 32;
  static constexpr uint64_t kBufferBytes = 0xF000;
  static constexpr uint64_t kStepTimeoutUs = 5000;

  ZuraPeer(HostLink& link, ZuraBoard* board);

  bool serves(uint32_t endpoint) const override { return endpoint == kEndpoint || endpoint == KtrPeer::kEndpoint; }
  void on_message(uint32_t endpoint, uint64_t payload) override;
  void on_services_up() override;
  std::string describe(uint32_t endpoint, bool from_host, uint64_t payload) const override;
  bool allows_power_cycle() const override { return false; }

 private:
  struct Step {
    const char* what;
    unsigned replies;  // endpoint-32 answers that end the step
    std::function<void()> act;
  };

  void on_hello(uint64_t payload);
  void build_steps();
  void advance();
  void send(uint64_t word) { link_.send(kEndpoint, word); }
  void put(uint32_t offset, const void* data, size_t bytes);
  void show_property(uint32_t index);
  void on_ktr(uint64_t payload);

  HostLink& link_;
  ZuraBoard* board_;
  KtrPeer ktr_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  unsigned waiting_ = 0;
  uint64_t generation_ = 0;
  bool started_ = false, hello_ = false;
  uint64_t buffer_ = 0, ring_ = 0;
};

}  // namespace sim
