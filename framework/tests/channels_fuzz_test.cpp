// Seeded random host input: ring entries and boot blocks. Whatever the
// host writes, the ring layer keeps its indices inside the ring and never
// hands out more requests than it can answer, and a boot block that
// passes the check names only memory inside the shared region.
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fixture.h"
#include "framework/boot/handshake.h"
#include "framework/channels/channel_table.h"
#include "framework/channels/iop_ring.h"

namespace fwtest {
namespace {

using namespace ruzhost;

// Unset gives 20. Text with no leading digits parses as 0, which empties both seed loops; the boot
// block test then fails on its accepted count.
uint64_t seeds() {
    const char* env = std::getenv("ZIV_STRESS_SEEDS");
    return env ? std::strtoull(env, nullptr, 10) : 20;
}

TEST(ChannelsFuzz, RandomRingEntries) {
    Framework f;
    constexpr uint32_t kDepth = 8;
    std::vector<uint8_t> bytes(kDepth * kRingEntryBytes + 64);
    // Rounding up to a 64-byte boundary moves the start by at most 63 bytes, so the 64 spare bytes
    // keep the whole ring inside the vector.
    uint8_t* ring = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(bytes.data()) + 63) & ~uintptr_t{63});
    bool bounded = true;
    f.run([&] {
        IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); }, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
        for (uint64_t seed = 1; seed <= seeds(); ++seed) {
            std::mt19937_64 rng(seed);
            // The loops do not clear the ring between modes or seeds, so a new channel is created
            // over whatever the previous one left there.
            for (int mode : {kIOPModeReceive, kIOPModeSend, kIOPModeOneWay}) {
                sIOPChannel* ch = IOProcessorChannelCreate(mode, ring, kDepth, nullptr, nullptr);
                int outstanding = 0;
                for (int step = 0; step < 400; ++step) {
                    // The host scribbles over a random entry.
                    uint8_t* e = ring + (rng() % kDepth) * kRingEntryBytes;
                    for (int k = 0; k < 3; ++k) {
                        const uint64_t v = rng();
                        std::memcpy(e + 8 * k, &v, 8);
                    }
                    uint64_t m;
                    uint32_t len, arg;
                    const uint64_t op = rng() % 3;
                    // In one-way mode ops 0 and 1 leave the step as a scribble and a bounds check
                    // only.
                    if (op == 0 && mode != kIOPModeOneWay && IOProcessorChannelReceive(ch, &m, &len, &arg) == 0)
                        ++outstanding;
                    // In receive mode a successful send answers a received request: receive,
                    // receive, send takes the count 0, 1, 2, 1. In send mode it answers nothing,
                    // so the count stays and is not checked below.
                    if (op == 1 && mode != kIOPModeOneWay && IOProcessorChannelSend(ch, rng(), 4, 0) == 0)
                        outstanding = mode == kIOPModeReceive ? outstanding - 1 : outstanding;
                    if (op == 2 && mode == kIOPModeOneWay) IOProcessorChannelUnidirectionalSend(ch, rng(), 4, 0);
                    int32_t in = 0, out = 0;
                    IOProcessorChannelStats(ch, nullptr, nullptr, &in, &out);
                    // Once false, the flag stays false, so one bad step in any seed fails the
                    // test. With depth 8 the accepted range is -1 to 7.
                    bounded = bounded && in >= -1 && in < int32_t{kDepth} && out >= -1 && out < int32_t{kDepth};
                    if (mode == kIOPModeReceive) bounded = bounded && outstanding >= 0 && outstanding <= int{kDepth};
                }
                IOProcessorChannelDelete(ch);
            }
        }
    });
    EXPECT_TRUE(bounded);
}

TEST(ChannelsFuzz, RandomBootBlocks) {
    Framework f;
    uint64_t accepted = 0, escaped = 0;
    f.run([&] {
        for (uint64_t seed = 1; seed <= seeds() * 50; ++seed) {
            std::mt19937_64 rng(seed);
            uint32_t w[16];
            const uint32_t base = static_cast<uint32_t>(kLocalSharedBase);
            for (uint32_t& x : w) {
                // Mostly near the region, so that some blocks pass.
                const uint64_t pick = rng() % 4;
                // A quarter of the words each: anything, an address from the base to 0x10000 past
                // the region's end, a size below 0x20000, or zero, which leaves an optional area
                // out.
                x = pick == 0   ? static_cast<uint32_t>(rng())
                    : pick == 1 ? base + static_cast<uint32_t>(rng() % (kLocalSharedSize + 0x10000))
                    : pick == 2 ? static_cast<uint32_t>(rng() % 0x20000)
                                : 0;
            }
            w[kBootSharedBase] = base;
            w[kBootSharedSize] = static_cast<uint32_t>(kLocalSharedSize);
            // Only a number for the check, word aligned and at most 0x3ffc above the base; the
            // words themselves stay in the local array.
            const uint64_t block = base + (rng() % 0x1000) * 4;
            if (RuzBootBlockCheck(w, block)) continue;
            ++accepted;
            // The larger size counts, so a block that states too small an area is still measured
            // by what the channel table needs.
            const uint64_t area =
                w[kBootTableArea] > kRuzChannelTable.areaBytes ? w[kBootTableArea] : kRuzChannelTable.areaBytes;
            // A log buffer that its own check refuses does not count as an escape, even when the
            // block was accepted.
            const bool ok =
                RuzInSharedRegion(w[kBootTableAddress], area) &&
                (!w[kBootExtraHeapSize] || RuzInSharedRegion(w[kBootExtraHeapBase], w[kBootExtraHeapSize])) &&
                (!w[kBootLogBuffer] || RuzLogBufferCheck(w) || RuzInSharedRegion(w[kBootLogBuffer], w[kBootLogBytes]));
            if (!ok) ++escaped;
        }
    });
    // Without an accepted block the escape count would be zero for having tested nothing.
    EXPECT_GT(accepted, 0u);
    EXPECT_EQ(escaped, 0u);
}

}  // namespace
}  // namespace fwtest
