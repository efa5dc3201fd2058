// The buffer exchange's "BUF_H2T" requests under the fuzzing engine, on one
// manager with three pools of three buffers. An input is a script:
//   0, kind, u32 address, u32 length, u32 argument   a single-buffer lending
//       (kind: the address as given, in firmware RAM, or a lent block)
//   1, n, n x (u16 offset, value)                    a packet: a good one
//       (one descriptor, one lent block for pool 0) with n bytes changed
//   2, flags                                         the firmware takes and
//       releases what its pools hold (flags bit 0: delivered to the host
//       first), the host handing every packet back (bit 1: naming another
//       address)
// Requests go out back to back, up to a ring's depth at a time. Every
// request is answered in place and in order, a pool never holds more than
// its buffers, only memory inside the shared region reaches a pool, and
// every packet slot comes back.
#include <cstring>
#include <vector>

#include "buffer_host_rig.h"
#include "framework/boot/handshake.h"
#include "framework/pools/dynamic_pool_manager.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace fwtest;

constexpr uint64_t kMem = BufHost::kHostMemory;
constexpr uint64_t kPackets = kMem + 0x10000;  // host packets, one per ring entry
constexpr unsigned long kPoolBuffers = 3, kPools = 3;

uint32_t u32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

struct Exchange {
    BufHost& host;
    CBufferPoolDynamicManagerSynch& m;
    CBufferPoolDynamic* const* pools;
    std::vector<uint64_t> asked;
    uint32_t first = 0;

    void post(uint64_t address, uint32_t length, uint32_t argument) {
        if (asked.empty()) first = host.h2tNext;
        host.post(address, length, argument);
        asked.push_back(argument & kBufArgPacket ? address : 0);
        if (asked.size() == BufHost::kDepth) answers();
    }

    void lend(const uint8_t* p) {
        const uint32_t raw = u32(p + 1);
        const uint64_t address = p[0] % 3 == 0   ? raw
                                 : p[0] % 3 == 1 ? 0x0C000000 + raw % 0x100000
                                                 : kMem + raw % 0x10 * 0x400;
        post(address & ~uint64_t{3}, u32(p + 5), u32(p + 9));
    }

    void packet(const uint8_t* edits, size_t n) {
        const uint64_t at = kPackets + host.h2tNext * 0x200ull;
        auto* pk = reinterpret_cast<ruzInterProcBuffPacket*>(at);
        std::memset(pk, 0, sizeof *pk);
        pk->body.count = 1;
        pk->body.descr[0].blockCount = 1;
        pk->body.descr[0].address[0] = uint32_t(kMem);
        pk->body.descr[0].length[0] = 0x400;
        auto* bytes = reinterpret_cast<uint8_t*>(pk);
        for (size_t i = 0; i < n; ++i)
            bytes[(edits[3 * i] | edits[3 * i + 1] << 8) % kBufPacketBytes] = edits[3 * i + 2];
        post(at, 0, kBufArgPacket);
    }

    // The host hands back what the firmware posted, as a host running
    // beside it would: a firmware send that waits for ring room waits for
    // this.
    void serve(uint8_t flags) {
        for (const BufEntry& e : host.t2hPosted()) host.handBack(flags & 2 ? e.address + 0x40 : e.address);
    }

    // The host waits for its requests' answers and gives the entries back.
    void answers() {
        if (asked.empty()) return;
        const uint32_t posted = std::min<uint32_t>(host.h2tPosted, BufHost::kDepth);
        const bool answered = BufHost::until([&] {
            serve(0);
            for (uint32_t k = 0; k < posted; ++k)
                if (!host.h2tAnswered(k)) return false;
            return true;
        });
        if (!answered) ziv_fuzz::fail("a \"BUF_H2T\" request was not answered");
        for (uint32_t k = 0; k < asked.size(); ++k) {
            const uint32_t i = (first + k) % BufHost::kDepth;
            const BufEntry a = host.h2tAnswer(i);
            if (a.address != asked[k] || a.argument != kBufArgAnswer)
                ziv_fuzz::fail("a \"BUF_H2T\" answer out of place");
            BufHost::set(BufHost::kH2tRing, i, BufHost::kLayout.address, ruzhost::kOwnerBit);
        }
        asked.clear();
        for (unsigned long id = 0; id < kPools; ++id)
            if (pools[id]->BufferInPoolGet() > static_cast<long>(kPoolBuffers))
                ziv_fuzz::fail("a pool holds more than its buffers");
    }

    void drain(uint8_t flags) {
        answers();
        for (unsigned long id = 0; id < kPools; ++id)
            while (CBuffer* b = pools[id]->Get(0)) {
                if (!RuzInSharedRegion(reinterpret_cast<uintptr_t>(b->BlockAddress(0)), 1))
                    ziv_fuzz::fail("memory outside the shared region reached a pool");
                b->PayloadSet(16);
                CBuffer* one[1] = {b};
                uint8_t meta[64] = {};
                serve(flags);
                if (flags & 1) m.GiveAccessToHost(0, 1, one, 8, meta);
                serve(flags);
                b->Release(false, false);
                if (!BufHost::until([&] {
                        serve(flags);
                        return m.FreePackets() == m.PacketCount();
                    }))
                    ziv_fuzz::fail("a packet slot did not come back");
            }
    }

    void run(const uint8_t* data, size_t size) {
        for (size_t pos = 0; pos < size;) {
            const uint8_t op = data[pos++] % 3;
            if (op == 0) {
                if (size - pos < 13) break;
                lend(data + pos);
                pos += 13;
            } else if (op == 1) {
                if (pos >= size) break;
                const size_t wanted = data[pos++];
                const size_t n = std::min<size_t>(wanted, (size - pos) / 3);
                packet(data + pos, n);
                pos += 3 * n;
            } else {
                drain(pos < size ? data[pos++] : 0);
            }
        }
        drain(0);
    }
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    Rig rig;
    rig.run(
        [&] {
            BufHost host;
            host.start();
            {
                CBufferPoolDynamicManagerSynch m("PoolMan", nullptr, static_cast<int>(CTaskPool::BuildPriority(40)),
                                                 &host.channels, BufHost::kH2t, &host.channels, BufHost::kT2h, 4, true);
                CBufferPoolDynamic* pools[kPools];
                for (unsigned long id = 0; id < kPools; ++id)
                    pools[id] = new CBufferPoolDynamic("FUZZ", nullptr, &m, true, id, kPoolBuffers, 1, &kPlaneSizes[1],
                                                       &kPlaneAligns[1], nullptr, true, true, false, false);
                Exchange x{host, m, pools, {}};
                const uint8_t* data;
                size_t size;
                while (inputs.next(data, size)) x.run(data, size);
                for (CBufferPoolDynamic* p : pools) delete p;
            }
            host.stop();
        },
        ~uint64_t{0} >> 8);
    if (rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + rig.f.h.halt_message());
}
