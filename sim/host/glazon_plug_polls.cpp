// A host that reads property "name" back to back as the external sink is
// plugged: on the system interface (endpoint 32), or on the external port's
// interface (endpoint 42) while the firmware's own PHY commands go out
// there. One read is out at a time; the next leaves as soon as its answer
// is in, as a driver polling a property does, for twice as many reads as
// the firmware's queue of the endpoint holds. (Without an end, a host that
// answers in no time keeps the firmware busy with its reads alone, and the
// plug's own work waits until it stops.) Every answer is checked: a status
// word, then on the system interface "system" and its NUL; on the port's,
// the name bytes or a refusal without them.
#include <cstring>

#include "sim/host/glazon_peer.h"

namespace sim {

namespace {

constexpr uint32_t kSystemEndpoint = 32, kRemotePortEndpoint = 42;
constexpr uint16_t kGetProperty = 0x40;
// Twice the depth of the endpoint's queue in the firmware: enough to have
// filled it had each doorbell stayed queued.
constexpr unsigned kReads = 64;

}  // namespace

void GlazonPeer::start_plug_polls() {
    if (plug_poll_endpoint_ == 0 || plug_polls_.active) return;
    const uint32_t id = plug_poll_endpoint_ == kSystemEndpoint ? published_["system"].second : external_interface_;
    if (plug_poll_endpoint_ == kRemotePortEndpoint && id == kNoInterface)
        return check("plug polls: the external port's interface", false, "not published");
    plug_polls_.active = true;
    plug_polls_.interface_id = id;
    link_.say(host_format("glazon: plug polls: reading \"name\" on endpoint %u interface %u back to back",
                          plug_poll_endpoint_, id));
    plug_poll();
}

void GlazonPeer::plug_poll() {
    Endpoint* e = find(plug_poll_endpoint_);
    if (!e) return;
    plug_polls_.sequence = e->sequences[plug_polls_.interface_id];
    plug_polls_.outstanding = true;
    command(plug_poll_endpoint_, plug_polls_.interface_id, kGetProperty, {'n', 'a', 'm', 'e'});
}

bool GlazonPeer::plug_poll_answered(uint32_t endpoint, uint16_t sequence, const Reply& r) {
    if (!plug_polls_.outstanding || endpoint != plug_poll_endpoint_ || sequence != plug_polls_.sequence) return false;
    plug_polls_.outstanding = false;
    ++plug_polls_.answered;
    const std::vector<uint8_t> system = {'s', 'y', 's', 't', 'e', 'm', 0};
    const bool ok =
        endpoint == kSystemEndpoint ? r.status == 0 && r.data == system : (r.status == 0) == !r.data.empty();
    if (!ok && plug_polls_.wrong.size() < 4)
        plug_polls_.wrong.push_back(
            host_format("read %u: status 0x%x, %zu bytes", plug_polls_.answered, r.status, r.data.size()));
    if (plug_polls_.active && plug_polls_.answered < kReads) plug_poll();
    return true;
}

void GlazonPeer::stop_plug_polls() {
    if (!plug_polls_.active) return;
    plug_polls_.active = false;
    std::string wrong;
    for (const std::string& w : plug_polls_.wrong) wrong += (wrong.empty() ? "" : "; ") + w;
    check(host_format("plug polls: %u reads of \"name\" on endpoint %u answered during the plug", plug_polls_.answered,
                      plug_poll_endpoint_),
          plug_polls_.answered > 0 && plug_polls_.wrong.empty(), plug_polls_.answered ? wrong : "none answered");
}

}  // namespace sim
