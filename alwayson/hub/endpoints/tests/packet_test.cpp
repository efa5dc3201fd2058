// Packets from the host as untrusted bytes: the walk visits whole
// sub-packets only and reports what was wrong with the rest.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/hub/endpoints/packet.h"

namespace {

std::vector<uint8_t> header(uint8_t version = 2) {
    std::vector<uint8_t> p(16, 0);
    p[0] = version;
    return p;
}

// The length in the header and the bytes that follow are set apart from each other, so a case can
// claim 100 bytes and carry 20. With both equal the sub-packet is whole.
void add_sub(std::vector<uint8_t>& p, uint32_t length, uint16_t type, uint32_t actual_payload) {
    QelRecordHeader h;
    qel_record_header_fill(&h, type, length, 1, 0, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&h);
    p.insert(p.end(), bytes, bytes + sizeof h);
    p.insert(p.end(), actual_payload, 0x5A);
}

struct Seen {
    std::vector<uint16_t> types;
    std::vector<uint32_t> lengths;
};

void record(void* context, const SubPacketView& sub) {
    static_cast<Seen*>(context)->types.push_back(sub.header.type);
    static_cast<Seen*>(context)->lengths.push_back(sub.length);
}

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    PacketStatus status;
    std::vector<uint16_t> visited;
};

std::vector<Case> cases() {
    std::vector<Case> c;
    auto p = header();
    add_sub(p, 0, 5, 0);
    c.push_back({"40 bytes, one empty sub-packet", p, PacketStatus::kOk, {5}});
    auto short_one = p;
    // The smallest packet that passes is the 16-byte packet header and one 24-byte record header,
    // 40 bytes; one byte less falls below it.
    short_one.pop_back();
    c.push_back({"39 bytes", short_one, PacketStatus::kTooShort, {}});
    c.push_back({"empty", {}, PacketStatus::kTooShort, {}});
    auto v3 = header(3);
    add_sub(v3, 0, 5, 0);
    c.push_back({"version 3", v3, PacketStatus::kBadVersion, {}});
    auto two = header();
    add_sub(two, 3, 1, 3);
    add_sub(two, 0, 2, 0);
    two.insert(two.end(), 10, 0);  // fewer than 24 trailing bytes: ignored
    c.push_back({"two sub-packets and a tail", two, PacketStatus::kOk, {1, 2}});
    auto past = header();
    add_sub(past, 8, 1, 8);
    // The first sub-packet is whole and has been visited by the time the walk meets this one, so a
    // failed walk still reports {1}.
    add_sub(past, 100, 2, 20);
    c.push_back({"a payload past the end", past, PacketStatus::kTruncatedSubPacket, {1}});
    auto huge = header();
    // In 32 bits, 0xFFFFFFFF + 24 wraps to 23, which would seem to fit in what is left of the
    // packet; the bounds check must not be fooled by that sum.
    add_sub(huge, 0xFFFFFFFF, 1, 4);
    c.push_back({"a length near 2^32", huge, PacketStatus::kTruncatedSubPacket, {}});
    return c;
}

TEST(Packet, MalformedPacketsAreReportedAndOnlyWholeSubPacketsVisited) {
    for (const Case& c : cases()) {
        Seen seen;
        uint32_t visited = 0;
        EXPECT_EQ(walk_packet(c.bytes.data(), c.bytes.size(), record, &seen, &visited), c.status) << c.what;
        EXPECT_EQ(seen.types, c.visited) << c.what;
        // The walk's own count must agree with the callbacks made, for the failing cases too.
        EXPECT_EQ(visited, c.visited.size()) << c.what;
    }
}

}  // namespace
