// The two processors at the far end of the always-on firmware's interrupt
// endpoints, as the host side plays them: the SMC (its key store, link
// ready, a power-state notification) and the camera firmware (answers to
// "ispcontrol" commands). Each owns a pair of rings in host memory: the
// firmware writes one and rings a doorbell page; the model writes the other
// and raises the ring's interrupt line.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/host/host_link.h"
#include "sim/host/wakrel_rings.h"

namespace sim {

class WakrelBoard;

class WakrelRingPeer {
public:
    static constexpr uint64_t kRingBytes = 4096;

    WakrelRingPeer(HostLink& link, WakrelBoard& board, const char* name, unsigned line);
    virtual ~WakrelRingPeer() = default;

    // Takes host memory for both rings; false when there is none.
    bool allocate();
    uint64_t to_peer_address() const { return to_peer_.base(); }
    uint64_t from_peer_address() const { return from_peer_.base(); }
    unsigned line() const { return line_; }

protected:
    // A doorbell write: read everything the firmware wrote.
    void on_doorbell(uint32_t value);
    virtual void on_record(const WakrelRecord& record) = 0;
    void reply(const WakrelRecord& record);

    HostLink& link_;
    WakrelBoard& board_;
    const char* name_;
    unsigned line_;
    WakrelRing to_peer_, from_peer_;
    uint16_t sequence_ = 0;
};

class WakrelSmcPeer : public WakrelRingPeer {
public:
    WakrelSmcPeer(HostLink& link, WakrelBoard& board);
    void link_ready();
    void power_state(uint16_t state, uint8_t flag);
    // Keys the firmware wrote, by name, and the answers reads get.
    const std::map<std::string, std::vector<uint8_t>>& keys() const { return keys_; }
    unsigned requests() const { return requests_; }
    // How often the firmware wrote a key.
    unsigned writes(const std::string& key) const {
        auto it = writes_.find(key);
        return it == writes_.end() ? 0 : it->second;
    }

private:
    void on_record(const WakrelRecord& record) override;
    std::map<std::string, std::vector<uint8_t>> keys_;
    std::map<std::string, unsigned> writes_;
    unsigned requests_ = 0;
};

class WakrelCameraPeer : public WakrelRingPeer {
public:
    WakrelCameraPeer(HostLink& link, WakrelBoard& board);
    unsigned commands() const { return commands_; }
    // Doorbells at other offsets of the camera page (the camera's other
    // links): the listener answers true for those it took.
    void set_other_doorbells(std::function<bool(uint64_t offset, uint32_t value)> listener) {
        others_ = std::move(listener);
    }

private:
    void on_record(const WakrelRecord& record) override;
    unsigned commands_ = 0;
    std::function<bool(uint64_t, uint32_t)> others_;
};

// The camera's end of a stabilisation link ("vaskel", "vaskel_full_rate"):
// every record the firmware writes is kept with the host's time.
class WakrelStabilisationPeer : public WakrelRingPeer {
public:
    WakrelStabilisationPeer(HostLink& link, WakrelBoard& board, const char* name, unsigned line)
        : WakrelRingPeer(link, board, name, line) {}
    void doorbell(uint32_t value) { on_doorbell(value); }
    std::vector<WakrelRecord> records;

private:
    void on_record(const WakrelRecord& record) override { records.push_back(record); }
};

std::string wakrel_key_name(uint32_t key);

}  // namespace sim
