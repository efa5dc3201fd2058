// A statistics unit's header from its configuration registers.
#include <string.h>

#include <vector>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

// Base of the unit under test. Header adds it to each register offset, so the lists below hold
// offsets within one unit.
constexpr uint32_t kUnit = CISPFEStatsDrvRidez::kUnit1;
// Packs x into the low half and y into the high half, as the corner registers hold them. The
// header packs sizes the other way, width in the high half.
uint32_t Corner(uint32_t x, uint32_t y) { return x | y << 16; }

struct Reg {
    uint32_t offset, value;
};

// The header of unit 1 with these registers, over a record of 0xEE bytes
// (the AF update alone when `afOnly`), from `start` when given.
std::vector<uint8_t> Header(const std::vector<Reg>& regs, bool afOnly = false, const std::vector<uint8_t>& start = {}) {
    Engine e;
    // The 0xEE fill tells a field that was written as 0 from one that was never written.
    std::vector<uint8_t> h = start.empty() ? std::vector<uint8_t>(CISPFEStatsDrvRidez::kStatsHeaderBytes, 0xEE) : start;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPFEStatsDrvRidez unit("St", nullptr, img, kUnit);
            for (const Reg& r : regs) img->WriteRawReg(0, kUnit + r.offset, r.value);
            if (afOnly) unit.StatsAFHdrUpdate(h.data());
            else unit.StatsHdrGet(h.data());
        }
        // Deleted only after the inner block has ended, so the unit built on this image is
        // destroyed first.
        delete img;
    });
    EXPECT_TRUE(e.ready);
    return h;
}

uint32_t U32(const std::vector<uint8_t>& h, uint32_t at) {
    uint32_t v;
    memcpy(&v, &h[at], 4);
    return v;
}
uint16_t U16(const std::vector<uint8_t>& h, uint32_t at) {
    uint16_t v;
    memcpy(&v, &h[at], 2);
    return v;
}

TEST(StatsHeader, WindowsGiveSizesAndFlagsOnlyWhenEnabledAndTheMasksFromTheirControlBits) {
    // Window registers are 4 bytes apart, so + 8 is window 2 and + 20 is window 5. Bit 31 of a
    // control word enables its window; lower bits feed the masks.
    const std::vector<uint8_t> h = Header({
        {0x20414 + 8, 0xC0000000u},
        {0x20434 + 8, Corner(8, 4)},
        {0x20454 + 8, Corner(648, 484)},  // AE 2 on, large
        {0x20414 + 12, 0x40000000u},
        {0x20434 + 12, Corner(0, 0)},
        {0x20454 + 12, Corner(64, 64)},  // AE 3 off
        {0x20490 + 20, 0x88000000u},
        {0x204D0 + 20, Corner(16, 32)},
        {0x20510 + 20, Corner(116, 82)},  // AF 5
        {0x20490 + 24, 0x02000000u},
        {0x204D0 + 24, Corner(1, 1)},
        {0x20510 + 24, Corner(9, 9)},  // AF 6 off
        {0x20478, Corner(0, 0)},
        {0x2047C, Corner(2048, 1024)},
        {0x20480, 48 | 64u << 16},
        {0x20484, 3},
        {0x20488, Corner(0, 10)},
        {0x2048C, Corner(640, 110)},
        {0x20188, 1},
        {0x20774, 0},
        {0x207C8, 1},
    });
    // 648 - 8 = 640 wide and 484 - 4 = 480 high.
    EXPECT_EQ(U32(h, 0x04 + 8), 640u << 16 | 480u);
    EXPECT_EQ(U32(h, 0x24 + 8), 640u << 16 | 480u);
    EXPECT_EQ(h[0x84 + 2], 1u);
    EXPECT_EQ(h[0x8C + 2], 1u);
    // A disabled window: size and flags 0 whatever its rectangle holds;
    // its bit 30 counts all the same.
    EXPECT_EQ(U32(h, 0x04 + 12), 0u);
    EXPECT_EQ(U32(h, 0x24 + 12), 0u);
    EXPECT_EQ(h[0x84 + 3], 0u);
    // Bits 2 and 3, because both AE control words carry bit 30: 1 << 2 | 1 << 3 = 0xC.
    EXPECT_EQ(U16(h, 0x108), 0x000Cu);
    EXPECT_EQ(U32(h, 0x44 + 20), 100u << 16 | 50u);
    EXPECT_EQ(U32(h, 0x3F04 + 20), 16u);
    EXPECT_EQ(U32(h, 0x3F44 + 20), 32u);
    EXPECT_EQ(h[0x94 + 5], 1u);
    EXPECT_EQ(U32(h, 0x44 + 24), 0u);
    EXPECT_EQ(U32(h, 0x3F04 + 24), 0u);
    // The three AF masks follow control bits 24, 25 and 27. No window here sets bit 24; AF 6 sets
    // bit 25 though it is off, and AF 5 sets bit 27.
    EXPECT_EQ(U16(h, 0x10A), 0u);
    EXPECT_EQ(U16(h, 0x10C), 1u << 6);
    EXPECT_EQ(U16(h, 0x10E), 1u << 5);
    EXPECT_EQ(h[0xA4], 1u);
    EXPECT_EQ(h[0xA5], 1u);
    EXPECT_EQ(h[0xA6], 1u);
    // 2048 x 1024 at 48 x 64: 43 tiles across, 16 down.
    EXPECT_EQ(U16(h, 0xBC), 2048u);
    EXPECT_EQ(U16(h, 0xBE), 1024u);
    // 2048 / 48 is 42.67, so a partial tile counts as a whole one; 1024 / 64 is exactly 16.
    EXPECT_EQ(U16(h, 0xC0), 43u);
    EXPECT_EQ(U16(h, 0xC2), 16u);
    EXPECT_EQ(U16(h, 0xA8), 1u);
    // The height of the second rectangle, 110 - 10; its width, 640 - 0, goes to 0x4014.
    EXPECT_EQ(U16(h, 0xAA), 100u);
    EXPECT_EQ(U16(h, 0x4012), 1u);
    EXPECT_EQ(U16(h, 0x4014), 640u);
    EXPECT_EQ(U16(h, 0xAC), 1u);
    EXPECT_EQ(U16(h, 0xAE), 0u);
    EXPECT_EQ(U16(h, 0x4018), 1u);
    EXPECT_EQ(U32(h, 0xB0), 0u);
    EXPECT_EQ(U16(h, 0xB4), 0u);
    EXPECT_EQ(U32(h, 0xB8), 0u);
    // Everything else is left alone.
    for (uint32_t at : {0x00u, 0x200u, 0xA7u, 0xC4u, 0x110u, 0x21Cu, 0x3F00u, 0x4016u, 0x401Au, 0x4067u})
        EXPECT_EQ(h[at], 0xEEu) << at;
}

TEST(StatsHeader, AZeroTileIntervalGivesNoTilesAndNoWindowLeavesTheFlagsClear) {
    const std::vector<uint8_t> h = Header({{0x20478, Corner(0, 0)}, {0x2047C, Corner(640, 480)}, {0x20480, 0}});
    // The rectangle's size is still reported; only the tile counts, which need the interval as
    // divisor, become 0.
    EXPECT_EQ(U16(h, 0xBC), 640u);
    EXPECT_EQ(U16(h, 0xC0), 0u);
    EXPECT_EQ(U16(h, 0xC2), 0u);
    EXPECT_EQ(h[0xA4], 0u);
    EXPECT_EQ(h[0xA5], 0u);
    EXPECT_EQ(h[0xA6], 0u);
}

TEST(StatsHeader, TheAfUpdateRewritesOnlyTheAfPartAndNeverClearsItsFlag) {
    std::vector<uint8_t> start(CISPFEStatsDrvRidez::kStatsHeaderBytes, 0xEE);
    start[0xA5] = 1;
    // Bit 24 without bit 31: window 0 is off, so its size and flag become 0, yet its mask bit is
    // set.
    const std::vector<uint8_t> h = Header({{0x20490, 0x01000000u}}, true, start);
    EXPECT_EQ(h[0xA5], 1u);  // no AF window is valid, the flag stays
    EXPECT_EQ(U16(h, 0x10A), 1u);
    EXPECT_EQ(U32(h, 0x44), 0u);
    EXPECT_EQ(h[0x94], 0u);
    EXPECT_EQ(U32(h, 0x04), 0xEEEEEEEEu);  // AE sizes untouched
    EXPECT_EQ(U16(h, 0xC0), 0xEEEEu);
    EXPECT_EQ(h[0xA4], 0xEEu);
}

}  // namespace
}  // namespace camtest
