// The host's end of the log transport (endpoint 8) and the pklog decoder.
//
// The firmware registers a log sink and asks for a region of host memory;
// the host grants it, then reads each buffer the firmware announces (chunks
// of compact entries), turns every entry into text through the image's
// string section (the format strings, which never travel) and hands the
// buffer back. Written from the wire formats alone, without kernel headers;
// every length and offset is checked against the bytes it points into.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/host/host_link.h"

namespace sim {

struct PklogEntry {
    uint8_t source_id = 0;
    uint8_t subsystem_id = 0;
    uint32_t level = 0;
    uint64_t ticks = 0;  // low 44 bits of the firmware's timebase
    uint32_t format_offset = 0;
    std::string text;
};

enum class PklogStatus {
    kOk,
    kShortChunk,     // a chunk header or entry runs past the buffer
    kShortPayload,   // an entry's payload is too short for what it declares
    kBadItem,        // an argument item or string reference leaves the payload
    kUnknownFormat,  // the format offset is not a string of the section
};
const char* pklog_status_text(PklogStatus status);

// Entry layout (the firmware's): 7-byte little-endian header {bits 0..2
// level, 3..46 timestamp, 47..55 payload size}, then the payload {u32 format
// offset, u8 summary, u8 item count, items {u8 descriptor (type in bits
// 4..7), u8 size, data}, string section}. Chunk: {u8 source id, u8 subsystem
// id, u32 entry count} and the entries.
inline constexpr uint32_t kPklogHeaderBytes = 7;
inline constexpr uint32_t kPklogChunkHeaderBytes = 6;

// The text of one payload: the format at its offset in `strings` with the
// arguments put in (printf conversions; %s takes a string or data item).
// An argument the format wants but the entry lacks prints as "<?>".
PklogStatus format_pklog_payload(std::span<const uint8_t> payload, std::span<const uint8_t> strings, std::string* text,
                                 uint32_t* format_offset = nullptr);

// Every entry of every chunk in a buffer's used bytes, in order. Stops at
// the first fault and answers it; the entries before it are kept.
PklogStatus decode_pklog_buffer(std::span<const uint8_t> buffer, std::span<const uint8_t> strings,
                                std::vector<PklogEntry>* out);

// One line per transport message, for the runner's conversation log.
std::string describe_log_transport(bool from_host, uint64_t payload);

class PklogPeer {
public:
    static constexpr uint32_t kEndpoint = 8;
    static constexpr uint32_t kMaxSinks = 16;

    // `strings`: the image's string section (its format strings).
    PklogPeer(HostLink& link, std::vector<uint8_t> strings) : link_(link), strings_(std::move(strings)) {}

    // A message the firmware sent on endpoint 8.
    void on_message(uint64_t payload);
    // While held, announced buffers are read but not handed back (a slow host).
    void set_hold_buffers(bool hold) { hold_ = hold; }
    // Hands back every buffer read while held.
    void release_held();

    const std::vector<PklogEntry>& entries() const { return entries_; }
    uint64_t region(uint32_t sink) const { return sink < kMaxSinks ? sinks_[sink].region : 0; }
    unsigned buffers_read() const { return buffers_read_; }

private:
    struct Sink {
        uint64_t region = 0;
        uint64_t bytes = 0;
    };
    void on_register(uint32_t sink, uint64_t payload);
    void on_buffer(uint32_t sink, uint64_t payload);
    void consume(uint32_t sink, uint64_t offset);

    HostLink& link_;
    std::vector<uint8_t> strings_;
    Sink sinks_[kMaxSinks];
    std::vector<PklogEntry> entries_;
    std::vector<std::pair<uint32_t, uint64_t>> held_;
    bool hold_ = false;
    unsigned buffers_read_ = 0;
};

}  // namespace sim
