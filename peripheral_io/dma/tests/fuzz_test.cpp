// Host input fuzzing: after a platform set-up (valid, or with a random
// device-type table), a seeded host sends
// random message words (to the control, performance and UART endpoints and
// to random indices) and writes random channel configurations and
// descriptors into the segment list. Whatever the input, the firmware
// answers or ends itself through its own abort: it never faults on a wild
// access (a stop with the exception reason), and under the sanitizers it
// never touches host memory out of bounds. ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <random>

#include "dma_fixture.h"

namespace {

using namespace vorio_test;

constexpr uint64_t kExceptionHalt = 3;
constexpr int kMessagesPerSeed = 60;

std::mt19937_64 g_random;

uint32_t draw(uint32_t below) { return static_cast<uint32_t>(g_random() % below); }

uint8_t any_endpoint() {
    static const uint8_t kKnown[] = {0, 3, kTxEndpoint, kRxEndpoint};
    return draw(4) ? kKnown[draw(4)] : static_cast<uint8_t>(draw(256));
}

// Mostly small values (units, sizes, tags the firmware may take), now and
// then anything.
uint32_t any_value() { return draw(3) ? draw(kSegmentUnits + 16) : static_cast<uint32_t>(g_random()); }

void scribble_segment_list() {
    uint8_t unit[72];
    for (uint8_t& b : unit) b = static_cast<uint8_t>(g_random());
    host_put(kSegmentPa + 12ull * draw(kSegmentUnits), unit, sizeof unit);
}

void fuzz_body() {
    start_vorio();
    // Every other seed: a device-type table of random port counts and
    // offsets (channels past 63 included) over the valid shim-block table.
    if (g_random() & 1) {
        set_up_platform(draw(9), draw(72), draw(2) ? draw(6) : 0);
    } else {
        set_up_platform();
    }
    for (int i = 0; i < kMessagesPerSeed; ++i) {
        if (draw(4) == 0) scribble_segment_list();
        uint8_t type = draw(4) ? static_cast<uint8_t>(1 + draw(16)) : static_cast<uint8_t>(draw(256));
        host_send(
            word(any_endpoint(), static_cast<uint8_t>(draw(40)), type, static_cast<uint8_t>(draw(64)), any_value()));
    }
}

int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 12;
}

class VorioFuzz : public DmaFixture, public ::testing::WithParamInterface<int> {};

TEST_P(VorioFuzz, RandomHostInputNeverFaultsTheFirmware) {
    g_random.seed(GetParam());
    h.run_as_thread(fuzz_body, kRunUs, 30);
    EXPECT_FALSE(g_replies.empty());
    if (h.halted()) {
        EXPECT_NE(h.halt_reason(), kExceptionHalt) << h.halt_message();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, VorioFuzz, ::testing::Range(1, seeds() + 1));

}  // namespace
