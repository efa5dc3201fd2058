// Random command buffers into the register-DMA engine model: whatever they
// hold, every write it performs lands inside the register space, a command
// either completes or sets an error bit (never both), and nothing is read
// outside DRAM (the sanitizer build checks every access). ZIV_FUZZ_SEEDS=N
// runs N seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "sim/devices/glazon_display_regs.h"

namespace {

constexpr uint64_t kBase = 0x230000000ull;
constexpr uint64_t kEngine = sim::GlazonDisplayRegisters::kRegisterDmaOffset;
constexpr uint64_t kBuffer = 0xF000;  // near DRAM's end, so reads run off it

int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 300;
}

// A plausible packet now and then, so that parses go deep.
uint32_t random_word(std::mt19937& g) {
    switch (g() % 6) {
        case 0: return (g() % 16) << 18 | (g() & 0x3FFFC) | (g() & 1) | (g() % 4) << 30;  // direct
        case 1: return 0x0002C007 | (g() & 0xFFFC0000);                                   // register value
        case 2: return (g() % 32) << 4 | 3 | (g() % 2) << 28;                             // jump
        case 3: return g() % 64;
        default: return uint32_t(g());
    }
}

TEST(RegisterDmaFuzz, CommandsCompleteOrFailAndWriteOnlyTheSpace) {
    std::mt19937 g(7);
    sim::Dram dram(1 << 16);
    for (int seed = 0; seed < seeds(); ++seed) {
        sim::Clock clock(24000000);
        sim::GlazonDisplayRegisters regs(clock, dram, kBase, nullptr, nullptr);
        std::vector<uint32_t> words(1 + g() % 64);
        for (auto& w : words) w = random_word(g);
        uint64_t room = (dram.size() - kBuffer) / 4;
        std::memcpy(dram.host(kBuffer, 4 * words.size()), words.data(), 4 * words.size());
        for (uint32_t i = 0; i < 8; ++i) regs.write(kEngine + 0x24 + 4 * i, 4, uint32_t(g()) & 0xFFFFC000);
        uint32_t length = g() % 2 ? uint32_t(words.size()) : uint32_t(g() % (room + 8));
        regs.write(kEngine + 0x50, 4, g() % 8 == 0 ? 1 : 0);
        regs.write(kEngine + 0x4C, 4, uint32_t(kBuffer));
        regs.write(kEngine + 0x54, 4, (length << 8 & 0x3FFFFF00) | 0x11);
        uint32_t status = regs.engine().read(0x04);
        bool done = status & 1, failed = status & 0x12;
        EXPECT_NE(done, failed) << "seed " << seed << " status " << status;
        EXPECT_EQ(regs.engine().counter(), done ? 1u : 0u) << seed;
        for (auto [offset, value] : regs.engine().performed())
            EXPECT_LT(offset, sim::GlazonDisplayRegisters::kSpaceBytes) << seed;
    }
}

}  // namespace
