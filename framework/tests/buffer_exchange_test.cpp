// The host buffer exchange against a host written as raw ring entries:
// lendings answered in place, deliveries sent once every buffer of them is
// released, return packets, recycle modes, in-flight counts, and host input
// that is refused.
#include <string>

#include "buffer_host_rig.h"
#include "framework/pools/dynamic_pool_manager.h"

namespace fwtest {
namespace {

constexpr uint64_t kMem = BufHost::kHostMemory;
constexpr uint64_t kFirmwareRam = 0x0C000100ull;

int managerPriority() { return static_cast<int>(CTaskPool::BuildPriority(40)); }

// The body gets a started host and a manager of four pool ids.
// (A body that never ends would leave the run at its time limit: the
// teardown's end is checked.)
template <typename Body>
void withExchange(Body body) {
    Rig rig;
    bool ended = false;
    rig.run(
        [&] {
            BufHost host;
            host.start();
            {
                CBufferPoolDynamicManagerSynch m("PoolMan", nullptr, managerPriority(), &host.channels, BufHost::kH2t,
                                                 &host.channels, BufHost::kT2h, 4, false);
                body(host, m);
            }
            host.stop();
            ended = true;
        },
        2000000);
    EXPECT_TRUE(ended);
}

CBufferPoolDynamic* onePlanePool(const char* name, CBufferPoolDynamicManager& m, unsigned long id, unsigned long count,
                                 unsigned long plane, bool specialDispatch = false) {
    return new CBufferPoolDynamic(name, nullptr, &m, true, id, count, 1, &kPlaneSizes[plane], &kPlaneAligns[plane],
                                  nullptr, true, true, false, specialDispatch);
}

void writePacket(uint64_t at, uint32_t count, const std::vector<ruzInterProcBuffDescr>& d) {
    auto* p = reinterpret_cast<ruzInterProcBuffPacket*>(at);
    std::memset(p, 0, sizeof *p);
    p->body.count = count;
    for (size_t i = 0; i < d.size() && i < kBufMaxDescriptors; ++i) p->body.descr[i] = d[i];
}

ruzInterProcBuffDescr descr(uint64_t address, uint32_t blocks, uint32_t pool, uint64_t tag) {
    ruzInterProcBuffDescr d{};
    d.address[0] = static_cast<uint32_t>(address);
    d.blockCount = blocks;
    d.poolId = pool;
    d.SetTag(tag);
    return d;
}

TEST(BufferExchange, LendingsAnsweredInPlaceAndBadOnesRefused) {
    std::vector<BufEntry> answers, returns;
    std::vector<unsigned long long> tags;
    std::vector<uint64_t> addresses;
    unsigned long inFlightBefore = 0, inFlightAfter = 0;
    uint64_t refused = 0, messages = 0;
    bool answered = false;
    uint32_t returnedType = 0, returnedLength = 1;
    uint64_t returnedTag = 0, returnedAddress = 0;
    withExchange([&](BufHost& host, CBufferPoolDynamicManagerSynch& m) {
        CBufferPoolDynamic* pool = onePlanePool("POOL3", m, 3, 4, 0);
        const uint64_t good = kMem + 0x8000, tooMany = kMem + 0x9000;
        writePacket(
            good, 3,
            {descr(kMem + 0x1000, 1, 3, 0xA), descr(kMem + 0x2000, 0, 3, 0xB), descr(kMem + 0x3000, 1, 3, 0xC)});
        writePacket(tooMany, 9, {descr(kMem + 0x6000, 1, 3, 0xD)});
        host.lend(kMem, 0x1234, 3);
        host.lendPacket(good);
        host.lend(kMem + 0x7000, 1, 9);     // no such pool
        host.lend(kFirmwareRam, 2, 3);      // not host memory
        host.lendPacket(tooMany);           // nine descriptors
        host.lendPacket(0x0C000000);        // a packet outside the shared region
        host.lend(kMem + 0x4000, 0x44, 3);  // the pool's fourth buffer
        host.lend(kMem + 0x5000, 0x55, 3);  // more than the pool holds
        answered = host.allAnswered();
        for (uint32_t i = 0; i < 2; ++i) answers.push_back(host.h2tAnswer(i));
        refused = m.Refused();
        messages = m.BufferMessagesReceived();
        inFlightBefore = m.InFlight(3);
        CBuffer* b[4] = {};
        for (auto& x : b) {
            x = pool->Get(0);
            tags.push_back(x ? x->Tag() : 0);
            addresses.push_back(x ? reinterpret_cast<uintptr_t>(x->BlockAddress(0)) : 0);
        }
        b[0]->PayloadSet(100);  // never delivered: given back unused all the same
        b[0]->Release(false, false);
        b[1]->Release(false, false);
        BufHost::until([&] { return m.FreePackets() == m.PacketCount() - 3; });
        returns = host.t2hPosted();
        if (!returns.empty()) {
            const auto& first = BufHost::packet(returns[0].address);
            returnedType = first.type;
            returnedLength = first.body.descr[0].length[0];
            returnedTag = first.body.descr[0].Tag();
            returnedAddress = first.body.descr[0].address[0];
        }
        inFlightAfter = m.InFlight(3);
        b[2]->Release(false, false);
        b[3]->Release(false, false);
        delete pool;
    });
    EXPECT_TRUE(answered);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].address, 0u);
    EXPECT_EQ(answers[0].length, 0u);
    EXPECT_EQ(answers[0].argument, kBufArgAnswer);
    EXPECT_EQ(answers[1].address, kMem + 0x8000);
    EXPECT_EQ(answers[1].argument, kBufArgAnswer);
    EXPECT_EQ(tags, (std::vector<unsigned long long>{0x1234, 0xA, 0xC, 0x44}));
    EXPECT_EQ(addresses, (std::vector<uint64_t>{kMem, kMem + 0x1000, kMem + 0x3000, kMem + 0x4000}));
    EXPECT_EQ(refused, 5u);
    EXPECT_EQ(messages, 8u);
    EXPECT_EQ(inFlightBefore, 4u);
    // The one past the pool's four came back at once, then the two released.
    ASSERT_EQ(returns.size(), 3u);
    EXPECT_EQ(returnedTag, 0x55u);
    EXPECT_EQ(returnedAddress, kMem + 0x5000);
    EXPECT_EQ(returns[0].argument, kBufArgReturn);
    EXPECT_EQ(returns[0].length, kBufPacketBytes);
    EXPECT_EQ(returnedType, kBufPacketReturn);
    EXPECT_EQ(returnedLength, 0u);
    EXPECT_EQ(inFlightAfter, 2u);
    EXPECT_NE(gPrinted.find("no such pool"), std::string::npos);
    EXPECT_NE(gPrinted.find("outside the shared region"), std::string::npos);
    EXPECT_NE(gPrinted.find("9 descriptors"), std::string::npos);
    EXPECT_NE(gPrinted.find("all 4 buffers are lent already"), std::string::npos);
}

// Lendings waiting before the manager exists are served once it is whole
// (its task starts inside the base constructor): refused here, as no pool
// is attached yet, and answered in place.
TEST(BufferExchange, LendingsWaitingAtStartAreServedOnceTheManagerIsWhole) {
    Rig rig;
    bool answered = false, ended = false;
    uint64_t refused = 0;
    rig.run(
        [&] {
            BufHost host;
            host.start();
            host.lend(kMem, 0x1, 0);
            host.lend(kMem + 0x1000, 0x2, 0);
            {
                CBufferPoolDynamicManagerSynch m("PoolMan", nullptr, managerPriority(), &host.channels, BufHost::kH2t,
                                                 &host.channels, BufHost::kT2h, 4, false);
                answered = host.allAnswered();
                refused = m.Refused();
            }
            host.stop();
            ended = true;
        },
        2000000);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(answered);
    EXPECT_EQ(refused, 2u);
}

// Two planes given to the host in two steps leave in one packet, and only
// once both are released; the packet carries the second call's metadata.
TEST(BufferExchange, DeliveryLeavesWhenEveryPlaneIsReleased) {
    std::vector<BufEntry> afterFirst, afterSecond;
    ruzInterProcBuffPacket sent{};
    unsigned long freeWhileOut = 0, freeAfter = 0, inFlight = 9, pendingWhileHeld = 0;
    std::string infoWhileHeld, infoAfter;
    int given[2] = {-2, -2};
    withExchange([&](BufHost& host, CBufferPoolDynamicManagerSynch& m) {
        CBufferPoolDynamic* luma = onePlanePool("LUMA", m, 1, 2, 0);
        CBufferPoolDynamic* chroma = onePlanePool("CHROMA", m, 2, 2, 1);
        host.lend(kMem, 0x11, 1);
        host.lend(kMem + 0x1000, 0x21, 2);
        host.allAnswered();
        CBuffer* l = luma->Get(0);
        CBuffer* c = chroma->Get(0);
        std::memset(l->BlockAddress(0), 0x5A, 200);
        l->PayloadSet(200);
        l->writeBackPending = true;  // written through the cache
        c->PayloadSet(100);
        CBuffer* first[1] = {l};
        CBuffer* both[2] = {l, c};
        const char metaA[4] = {'o', 'l', 'd', 0}, metaB[8] = {'f', 'r', 'a', 'm', 'e', ' ', '1', 0};
        given[0] = m.GiveAccessToHost(7, 1, first, sizeof metaA, const_cast<char*>(metaA));
        given[1] = m.GiveAccessToHost(7, 2, both, sizeof metaB, const_cast<char*>(metaB));
        pendingWhileHeld = m.Pending();
        l->Release(false, false);  // a delivery would leave on this very task
        afterFirst = host.t2hPosted();
        gPrinted.clear();
        m.Info();
        infoWhileHeld = gPrinted;
        c->Release(false, false);
        BufHost::until([&] { return m.FreePackets() == m.PacketCount() - 1; });
        afterSecond = host.t2hPosted();
        if (afterSecond.size() == 1) std::memcpy(&sent, &BufHost::packet(afterSecond[0].address), sizeof sent);
        freeWhileOut = m.FreePackets();
        inFlight = m.InFlight(1);
        if (afterSecond.size() == 1) host.handBack(afterSecond[0].address);
        BufHost::until([&] { return m.FreePackets() == m.PacketCount(); });
        freeAfter = m.FreePackets();
        gPrinted.clear();
        m.Info();
        infoAfter = gPrinted;
        delete chroma;
        delete luma;
    });
    EXPECT_EQ(given[0], 0);
    EXPECT_EQ(given[1], 0);
    EXPECT_EQ(pendingWhileHeld, 1u);
    EXPECT_TRUE(afterFirst.empty());
    ASSERT_EQ(afterSecond.size(), 1u);
    EXPECT_EQ(afterSecond[0].argument, 7u | kBufArgPacket);
    EXPECT_EQ(afterSecond[0].length, kBufPacketBytes);
    EXPECT_EQ(sent.type, kBufPacketDelivery);
    ASSERT_EQ(sent.body.count, 2u);
    EXPECT_EQ(sent.body.descr[0].address[0], static_cast<uint32_t>(kMem));
    EXPECT_EQ(sent.body.descr[0].length[0], 200u | kBufLengthCleaned);
    EXPECT_EQ(sent.body.descr[0].poolId, 1u);
    EXPECT_EQ(sent.body.descr[0].Tag(), 0x11u);
    EXPECT_EQ(sent.body.descr[1].address[0], static_cast<uint32_t>(kMem + 0x1000));
    EXPECT_EQ(sent.body.descr[1].length[0], 100u);
    EXPECT_EQ(sent.body.descr[1].poolId, 2u);
    EXPECT_EQ(sent.body.descr[1].blockCount, 1u);
    EXPECT_EQ(sent.body.metadataLength, 8u);
    EXPECT_STREQ(reinterpret_cast<const char*>(sent.body.metadata), "frame 1");
    EXPECT_EQ(freeWhileOut, 8u);
    EXPECT_EQ(freeAfter, 9u);
    EXPECT_EQ(inFlight, 0u);
    EXPECT_NE(infoWhileHeld.find("    [00] [pin = 7] Buffers 2, to be released 1\n"), std::string::npos);
    EXPECT_NE(infoWhileHeld.find("      [1] pool[2] "), std::string::npos);
    EXPECT_NE(infoWhileHeld.find("  pool[1] = "), std::string::npos);
    EXPECT_NE(infoAfter.find("  Buffers waiting to be delivered:\n    NONE\n"), std::string::npos);
}

struct CallbackSeen {
    int answer = 0;
    std::vector<uint32_t> counts;
};
int onPacket(void* context, const ruzInterProcMsgBuff* body) {
    auto* seen = static_cast<CallbackSeen*>(context);
    seen->counts.push_back(body->count);
    return seen->answer;
}

// The installed packet callback sees each completed delivery first; an
// answer of 0 lets it go to the host, any other keeps it (the callback
// took care of it: neither sent nor freed).
TEST(BufferExchange, PacketCallbackSeesEachDeliveryFirst) {
    CallbackSeen seen;
    std::vector<size_t> sent;
    std::vector<unsigned long> packetsOut;
    withExchange([&](BufHost& host, CBufferPoolDynamicManagerSynch& m) {
        CBufferPoolDynamic* pool = onePlanePool("POOL1", m, 1, 2, 0);
        host.lend(kMem, 0x11, 1);
        host.lend(kMem + 0x1000, 0x12, 1);
        host.allAnswered();
        m.InstallCallback(&onPacket, &seen);
        for (int answer : {0, 1}) {
            seen.answer = answer;
            CBuffer* b[1] = {pool->Get(0)};
            m.GiveAccessToHost(3, 1, b, 0, nullptr);
            b[0]->Release(false, false);
            const std::vector<BufEntry> posted = host.t2hPosted();
            sent.push_back(posted.size());
            for (const BufEntry& e : posted) host.handBack(e.address);
            BufHost::until([&] { return m.FreePackets() + answer == m.PacketCount(); });
            packetsOut.push_back(m.PacketCount() - m.FreePackets());
        }
        delete pool;
    });
    EXPECT_EQ(seen.counts, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(sent, (std::vector<size_t>{1, 0}));
    EXPECT_EQ(packetsOut, (std::vector<unsigned long>{0, 1}));
}

// A released buffer in no delivery counts as empty whatever it holds:
// modes 1 and 2 put it straight back into its pool, mode 0 returns it.
TEST(BufferExchange, RecycleModes) {
    struct Case {
        CBufferPoolDynamicManager::eRecycleMode mode;
        bool recycled;
    };
    const Case cases[] = {{CBufferPoolDynamicManager::eRecycleNever, false},
                          {CBufferPoolDynamicManager::eRecycleWhenEmpty, true},
                          {CBufferPoolDynamicManager::eRecycleAlways, true}};
    std::vector<bool> recycled, returned;
    uint32_t refusedMode = 9;
    bool warned = false;
    ruzInterProcBuffPacket async{};
    BufEntry asyncEntry{};
    std::vector<BufEntry> goneWithPool;
    withExchange([&](BufHost& host, CBufferPoolDynamicManagerSynch& m) {
        CBufferPoolDynamic* pool = onePlanePool("POOL1", m, 1, 1, 0);
        host.lend(kMem, 0x11, 1);
        host.allAnswered();
        for (const Case& c : cases) {
            m.Recycle(1, c.mode);
            CBuffer* b = pool->Get(0);
            if (!b) break;
            b->PayloadSet(64);
            b->Release(false, false);  // recycled or sent on this very task
            const std::vector<BufEntry> sent = host.t2hPosted();
            recycled.push_back(pool->BufferInPoolGet() == 1);
            returned.push_back(sent.size() == 1 && BufHost::packet(sent[0].address).type == kBufPacketReturn);
            for (const BufEntry& e : sent) host.handBack(e.address);
            if (!c.recycled) host.lend(kMem, 0x11, 1);  // lent again
            host.allAnswered();
        }
        // Asynchronous delivery: at once, with the value as metadata.
        CBuffer* b = pool->Get(0);
        CBuffer* one[1] = {b};
        m.Async(1, one, 0x55);
        BufHost::until([&] { return m.FreePackets() < m.PacketCount(); });
        const std::vector<BufEntry> sent = host.t2hPosted();
        if (sent.size() == 1) {
            asyncEntry = sent[0];
            std::memcpy(&async, &BufHost::packet(sent[0].address), sizeof async);
        }
        b->Release(false, false);
        // A pool with buffer-ready callbacks cannot recycle.
        CBufferPoolDynamic* dispatching = onePlanePool("DISPATCH", m, 2, 1, 0, true);
        m.Recycle(2, CBufferPoolDynamicManager::eRecycleAlways);
        refusedMode = m.RecycleModeOf(2);
        warned = gPrinted.find("WRN: ") != std::string::npos &&
                 gPrinted.find("pool 2 did not support recycle mode\n") != std::string::npos;
        delete dispatching;
        delete pool;  // its recycled buffer goes back to the host
        goneWithPool = host.t2hPosted();
    });
    ASSERT_EQ(recycled.size(), 3u);
    ASSERT_EQ(goneWithPool.size(), 1u);
    EXPECT_EQ(goneWithPool[0].argument, kBufArgReturn);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recycled[i], cases[i].recycled) << i;
        EXPECT_EQ(returned[i], !cases[i].recycled) << i;
    }
    EXPECT_EQ(asyncEntry.argument, kBufArgPacket);
    EXPECT_EQ(async.type, kBufPacketAsync);
    EXPECT_EQ(async.body.count, 1u);
    EXPECT_EQ(async.body.metadataLength, 4u);
    EXPECT_EQ(async.body.metadata[0], 0x55);
    EXPECT_EQ(refusedMode, 0u);
    EXPECT_TRUE(warned);
}

// Deliveries past the packet's limits are refused whole; the buffers stay
// the caller's and go back to the host unused when released. Hand-backs
// that name another address than their entry's packet are refused, yet the
// entry's packet still comes back, so no delivery waits for good.
TEST(BufferExchange, RefusedDeliveriesAndHandBacks) {
    std::vector<int> results;
    size_t returnedUnused = 0;
    unsigned long freeAfter = 0, packets = 0;
    uint64_t refusedHandBacks = 0;
    withExchange([&](BufHost& host, CBufferPoolDynamicManagerSynch& m) {
        CBufferPoolDynamic* pool = onePlanePool("POOL1", m, 1, 3, 0);
        for (uint32_t i = 0; i < 3; ++i) host.lend(kMem + 0x1000 * i, 0x10 + i, 1);
        host.allAnswered();
        CBuffer* b = pool->Get(0);
        CBuffer* one[1] = {b};
        CBuffer* nine[9] = {b, b, b, b, b, b, b, b, b};
        uint8_t meta[kBufMaxMetadata + 1] = {};
        results.push_back(m.GiveAccessToHost(kBufMaxPin + 1, 1, one, 0, nullptr));
        results.push_back(m.GiveAccessToHost(1, 1, one, sizeof meta, meta));
        results.push_back(m.GiveAccessToHost(1, 9, nine, 0, nullptr));
        results.push_back(m.GiveAccessToHost(1, 1, one, 4, nullptr));
        b->Release(false, false);
        for (int i = 0; i < 2; ++i) pool->Get(0)->Release(false, false);
        BufHost::until([&] { return m.FreePackets() == m.PacketCount() - 3; });
        const std::vector<BufEntry> sent = host.t2hPosted();
        returnedUnused = sent.size();
        const uint64_t before = m.Refused();
        if (sent.size() == 3) {
            host.handBack(kMem + 0x9000);    // not a packet of ours
            host.handBack(sent[1].address);  // its own
            host.handBack(sent[1].address);  // another's (free already)
            BufHost::until([&] { return m.FreePackets() == m.PacketCount(); });
        }
        freeAfter = m.FreePackets();
        packets = m.PacketCount();
        refusedHandBacks = m.Refused() - before;
        delete pool;
    });
    EXPECT_EQ(results, (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(returnedUnused, 3u);
    EXPECT_EQ(freeAfter, packets);  // every entry gave its packet back
    EXPECT_EQ(refusedHandBacks, 2u);
    EXPECT_NE(gPrinted.find("handed back in the entry of packet"), std::string::npos);
}

}  // namespace
// A packet descriptor that names its block's length: one shorter than the
// pool's block (256 bytes) would be written past its end by the pool's
// users, so it goes back unused; the pool's length, a longer one or none
// named are taken.
TEST(BufferExchange, ALentBlockShorterThanThePoolsGoesBackUnused) {
    std::vector<unsigned long long> taken;
    std::vector<uint64_t> returned;
    uint64_t refused = 0;
    withExchange([&](BufHost& host, CBufferPoolDynamicManagerSynch& m) {
        CBufferPoolDynamic* pool = onePlanePool("POOL2", m, 2, 4, 0);
        auto sized = [](uint64_t at, uint64_t tag, uint32_t length) {
            ruzInterProcBuffDescr d = descr(at, 1, 2, tag);
            d.length[0] = length;
            return d;
        };
        const uint64_t packet = kMem + 0x8000;
        writePacket(packet, 4,
                    {sized(kMem, 0xA, 255), sized(kMem + 0x1000, 0xB, 256), sized(kMem + 0x2000, 0xC, 4096),
                     sized(kMem + 0x3000, 0xD, 0)});
        host.lendPacket(packet);
        host.allAnswered();
        refused = m.Refused();
        BufHost::until([&] { return m.FreePackets() == m.PacketCount() - 1; });
        for (const BufEntry& e : host.t2hPosted()) returned.push_back(BufHost::packet(e.address).body.descr[0].Tag());
        for (CBuffer* b = pool->Get(0); b; b = pool->Get(0)) taken.push_back(b->Tag());
        delete pool;
    });
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(returned, (std::vector<uint64_t>{0xA}));
    EXPECT_EQ(taken, (std::vector<unsigned long long>{0xB, 0xC, 0xD}));
    EXPECT_NE(gPrinted.find("block 0 of 255 bytes, the pool's are 256"), std::string::npos);
}

}  // namespace fwtest
