// The host buffer exchange's wire formats, shared by the firmware and the
// host model: the 48-byte buffer descriptor and the 448-byte buffer packet
// (all little-endian, 32-bit bus addresses), and the channel arguments of
// "BUF_H2T" and "BUF_T2H".
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kBufPacketBytes = 448;
inline constexpr uint32_t kBufMaxDescriptors = 8;
inline constexpr uint32_t kBufMaxMetadata = 52;
inline constexpr uint32_t kBufMaxBlocks = 4;
inline constexpr uint32_t kBufMetadataOffset = 396;

// Packet types.
inline constexpr uint32_t kBufPacketReturn = 1;    // unused buffers given back
inline constexpr uint32_t kBufPacketDelivery = 2;  // buffers with their metadata
inline constexpr uint32_t kBufPacketAsync = 3;     // asynchronous delivery

// Block length words: payload in bits 0-27; bit 30 when the firmware wrote
// the block through its cache and cleaned it.
inline constexpr uint32_t kBufLengthMask = 0x0FFFFFFFu;
inline constexpr uint32_t kBufLengthCleaned = 0x40000000u;

// Channel arguments.
inline constexpr uint32_t kBufArgPacket = 0x10000000u;  // "BUF_H2T": a packet; "BUF_T2H": a delivery (| pin)
inline constexpr uint32_t kBufArgPoolMask = 0x0FFFFFFFu;
inline constexpr uint32_t kBufArgReturn = 0x30000000u;  // "BUF_T2H": a return packet
inline constexpr uint32_t kBufArgAnswer = 0x80000000u;  // "BUF_H2T": the answer in place
inline constexpr uint32_t kBufMaxPin = 0x0FFFFFFFu;

struct ruzInterProcBuffDescr {
    uint32_t address[kBufMaxBlocks];
    uint32_t length[kBufMaxBlocks];
    uint32_t blockCount;  // 0: an empty descriptor
    uint32_t poolId;
    uint32_t tag[2];  // the host's 64-bit cookie, low word first (the record is 4-byte aligned in a packet)

    uint64_t Tag() const { return tag[0] | uint64_t{tag[1]} << 32; }
    void SetTag(uint64_t t) {
        tag[0] = static_cast<uint32_t>(t);
        tag[1] = static_cast<uint32_t>(t >> 32);
    }
};

// The packet from offset 4 on; the packet callback sees this part.
struct ruzInterProcMsgBuff {
    uint32_t count;
    ruzInterProcBuffDescr descr[kBufMaxDescriptors];
    uint32_t metadataLength;
    uint8_t metadata[kBufMaxMetadata];
};

struct ruzInterProcBuffPacket {
    uint32_t type;
    ruzInterProcMsgBuff body;
};

static_assert(sizeof(ruzInterProcBuffDescr) == 48);
static_assert(sizeof(ruzInterProcBuffPacket) == kBufPacketBytes);
static_assert(offsetof(ruzInterProcBuffPacket, body.descr) == 8);
static_assert(offsetof(ruzInterProcBuffPacket, body.metadataLength) == 392);
static_assert(offsetof(ruzInterProcBuffPacket, body.metadata) == kBufMetadataOffset);
