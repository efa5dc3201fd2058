// The camera driver's "IO_T2H" peer on its own, over plain memory: each
// message of the layout is answered as the host does, and a message one
// field off its layout is counted wrong, so a firmware fault cannot pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/host/zizazoz_t2h_peer.h"

namespace {

using sim::ZizazozT2hPeer;

// Three areas 0x1000 apart inside the 0x10000 bytes of the Peer's memory: the message, the file
// request's block, the file's bytes. The longest message here, 3088 (0xC10) bytes, ends before
// kBlock.
constexpr uint64_t kAt = 0x1000, kBlock = 0x2000, kData = 0x3000;

// One peer with its own memory and log. The order of members matters: they are built in the order
// declared, and `peer` takes both `dram` and a callback that pushes into `lines`, so both come
// before it. The callback holds `this`, so a Peer has to stay where it was made; each test builds
// its own in place.
struct Peer {
    sim::Dram dram{0x10000};
    std::vector<std::string> lines;
    ZizazozT2hPeer peer{dram, [this](const std::string& l) { lines.push_back(l); }};
    std::vector<uint8_t> m = std::vector<uint8_t>(3088, 0);

    void put32(size_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); }
    void put64(size_t at, uint64_t v) { std::memcpy(&m[at], &v, 8); }
    uint32_t get32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, &m[at], 4);
        return v;
    }
    // Leaves a message that is all zero but for its id at byte 4. The id goes in before the
    // resize, so the buffer must still hold 6 bytes from its last use; the shortest message here
    // is 12. When the buffer grows, as from 64 to 196 bytes, the added bytes are zero too.
    void message(uint16_t id, size_t length) {
        std::fill(m.begin(), m.end(), 0);
        std::memcpy(&m[4], &id, 2);
        m.resize(length);
    }
    // Puts the whole buffer into memory, whatever `length` says, lets the peer answer there, then
    // reads it back over `m`, so get32 afterwards sees the answer and no longer the request. The
    // buffer first grows to `room`, in case the answer may be longer than the message; it never
    // shrinks, so with 20 bytes and room for 16 all 20 are read back.
    uint32_t send(uint32_t length, uint32_t room) {
        dram.write(kAt, m.data(), m.size());
        const uint32_t answered = peer.answer(kAt, length, room);
        m.resize(std::max<size_t>(m.size(), room));
        dram.read(kAt, m.data(), m.size());
        return answered;
    }
    // The usual case: the room for the answer is as long as the message itself.
    uint32_t send() { return send(static_cast<uint32_t>(m.size()), static_cast<uint32_t>(m.size())); }
};

// A message each way off its layout: the wrong count goes up by one.
TEST(T2hPeer, EveryLayoutFaultIsCounted) {
    // `length` is both the size of the buffer and the length told to the peer; `room` is told
    // apart from it, so that one row can offer 16 bytes for a message of 20.
    struct Case {
        const char* what;
        uint16_t id;
        size_t length;
        uint32_t room;
        size_t poke;  // a byte set to 1 (0: none)
    };
    const Case cases[] = {
        {"notification one byte long", 0x0E00, 13, 13, 0},
        {"room short of the message", 0x0E02, 20, 16, 0},
        {"error notification short of its layout", 0x0E02, 12, 12, 0},
        {"header byte 0 set", 0x0E01, 12, 12, 1 + 0},
        {"power word 8 set", 0x0E03, 16, 16, 8},
        {"power byte 13 set", 0x0E03, 16, 16, 13},
        {"memory-cache granted size written by the firmware", 0x0E06, 64, 64, 16},
        {"release 4 bytes long", 0x0E08, 16, 16, 0},
        {"unknown id", 0x0E09, 12, 12, 0},
    };
    for (const Case& c : cases) {
        // A new peer for each row, so a count of exactly 1 belongs to that row's fault alone and
        // shows that one bad message is not counted twice.
        Peer p;
        p.message(c.id, c.length);
        // Since 0 means no poke, byte 0 is written as 1 in the table and turned back here; byte 1
        // itself cannot be named by a row.
        if (c.poke) p.m[c.poke == 1 ? 0 : c.poke] = 1;
        p.send(static_cast<uint32_t>(c.length), c.room);
        EXPECT_EQ(p.peer.wrong(), 1u) << c.what;
    }
}

// A batch is a 16-byte head with the record count at 12, then places for 64 records of 48 bytes:
// 16 + 64 * 48 = 3088. The message keeps that full length however few records it counts.
TEST(T2hPeer, TraceBatchesAreReadRecordByRecord) {
    Peer p;
    p.message(0x0E05, 3088);
    p.put32(12, 2);
    for (int r = 0; r < 2; ++r) {
        const size_t at = 16 + 48 * r;
        // The kind is the low byte of this word, with an 8 in the high byte: record 0 holds 0x0809
        // and must be read as kind 9. The kinds fall and the values at 16 rise from one record to
        // the next, so records read twice or in the wrong order would show.
        const uint16_t id = 0x0E04, kind = static_cast<uint16_t>(8 << 8 | (9 - r));
        std::memcpy(&p.m[at + 4], &id, 2);
        std::memcpy(&p.m[at + 12], &kind, 2);
        p.put32(at + 16, 0x30 + r);
    }
    EXPECT_EQ(p.send(), 3088u);
    EXPECT_TRUE(p.peer.all_ok());
    ASSERT_EQ(p.peer.records().size(), 2u);
    EXPECT_EQ(p.peer.records()[0].kind, 9u);
    EXPECT_EQ(p.peer.records()[1].v1, 0x31u);
    // message() clears the two records written above, so each batch from here on is off in what is
    // set next and the count must reach 2 in the end.
    p.message(0x0E05, 3088);
    p.put32(12, 65);  // past the 64
    p.send();
    p.message(0x0E05, 3088);
    p.put32(12, 1);
    // The low byte of record 0's id. The rest was cleared, so the id reads 0x0005.
    p.m[16 + 4] = 0x05;  // not 0x0E04
    p.send();
    EXPECT_EQ(p.peer.wrong(), 2u);
}

TEST(T2hPeer, MemoryCacheGrantsFromTheHostTable) {
    Peer p;
    // Stream 1 gets a grant of its own with four entries, one more than an answer carries. Stream
    // 2 is left without one, to show the default below.
    p.peer.set_grant(1, {false, 0x800, {4, 5, 6, 7}});
    p.message(0x0E06, 64);
    // The request's words: the stream at 8 and the size asked for at 12. The answer fills the
    // granted size at 16, the number of entries at 20 and the entries from 24 on.
    p.put32(8, 1);
    p.put32(12, 0x1000);
    EXPECT_EQ(p.send(), 64u);
    EXPECT_EQ(p.get32(16), 0x800u);
    EXPECT_EQ(p.get32(20), 3u);  // at most three entries reach the answer
    // The third entry, at 24 + 2 * 4; the fourth, 7, is the one left out.
    EXPECT_EQ(p.get32(32), 6u);
    p.message(0x0E07, 64);
    p.put32(8, 2);
    p.put32(12, 0x2000);
    p.send();
    EXPECT_EQ(p.get32(16), 0x2000u);  // all of it by default
    EXPECT_EQ(p.get32(20), 0u);       // an update carries no entries
    EXPECT_TRUE(p.peer.all_ok());
    p.message(0x0E06, 64);
    // Streams count from 0, so 4 is the last one that exists.
    p.put32(8, 5);  // past the five streams
    p.send();
    EXPECT_EQ(p.peer.wrong(), 1u);
}

// Procedures 4, 5, 6 over the store; any other fails with status 1.
TEST(T2hPeer, FileProceduresOverTheStore) {
    Peer p;
    // Sends one file request and returns the result word the peer leaves in the block. The block
    // is 208 bytes: the name from 0, its length at 192, two words whose use depends on the
    // procedure at 196 and 200, the result at 204. It is written anew for each call, so nothing of
    // an earlier answer stays in it. The message names the block in its first descriptor and, when
    // there is data, the data in a second.
    auto request = [&](uint32_t procedure, uint32_t w196, uint32_t w200, uint64_t data_length) {
        uint8_t b[208] = {};
        std::memcpy(b, "cal.bin", 7);
        const uint32_t n = 7;
        std::memcpy(b + 192, &n, 4);
        std::memcpy(b + 196, &w196, 4);
        std::memcpy(b + 200, &w200, 4);
        p.dram.write(kBlock, b, sizeof b);
        p.message(0x7000, 196);
        p.put32(8, 1);
        p.put32(12, procedure);
        // The descriptor count at 64 must agree with the descriptors filled in; each is an address
        // and a length, 16 bytes, from 68 on.
        p.put32(64, data_length ? 2 : 1);
        p.put64(68, kBlock);
        p.put64(76, 208);
        if (data_length) {
            p.put64(84, kData);
            p.put64(92, data_length);
        }
        p.send();
        uint32_t result;
        p.dram.read(kBlock + 204, &result, 4);
        return result;
    };
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    p.dram.write(kData, bytes, 5);
    // Procedure 6 writes: the word at 196 is the size and must equal the data descriptor's length,
    // and a 1 at 200 adds to the file where 0 starts it. Five bytes and five more give the 10
    // checked below.
    EXPECT_EQ(request(6, 5, 0, 5), 0u);
    EXPECT_EQ(p.get32(24), 0u);
    EXPECT_EQ(request(6, 5, 1, 5), 0u);  // appended
    EXPECT_EQ(p.peer.files()["cal.bin"].size(), 10u);
    // Procedure 4 asks for the size and needs no data; the answer replaces the 0 sent at 196 with
    // 10.
    EXPECT_EQ(request(4, 0, 0, 0), 0u);
    uint32_t size;
    p.dram.read(kBlock + 196, &size, 4);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(request(6, 4, 0, 5), 1u);  // the size and the descriptor differ: refused, counted
    EXPECT_EQ(p.peer.wrong(), 1u);
    p.message(0x7000, 196);
    p.put32(8, 1);
    // A well-formed message for a procedure the host does not have: it fails with status 1 at 24,
    // but the wrong count stays where it was, as the layout is in order.
    p.put32(12, 0x55);
    p.send();
    EXPECT_EQ(p.get32(24), 1u);
    EXPECT_EQ(p.peer.wrong(), 1u);
    p.message(0x7000, 196);
    p.put32(8, 1);
    p.put32(12, 0x55);
    // From 68 to the end at 196 there is room for (196 - 68) / 16 = 8 descriptors, so 9 is a
    // layout fault, and counts even though the procedure is unknown too.
    p.put32(64, 9);  // one descriptor more than the message holds
    p.send();
    EXPECT_EQ(p.peer.wrong(), 2u);
}

}  // namespace

// Procedures 18 and 19: an entry count, a context size or version, a
// level or image size off the record's own is refused with status 3 and
// counted wrong; a host that declines answers 5 and reads nothing wrong.
TEST(T2hPeer, BlurMetricAndSpdRecordsAreCheckedBeforeTheirRuns) {
    constexpr uint64_t kContext = 0x10000, kLevel = 0x100000, kImage = 0x110000;
    constexpr uint32_t kBlurBytes = 591796, kSpdBytes = 1048720;
    struct Case {
        const char* what;
        uint32_t procedure, entries, context_bytes, version, level_bytes;
        bool decline;
        uint32_t status, wrong;
    } cases[] = {
        {"three entries", 18, 3, kBlurBytes, 1, 64, false, 3, 1},
        {"a short context", 18, 4, 100, 1, 64, false, 3, 1},
        {"version 2", 18, 4, kBlurBytes, 2, 64, false, 3, 1},
        {"a level its descriptor does not name", 18, 4, kBlurBytes, 1, 64, false, 3, 1},
        {"declined", 18, 4, kBlurBytes, 1, 64, true, 5, 0},
        {"SPD with one entry", 19, 1, kSpdBytes, 1, 64, false, 3, 1},
        {"SPD image of another size", 19, 2, kSpdBytes, 1, 64, false, 3, 1},
        {"SPD declined", 19, 2, kSpdBytes, 1, 64, true, 5, 0},
    };
    for (const Case& k : cases) {
        sim::Dram dram{4 << 20};
        std::vector<std::string> lines;
        ZizazozT2hPeer peer{dram, [&](const std::string& l) { lines.push_back(l); }};
        std::vector<uint8_t> ctx(k.context_bytes, 0);
        std::memcpy(ctx.data(), &k.version, 4);
        // The size guard keeps the 100-byte context from being written past its end. With sizes of
        // 0 in the context, the 64 bytes its level descriptors give do not match.
        if (k.procedure == 18 && ctx.size() > 0x1210) ctx[0x1204] = 3;  // three levels, their sizes all 0
        dram.write(kContext, ctx.data(), ctx.size());
        // The declined rows carry the same mismatch as the row before them, yet answer 5 with
        // nothing counted: declining comes before the sizes are compared.
        peer.blur.decline = peer.spd.decline = k.decline;
        std::vector<uint8_t> m(196, 0);
        const uint16_t id = 0x7000;
        const uint32_t one = 1;
        std::memcpy(&m[4], &id, 2);
        std::memcpy(&m[8], &one, 4);
        std::memcpy(&m[12], &k.procedure, 4);
        std::memcpy(&m[64], &k.entries, 4);
        // The second entry is a level for procedure 18 and the image for 19. Only the first
        // `entries` pairs are copied into the message.
        const uint64_t entries[4][2] = {{kContext, k.context_bytes},
                                        {k.procedure == 18 ? kLevel : kImage, k.level_bytes},
                                        {kLevel, k.level_bytes},
                                        {kLevel, k.level_bytes}};
        for (uint32_t i = 0; i < k.entries && i < 4; ++i) std::memcpy(&m[68 + 16 * i], entries[i], 16);
        dram.write(0x1000, m.data(), m.size());
        peer.answer(0x1000, 196, 196);
        uint32_t status;
        dram.read(0x1000 + 24, &status, 4);
        EXPECT_EQ(status, k.status) << k.what;
        EXPECT_EQ(peer.wrong(), k.wrong) << k.what;
    }
}

// The refit (procedure 13): its entries are {address, size, flag}, the
// flag in the length's high word. A well-formed request is answered with
// the controller status the host chose at 480 of the parameter block; a
// request one field off is counted wrong and refused (status 3).
TEST(T2hPeer, RefitRequestsAreCheckedAndAnsweredInTheParameterBlock) {
    constexpr uint64_t kPoints = 0x10000, kCal = 0x20000, kParams = 0x30000;
    struct Case {
        const char* what;
        uint32_t entries, point_bytes, cal_bytes, version, step, point_flag;
        uint8_t result_byte;
        bool decline;
        uint32_t status, wrong;
    } cases[] = {
        {"a fit", 3, 64 + 8 * 5, 13128, 4, 0, 1, 0, false, 0, 0},
        {"the scan's last turn", 3, 64 + 8 * 5, 13128, 4, 15, 1, 0, false, 0, 0},
        {"a list longer than its count", 3, 64 + 8 * 6, 13128, 4, 0, 1, 0, false, 3, 1},
        {"a calibration one byte short", 3, 64 + 8 * 5, 13127, 4, 0, 1, 0, false, 3, 1},
        {"version 3", 3, 64 + 8 * 5, 13128, 3, 0, 1, 0, false, 3, 1},
        {"step 16", 3, 64 + 8 * 5, 13128, 4, 16, 1, 0, false, 3, 1},
        {"a point list the host may not write", 3, 64 + 8 * 5, 13128, 4, 0, 0, 0, false, 3, 1},
        {"results not cleared", 3, 64 + 8 * 5, 13128, 4, 0, 1, 7, false, 3, 1},
        {"two entries", 2, 64 + 8 * 5, 13128, 4, 0, 1, 0, false, 3, 1},
        {"declined", 3, 64 + 8 * 5, 13128, 4, 0, 1, 0, true, 5, 0},
    };
    for (const Case& k : cases) {
        sim::Dram dram{1 << 20};
        std::vector<std::string> lines;
        ZizazozT2hPeer peer{dram, [&](const std::string& l) { lines.push_back(l); }};
        peer.refit.decline = k.decline;
        peer.refit_controller = -3;
        // A point list is 64 bytes and 8 for each point. Its count, 5, goes in the first byte, so
        // 104 bytes are right and 112 are one point too many.
        std::vector<uint8_t> points(k.point_bytes, 0), params(696, 0);
        points[0] = 5;
        std::memcpy(params.data(), &k.version, 4);
        std::memcpy(&params[72], &k.step, 4);
        // A byte among the results, which the firmware has to hand over as zero.
        params[200] = k.result_byte;
        dram.write(kPoints, points.data(), points.size());
        dram.write(kParams, params.data(), params.size());
        std::vector<uint8_t> m(196, 0);
        const uint16_t id = 0x7000;
        const uint32_t one = 1, procedure = 13;
        std::memcpy(&m[4], &id, 2);
        std::memcpy(&m[8], &one, 4);
        std::memcpy(&m[12], &procedure, 4);
        std::memcpy(&m[64], &k.entries, 4);
        // The flag sits above the 32-bit length: 104 bytes with flag 1 make 0x100000068. The
        // points and the parameter block need it, as the host writes to them; the calibration goes
        // without.
        const uint64_t entries[3][2] = {{kPoints, k.point_bytes | uint64_t{k.point_flag} << 32},
                                        {kCal, k.cal_bytes},
                                        {kParams, 696 | uint64_t{1} << 32}};
        for (uint32_t i = 0; i < k.entries && i < 3; ++i) std::memcpy(&m[68 + 16 * i], entries[i], 16);
        dram.write(0x1000, m.data(), m.size());
        peer.answer(0x1000, 196, 196);
        uint32_t status;
        dram.read(0x1000 + 24, &status, 4);
        EXPECT_EQ(status, k.status) << k.what;
        EXPECT_EQ(peer.wrong(), k.wrong) << k.what;
        // The host's -3 arrives as a double, and only with status 0. In a refused or declined
        // request the zero written above must still be there.
        double controller = 0;
        dram.read(kParams + 480, &controller, 8);
        EXPECT_EQ(controller, k.status == 0 ? -3.0 : 0.0) << k.what;
        // Runs count requests, refused and declined ones included, not finished fits.
        EXPECT_EQ(peer.refit.runs, 1u) << k.what;
    }
}
