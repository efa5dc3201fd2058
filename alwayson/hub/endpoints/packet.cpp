/*
 * Splits the packet of one ring record into its sub-packets, hands each in turn to a visitor, and
 * turns the outcome into text. The views point into the caller's packet, so they hold only as long
 * as those bytes do.
 */
#include "alwayson/hub/endpoints/packet.h"

#include <string.h>

PacketStatus walk_packet(const uint8_t* packet, uint64_t length, SubPacketVisitor visit, void* context,
                         uint32_t* visited) {
    if (visited) *visited = 0;
    if (packet == nullptr || length < kPacketMinimumBytes) return PacketStatus::kTooShort;
    if (packet[0] != kPacketVersion) return PacketStatus::kBadVersion;
    uint64_t offset = sizeof(EndpointPacketHeader);
    while (length - offset >= sizeof(QelRecordHeader)) {
        SubPacketView sub;
        memcpy(&sub.header, packet + offset, sizeof sub.header);
        uint64_t payload_at = offset + sizeof(QelRecordHeader);
        // Comparing with the bytes left avoids a sum that could pass the end: in a 60-byte packet
        // the first payload starts at 40, so a length up to 20 passes.
        if (sub.header.length > length - payload_at) return PacketStatus::kTruncatedSubPacket;
        sub.record = packet + offset;
        sub.payload = packet + payload_at;
        sub.length = sub.header.length;
        visit(context, sub);
        if (visited) ++*visited;
        offset = payload_at + sub.header.length;
    }
    return PacketStatus::kOk;
}

const char* packet_status_text(PacketStatus status) {
    switch (status) {
        case PacketStatus::kOk: return "ok";
        case PacketStatus::kTooShort: return "too short";
        case PacketStatus::kBadVersion: return "another version";
        case PacketStatus::kTruncatedSubPacket: return "sub-packet past the end";
    }
    return "?";
}
