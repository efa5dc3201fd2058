// Host input fuzzing of "ISP" through its request ring: seeded random
// requests (any id near the routing's edges, any length and room, channel
// words naming no channel, the multi-channel bit, random payloads).
// Whatever arrives, every request is answered once and in ring order (an
// answer in entry i is for message i), no answer is longer than its room,
// nothing past the room changes, and an answer with a header carries one
// of the three statuses.
// ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "camera/control/controller/tests/isp_ring.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

constexpr uint32_t kDepth = IspRing::kDepth, kStride = IspRing::kStride;

unsigned seeds() {
    const char* s = getenv("ZIV_FUZZ_SEEDS");
    return s ? static_cast<unsigned>(atoi(s)) : 4;
}

uint16_t anyId(std::mt19937_64& rnd) {
    static const uint16_t edges[] = {0x0000, 0x0001, 0x0003, 0x0005, 0x000C, 0x0012, 0x0014, 0x0017, 0x0019, 0x001C,
                                     0x0021, 0x0022, 0x0101, 0x0107, 0x010B, 0x010C, 0x0122, 0x0123, 0x012F, 0x0130,
                                     0x0148, 0x0153, 0x0200, 0x0B0D, 0x0E00, 0x3009, 0x300A, 0x300C, 0x3200, 0x3201,
                                     0x3202, 0x3400, 0x3403, 0x3608, 0x3609, 0x4600, 0x0234, 0x051B, 0xC01A, 0x0158,
                                     0x0159, 0x012C, 0x3107, 0x5003, 0x500C, 0xFFFF};
    return rnd() % 4 == 0 ? static_cast<uint16_t>(rnd()) : edges[rnd() % std::size(edges)];
}

uint32_t anyChannelWord(std::mt19937_64& rnd) {
    switch (rnd() % 4) {
        case 0: return static_cast<uint32_t>(rnd());
        case 1: return 0x80000000u | static_cast<uint32_t>(rnd() % 8) | static_cast<uint32_t>(rnd() % 0x80) << 16;
        default: return static_cast<uint32_t>(rnd() % 9);
    }
}

struct Posted {
    uint32_t length, room;
    std::vector<uint8_t> sent;
};

// One seed: a controller's whole life on a ring of random requests.
void runSeed(unsigned seed) {
    {
        std::mt19937_64 rnd(seed);
        std::vector<Posted> posted(kDepth);
        std::vector<IspRing::Answer> got(kDepth);
        uint64_t processed = 0;
        Camera c;
        c.run([&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            IspRing ring;
            ASSERT_TRUE(ring.start());
            for (uint32_t i = 0; i < kDepth; ++i) {
                Posted& p = posted[i];
                p.sent.resize(kStride);
                for (uint8_t& b : p.sent) b = static_cast<uint8_t>(rnd());
                const uint16_t id = anyId(rnd);
                const uint32_t word = anyChannelWord(rnd);
                std::memcpy(&p.sent[4], &id, 2);
                std::memcpy(&p.sent[8], &word, 4);
                p.length = static_cast<uint32_t>(rnd() % 5 == 0 ? rnd() % 12 : rnd() % 64);
                p.room = static_cast<uint32_t>(rnd() % 5 == 0 ? rnd() % 12 : rnd() % 64);
                ring.post(i, p.sent.data(), p.length, p.room);
            }
            CIspController::printEnabled = false;
            auto* isp = new CIspController("ISP", nullptr, CIspController::kPriority, &ring.manager, 0, nullptr, 0);
            if (seed % 2) isp->PowerOn();  // the machine's commands ready and off
            ASSERT_TRUE(ring.serve(isp, kDepth - 1));
            for (uint32_t i = 0; i < kDepth; ++i) got[i] = IspRing::answer(i);
            processed = isp->ProcessedRequests();
            delete isp;
            CIspController::printEnabled = true;
            delete CConfigDrv::instance;
            delete registry;
        });
        EXPECT_EQ(processed, kDepth) << "seed " << seed;
        for (uint32_t i = 0; i < kDepth; ++i) {
            const Posted& p = posted[i];
            const IspRing::Answer& a = got[i];
            EXPECT_EQ(a.word, (fwtest::kMsg + kStride * i) | ruzhost::kOwnerBit) << "seed " << seed << " entry " << i;
            EXPECT_LE(a.length, p.room) << "seed " << seed << " entry " << i;
            if (a.bytes.size() != kStride) continue;
            if (a.length >= 8) {
                const uint16_t status = static_cast<uint16_t>(a.bytes[6] | a.bytes[7] << 8);
                EXPECT_LE(status, 2) << "seed " << seed << " entry " << i;
                const bool flicker = p.sent[4] == 0x14 && p.sent[5] == 0 && a.bytes[4] == 0x08 && a.bytes[5] == 0x82;
                EXPECT_TRUE(flicker || std::memcmp(&a.bytes[4], &p.sent[4], 2) == 0)
                    << "the id stays (the flicker frequency's may be its channel form's)";
            } else {
                EXPECT_EQ(a.length, 0u) << "seed " << seed << " entry " << i;
            }
            EXPECT_EQ(std::memcmp(a.bytes.data() + p.room, p.sent.data() + p.room, kStride - p.room), 0)
                << "seed " << seed << " entry " << i << ": written past the room";
        }
    }
}

// Each seed runs in a process of its own: a controller's life on host
// input, from a heap no earlier life touched (a deleted controller does not
// give every block back, and the camera's heap is one for the process).
TEST(IoRequestsFuzz, EveryRequestIsAnsweredOnceInOrderInsideItsRoom) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (unsigned seed = 1; seed <= seeds(); ++seed)
        EXPECT_EXIT(
            {
                runSeed(seed);
                std::exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "")
            << "seed " << seed;
}

}  // namespace
}  // namespace camtest
