// Host-side decoding of the I/O report buffer the firmware publishes on
// endpoint 4. The buffer comes from the firmware, so every count and length
// is checked against the bytes given; a malformed buffer yields a status
// naming the fault, never a read outside the span. The layout is defined
// here, as the host driver would have it, not taken from kernel headers.
//
// Buffer: {u32 magic 'IORb', u32 group count, u64 ticks} then records of
// 80 bytes plus values: kind 1 one u64; kind 2 per channel {value, second,
// name code}; kind 3 per channel {value, name code}.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

inline constexpr uint32_t kIoReportMagic = 0x494F5262;  // 'IORb'
inline constexpr size_t kIoReportHeaderBytes = 16;
inline constexpr size_t kIoReportRecordBytes = 80;

struct IoReportChannel {
    uint64_t value = 0;
    uint64_t second = 0;     // kind 2 only
    uint64_t name_code = 0;  // kinds 2 and 3
    std::string name;        // the name code unpacked
};

struct IoReportGroup {
    uint64_t identifier = 0;
    uint32_t kind = 0;
    uint32_t word32 = 0;
    std::string name;
    std::string second_name;
    uint64_t word64 = 0;
    uint64_t callback = 0;
    uint64_t context = 0;
    uint32_t channel_count = 0;
    uint32_t flags = 0;  // bit 0: a channel name changed
    std::vector<IoReportChannel> channels;
};

struct IoReport {
    uint64_t ticks = 0;
    std::vector<IoReportGroup> groups;
    // Bytes that are no field's: a name not NUL-padded, a name code with a
    // character after its end, flag bits other than bit 0, a byte after the
    // last record that is not zero (the buffer is cleared at each reset).
    // One line each; empty when every byte is accounted for.
    std::vector<std::string> unaccounted;
};

enum class IoReportStatus {
    kOk,
    kTooShort,  // fewer bytes than the header
    kBadMagic,
    kBadKind,          // a record of a kind other than 1, 2, 3
    kRecordOverrun,    // a record reaching past the bytes given
    kBadChannelCount,  // kind 1 with a count other than 1, kind 2 below 2, kind 3 of 0
};

const char* ioreport_status_text(IoReportStatus status);

// Record bytes of a kind and channel count; 0 for an unknown kind.
uint64_t ioreport_record_bytes(uint32_t kind, uint32_t channels);

// Unpacks a big-endian channel name code (up to 8 characters).
std::string ioreport_name_from_code(uint64_t code);

// Decodes `bytes` into `out` (cleared first; left partial on failure).
IoReportStatus decode_ioreport(std::span<const uint8_t> bytes, IoReport* out);

// One line per group and per channel, as the command-line tool prints them.
std::string format_ioreport(const IoReport& report);

}  // namespace sim
