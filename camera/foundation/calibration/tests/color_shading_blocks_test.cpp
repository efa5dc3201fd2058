// The colour-shading blocks: the bytes each member copies and the CRC's
// length by member and module, the revisions, module 0x4A's plane order,
// and grids or tables that do not fit.
#include <gtest/gtest.h>

#include <memory>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;
using nvmtest::Owner;

// A block of `w` x `h` points a plane, plane p's point i = p * 64 + i,
// with room for any tail; byte 1 the CRC over `crcBytes` from byte 2.
struct Grid : nvmtest::Bytes {
    Grid(uint8_t first, uint8_t w, uint8_t h, size_t bytes = 2048) : Bytes(bytes) {
        b[0] = first, b[2] = w, b[3] = h;
        for (size_t i = 4; i < bytes; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    void crc(size_t crcBytes) { b[1] = CNVMParserDualCamera::ComputeCRC8(&b[2], crcBytes, 0xEA); }
};

std::unique_ptr<CNVMParserColorShadingBase> shading(uint16_t module, uint8_t configuration, uint8_t version,
                                                    CNVMParserDualCamera* owner, Grid& g) {
    const sBlockParserRow* row =
        CNVMParserDualCamera::FindRow(BlockParserTable(eColorShading), module, configuration, version);
    auto* p = static_cast<CNVMParserColorShadingBase*>(row->create("Shade", owner, g.b.data()));
    p->Bound(g.b.size());
    return std::unique_ptr<CNVMParserColorShadingBase>(p);
}

TEST(ColorShadingBlocks, EachMembersCopyAndCrcLength) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            const char* what;
            uint16_t module;
            uint8_t configuration, version;
            uint16_t project, build;
            uint8_t w, h;
            size_t copied, crcGood, crcBad;
        } cases[] = {
            {"V1 fixed", 0xFFFF, 1, 33, 0x17, 0, 0, 0, 660, 662, 4},
            {"V2 fixed", 0xFFFF, 1, 34, 0x17, 0, 3, 3, 884, 886, 38},
            {"H2V1 fixed", 0xFFFF, 2, 1, 44, 0, 17, 13, 660, 662, 886},
            {"H2V2 17x13", 0xFFFF, 2, 2, 44, 0, 17, 13, 884, 886, 884},
            {"H2V3", 0xFFFF, 2, 3, 0x35, 0x40, 17, 13, 884, 886, 1526},
            {"H2V3 on 0x35 at 0x50", 0xFFFF, 2, 3, 0x35, 0x50, 17, 13, 884, 1526, 886},
            {"QC_V2", 0x39, 32, 2, 0x39, 0, 17, 13, 884, 886, 888},
            {"PA_V5", 0x47, 13, 5, 0x47, 0, 17, 13, 884, 886, 888},
            {"SC_V1 15x11", 0x40, 0, 1, 0x40, 0, 15, 11, 660, 670, 662},
            {"Y6x 17x13", 0x3C, 0, 2, 0x3C, 0, 17, 13, 884, 886, 888},
            {"19x15 on 0x31", 0x31, 0, 3, 0x31, 0, 19, 15, 1140, 1144, 1142},
            {"19x15 on 0x49", 0x49, 0, 3, 0x49, 0, 19, 15, 1140, 1142, 1144},
        };
        for (const Case& c : cases) {
            Owner o(c.project, 0, c.build);
            Grid g(static_cast<uint8_t>(c.version << 2 | 1), c.w, c.h);
            uint8_t revision = 0;
            auto p = shading(c.module, c.configuration, c.version, o.c, g);
            std::vector<uint8_t> table(c.copied + 1, 0xEE);
            g.crc(c.crcGood);
            EXPECT_TRUE(p->GetLSC(table.data(), table.size())) << c.what;
            EXPECT_TRUE(std::equal(table.begin(), table.end() - 1, g.b.begin() + 4)) << c.what;
            EXPECT_EQ(table.back(), 0xEE) << c.what;
            g.crc(c.crcBad);
            EXPECT_FALSE(p->GetLSC(table.data(), table.size())) << c.what;
            p->GetLSCRevision(&revision);
            EXPECT_EQ(revision, c.version) << c.what;
        }
        EXPECT_EQ(count("CNVMParserColorShading_H2V2 pColorShading = "), 1u);
        // The traced members name themselves and each operation.
        EXPECT_EQ(count(", CNVMParserColorShading_QC_V2\n"), 1u);
        EXPECT_EQ(count(", GetLSC\n"), 4u);  // QC_V2 and Y6x, twice each
        EXPECT_EQ(count("invalid ColourCal or ColorShading CRC"), 2u);
    });
}

TEST(ColorShadingBlocks, RevisionsAndTheAbsentFlags) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x39, 0, 0);
        // Revision 3, neither present flag: copied, invalid whatever the CRC.
        Grid g(0x0C, 17, 13);
        g.crc(886);
        auto p = shading(0xFFFF, 2, 3, o.c, g);
        std::vector<uint8_t> table(884);
        EXPECT_FALSE(p->GetLSC(table.data(), table.size()));
        EXPECT_TRUE(std::equal(table.begin(), table.end(), g.b.begin() + 4));
        uint8_t revision = 0;
        EXPECT_EQ(p->GetLSCRevision(&revision), 0u);
        EXPECT_EQ(revision, 3);
        EXPECT_EQ(p->GetLSCRevision(nullptr), 1u);
        // SC reads six bits, the others five.
        Grid top(0xFD, 15, 11);
        shading(0x40, 0, 1, o.c, top)->GetLSCRevision(&revision);
        EXPECT_EQ(revision, 0x3F);
        shading(0x39, 32, 2, o.c, top)->GetLSCRevision(&revision);
        EXPECT_EQ(revision, 0x1F);
        // WI's 19 x 15 block of version 1 at build 0x50 says revision 3.
        for (uint16_t build : {0x50, 0x40}) {
            Owner wi(0x31, 1, build);
            Grid v6(6 << 2 | 1, 19, 15);
            shading(0x31, 1, 6, wi.c, v6)->GetLSCRevision(&revision);
            EXPECT_EQ(revision, build == 0x50 ? 3 : 6);
        }
        EXPECT_EQ(count("GetLSCRevision, 0x3f"), 1u);
        // Every member's creation line shows five bits, SC's too.
        EXPECT_EQ(count("CNVMParserColorShading_SC_V1 pColorShading = "), 1u);
        EXPECT_EQ(count("version = 0x3f\n"), 0u);
        EXPECT_EQ(count("version = 0x1f\n"), 2u);
    });
}

TEST(ColorShadingBlocks, Module4AsGbrgBuildReversesItsPlanesOnlyOnTheNineteenByFifteenGrid) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x4A, 0, 0x50);
        Grid g(3 << 2 | 1, 19, 15);
        g.crc(1142);
        auto p = shading(0x4A, 0, 3, o.c, g);
        std::vector<uint8_t> table(1140);
        EXPECT_TRUE(p->GetLSC(table.data(), table.size()));
        for (size_t plane = 0; plane < 4; ++plane)
            EXPECT_TRUE(std::equal(table.begin() + 285 * plane, table.begin() + 285 * (plane + 1),
                                   g.b.begin() + 4 + 285 * (3 - plane)))
                << plane;
        EXPECT_EQ(count("Flipped the NVM Bayer order from GBRG to GRBG"), 1u);
        // Another grid: stored order, the table invalid though its CRC holds.
        Grid small(3 << 2 | 1, 17, 13);
        small.crc(886);
        auto q = shading(0x4A, 0, 3, o.c, small);
        EXPECT_FALSE(q->GetLSC(table.data(), table.size()));
        EXPECT_TRUE(std::equal(table.begin(), table.begin() + 884, small.b.begin() + 4));
        EXPECT_EQ(count("a 221-point grid is not reordered"), 1u);
        // Elsewhere the planes stay in order.
        Owner other(0x4A, 1, 0x50);
        auto r = shading(0x4A, 0, 3, other.c, g);
        EXPECT_TRUE(r->GetLSC(table.data(), table.size()));
        EXPECT_TRUE(std::equal(table.begin(), table.end(), g.b.begin() + 4));
    });
}

TEST(ColorShadingBlocks, AGridPastItsBlockOrTheCallersTableIsNotCopied) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x39, 0, 0);
        std::vector<uint8_t> table(884, 0xEE);
        // 255 x 255 points in a 2048-byte block.
        Grid big(2 << 2 | 1, 255, 255);
        EXPECT_FALSE(shading(0x39, 32, 2, o.c, big)->GetLSC(table.data(), table.size()));
        // 17 x 13 into a table one byte short.
        Grid g(2 << 2 | 1, 17, 13);
        g.crc(886);
        EXPECT_FALSE(shading(0x39, 32, 2, o.c, g)->GetLSC(table.data(), 883));
        for (uint8_t v : table) ASSERT_EQ(v, 0xEE);
        // The planes fit but WI's two trailing CRC bytes do not: copied, invalid.
        Owner wi(0x31, 0, 0);
        Grid tight(3 << 2 | 1, 19, 15, 4 + 1140);
        std::vector<uint8_t> wide(1140);
        EXPECT_FALSE(shading(0x31, 0, 3, wi.c, tight)->GetLSC(wide.data(), wide.size()));
        EXPECT_TRUE(std::equal(wide.begin(), wide.end(), tight.b.begin() + 4));
        EXPECT_EQ(count("the CRC's 1144 bytes run past the block"), 1u);
        EXPECT_EQ(count("884 table bytes, 2044 in the block and 883 in the table"), 1u);
        // The container: false without a shading block, or without a table.
        EXPECT_FALSE(o.c->GetLSC(table.data(), table.size()));
        uint8_t revision = 0;
        EXPECT_EQ(o.c->GetLSCRevision(&revision), 1u);
    });
}

}  // namespace
