// Peer input fuzzing of the inter-processor ring: between a writer's and a
// reader's operations a seeded peer scribbles on the shared header (offsets,
// data length, version) and on message headers. Whatever it writes, neither
// side writes outside the ring or past the reader's buffer (guard bytes
// around both stay intact) and a reported length never exceeds the
// capacity; stray reads show under the sanitizers. ZIV_FUZZ_SEEDS=N runs N
// seeds.
#include <cstdlib>
#include <cstring>
#include <random>

#include "fixture.h"
#include "framework/ipc/iop_ring_buffer.h"

namespace fwtest {
namespace {

constexpr size_t kRing = 192 + 1024;
constexpr size_t kGuard = 256;
constexpr uint8_t kCanary = 0xC5;
constexpr int kStepsPerSeed = 300;

struct alignas(64) Arena {
    uint8_t bytes[kGuard + kRing + kGuard];
    uint8_t* ring() { return bytes + kGuard; }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != kCanary || bytes[kGuard + kRing + i] != kCanary) return false;
        return true;
    }
};

unsigned seeds() {
    const char* s = getenv("ZIV_FUZZ_SEEDS");
    return s ? static_cast<unsigned>(atoi(s)) : 4;
}

TEST(IopRingFuzz, ScribbledPeerStateNeverLeadsOutsideTheRing) {
    int reads = 0;
    for (unsigned seed = 1; seed <= seeds(); ++seed) {
        Framework f(seed);
        std::mt19937_64 rnd(seed);
        auto draw = [&](uint32_t below) { return static_cast<uint32_t>(rnd() % below); };
        bool guards = true, outGuard = true, lengthsOk = true;
        f.run([&] {
            static Arena a;
            memset(a.bytes, kCanary, sizeof a.bytes);
            CIOPRingBuffer w("fuzzW", nullptr, a.ring(), kRing, false, -1, nullptr, 0, 0, true, nullptr);
            CIOPRingBuffer r("fuzzR", nullptr, a.ring(), kRing, true, -1, nullptr, 0, 0, false, nullptr);
            uint8_t msg[1100];
            uint8_t out[200 + 16];
            for (int step = 0; step < kStepsPerSeed; ++step) {
                switch (draw(4)) {
                    case 0: {  // a plausible or wild header word
                        static const uint32_t kAt[] = {0, 4, 64, 128};
                        uint32_t v = draw(2) ? draw(1100) & ~63u : static_cast<uint32_t>(rnd());
                        memcpy(a.ring() + kAt[draw(4)], &v, 4);
                        break;
                    }
                    case 1: {  // a message header word anywhere in the data area
                        uint32_t v = draw(2) ? draw(1200) : static_cast<uint32_t>(rnd());
                        memcpy(a.ring() + 192 + draw(1024 / 4) * 4, &v, 4);
                        break;
                    }
                    case 2: w.WriteMessage(msg, draw(4) ? draw(200) : draw(sizeof msg), step, step); break;
                    default: {
                        memset(out, kCanary, sizeof out);
                        unsigned long len = 200;
                        if (r.ReadMessage(out, len, false, nullptr, nullptr, nullptr) == 0) {
                            ++reads;
                            if (len > 200) lengthsOk = false;
                        }
                        for (size_t i = 200; i < sizeof out; ++i) outGuard = outGuard && out[i] == kCanary;
                        break;
                    }
                }
                // Now and then the peer puts a sane header back, so both sides keep working.
                if (draw(16) == 0) {
                    uint32_t hdr[2] = {1024, IOP_RINGBUFFER_VERSION};
                    memcpy(a.ring(), hdr, sizeof hdr);
                    uint32_t zero = 0;
                    memcpy(a.ring() + 64, &zero, 4);
                    memcpy(a.ring() + 128, &zero, 4);
                }
                guards = guards && a.guardsIntact();
            }
        });
        EXPECT_TRUE(guards) << "seed " << seed;
        EXPECT_TRUE(outGuard) << "seed " << seed;
        EXPECT_TRUE(lengthsOk) << "seed " << seed;
    }
    EXPECT_GT(reads, 0);  // the ring did carry messages
}

}  // namespace
}  // namespace fwtest
