// Types every part of the hub shares: its status codes, the (address,
// length) segments that records travel in, and the 24-byte service data
// record header, which is also the sub-packet header on the host endpoints.
// Plain data only: this header is used by host-side tests and fuzzers too.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Status codes of the service layer (kernel calls keep their 0x800000xx).
enum : uint32_t {
    kQelOk = 0,
    kQelError = 0xE00002BC,
    kQelNoMemory = 0xE00002BD,
    kQelNoResource = 0xE00002BE,
    kQelNoDevice = 0xE00002C0,
    kQelNotPermitted = 0xE00002C1,
    kQelBadArgument = 0xE00002C2,
    kQelNotPermittedInMode = 0xE00002C4,
    kQelUnsupported = 0xE00002C7,
    kQelInternalError = 0xE00002C9,
    kQelIoError = 0xE00002CA,
    kQelBusy = 0xE00002D5,
    kQelTimeout = 0xE00002D6,
    kQelOffline = 0xE00002D7,
    kQelNotReady = 0xE00002D8,
    kQelNoSpace = 0xE00002DB,
    kQelOverrun = 0xE00002E8,
    kQelAborted = 0xE00002EB,
    kQelNotFound = 0xE00002F0,
};

struct QelSegment {
    const void* address;
    uint64_t length;
};

inline uint64_t iovec_total_length(const QelSegment* segments, uint32_t count) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) total += segments[i].length;
    return total;
}

// Little-endian, packed: the timestamp sits at byte 10.
struct __attribute__((packed)) QelRecordHeader {
    uint32_t length;  // payload bytes, header not counted
    uint8_t version;
    uint8_t category;  // in bits 4..7
    uint16_t type;
    uint16_t value;
    uint64_t timestamp;  // microseconds of the kernel timebase
    uint16_t flags;      // bit 15: held while the endpoint was not running
    uint32_t extra;      // 228 for category 1, else 0
};
static_assert(sizeof(QelRecordHeader) == 24, "the record header is 24 bytes");
static_assert(offsetof(QelRecordHeader, timestamp) == 10, "timestamp at byte 10");
static_assert(offsetof(QelRecordHeader, extra) == 20, "extra word at byte 20");

inline constexpr uint8_t kQelRecordVersion = 2;
inline constexpr uint32_t kQelCategoryOneExtra = 228;
inline constexpr uint16_t kQelHeldReportFlag = 0x8000;

inline uint8_t qel_record_category(const QelRecordHeader& header) { return header.category >> 4; }

// Fills every field but the timestamp (the caller's clock or 0).
inline void qel_record_header_fill(QelRecordHeader* header, uint16_t type, uint32_t payload_length, uint8_t category,
                                   uint16_t value, uint64_t timestamp) {
    if (header == nullptr) return;
    header->length = payload_length;
    header->version = kQelRecordVersion;
    header->category = static_cast<uint8_t>((category & 0xF) << 4);
    header->type = type;
    header->value = value;
    header->timestamp = timestamp;
    header->flags = 0;
    header->extra = category == 1 ? kQelCategoryOneExtra : 0;
}
