// Host input fuzzing: a seeded host scribbles over the init block, the
// first region's pointers and counters, the configuration block and the
// rings' indices and entries, then sends endpoint-33 words of the known
// types with random payloads. Whatever the input, the firmware either
// refuses with one of its own stops or goes on; it never faults.
// ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <random>

#include "grafel_fixture.h"
#include "host_regions.h"

namespace {

using namespace grafel_test;

int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 12;
}

class GrafelFuzz : public Fixture, public ::testing::WithParamInterface<int> {
protected:
    std::mt19937_64 random_{uint64_t(GetParam())};
    uint64_t draw(uint64_t below) { return random_() % below; }
    void scribble() {
        const HostRegion& r = kHostRegions[draw(std::size(kHostRegions))];
        uint8_t bytes[16];
        for (uint8_t& b : bytes) b = uint8_t(draw(3) ? draw(4) : random_());
        uint64_t at = r.offset + draw(r.bytes);
        uint64_t n = std::min<uint64_t>(sizeof bytes, r.offset + r.bytes - at);
        dram().write(gh::phys(at), bytes, n);
    }
    void expect_allowed_stop() {
        std::string m = h.halt_message();
        bool allowed = false;
        for (const char* s : kHostInputStops) allowed |= m.find(s) != std::string::npos;
        EXPECT_TRUE(allowed) << "seed " << GetParam() << ": " << m;
    }
};

TEST_P(GrafelFuzz, HostInputNeverFaultsTheFirmware) {
    boot();
    for (int i = 0; i < 6; ++i) scribble();
    init(draw(4) ? gh::init_message(gh::kInitBlock) : (0x81ull << 48 | draw(1ull << 44)));
    for (int i = 0; i < 40 && !h.halted(); ++i) {
        scribble();
        uint32_t type = 3 + uint32_t(draw(3));
        send(uint64_t(type) << 48 | (draw(2) ? draw(4) : random_() & ((1ull << 44) - 1)), 300);
    }
    if (h.halted()) expect_allowed_stop();
}

INSTANTIATE_TEST_SUITE_P(Seeds, GrafelFuzz, ::testing::Range(1, 1 + seeds()));

}  // namespace
