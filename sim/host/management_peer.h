// The host's end of the management link (endpoint 0): answers the hello,
// acknowledges the endpoint map block by block, reports the host's power
// state once the firmware runs, and then checks the link with an echo.
// The misbehaving modes break the protocol on purpose, each at the point
// where a faulty driver would.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "sim/host/host_link.h"

namespace sim {

enum class ManagementMode {
    kFaithful,
    kWrongVersion,      // the hello reply offers versions 11 and 12
    kRepeatPowerState,  // the host power state 33 is reported twice
    kUnknownType,       // a type-9 message once the services are up
    kFlood,             // more echo requests at once than endpoint 0 queues
    // Management is kept; the host driver answers the first buffer request of
    // the syslog, crash-log and I/O-reporting endpoints after every start
    // with an unusable buffer, and a good one when the firmware asks again.
    kBadGrants,
};

std::optional<ManagementMode> management_mode_from_name(std::string_view name);
const char* management_mode_name(ManagementMode mode);

// "hello versions 11..11", "endpoint map block 0 0x00000117 last", ...
std::string describe_management(bool from_host, uint64_t payload);

class ManagementPeer {
public:
    static constexpr uint32_t kEndpoint = 0;
    static constexpr uint32_t kVersion = 11;
    static constexpr uint32_t kHostValue = 0x1A2B3;  // the 20-bit value of the hello reply
    static constexpr uint32_t kEchoValue = 0x12345678;
    // The deepest endpoint 0 receive queue of any image (8 on some, 32 on
    // vorio, zura, grafel and glazon): a flood sends one more than it.
    static constexpr uint32_t kQueueDepth = 32;

    ManagementPeer(HostLink& link, ManagementMode mode = ManagementMode::kFaithful) : link_(link), mode_(mode) {}

    void on_message(uint64_t payload);

    bool services_up() const { return services_up_; }
    bool echo_answered() const { return echo_answered_; }
    // The chosen misbehaviour reached the firmware (false for an image that
    // never spoke the protocol far enough).
    bool misbehaved() const { return misbehaved_; }
    // A flood's echo requests sent and the replies that answered them, over
    // every flood of the run: the difference is what the firmware dropped.
    uint32_t flood_sent() const { return flood_sent_; }
    uint32_t flood_answered() const { return flood_answered_; }
    // Endpoints the host started through its endpoint-map acknowledgements.
    const std::set<uint32_t>& started() const { return started_; }

private:
    void on_hello(uint64_t payload);
    void on_endpoint_map(uint64_t payload);
    void on_local_power_ack(uint64_t payload);
    void on_host_power_ack(uint64_t payload);
    void on_echo_reply(uint64_t payload);
    void send(uint32_t type, uint64_t fields);

    HostLink& link_;
    ManagementMode mode_;
    bool host_state_sent_ = false;
    bool services_up_ = false;
    bool echo_answered_ = false;
    bool misbehaved_ = false;   // the mode's fault was sent
    uint32_t echoes_sent_ = 0;  // the echo values sent since the hello: kEchoValue + 0 .. + n-1
    uint32_t flood_sent_ = 0, flood_answered_ = 0;
    std::set<uint32_t> started_;
};

}  // namespace sim
