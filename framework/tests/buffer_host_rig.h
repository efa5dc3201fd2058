// The host side of the buffer exchange for unit tests: "BUF_H2T",
// "BUF_T2H" and "SHAREDMALLOC" rings in the shared region on one test
// channel manager, a host allocator that answers "SHAREDMALLOC" inside the
// firmware's doorbell, and the host's lendings and hand-backs written as
// raw ring entries.
#pragma once
#include <cstring>
#include <vector>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/channels/channel_manager.h"
#include "framework/channels/channel_table.h"
#include "framework/pools/buffer_packet.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/pools/task_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "rig.h"
#include "shared_alloc_host.h"
#include "ziv/thread_mutex.h"

namespace fwtest {

struct BufEntry {
    uint64_t address;
    uint32_t length;
    uint32_t argument;
};

struct BufHost {
    static constexpr const ruzhost::sRingEntryLayout& kLayout =
        kRuzChannelTable.wideEntries ? ruzhost::kEntryWide : ruzhost::kEntryNarrow;
    static constexpr uint64_t kBase = ruzhost::kLocalSharedBase;
    static constexpr uint64_t kH2tRing = kBase + 0x8000, kT2hRing = kBase + 0x8400, kAllocRing = kBase + 0x8800;
    static constexpr uint32_t kDepth = 8;
    static constexpr uint64_t kHostMemory = kBase + 0x20000;  // what the host lends
    static constexpr uint64_t kAllocBase = kBase + 0x40000;
    static constexpr uint64_t kWired = 0x100000;
    static constexpr uint32_t kH2t = 0, kT2h = 1, kAlloc = 2;

    // Lays the rings and the allocator; the body then makes its manager.
    void start() {
        SharedAllocHost::initRingLayer(&lockState);
        std::memset(reinterpret_cast<void*>(kBase + 0x8000), 0, 0x1000);
        for (uint32_t i = 0; i < kDepth; ++i) set(kH2tRing, i, kLayout.address, ruzhost::kOwnerBit);  // not posted
        channels.Init(kH2t, "BUF_H2T", ruzhost::kKindHostRequests, reinterpret_cast<void*>(kH2tRing), kDepth);
        channels.Init(kT2h, "BUF_T2H", ruzhost::kKindFirmwareRequests, reinterpret_cast<void*>(kT2hRing), kDepth);
        alloc.layRing(channels, kAlloc);
        channels.Spawn(CTaskPool::BuildPriority(32), -1);
        alloc.attach(kAlloc);
    }
    void stop() { alloc.stop(); }

    static uint64_t get(uint64_t ring, uint32_t i, uint32_t offset) { return HostRingView::get(ring, i, offset); }
    static void set(uint64_t ring, uint32_t i, uint32_t offset, uint64_t v) { HostRingView::set(ring, i, offset, v); }
    static void put(uint64_t ring, uint32_t i, uint64_t address, uint32_t length, uint32_t argument, bool ownerBit) {
        HostRingView::put(ring, i, address, length, argument, ownerBit);
    }

    // One "BUF_H2T" request: a single buffer for `pool` (tag in the
    // length), or a packet.
    void lend(uint64_t address, uint32_t tag, uint32_t pool) { post(address, tag, pool & kBufArgPoolMask); }
    void lendPacket(uint64_t packet) { post(packet, 0, kBufArgPacket); }
    void post(uint64_t address, uint32_t length, uint32_t argument) {
        put(kH2tRing, h2tNext, address, length, argument, false);
        h2tNext = (h2tNext + 1) % kDepth;
        ++h2tPosted;
        CChannelManager::Signal(&channels);
    }
    bool h2tAnswered(uint32_t i) const { return get(kH2tRing, i, kLayout.address) & ruzhost::kOwnerBit; }
    BufEntry h2tAnswer(uint32_t i) const {
        return {get(kH2tRing, i, kLayout.address) & ~uint64_t{3},
                static_cast<uint32_t>(get(kH2tRing, i, kLayout.length)),
                static_cast<uint32_t>(get(kH2tRing, i, kLayout.argument))};
    }
    // Waits (virtual time) until every lending so far is answered.
    bool allAnswered() {
        return until([&] {
            for (uint32_t k = 0; k < (h2tPosted < kDepth ? h2tPosted : kDepth); ++k)
                if (!h2tAnswered(k)) return false;
            return true;
        });
    }

    // Packets the firmware posted on "BUF_T2H" since the last call. A ring
    // the firmware filled while the host held its entries reads once, not
    // round and round.
    std::vector<BufEntry> t2hPosted() {
        std::vector<BufEntry> out;
        while (pendingT2h.size() < kDepth) {
            const uint32_t i = t2hRead;
            const uint64_t word = get(kT2hRing, i, kLayout.address);
            if (word & ruzhost::kOwnerBit) break;
            out.push_back({word, static_cast<uint32_t>(get(kT2hRing, i, kLayout.length)),
                           static_cast<uint32_t>(get(kT2hRing, i, kLayout.argument))});
            pendingT2h.push_back(i);
            t2hRead = (i + 1) % kDepth;
        }
        return out;
    }
    // Answers the oldest posted packet entry in place with `address`.
    void handBack(uint64_t address) {
        if (pendingT2h.empty()) return;
        const uint32_t i = pendingT2h.front();
        pendingT2h.erase(pendingT2h.begin());
        put(kT2hRing, i, address, 0, 0, true);
        CChannelManager::Signal(&channels);
    }
    static const ruzInterProcBuffPacket& packet(uint64_t address) {
        return *reinterpret_cast<const ruzInterProcBuffPacket*>(address);
    }

    template <typename Pred>
    static bool until(Pred pred) {
        for (int i = 0; i < 2000; ++i) {
            if (pred()) return true;
            thrd_sleep(50);
        }
        return pred();
    }

    TestChannelManager channels{3};
    SharedAllocHost alloc{kAllocRing, kAllocBase, kBase + kWired};
    uint32_t lockState = 0;
    uint32_t h2tNext = 0, h2tPosted = 0, t2hRead = 0;
    std::vector<uint32_t> pendingT2h;
};

inline const unsigned long kPlaneSizes[] = {256, 128};
inline const unsigned long kPlaneAligns[] = {64, 64};

}  // namespace fwtest
