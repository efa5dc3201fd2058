// The H4 Vaskel blocks through the registry: the short and long sets by
// the block's bit 7, the module tables, the fudge factor, swapped Hall
// channels, the stop sets, the formats' own fields, and a module outside
// its table keeping what its gain would divide.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "camera/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;
using nvmtest::halfOf;
using Access = NvmDualCameraTestAccess;

// Feeds hand-built 256-byte blocks to the parsers the registry picks and checks the records they
// fill. An Owner supplies the container with its module and actuator numbers, a Block supplies the
// bytes, make looks up the parser, and ois runs it over a record marked beforehand, so that a
// field left alone can be told from one written as zero. Owner deletes its container, so each test
// declares it ahead of the parsers found through it, and they are destroyed first.
struct Owner {
    std::vector<uint8_t> image = std::vector<uint8_t>(256);
    CNVMParserDualCamera* c = nullptr;
    explicit Owner(uint16_t module, uint16_t actuator = 3) {
        image[0] = 0xFE;
        image[2] = 4;
        c = CNVMParserDualCamera::IsSupported("Cam", nullptr, image.data(), image.size(), 0x603, 0);
        // The module number set here is separate from the one given to the registry: the lookup
        // can pick a parser for one module while the container reports another.
        Access::Project(c, module, 0, 0, 0, 0, 0, actuator);
    }
    ~Owner() { delete c; }
};

// Aligned axes (Hall and drive x at 0 degrees, y at 90), ratios 1, fudge
// 1, short scales 2 and 4, drive 1 and 0.5, the long set's the same.
struct Block : nvmtest::Bytes {
    // Bit 7 of the first byte selects the long set and the low seven bits are the number the
    // registry looks up, so 0x01 and 0x81 reach the same parser. hx turns both Hall axes together,
    // keeping y 90 degrees from x.
    explicit Block(uint8_t first, float hx = 0) : Bytes(256) {
        b[0] = first;
        // Three different words, so a mix-up shows: 0x0202 and 0x0606 come back as the APS bias
        // registers, 0x0404 as the Hall offset trim.
        u16(2, 0x0202), u16(4, 0x0404), u16(6, 0x0606);
        h(8, 1.0f), h(10, 1.0f), h(12, 0.5f);
        f32(14, 0.0f), f32(18, 90.0f), f32(38, hx), f32(42, hx + 90.0f);
        h(30, 2.0f), h(32, 4.0f);
        h(50, 1.0f), h(56, 1.0f), h(54, 1.0f), h(52, 1.0f);
        f24(91, 1.0f), f24(97, 0.5f), f24(88, 0.0f), f24(94, 90.0f), f24(112, hx), f24(118, hx + 90.0f);
        f24(115, 2.0f), f24(121, 4.0f);
        // The long set's quadratics all differ, so each one can be traced to its slot; 0.5 at 100,
        // for example, comes back in quadB[1][0] as 0.5 x 256 = 128.
        f24(100, 0.5f), f24(103, 0.25f), f24(106, 0.75f), f24(109, 0.125f);
        f24(124, 1.0f), f24(130, 2.0f), f24(136, 3.0f), f24(142, 4.0f);
        b[79] = 0x9;
        h(26, 10.0f), h(28, -20.0f);
        h(82, 1.5f), h(86, 2.5f);
    }
    // The values used with this helper, such as 1.5, -20 and 35, are exact in half precision,
    // which lets the tests compare with plain equality.
    void h(size_t at, float v) { u16(at, halfOf(v)); }
};

// The caller owns the result and must allow for null, which the registry returns for a block it
// cannot match. The set bit is masked off for the lookup only; the parser still sees the whole
// first byte.
CNVMParserVaskelCalBase* make(Owner& o, uint16_t module, uint8_t configuration, Block& k) {
    auto* p = static_cast<CNVMParserVaskelCalBase*>(o.c->FindBlockParser(
        "VskCal", module, configuration, k.b[0] & 0x7F, BlockParserTable(eVaskelCal), k.b.data(), k.b.size()));
    if (p) p->DbgLevelSet(10);
    return p;
}

// The marks show what the parser leaves alone: 77 survives in micronsToB[0] when that field is
// skipped, and bit 7 of the flags survives unless it is cleared. With no parser the marked record
// is returned after the failure is noted.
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
        // Both sets carry the same scales and angles, so the checks that do not depend on longSet
        // must give one result for both bytes.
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
            // 65536 / (2 / 1 x 1) x gain 1.0; drive 1 / 1 / 1 x 256.
            EXPECT_EQ(r.hToMicrons[0], 32768);
            // The second channel has scale 4 and drive 0.5: 65536 / 4 = 16384, and 0.5 x 256 =
            // 128.
            EXPECT_EQ(r.hToMicrons[1], 16384);
            EXPECT_EQ(r.micronsToB[0], 256);
            EXPECT_EQ(r.micronsToB[1], 128);
            EXPECT_EQ(r.emCoupling[0], 0);  // ratio 1
            EXPECT_EQ(r.hToBScaling[0], 0.5f);
            // The neutral positions are also stored times 256: 10 gives 2560 and -20 gives -5120.
            EXPECT_EQ(r.neutralHallPosition[0], 2560);
            EXPECT_EQ(r.neutralHallPositionAlt[1], -5120);
            EXPECT_EQ(r.vskBzHEmCouplingP[1], 2.5f);
            EXPECT_EQ(r.hallSpinMode, 0x9);
            EXPECT_EQ(r.hallOffsetTrim[0], 0x0404);
            EXPECT_EQ(r.margin, 25.0f);
            EXPECT_EQ(r.oisSettleWindow, 15.0f);
            // The second drive axis at 90 degrees, in radians.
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
        // The controller number depends on the block as well as the module: 0x4A gives 29 with
        // first byte 1 and 27 with 2, while its margin, settle window and gain stay the same. The
        // expected 55705 is 32768 x 1.7 with the fraction dropped; 45875 and 62259 are the same
        // product for 1.4 and 1.9.
        const struct {
            uint16_t module;
            uint8_t configuration, first;
            uint32_t controller;
            float margin, settle;
            uint8_t alt;
            int32_t hToMicronsX;
        } cases[] = {
            {0x31, 0, 0x01, 27, 15, 10, 1, 55705},  {0x39, 32, 0x01, 28, 35, 15, 0, 45875},
            {0x58, 0, 0x01, 28, 35, 15, 0, 45875},  {0x4A, 0, 0x01, 29, 15, 10, 1, 62259},
            {0x48, 0, 0x01, 26, 25, 15, 0, 32768},  {0x4A, 0, 0x02, 27, 15, 10, 1, 62259},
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
        // Changed from the default 1 so that the block's factor differs from anything passed in.
        k.h(8, 2.0f);
        EXPECT_EQ(ois(o, 0x3C, 0, k, -1.0f).calFudgeFactor, 2.0f);
        // Only -1 itself asks for the block's factor; a near miss is taken as the factor, negative
        // sign included.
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
        // The couplings cross over with the channels, 2.5 from offset 86 into the first slot and
        // 1.5 from 82 into the second, each then taking the sign of the slot it lands in.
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
        // The cast stores -29990 as the bit pattern 35546, which is read back as a signed number.
        k.u16(164, static_cast<uint16_t>(-30000 + 10));
        // A plain integer in the block that becomes a float in the record, 7 to 7.0.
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
        // The container says 0x40 while the lookup below asks for 0x3C, so a parser is found but
        // its gain table has no row for the project.
        Owner o(0x40);
        // The long set holds the 0.125 that would replace the -7 in quadB[0][1] if the division
        // were made.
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
        // The second call reuses the record and must neither log the message again nor touch the
        // kept fields.
        p->GetOISCalData(&r, -1.0f);
        EXPECT_EQ(count("GetOISCalData: Unsupport project 0x40"), 1u);
        EXPECT_EQ(r.micronsToB[0], 77);
        EXPECT_EQ(r.quadB[0][1], -7.0f);
        // This field is multiplied by the gain, so a gain of 0 writes 0 here, while the fields
        // divided by it keep their marks.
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
        // Each extra takes six bytes, two integers and a half, so entry 3 starts at 180 + 3 x 6 =
        // 198.
        k3.u16(180, 11), k3.u16(182, 12), k3.h(184, 0.5f), k3.u16(198, 41);
        // The visco-elastic set mixes widths: the first X value is a 32-bit float, while Y's entry
        // 6 is a half.
        k3.f32(204, 1.25f), k3.h(244, 35.0f);
        const sOisCalData r3 = ois(o3, 0x4A, 0, k3);
        EXPECT_EQ(r3.vaskelFormat3Extra[0].a, 11);
        EXPECT_EQ(r3.vaskelFormat3Extra[0].b, 12);
        EXPECT_EQ(r3.vaskelFormat3Extra[0].value, 0.5f);
        EXPECT_EQ(r3.vaskelFormat3Extra[3].a, 41);
        EXPECT_EQ(r3.viscoElasticX[0], 1.25f);
        EXPECT_EQ(r3.viscoElasticY[6], 35.0f);
        // The group words: the drive quadratics over 256 as float24.
        tagRCAM_FLOAT_24 t{};
        CNVMParserDualCamera::Float32ToFloat24(0.5f, t);
        // The three bytes join lowest first. The word holds the plain 0.5, where quadB holds it
        // times 256.
        EXPECT_EQ(r3.chipGroup3bWords[4], t.b[0] | t.b[1] << 8 | static_cast<uint32_t>(t.b[2]) << 16);
        CNVMParserDualCamera::Float32ToFloat24(4.0f, t);  // Hall x near 0 degrees: the first channel's x quadratic
        EXPECT_EQ(r3.chipGroup3bWords[0], t.b[0] | t.b[1] << 8 | static_cast<uint32_t>(t.b[2]) << 16);
        // Format 2: no table, no trim, no visco-elastic values, its contact
        // drive levels at 136.
        Owner o2(0x49);
        Block k2(0x81);
        // Entry 1 of the two-byte levels that start at 136, hence 138.
        k2.u16(138, 9);
        k2.f32(180, 1.25f);
        sOisCalData r2 = ois(o2, 0x49, 0, k2);
        EXPECT_EQ(r2.controllerVersion, 0u);
        // Bit 7 is the mark set by ois, left in place here, and bit 6 is not set; the other format
        // clears the one and sets the other.
        EXPECT_EQ(r2.flags & 0xC0, 0x80);
        EXPECT_EQ(r2.hallOffsetTrim[0], 0);
        EXPECT_EQ(r2.viscoElasticX[0], 0.0f);
        EXPECT_EQ(r2.viscoElasticMode, 2);
        EXPECT_EQ(r2.vaskelHallQuad[1], 9.0f);
        // The block does hold 4.0 for this slot, but this format leaves it out, while the 2.0 at
        // 130 still arrives as 512.
        EXPECT_EQ(r2.quadH0X[0], 0.0f);
        EXPECT_EQ(r2.quadH[0][0], 2.0f * 256);
        EXPECT_EQ(r2.micronsToB[0], 77);  // divided by its gain of 0
        EXPECT_EQ(r2.chipGroup3bWords[4], 0u);
        // One record serves both parsers, so the check for a zero bias has to come before the
        // second parser fills it.
        sApsCalData a{};
        std::unique_ptr<CNVMParserVaskelCalBase> p2(make(o2, 0x49, 0, k2));
        // Both formats return 1, so the result does not tell whether a bias was written.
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
        // Cleared before the parser is made, because the lines counted next are printed while it
        // is being created.
        fwtest::gPrinted.clear();
        std::unique_ptr<CNVMParserVaskelCalBase> p(make(o, 0x39, 33, k));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(count("CNVMParserVaskelCal_H4_Y6xBase pVaskelCal = "), 1u);
        EXPECT_EQ(count("CNVMParserVaskelCal_QC_V1 pVaskelCal = "), 1u);
        EXPECT_EQ(count("version = 0x1, NOTE based on Y6xBase\n"), 1u);
        fwtest::gPrinted.clear();
        p->Info();
        EXPECT_EQ(count("  pVaskelCal          "), 1u);
        // 129 is 0x81 in decimal: the first byte is printed with its set bit still on.
        EXPECT_EQ(count("/ 129\n"), 1u);
        // The same bytes announced as 167 long are too few for this module's block, so the
        // registry returns null.
        std::unique_ptr<CNVMBlockParser> shortBlock(
            o.c->FindBlockParser("VskCal", 0x49, 0, 1, BlockParserTable(eVaskelCal), k.b.data(), 167));
        EXPECT_EQ(shortBlock, nullptr);
    });
}

}  // namespace
