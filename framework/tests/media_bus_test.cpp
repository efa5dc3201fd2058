#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rig.h"
#include "shared_alloc_host.h"
#include "framework/ipc/media_bus.h"
#include "framework/ipc/media_bus_client.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/thread.h"

// Managers and clients carry their item tables: the tests hold them on the
// heap, not on the test thread's firmware stack.
namespace fwtest {
namespace {

constexpr unsigned kRingBytes = 192 + 1024;
constexpr unsigned kNoInterrupt = 0xFFFFFFFFu;
unsigned long prio() { return CTaskPool::BuildPriority(40); }

struct alignas(64) Ring {
    uint8_t bytes[kRingBytes];
};

// The cross-core doorbell: a register word the writer sets; the model
// raises the reader's interrupt (its ring's handler) and clears it.
struct Doorbell {
    volatile uint32_t word = 0;
    void deliver(CIOPRingBuffer* reader) {
        if (!word || !reader) return;
        word = 0;
        CIOPRingBuffer::NewMessageInterruptHandler(reader);
    }
};

// Rings the doorbells until `done` holds or the rounds run out.
template <typename Done>
bool pump(Done done, std::initializer_list<std::pair<Doorbell*, CIOPRingBuffer*>> wires) {
    for (int round = 0; round < 4000; ++round) {
        for (auto& w : wires) w.first->deliver(w.second);
        if (done()) return true;
        ZIV_scheduler_pause(50);
    }
    return false;
}

struct Received {
    sCDMediaBusManagerRecvBufMsg rec;
    std::string data;
    int calls = 0;
};
int onBuffers(sCDMediaBusManagerRecvBufMsg* rec, unsigned int length, void* data, unsigned int dataLength,
              void* context) {
    auto* r = static_cast<Received*>(context);
    r->rec = *rec;
    r->data.assign(static_cast<const char*>(data ? data : ""), data ? dataLength : 0);
    ++r->calls;
    return 0;
}

// Two managers (the camera side owning the rings, the neural-engine side
// not) over one endpoint: ping, a block allocated on one side and remapped
// by the other, a buffer message to a SAP, and an unset while the receiver
// still holds the buffer, drained by giving it back.
TEST(MediaBus, TwoManagersExchangeBuffersAndDrain) {
    Rig rig;
    bool pinged = false, remapped = false, delivered = false, answered = false;
    Received got;
    void* block = nullptr;
    unsigned item = 99, handle = 0;
    eCDMediaBusManagerEndPointCBState afterUnset{}, afterGiveBack{};
    int mallocRc = -1, sendRc = -1;
    rig.run(
        [&] {
            SharedMemoryHost shared;
            static Ring ab, ba;
            static Doorbell bellAB, bellBA;
            auto aOwner =
                std::make_unique<CDMediaBusManager>("DMBusA", nullptr, static_cast<int>(prio()), 80, true, true);
            CDMediaBusManager& a = *aOwner;
            auto bOwner =
                std::make_unique<CDMediaBusManager>("DMBusB", nullptr, static_cast<int>(prio()), 80, false, true);
            CDMediaBusManager& b = *bOwner;
            a.Start();
            b.Start();
            a.IpcEndpointSet(0, reinterpret_cast<uintptr_t>(ba.bytes), kRingBytes,
                             reinterpret_cast<uintptr_t>(ab.bytes), kRingBytes,
                             reinterpret_cast<uintptr_t>(&bellAB.word), 1, kNoInterrupt, 0, 0);
            b.IpcEndpointSet(0, reinterpret_cast<uintptr_t>(ab.bytes), kRingBytes,
                             reinterpret_cast<uintptr_t>(ba.bytes), kRingBytes,
                             reinterpret_cast<uintptr_t>(&bellBA.word), 1, kNoInterrupt, 0, 0);
            auto wires = [&](auto done) {
                return pump(done, {{&bellAB, b.IncomingRing(0)}, {&bellBA, a.IncomingRing(0)}});
            };
            a.PropertyWrite(1, 1);
            pinged = wires([&] { return a.Acked() == 1 && b.Processed() == 1; });

            mallocRc = a.IpcSharedMemoryMalloc(0, 4096, item, handle, block);
            remapped = wires([&] { return a.Acked() == 2; });

            b.RegSAP(0, 5, &onBuffers, &got);
            void* addresses[1] = {static_cast<uint8_t*>(block) + 64};
            unsigned long sizes[1] = {100};
            unsigned items[1] = {item};
            char text[] = "hi";
            sendRc = a.SendBufMsg(0, 5, text, 2, 1, addresses, sizes, items);
            delivered = wires([&] { return got.calls == 1; });
            answered = wires([&] { return a.Acked() == 3; });

            b.IpcEndpointUnset(0);
            b.GetEndPointState(0, afterUnset);
            void* back[1] = {reinterpret_cast<void*>(got.rec.address[0])};
            unsigned backItems[1] = {got.rec.item[0]};
            b.SendBufMsg(0, 5, nullptr, 0, 1, back, sizes, backItems);
            b.GetEndPointState(0, afterGiveBack);
            a.IpcEndpointUnset(0);
            a.WaitUntilEndPointState(0, ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE);
        },
        2000000);
    EXPECT_TRUE(pinged);
    EXPECT_EQ(mallocRc, 0);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(item, 0u);
    EXPECT_NE(handle, 0u);
    EXPECT_TRUE(remapped);
    EXPECT_EQ(sendRc, 0);
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(answered);
    EXPECT_EQ(got.rec.count, 1u);
    EXPECT_EQ(got.rec.sap, 5u);
    EXPECT_EQ(got.rec.address[0], reinterpret_cast<uintptr_t>(block) + 64);  // one memory, both sides
    EXPECT_EQ(got.rec.size[0], 100u);
    EXPECT_EQ(got.rec.item[0], kDMBusRemoteItem | 0u);
    EXPECT_EQ(got.data, "hi");
    EXPECT_EQ(afterUnset, ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_DRAINING);
    EXPECT_EQ(afterGiveBack, ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE);
}

// A scripted peer writes raw endpoint commands into the manager's incoming
// ring and reads what the manager answers.
struct Peer {
    CIOPRingBuffer* toManager;
    CIOPRingBuffer* fromManager;
    uint32_t sequence = 0;
    void send(const void* cmd, size_t length) { toManager->WriteMessage(cmd, length, 0, 0); }
    template <typename T>
    T header(uint32_t command, uint16_t index) {
        T t{};
        t.header.command = command;
        t.header.length = sizeof(T);
        t.header.sequence = ++sequence;
        t.header.marker = kDMBusMarker;
        t.header.index = index;
        return t;
    }
    std::vector<std::vector<uint8_t>> answers() {
        std::vector<std::vector<uint8_t>> out;
        uint8_t buf[1024];
        for (;;) {
            unsigned long len = sizeof buf;
            if (fromManager->ReadMessage(buf, len, false, nullptr, nullptr, nullptr) != 0) return out;
            out.emplace_back(buf, buf + len);
        }
    }
};

sCDMediaBusManagerEndPointCmdHeader headerOf(const std::vector<uint8_t>& m) {
    sCDMediaBusManagerEndPointCmdHeader h{};
    memcpy(&h, m.data(), sizeof h);
    return h;
}

TEST(MediaBus, ScriptedPeerRequestsAreCheckedAndAnswered) {
    Rig rig;
    std::vector<std::vector<uint8_t>> pings, remaps, bufAnswers;
    Received got;
    uint64_t failed = 0, acked = 9;
    bool noCallbackLogged = false, unknownUnmapLogged = false, strayAnswerLogged = false;
    rig.run(
        [&] {
            SharedMemoryHost shared;
            static Ring in, out;
            static Doorbell bell;
            CIOPRingBuffer toManager("peerW", nullptr, in.bytes, kRingBytes, false, -1, nullptr,
                                     reinterpret_cast<uintptr_t>(&bell.word), 1, true, nullptr);
            CIOPRingBuffer fromManager("peerR", nullptr, out.bytes, kRingBytes, true, -1, nullptr, 0, 0, true, nullptr);
            auto mOwner =
                std::make_unique<CDMediaBusManager>("DMBusManager", nullptr, static_cast<int>(prio()), 80, false, true);
            CDMediaBusManager& m = *mOwner;
            m.Start();
            m.IpcEndpointSet(0, reinterpret_cast<uintptr_t>(in.bytes), kRingBytes,
                             reinterpret_cast<uintptr_t>(out.bytes), kRingBytes, 0, 0, kNoInterrupt, 0, 0);
            Peer peer{&toManager, &fromManager};
            // Collects the manager's answers until `n` are in.
            auto collect = [&](std::vector<std::vector<uint8_t>>& into, size_t n) {
                pump(
                    [&] {
                        for (auto& a : peer.answers()) into.push_back(a);
                        return into.size() >= n;
                    },
                    {{&bell, m.IncomingRing(0)}});
            };
            auto p1 = peer.header<sCDMediaBusManagerEndPointPingCmd>(eDMBusPing, kDMBusNoAnswer);
            auto p2 = peer.header<sCDMediaBusManagerEndPointPingCmd>(eDMBusPing, 7);
            peer.send(&p1, sizeof p1);
            peer.send(&p2, sizeof p2);
            collect(pings, 1);  // the 0xFFFE ping came first and left nothing

            // 33 remaps of one block: the table holds 32; the ring wraps on the way.
            // The peer's block, lent by the host.
            uint32_t handle = 0;
            ASSERT_NE(shared.alloc.allocate(4096, &handle), 0u);
            for (int i = 0; i < 33; ++i) {
                auto r = peer.header<sCDMediaBusManagerEndPointRemapCmd>(eDMBusRemap, static_cast<uint16_t>(i));
                r.handle = handle;
                r.size = 4096;
                peer.send(&r, sizeof r);
                collect(remaps, static_cast<size_t>(i) + 1);
            }

            gPrinted.clear();
            auto u = peer.header<sCDMediaBusManagerEndPointRemapCmd>(eDMBusUnmap, 40);
            u.handle = 0xABCDEF;
            u.size = 1;
            peer.send(&u, sizeof u);
            pump([&] { return m.Failed() == 1; }, {{&bell, m.IncomingRing(0)}});
            unknownUnmapLogged = gPrinted.find("UnRemap out of space : handle 0xabcdef") != std::string::npos;
            failed = m.Failed();

            auto b1 = peer.header<sCDMediaBusManagerEndPointSendBufMsgCmd>(eDMBusBufMsg, 41);
            b1.sap = 9;  // nobody registered
            peer.send(&b1, sizeof b1);
            pump([&] { return gPrinted.find("couldn't find SAP callback") != std::string::npos; },
                 {{&bell, m.IncomingRing(0)}});
            noCallbackLogged = gPrinted.find("couldn't find SAP callback registered") != std::string::npos;
            m.RegSAP(0, 9, &onBuffers, &got);
            auto b2 = peer.header<sCDMediaBusManagerEndPointSendBufMsgCmd>(eDMBusBufMsg, 42);
            b2.sap = 9;
            b2.count = 2;
            b2.handle[0] = handle;
            b2.offset[0] = 128;
            b2.size[0] = 256;
            b2.handle[1] = 0x777;  // in neither table
            b2.size[1] = 64;
            peer.send(&b2, sizeof b2);
            pump([&] { return got.calls == 1; }, {{&bell, m.IncomingRing(0)}});
            collect(bufAnswers, 2);

            // An answer to nothing this side asked.
            auto stray = peer.header<sCDMediaBusManagerEndPointPingCmd>(eDMBusPing, 3);
            stray.header.acknowledge = 1;
            peer.send(&stray, sizeof stray);
            pump([&] { return gPrinted.find("not awaited") != std::string::npos; }, {{&bell, m.IncomingRing(0)}});
            strayAnswerLogged = gPrinted.find("not awaited") != std::string::npos;
            acked = m.Acked();
            m.IpcEndpointUnset(0);
        },
        4000000);
    ASSERT_EQ(pings.size(), 1u);  // the 0xFFFE ping is not answered
    sCDMediaBusManagerEndPointPingCmd ack{};
    memcpy(&ack, pings[0].data(), sizeof ack);
    EXPECT_EQ(ack.header.index, 7u);
    EXPECT_EQ(ack.header.acknowledge, 1u);
    EXPECT_STREQ(ack.text, "hello DMBus ACK\n");

    ASSERT_EQ(remaps.size(), 33u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(headerOf(remaps[i]).status, 0u) << i;
    EXPECT_EQ(headerOf(remaps[32]).status, 1u);
    EXPECT_EQ(headerOf(remaps[32]).acknowledge, 1u);
    EXPECT_EQ(headerOf(remaps[32]).index, 32u);

    EXPECT_TRUE(unknownUnmapLogged);
    EXPECT_EQ(failed, 1u);
    EXPECT_TRUE(noCallbackLogged);
    ASSERT_EQ(bufAnswers.size(), 2u);  // the SAP-less message was answered too
    EXPECT_EQ(headerOf(bufAnswers[0]).index, 41u);
    EXPECT_EQ(headerOf(bufAnswers[0]).acknowledge, 1u);
    // Each buffer answer is the whole message, and its length says so.
    for (const auto& a : bufAnswers) {
        EXPECT_EQ(a.size(), 212u);
        EXPECT_EQ(headerOf(a).length, 212u);
    }
    EXPECT_EQ(headerOf(bufAnswers[1]).index, 42u);
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.rec.count, 2u);
    EXPECT_NE(got.rec.address[0], 0u);
    EXPECT_EQ(got.rec.size[0], 256u);
    EXPECT_EQ(got.rec.item[0], kDMBusRemoteItem | 0u);
    EXPECT_EQ(got.rec.address[1], 0u);  // unknown handle: left empty
    EXPECT_EQ(got.rec.size[1], 0u);
    EXPECT_TRUE(got.data.empty());
    EXPECT_TRUE(strayAnswerLogged);
    EXPECT_EQ(acked, 0u);
}

// A remap request that finds the outgoing ring full takes nothing with it:
// no local item, no block, and the answers are zero.
TEST(MediaBus, MallocOnAFullRingLeavesNoItem) {
    Rig rig;
    int rc = 0;
    unsigned item = 9, handle = 9;
    void* address = &rig;
    uint32_t localCount = 9, usedItems = 0;
    rig.run([&] {
        SharedMemoryHost shared;
        static Ring in;
        alignas(64) static uint8_t tiny[192 + 128];  // no remap request fits
        auto mOwner =
            std::make_unique<CDMediaBusManager>("DMBusManager", nullptr, static_cast<int>(prio()), 80, true, true);
        CDMediaBusManager& m = *mOwner;
        m.Start();
        m.IpcEndpointSet(0, reinterpret_cast<uintptr_t>(in.bytes), kRingBytes, reinterpret_cast<uintptr_t>(tiny),
                         sizeof tiny, 0, 0, kNoInterrupt, 0, 0);
        rc = m.IpcSharedMemoryMalloc(0, 4096, item, handle, address);
        localCount = m.Endpoint(0).localCount;
        for (const auto& it : m.Endpoint(0).local) usedItems += it.used;
        m.IpcEndpointUnset(0);
    });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(item, 0u);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(localCount, 0u);
    EXPECT_EQ(usedItems, 0u);
}

// The client's SAP hands each buffer message to its pipe as a buffer holding
// the record and the inline data.
TEST(MediaBus, ClientPostsReceivedMessagesToItsPipe) {
    Rig rig;
    bool arrived = false;
    sCDMediaBusManagerRecvBufMsg rec{};
    std::string data;
    unsigned long payload = 0;
    long semsLost = -1;
    auto body = [&] {
        SharedMemoryHost shared;
        static Ring ab, ba;
        static Doorbell bellAB, bellBA;
        CObject consumer("CONSUMER", nullptr);
        CPipe pipe("DMBusOut", nullptr, 4);
        pipe.AttachFilter(&consumer);
        auto aOwner = std::make_unique<CDMediaBusManager>("DMBusA", nullptr, static_cast<int>(prio()), 80, true, true);
        CDMediaBusManager& a = *aOwner;
        a.Start();
        a.IpcEndpointSet(0, reinterpret_cast<uintptr_t>(ba.bytes), kRingBytes, reinterpret_cast<uintptr_t>(ab.bytes),
                         kRingBytes, reinterpret_cast<uintptr_t>(&bellAB.word), 1, kNoInterrupt, 0, 0);
        {
            auto clientOwner =
                std::make_unique<CMediaBusClient>("VEKTCLIENT", nullptr, static_cast<int>(prio()), 2, &pipe);
            CMediaBusClient& client = *clientOwner;
            CDMediaBusManager& b = *client.Manager();
            b.IpcEndpointSet(0, reinterpret_cast<uintptr_t>(ab.bytes), kRingBytes,
                             reinterpret_cast<uintptr_t>(ba.bytes), kRingBytes,
                             reinterpret_cast<uintptr_t>(&bellBA.word), 1, kNoInterrupt, 0, 0);
            client.RegisterSap(0, 3);
            char text[] = "frame 12";
            a.SendBufMsg(0, 3, text, 8, 0, nullptr, nullptr, nullptr);
            arrived =
                pump([&] { return pipe.InPipe() == 1; }, {{&bellAB, b.IncomingRing(0)}, {&bellBA, a.IncomingRing(0)}});
            ruzMsg m{};
            if (arrived && pipe.Pend(&m, 0) == 0 && m.BufferCount() == 1) {
                CBuffer* buf = m.Buffers()[0];
                const uint8_t* p = static_cast<const uint8_t*>(buf->BlockAddress(0));
                memcpy(&rec, p, sizeof rec);
                payload = buf->BlockPayload(0);
                data.assign(reinterpret_cast<const char*>(p) + sizeof rec, 8);
                buf->Unreserve(false, 1);
            }
            b.IpcEndpointUnset(0);
        }
        a.IpcEndpointUnset(0);
    };
    rig.run(
        [&] {
            const unsigned long before = CSemaphorePool::instance->Available();
            body();
            semsLost = static_cast<long>(before) - static_cast<long>(CSemaphorePool::instance->Available());
        },
        2000000);
    EXPECT_EQ(semsLost, 0);  // both managers gave every semaphore back
    EXPECT_TRUE(arrived);
    EXPECT_EQ(rec.sap, 3u);
    EXPECT_EQ(rec.count, 0u);
    EXPECT_EQ(payload, 188u + 8u);
    EXPECT_EQ(data, "frame 12");
}

// The client's shared buffers: lent to the peer, which remaps each, and
// given back only by the address and id handed out.
TEST(MediaBus, ClientSharedBuffersRemappedByThePeerAndGivenBack) {
    Rig rig;
    void* block = nullptr;
    uint32_t id = 0;
    bool remapped = false, unmapped = false;
    std::vector<int> returns;
    rig.run(
        [&] {
            SharedMemoryHost shared;
            static Ring ab, ba;
            static Doorbell bellAB, bellBA;
            CPipe pipe("DMBusOut", nullptr, 4);
            auto aOwner =
                std::make_unique<CDMediaBusManager>("DMBusA", nullptr, static_cast<int>(prio()), 80, true, true);
            CDMediaBusManager& a = *aOwner;
            a.Start();
            a.IpcEndpointSet(0, reinterpret_cast<uintptr_t>(ba.bytes), kRingBytes,
                             reinterpret_cast<uintptr_t>(ab.bytes), kRingBytes,
                             reinterpret_cast<uintptr_t>(&bellAB.word), 1, kNoInterrupt, 0, 0);
            {
                CMediaBusClient client("VEKTCLIENT", nullptr, static_cast<int>(prio()), 2, &pipe);
                CDMediaBusManager& b = *client.Manager();
                b.IpcEndpointSet(0, reinterpret_cast<uintptr_t>(ab.bytes), kRingBytes,
                                 reinterpret_cast<uintptr_t>(ba.bytes), kRingBytes,
                                 reinterpret_cast<uintptr_t>(&bellBA.word), 1, kNoInterrupt, 0, 0);
                auto wires = [&](auto done) {
                    return pump(done, {{&bellAB, b.IncomingRing(0)}, {&bellBA, a.IncomingRing(0)}});
                };
                block = client.GetIpcSharedBuffer(4096, id);
                if (block) memset(block, 0x5A, 4096);
                remapped = wires([&] { return a.Endpoint(0).remoteCount == 1; });
                returns.push_back(client.ReturnIpcSharedBuffer(block, id + 1));  // not its id
                returns.push_back(client.ReturnIpcSharedBuffer(nullptr, id));
                returns.push_back(client.ReturnIpcSharedBuffer(block, id));
                unmapped = wires([&] { return a.Endpoint(0).remoteCount == 0; });
                returns.push_back(client.ReturnIpcSharedBuffer(block, id));  // given back already
                b.IpcEndpointUnset(0);
            }
            a.IpcEndpointUnset(0);
        },
        2000000);
    EXPECT_NE(block, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(remapped);
    EXPECT_TRUE(unmapped);
    EXPECT_EQ(returns, (std::vector<int>{-1, -1, 0, -1}));
}

}  // namespace
}  // namespace fwtest
