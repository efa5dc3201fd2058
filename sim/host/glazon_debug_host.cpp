/*
 * Answers the driver's debug call and decodes the report it points to. One handler unpacks the
 * fields, fetches the buffer through the Dram callback and decodes it before the answer returns.
 * Problems found on the way do not change the answer, which is the accept byte.
 */
#include "sim/host/glazon_debug_host.h"

#include <cstring>
#include <utility>

namespace sim {

GlazonDebugHost::GlazonDebugHost(GlazonLinkPeer& peer, Dram dram) : dram_(std::move(dram)) {
    peer.handle(0x44353833u /* "D583" */, [this](const GlazonLinkPeer::Bytes& in, uint32_t out) {
        GlazonLinkPeer::Answer answer;
        // Read at call time, so a changed accept takes effect from the next call, one of the wrong
        // size included.
        answer.output = {accept};
        if (in.size() != 24 || out != 1) {
            problems_.push_back("D583: " + std::to_string(in.size()) + " bytes in, " + std::to_string(out) + " out");
            return answer;
        }
        Report r{};
        std::memcpy(&r.job, in.data(), 8);
        std::memcpy(&r.address, in.data() + 8, 8);
        std::memcpy(&r.length, in.data() + 16, 4);
        r.no_buffer = in[20] != 0;
        if (in[20] > 1) problems_.push_back("D583: no-buffer byte " + std::to_string(in[20]));
        if (in[21] || in[22] || in[23]) problems_.push_back("D583: unused bytes not zero");
        if (r.address >> 32) problems_.push_back("D583: address above 32 bits");
        // Without a buffer the callback is not used and the value stays empty.
        if (r.no_buffer) {
            if (r.address || r.length) problems_.push_back("D583: no buffer, yet an address or a length");
        } else if (!r.length) {
            problems_.push_back("D583: a buffer of no bytes");
        } else {
            // Null stands for a range outside host memory and must be tested before decoding.
            const uint8_t* bytes = dram_(r.address, r.length);
            std::string error;
            if (!bytes) problems_.push_back("D583: buffer outside host memory");
            else if (!qumb_decode(bytes, r.length, &r.value, &error)) problems_.push_back("D583: " + error);
        }
        // Kept even when a check or the decoding failed; only a wrong size leaves no report.
        reports_.push_back(std::move(r));
        return answer;
    });
}

}  // namespace sim
