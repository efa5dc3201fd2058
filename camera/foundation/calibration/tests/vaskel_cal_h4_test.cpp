// The H4 Vaskel blocks through the registry: the short and long sets by
// the block's bit 7, the module tables, the fudge factor, swapped Hall
// channels, the stop sets, the formats' own fields, and a module outside
// its table keeping what its gain would divide.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;
using nvmtest::halfOf;
using Access = NvmDualCameraTestAccess;

struct Owner {
    std::vector<uint8_t> image = std::vector<uint8_t>(256);
    CNVMParserDualCamera* c = nullptr;
    explicit Owner(uint16_t module, uint16_t actuator = 3) {
        image[0] = 0xFE;
        image[2] = 4;
        c = CNVMParserDualCamera::IsSupported("Cam", nullptr, image.data(), image.size(), 0x603, 0);
        Access::Project(c, module, 0, 0, 0, 0, 0, actuator);
    }
    ~Owner() { delete c; }
};

// Aligned axes (Hall and drive x at 0 degrees, y at 90), ratios 1, fudge
// 1, short scales 2 and 4, drive 1 and 0.5, the long set's the same.
struct Block : nvmtest::Bytes {
    explicit Block(uint8_t first, float hx = 0) : Bytes(256) {
        b[0] = first;
        u16(2, 0x0202), u16(4, 0x0404), u16(6, 0x0606);
        h(8, 1.0f), h(10, 1.0f), h(12, 0.5f);
        f32(14, 0.0f), f32(18, 90.0f), f32(38, hx), f32(42, hx + 90.0f);
        h(30, 2.0f), h(32, 4.0f);
        h(50, 1.0f), h(56, 1.0f), h(54, 1.0f), h(52, 1.0f);
        f24(91, 1.0f), f24(97, 0.5f), f24(88, 0.0f), f24(94, 90.0f), f24(112, hx), f24(118, hx + 90.0f);
        f24(115, 2.0f), f24(121, 4.0f);
        f24(100, 0.5f), f24(103, 0.25f), f24(106, 0.75f), f24(109, 0.125f);
        f24(124, 1.0f), f24(130, 2.0f), f24(136, 3.0f), f24(142, 4.0f);
        f24(133, 5.0f), f24(139, 6.0f), f24(145, 7.0f), f24(127, 8.0f);
        b[79] = 0x9;
        h(26, 10.0f), h(28, -20.0f);
        h(82, 1.5f), h(86, 2.5f);
    }
    void h(size_t at, float v) { u16(at, halfOf(v)); }
};

CNVMParserVaskelCalBase* make(Owner& o, uint16_t module, uint8_t configuration, Block& k) {
    auto* p = static_cast<CNVMParserVaskelCalBase*>(o.c->FindBlockParser(
        "VskCal", module, configuration, k.b[0] & 0x7F, BlockParserTable(eVaskelCal), k.b.data(), k.b.size()));
    if (p) p->DbgLevelSet(10);
    return p;
}

sOisCalData ois(Owner& o, uint16_t module, uint8_t configuration, Block& k, float fudge = -1.0f) {
    std::unique_ptr<CNVMParserVaskelCalBase> p(make(o, module, configuration, k));
    sOisCalData rec{};
    rec.micronsToB[0] = 77;
    rec.flags = 0x80;
    EXPECT_NE(p, nullptr) << module;
    if (p) {
        EXPECT_EQ(p->GetOISCalData(&rec, fudge), 0u);
    }
    return rec;
}

TEST(VaskelCalH4, TheShortAndLongSetsByTheBlocksFirstBit) {
    fwtest::Rig rig;
    rig.run([] {
        for (uint8_t first : {0x01, 0x81}) {
            Owner o(0x3C);
            Block k(first);
            const sOisCalData r = ois(o, 0x3C, 0, k);
            const bool longSet = first & 0x80;
            EXPECT_EQ(r.flags & 0x03, longSet ? 0x03 : 0) << int(first);
            EXPECT_EQ(r.flags & 0xC8, 0x48);  // bit 7 cleared, 6 and 3 set
            EXPECT_EQ(r.controllerVersion, 26u);
            EXPECT_EQ(r.controllerVersionIL, 30u);
            EXPECT_EQ(r.focusActuatorId, 3);
            EXPECT_EQ(r.quadB[1][0], longSet ? 0.5f * 256 : 0.0f) << int(first);
            EXPECT_EQ(r.quadB[0][1], longSet ? 0.125f * 256 : 0.0f);  // over the gain 1.0
            EXPECT_EQ(r.quadH[0][0], longSet ? 2.0f * 256 : 0.0f);
            EXPECT_EQ(r.quadH1Y[0], longSet ? 3.0f * 256 : 0.0f);
            EXPECT_EQ(r.quadH0X[0], longSet ? 4.0f * 256 : 0.0f);
            EXPECT_EQ(r.quadH[1][0], longSet ? 1.0f * 256 : 0.0f);
            // The second terms over the gain (1.0 here).
            EXPECT_EQ(r.quadH[0][1], longSet ? 5.0f * 256 : 0.0f);
            EXPECT_EQ(r.quadH1Y[1], longSet ? 6.0f * 256 : 0.0f);
            EXPECT_EQ(r.quadH0X[1], longSet ? 7.0f * 256 : 0.0f);
            EXPECT_EQ(r.quadH[1][1], longSet ? 8.0f * 256 : 0.0f);
            // 65536 / (2 / 1 x 1) x gain 1.0; drive 1 / 1 / 1 x 256.
            EXPECT_EQ(r.hToMicrons[0], 32768);
            EXPECT_EQ(r.hToMicrons[1], 16384);
            EXPECT_EQ(r.micronsToB[0], 256);
            EXPECT_EQ(r.micronsToB[1], 128);
            EXPECT_EQ(r.emCoupling[0], 0);  // ratio 1
            EXPECT_EQ(r.hToBScaling[0], 0.5f);
            EXPECT_EQ(r.neutralHallPosition[0], 2560);
            EXPECT_EQ(r.neutralHallPositionAlt[1], -5120);
            EXPECT_EQ(r.vskBzHEmCouplingP[1], 2.5f);
            EXPECT_EQ(r.hallSpinMode, 0x9);
            EXPECT_EQ(r.hallOffsetTrim[0], 0x0404);
            EXPECT_EQ(r.margin, 25.0f);
            EXPECT_EQ(r.oisSettleWindow, 15.0f);
            EXPECT_FLOAT_EQ(r.radiansFromXtoB[1], 1.5707964f);
            // No readings: without quadratics every stop at the minimum.
            if (!longSet) {
                EXPECT_EQ(r.hardStopPX, 23040);
                EXPECT_EQ(r.contactHardStopNY, -23040);
            }
            EXPECT_EQ(r.viscoElasticMode, 2);
            EXPECT_EQ(r.viscoElasticValid, 1);
        }
    });
}

TEST(VaskelCalH4, TheModuleTablesGainsAndTunings) {
    fwtest::Rig rig;
    rig.run([] {
        const struct {
            uint16_t module;
            uint8_t configuration, first;
            uint32_t controller;
            float margin, settle;
            uint8_t alt;
            int32_t hToMicronsX;
        } cases[] = {
            {0x31, 0, 0x01, 27, 15, 10, 1, 55705}, {0x39, 32, 0x01, 28, 35, 15, 0, 45875},
            {0x58, 0, 0x01, 28, 35, 15, 0, 45875}, {0x4A, 0, 0x01, 29, 15, 10, 1, 62259},
            {0x48, 0, 0x01, 26, 25, 15, 0, 32768}, {0x4A, 0, 0x02, 27, 15, 10, 1, 62259},
            {0x31, 1, 0x02, 27, 15, 10, 1, 55705},
        };
        for (const auto& c : cases) {
            Owner o(c.module);
            Block k(c.first);
            const sOisCalData r = ois(o, c.module, c.configuration, k);
            EXPECT_EQ(r.controllerVersion, c.controller) << c.module;
            EXPECT_EQ(r.margin, c.margin) << c.module;
            EXPECT_EQ(r.oisSettleWindow, c.settle) << c.module;
            EXPECT_EQ(r.vaskelAltTuning, c.alt) << c.module;
            EXPECT_EQ(r.hToMicrons[0], c.hToMicronsX) << c.module;  // 32768 x the gain
        }
    });
}

TEST(VaskelCalH4, TheFudgeFactorFromTheBlockOnlyForMinusOne) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x3C);
        Block k(0x01);
        k.h(8, 2.0f);
        EXPECT_EQ(ois(o, 0x3C, 0, k, -1.0f).calFudgeFactor, 2.0f);
        EXPECT_EQ(ois(o, 0x3C, 0, k, -0.999f).calFudgeFactor, -0.999f);
        EXPECT_EQ(ois(o, 0x3C, 0, k, 0.5f).hToMicrons[0], 16384);  // 65536 / (2 / 0.5)
    });
}

TEST(VaskelCalH4, SwappedChannelsLandInTheOtherSlots) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x3C);
        Block k(0x01, 90.0f);  // Hall x at 90, drive x at 0: swapped
        const sOisCalData r = ois(o, 0x3C, 0, k);
        EXPECT_EQ(r.flags & 0x10, 0x10);
        EXPECT_EQ(r.hToMicrons[0], 16384);  // the second channel's scale 4
        EXPECT_EQ(r.hToMicrons[1], 32768);
        EXPECT_EQ(r.vskBzHEmCouplingP[0], 2.5f * r.hallSign[0]);
        EXPECT_EQ(r.vskBzHEmCouplingP[1], 1.5f * r.hallSign[1]);
        Block aligned(0x01);
        EXPECT_EQ(ois(o, 0x3C, 0, aligned).flags & 0x10, 0);
    });
}

TEST(VaskelCalH4, TheStopSetsFromTheirReadings) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x39);
        Block k(0x01);
        // +X: the first channel 30000 out; the drive's coupling is 0.
        k.u16(62, 30000);
        k.u16(164, static_cast<uint16_t>(-30000 + 10));
        k.u16(150, 7);
        const sOisCalData r = ois(o, 0x39, 32, k);
        // 30000 - neutral 10 through 45875 / 256 of gain: far past 23040.
        EXPECT_GT(r.hardStopPX, 23040);
        EXPECT_EQ(r.contactHardStopPX, 23040);  // a negative reading on a positive stop
        EXPECT_EQ(r.vaskelHallQuad[1], 7.0f);
    });
}

TEST(VaskelCalH4, AModuleOutsideItsTableKeepsTheGainsQuotients) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x40);
        Block k(0x81);
        std::unique_ptr<CNVMParserVaskelCalBase> p(static_cast<CNVMParserVaskelCalBase*>(
            o.c->FindBlockParser("VskCal", 0x3C, 0, 1, BlockParserTable(eVaskelCal), k.b.data(), k.b.size())));
        ASSERT_NE(p, nullptr);
        p->DbgLevelSet(10);
        fwtest::gPrinted.clear();
        sOisCalData r{};
        r.micronsToB[0] = 77;
        r.quadB[0][1] = -7.0f;
        r.controllerVersion = 99;
        p->GetOISCalData(&r, -1.0f);
        p->GetOISCalData(&r, -1.0f);
        EXPECT_EQ(count("GetOISCalData: Unsupport project 0x40"), 1u);
        EXPECT_EQ(r.micronsToB[0], 77);
        EXPECT_EQ(r.quadB[0][1], -7.0f);
        EXPECT_EQ(r.hToMicrons[0], 0);
        EXPECT_EQ(r.controllerVersion, 99u);
        EXPECT_EQ(r.hardStopPX, 23040);
    });
}

TEST(VaskelCalH4, TheFormatsOwnFields) {
    fwtest::Rig rig;
    rig.run([] {
        // Format 3: the extras and the visco-elastic set at 204.
        Owner o3(0x4A);
        Block k3(0x82);
        k3.u16(180, 11), k3.u16(182, 12), k3.h(184, 0.5f), k3.u16(198, 41), k3.u16(200, 42), k3.h(202, 0.25f);
        k3.f32(204, 1.25f), k3.h(244, 35.0f);
        const sOisCalData r3 = ois(o3, 0x4A, 0, k3);
        EXPECT_EQ(r3.vaskelFormat3Extra[0].a, 11);
        EXPECT_EQ(r3.vaskelFormat3Extra[0].b, 12);
        EXPECT_EQ(r3.vaskelFormat3Extra[0].value, 0.5f);
        EXPECT_EQ(r3.vaskelFormat3Extra[3].a, 41);
        EXPECT_EQ(r3.vaskelFormat3Extra[3].b, 42);
        EXPECT_EQ(r3.vaskelFormat3Extra[3].value, 0.25f);
        EXPECT_EQ(r3.viscoElasticX[0], 1.25f);
        EXPECT_EQ(r3.viscoElasticY[6], 35.0f);
        // The group words: the drive quadratics over 256 as float24.
        tagRCAM_FLOAT_24 t{};
        CNVMParserDualCamera::Float32ToFloat24(0.5f, t);
        EXPECT_EQ(r3.chipGroup3bWords[4], t.b[0] | t.b[1] << 8 | static_cast<uint32_t>(t.b[2]) << 16);
        CNVMParserDualCamera::Float32ToFloat24(4.0f, t);  // Hall x near 0 degrees: the first channel's x quadratic
        EXPECT_EQ(r3.chipGroup3bWords[0], t.b[0] | t.b[1] << 8 | static_cast<uint32_t>(t.b[2]) << 16);
        // Format 2: no table, no trim, no visco-elastic values, its contact
        // drive levels at 136.
        Owner o2(0x49);
        Block k2(0x81);
        k2.u16(138, 9);
        k2.f32(180, 1.25f);
        sOisCalData r2 = ois(o2, 0x49, 0, k2);
        EXPECT_EQ(r2.controllerVersion, 0u);
        EXPECT_EQ(r2.flags & 0xC0, 0x80);
        EXPECT_EQ(r2.hallOffsetTrim[0], 0);
        EXPECT_EQ(r2.viscoElasticX[0], 0.0f);
        EXPECT_EQ(r2.viscoElasticMode, 2);
        EXPECT_EQ(r2.vaskelHallQuad[1], 9.0f);
        EXPECT_EQ(r2.quadH0X[0], 0.0f);
        EXPECT_EQ(r2.quadH[0][0], 2.0f * 256);
        EXPECT_EQ(r2.micronsToB[0], 77);  // divided by its gain of 0
        EXPECT_EQ(r2.chipGroup3bWords[4], 0u);
        sApsCalData a{};
        std::unique_ptr<CNVMParserVaskelCalBase> p2(make(o2, 0x49, 0, k2));
        EXPECT_EQ(p2->GetAPSCalData(&a), 1u);
        EXPECT_EQ(a.oisBiasReg, 0);
        std::unique_ptr<CNVMParserVaskelCalBase> p3(make(o3, 0x4A, 0, k3));
        EXPECT_EQ(p3->GetAPSCalData(&a), 1u);
        EXPECT_EQ(a.oisBiasReg, 0x0202);
        EXPECT_EQ(a.vaskelBiasReg, 0x0606);
    });
}

TEST(VaskelCalH4, TheModuleMembersLogTheirBaseFirst) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x39);
        Block k(0x81);
        fwtest::gPrinted.clear();
        std::unique_ptr<CNVMParserVaskelCalBase> p(make(o, 0x39, 33, k));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(count("CNVMParserVaskelCal_H4_Y6xBase pVaskelCal = "), 1u);
        EXPECT_EQ(count("CNVMParserVaskelCal_QC_V1 pVaskelCal = "), 1u);
        EXPECT_EQ(count("version = 0x1, NOTE based on Y6xBase\n"), 1u);
        fwtest::gPrinted.clear();
        p->Info();
        EXPECT_EQ(count("  pVaskelCal          "), 1u);
        EXPECT_EQ(count("/ 129\n"), 1u);
        std::unique_ptr<CNVMBlockParser> shortBlock(
            o.c->FindBlockParser("VskCal", 0x49, 0, 1, BlockParserTable(eVaskelCal), k.b.data(), 167));
        EXPECT_EQ(shortBlock, nullptr);
    });
}

}  // namespace

// ---- the H2 generation (configuration 2, layouts A and B)

namespace {

// Layout A's and B's common head: aligned axes, ratios 1, fudge 1, short
// scales 2 and 4, the long set's first-channel y quadratic 2.0 at 128,
// layout B's first-channel x quadratic 4.0 at 140.
struct H2Block : nvmtest::Bytes {
    explicit H2Block(uint8_t first) : Bytes(256) {
        b[0] = first;
        b[2] = 0x12, b[3] = 0x34, b[4] = 7, b[5] = 9;
        h(6, 1.0f), h(8, 1.0f), h(10, 0.5f);
        f32(12, 0.0f), f32(16, 90.0f), f32(36, 0.0f), f32(40, 90.0f);
        h(28, 2.0f), h(30, 4.0f);
        h(48, 1.0f), h(54, 1.0f), h(52, 1.0f), h(50, 1.0f);
        f24(89, 1.0f), f24(95, 0.5f), f24(92, 90.0f), f24(116, 90.0f);
        f24(113, 2.0f), f24(119, 4.0f);
        f24(128, 2.0f), f24(131, 1.0f), f24(140, 4.0f);
    }
    void h(size_t at, float v) { u16(at, halfOf(v)); }
};

sOisCalData ois2(Owner& o, H2Block& k) {
    std::unique_ptr<CNVMParserVaskelCalBase> p(static_cast<CNVMParserVaskelCalBase*>(o.c->FindBlockParser(
        "VskCal", 0xFFFF, 2, k.b[0] & 0x7F, BlockParserTable(eVaskelCal), k.b.data(), k.b.size())));
    sOisCalData rec{};
    rec.flags = 0x80;
    EXPECT_NE(p, nullptr) << int(k.b[0]);
    if (p) {
        p->DbgLevelSet(10);
        EXPECT_EQ(p->GetOISCalData(&rec, -1.0f), 0u);
    }
    return rec;
}

TEST(VaskelCalH2, TheModuleTableAndTheShortSetOfBuild0x50) {
    fwtest::Rig rig;
    rig.run([] {
        const struct {
            uint16_t module, build;
            uint8_t first;
            uint32_t controller;
            uint8_t flags;  // bits 0, 1, 5, 6, 7
            float quadH00;
        } cases[] = {
            {54, 0x50, 0x85, 23, 0x61, 0.0f},       {54, 0x40, 0x85, 23, 0x63, 2.0f * 256},
            {44, 0x40, 0x85, 22, 0x63, 2.0f * 256}, {44, 0x40, 0x05, 22, 0x60, 0.0f},
            {27, 0x40, 0x85, 30, 0x23, 2.0f * 256},
        };
        for (const auto& c : cases) {
            Owner o(c.module);
            Access::Project(o.c, c.module, 0, c.build, 0, 0, 0, 3);
            H2Block k(c.first);
            const sOisCalData r = ois2(o, k);
            EXPECT_EQ(r.controllerVersion, c.controller) << c.module << " " << c.build;
            EXPECT_EQ(r.controllerVersionIL, c.controller);
            EXPECT_EQ(r.flags & 0xE3, c.flags) << c.module << " " << c.build;
            EXPECT_EQ(r.quadH[0][0], c.quadH00) << c.module << " " << c.build;
            EXPECT_EQ(r.quadH0X[0], 0.0f);
            EXPECT_EQ(r.hallOffsetTrim[0], 7);
            EXPECT_EQ(r.hallOffsetTrim[1], 9);
            EXPECT_EQ(r.neutralHallPositionAlt[0], 0);
            EXPECT_EQ(r.viscoElasticMode, 0);
        }
    });
}

TEST(VaskelCalH2, LayoutBsTeleModulesTakeEveryQuadraticFromIt) {
    fwtest::Rig rig;
    rig.run([] {
        for (uint16_t module : {44, 54}) {
            Owner o(module);
            H2Block k(0x88);
            const sOisCalData r = ois2(o, k);
            EXPECT_EQ(r.quadH[0][0], 2.0f * 256) << module;
            // Project 44 keeps the first layout's rule: the second term over
            // its gain 1.4, no first-channel x pair.
            EXPECT_FLOAT_EQ(r.quadH[0][1], module == 44 ? 256.0f / 1.4f : 256.0f) << module;
            EXPECT_EQ(r.quadH0X[0], module == 44 ? 0.0f : 4.0f * 256) << module;
            EXPECT_EQ(r.controllerVersion, module == 44 ? 22u : 23u);
            EXPECT_EQ(r.flags & 0x20, 0x20);
        }
    });
}

TEST(VaskelCalH2, TheViscoElasticSetsByRevision) {
    fwtest::Rig rig;
    rig.run([] {
        // Set 1's x tau1 and set 2's x tau2, the temperatures of one and
        // of two sets, by layout.
        const struct {
            uint8_t rev;
            size_t set1, set2, temp1, temp2;
            int32_t mode;
            uint8_t valid;
            float tau2, temp;
        } cases[] = {
            {5, 166, 182, 182, 206, 0, 0, 0.0f, 0.0f},   {7, 166, 182, 182, 206, 1, 0, 0.0f, 25.0f},
            {16, 166, 182, 182, 206, 2, 1, 3.0f, 35.0f}, {8, 178, 194, 194, 218, 1, 0, 0.0f, 25.0f},
            {9, 178, 194, 194, 218, 2, 1, 3.0f, 35.0f},  {17, 178, 194, 194, 218, 2, 1, 3.0f, 35.0f},
        };
        for (const auto& c : cases) {
            Owner o(54);
            H2Block k(c.rev);
            k.f32(c.set1, 1.5f);
            // One set's temperature lies where a second set's x tau2 does.
            if (c.mode == 2) k.f32(c.set2, 3.0f), k.h(c.temp2, 35.0f);
            else k.h(c.temp1, 25.0f);
            const sOisCalData r = ois2(o, k);
            EXPECT_EQ(r.viscoElasticMode, c.mode) << int(c.rev);
            EXPECT_EQ(r.viscoElasticValid, c.valid) << int(c.rev);
            EXPECT_EQ(r.viscoElasticX[0], c.mode ? 1.5f : 0.0f) << int(c.rev);
            EXPECT_EQ(r.viscoElasticX[1], c.tau2) << int(c.rev);
            EXPECT_EQ(r.viscoElasticY[6], c.temp) << int(c.rev);
            EXPECT_EQ(r.controllerVersion, c.mode == 2 ? 25u : 23u) << int(c.rev);
        }
    });
}

TEST(VaskelCalH2, TheLaterRevisionsOfLayoutBReadAsNine) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(63);
        H2Block k9(0x89), k10(0x8A), k17(0x91);
        for (H2Block* k : {&k9, &k10, &k17})
            for (size_t i = 60; i < 220; ++i) k->b[i] = static_cast<uint8_t>(i * 5);
        const sOisCalData a = ois2(o, k9), b = ois2(o, k10), c = ois2(o, k17);
        EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
        EXPECT_EQ(memcmp(&a, &c, sizeof a), 0);
    });
}

TEST(VaskelCalH2, TheChainsLinesTheBiasAndInfo) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(54);
        H2Block k(0x10);
        k.f32(166, 1.5f), k.f32(182 + 12, 2.5f);
        fwtest::gPrinted.clear();
        std::unique_ptr<CNVMParserVaskelCalBase> p(static_cast<CNVMParserVaskelCalBase*>(
            o.c->FindBlockParser("VskCal", 0xFFFF, 2, 16, BlockParserTable(eVaskelCal), k.b.data(), 208)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(count("CNVMParserVaskelCal_H2V5 pVaskelCal = "), 1u);
        EXPECT_EQ(count("CNVMParserVaskelCal_H2V6 pVaskelCal = "), 1u);
        EXPECT_EQ(count("version = 0x10, NOTE based on version 0x5\n"), 1u);
        EXPECT_EQ(count("CNVMParserVaskelCal_H2V16 pVaskelCal = "), 1u);
        EXPECT_EQ(count("version = 0x10, NOTE extends on version 0x7\n"), 1u);
        EXPECT_EQ(count("pVaskelCal = "), 4u);
        sApsCalData a{};
        EXPECT_EQ(p->GetAPSCalData(&a), 0u);
        EXPECT_EQ(a.oisBiasReg, 0x1234);
        EXPECT_EQ(a.vaskelBiasReg, 0);
        fwtest::gPrinted.clear();
        p->Info();
        EXPECT_EQ(count("  vsk_ViscoElastic_tau_x = 1.500\n"), 1u);
        EXPECT_EQ(count("  vsk_ViscoElastic_rho_y2 = 2.500\n"), 1u);
        EXPECT_EQ(count("  vsk_ViscoElastic_temp  = "), 1u);
        EXPECT_EQ(o.c->FindBlockParser("VskCal", 0xFFFF, 2, 16, BlockParserTable(eVaskelCal), k.b.data(), 207),
                  nullptr);
    });
}

}  // namespace
