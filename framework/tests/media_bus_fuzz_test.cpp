// Peer input fuzzing of the media bus: a seeded scripted peer sends random
// endpoint commands (any command number, length, transaction index,
// acknowledge flag, buffer count, handle, offset and size) to a manager.
// Whatever arrives, every buffer the manager hands its SAP lies inside the
// block it names (or is left empty), and the manager still answers a ping
// afterwards. ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "rig.h"
#include "shared_alloc_host.h"
#include "framework/ipc/media_bus.h"
#include "framework/pools/task_pool.h"
#include "ziv/thread.h"

// Managers and clients carry their item tables: the tests hold them on the
// heap, not on the test thread's firmware stack.
namespace fwtest {
namespace {

constexpr unsigned kRingBytes = 192 + 2048;
constexpr int kMessagesPerSeed = 120;

struct alignas(64) Ring {
    uint8_t bytes[kRingBytes];
};

struct Block {
    uintptr_t base = 0;
    uint64_t size = 0;
};
struct Checks {
    Block block;
    bool inside = true;
    int deliveries = 0;
};

int check(sCDMediaBusManagerRecvBufMsg* rec, unsigned int, void*, unsigned int, void* context) {
    auto* c = static_cast<Checks*>(context);
    ++c->deliveries;
    if (rec->count > kDMBusBuffers) c->inside = false;
    for (unsigned i = 0; i < kDMBusBuffers && i < rec->count; ++i) {
        if (!rec->address[i] && !rec->size[i]) continue;
        if (rec->address[i] < c->block.base || rec->address[i] + rec->size[i] > c->block.base + c->block.size)
            c->inside = false;
    }
    return 0;
}

unsigned seeds() {
    const char* s = getenv("ZIV_FUZZ_SEEDS");
    return s ? static_cast<unsigned>(atoi(s)) : 3;
}

TEST(MediaBusFuzz, RandomPeerCommandsStayInsideTheirBlocks) {
    for (unsigned seed = 1; seed <= seeds(); ++seed) {
        Rig rig(seed);
        std::mt19937_64 rnd(seed);
        auto draw = [&](uint64_t below) { return rnd() % below; };
        Checks checks;
        bool pingAnswered = false;
        rig.run(
            [&] {
                SharedMemoryHost shared;
                static Ring in, out;
                CIOPRingBuffer toManager("peerW", nullptr, in.bytes, kRingBytes, false, -1, nullptr, 0, 0, true,
                                         nullptr);
                CIOPRingBuffer fromManager("peerR", nullptr, out.bytes, kRingBytes, true, -1, nullptr, 0, 0, true,
                                           nullptr);
                auto mOwner = std::make_unique<CDMediaBusManager>(
                    "DMBusManager", nullptr, static_cast<int>(CTaskPool::BuildPriority(40)), 80, false, true);
                CDMediaBusManager& m = *mOwner;
                m.Start();
                m.IpcEndpointSet(0, reinterpret_cast<uintptr_t>(in.bytes), kRingBytes,
                                 reinterpret_cast<uintptr_t>(out.bytes), kRingBytes, 0, 0, 0xFFFFFFFFu, 0, 0);
                // The peer's block, lent by the host.
                uint32_t handle = 0;
                const uint64_t block = shared.alloc.allocate(4096, &handle);
                checks.block = {static_cast<uintptr_t>(block), shared.alloc.find(handle)->size};
                m.RegSAP(0, 1, &check, &checks);
                auto kick = [&] { CIOPRingBuffer::NewMessageInterruptHandler(m.IncomingRing(0)); };
                uint8_t msg[1024];
                for (int i = 0; i < kMessagesPerSeed; ++i) {
                    memset(msg, 0, sizeof msg);
                    auto* h = reinterpret_cast<sCDMediaBusManagerEndPointCmdHeader*>(msg);
                    const uint32_t sizes[] = {44, 56, 76, 212, 300};
                    uint32_t length = draw(4) ? sizes[draw(5)] : static_cast<uint32_t>(draw(sizeof msg));
                    h->command = draw(4) ? static_cast<uint32_t>(draw(4)) : static_cast<uint32_t>(rnd());
                    h->length = draw(6) ? length : static_cast<uint32_t>(rnd());
                    h->marker = draw(10) ? kDMBusMarker : static_cast<uint32_t>(rnd());
                    h->index = static_cast<uint16_t>(draw(3) ? draw(100) : rnd());
                    h->acknowledge = static_cast<uint16_t>(draw(5) == 0);
                    if (length >= 212) {
                        auto* b = reinterpret_cast<sCDMediaBusManagerEndPointSendBufMsgCmd*>(msg);
                        b->sap = draw(3) ? 1 : static_cast<uint32_t>(draw(20));
                        b->count = static_cast<uint32_t>(draw(4) ? draw(9) : rnd());
                        for (unsigned k = 0; k < kDMBusBuffers; ++k) {
                            b->handle[k] = draw(2) ? handle : static_cast<uint32_t>(rnd());
                            b->offset[k] = draw(2) ? draw(5000) : rnd();
                            b->size[k] = draw(2) ? draw(5000) : rnd();
                        }
                    } else if (length >= 56) {
                        auto* r = reinterpret_cast<sCDMediaBusManagerEndPointRemapCmd*>(msg);
                        r->handle = draw(2) ? handle : static_cast<uint32_t>(rnd());
                        r->size = draw(2) ? 4096 : rnd();
                    }
                    if (toManager.WriteMessage(msg, length, 0, 0) != 0) {
                        kick();
                        ZIV_scheduler_pause(500);
                    }
                    uint8_t sink[1024];
                    unsigned long n = sizeof sink;
                    while (fromManager.ReadMessage(sink, n, false, nullptr, nullptr, nullptr) == 0) n = sizeof sink;
                    if (draw(4) == 0) kick();
                }
                // Whatever came before, a well-formed ping is still answered.
                sCDMediaBusManagerEndPointPingCmd ping{};
                ping.header.command = eDMBusPing;
                ping.header.length = sizeof ping;
                ping.header.marker = kDMBusMarker;
                ping.header.index = 77;
                for (int tries = 0; tries < 100 && toManager.WriteMessage(&ping, sizeof ping, 0, 0) != 0; ++tries) {
                    kick();
                    ZIV_scheduler_pause(500);
                }
                for (int round = 0; round < 4000 && !pingAnswered; ++round) {
                    kick();
                    uint8_t sink[1024];
                    unsigned long n = sizeof sink;
                    while (fromManager.ReadMessage(sink, n, false, nullptr, nullptr, nullptr) == 0) {
                        sCDMediaBusManagerEndPointCmdHeader a;
                        memcpy(&a, sink, sizeof a);
                        if (a.command == eDMBusPing && a.index == 77 && a.acknowledge) pingAnswered = true;
                        n = sizeof sink;
                    }
                    ZIV_scheduler_pause(50);
                }
                m.IpcEndpointUnset(0);
            },
            8000000);
        EXPECT_TRUE(checks.inside) << "seed " << seed;
        EXPECT_TRUE(pingAnswered) << "seed " << seed;
    }
}

}  // namespace
}  // namespace fwtest
