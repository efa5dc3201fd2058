// The host side of the always-on proximity service: the reports it reads
// on "prox" (record type 196, reports 160 and 166 decoded, and the
// aggregate-dictionary entries of type 212), and the camera
// firmware's depth-projector end of "ispzuriri", which subscribes the
// projector to the proximity state, sends its sessions and free windows
// (records of type 231) and keeps the state messages the firmware sends it.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/core/clock.h"
#include "sim/host/wakrel_link_peers.h"

namespace sim {

struct WakrelProximityReport {
    uint64_t at = 0, scan_start = 0;
    uint16_t state = 0;
    int16_t distance = 0;
    uint32_t baseline = 0, signal = 0;  // the detector's b and s (whole units)
    uint32_t flags = 0;                 // the detector's flag word
    uint32_t mode = 0;
};

// Report 166: how long objects stayed near.
struct WakrelNearStatistics {
    uint32_t periods = 0, over_10s = 0, over_300s = 0, last_ms = 0, longest_ms = 0;
    bool running = false;
};

class WakrelProximityLog {
public:
    // Takes a record of the "prox" endpoint; true when it was a report 160
    // (a report 166 is kept as the latest near statistics).
    bool take(const WakrelRecord& r);
    const std::vector<WakrelProximityReport>& reports() const { return reports_; }
    size_t size() const { return reports_.size(); }
    const WakrelNearStatistics& near() const { return near_; }
    size_t near_reports() const { return near_reports_; }
    // The aggregate-dictionary entries (type 212) seen, as {kind, key, value}.
    struct Entry {
        uint8_t kind, key;
        uint32_t value;
    };
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
    std::vector<WakrelProximityReport> reports_;
    WakrelNearStatistics near_;
    size_t near_reports_ = 0;
};

class WakrelProjectorPeer : public WakrelRingPeer {
public:
    static constexpr unsigned kLine = 44;
    static constexpr uint64_t kDoorbellOffset = 0x30;
    static constexpr uint16_t kProjectorRecord = 231, kProjectorState = 234;

    WakrelProjectorPeer(HostLink& link, WakrelBoard& board);
    // A command packet from the camera (ispzuriri commands 32-35).
    void command(uint16_t code);
    // A session of `period` µs with a window open for `open` µs at each
    // period's start, until stop().
    void start_session(uint64_t period, uint64_t open);
    void stop();
    // Reads what the firmware wrote to the camera (no doorbell of its own).
    void poll() { on_doorbell(0); }
    const std::vector<std::pair<uint64_t, uint64_t>>& windows() const { return windows_; }
    unsigned states() const { return states_; }

private:
    void on_record(const WakrelRecord& record) override;
    void send_event(uint8_t kind, uint32_t value);
    void open_window();
    uint64_t now_us() const;

    Clock& clock_;
    uint64_t period_ = 0, open_ = 0;
    bool running_ = false;
    uint64_t generation_ = 0;
    uint16_t commands_ = 0;
    unsigned states_ = 0;
    std::vector<std::pair<uint64_t, uint64_t>> windows_;
};

}  // namespace sim
