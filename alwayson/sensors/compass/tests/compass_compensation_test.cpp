// The compass compensations: the properties that install them (their
// lengths and states) and the order in which they apply.
#include "alwayson/sensors/compass/compass_compensation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t set(CompassCompensation& c, uint32_t id, std::vector<int32_t> words, uint64_t length = ~0ull) {
    uint32_t status = 0;
    EXPECT_TRUE(c.set(id, words.data(), length == ~0ull ? 4 * words.size() : length, &status)) << id;
    return status;
}

uint32_t set64(CompassCompensation& c, uint32_t id, int64_t v) {
    uint32_t status = 0;
    EXPECT_TRUE(c.set(id, &v, 8, &status));
    return status;
}

TEST(CompassCompensation, PropertiesCheckTheirLengthsAndStates) {
    CompassCompensation c;
    uint8_t out[64];
    uint64_t length = sizeof out;
    uint32_t status = 0;
    EXPECT_TRUE(c.get(213, out, &length, &status));
    EXPECT_EQ(status, 0xE00002C7u);  // the level belongs to charger version 2
    EXPECT_EQ(set64(c, 213, 1 << 16), 0xE00002C7u);
    EXPECT_EQ(set(c, 212, {2}, 1), 0u);
    EXPECT_EQ(set64(c, 213, 3 << 16), 0u);
    length = 8;
    ASSERT_TRUE(c.get(213, out, &length, &status));
    int64_t level;
    memcpy(&level, out, 8);
    EXPECT_EQ(level, 3 << 16);

    struct Case {
        uint32_t id;
        std::vector<int32_t> words;
        uint64_t length;
        uint32_t status;
    };
    const Case cases[] = {
        {214, {0, 1, 2}, 12, 0xE00002C2},
        {217, {1, 1, 2, 3, 4, 5}, 24, 0xE00002C2},  // model 1 needs exactly 28
        {217, {2, 1, 2, 3}, 16, 0xE00002C2},        // no such model
        {217, {1, 1, 2, 3, 4, 5, 6}, 28, 0},
        {221, std::vector<int32_t>(9, 0), 36, 0xE00002C2},
        {223, {1}, 1, 0},
        {221, std::vector<int32_t>(10, 0), 40, 0xE00002D5},  // locked
        {219, {0}, 1, 0xE00002D5},
        {223, {0}, 1, 0},
        {219, {1}, 1, 0},
        {225, {0}, 4, 0xE00002C2},
    };
    for (const Case& k : cases) EXPECT_EQ(set(c, k.id, k.words, k.length), k.status) << k.id;
    length = 35;
    EXPECT_TRUE(c.get(221, out, &length, &status));
    EXPECT_EQ(status, 0xE00002C2u);
    EXPECT_EQ(length, 35u);
    uint32_t ignored = 0;
    EXPECT_FALSE(c.set(215, out, 12, &ignored));  // the class's own
    EXPECT_FALSE(c.get(211, out, &length, &ignored));
}

TEST(CompassCompensation, TheCompensationsApplyInOrder) {
    CompassCompensation c;
    set(c, 212, {2}, 1);
    set64(c, 213, 2 << 16);           // level 2
    set(c, 214, {0, 1 << 16, 0, 0});  // x -= 2 x 1
    set(c, 217, {1, 0, 1 << 16, 0, 0, 0, 5 << 16}, 28);
    set64(c, 218, -(1 << 16));        // y += -1 x 1 (the negative coefficients)
    set(c, 224, {1, 0, 0, 256});      // 1.0 per degree above 25
    set64(c, 225, 35ll << 16);        // z -= 10
    set(c, 226, {1, 128, 0, 0});      // 0.5 per degree of the chip
    set(c, 227, {1, 0, 0, 3 << 16});  // z -= 3
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float b[3] = {10, 20, 30};
    c.compensate(b, identity, 320);  // 10 degrees: x -= 5
    EXPECT_FLOAT_EQ(b[0], 3);
    EXPECT_FLOAT_EQ(b[1], 19);
    EXPECT_FLOAT_EQ(b[2], 17);

    // The cross-axis matrix comes after the charger and before the rest.
    CompassCompensation d;
    set(d, 212, {2}, 1);
    set64(d, 213, 1 << 16);
    set(d, 214, {0, 1 << 16, 0, 0});
    set(d, 227, {1, 1 << 16, 0, 0});
    const float swap[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    float e[3] = {10, 20, 30};
    d.compensate(e, swap, 0);
    EXPECT_FLOAT_EQ(e[0], 19);  // (20) - offset 1
    EXPECT_FLOAT_EQ(e[1], 9);   // (10 - 1)

    // The fixed-point path: the charger's share, then the matrix.
    set(c, 220, {1}, 1);
    set(c, 222, {0, 1 << 16, 0, 0});
    set(c, 219, {1}, 1);
    set(c, 221, {0, 0, 1 << 16, 0, 1 << 16, 0, 0, 0, 0, 1 << 16});
    int32_t v[3] = {10 << 16, 20 << 16, 30 << 16};
    c.fixedPoint(v);
    EXPECT_EQ(v[0], 20 << 16);
    EXPECT_EQ(v[1], 8 << 16);  // 10 - 2 x 1, then swapped
    EXPECT_EQ(v[2], 30 << 16);
    set(c, 219, {0}, 1);  // off: the identity again
    EXPECT_EQ(c.fxMatrix[1], 0);
    EXPECT_EQ(c.fxMatrix[0], 1 << 16);
}

}  // namespace
