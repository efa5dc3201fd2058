// Seeded random TDs, as a host's program could hold them: a parse answers
// 1 exactly when every block lies inside the TD and the register image,
// writes what the blocks say when it does and nothing when it refuses, and
// never touches memory past the register image.
#include <cstdlib>
#include <cstring>
#include <random>

#include "engine_fixture.h"
#include "neural/drivers/td_drv.h"

namespace neuvar_test {
namespace {

uint64_t seeds() {
    const char* env = std::getenv("ZIV_STRESS_SEEDS");
    return env ? std::strtoull(env, nullptr, 10) : 20;
}

constexpr uint32_t kFill = 0x5A5A5A5Au;
constexpr uint64_t kGuard = kRegsImage + sizeof(VEKTRegs_t);  // words just past the image
constexpr uint32_t kGuardWords = 64;

struct Block {
    uint32_t header;
    uint32_t pos;  // byte position in the TD
};

// What the TD's walk sees, written independently of the driver.
bool referenceAccepts(const std::vector<uint8_t>& td, std::vector<Block>& blocks) {
    bool tde = td.size() >= 28 && (td[27] & 1);
    size_t pos = tde ? 44 : 40;
    while (pos < td.size()) {
        if (td.size() - pos < 4) return false;
        uint32_t h;
        memcpy(&h, &td[pos], 4);
        const uint64_t n = (h >> 26) + 1;
        if (4 * n > td.size() - pos - 4) return false;
        if (((h & 0x03FFFFFF) >> 2) + n > kVektRegWords) return false;
        blocks.push_back({h, static_cast<uint32_t>(pos)});
        pos += 4 * (n + 1);
    }
    return true;
}

std::vector<uint8_t> randomTd(std::mt19937_64& rng) {
    std::vector<uint32_t> w(10, 0);
    w[0] = static_cast<uint32_t>(rng());
    if (rng() % 2) {
        w[6] |= 1u << 24;
        w.push_back(static_cast<uint32_t>(rng()));
    }
    const int blocks = static_cast<int>(rng() % 5);
    for (int b = 0; b < blocks; ++b) {
        const uint32_t n = 1 + static_cast<uint32_t>(rng() % 64);
        uint32_t addr = static_cast<uint32_t>(rng() % 0x300000);
        if (rng() % 3 == 0) addr = 0x300000 - 4 * static_cast<uint32_t>(rng() % 80);  // near the image's end
        if (rng() % 8 == 0) addr = static_cast<uint32_t>(rng());                      // anywhere in 26 bits
        w.push_back(((n - 1) << 26) | (addr & 0x03FFFFFF));
        for (uint32_t i = 0; i < n; ++i) w.push_back(static_cast<uint32_t>(rng()));
    }
    std::vector<uint8_t> td(w.size() * 4);
    memcpy(td.data(), w.data(), td.size());
    if (rng() % 3 == 0 && td.size() > 44) td.resize(td.size() - 1 - rng() % 8);  // cut short
    return td;
}

TEST(TdFuzz, RandomTdsParseExactlyWhenEveryBlockFits) {
    Engine e;
    uint32_t mismatches = 0, wrongValues = 0, writesOnRefusal = 0, guardHits = 0, accepted = 0, refused = 0;
    e.run(
        [&] {
            auto* regs = reinterpret_cast<VEKTRegs_t*>(kRegsImage);
            auto* guard = reinterpret_cast<uint32_t*>(kGuard);
            for (uint32_t i = 0; i < kGuardWords; ++i) guard[i] = kFill;
            CTrevTDDrv* drv = createCTrevTDDrv("TrevTDDrv", nullptr, reinterpret_cast<void*>(kVektEngineBase));
            drv->DbgLevelSet(0);  // refusals are the common case here
            for (uint64_t seed = 1; seed <= seeds(); ++seed) {
                std::mt19937_64 rng(seed);
                for (int round = 0; round < 50; ++round) {
                    const std::vector<uint8_t> td = randomTd(rng);
                    std::vector<Block> blocks;
                    const bool expect = referenceAccepts(td, blocks);
                    // Every register a block names holds the fill before the parse.
                    std::vector<Block> named = blocks;
                    for (const Block& b : named)
                        for (uint32_t i = 0; i < (b.header >> 26) + 1; ++i)
                            regs->regs[((b.header & 0x03FFFFFF) >> 2) + i] = kFill;
                    memcpy(reinterpret_cast<void*>(kShared), td.data(), td.size());
                    vekt_TD_HEADER_t header;
                    const uint32_t r = drv->ParseTD(reinterpret_cast<void*>(kShared), td.size(), regs, &header, false);
                    if ((r == 1) != expect) ++mismatches;
                    (r ? accepted : refused)++;
                    for (const Block& b : named) {
                        for (uint32_t i = 0; i < (b.header >> 26) + 1; ++i) {
                            uint32_t v;
                            memcpy(&v, &td[b.pos + 4 + 4 * i], 4);
                            const uint32_t got = regs->regs[((b.header & 0x03FFFFFF) >> 2) + i];
                            // A later block may overwrite an earlier one: compare with the last writer.
                            bool later = false;
                            const uint32_t idx = ((b.header & 0x03FFFFFF) >> 2) + i;
                            for (const Block& c : named) {
                                if (c.pos <= b.pos) continue;
                                const uint32_t ci = (c.header & 0x03FFFFFF) >> 2;
                                later |= idx >= ci && idx < ci + (c.header >> 26) + 1;
                            }
                            if (later) continue;
                            if (r && got != v) ++wrongValues;
                            if (!r && got != kFill) ++writesOnRefusal;
                        }
                    }
                    for (uint32_t i = 0; i < kGuardWords; ++i) guardHits += guard[i] != kFill;
                }
            }
            delete drv;
        },
        20000000);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(wrongValues, 0u);
    EXPECT_EQ(writesOnRefusal, 0u);
    EXPECT_EQ(guardHits, 0u);
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace neuvar_test
