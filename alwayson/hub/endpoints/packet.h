// The packet of one ring record (wire format, little-endian): a 16-byte
// header {u8 version 2, u16 sequence (unaligned), 5 zero bytes, u64
// timestamp}, then sub-packets back to back, each a 24-byte service data
// record header and its payload. Parsing takes untrusted bytes and yields
// views that never reach past the packet.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/hub/service/qel_types.h"

struct __attribute__((packed)) EndpointPacketHeader {
    uint8_t version;
    uint16_t sequence;
    uint8_t zero[5];
    uint64_t timestamp;
};
static_assert(sizeof(EndpointPacketHeader) == 16, "the packet header is 16 bytes");

inline constexpr uint8_t kPacketVersion = 2;
inline constexpr uint64_t kPacketMinimumBytes = sizeof(EndpointPacketHeader) + sizeof(QelRecordHeader);

enum class PacketStatus { kOk, kTooShort, kBadVersion, kTruncatedSubPacket };

struct SubPacketView {
    QelRecordHeader header;  // copied out: the wire bytes are unaligned
    const uint8_t* record;   // the header's first byte in the packet
    const uint8_t* payload;
    uint32_t length;  // payload bytes, inside the packet
};

using SubPacketVisitor = void (*)(void* context, const SubPacketView& sub);

// Visits every whole sub-packet in order. A sub-packet whose payload would
// pass the end of the packet ends the walk (kTruncatedSubPacket, after the
// whole ones were visited); fewer than 24 trailing bytes are ignored.
PacketStatus walk_packet(const uint8_t* packet, uint64_t length, SubPacketVisitor visit, void* context,
                         uint32_t* visited = nullptr);
const char* packet_status_text(PacketStatus status);

// The inline-request payload (category 1): a u32 status word, then data.
inline constexpr uint32_t kInlineRequestPrefix = 4;

// The host-buffer request (category 3), after the record header.
struct __attribute__((packed)) HostBufferRequest {
    uint32_t status;
    uint64_t outputAddress;
    uint64_t inputAddress;
    uint32_t outputCapacity;
    uint32_t inputLength;
};
static_assert(sizeof(HostBufferRequest) == 28, "the host-buffer request is 28 bytes");

// The 24 bytes of a host-buffer response's data.
struct __attribute__((packed)) HostBufferResponse {
    uint64_t outputAddress;
    uint64_t reserved0;
    uint32_t written;
    uint32_t reserved1;
};
static_assert(sizeof(HostBufferResponse) == 24, "the host-buffer response data is 24 bytes");
