/*
 * Builds the host's two commands and verifies the bytes that come back or arrive from the
 * firmware. The builders share one helper for the 64-byte header, and a command they return is
 * also the reference its answer is later compared with, so callers must keep the sent bytes. The
 * decoder works from the outside in: size, header, lengths against the row count, then the
 * reserved bytes and the rows. No state is kept between calls, and results are written only on
 * success.
 */
#include "sim/host/glazon_sac_peer.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {
namespace {

constexpr uint16_t kVariable = 1, kReport = 2;
constexpr uint32_t kRowsAt = 48, kRowBytes = 16;

// Indexes b directly up to `to` - 1; the caller must already have established that b is that long.
bool zeros(const std::vector<uint8_t>& b, size_t from, size_t to, std::string* error) {
    for (size_t i = from; i < to; ++i)
        if (b[i]) return glazon_fail(error, "byte " + std::to_string(i) + " not zero");
    return true;
}

GlazonSACPeer::Bytes command(uint32_t code, uint32_t payload) {
    GlazonSACPeer::Bytes m(GlazonSACPeer::kHeader + payload, 0);
    std::memcpy(&m[4], &code, 4);
    std::memcpy(&m[8], &payload, 4);
    uint32_t tag = GlazonSACPeer::kTag;
    std::memcpy(&m[12], &tag, 4);
    return m;
}

}  // namespace

GlazonSACPeer::Bytes GlazonSACPeer::select_command(uint32_t lcd, uint32_t aggressor) {
    Bytes m = command(kSelect, kSelectPayload);
    std::memcpy(&m[kHeader + 16], &lcd, 4);
    std::memcpy(&m[kHeader + 32], &aggressor, 4);
    return m;
}

GlazonSACPeer::Bytes GlazonSACPeer::boot_complete_command() { return command(kBootComplete, kBootCompletePayload); }

// A nonzero status word is not a failure here: it is handed back for the caller to compare. For a
// 112-byte select command, only answer bytes 64 to 67 may differ from those sent.
bool GlazonSACPeer::check_status_answer(const Bytes& sent, uint32_t transport_status, const Bytes& answer,
                                        uint32_t* status, std::string* error) {
    if (transport_status != 0) return glazon_fail(error, "transport status " + std::to_string(transport_status));
    if (answer.size() != sent.size())
        return glazon_fail(error, "answer of " + std::to_string(answer.size()) + " bytes");
    if (sent.size() < kHeader + 4) return glazon_fail(error, "no status word");
    for (size_t i = 0; i < sent.size(); ++i)
        if ((i < kHeader || i >= kHeader + 4) && answer[i] != sent[i])
            return glazon_fail(error, "answer byte " + std::to_string(i) + " changed");
    if (status) *status = glazon_u32(answer, kHeader);
    return true;
}

bool GlazonSACPeer::decode_aggressor_function(const Bytes& b, AggressorFunction* out, std::string* error) {
    if (b.size() < kHeader + kRowsAt) return glazon_fail(error, "shorter than header and head of values");
    uint16_t flags;
    std::memcpy(&flags, &b[2], 2);
    if (b[0] || b[1]) return glazon_fail(error, "bytes 0-1 not zero");
    if (flags & kReport) return glazon_fail(error, "sent as a report");
    if (flags & ~kVariable) return glazon_fail(error, "unknown flags");
    if (glazon_u32(b, 4) != 0) return glazon_fail(error, "command code " + std::to_string(glazon_u32(b, 4)));
    if (glazon_u32(b, 12) != kTag) return glazon_fail(error, "tag");
    if (!zeros(b, 16, kHeader, error)) return false;
    uint32_t length = glazon_u32(b, 8), count = glazon_u32(b, kHeader + 32), domain = glazon_u32(b, kHeader + 16);
    if (uint64_t(length) != b.size() - kHeader) return glazon_fail(error, "payload length against the buffer");
    // The product is taken in 64 bits: 0x10000000 rows of 16 bytes would wrap to 0 in 32 bits and
    // match a payload of 48. Two rows need 48 + 32 = 80 bytes.
    if (uint64_t(length) != kRowsAt + uint64_t(kRowBytes) * count)
        return glazon_fail(error,
                           "payload of " + std::to_string(length) + " bytes for " + std::to_string(count) + " rows");
    // The variable flag must be set exactly when there are rows; an empty table is accepted
    // without it.
    if (bool(flags & kVariable) != (count != 0)) return glazon_fail(error, "variable flag against the row count");
    if (domain > 1) return glazon_fail(error, "domain " + std::to_string(domain));
    if (!zeros(b, kHeader, kHeader + 16, error) || !zeros(b, kHeader + 20, kHeader + 32, error) ||
        !zeros(b, kHeader + 36, kHeader + kRowsAt, error))
        return false;
    AggressorFunction f;
    f.domain = domain;
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = kHeader + kRowsAt + size_t(kRowBytes) * i;
        if (!zeros(b, at + 12, at + 16, error)) return false;
        f.rows.push_back({glazon_u64(b, at), glazon_u32(b, at + 8)});
    }
    if (out) *out = f;
    return true;
}

}  // namespace sim
