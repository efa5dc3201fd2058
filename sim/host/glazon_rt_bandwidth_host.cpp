/*
 * Registers a handler with the link peer that checks each bandwidth query, records mismatches and
 * builds the reply from the values last set.
 */
#include "sim/host/glazon_rt_bandwidth_host.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

GlazonRtBandwidthHost::GlazonRtBandwidthHost(GlazonLinkPeer& peer) {
    // The handler keeps this object's address, so the object must stay in place while the peer can
    // call it.
    peer.handle(glazon_selector("D003"), [this](const GlazonLinkPeer::Bytes& in, uint32_t out) {
        ++queries_;
        GlazonLinkPeer::Answer a;
        if (in.size() != 4 || in != GlazonLinkPeer::Bytes(4, 0))
            problems_.push_back("D003: request of " + std::to_string(in.size()) + " bytes, or not zero");
        // A bad request is noted but still answered; wrong reply room ends with nothing filled in.
        if (out != kReplyBytes) {
            problems_.push_back("D003: reply room " + std::to_string(out));
            return a;
        }
        a.output.assign(kReplyBytes, 0xA5);
        auto put = [&a](size_t at, const void* v, size_t n) { std::memcpy(a.output.data() + at, v, n); };
        put(8, &reply_.scratch, 8);
        put(16, &reply_.doorbell, 8);
        put(28, &reply_.bit, 4);
        put(44, &reply_.scheme, 4);
        put(56, &reply_.status, 4);
        return a;
    });
}

}  // namespace sim
