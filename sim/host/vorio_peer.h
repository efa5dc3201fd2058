// Vorio's host driver model (endpoint 32, "vorio_msg", and the ktr endpoint
// 3): once the host's services are up it sets up the firmware through the
// control endpoint in a safe order (hello, version, device register
// ranges, shim-block table, device-type table creating the UART's
// endpoints, segment list, response buffer, log buffer), asks a few
// requests the firmware must refuse, sends one buffer out through the UART
// transmit endpoint (its report and response slot), receives into two
// buffers from the UART (a progress query between, then a stop, with their
// reports), takes a performance snapshot and prints the diagnostic log.
// One request is outstanding at a time: a step's next request goes once
// the replies it waits for came.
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

class VorioBoard;

// "vorio: UART0_TX tag 1 submit buffer, descriptor at unit 2" and the like.
std::string describe_vorio(bool from_host, uint64_t payload);

class VorioPeer : public HostPeer {
public:
    static constexpr uint32_t kEndpoint = 32;
    // The UART's endpoints (port 0) and the segment-list units the scenario uses.
    static constexpr uint8_t kTxEndpoint = 60, kRxEndpoint = 61;
    static constexpr uint32_t kSegmentUnits = 0x1000;
    static constexpr uint32_t kResponseSlots = 62 * 32;  // endpoints 0..61, every tag
    static constexpr size_t kTxBytes = 300, kRxBytes = 40, kRxBufferBytes = 32;

    VorioPeer(HostLink& link, VorioBoard* board);

    bool serves(uint32_t endpoint) const override { return endpoint == kEndpoint || endpoint == KtrPeer::kEndpoint; }
    void on_message(uint32_t endpoint, uint64_t payload) override;
    void on_services_up() override;
    std::string describe(uint32_t endpoint, bool from_host, uint64_t payload) const override;
    bool allows_power_cycle() const override { return false; }

private:
    struct Step {
        uint64_t delay_us;  // after the previous step's replies
        unsigned replies;   // endpoint-32 replies that end the step
        std::function<void()> act;
    };

    bool take_buffers();
    bool build_steps();
    void advance();
    void request(uint8_t endpoint, uint8_t tag, uint8_t type, uint8_t subtype, uint32_t value);
    uint64_t take(uint64_t bytes);
    void put(uint64_t pa, const void* data, size_t bytes);
    void put_unit(uint32_t unit, const void* data, size_t bytes);
    void put_descriptor(uint32_t unit, uint64_t pa, uint32_t bytes);
    void check_transmitted();
    void check_received();
    void show_statistics();
    void show_log();
    void show_response_slot(uint8_t endpoint, uint8_t tag);

    HostLink& link_;
    VorioBoard* board_;
    KtrPeer ktr_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    unsigned waiting_ = 0;
    bool started_ = false;
    uint64_t ranges_ = 0, tables_ = 0, segments_ = 0, responses_ = 0, log_ = 0, stats_ = 0, data_ = 0;
    std::vector<uint8_t> tx_data_, rx_data_;
    uint64_t first_reply_us_ = 0, tx_submit_us_ = 0, snapshot_us_ = 0;
};

}  // namespace sim
