// Random host bytes into the packet walk and into a ring's header and
// records: whatever they hold, nothing is read or delivered outside the
// buffers (the sanitizer build checks every access). ZIV_FUZZ_SEEDS=N runs
// N seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "alwayson/hub/endpoints/packet.h"
#include "alwayson/hub/endpoints/ring.h"

namespace {

int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 200;
}

struct Bounds {
    const uint8_t* begin;
    const uint8_t* end;
    bool ok = true;
};

TEST(WireFuzz, PacketsNeverYieldASubPacketOutsideThePacket) {
    std::mt19937 g(1);
    for (int seed = 0; seed < seeds(); ++seed) {
        std::vector<uint8_t> bytes(g() % 300);
        for (auto& b : bytes) b = uint8_t(g());
        if (!bytes.empty() && g() % 2) bytes[0] = 2;
        // Plausible lengths now and then, so that walks go deep.
        for (size_t at = 16; at + 4 <= bytes.size(); at += 24 + (g() % 16))
            if (g() % 2) bytes[at] = uint8_t(g() % 40), bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
        Bounds bounds{bytes.data(), bytes.data() + bytes.size()};
        walk_packet(
            bytes.data(), bytes.size(),
            [](void* c, const SubPacketView& sub) {
                auto* b = static_cast<Bounds*>(c);
                if (sub.payload < b->begin || sub.payload + sub.length > b->end) b->ok = false;
            },
            &bounds);
        EXPECT_TRUE(bounds.ok) << "seed " << seed;
    }
}

TEST(WireFuzz, RingContentsNeverYieldARecordOutsideTheRing) {
    std::mt19937 g(2);
    for (int seed = 0; seed < seeds(); ++seed) {
        std::vector<uint8_t> memory(64 * 3 + 1024);
        EndpointRing ring;
        ring.lay(memory.data(), memory.size(), 64, g() % 2, true, nullptr);
        for (int i = 0; i < 20; ++i) memory[192 + g() % 1024] = uint8_t(g());
        for (int i = 0; i < 4; ++i) {
            uint32_t v = g() % 3 ? (g() % 16) * 64 : g();
            std::memcpy(memory.data() + (i % 2 ? 128 : 192 + (g() % 16) * 64), &v, 4);
        }
        Bounds bounds{memory.data() + 192, memory.data() + memory.size()};
        ring.drain(
            [](void* c, const RingRecord& r) {
                auto* b = static_cast<Bounds*>(c);
                if (r.payload < b->begin || r.payload + r.length > b->end) b->ok = false;
            },
            &bounds);
        EXPECT_TRUE(bounds.ok) << "seed " << seed;
    }
}

}  // namespace
