// The host framebuffer driver's registry entry as the firmware publishes
// into it through "D550"-"D570" (a u32 status back). Each record is a
// 64-byte NUL-terminated key (none for "D570"), the value's field and,
// for values passed by pointer, a u32 absent word: an array in the relay
// form in 1024 bytes ("D550", "D559"); any object in the binary
// serialization in 4096 ("D551", "D553", "D560", "D562"); a dictionary in
// the relay form in 4096 ("D552", "D561", "D570"); a u64 ("D554", "D555",
// "D563", "D564"); a u32 boolean ("D556", "D565"); a 64-byte text with no
// absent word ("D557", "D558", "D566"-"D568"); a u32 with none ("D569").
// The relay form: 'd' u32 count, then key 's' items and value items; 's'
// u32 length, characters, a 0 byte; 'n' u64; 'b' u8; 'a' u32 count and
// items; every byte past it zero. Values are kept rendered as text:
// {key=value,...}, [a,b], "text", decimal numbers, true/false, the binary
// form as sim::qumb_render shows it. What breaks a layout is in problems().
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"
#include "sim/host/glazon_opux.h"

namespace sim {

class GlazonPropertyHost {
public:
    explicit GlazonPropertyHost(GlazonLinkPeer& peer);

    uint32_t answer = 0;  // every relay's status
    // Published values by key ("absent" for a null value).
    const std::map<std::string, std::string>& properties() const { return properties_; }
    // "D5nn key=value" per call, in order.
    const std::vector<std::string>& log() const { return log_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    GlazonLinkPeer::Answer publish(uint32_t relay, const GlazonLinkPeer::Bytes& in, uint32_t out);
    std::string text(const std::string& where, const uint8_t* field, size_t bytes);
    std::vector<std::string> log_;
    std::map<std::string, std::string> properties_;
    std::vector<std::string> problems_;
};

}  // namespace sim
