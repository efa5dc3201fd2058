// The host framebuffer driver's answers to the firmware driver's own calls:
// "D582" (a default framebuffer for a display size: u32 width, u32 height
// in, u32 result out), "D595" (whether the default framebuffer exists: a u8
// in 4 bytes out), "D596" (non-zero keeps the display powered: u32 out) and
// the notices "D597" (started), "D588" (display released) and "D584"
// (clients gone), which carry nothing, and "D585" (the queue flushed: a
// 16-byte driver record and a u64, no answer). The driver's exchanges:
// "D571"/"D572" (a client record: u64 handle, u32 extra at 8, u8 extra
// byte at 12, u8 has-extra at 13, u8 absent at 16, 20 bytes; back 16 with
// the host's record), "D573" (u32 a, u32 b; a category back), "D574" (u32
// power; u32 back), "D575" (u8 absent in 4; u32 value and a category),
// "D576" (u64), "D577" (u8, u8 in 4), "D578" (u32; u32 back), "D579" and
// "D580" (nothing); "D586" a 192-byte frame record and a u32 0, the record
// back; the pipe's "D204", "D206" and "D207" (nothing in, a u32 back) and "D208" (nothing in,
// the host's time, a u64 in ms, back). Each call's sizes are checked; what
// fails is kept in problems(), every call decoded in log().
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonDriverHost {
public:
    explicit GlazonDriverHost(GlazonLinkPeer& peer);

    // What the host answers.
    uint32_t default_framebuffer = 0;  // "D582"'s result
    bool default_allocated = false;    // "D595"
    uint32_t keep_display = 0;         // "D596"
    uint64_t client_handle = 0;        // "D571"/"D572": the record sent back
    uint32_t client_extra = 0;
    uint8_t client_extra_byte = 0, client_has_extra = 0;
    uint32_t pair_category = 0;              // "D573"
    uint32_t power_answer = 0;               // "D574"
    uint32_t scale = 0, scale_category = 0;  // "D575"
    uint32_t query_answer = 0;               // "D578"
    uint32_t d204_answer = 0;                // "D204"
    uint64_t host_time_ms = 1000000;         // "D208"
    // "D586": the frame records' swap ids, in order.
    std::vector<uint32_t> frame_records;

    // The selectors in the order the firmware called them, as text.
    const std::vector<std::string>& calls() const { return calls_; }
    const std::vector<std::string>& log() const { return log_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    bool sizes(const char* name, const GlazonLinkPeer::Bytes& in, size_t in_want, uint32_t out, uint32_t out_want);
    GlazonLinkPeer::Answer word(uint32_t value);
    void exchanges(GlazonLinkPeer& peer);

    std::vector<std::string> calls_, log_, problems_;
};

}  // namespace sim
