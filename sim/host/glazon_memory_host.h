// The host framebuffer driver's memory relays on the host link: it lends
// buffers ("D451"), describes physical ranges ("D452") and address ranges
// ("D453"), answers two descriptor requests ("D454", "D455") and frees what
// it lent ("D456"). It maps lent buffers for the display engine ("D201":
// the engine sees host DRAM as it is, so the device address is the
// buffer's) and unmaps them ("D202"); a buffer freed while still mapped,
// an unmap of what was never mapped or with other words is a problem. Every request is checked against its layout (exact
// length, the zero bytes, a reply room of the answer's length) and every
// free against the ids it handed out; what fails is kept in problems().
// Buffers come from a region of host DRAM, 4 KiB aligned or more.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonMemoryHost {
public:
    GlazonMemoryHost(GlazonLinkPeer& peer, uint64_t region, uint64_t bytes);

    // The next "D451" answers with this id and length (0 for a refusal) once.
    void refuse_next_buffer(uint32_t id, uint64_t length) { refusal_ = {true, id, length}; }
    // The next "D452" or "D453" (the selector given) answers with this id
    // and length (0: the host's refusal) once.
    void refuse_next_range(const char* selector, uint32_t id = 0, uint64_t length = 0) {
        range_refusal_ = {selector, id, length};
    }
    // The next "D201" answers this relay status (no mapping) once.
    void refuse_next_map(uint32_t status) { map_refusal_ = status; }
    // What "D454"/"D455" answer.
    void set_request_status(uint32_t status) { request_status_ = status; }

    const std::vector<std::string>& log() const { return log_; }
    const std::vector<std::string>& problems() const { return problems_; }
    // Ids handed out and not freed.
    size_t live() const { return live_.size(); }
    uint64_t host_address_of(uint32_t id) const;

private:
    struct Lent {
        uint64_t address, length;
    };
    GlazonLinkPeer::Answer buffer(const GlazonLinkPeer::Bytes& in, uint32_t out_size);
    GlazonLinkPeer::Answer range(const char* name, const GlazonLinkPeer::Bytes& in, uint32_t out_size, size_t length);
    GlazonLinkPeer::Answer request(const char* name, const GlazonLinkPeer::Bytes& in, uint32_t out_size);
    GlazonLinkPeer::Answer free(const GlazonLinkPeer::Bytes& in, uint32_t out_size);
    GlazonLinkPeer::Answer keln_map(const GlazonLinkPeer::Bytes& in, uint32_t out_size);
    GlazonLinkPeer::Answer keln_unmap(const GlazonLinkPeer::Bytes& in, uint32_t out_size);
    bool shaped(const char* name, const GlazonLinkPeer::Bytes& in, size_t length, uint32_t out_size,
                uint32_t out_length, size_t zeros_at, size_t zeros);
    uint32_t next_id() { return next_id_++; }

    uint64_t region_, bytes_, used_ = 0;
    uint32_t next_id_ = 1;
    uint32_t request_status_ = 0;
    uint32_t map_refusal_ = 0;
    struct {
        bool armed;
        uint32_t id;
        uint64_t length;
    } refusal_ = {};
    struct {
        const char* selector;
        uint32_t id;
        uint64_t length;
    } range_refusal_ = {};
    std::map<uint32_t, Lent> live_;
    std::map<uint32_t, Lent> mapped_;  // by id: what "D201" answered
    std::vector<std::string> log_, problems_;
};

}  // namespace sim
