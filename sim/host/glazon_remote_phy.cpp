/*
 * Validates one remote-port command in full, then applies it to the modelled PHY state and builds
 * the reply, all in a single call. Nothing in the object changes until the last layout test has
 * passed, so a rejected message leaves counters, rate, lanes and drive entries as they were and
 * produces no reply. An accepted command with an unusable argument is different: it is counted and
 * answered, with a nonzero status and the setting unchanged. Set and get commands meet only in the
 * object's fields, so what a get returns depends on the sets before it.
 */
#include "sim/host/glazon_remote_phy.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

bool zeros(const std::vector<uint8_t>& m, size_t from, size_t to) {
    for (size_t i = from; i < to && i < m.size(); ++i)
        if (m[i]) return false;
    return true;
}

// Commands with only the first body word: activate, deactivate, the two
// link-change notices and two event queries.
bool short_body(uint32_t code) { return code == 0 || code == 1 || code == 5 || code == 6 || code == 18 || code == 19; }

}  // namespace

bool GlazonRemotePhy::answer(const Bytes& m, Bytes* out, std::string* error) {
    if (m.size() < kHeader + 0x10) return glazon_fail(error, "message of " + std::to_string(m.size()) + " bytes");
    const uint32_t code = glazon_u32(m, 4), body = glazon_u32(m, 8), flags = glazon_u32(m, 0) >> 16;
    if (glazon_u32(m, 0) & 0xFFFF) return glazon_fail(error, "reserved bytes at +0");
    if (glazon_u32(m, 12) != kTag) return glazon_fail(error, "tag");
    if (code > kLastCode) return glazon_fail(error, "code " + std::to_string(code));
    if (m.size() != kHeader + body)
        return glazon_fail(
            error, "body length " + std::to_string(body) + " in a message of " + std::to_string(m.size()) + " bytes");
    if (!zeros(m, 0x10, kHeader)) return glazon_fail(error, "header bytes 0x10-0x3f not zero");
    if (flags & 2) return glazon_fail(error, "no-reply flag on a command that needs its answer");
    // A body of 0x10 bytes ends at offset 0x50, so the argument counts as 0 there instead of being
    // read past the message.
    const uint64_t argument = body >= 0x20 ? glazon_u64(m, 0x50) : 0;
    // Drive entries: their count is the argument of a set and the first
    // word of a get; at most one per lane of the widest link.
    uint64_t entries = code == 3 ? argument : code == 4 ? glazon_u32(m, kHeader) : 0;
    // The limit must come before the size sum: 8 * 2^29 is 2^32, which would wrap to 0 in 32 bits
    // and pass as a body without entries, while the loops below would run off drive_.
    if (entries > 8) return glazon_fail(error, "drive entries " + std::to_string(entries));
    const uint32_t expected = short_body(code) ? 0x10 : 0x20 + uint32_t(8 * entries);
    if (body != expected)
        return glazon_fail(error,
                           "command " + std::to_string(code) + " with a body of " + std::to_string(body) + " bytes");
    if ((flags & 1) != (entries ? 1u : 0u))
        return glazon_fail(error, "entries flag of command " + std::to_string(code));
    if (body >= 0x20 && !zeros(m, 0x58, 0x60)) return glazon_fail(error, "body bytes 0x18-0x1f not zero");

    ++commands_;
    // The reply starts zeroed and takes only the header from the command, so request arguments are
    // not echoed back.
    Bytes reply(m.size());
    std::memcpy(reply.data(), m.data(), kHeader);
    uint32_t status = 0;
    uint64_t value = 0;
    switch (code) {
        case 0: ++activations_; break;
        case 3:
            for (uint64_t i = 0; i < entries; ++i) drive_[i] = glazon_u64(m, 0x60 + 8 * i);
            break;
        case 4:
            for (uint64_t i = 0; i < entries; ++i) std::memcpy(&reply[0x60 + 8 * i], &drive_[i], 8);
            break;
        case 7: value = kMaxRate; break;
        case 8: value = rate_; break;
        case 9:
            // 0 takes the link off (a transmitter powering up or losing its sink).
            if (argument && argument != 0x06 && argument != 0x0A && argument != 0x14 && argument != 0x1E)
                status = 0xe00002c2;
            else rate_ = uint8_t(argument);
            break;
        case 10: value = lanes_; break;
        case 11:
            // Accepts 0, 1, 2 and 4; a refused count leaves lanes_ unchanged.
            if (argument > 4 || argument == 3) status = 0xe00002c2;
            else lanes_ = uint8_t(argument);
            break;
        case 12: value = 1; break;
        case 13: value = downspread_; break;
        case 14: downspread_ = argument != 0; break;
        default: break;
    }
    last_code_ = code, last_status_ = status;
    std::memcpy(&reply[kHeader], &status, 4);
    if (reply.size() >= 0x58) std::memcpy(&reply[0x50], &value, 8);
    *out = std::move(reply);
    return true;
}

}  // namespace sim
