// The host's answer to the display's real-time bandwidth query "D003": a
// 4-byte zero request, a 60-byte reply with the scratch register's address
// (u64 at 8), the doorbell register's (u64 at 16), the doorbell bit (u32 at
// 28), the scheme (u32 at 44: 4 legacy, else scratch only) and the status
// (u32 at 56). The other bytes are the host's own and are sent as noise so
// that a firmware reading them shows. What fails is in problems().
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonRtBandwidthHost {
public:
    static constexpr uint32_t kReplyBytes = 60, kLegacy = 4;
    struct Reply {
        uint64_t scratch = 0, doorbell = 0;
        uint32_t bit = 0, scheme = kLegacy, status = 0;
    };
    explicit GlazonRtBandwidthHost(GlazonLinkPeer& peer);
    void set_reply(const Reply& r) { reply_ = r; }
    unsigned queries() const { return queries_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    Reply reply_;
    unsigned queries_ = 0;
    std::vector<std::string> problems_;
};

}  // namespace sim
