// The host framebuffer driver's side of swap completion on the host link:
// it takes "D589" swap complete (1564 bytes), "D590" batched completes
// (5896 bytes in, a 1024-byte reply), "D591" built-in swap complete (20),
// "D581" (12: a host note, or a swap's layer presented or failed), "D592"
// swap dropped (4) and "D594" keep-on-screen (4). Each record is checked for its exact length, its constant and zero
// bytes and its counts; what fails is kept in problems(), what arrived
// decoded in log().
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonCompletionHost {
public:
    struct Complete {
        uint32_t swap_id;
        bool shown;
        uint64_t note;
        bool note_pending;
        uint64_t stamp;
        bool no_attachment;
        uint32_t count;
        std::vector<uint8_t> entries;  // count x 192 bytes
        uint64_t at_us;                // the host's time when it came
    };
    struct Batched {
        uint32_t id;
        uint8_t flag;
        uint64_t note;
        bool note_pending;
        uint64_t stamp;
        bool no_attachment;
    };

    // "D581": u32 swap id (or note a), u8 failed, u32 layer (or note b) at
    // 5, u8 presented, two zero bytes; exactly one of the flags is set.
    struct Presented {
        uint32_t swap_id;
        bool failed;
        uint32_t layer;
        size_t completes_before;  // "D589"s that came before it
    };

    explicit GlazonCompletionHost(GlazonLinkPeer& peer);

    const std::vector<Complete>& completes() const { return completes_; }
    // One entry per "D590" call.
    const std::vector<std::vector<Batched>>& batches() const { return batches_; }
    const std::vector<Presented>& presented() const { return presented_; }
    const std::vector<std::string>& log() const { return log_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    GlazonLinkPeer::Answer complete(const GlazonLinkPeer::Bytes& in, uint32_t out_size);
    GlazonLinkPeer::Answer batch(const GlazonLinkPeer::Bytes& in, uint32_t out_size);
    bool length(const char* name, const GlazonLinkPeer::Bytes& in, size_t want, uint32_t out_size, uint32_t out_want);
    void zero(const char* name, const GlazonLinkPeer::Bytes& in, size_t at, size_t count);

    void layer_presented(const GlazonLinkPeer::Bytes& in);

    GlazonLinkPeer& peer_;
    std::vector<Complete> completes_;
    std::vector<Presented> presented_;
    std::vector<std::vector<Batched>> batches_;
    std::vector<std::string> log_, problems_;
};

}  // namespace sim
