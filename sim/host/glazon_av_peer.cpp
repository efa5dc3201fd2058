/*
 * Builds the messages the host sends to the AV endpoints and checks the buffers that come back.
 * The builders start from message(), which lays the header over a zeroed buffer, and the checkers
 * go through header_ok(), which refuses a short buffer before a field is read.
 * check_value_answer() and copied_object() add their own tests to check_answer(), which compares
 * the answer with the message sent, so the caller has to keep that message until the answer
 * arrives.
 */
#include "sim/host/glazon_av_peer.h"

#include <algorithm>
#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {
namespace {

// Neither helper checks the range: the caller has to have made the buffer at least 4 or 8 bytes
// longer than `at`.
void put(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); }

// The header fields and the zeros around them.
bool header_ok(const std::vector<uint8_t>& b, std::string* error) {
    if (b.size() < GlazonAVPeer::kHeader) return glazon_fail(error, "shorter than the header");
    if (glazon_u32(b, 12) != GlazonAVPeer::kTag) return glazon_fail(error, "tag");
    if (b[0] || b[1]) return glazon_fail(error, "bytes 0-1 not zero");
    for (size_t i = 16; i < GlazonAVPeer::kHeader; ++i)
        if (b[i]) return glazon_fail(error, "header byte " + std::to_string(i) + " not zero");
    // The size test at the top keeps this subtraction from wrapping. A 112-byte buffer has to
    // state a payload of exactly 48.
    if (b.size() - GlazonAVPeer::kHeader != glazon_u32(b, 8))
        return glazon_fail(error, "payload length against the buffer");
    return true;
}

}  // namespace

GlazonAVPeer::Bytes GlazonAVPeer::message(uint32_t code, uint32_t payload, uint16_t flags, size_t buffer) {
    Bytes m(buffer, 0);
    // A buffer too small for the 16 bytes of fields stays all zeros. `payload` is not compared
    // with `buffer`, so the two can disagree.
    if (buffer >= 16) {
        std::memcpy(&m[2], &flags, 2);
        put(m, 4, code);
        put(m, 8, payload);
        put(m, 12, kTag);
    }
    return m;
}

GlazonAVPeer::Bytes GlazonAVPeer::blob_command(uint32_t code, uint32_t payload, const Bytes& blob, uint32_t declared) {
    // With a table length of 48, a 40-byte blob needs 72 bytes and gets the variable-length flag;
    // a 10-byte blob needs 42, so the message stays at 48 and zeros fill the rest.
    uint32_t length = std::max<uint32_t>(payload, uint32_t(32 + blob.size()));
    Bytes m = message(code, length, length > payload ? kVariable : 0, kHeader + length);
    put(m, kHeader + 16, declared);
    std::copy(blob.begin(), blob.end(), m.begin() + kHeader + 32);
    return m;
}

GlazonAVPeer::Bytes GlazonAVPeer::value_command(uint32_t code, uint64_t value, uint32_t payload, uint16_t flags) {
    Bytes m = message(code, payload, flags, kHeader + payload);
    // The value takes payload bytes 16 to 23; a payload shorter than 24 is sent without it, and
    // the value is dropped silently.
    if (payload >= 24) put64(m, kHeader + 16, value);
    return m;
}

GlazonAVPeer::Bytes GlazonAVPeer::copy_command(uint32_t code, uint32_t capacity, uint16_t flags) {
    Bytes m = message(code, 48 + capacity, flags, kHeader + 48 + capacity);
    put(m, kHeader, capacity);
    return m;
}

bool GlazonAVPeer::check_answer(const Bytes& sent, uint32_t transport_status, const Bytes& answer, Answer* out,
                                std::string* error) {
    if (transport_status != 0) return glazon_fail(error, "transport status " + std::to_string(transport_status));
    if (answer.size() != sent.size())
        return glazon_fail(error, "answer of " + std::to_string(answer.size()) + " bytes");
    if (!header_ok(answer, error)) return false;
    if (std::memcmp(answer.data(), sent.data(), 16) != 0) return glazon_fail(error, "header changed");
    Answer a;
    if (answer.size() >= kHeader + 4) a.status = glazon_u32(answer, kHeader);
    a.value = glazon_u64(answer, kHeader + 16);
    if (out) *out = a;
    return true;
}

bool GlazonAVPeer::check_value_answer(const Bytes& sent, uint32_t transport_status, const Bytes& answer, Answer* out,
                                      std::string* error) {
    if (!check_answer(sent, transport_status, answer, out, error)) return false;
    for (size_t i = kHeader; i < sent.size(); ++i) {
        size_t at = i - kHeader;
        // check_answer() has already filled `out`, so it can hold a value even when a changed byte
        // makes this return false.
        bool written = at < 4 || (at >= 16 && at < 24);
        if (!written && answer[i] != sent[i])
            return glazon_fail(error, "payload byte " + std::to_string(at) + " changed");
    }
    return true;
}

bool GlazonAVPeer::copied_object(const Bytes& sent, const Bytes& answer, QumbValue* out, std::string* error) {
    Answer a;
    // Takes the transport status as 0: the caller has to have checked the real one.
    if (!check_answer(sent, 0, answer, &a, error)) return false;
    if (answer.size() < kHeader + 48) return glazon_fail(error, "no data area");
    uint32_t capacity = glazon_u32(sent, kHeader);
    uint32_t status = glazon_u32(answer, kHeader + 16), length = glazon_u32(answer, kHeader + 32);
    if (status != 0) return glazon_fail(error, "copy status " + std::to_string(status));
    // The limit comes from the message sent, so an answer cannot widen it by changing its own
    // capacity; the second test keeps the decoder inside the buffer.
    if (length > capacity || length > answer.size() - kHeader - 48)
        return glazon_fail(error, "data length past the room");
    if (glazon_u32(answer, kHeader) != capacity) return glazon_fail(error, "capacity changed");
    return qumb_decode(&answer[kHeader + 48], length, out, error);
}

bool GlazonAVPeer::decode_report(const Bytes& b, Report* out, std::string* error) {
    if (!header_ok(b, error)) return false;
    uint16_t flags;
    std::memcpy(&flags, &b[2], 2);
    if (!(flags & kReport)) return glazon_fail(error, "not flagged as a report");
    // A service message carries its code and argument in 48 bytes; any
    // other report (a change report) is all zeros.
    bool message = glazon_u32(b, 8) == 48 && glazon_u32(b, 4) == 0;
    Report r;
    r.code = glazon_u32(b, 4);
    if (message) {
        r.message = glazon_u32(b, kHeader + 16);
        r.argument = glazon_u64(b, kHeader + 32);
    }
    // In a service message bytes 0 to 15, 20 to 31 and 40 to 47 must still be zero.
    for (size_t i = kHeader; i < b.size(); ++i) {
        bool field = message && ((i >= kHeader + 16 && i < kHeader + 20) || (i >= kHeader + 32 && i < kHeader + 40));
        if (!field && b[i]) return glazon_fail(error, "payload byte " + std::to_string(i - kHeader) + " not zero");
    }
    if (out) *out = r;
    return true;
}

bool GlazonAVPeer::answer(const Bytes& command, uint32_t status, Bytes* out, std::string* error) {
    if (!header_ok(command, error)) return false;
    uint16_t flags;
    std::memcpy(&flags, &command[2], 2);
    if (flags & kReport) return glazon_fail(error, "a report needs no answer");
    if (command.size() < kHeader + 4) return glazon_fail(error, "no room for a status");
    Bytes a = command;
    put(a, kHeader, status);
    if (out) *out = a;
    return true;
}

}  // namespace sim
