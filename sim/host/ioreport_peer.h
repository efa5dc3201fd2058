// The host's end of the I/O-reporting endpoint (endpoint 4): grants the
// report buffer, acknowledges each group the firmware adds, asks for
// updates and decodes the buffer from DRAM.
#pragma once
#include <cstdint>
#include <string>

#include "sim/host/host_link.h"
#include "sim/host/ioreport_reader.h"

namespace sim {

std::string describe_ioreport(bool from_host, uint64_t payload);

class IoReportPeer {
 public:
  static constexpr uint32_t kEndpoint = 4;

  explicit IoReportPeer(HostLink& link) : link_(link) {}

  void on_message(uint64_t payload);
  void request_update();
  const IoReport& last_report() const { return report_; }
  unsigned updates() const { return updates_; }

 private:
  void on_buffer(uint64_t payload);
  bool read_report();

  HostLink& link_;
  uint64_t buffer_ = 0;
  uint64_t bytes_ = 0;
  IoReport report_;
  unsigned updates_ = 0;
};

}  // namespace sim
