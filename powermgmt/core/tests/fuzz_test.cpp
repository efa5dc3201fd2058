// Host input fuzzing: a seeded host sends random endpoint-32 words (every
// type, random subtypes and payloads, init messages with wild addresses)
// and scribbles over pm_buffer: the host base table, the property
// directory, the sampler programs and the telemetry intervals. Whatever the
// input, the firmware never stops. ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <random>

#include "zura_fixture.h"

namespace {

using namespace zura_test;

constexpr int kMessagesPerSeed = 80;

std::mt19937_64 g_random;

uint64_t draw(uint64_t below) { return g_random() % below; }

// Regions of pm_buffer the firmware reads: (offset, bytes).
struct Region {
    uint32_t offset, bytes;
};
constexpr Region kRegions[] = {
    {0xE000, 1024},    // host base table
    {0x0000, 0x2000},  // property directory
    {0x8000, 2080},    // sampler programs
    {0x6690, 16},      // telemetry intervals
};

int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 12;
}

class ZuraFuzz : public Fixture, public ::testing::WithParamInterface<int> {
protected:
    void scribble() {
        const Region& r = kRegions[draw(4)];
        uint8_t bytes[64];
        for (uint8_t& b : bytes) b = uint8_t(draw(4) ? draw(4) : g_random());
        uint32_t at = r.offset + uint32_t(draw(r.bytes));
        uint32_t n = uint32_t(std::min<uint64_t>(sizeof bytes, r.offset + r.bytes - at));
        put(kBufferPa + at, bytes, n);
    }
    // Mostly meaningful words of a random type, now and then anything.
    uint64_t any_word() {
        if (draw(8) == 0) return g_random();
        uint64_t payload = draw(3) ? draw(1ull << (8 * (1 + draw(6)))) : g_random();
        return word(uint32_t(draw(16)), uint32_t(draw(3) ? draw(8) : draw(16)), payload);
    }
};

// Features on top of the configuration as built: the DOCK and TGPH
// channels (mapped through the host base table), the sampler, telemetry.
uint32_t g_dock, g_tgph, g_smpl, g_pmut;
void random_features() {
    _zura_patch_DOCK.value = g_dock;
    _zura_patch_TGPH.value = g_tgph;
    _zura_patch_SMPL.value = g_smpl;
    _zura_patch_PMUT.value = g_pmut;
}

TEST_P(ZuraFuzz, RandomHostInputNeverStopsTheFirmware) {
    g_random.seed(GetParam());
    g_features.as_built = true;
    const uint32_t kTgph[] = {0, 3, 4, 7};
    g_dock = uint32_t(draw(6));
    g_tgph = kTgph[draw(4)];
    g_smpl = uint32_t(draw(2));
    g_pmut = uint32_t(draw(2));
    g_before_main = random_features;
    // Host base table entries of the auxiliary channels: some right, some
    // anywhere.
    for (uint32_t i = 1; i <= 4; ++i) {
        uint64_t base = draw(2) ? 0x215000000ull + 0x100 * (i - 1) : g_random() >> draw(64);
        put(kBufferPa + 0xE000 + 8 * i, &base, sizeof base);
    }
    boot();
    if (draw(4)) init(draw(8) ? kBufferPa : g_random());
    for (int i = 0; i < kMessagesPerSeed && !h.halted(); ++i) {
        if (draw(3) == 0) scribble();
        host.send(kZuraEndpoint, any_word());
        h.run_for(draw(4) ? 50 : 2000);
    }
    h.run_for(20000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_FALSE(host.received.empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ZuraFuzz, ::testing::Range(1, seeds() + 1));

}  // namespace
