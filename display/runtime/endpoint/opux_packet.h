// OPUX packets: a 16-byte transport-layer header, then sub-packets back to
// back (a 24-byte IOPSubPacketHeader and its payload each). The reader
// here only says what the bytes hold; it never reads past `size`.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr uint8_t kOpuxTransportVersion = 2;
constexpr uint8_t kOpuxSubPacketVersion = 3;
constexpr uint32_t kOpuxTransportBytes = 16;
constexpr uint32_t kOpuxSubPacketBytes = 24;

enum QumbSubPacketCategory : uint8_t {
    kQumbSubPacketCategory_Report = 0,
    kQumbSubPacketCategory_Command = 1,
    kQumbSubPacketCategory_Response = 2,
    kQumbSubPacketCategory_OOBCommand = 3,
};

constexpr uint16_t kIOPPacketTypePublishReport = 0x30;
constexpr uint16_t kIOPPacketTypeTerminateReport = 0x32;
constexpr uint16_t kIOPPacketTypeRemoteOpen = 0x12;
constexpr uint16_t kIOPPacketTypeRemoteClose = 0x13;

// Bytes before the data: the status word of a response, the skipped word of
// a command, the record of an out-of-band command.
constexpr uint32_t kOpuxStatusBytes = 4;
constexpr uint32_t kOpuxOOBRecordBytes = 28;
constexpr uint32_t kQumbPublishNameBytes = 32;

struct __attribute__((packed)) OpuxTransportHeader {
    uint8_t version;
    uint16_t transaction;
    uint8_t zero[5];
    uint64_t timestamp;
};
static_assert(sizeof(OpuxTransportHeader) == kOpuxTransportBytes);

struct __attribute__((packed)) IOPSubPacketHeader {
    uint32_t payloadSize;
    uint8_t version;
    uint8_t categoryBits;  // category in bits 4-7
    uint16_t packetType;
    uint64_t timestamp;
    uint16_t sequence;
    uint8_t retry;
    uint8_t optionBits;  // packet options 0-3, command options 4-7
    uint32_t responseSize;

    uint8_t category() const { return categoryBits >> 4; }
};
static_assert(sizeof(IOPSubPacketHeader) == kOpuxSubPacketBytes);

struct OpuxOOBRecord {
    uint64_t transmitAddress;
    uint64_t receiveAddress;
    uint32_t transmitSize;
    uint32_t receiveSize;
};

enum class OpuxRead {
    kSubPacket,        // `header` and `payload` filled, `offset` advanced
    kEnd,              // fewer than a header's bytes left
    kBadVersion,       // a sub-packet version other than 3
    kPayloadTooLarge,  // the payload runs past the packet
};

// The sub-packet at `*offset` of a packet of `size` bytes.
OpuxRead opux_next_subpacket(const uint8_t* packet, size_t size, size_t* offset, IOPSubPacketHeader* header,
                             const uint8_t** payload);
// The out-of-band record at the start of a payload; false when it is shorter.
bool opux_read_oob(const uint8_t* payload, uint32_t size, OpuxOOBRecord* record);
// The published name: at most 31 characters of the first 32 bytes.
size_t opux_publish_name(const uint8_t* payload, uint32_t size, char* name, size_t room);
void opux_fill_transport(OpuxTransportHeader* header, uint16_t transaction, uint64_t timestamp);
