// Seeded random host input on the buffer exchange: lendings and packets
// with random pool ids, addresses, counts and tags, and random hand-backs.
// Whatever the host writes, every request is answered in place and in
// order, a pool never holds more than its buffers, only lent memory in the
// shared region reaches a pool, and packets never outnumber their slots.
#include <cstdlib>
#include <random>

#include "buffer_host_rig.h"
#include "framework/pools/dynamic_pool_manager.h"

namespace fwtest {
namespace {

uint64_t seeds() {
    const char* env = std::getenv("ZIV_STRESS_SEEDS");
    return env ? std::strtoull(env, nullptr, 10) : 6;
}

constexpr uint64_t kMem = BufHost::kHostMemory;
constexpr uint64_t kPackets = kMem + 0x10000;  // host packets, one per ring entry
constexpr unsigned long kPoolBuffers = 3;

uint64_t randomAddress(std::mt19937_64& rng) {
    switch (rng() % 4) {
        case 0: return rng() & 0xFFFFFFFFu;              // anywhere
        case 1: return 0x0C000000 + (rng() % 0x100000);  // firmware RAM
        default: return kMem + (rng() % 0x10) * 0x400;   // lent host memory
    }
}

void randomPacket(std::mt19937_64& rng, uint64_t at) {
    auto* p = reinterpret_cast<ruzInterProcBuffPacket*>(at);
    auto* words = reinterpret_cast<uint32_t*>(p);
    for (uint32_t i = 0; i < kBufPacketBytes / 4; ++i) words[i] = static_cast<uint32_t>(rng());
    p->body.count = rng() % 2 ? rng() % 10 : static_cast<uint32_t>(rng());
    for (auto& d : p->body.descr) {
        d.blockCount = rng() % 3 ? 1 + rng() % 2 : static_cast<uint32_t>(rng() % 6);
        d.poolId = static_cast<uint32_t>(rng() % 6);
        for (auto& a : d.address) a = static_cast<uint32_t>(randomAddress(rng));
    }
}

bool inLent(const void* p) {
    const uint64_t a = reinterpret_cast<uintptr_t>(p);
    return a >= kMem && a < kMem + 0x10 * 0x400;
}

TEST(BufferExchangeFuzz, RandomLendingsAndHandBacks) {
    bool answeredInPlace = true, bounded = true, onlyLent = true, packetsBounded = true;
    uint64_t requests = 0;
    unsigned long misnamed = 0, used = 0;
    bool ended = false;
    Rig rig;
    rig.run(
        [&] {
            BufHost host;
            host.start();
            {
                CBufferPoolDynamicManagerSynch m("PoolMan", nullptr, static_cast<int>(CTaskPool::BuildPriority(40)),
                                                 &host.channels, BufHost::kH2t, &host.channels, BufHost::kT2h, 4, true);
                CBufferPoolDynamic* pools[3];
                for (unsigned long id = 0; id < 3; ++id)
                    pools[id] = new CBufferPoolDynamic("FUZZ", nullptr, &m, true, id, kPoolBuffers, 1, &kPlaneSizes[1],
                                                       &kPlaneAligns[1], nullptr, true, true, false, false);
                for (uint64_t seed = 1; seed <= seeds(); ++seed) {
                    std::mt19937_64 rng(seed);
                    for (int round = 0; round < 4; ++round) {
                        std::vector<uint64_t> asked;
                        const uint32_t first = host.h2tNext;
                        for (uint32_t k = 0; k < BufHost::kDepth; ++k) {
                            if (rng() % 3 == 0) {
                                const uint64_t at = rng() % 4 ? kPackets + ((first + k) % BufHost::kDepth) * 0x200
                                                              : randomAddress(rng) & ~uint64_t{3};
                                if (at >= kPackets && at < kPackets + BufHost::kDepth * 0x200) randomPacket(rng, at);
                                host.lendPacket(at);
                                asked.push_back(at);
                            } else {
                                host.post(randomAddress(rng) & ~uint64_t{3}, static_cast<uint32_t>(rng()),
                                          static_cast<uint32_t>(rng() % 6) | (rng() % 8 ? 0 : 0x0FFF0000u));
                                asked.push_back(0);
                            }
                        }
                        if (!host.allAnswered()) answeredInPlace = false;
                        for (uint32_t k = 0; k < BufHost::kDepth; ++k) {
                            const BufEntry a = host.h2tAnswer((first + k) % BufHost::kDepth);
                            answeredInPlace = answeredInPlace && a.address == asked[k] && a.argument == kBufArgAnswer;
                            // Given back to the host side: not posted.
                            BufHost::set(BufHost::kH2tRing, (first + k) % BufHost::kDepth, BufHost::kLayout.address,
                                         ruzhost::kOwnerBit);
                        }
                        requests += BufHost::kDepth;
                        // The firmware uses and releases what it got, some of it
                        // delivered; the host hands each packet back at once, now
                        // and then naming another address (refused, and the
                        // entry's packet taken back all the same).
                        for (CBufferPoolDynamic* p : pools) {
                            bounded = bounded && p->BufferInPoolGet() <= static_cast<long>(kPoolBuffers);
                            while (CBuffer* b = p->Get(0)) {
                                onlyLent = onlyLent && inLent(b->BlockAddress(0));
                                ++used;
                                b->PayloadSet(rng() % 64);
                                CBuffer* one[1] = {b};
                                uint8_t meta[64] = {};
                                if (rng() % 2) m.GiveAccessToHost(rng() % 4, 1, one, rng() % 60, meta);
                                b->Release(false, false);
                                for (const BufEntry& e : host.t2hPosted()) {
                                    const bool bogus = rng() % 16 == 0;
                                    misnamed += bogus;
                                    host.handBack(bogus ? randomAddress(rng) : e.address);
                                }
                                BufHost::until([&] { return m.FreePackets() == m.PacketCount(); });
                                packetsBounded = packetsBounded && m.FreePackets() == m.PacketCount();
                            }
                        }
                    }
                }
                for (CBufferPoolDynamic* p : pools) delete p;
            }
            host.stop();
            ended = true;
        },
        20000000);
    EXPECT_TRUE(ended);
    EXPECT_GT(requests, 0u);
    EXPECT_GT(used, 10u);  // the good lendings do reach the pools
    EXPECT_TRUE(answeredInPlace);
    EXPECT_TRUE(bounded);
    EXPECT_TRUE(onlyLent);
    EXPECT_TRUE(packetsBounded);
}

}  // namespace
}  // namespace fwtest
