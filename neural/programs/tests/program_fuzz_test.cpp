// Seeded random program-load sections: bytes of a good program scribbled
// over, sizes and offsets changed. Whatever the host writes, a load never
// writes outside the program's TD section, a refused one leaves nothing
// loaded, and one that loads has its operation chained into one network
// ending at the last TD its lists name, and deletes clean.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "neural/programs/program_manager.h"
#include "program_fixture.h"
#include "neural/testing/neural_rig.h"

namespace nvtest {
namespace {

uint64_t seeds() {
    const char* env = std::getenv("ZIV_STRESS_SEEDS");
    return env ? std::strtoull(env, nullptr, 10) : 20;
}

struct Area {
    uint64_t base;
    uint32_t bytes;
};

TEST(ProgramFuzz, RandomSectionsNeverReachPastTheirTds) {
    nvtest::NeuralRig r;
    uint32_t loaded = 0, refused = 0;
    r.run([&] {
        CVektProgramManagerKusk manager(0x5072676D, 20, 100);
        for (uint64_t seed = 1; seed <= seeds(); ++seed) {
            std::mt19937_64 rng(seed);
            for (int round = 0; round < 40; ++round) {
                Program p;
                p.tds = 1 + static_cast<uint32_t>(rng() % 6);
                p.ops = {{0, static_cast<uint16_t>(p.tds - 1)}};
                sCTrevCmdProgramLoad* load = p.build();
                const Area areas[] = {
                    {kGeneric, 616}, {kTd, p.tds * kTdBytes}, {kTdProp, 4 + 48 * p.tds}, {kOps, 276}, {kProcs, 56},
                    {kLoad, 448}};
                const int flips = 1 + static_cast<int>(rng() % 6);
                for (int f = 0; f < flips; ++f) {
                    const Area& a = areas[rng() % 6];
                    at<uint8_t>(a.base)[rng() % a.bytes] = static_cast<uint8_t>(rng());
                }
                // Everything past the TD section is a canary.
                uint8_t* tail = at<uint8_t>(kTd) + p.tds * kTdBytes;
                memset(tail, 0xA5, 256);
                const uint32_t id = manager.AddProgram(load);
                for (int k = 0; k < 256; ++k) ASSERT_EQ(tail[k], 0xA5) << "seed " << seed << " round " << round;
                if (id == ECTrevCmdId_Invalid) {
                    ++refused;
                    EXPECT_EQ(manager.ProgramsLoaded(), 0u) << "seed " << seed << " round " << round;
                    continue;
                }
                ++loaded;
                EXPECT_TRUE(networkEndsAtLastTd(load)) << "seed " << seed << " round " << round;
                EXPECT_EQ(manager.DeleteProgram(id), 0);
                EXPECT_EQ(manager.ProgramsLoaded(), 0u);
            }
        }
    });
    // Both roads are taken.
    EXPECT_GT(loaded, 0u);
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace nvtest
