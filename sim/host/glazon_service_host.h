// The host driver stack's services as the firmware's service proxies reach
// them: property reads ("D400" bytes, "D401" 64-bit numbers, "D405"
// values), scalar writes ("D402", "D404", "D406", "D407"), clock
// frequencies ("D408"), container writes ("D412"-"D422") and removals
// ("D423", "D424"), the host requests "D409" and "D410" and device ranges
// ("D411"). Each request
// is checked against its layout from the host's side (exact length, the
// tag, a NUL-terminated 64-byte name with zeros after it, the reply room);
// what fails is kept in problems(). Writes are kept per tag and name.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonServiceHost {
public:
    explicit GlazonServiceHost(GlazonLinkPeer& peer);

    // A property "D400" answers with these bytes; `claimed` (when non-zero)
    // is the size the answer states, which may exceed what it carries.
    void set_property(uint32_t tag, const std::string& name, std::vector<uint8_t> bytes, uint32_t claimed = 0);
    void set_number(uint32_t tag, const std::string& name, uint64_t value) { numbers_[{tag, name}] = value; }
    void set_clock(uint32_t index, uint64_t hz) { clocks_[index] = hz; }
    // "D409" and "D410" answer this status (and "D410" this value).
    void set_request_answer(uint32_t status, uint32_t value = 0) { request_status_ = status, request_value_ = value; }
    // A device range "D411" maps for (tag, index): its address, length and
    // the status it answers; a range not named answers not found (status 14).
    struct Range {
        uint64_t address, length;
        uint32_t status;
    };
    static constexpr uint32_t kNotFound = 14;
    void set_range(uint32_t tag, uint32_t index, Range range) { ranges_[{tag, index}] = range; }
    // What "D423" and "D424" removed: "TAG name".
    const std::vector<std::string>& removed() const { return removed_; }
    // Platform functions ("D500"-"D502"): the next allocation's id (0
    // refuses), the status index an invocation answers.
    void set_next_function(uint32_t id) { next_function_ = id; }
    void set_invoke_status(uint32_t index) { invoke_status_ = index; }
    size_t functions_live() const { return functions_.size(); }

    const std::vector<std::string>& log() const { return log_; }
    const std::vector<std::string>& problems() const { return problems_; }
    // The serialized bytes a container write carried.
    const std::vector<uint8_t>& container(uint32_t tag, const std::string& name) { return containers_[{tag, name}]; }

private:
    using Key = std::pair<uint32_t, std::string>;
    struct Property {
        std::vector<uint8_t> bytes;
        uint32_t claimed;
    };
    bool shaped(const std::string& sel, const GlazonLinkPeer::Bytes& in, size_t length, uint32_t out_size,
                uint32_t out_length, std::string* name);
    void serve_functions();
    void serve_requests();
    void serve(const char* sel, size_t length, uint32_t out_length,
               std::function<GlazonLinkPeer::Bytes(const GlazonLinkPeer::Bytes&, uint32_t tag, const std::string&)> f);

    GlazonLinkPeer& peer_;
    std::map<Key, Property> properties_;
    std::map<Key, uint64_t> numbers_;
    std::map<Key, std::vector<uint8_t>> containers_;
    std::map<uint32_t, uint64_t> clocks_;
    std::map<std::pair<uint32_t, uint32_t>, Range> ranges_;
    uint32_t request_status_ = 0, request_value_ = 0;
    std::vector<std::string> removed_;
    uint32_t next_function_ = 1, invoke_status_ = 0;
    std::map<uint32_t, bool> functions_;  // id -> asynchronous
    std::vector<std::string> log_, problems_;
};

}  // namespace sim
