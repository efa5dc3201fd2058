// An image's own protocol peer on the host: the host driver hands it the
// messages of the endpoints it serves (those the driver has no peer of its
// own for), lets it word them, and tells it when the host's services are up.
#pragma once
#include <cstdint>
#include <string>

namespace sim {

class HostPeer {
public:
    virtual ~HostPeer() = default;
    virtual bool serves(uint32_t endpoint) const = 0;
    virtual void on_message(uint32_t endpoint, uint64_t payload) = 0;
    virtual void on_services_up() {}
    // "vorio: ..." and the like, for a message of an endpoint it serves.
    virtual std::string describe(uint32_t endpoint, bool from_host, uint64_t payload) const = 0;
    // False when the image's conversation leaves no room for the driver's
    // own power-down and restart of the core.
    virtual bool allows_power_cycle() const { return true; }
    // True while the image's conversation is under way: the driver's power
    // cycle waits for it to end rather than cut into it.
    virtual bool busy() const { return false; }
    // The driver found the conversation over (busy() false) and goes on to
    // its power cycle: a peer whose scenario ends there says so.
    virtual void on_conversation_over() {}
    // A line the host prints (a syslog entry, say) that reads like a fault
    // but is what the image's conversation expects: the note to print after
    // it ("" for none).
    virtual std::string expected_note(const std::string& line) const {
        (void)line;
        return {};
    }
};

}  // namespace sim
