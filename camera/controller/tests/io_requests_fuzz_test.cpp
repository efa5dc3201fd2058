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

#include "camera/controller/isp_controller.h"
#include "camera/device/config_drv.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/task_pool.h"
#include "framework/tests/channel_manager_rig.h"
#include "ziv/thread_mutex.h"

namespace camtest {
namespace {

using fwtest::entryField;
using fwtest::kLayout;
using fwtest::kMsg;
using fwtest::kRing;
using fwtest::setEntryField;

// Messages lie 256 bytes apart while lengths and rooms stay below 64, so there are always bytes
// behind the room in which a stray write would show.
constexpr uint32_t kDepth = 32, kStride = 0x100;

// Four seeds when the variable is not set. Text that is no number counts as 0, and then no seed
// runs.
unsigned seeds() {
    const char* s = getenv("ZIV_FUZZ_SEEDS");
    return s ? static_cast<unsigned>(atoi(s)) : 4;
}

// Three in four come from the table, which holds the three ids that have handlers (0x0003, 0x3608
// and 0x3609); the rest are drawn from all 16-bit values.
uint16_t anyId(std::mt19937_64& rnd) {
    static const uint16_t edges[] = {0x0000, 0x0001, 0x0003, 0x0005, 0x0017, 0x0021, 0x0022, 0x0107, 0x010B,
                                     0x010C, 0x0200, 0x0E00, 0x3009, 0x300A, 0x3608, 0x3609, 0x4600, 0xFFFF};
    return rnd() % 4 == 0 ? static_cast<uint16_t>(rnd()) : edges[rnd() % std::size(edges)];
}

// Half the words are 0 to 8, on both sides of the six channels; a quarter set the top bit over 0
// to 7, and a quarter are arbitrary. For the two I2C commands the same word is the bus number.
uint32_t anyChannelWord(std::mt19937_64& rnd) {
    switch (rnd() % 4) {
        case 0: return static_cast<uint32_t>(rnd());
        case 1: return 0x80000000u | static_cast<uint32_t>(rnd() % 8);
        default: return static_cast<uint32_t>(rnd() % 9);
    }
}

// What went into the ring, kept so that the answers can be compared with it afterwards.
struct Posted {
    uint32_t length, room;
    std::vector<uint8_t> sent;
};

TEST(IoRequestsFuzz, EveryRequestIsAnsweredOnceInOrderInsideItsRoom) {
    for (unsigned seed = 1; seed <= seeds(); ++seed) {
        // Every draw comes from this one generator, so a failing seed repeats the same requests.
        // Adding or moving a draw changes all the requests after it.
        std::mt19937_64 rnd(seed);
        std::vector<Posted> posted(kDepth);
        std::vector<uint64_t> words(kDepth), lengths(kDepth);
        std::vector<std::vector<uint8_t>> got(kDepth);
        uint64_t processed = 0;
        Camera c;
        c.run([&] {
            IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); },
                            nullptr, nullptr, nullptr, nullptr, nullptr);
            fwtest::TestManager manager;
            ASSERT_TRUE(RuzHostWire(ruzhost::kLocalSharedBase, 0x10000));
            ASSERT_TRUE(manager.Init(0, "IO", ruzhost::kKindHostRequests, reinterpret_cast<void*>(kRing), kDepth));
            ASSERT_EQ(manager.Spawn(CTaskPool::BuildPriority(32), -1), 0);
            // The ring is filled before the controller exists, so it starts with all 32 requests
            // waiting.
            for (uint32_t i = 0; i < kDepth; ++i) {
                Posted& p = posted[i];
                p.sent.resize(kStride);
                for (uint8_t& b : p.sent) b = static_cast<uint8_t>(rnd());
                const uint16_t id = anyId(rnd);
                const uint32_t word = anyChannelWord(rnd);
                // The id and the channel word go over the random bytes, at offsets 4 and 8; the
                // rest of the message stays random.
                std::memcpy(&p.sent[4], &id, 2);
                std::memcpy(&p.sent[8], &word, 4);
                // One in five is 0 to 11, around the 8-byte header; the others are 0 to 63, on
                // both sides of the 28 and 32 bytes the handlers ask for.
                p.length = static_cast<uint32_t>(rnd() % 5 == 0 ? rnd() % 12 : rnd() % 64);
                p.room = static_cast<uint32_t>(rnd() % 5 == 0 ? rnd() % 12 : rnd() % 64);
                std::memcpy(reinterpret_cast<void*>(kMsg + kStride * i), p.sent.data(), kStride);
                setEntryField(i, kLayout.length, p.length);
                setEntryField(i, kLayout.argument, p.room);
                setEntryField(i, kLayout.address, kMsg + kStride * i);
            }
            // Static, so it outlives this controller and is switched back on below.
            CIspController::printEnabled = false;
            auto* isp = new CIspController("ISP", nullptr, CIspController::kPriority, &manager, 0, nullptr, 0);
            ASSERT_EQ(isp->Spawn(CTaskPool::BuildStack(4096), 0, nullptr, true), 0);
            // Watching the last entry is enough because answers come in ring order. The loop is
            // bounded, so a stalled controller ends in failed checks instead of a hang.
            for (int k = 0; k < 1000 && !(entryField(kDepth - 1, kLayout.address) & ruzhost::kOwnerBit); ++k)
                thrd_sleep(10);
            for (uint32_t i = 0; i < kDepth; ++i) {
                words[i] = entryField(i, kLayout.address);
                lengths[i] = entryField(i, kLayout.length);
                const auto* m = reinterpret_cast<const uint8_t*>(kMsg + kStride * i);
                // The whole stride is copied, not just the answer, for the check behind the room.
                got[i].assign(m, m + kStride);
            }
            processed = isp->ProcessedRequests();
            delete isp;
            CIspController::printEnabled = true;
            // Leaves no instance behind for the next seed; deleting a null pointer does nothing.
            delete CConfigDrv::instance;
        });
        EXPECT_EQ(processed, kDepth) << "seed " << seed;
        for (uint32_t i = 0; i < kDepth; ++i) {
            const Posted& p = posted[i];
            EXPECT_EQ(words[i], (kMsg + kStride * i) | ruzhost::kOwnerBit) << "seed " << seed << " entry " << i;
            EXPECT_LE(lengths[i], p.room) << "seed " << seed << " entry " << i;
            // A failed ASSERT in the lambda leaves only the lambda, so the copies may still be
            // empty here and must not be indexed.
            if (got[i].size() != kStride) continue;
            if (lengths[i] >= 8) {
                const uint16_t status = static_cast<uint16_t>(got[i][6] | got[i][7] << 8);
                EXPECT_LE(status, 2) << "seed " << seed << " entry " << i;
                EXPECT_EQ(std::memcmp(&got[i][4], &p.sent[4], 2), 0) << "the id stays";
            } else {
                // Too short for a header means no answer at all: a length of 1 to 7 would be a
                // cut-off status.
                EXPECT_EQ(lengths[i], 0u) << "seed " << seed << " entry " << i;
            }
            // With a room of 20, bytes 20 to 255 must still be those sent.
            EXPECT_EQ(std::memcmp(got[i].data() + p.room, p.sent.data() + p.room, kStride - p.room), 0)
                << "seed " << seed << " entry " << i << ": written past the room";
        }
    }
}

}  // namespace
}  // namespace camtest
