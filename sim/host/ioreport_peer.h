// The host's end of the I/O-reporting endpoint (endpoint 4): grants the
// report buffer, acknowledges each group the firmware adds, asks for
// updates and decodes the buffer from DRAM. The grant is the size the
// firmware asked for, or more where the image's host gives more (in 4 KiB
// units, at most kMaxGrantBytes); an update prints every channel, or one
// line per group in summary mode. A host that makes a mistake answers the
// next request with a buffer no firmware may take (refuse_next_grant) and a
// good one when the firmware asks again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/host_link.h"
#include "sim/host/ioreport_reader.h"

namespace sim {

std::string describe_ioreport(bool from_host, uint64_t payload);

class IoReportPeer {
public:
    static constexpr uint32_t kEndpoint = 4;
    static constexpr uint64_t kMaxGrantBytes = 0xFF * 0x1000ull;

    explicit IoReportPeer(HostLink& link) : link_(link) {}

    void on_message(uint64_t payload);
    void request_update();
    // The least the host grants; 0 grants what the firmware asks for.
    void set_grant_bytes(uint64_t bytes) { grant_bytes_ = bytes; }
    void set_summary(bool on) { summary_ = on; }
    const IoReport& last_report() const { return report_; }
    unsigned updates() const { return updates_; }
    void refuse_next_grant() { refuse_next_ = true; }
    bool refusal_pending() const { return refuse_next_; }
    // Requests the firmware sent again after a refused grant.
    unsigned asked_again() const { return asked_again_; }

private:
    void on_buffer(uint64_t payload);
    void on_request(uint64_t payload);
    bool read_report();
    void print_update();

    HostLink& link_;
    uint64_t buffer_ = 0;
    uint64_t bytes_ = 0;
    IoReport report_;
    std::vector<uint8_t> bytes_read_;  // the buffer as last read (kept, so a read allocates nothing)
    unsigned updates_ = 0;
    uint64_t grant_bytes_ = 0;
    bool summary_ = false;
    bool refuse_next_ = false;
    bool refused_ = false;
    unsigned asked_again_ = 0;
};

}  // namespace sim
