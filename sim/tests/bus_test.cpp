// The register bus: an access reaches the range with the highest base at or
// below it (a block may be mapped inside a larger window) and must fit in
// it, whatever the bus remembers of earlier accesses; a remap is seen at
// once.
#include <gtest/gtest.h>

#include "sim/core/bus.h"

namespace {

// Answers its tag, so a test sees which device an access reached.
class Tagged : public sim::MmioDevice {
public:
    explicit Tagged(uint64_t tag) : tag_(tag) {}
    uint64_t read(uint64_t offset, unsigned) override { return tag_ << 16 | offset; }
    void write(uint64_t, unsigned, uint64_t) override {}

private:
    uint64_t tag_;
};

TEST(Bus, AnAccessReachesTheInnermostRangeAfterAccessesToTheOuterOne) {
    Tagged window(1), block(2), other(3);
    sim::Bus bus;
    bus.map(0x10000, 0x10000, &window);
    bus.map(0x12000, 0x100, &block);
    struct Case {
        uint64_t pa;
        bool reached;
        uint64_t value;
    } cases[] = {
        {0x10004, true, 1 << 16 | 0x4},     // the window, remembered
        {0x12004, true, 2 << 16 | 0x4},     // the block inside it, not the window
        {0x11ffc, true, 1 << 16 | 0x1ffc},  // the window just below the block
        {0x12100, false, 0},                // past the block: the block's base is the nearest
        {0x120fe, false, 0},                // a word across the block's end
        {0x20000, false, 0},                // past the window
    };
    for (int pass = 0; pass < 2; ++pass) {  // the second pass finds them remembered
        for (const Case& c : cases) {
            uint64_t v = 0;
            EXPECT_EQ(bus.read(c.pa, 4, &v), c.reached) << std::hex << c.pa;
            if (c.reached) {
                EXPECT_EQ(v, c.value) << std::hex << c.pa;
            }
        }
    }
    bus.unmap(&block);
    bus.map(0x12000, 0x100, &other);
    uint64_t v = 0;
    ASSERT_TRUE(bus.read(0x12004, 4, &v));
    EXPECT_EQ(v, 3u << 16 | 0x4);
    bus.unmap(&window);
    EXPECT_FALSE(bus.read(0x10004, 4, &v));
}

// Registers of three blocks whose addresses pick the same remembered set
// (two ways): in any order, each access reaches its own block, and a block
// mapped over one that was remembered is seen at once.
TEST(Bus, BlocksSharingARememberedSetEachAnswerTheirOwnAccesses) {
    Tagged a(1), b(2), c(3), d(4);
    sim::Bus bus;
    bus.map(0x24a401000, 0x100, &a);
    bus.map(0x24a400800, 0x100, &b);
    bus.map(0x24a404800, 0x100, &c);
    const uint64_t pa[] = {0x24a401000, 0x24a40080c, 0x24a404810};
    const uint64_t want[] = {1u << 16, 2u << 16 | 0xc, 3u << 16 | 0x10};
    const int order[] = {0, 1, 0, 1, 2, 0, 2, 1, 1, 2, 2, 0};
    for (int i : order) {
        uint64_t v = 0;
        ASSERT_TRUE(bus.read(pa[i], 4, &v)) << std::hex << pa[i];
        EXPECT_EQ(v, want[i]) << std::hex << pa[i];
    }
    bus.map(0x24a400800, 0x100, &d);
    uint64_t v = 0;
    ASSERT_TRUE(bus.read(pa[1], 4, &v));
    EXPECT_EQ(v, 4u << 16 | 0xc);
    EXPECT_FALSE(bus.read(0x24a400900, 4, &v));
}

}  // namespace
