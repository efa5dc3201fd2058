// The host's end of the syslog endpoint (endpoint 2): grants the ring the
// firmware asks for, reads each entry it announces from DRAM, prints it
// and hands it back. A host that makes a mistake answers the next request
// with a ring no firmware may take (refuse_next_grant) and grants a good
// one when the firmware asks again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/host_link.h"
#include "sim/host/syslog_reader.h"

namespace sim {

std::string describe_syslog(bool from_host, uint64_t payload);

class SyslogPeer {
public:
    static constexpr uint32_t kEndpoint = 2;

    explicit SyslogPeer(HostLink& link) : link_(link) {}

    void on_message(uint64_t payload);
    const std::vector<SyslogEntry>& entries() const { return entries_; }
    void refuse_next_grant() { refuse_next_ = true; }
    bool refusal_pending() const { return refuse_next_; }
    // Requests the firmware sent again after a refused grant.
    unsigned asked_again() const { return asked_again_; }

private:
    void on_buffer(uint64_t payload);
    void on_request(uint64_t payload);
    void on_entry(uint64_t payload);
    void on_geometry(uint64_t payload);

    HostLink& link_;
    uint64_t ring_ = 0;
    uint32_t count_ = 0;
    uint32_t text_size_ = 0;
    bool refuse_next_ = false;
    bool refused_ = false;  // the last grant was the unusable one
    unsigned asked_again_ = 0;
    std::vector<SyslogEntry> entries_;
};

}  // namespace sim
