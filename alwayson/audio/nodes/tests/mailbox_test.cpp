// 'mbx0': the live record's layout and its limit, the history sent once
// before the first record after 'lpai' asks for 'runn' (oldest first once
// wrapped), a history filled while only 'lai ' runs, and a history
// without storage refusing to start.
#include "alwayson/audio/nodes/mailbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/tests/on_core.h"
#include "alwayson/audio/nodes/tests/store_room.h"
#include "alwayson/hub/service/qel_types.h"

namespace {

using namespace af;
using S = AudioNodeState2;

// Feeds numbered frames to a mailbox node and checks the bytes it hands to its output. Box builds
// the node with a history buffer, a fake clock and two clients; bringUp must succeed before run
// walks a client to running. Recorder copies each live record and joins each history's segments,
// so the tests can read fields at fixed offsets. 'lai ' alone fills the history, while 'lpai'
// running makes records go out.
constexpr uint32_t kLpai = fourcc("lpai"), kLai = fourcc("lai ");
constexpr StreamFormat kFive{0x50434D4C, 16000, 5, 2};

// Stands still unless a test advances it and is shared by the tests in this file, so expectations
// compare with g_now and not with 5000.
uint64_t g_now = 5000;
uint64_t now() { return g_now; }

struct Sent {
    bool history;
    std::vector<uint8_t> bytes;  // live: the record; history: every segment joined
    uint32_t segments;
};

// Both calls append to one list, so the order of sent shows whether the history went ahead of a
// live record.
struct Recorder : MailboxOutput {
    std::vector<Sent> sent;
    void sendLive(uint64_t, const void* record, uint32_t length) override {
        const auto* b = static_cast<const uint8_t*>(record);
        sent.push_back({false, std::vector<uint8_t>(b, b + length), 1});
    }
    // The bytes are copied during the call, so later writes to the ring cannot change what a test
    // compares.
    uint32_t sendHistory(const Segment* segments, uint32_t count) override {
        Sent s{true, {}, count};
        for (uint32_t i = 0; i < count; ++i) {
            const auto* b = static_cast<const uint8_t*>(segments[i].address);
            s.bytes.insert(s.bytes.end(), b, b + segments[i].length);
        }
        sent.push_back(s);
        return 0;
    }
};

// Copied with memcpy because record fields need not be aligned; one 64-bit field is read at offset
// 68.
uint32_t u32(const std::vector<uint8_t>& v, size_t at) {
    uint32_t x;
    memcpy(&x, &v[at], 4);
    return x;
}
uint64_t u64(const std::vector<uint8_t>& v, size_t at) {
    uint64_t x;
    memcpy(&x, &v[at], 8);
    return x;
}

// A mailbox behind one upstream node, its history `frames` 10-byte frames.
struct Box {
    static constexpr uint32_t kClients[2] = {kLpai, kLai};
    ClientInfo clients{kClients, 2};
    CorvaneRadezAudioMailbox::Properties store;
    PropertyStore<16> cprops;
    AFCntl cntl{&cprops, &now};
    Node* upStore[1] = {};
    Node* none[1] = {};
    NodeList up{upStore, 1}, empty{none, 0};
    PropertyStore<16> sourceStore;
    TransportNode source{&sourceStore, nullptr, nullptr, kFive, nullptr, kFive};
    // 10 bytes in and 10 out with mask 0x1F: all five channels pass unchanged.
    ChannelSelector selector{10, 10, 0x1F};
    std::vector<uint8_t> storage;
    CorvaneRadezAudioLocalCircularBuffer history;
    Recorder out;
    // Declared last because it is given the addresses of the members above, which must be
    // constructed first.
    CorvaneRadezAudioMailbox mbx;
    // Without storage the history keeps its stated size but gets a null buffer.
    explicit Box(uint64_t frames, bool withStorage = true)
        : storage(frames * 10),
          history(withStorage ? storage.data() : nullptr, 10, frames, &selector),
          mbx(&store, &clients, &up, kFive, &empty, &history, fourcc("in0 "), kLpai, &out) {
        up.add(&source);
    }
    // Stops at the first failure. The clients are registered after start, and requests through
    // walk come only once this has returned 0.
    uint32_t bringUp() {
        if (uint32_t s = mbx.init(&cntl)) return s;
        if (uint32_t s = mbx.start()) return s;
        mbx.registerClientManager(kLpai);
        mbx.registerClientManager(kLai);
        return mbx.systemReady();
    }
    void walk(uint32_t client, std::initializer_list<uint32_t> states) {
        for (uint32_t s : states) {
            bool pending = false;
            ASSERT_EQ(mbx.requestStateChange(client, s, &pending), 0u) << client;
        }
    }
    void run(uint32_t client) { walk(client, {S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning}); }
    // `n` frames whose samples count on from `first`.
    static std::vector<uint16_t> frames(uint32_t n, uint16_t first) {
        // Frame f starts at first + 5 * f, modulo 65536, so a misplaced or missing frame shows up
        // in a byte comparison.
        std::vector<uint16_t> v(n * 5);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(first + i);
        return v;
    }
    uint32_t write(const std::vector<uint16_t>& f, uint64_t position) {
        return mbx._writeOutputFrames(f.data(), uint32_t(f.size() / 5), g_now, position, false);
    }
};

class Mailbox : public audio_test::OnCore {};

TEST_F(Mailbox, LiveRecordLayoutAndPayloadLimit) {
    run([] {
        static Box b(1000);
        ASSERT_EQ(b.bringUp(), 0u);
        // 422 frames are 4220 bytes; one more would make 4230, which is refused further down.
        EXPECT_EQ(b.mbx._outputFramesAvailable(), 422u);
        b.run(kLpai);
        auto f = Box::frames(400, 7);
        ASSERT_EQ(b.write(f, 1200), 0u);
        ASSERT_EQ(b.out.sent.size(), 1u);  // nothing held yet: no history first
        const std::vector<uint8_t>& r = b.out.sent[0].bytes;
        // 4056 is a 20-byte prefix, a 36-byte header and 400 frames of 10 bytes. The prefix gives
        // the whole length, while the header's 4036 leaves the prefix out.
        ASSERT_EQ(r.size(), 4056u);
        EXPECT_EQ(u64(r, 0), g_now);
        EXPECT_EQ(u64(r, 8), 12000u);  // frames x 10 bytes
        EXPECT_EQ(u32(r, 16), 4056u);
        SubPacket h;
        memcpy(&h, &r[20], sizeof h);
        EXPECT_EQ(h.destination, fourcc("in0 "));
        EXPECT_EQ(h.command, 1u);
        EXPECT_EQ(h.sequence, 1u);
        EXPECT_EQ(h.totalLength, 4036u);
        uint32_t sum = 0;
        for (size_t i = 0; i < 4000; i += 4) sum ^= u32(r, 56 + i);
        EXPECT_EQ(h.payloadXor, sum);
        EXPECT_EQ(0, memcmp(&r[56], f.data(), 4000));

        // 4230 bytes exceed the limit: neither sent nor kept.
        uint32_t heldBefore = b.history.heldBytes();
        EXPECT_EQ(b.write(Box::frames(423, 0), 0), 0xE00002BDu);
        EXPECT_EQ(b.out.sent.size(), 1u);
        EXPECT_EQ(b.history.heldBytes(), heldBefore);
        // A larger limit written by the host still ends at the packet area.
        uint32_t limit = 100000;
        ASSERT_EQ(b.mbx.setProperty(kPayloadLimitProperty, &limit, 4), 0u);
        // The property accepts 100000, but the room reported and the frames accepted stay as they
        // were.
        EXPECT_EQ(b.mbx._outputFramesAvailable(), 422u);
        EXPECT_EQ(b.write(Box::frames(423, 0), 0), 0xE00002BDu);
    });
}

TEST_F(Mailbox, HistoryGoesOnceBeforeTheFirstRecordOldestFirst) {
    run([] {
        // 1000 frames of history; 'lai ' runs it while 'lpai' is idle.
        static Box b(1000);
        ASSERT_EQ(b.bringUp(), 0u);
        b.run(kLai);
        uint16_t next = 0;
        // Each block advances the clock by 20 ms, the length of 320 frames at 16 kHz, and next by
        // 1600 samples.
        for (int block = 0; block < 4; ++block, next += 320 * 5) {
            ASSERT_EQ(b.write(Box::frames(320, next), uint64_t(block) * 320), 0u);
            g_now += 20000;
        }
        EXPECT_TRUE(b.out.sent.empty());
        EXPECT_TRUE(b.history.wrapped());  // 1280 frames into 1000
        b.run(kLpai);
        EXPECT_TRUE(b.mbx.historyArmed());
        // This block starts at sample 6400. The history sent ahead of it must end at 6399, so the
        // live block does not appear twice.
        ASSERT_EQ(b.write(Box::frames(320, next), 4 * 320), 0u);
        ASSERT_EQ(b.write(Box::frames(320, uint16_t(next + 1600)), 5 * 320), 0u);
        ASSERT_EQ(b.out.sent.size(), 3u);
        const Sent& h = b.out.sent[0];
        ASSERT_TRUE(h.history);
        EXPECT_EQ(h.segments, 5u);
        // The joined bytes are a 24-byte record header, a 36-byte packet header, a 20-byte prefix
        // and 1000 frames. The record length below leaves out its own 24 bytes.
        ASSERT_EQ(h.bytes.size(), 24u + 36 + 20 + 10000);
        QelRecordHeader rec;
        memcpy(&rec, h.bytes.data(), sizeof rec);
        EXPECT_EQ(rec.type, 32u);
        EXPECT_EQ(rec.version, 2u);
        EXPECT_EQ(rec.length, 36u + 20 + 10000);
        SubPacket sp;
        memcpy(&sp, &h.bytes[24], sizeof sp);
        EXPECT_EQ(sp.destination, 0u);
        EXPECT_EQ(sp.command, 5u);
        // Unlike a live packet, this header counts only its own 36 bytes; the prefix at offset 60
        // covers the samples with 20 + 10000.
        EXPECT_EQ(sp.totalLength, 36u);
        EXPECT_EQ(sp.payloadXor, 0u);
        // The newest block kept: the fourth, at frame 960.
        EXPECT_EQ(u64(h.bytes, 60 + 8), 960u * 10);
        EXPECT_EQ(u32(h.bytes, 60 + 16), 10020u);
        // Oldest first: the last 1000 frames before the live one, in order.
        std::vector<uint16_t> want = Box::frames(1000, uint16_t(280 * 5));
        EXPECT_EQ(0, memcmp(&h.bytes[80], want.data(), 10000));
        EXPECT_FALSE(b.out.sent[1].history);
        EXPECT_FALSE(b.out.sent[2].history);

        // Leaving 'runn' and coming back sends the history again.
        b.walk(kLpai, {S::kPowered});
        EXPECT_FALSE(b.mbx.historyArmed());
        b.walk(kLpai, {S::kPrimed, S::kRunning});
        ASSERT_EQ(b.write(Box::frames(320, 0), 6 * 320), 0u);
        ASSERT_EQ(b.out.sent.size(), 5u);
        EXPECT_TRUE(b.out.sent[3].history);
        SubPacket again;
        memcpy(&again, &b.out.sent[3].bytes[24], sizeof again);
        // Two live records went out between the two histories, yet the number rises by one:
        // histories are numbered apart from live records.
        EXPECT_EQ(again.sequence, sp.sequence + 1);
    });
}

TEST_F(Mailbox, HistoryNotWrappedIsOneSegmentAndClearsLeavingRunning) {
    run([] {
        static Box b(32000);
        ASSERT_EQ(b.bringUp(), 0u);
        b.run(kLai);
        // 1.5 s of five channels.
        for (int block = 0; block < 75; ++block) ASSERT_EQ(b.write(Box::frames(320, 0), 0), 0u);
        b.run(kLpai);
        ASSERT_EQ(b.write(Box::frames(320, 0), 0), 0u);
        ASSERT_EQ(b.out.sent.size(), 2u);
        EXPECT_EQ(b.out.sent[0].bytes.size(), 80u + 240000);
        // Every node's client leaves 'runn': what was kept is forgotten.
        b.walk(kLpai, {S::kPowered});
        b.walk(kLai, {S::kPowered});
        EXPECT_FALSE(b.history.holdsData());
    });
}

// A null buffer makes both init and start fail, and a client's first request is refused with the
// node still idle, so it cannot run without its history.
TEST_F(Mailbox, HistoryWithoutStorageRefusesToStart) {
    run([] {
        static Box b(1000, false);
        EXPECT_EQ(b.mbx.init(&b.cntl), kInternal);
        EXPECT_EQ(b.mbx.start(), kInternal);
        b.mbx.registerClientManager(kLpai);
        bool pending = false;
        EXPECT_NE(b.mbx.requestStateChange(kLpai, S::kPower0, &pending), 0u);
        EXPECT_EQ(b.mbx.getPowerState(), S(S::kIdle));
    });
}

uint32_t g_room;

// The graph gives 'mbx0' 20 entries.
TEST_F(Mailbox, StoreHoldsTheGraphsTwentyProperties) {
    run([] {
        // Four frames of history are enough, as only the property store is measured.
        static Box box(4);
        g_room = audio_test::storeRoom(box.mbx);
    });
    EXPECT_EQ(g_room, 20u);
}

}  // namespace
