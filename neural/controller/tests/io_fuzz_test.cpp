// Seeded random "IO" requests: whatever id, length, room and bytes the host
// sends, every request is answered in order, within its room, with a
// status of 0, 1 or 2 when it has a header, and the controller goes on
// serving (a PING after the storm is answered done).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "controller_rig.h"
#include "neural/controller/commands.h"

namespace nvtest {
namespace {

uint64_t seeds() {
    const char* env = std::getenv("ZIV_STRESS_SEEDS");
    return env ? std::strtoull(env, nullptr, 10) : 4;
}

// These drive engine registers (PMU base, data-stream id, engine power)
// that this rig has no model of; the image's auto check covers them.
bool drivesEngineRegisters(uint16_t id, const uint8_t* m) {
    uint32_t property = 0;
    memcpy(&property, m + 12, 4);
    return id == 0x0C || id == 0x29 || id == 0x25 || id == 0x0D ||
           ((id == 0x1F || id == 0x1D) && (property == 0xC0 || property == 0xB0));
}

TEST(IoFuzz, RandomRequestsAreAllAnswered) {
    ControllerRig rig;
    uint32_t posted = 0;
    rig.run([&](CVektControllerKusk&, auto post) {
        for (uint64_t seed = 1; seed <= seeds(); ++seed) {
            std::mt19937_64 rng(seed);
            for (int step = 0; step < 150; ++step) {
                uint8_t m[kIoRoom];
                for (auto& b : m) b = static_cast<uint8_t>(rng());
                const uint16_t id = rng() % 4 ? static_cast<uint16_t>(kCTrevCmdNameTable[rng() % kCTrevCmdNames].id)
                                              : static_cast<uint16_t>(rng());
                memcpy(m + 4, &id, 2);
                if (drivesEngineRegisters(id, m)) continue;
                const uint32_t length = static_cast<uint32_t>(rng() % (kIoRoom + 1));
                const uint32_t room = static_cast<uint32_t>(rng() % (kIoRoom + 1));
                const Answer a = post(m, length, room);
                ++posted;
                ASSERT_LE(a.length, room) << "seed " << seed << " step " << step << " id " << std::hex << id;
                if (length >= 8 && room >= 8) {
                    EXPECT_LE(a.status, 2) << "seed " << seed << " id " << std::hex << id;
                } else {
                    EXPECT_EQ(a.length, 0u);
                }
            }
        }
        uint8_t ping[kIoRoom];
        EXPECT_EQ(post(ping, header(ping, 0x11, 8), kIoRoom).status, 0);
    });
    EXPECT_GT(posted, 100u * seeds());
}

}  // namespace
}  // namespace nvtest
