// The power side's host input, scribbled by a seeded host: the
// initialisation list and override list, the power tables, the patch
// list, the sampler's pointers and counts. Whatever the input, the
// firmware goes on; it never faults or runs past the room of its arrays.
// ZIV_FUZZ_SEEDS=N runs N seeds.
#include <string.h>

#include <cstdlib>
#include <random>

#include "grafel_fixture.h"
#include "graphics/config/variant.h"
#include "graphics/init/init_sequence.h"
#include "graphics/power/power_state.h"
#include "graphics/pstate/pstate.h"
#include "graphics/sampler/sampler.h"

namespace {

using namespace grafel_test;

int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 8;
}

std::mt19937_64 s_random;
uint64_t draw(uint64_t below) { return s_random() % below; }
// A host address: mostly inside the window, sometimes near its end or off it.
uint64_t address() {
    switch (draw(4)) {
        case 0: return gh::va(gh::kWindowBytes - draw(64));
        case 1: return s_random();
        default: return gh::va(0x200000 + 8 * draw(0x10000));
    }
}
void scribble(uint8_t* p, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) p[i] = uint8_t(s_random());
}
template <typename T>
void put(uint8_t* p, uint32_t offset, T v) {
    memcpy(p + offset, &v, sizeof v);
}

class PowerHostInputFuzz : public PartFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PowerHostInputFuzz, FirmwareGoesOn) {
    s_random.seed(uint64_t(GetParam()));
    static bool done;
    done = false;
    run_fw(
        [] {
            vrez_init_record* list = static_cast<vrez_init_record*>(vrezHostPtr(gh::va(gh::kInitSequence), 24 * 64));
            for (uint32_t i = 0; i < 64; ++i)
                list[i] = {s_random(), uint32_t(s_random()), uint32_t(s_random()), uint32_t(1 + draw(draw(8) ? 3 : 9)),
                           0};
            put<uint32_t>(vrez_host.second, kVrezOverrideCount, uint32_t(draw(3) ? draw(20) : s_random()));
            scribble(vrez_host.second + kVrezOverrideList, 24 * kVrezOverrideEntries);
            scribble(vrez_host.hwconfig + vrez_pt::kLevelCount, 0x740 - vrez_pt::kLevelCount);
            put<uint32_t>(vrez_host.runtime, kVrezPatchCount, uint32_t(draw(2) ? draw(300) : s_random()));
            scribble(vrez_host.runtime + kVrezPatchList, 32 * 8);
            put<uint64_t>(vrez_host.second, kVrezSources, address());
            put<uint32_t>(vrez_host.second, kVrezSourceCount, uint32_t(draw(2) ? draw(20) : s_random()));
            put<uint64_t>(vrez_host.second, kVrezConfigurations, address());
            put<uint64_t>(vrez_host.second, kVrezBaselines, address());
            put<uint32_t>(vrez_host.second, kVrezBaselineCount, uint32_t(s_random()));
            put<uint64_t>(vrez_host.runtime, 568, address());
            put<uint32_t>(vrez_host.runtime, 576, uint32_t(draw(2) ? draw(0x1000) : s_random()));
            put<uint32_t>(vrez_host.second, 0x74, uint32_t(s_random()));
            vrezInitSequenceRun(vrez_variant_a);
            vrezPowerTablesFetch();
            vrezPowerUpRegisterSetup();
            vrezPerfCountersInit();
            vrezSamplerCollect(uint32_t(draw(4)), 1, 3, 0, 0, 0, nullptr);
            vrezKickSampleCollect(2, uint32_t(draw(4)), 0, 0, 0, nullptr);
            done = true;
        },
        200000);
    EXPECT_TRUE(done);
    EXPECT_LE(vrezPowerTables.states, vrez_pt::kMaxStates);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PowerHostInputFuzz, ::testing::Range(0, seeds()));

}  // namespace
