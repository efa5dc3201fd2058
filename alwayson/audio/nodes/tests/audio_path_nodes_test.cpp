// 'vt0 ' and 'in0 ': packets in the four-slot ring handed to the
// installed callback (none installed: dropped), what a host may not
// write, frames that would not fit a slot, and the 20 ms pull of the
// timer IO node on the main run loop while it runs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/nodes/data_callback.h"
#include "alwayson/audio/nodes/tests/store_room.h"
#include "alwayson/audio/nodes/timer_io.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using S = AudioNodeState2;

// Drives the callback node and the timer node on the test core and checks what arrives at the
// callback. record stores each delivery in g_seen, which the tests then compare with what they
// wrote. Powered joins a node to its tables and one client, and runUp takes it to running. Path
// wires a Ramp source through the timer node to the callback node, so a pull can be followed from
// end to end.
constexpr uint32_t kCm = fourcc("cm  ");
constexpr StreamFormat kMono{0x50434D4C, 16000, 1, 2};

// The header is copied because a ring slot is used again four packets later; packet only points
// into the ring, so its payload has to be checked before the slot is refilled.
struct Seen {
    const uint8_t* packet;
    uint32_t bytes;
    uint64_t context, timestamp, sampleTime;
    SubPacket header;
};
std::vector<Seen> g_seen;

uint32_t record(uint64_t context, const void* packet, uint32_t bytes, uint64_t timestamp, uint64_t sampleTime) {
    Seen s{static_cast<const uint8_t*>(packet), bytes, context, timestamp, sampleTime, {}};
    memcpy(&s.header, packet, sizeof s.header);
    g_seen.push_back(s);
    return 0;
}

// The node's tables, built before the node that fills them.
template <class Store>
struct Tables {
    static constexpr uint32_t kClients[1] = {kCm};
    ClientInfo clients{kClients, 1};
    Store store;
};

// Bases are constructed in the order listed, so the store and client table exist by the time Base
// receives their addresses. The client is registered here so that walk can request states in its
// name.
template <class Base>
struct Powered : Tables<typename Base::Properties>, Base {
    template <class... Args>
    explicit Powered(Args... args) : Tables<typename Base::Properties>(), Base(&this->store, &this->clients, args...) {
        this->registerClientManager(kCm);
    }
    // ASSERT_EQ returns from walk alone: a refused state skips the remaining states, but the
    // calling test carries on.
    void walk(std::initializer_list<uint32_t> states) {
        for (uint32_t s : states) {
            bool pending = false;
            ASSERT_EQ(this->requestStateChange(kCm, s, &pending), 0u);
        }
    }
    void runUp() { walk({S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning}); }
};

// A source with an endless ramp of samples; counts its reads.
struct Ramp : TransportNode {
    using Properties = PropertyStore<24>;
    uint32_t reads = 0;
    // Runs on across reads, so consecutive blocks continue the ramp, and wraps after 65535.
    uint16_t next = 0;
    Ramp(PropertyTable* p, ClientInfo* c, NodeList* up, NodeList* down) : TransportNode(p, c, up, kMono, down, kMono) {
        setTransportIdentity(fourcc("pdm0"), fourcc("tnsp"), 0);
    }
    uint32_t _inputFramesAvailable(bool*) override { return 320; }
    uint32_t _readInputFrames(void* buffer, uint32_t frames, uint64_t* timestamp, uint64_t* position) override {
        ++reads;
        auto* samples = static_cast<uint16_t*>(buffer);
        for (uint32_t i = 0; i < frames; ++i) samples[i] = next++;
        _advancePosition(frames, timestamp, position);
        return kOk;
    }
};

class AudioPathNodes : public audio_test::OnCore {
protected:
    // g_seen is global and would otherwise carry packets over from the test before.
    void SetUp() override { g_seen.clear(); }
};

TEST_F(AudioPathNodes, DataCallbackFillsTheRingSlotsInTurn) {
    run([] {
        Node* none[1] = {};
        static NodeList empty{none, 0};
        static Powered<CorvaneRadezDataCallback> vt{&empty, kMono};
        vt.runUp();
        uint16_t samples[422];
        for (uint16_t i = 0; i < 422; ++i) samples[i] = uint16_t(i * 3);
        // A slot takes 844 payload bytes, which is 422 mono frames of 2 bytes.
        EXPECT_EQ(vt._outputFramesAvailable(), 422u);
        // Without a callback the write still succeeds, but nothing is recorded and the slot index
        // stays at 0.
        EXPECT_EQ(vt._writeOutputFrames(samples, 320, 10, 20, false), 0u);
        EXPECT_TRUE(g_seen.empty());
        EXPECT_EQ(vt.slotIndex(), 0u);
        // Neither the callback nor the ring's geometry is the host's to write.
        uint8_t bytes[16] = {1};
        EXPECT_EQ(vt.setProperty(kCallbackProperty, bytes, 16), kNotWritable);
        uint32_t slots = 100;
        EXPECT_EQ(vt.setProperty(kSlotCountProperty, &slots, 4), kNotWritable);

        vt.installCallback(record, 0xC0FFEE);
        // Five writes into four slots, so the fifth shows the return to slot 0.
        for (uint64_t n = 0; n < 5; ++n) EXPECT_EQ(vt._writeOutputFrames(samples, 320, 1000 + n, 320 * n, false), 0u);
        ASSERT_EQ(g_seen.size(), 5u);
        const uint8_t* ring = g_seen[0].packet;
        for (size_t n = 0; n < 5; ++n) {
            const Seen& s = g_seen[n];
            // Slots lie 880 bytes apart: a 36-byte header and 844 bytes of payload. Packet 4 is
            // back at offset 0.
            EXPECT_EQ(s.packet, ring + (n % 4) * 880) << n;
            EXPECT_EQ(s.bytes, 36u + 640u);
            EXPECT_EQ(s.context, 0xC0FFEEu);
            EXPECT_EQ(s.timestamp, 1000 + n);
            EXPECT_EQ(s.sampleTime, 320 * n);
            EXPECT_EQ(s.header.destination, fourcc("vt0 "));
            EXPECT_EQ(s.header.command, 1u);
            EXPECT_EQ(s.header.totalLength, 676u);
            EXPECT_EQ(s.header.timestamp, 1000 + n);
        }
        // The checksum is the XOR of the payload's 32-bit words, the earlier sample in the low
        // half; 320 samples make 160 words.
        uint32_t sum = 0;
        for (int i = 0; i < 320; i += 2) sum ^= uint32_t(samples[i]) | uint32_t(samples[i + 1]) << 16;
        EXPECT_EQ(g_seen[4].header.payloadXor, sum);
        EXPECT_EQ(0, memcmp(g_seen[4].packet + 36, samples, 640));
        // Five packets leave the index at 5 % 4 = 1. Leaving running and climbing back puts it at
        // 0 again.
        EXPECT_EQ(vt.slotIndex(), 1u);
        vt.walk({S::kPowered, S::kPrimed, S::kRunning});
        EXPECT_EQ(vt.slotIndex(), 0u);
    });
}

TEST_F(AudioPathNodes, DataCallbackNeverCutsFrames) {
    run([] {
        Node* none[1] = {};
        static NodeList empty{none, 0};
        static Powered<CorvaneRadezDataCallback> vt{&empty, StreamFormat{0x50434D4C, 16000, 5, 2}};
        vt.installCallback(record, 0);
        EXPECT_EQ(vt._outputFramesAvailable(), 84u);  // 844 bytes of 10-byte frames
        uint16_t samples[5 * 85] = {};
        // 85 frames need 850 bytes, more than the 844 of a slot. The call fails and nothing
        // reaches the callback, as the single packet counted below confirms.
        EXPECT_EQ(vt._writeOutputFrames(samples, 85, 0, 0, false), kInternal);
        EXPECT_EQ(vt._writeOutputFrames(samples, 84, 0, 0, false), 0u);
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].bytes, 36u + 840u);
    });
}

TEST_F(AudioPathNodes, DataCallbackCarriesTheSelectorsChannels) {
    run([] {
        Node* none[1] = {};
        static NodeList empty{none, 0};
        // Takes 10-byte frames and passes on 2 bytes; mask 0x2 picks the second of the five
        // channels.
        static ChannelSelector second{10, 2, 0x2};
        static Powered<CorvaneRadezDataCallback> vt{&empty, StreamFormat{0x50434D4C, 16000, 5, 2}, &second};
        vt.installCallback(record, 0);
        // Room is counted in picked frames: 844 / 2 = 422, not the 84 that whole five-channel
        // frames would give.
        EXPECT_EQ(vt._outputFramesAvailable(), 422u);
        std::vector<uint16_t> frames(5 * 320);
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = uint16_t(i);
        ASSERT_EQ(vt._writeOutputFrames(frames.data(), 320, 0, 320, false), 0u);
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].bytes, 36u + 640u);
        for (size_t f = 0; f < 320; ++f) {
            uint16_t s;
            memcpy(&s, g_seen[0].packet + 36 + 2 * f, 2);
            // Samples equal their index, so output frame 3 must hold 16, the second sample of
            // input frame 3.
            ASSERT_EQ(s, frames[5 * f + 1]) << f;
        }
        // More frames than a slot holds once picked: refused whole.
        std::vector<uint16_t> many(5 * 423);
        // 423 picked frames would take 846 bytes, 2 more than a slot has.
        EXPECT_EQ(vt._writeOutputFrames(many.data(), 423, 0, 0, false), kInternal);
    });
}

// Members are constructed in declaration order, so the lists and the staging buffer stand before
// the nodes that take them. The lists are filled in the constructor body, once the source and sink
// exist.
struct Path {
    uint32_t loopKeys[2] = {};
    void* loopValues[2] = {};
    KeyTable loops;
    PropertyStore<16> cprops;
    AFCntl cntl{&cprops};
    Node* none[1] = {};
    NodeList empty{none, 0};
    Node* upStore[1] = {};
    Node* downStore[1] = {};
    NodeList up{upStore, 1}, down{downStore, 1};
    Powered<Ramp> pdm{&empty, &empty};
    Powered<CorvaneRadezDataCallback> vt{&up, kMono};
    uint16_t staging[1600] = {};
    Powered<CorvaneRadezAudioTimerIO> in0{&up, kMono, &down, kMono, staging, 1600u};
    Path() {
        loops.init(loopKeys, loopValues, 2, false);
        up.add(&pdm);
        down.add(&vt);
    }
};

TEST_F(AudioPathNodes, TimerIOPullsEvery20msWhileRunning) {
    static Path* p;
    run(
        [] {
            RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
            // Static because the run loop goes on using the nodes after this lambda has returned.
            static Path path;
            p = &path;
            ASSERT_EQ(p->cntl.init(nullptr, &p->loops, 0), 0u);
            ASSERT_EQ(p->cntl.setRunLoop(kRunLoopMain, main), 0u);
            for (Node* n : {static_cast<Node*>(&p->pdm), static_cast<Node*>(&p->vt), static_cast<Node*>(&p->in0)}) {
                ASSERT_EQ(n->init(&p->cntl), 0u);
                ASSERT_EQ(n->systemReady(), 0u);
            }
            p->vt.installCallback(record, 0);
            // The source and the sink are brought up before the timer node, which begins pulling
            // once it runs.
            p->pdm.runUp();
            p->vt.runUp();
            p->in0.runUp();
        },
        101000);
    // 100 ms of pulls of 320 frames each, in order.
    EXPECT_EQ(p->pdm.reads, 5u);
    // The run lasts just over 100 ms, enough for five pulls 20 ms apart. The fifth packet carries
    // 5 x 320 = 1600, the position at the end of its block.
    ASSERT_EQ(g_seen.size(), 5u);
    EXPECT_EQ(g_seen[4].sampleTime, 1600u);
}

// No main run loop is set here. The timer node still becomes ready and accepts every state up to
// running, yet it reads nothing in a time that would cover three pulls.
TEST_F(AudioPathNodes, TimerIOWithoutRunLoopStaysSilent) {
    static Path* p;
    run(
        [] {
            static Path path;
            p = &path;
            ASSERT_EQ(p->cntl.init(nullptr, &p->loops, 0), 0u);
            ASSERT_EQ(p->in0.init(&p->cntl), 0u);
            EXPECT_EQ(p->in0.systemReady(), 0u);
            EXPECT_EQ(p->in0.getState(), kStateReady);
            p->pdm.runUp();
            p->in0.runUp();
        },
        60000);
    EXPECT_EQ(p->pdm.reads, 0u);
}

// Filled on the core and checked after run returns.
uint32_t g_room[2];

// The graph gives 'vt0 ' and 'in0 ' 20 and 18 entries.
TEST_F(AudioPathNodes, StoresHoldTheGraphsProperties) {
    run([] {
        static Path p;
        g_room[0] = audio_test::storeRoom(p.vt);
        g_room[1] = audio_test::storeRoom(p.in0);
    });
    EXPECT_EQ(g_room[0], 20u);
    EXPECT_EQ(g_room[1], 18u);
}

}  // namespace
