/*
 * Walks and decodes the parts of an OPUX packet with offset arithmetic and memcpy, so the input
 * needs no alignment; it keeps no state, and a reader's position lives in the caller's offset.
 */
#include "display/runtime/endpoint/opux_packet.h"

#include <string.h>

OpuxRead opux_next_subpacket(const uint8_t* packet, size_t size, size_t* offset, IOPSubPacketHeader* header,
                             const uint8_t** payload) {
    if (*offset > size || size - *offset < kOpuxSubPacketBytes) return OpuxRead::kEnd;
    memcpy(header, packet + *offset, kOpuxSubPacketBytes);
    if (header->version != kOpuxSubPacketVersion) return OpuxRead::kBadVersion;
    // With size 48, *offset 16 and an 8-byte payload, left is 48 - 16 - 24 = 8, so the payload
    // fits and *offset ends at 48; the next call returns kEnd.
    size_t left = size - *offset - kOpuxSubPacketBytes;
    if (header->payloadSize > left) return OpuxRead::kPayloadTooLarge;
    *payload = packet + *offset + kOpuxSubPacketBytes;
    *offset += kOpuxSubPacketBytes + header->payloadSize;
    return OpuxRead::kSubPacket;
}

bool opux_read_oob(const uint8_t* payload, uint32_t size, OpuxOOBRecord* record) {
    if (size < kOpuxOOBRecordBytes) return false;
    memcpy(&record->transmitAddress, payload + 4, 8);
    memcpy(&record->receiveAddress, payload + 12, 8);
    memcpy(&record->transmitSize, payload + 20, 4);
    memcpy(&record->receiveSize, payload + 24, 4);
    return true;
}

size_t opux_publish_name(const uint8_t* payload, uint32_t size, char* name, size_t room) {
    size_t limit = size < kQumbPublishNameBytes ? size : kQumbPublishNameBytes;
    // Keeps one byte for the terminator, so room must be at least 1; with room 32 a full 32-byte
    // name is cut to 31.
    if (limit >= room) limit = room - 1;
    size_t n = strnlen(reinterpret_cast<const char*>(payload), limit);
    memcpy(name, payload, n);
    name[n] = 0;
    return n;
}

void opux_fill_transport(OpuxTransportHeader* header, uint16_t transaction, uint64_t timestamp) {
    memset(header, 0, sizeof *header);
    header->version = kOpuxTransportVersion;
    header->transaction = transaction;
    header->timestamp = timestamp;
}
