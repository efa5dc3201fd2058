// The camera driver's buffer lending on its own, over plain memory: the
// lendings it posts (address, tag as length, pool id as argument), the
// answers it takes, and every "BUF_T2H" packet one field off what was
// lent counted wrong, so a firmware that returns the wrong buffer, pool or
// tag, or a buffer twice, cannot pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/host/zizazoz_buffers.h"

namespace {

using namespace sim::fwire;

constexpr uint64_t kH2T = 0x1000, kT2H = 0x2000, kRegion = 0x10000, kRegionBytes = 0x40000, kPacket = 0x12000;
constexpr uint32_t kDepth = 4;

struct Lender {
    sim::Dram dram{0x80000};
    std::vector<std::string> lines;
    uint64_t next = kRegion + 0x20000;
    int rings = 0;
    sim::ZizazozBufferHost host{dram,
                                kNarrowEntry,
                                [this](const std::string& l) { lines.push_back(l); },
                                [this] { ++rings; },
                                [this](uint64_t bytes) {
                                    const uint64_t at = next;
                                    next += bytes;
                                    return at;
                                },
                                [](uint64_t) {}};
    Lender() {
        host.set_region(kRegion, kRegionBytes);
        for (uint32_t i = 0; i < kDepth; ++i) {  // both rings start empty: every entry the host's
            word(kH2T + i * kRingEntryBytes, 0, kOwnerBit);
            word(kT2H + i * kRingEntryBytes, 0, kOwnerBit);
        }
        host.rings(kH2T, kDepth, kT2H, kDepth);
    }
    uint32_t word(uint64_t at) {
        uint32_t v = 0;
        dram.read(at, &v, 4);
        return v;
    }
    void word(uint64_t at, uint32_t offset, uint64_t v) {
        const uint32_t w = static_cast<uint32_t>(v);
        dram.write(at + offset, &w, 4);
    }
    // The firmware answers the lending in entry i.
    void answer(uint32_t i, uint32_t address = 0, uint32_t length = 0, uint32_t argument = kBufArgAnswer) {
        const uint64_t e = kH2T + i * kRingEntryBytes;
        word(e, 4, length);
        word(e, 8, argument);
        word(e, 0, address | kOwnerBit);
    }
    // The firmware sends a return packet of buffer `at` in entry i.
    void send(uint32_t i, const BufPacket& p, uint32_t argument = kBufArgReturn, uint32_t length = kBufPacketBytes) {
        dram.write(kPacket + i * 0x200, &p, sizeof p);
        const uint64_t e = kT2H + i * kRingEntryBytes;
        word(e, 4, length);
        word(e, 8, argument);
        word(e, 0, kPacket + i * 0x200);
    }
    // The firmware writes what it delivers: every block of a descriptor.
    void write(const BufDescriptor& d, uint8_t value = 0x10) {
        for (uint32_t k = 0; k < d.blockCount && k < kBufMaxBlocks; ++k)
            dram.fill(d.address[k], value, d.length[k] & kBufLengthMask);
    }
    static BufPacket returned(uint32_t at, uint32_t pool, uint32_t tag) {
        BufPacket p{};
        p.type = kBufPacketReturn;
        p.body.count = 1;
        p.body.descr[0].address[0] = at;
        p.body.descr[0].blockCount = 1;
        p.body.descr[0].poolId = pool;
        p.body.descr[0].SetTag(tag);
        return p;
    }
};

TEST(BufferLending, LendingsArePostedAsSingleBuffersAndTheirAnswersChecked) {
    Lender l;
    ASSERT_TRUE(l.host.lend(34, 2, 5000));
    EXPECT_EQ(l.rings, 1);  // both at once
    const uint32_t first = l.word(kH2T), second = l.word(kH2T + kRingEntryBytes);
    EXPECT_EQ(first, kRegion + 0x20000);
    EXPECT_EQ(second, first + 0x4000);                                // whole 16 KiB pages
    EXPECT_EQ(l.word(kH2T + 8), 34u);                                 // the pool id, bit 28 clear
    EXPECT_NE(l.word(kH2T + 4), l.word(kH2T + kRingEntryBytes + 4));  // each its own tag
    EXPECT_FALSE(l.host.lending_done());
    l.answer(0);
    l.answer(1, 0, 0, 0);  // not the answer's argument
    l.host.serve_h2t();
    EXPECT_TRUE(l.host.lending_done());
    EXPECT_FALSE(l.host.all_ok());
    EXPECT_EQ(l.host.out(34), 2u);
}

// Each return must name a lent buffer with its pool id and tag, once.
TEST(BufferLending, ReturnsOffWhatWasLentAreWrong) {
    struct Case {
        const char* what;
        int fault;
    };
    const Case cases[] = {{"as lent", 0},
                          {"another address", 1},
                          {"another pool id", 2},
                          {"another tag", 3},
                          {"a length word", 4},
                          {"two blocks", 5},
                          {"the delivery argument", 6},
                          {"a short entry", 7},
                          {"outside the region", 8},
                          {"a type of 4", 9}};
    for (const Case& c : cases) {
        Lender l;
        ASSERT_TRUE(l.host.lend(1, 1, 100));
        const uint32_t at = l.word(kH2T), tag = l.word(kH2T + 4);
        l.answer(0);
        l.host.serve_h2t();
        BufPacket p = Lender::returned(at, 1, tag);
        uint32_t argument = kBufArgReturn, length = kBufPacketBytes;
        switch (c.fault) {
            case 1: p.body.descr[0].address[0] += 0x4000; break;
            case 2: p.body.descr[0].poolId = 35; break;
            case 3: p.body.descr[0].SetTag(tag + 1); break;
            case 4: p.body.descr[0].length[0] = 1; break;
            case 5: p.body.descr[0].blockCount = 2; break;
            case 6: argument = kBufArgPacket; break;
            case 7: length = kBufPacketBytes - 4; break;
            case 9: p.type = 4; break;
            default: break;
        }
        if (c.fault == 8) {
            l.host.set_region(kRegion + 0x40000, kRegionBytes);
        }
        l.send(0, p, argument, length);
        EXPECT_TRUE(l.host.serve_t2h()) << c.what;
        EXPECT_EQ(l.host.all_ok(), c.fault == 0) << c.what;
        EXPECT_EQ(l.host.back(), c.fault == 0 ? 1u : 0u) << c.what;
        EXPECT_EQ(l.word(kT2H) & kOwnerBit, kOwnerBit) << c.what;  // answered in place all the same
    }
}

TEST(BufferLending, ABufferBackTwiceIsWrong) {
    Lender l;
    ASSERT_TRUE(l.host.lend(0, 1, 100));
    const uint32_t at = l.word(kH2T), tag = l.word(kH2T + 4);
    l.answer(0);
    l.host.serve_h2t();
    l.send(0, Lender::returned(at, 0, tag));
    l.send(1, Lender::returned(at, 0, tag));
    l.host.serve_t2h();
    EXPECT_FALSE(l.host.all_ok());
    EXPECT_EQ(l.host.back(), 1u);
}

// A picture's two planes go in a packet: answered with the packet's own
// address, then delivered (or returned) block by block as lent.
TEST(BufferLending, TwoPlaneBuffersGoInAPacketAnsweredWithItsAddress) {
    for (uint32_t answer : {1u, 0u}) {  // the packet's address, or a single buffer's 0
        Lender l;
        ASSERT_TRUE(l.host.lend_planes(137, 2, {0x5000, 0x2800}));
        EXPECT_EQ(l.rings, 1);
        const uint32_t packet = l.word(kH2T);
        EXPECT_EQ(l.word(kH2T + 8), kBufArgPacket);  // bit 28: a packet, no pool id
        BufPacket p{};
        l.dram.read(packet, &p, sizeof p);
        ASSERT_EQ(p.body.count, 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            const BufDescriptor& d = p.body.descr[i];
            EXPECT_EQ(d.blockCount, 2u);
            EXPECT_EQ(d.poolId, 137u);
            EXPECT_EQ(d.address[1], d.address[0] + 0x8000);  // each plane on its own pages
            EXPECT_EQ(d.address[0] % 0x4000, 0u);
        }
        EXPECT_NE(p.body.descr[0].Tag(), p.body.descr[1].Tag());
        EXPECT_NE(packet, p.body.descr[0].address[0]);
        l.answer(0, answer ? packet : 0);
        l.host.serve_h2t();
        EXPECT_TRUE(l.host.lending_done());
        EXPECT_EQ(l.host.all_ok(), answer == 1u);
        EXPECT_EQ(l.host.out(137), 2u);
    }
}

TEST(BufferLending, APictureDeliveredWithoutItsHostMetadataIsWrong) {
    for (bool with_meta : {true, false}) {
        Lender l;
        ASSERT_TRUE(l.host.lend_planes(137, 1, {0x5000, 0x2800}));
        const uint32_t packet = l.word(kH2T);
        BufPacket lent{};
        l.dram.read(packet, &lent, sizeof lent);
        l.answer(0, packet);
        l.host.serve_h2t();
        ASSERT_TRUE(l.host.lend(136, 1, 100));
        const uint32_t meta = l.word(kH2T + kRingEntryBytes), tag = l.word(kH2T + kRingEntryBytes + 4);
        l.answer(1);
        l.host.serve_h2t();
        BufPacket p{};
        p.type = kBufPacketDelivery;
        p.body.count = with_meta ? 2 : 1;
        p.body.descr[0] = lent.body.descr[0];
        p.body.descr[1] = Lender::returned(meta, 136, tag).body.descr[0];
        p.body.descr[1].length[0] = 100;  // host metadata goes whole
        for (uint32_t i = 0; i < 2; ++i) l.write(p.body.descr[i]);
        l.send(0, p, kBufArgPacket | 40);
        l.host.serve_t2h();
        EXPECT_EQ(l.host.all_ok(), with_meta);
    }
}

TEST(BufferLending, APictureBackOffItsBlocksIsWrong) {
    struct Case {
        const char* what;
        int fault;
    };
    const Case cases[] = {{"delivered as lent", 0}, {"returned as lent", 1},      {"chroma elsewhere", 2},
                          {"one block", 3},         {"chroma past its block", 4}, {"a return's length", 5}};
    for (const Case& c : cases) {
        Lender l;
        ASSERT_TRUE(l.host.lend_planes(142, 1, {0x5000, 0x2800}));  // a two-plane pool of another kind
        const uint32_t packet = l.word(kH2T);
        BufPacket lent{};
        l.dram.read(packet, &lent, sizeof lent);
        l.answer(0, packet);
        l.host.serve_h2t();
        const bool ret = c.fault == 1 || c.fault == 5;
        BufPacket p{};
        p.type = ret ? kBufPacketReturn : kBufPacketDelivery;
        p.body.count = 1;
        BufDescriptor& d = p.body.descr[0];
        d = lent.body.descr[0];
        d.length[0] = ret ? 0 : 0x5000;
        d.length[1] = ret ? 0 : 0x2800;
        if (c.fault == 2) d.address[1] += 0x4000;
        if (c.fault == 3) d.blockCount = 1;
        if (c.fault == 4) d.length[1] = 0x2801;
        if (c.fault == 5) d.length[1] = 1;
        if (!ret) l.write(lent.body.descr[0]);
        l.send(0, p, ret ? kBufArgReturn : kBufArgPacket | 7);
        EXPECT_TRUE(l.host.serve_t2h()) << c.what;
        EXPECT_EQ(l.host.all_ok(), c.fault <= 1) << c.what;
        EXPECT_EQ(l.host.back(), c.fault <= 1 ? 1u : 0u) << c.what;
    }
}

// A delivered block's length is its payload: host metadata whole, a block
// said empty still as lent (the 0xEE fill), a block said written not all
// the fill; what the host filled itself is not judged.
TEST(BufferLending, ADeliveredBlocksLengthMustMatchWhatItHolds) {
    struct Case {
        const char* what;
        uint32_t pool, length;  // the delivered length word of block 0
        bool written, content, ok;
    };
    const Case cases[] = {
        {"a picture written, delivered whole", 137, 0x5000, true, false, true},
        {"a picture written, delivered empty", 137, 0, true, false, false},
        {"a picture never written, delivered empty", 137, 0, false, false, true},
        {"a picture never written, delivered whole", 137, 0x5000, false, false, false},
        {"host metadata delivered short", 136, 0x4FC0, true, false, false},
        {"a lent input the host filled, delivered empty", 137, 0, false, true, true},
    };
    for (const Case& c : cases) {
        Lender l;
        const std::vector<uint8_t> content(0x5000, 0x42);
        ASSERT_TRUE(l.host.lend(c.pool, 1, 0x5000, c.content ? &content : nullptr)) << c.what;
        const uint32_t at = l.word(kH2T), tag = l.word(kH2T + 4);
        l.answer(0);
        l.host.serve_h2t();
        BufPacket p{};
        p.type = kBufPacketDelivery;
        p.body.count = 1;
        p.body.descr[0] = Lender::returned(at, c.pool, tag).body.descr[0];
        if (c.written) l.dram.fill(at + 0x100, 0x10, 0x4000);
        p.body.descr[0].length[0] = c.length;
        // A picture comes with its host metadata, written whole.
        if (c.pool == 137) {
            ASSERT_TRUE(l.host.lend(136, 1, 64)) << c.what;
            const uint32_t meta = l.word(kH2T + kRingEntryBytes), mtag = l.word(kH2T + kRingEntryBytes + 4);
            l.answer(1);
            l.host.serve_h2t();
            p.body.count = 2;
            p.body.descr[1] = Lender::returned(meta, 136, mtag).body.descr[0];
            p.body.descr[1].length[0] = 64;
            l.write(p.body.descr[1]);
        }
        l.send(0, p, kBufArgPacket | 40);
        l.host.serve_t2h();
        EXPECT_EQ(l.host.all_ok(), c.ok) << c.what;
    }
}

}  // namespace
