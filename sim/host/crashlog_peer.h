// The host's end of the crash-log endpoint (endpoint 1): grants the buffer
// the firmware asks for, reads each log the firmware reports ready from
// DRAM and decodes it, and asks for a crash, a snapshot or a clear. A host
// that makes a mistake answers the next request with a buffer no firmware
// may take (refuse_next_grant) and a good one when the firmware asks again.
#pragma once
#include <cstdint>
#include <string>

#include "sim/host/crashlog_reader.h"
#include "sim/host/host_link.h"

namespace sim {

// "buffer request, 8192 bytes", "crash request", ...
std::string describe_crashlog_message(bool from_host, uint64_t payload);

class CrashlogPeer {
public:
    static constexpr uint32_t kEndpoint = 1;
    static constexpr uint64_t kCrashRequest = 34;
    static constexpr uint64_t kSnapshotRequest = 64;
    static constexpr uint64_t kLogTaken = 0x10000;

    explicit CrashlogPeer(HostLink& link) : link_(link) {}

    void on_message(uint64_t payload);
    void request_crash() { link_.send(kEndpoint, kCrashRequest); }
    void request_snapshot() { link_.send(kEndpoint, kSnapshotRequest); }
    // Tells the firmware the last log has been taken (it clears the buffer).
    void take_log() { link_.send(kEndpoint, kLogTaken); }

    // The buffer the host granted or the firmware announced (0 while none).
    uint64_t buffer() const { return buffer_; }
    uint64_t buffer_size() const { return bytes_; }
    // Logs read so far, and the last one.
    unsigned logs() const { return logs_; }
    const Crashlog& last_log() const { return log_; }
    void refuse_next_grant() { refuse_next_ = true; }
    bool refusal_pending() const { return refuse_next_; }
    // Requests the firmware sent again after a refused grant.
    unsigned asked_again() const { return asked_again_; }

private:
    void grant(uint64_t bytes);
    void on_buffer(uint64_t address, uint64_t bytes);

    HostLink& link_;
    uint64_t buffer_ = 0;
    uint64_t bytes_ = 0;
    unsigned logs_ = 0;
    Crashlog log_;
    bool requested_ = false;  // host-buffer mode: every log lies in the host's grant
    bool refuse_next_ = false;
    bool refused_ = false;
    unsigned asked_again_ = 0;
};

}  // namespace sim
