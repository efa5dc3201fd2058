// The registration blocks' model: the key detector finds a square's corners
// and honours its floor and region limits; NCC places a template moved by a
// known shift, refines a half-pixel move, and gives zero words for windows
// it cannot read.
#include "sim/devices/isp_registration_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

namespace sim {
namespace {

using B = IspRegistrationBlocks;
// An image fills 120 x 320 = 38400 bytes, far less than the 0x80000 between these addresses, so
// neither image can run into the other or into the result list, and all three lie within the rig's
// 4 MiB of DRAM.
constexpr uint64_t kImageA = 0x100000, kImageB = 0x180000, kList = 0x200000;
// The stride is 160 x 2 bytes with no padding, so a row wider than kW would spill into the next
// one.
constexpr uint32_t kW = 160, kH = 120, kStride = 320;  // 16-bit codes

// The blocks work on the rig's own memory, registers and tables, so those members must stay
// declared ahead of blocks: members are built in declaration order. Tests fill the images first,
// then the registers, then call run().
struct Rig {
    Dram dram{4u << 20};
    RegisterFile isp;
    IspTablePorts ports;
    B blocks{dram, isp, ports};

    void image(uint64_t at, uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& f) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint16_t v = static_cast<uint16_t>(f(x, y));
                dram.write(at + uint64_t{y} * kStride + 2 * x, &v, 2);
            }
    }
    // Programs a complete key run on image A, so calling it again also undoes a register a test
    // has spoiled. The grids stay inside the 160x120 image: 5 + 5 x 30 = 155 columns, and 4 x 30
    // or 5 x 24 = 120 rows. All 25 regions get the same limit.
    void key_registers(uint32_t floor, uint32_t limit) {
        const uint64_t k = B::kKeyBlock, d = B::kKeyImageDma, l = B::kKeyListDma;
        isp.poke(k + 0x00, kW | kH << 16);
        isp.poke(k + 0x124, 5 | 0u << 16);
        isp.poke(k + 0x128, 30 | 30u << 16);
        isp.poke(k + 0x12C, 5 | 4u << 8);
        isp.poke(k + 0x3C, 5 | 0u << 16);
        isp.poke(k + 0x40, 30 | 24u << 16);
        for (uint32_t i = 0; i < 25; ++i) isp.poke(k + 0x44 + 4 * i, limit);
        isp.poke(k + 0x118, 10000);
        isp.poke(k + 0x11C, floor);
        isp.poke(d + 0, 1);
        isp.poke(d + 12, 2 | 1u << 8);
        isp.poke(d + 16, static_cast<uint32_t>(kImageA));
        isp.poke(d + 20, kStride);
        isp.poke(d + 28, kW | kH << 16);
        isp.poke(l + 0, 1);
        isp.poke(l + 16, static_cast<uint32_t>(kList));
        isp.poke(l + 20, 64);
    }
    // Unpacks x from a key word's low 11 bits and y from the next 11, ignoring the rest; (50, 40)
    // is 50 + 2048 x 40 in those bits. The set drops duplicates, so its size counts distinct
    // positions.
    std::set<std::pair<uint32_t, uint32_t>> keys() {
        std::set<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < blocks.last_keys().keys; ++i) {
            uint32_t w = 0;
            dram.read(kList + 4 * i, &w, 4);
            out.insert({w & 0x7FF, w >> 11 & 0x7FF});
        }
        return out;
    }
    // Width and height go in two separate words here, while the key detector's image DMA takes
    // them packed into one.
    void kind2(uint64_t block, uint64_t at) {
        isp.poke(block + 0, 1);
        isp.poke(block + 12, 2 | 1u << 8);
        isp.poke(block + 16, static_cast<uint32_t>(at));
        isp.poke(block + 20, kStride);
        isp.poke(block + 32, kW);
        isp.poke(block + 36, kH);
    }
    // Entries are stored straight into the table that owns the port, and their count goes in the
    // register just before it. A port that no table owns would get only the count.
    void table(uint64_t port, const std::vector<uint32_t>& entries) {
        for (unsigned t = 0; t < IspTablePorts::kTables; ++t)
            if (ports.port(t) == port)
                for (uint32_t i = 0; i < entries.size(); ++i) ports.set_entry(0, t, 0, i, entries[i]);
        isp.poke(port - 4, static_cast<uint32_t>(entries.size()));
    }
    // Entry j of small and entry j of large describe the same point, so both lists need equal
    // lengths; the output size, two words a point, comes from small alone. Entries are a window's
    // top-left corner as x + 8192 * y. The template is 17 pixels wide and the search window 37,
    // which leaves 20 pixels of travel, 10 either side of the centre.
    void ncc_registers(const std::vector<uint32_t>& small, const std::vector<uint32_t>& large) {
        kind2(B::kNccImageA, kImageA);
        kind2(B::kNccImageB, kImageB);
        isp.poke(B::kNccBlock + 0x3C, 17u << 16 | 37);
        isp.poke(B::kNccOutDma + 0, 1);
        isp.poke(B::kNccOutDma + 16, static_cast<uint32_t>(kList));
        isp.poke(B::kNccOutDma + 20, 2 * static_cast<uint32_t>(small.size()));
        table(B::kTable1Port, small);
        table(B::kTable2Port, large);
    }
    // The first word holds the place found, x in the high half and y in the low half, in half
    // pixels from the search window's corner; the second carries the score.
    std::pair<uint32_t, uint32_t> result(uint32_t j) {
        uint32_t w[2] = {};
        dram.read(kList + 8 * j, w, 8);
        return {w[0], w[1]};
    }
};

// Its corners lie inside the grid's cells, clear of their edges.
uint32_t square(uint32_t x, uint32_t y) { return x >= 50 && x < 100 && y >= 40 && y < 75 ? 3000 : 500; }
// Same outline as the square but a step of 200 codes instead of 2500, so only the contrast differs
// between the two scenes.
uint32_t faint(uint32_t x, uint32_t y) { return square(x, y) == 3000 ? 700 : 500; }
uint32_t flat(uint32_t, uint32_t) { return 700; }

// A smooth texture: a hash per 4 x 4 block, blended bilinearly.
double texture(double x, double y) {
    // Coordinates turn negative when a test shifts the texture; casting to unsigned before
    // multiplying keeps the wraparound defined. Values run from 500 to 3499, so they fit the
    // 16-bit codes.
    auto cell = [](int i, int j) {
        uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u;
        h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
        return 500.0 + (h % 3000);
    };
    const double u = x / 4, v = y / 4;
    // floor, not a plain cast: x = -3 gives u = -0.75, cell -1 and weight 0.25, where truncation
    // would give cell 0 and a weight of -0.75.
    const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
    const double a = u - i, b = v - j;
    return (1 - a) * (1 - b) * cell(i, j) + a * (1 - b) * cell(i + 1, j) + (1 - a) * b * cell(i, j + 1) +
           a * b * cell(i + 1, j + 1);
}

TEST(IspRegistrationBlocks, KeysAtTheSquaresCornersInCellOrder) {
    Rig r;
    r.image(kImageA, kW, kH, square);
    r.key_registers(1800, 30);
    std::string line;
    r.blocks.set_note([&](const std::string& l) { line = l; });
    r.blocks.run(B::kKeySource, 0);
    ASSERT_EQ(r.blocks.last_keys().note, "");
    EXPECT_EQ(line, "key detector: bank 0, " + std::to_string(kW) + "x" + std::to_string(kH) + ", 4 keys, best " +
                        std::to_string(r.isp.reg(B::kKeyBlock + 0x120)));
    const auto keys = r.keys();
    ASSERT_EQ(keys.size(), 4u);
    // The square's bounds are half open, so its last column is 99 and its last row 74.
    const std::pair<uint32_t, uint32_t> corners[] = {{50, 40}, {99, 40}, {50, 74}, {99, 74}};
    for (const auto& c : corners) {
        bool near = false;
        // Equal scores along the corner's window keep the first: within 2 pixels.
        for (const auto& k : keys)
            near |= std::abs(int(k.first) - int(c.first)) <= 2 && std::abs(int(k.second) - int(c.second)) <= 2;
        EXPECT_TRUE(near) << "no key at " << c.first << "," << c.second;
    }
    // The count follows the region counts; the best kept score, the floor's.
    EXPECT_EQ(r.isp.reg(B::kKeyBlock + 0x10C), 4u);
    EXPECT_GE(r.isp.reg(B::kKeyBlock + 0x120), 1800u);
    uint32_t regions = 0;
    // The region counts are read from 25 words in a row, and their sum has to agree with the total
    // key count.
    for (uint32_t i = 0; i < 25; ++i) regions += r.isp.reg(B::kKeyBlock + 0xA8 + 4 * i);
    EXPECT_EQ(regions, 4u);
}

TEST(IspRegistrationBlocks, FloorFlatImageAndRegionLimitsHoldKeysBack) {
    struct Case {
        const char* what;
        uint32_t floor, limit;
        uint32_t (*scene)(uint32_t, uint32_t);
        uint32_t keys;
    } cases[] = {
        {"a square too faint for the floor", 1800, 30, faint, 0},
        {"the faint square without a floor", 0, 30, faint, 4},
        {"a flat image", 0, 30, flat, 0},
        {"one key a region", 1800, 1, square, 4},  // the corners lie in four regions
        {"no key a region", 1800, 0, square, 0},
    };
    // A new rig for each case keeps keys and counts of an earlier run from passing for this one's.
    for (const Case& c : cases) {
        Rig r;
        r.image(kImageA, kW, kH, c.scene);
        r.key_registers(c.floor, c.limit);
        r.blocks.run(B::kKeySource, 0);
        EXPECT_EQ(r.blocks.last_keys().keys, c.keys) << c.what;
        EXPECT_EQ(r.isp.reg(B::kKeyBlock + 0x10C), c.keys) << c.what;
        if (!c.keys) {
            EXPECT_EQ(r.isp.reg(B::kKeyBlock + 0x120), 0u) << c.what;
        }
    }
}

TEST(IspRegistrationBlocks, AKeyImageItCannotReadWritesNothing) {
    Rig r;
    r.image(kImageA, kW, kH, square);
    r.key_registers(1800, 30);
    // Only the detector's width changes; the image DMA still says 160, so the two sizes disagree.
    r.isp.poke(B::kKeyBlock + 0x00, 100 | kH << 16);
    std::string line;
    r.blocks.set_note([&](const std::string& l) { line = l; });
    r.blocks.run(B::kKeySource, 0);
    EXPECT_EQ(r.blocks.last_keys().note, "size is not the image's");
    EXPECT_EQ(line, "key detector: bank 0 wrote nothing: size is not the image's");
    // Puts the right size back first, so that the bad address is the only reason left to refuse
    // the run.
    r.key_registers(1800, 30);
    r.isp.poke(B::kKeyImageDma + 16, 0xFFFFFFC0u);
    r.blocks.run(B::kKeySource, 0);
    EXPECT_EQ(r.blocks.last_keys().note, "image outside DRAM");
}

TEST(IspRegistrationBlocks, NccPlacesAShiftedTemplateInHalfPixels) {
    // B is A moved by (3, -2): the template at q is found 3 right and 2 up.
    Rig r;
    r.image(kImageA, kW, kH, [](uint32_t x, uint32_t y) { return static_cast<uint32_t>(texture(x, y)); });
    r.image(kImageB, kW, kH, [](uint32_t x, uint32_t y) { return static_cast<uint32_t>(texture(x - 3.0, y + 2.0)); });
    const uint32_t qx = 60, qy = 50;
    // Point 0 centres both windows on (60, 50): corners (52, 42) and (42, 32). Point 1's search
    // window starts at x = 150, and 150 + 37 exceeds the width of 160.
    r.ncc_registers({(qx - 8) + 8192 * (qy - 8), 0}, {(qx - 18) + 8192 * (qy - 18), 150 + 8192 * 10});
    r.blocks.run(B::kNccSource, 0);
    ASSERT_EQ(r.blocks.last_ncc().note, "");
    EXPECT_EQ(r.blocks.last_ncc().points, 2u);
    const auto [d, s] = r.result(0);
    // No move reads as 10 pixels, or 20 half pixels, so 3 right is 2 x 13 = 26 and 2 up is 2 x 8 =
    // 16.
    EXPECT_EQ(d >> 16, 26u);
    EXPECT_EQ(d & 0xFFFF, 16u);
    // A whole-pixel shift reproduces the template's codes exactly in B, so the score has to be
    // near its top.
    EXPECT_GT(s >> 15, 65000u);
    // Point 1's search window runs past the image's right edge.
    EXPECT_EQ(r.result(1), std::make_pair(0u, 0u));
    // The unreadable point still counts among the points, but not among the matches.
    EXPECT_EQ(r.blocks.last_ncc().matched, 1u);
}

TEST(IspRegistrationBlocks, NccRefinesAHalfPixelMove) {
    Rig r;
    r.image(kImageA, kW, kH, [](uint32_t x, uint32_t y) { return static_cast<uint32_t>(texture(x, y)); });
    r.image(kImageB, kW, kH, [](uint32_t x, uint32_t y) { return static_cast<uint32_t>(texture(x - 1.5, y)); });
    r.ncc_registers({52 + 8192 * 42}, {42 + 8192 * 32});
    r.blocks.run(B::kNccSource, 0);
    EXPECT_EQ(r.result(0).first >> 16, 23u);  // 1.5 pixels: 20 + 3 half pixels
    // Nothing moved vertically, so y stays at the centre's 20.
    EXPECT_EQ(r.result(0).first & 0xFFFF, 20u);
}

// A constant template has no variance to normalise by. Image B is textured and both windows lie
// inside their images, so the zero result can only come from the template.
TEST(IspRegistrationBlocks, AFlatTemplateMatchesNothing) {
    Rig r;
    r.image(kImageA, kW, kH, [](uint32_t, uint32_t) { return 900u; });
    r.image(kImageB, kW, kH, [](uint32_t x, uint32_t y) { return static_cast<uint32_t>(texture(x, y)); });
    r.ncc_registers({52 + 8192 * 42}, {42 + 8192 * 32});
    r.blocks.run(B::kNccSource, 0);
    EXPECT_EQ(r.result(0), std::make_pair(0u, 0u));
    EXPECT_EQ(r.blocks.last_ncc().matched, 0u);
}

}  // namespace
}  // namespace sim
