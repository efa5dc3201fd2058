// The colour/AF and override blocks: the colour ratios and the override
// that replaces them, the AF limits and peaks by member and module, the
// stereo sag fit, SC's APS fields and the resonances, the first
// generation's; and the bytes each class of the colour/AF, override,
// shading, OIS Z, multi-build, re-calibration, field-curve, focus-pixel,
// tagging and Vaskel kinds reads.
#include <gtest/gtest.h>

#include <memory>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;
using Access = NvmDualCameraTestAccess;
using nvmtest::create;
using nvmtest::Owner;

// The AF words every case reads: limits at 14 and 16, peaks at 20 to 24,
// format 3's module-0x49 words at 68 and 70, SC's at 10 to 16, the first
// generation's at 10 to 18.
struct AfBlock : nvmtest::Bytes {
    AfBlock() : Bytes(96) {
        b[0] = 1;
        u16(10, 0x0011), u16(12, 0x0022);
        u16(14, 0x0100), u16(16, 0x0200), u16(18, 0x0033);
        u16(20, 0x0123), u16(22, 0x0045), u16(24, 0x0067);
        u16(68, 0x0300), u16(70, 0x0400);
    }
};

TEST(ColorAFCalBlocks, TheColourRatiosOrTheOverridesThatReplaceThem) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(44);
        AfBlock k;
        k.u16(2, 0x1000), k.u16(4, 0x0010), k.u16(6, 0x0020), k.u16(8, 0x0030);
        auto* colour = static_cast<CNVMParserColorAFCalBase*>(create(eColorAFCal, 0xFFFF, 2, 1, o.c, k));
        Access::Install(o.c, eColorAFCal, colour, k.b.data());
        uint16_t v[4] = {};
        EXPECT_EQ(o.c->GetABSColorCal(&v[0], &v[1], &v[2], &v[3]), 0u);
        const uint16_t own[4] = {0x80, 0x180, 0x8000, 0x100};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], own[i]) << i;
        EXPECT_EQ(count("CNVMParserColorAFCal_H2V1 pColorAFCal = "), 1u);

        // An override whose bit 0 is clear gives its own ratios, once a call.
        nvmtest::Bytes over(16);
        over.b[0] = 1 << 2;
        over.u16(2, 1), over.u16(4, 2), over.u16(6, 3), over.u16(8, 4);
        Access::Install(o.c, eOverrideCal, create(eOverrideCal, 0x4A, 0, 1, o.c, over), over.b.data());
        EXPECT_EQ(count("CNVMParserOverrideCal_H4_Format1 pOverrideCal = "), 1u);
        for (int call = 1; call <= 2; ++call) {
            EXPECT_EQ(o.c->GetABSColorCal(&v[0], &v[1], &v[2], &v[3]), 0u);
            const uint16_t overridden[4] = {16, 32, 8, 24};
            for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], overridden[i]) << i;
            EXPECT_EQ(count("GetColorCalOverride line 59 Overriding color cal"), static_cast<size_t>(call));
        }
        // Revision 1 with bit 0 set: no override, the block's ratios again.
        over.b[0] = 0x05;
        uint16_t untouched[4] = {7, 7, 7, 7};
        EXPECT_FALSE(o.c->GetColorCalOverride(&untouched[0], &untouched[1], &untouched[2], &untouched[3]));
        for (uint16_t u : untouched) EXPECT_EQ(u, 7);
        o.c->GetABSColorCal(&v[0], &v[1], &v[2], &v[3]);
        EXPECT_EQ(v[2], 0x8000);
        // Nothing installed: the container answers 1 and false.
        Owner bare(44);
        EXPECT_EQ(bare.c->GetABSColorCal(&v[0], &v[1], &v[2], &v[3]), 1u);
        EXPECT_EQ(bare.c->GetAFLimits(&v[0], &v[1]), 1u);
        EXPECT_FALSE(bare.c->GetColorCalOverride(&v[0], &v[1], &v[2], &v[3]));
    });
}

TEST(ColorAFCalBlocks, AFLimitsAndPeaksByMemberAndModule) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            uint16_t module;
            uint8_t configuration, version;
            uint16_t project;
            uint16_t first, second;
            uint16_t peaks[3];
            uint32_t status;
        } cases[] = {
            {0xFFFF, 2, 1, 44, 0x500, 0x600, {0x523, 0x445, 0x467}, 0},   // H2V1 on an H2 project
            {0xFFFF, 2, 1, 45, 0x100, 0x200, {0, 0, 0}, 1},               // outside them
            {0xFFFF, 2, 2, 54, 0, 0, {0x523, 0x445, 0x467}, 0},           // H2V2: no limits
            {0x3E, 32, 1, 0x39, 0, 0, {0x523, 0x445, 0x467}, 0},          // BR: the family's peaks
            {0x3C, 0, 1, 0x3C, 0x500, 0x600, {0x523, 0x445, 0x467}, 0},   // AR on its module
            {0x3C, 0, 1, 0x3E, 0x100, 0x200, {0, 0, 0}, 1},               // outside the family's set
            {0x28, 34, 1, 0x58, 0, 0, {0x523, 0x445, 0x467}, 0},          // MB
            {0x31, 1, 3, 0x77, 0x500, 0x600, {0x523, 0x445, 0x467}, 0},   // format 1 always
            {0x49, 0, 1, 0x4A, 0x523, 0x600, {0x523, 0x445, 0x467}, 0},   // format 3 elsewhere
            {0x49, 0, 3, 0x49, 0x523, 0x700, {0x523, 0x800, 0x467}, 0},   // on 0x49, no APS record
            {0x40, 0, 3, 0x40, 0x411, 0x422, {0x500, 0x600, 0xAAAA}, 0},  // SC: third untouched
            {0xFFFF, 1, 3, 0x17, 0x411, 0x422, {0x600, 0x433, 0}, 0},     // first generation, biased
            {0xFFFF, 1, 4, 0x1A, 0x11, 0x22, {0x200, 0x33, 0}, 0},        // 0x1A: peaks as stored
            {0xFFFF, 1, 5, 0x31, 0x11, 0x22, {0, 0, 0}, 1},               // elsewhere none
            {0xFFFF, 1, 5, 0x2C, 0x411, 0x422, {0x600, 0x433, 0}, 0},
        };
        for (const Case& c : cases) {
            Owner o(c.project);
            AfBlock k;
            k.b[0] = c.version;
            std::unique_ptr<CNVMParserColorAFCalBase> p(static_cast<CNVMParserColorAFCalBase*>(
                create(eColorAFCal, c.module, c.configuration, c.version, o.c, k)));
            ASSERT_NE(p, nullptr) << c.module;
            uint16_t first = 1, second = 1, peaks[3] = {0xAAAA, 0xAAAA, 0xAAAA};
            EXPECT_EQ(p->GetAFLimits(&first, &second), 0u);
            EXPECT_EQ(first, c.first) << c.module << " " << c.project;
            EXPECT_EQ(second, c.second) << c.module << " " << c.project;
            EXPECT_EQ(p->GetAFPeakLimits(&peaks[0], &peaks[1], &peaks[2]), c.status) << c.module << " " << c.project;
            for (int i = 0; i < 3; ++i) EXPECT_EQ(peaks[i], c.peaks[i]) << c.module << " " << c.project << " " << i;
        }
        // The sums are 16-bit.
        Owner o(0x31);
        AfBlock k;
        k.u16(14, 0xFFFF);
        std::unique_ptr<CNVMParserColorAFCalBase> p(
            static_cast<CNVMParserColorAFCalBase*>(create(eColorAFCal, 0x31, 0, 2, o.c, k)));
        uint16_t first = 0, second = 0;
        p->GetAFLimits(&first, &second);
        EXPECT_EQ(first, 0x3FF);
        EXPECT_EQ(count("CNVMParserColorAFCal_H4_Y6xBase pColorAFCal = "), 5u);
        EXPECT_EQ(count("CNVMParserColorAFCal_WI_V2 pColorAFCal = "), 1u);
        EXPECT_EQ(count("version = Format3"), 2u);
        EXPECT_EQ(count("CNVMParserColorAFCalV5 pColorAFCal = "), 2u);
        EXPECT_EQ(count(", NOTE only name change to version 0x4"), 2u);
    });
}

// Module 0x49's APS record: the VCM precision the first limit moves by.
struct PrecisionAps : CNVMParserAPSComCalBase {
    PrecisionAps(CObject* parent, float precision)
        : CNVMParserAPSComCalBase("PrecisionAps", parent, nullptr), precision(precision) {}
    uint32_t GetAPSCalData(sApsCalData* a) override {
        a->vcmHigherPrecision = precision;
        return 0;
    }
    float precision;
};

TEST(ColorAFCalBlocks, FormatThreeMovesModule49sFirstLimitByTheVcmPrecision) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            float precision;
            uint16_t first;
        } cases[] = {{2.0f, 894}, {-3.0f, 0x400 - 100 + 20}, {0.0f, 0x39C}};  // 0: not finite, the word as stored
        for (const Case& c : cases) {
            Owner o(0x49);
            Access::Install(o.c, eAPSSingleCal, new PrecisionAps(o.c, c.precision), o.image.data());
            AfBlock k;
            k.u16(20, static_cast<uint16_t>(-100));
            std::unique_ptr<CNVMParserColorAFCalBase> p(
                static_cast<CNVMParserColorAFCalBase*>(create(eColorAFCal, 0x49, 0, 1, o.c, k)));
            uint16_t first = 0, second = 0;
            p->GetAFLimits(&first, &second);
            EXPECT_EQ(first, c.first) << c.precision;
            EXPECT_EQ(second, 0x700);
        }
    });
}

// The resonances a block holds as 100 Hz, Q 2.5 (X) and 120 Hz, Q 3 (Y).
void expectResonances(CNVMParserColorAFCalBase* p) {
    sOisCalData ois{};
    p->GetOISCalFromColorAFCal(&ois);
    EXPECT_EQ(ois.apsResFreqHz[0], 100.0f);
    EXPECT_EQ(ois.apsResQ[0], 2.5f);
    EXPECT_EQ(ois.apsResFreqHz[1], 120.0f);
    EXPECT_EQ(ois.apsResQ[1], 3.0f);
}

TEST(ColorAFCalBlocks, TheStereoSagFitsTheApsPointsAndTheResonancesGoToTheOisRecord) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            uint8_t configuration, version;  // module 0x39
            bool sag;
        } cases[] = {{32, 1, true}, {32, 2, false}};
        for (const Case& c : cases) {
            Owner o(0x39);
            AfBlock k;
            k.half(56, nvmtest::halfOf(100.0f)), k.half(58, nvmtest::halfOf(2.5f));
            k.half(60, nvmtest::halfOf(120.0f)), k.half(62, nvmtest::halfOf(3.0f));
            k.half(64, nvmtest::halfOf(1.5f));
            std::unique_ptr<CNVMParserColorAFCalBase> p(
                static_cast<CNVMParserColorAFCalBase*>(create(eColorAFCal, 0x39, c.configuration, c.version, o.c, k)));
            // y = 10 + x / 100 through points 0, 1, 2 and 4; point 3 is off the line and skipped.
            auto aps = std::make_unique<sApsCalData>();
            const int16_t codes[5] = {0, 100, 200, -7000, 400};
            for (int i = 0; i < 5; ++i) {
                aps->colorAfRawCodes[i] = codes[i];
                aps->distFocusPfl[i] = 10.0f + codes[i] / 100.0f;
            }
            aps->distFocusPfl[3] = 999;
            aps->pAps_B_zPos = 4;
            aps->vcmSagUm = -1;
            EXPECT_EQ(p->GetAPSCalFromColorAFCal(aps.get()), 0u);
            EXPECT_NEAR(aps->vcmSagUmStereo, 12.0f, 1e-3f);
            EXPECT_EQ(aps->vcmSagUm, c.sag ? 1.5f : -1.0f);
            EXPECT_EQ(aps->infdPeak, 0x523);
            EXPECT_EQ(aps->mcupPeak, 0x445);
            EXPECT_EQ(aps->peakAux, 0x467);
            // Every code equal: no line, the sag as it was.
            for (int16_t& x : aps->colorAfRawCodes) x = 50;
            p->GetAPSCalFromColorAFCal(aps.get());
            EXPECT_NEAR(aps->vcmSagUmStereo, 12.0f, 1e-3f);
            expectResonances(p.get());
        }
    });
}

TEST(ColorAFCalBlocks, TheFirstGenerationsSagIsModule1AsFitUnlessItsFlagSaysTheStoredOne) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            uint16_t project;
            uint8_t flags;
            float sag;
        } cases[] = {{0x1A, 0, 12.0f}, {0x1A, 1 << 2, 1.5f}, {0x17, 0, 1.5f}};
        for (const Case& c : cases) {
            Owner o(c.project);
            AfBlock k;
            k.b[0] = 3;
            k.half(52, nvmtest::halfOf(100.0f)), k.half(54, nvmtest::halfOf(2.5f));
            k.half(56, nvmtest::halfOf(120.0f)), k.half(58, nvmtest::halfOf(3.0f));
            k.half(60, nvmtest::halfOf(1.5f));
            std::unique_ptr<CNVMParserColorAFCalBase> p(
                static_cast<CNVMParserColorAFCalBase*>(create(eColorAFCal, 0xFFFF, 1, 3, o.c, k)));
            // y = 10 + (x - 1024) / 100 through points 0, 1, 2 and 4.
            auto aps = std::make_unique<sApsCalData>();
            const int16_t codes[5] = {1024, 1124, 1224, 0, 1424};
            for (int i = 0; i < 5; ++i) {
                aps->colorAfRawCodes[i] = codes[i];
                aps->distFocusPfl[i] = 10.0f + (codes[i] - 1024) / 100.0f;
            }
            aps->pAps_B_zPos = 4;
            aps->apsCalFlags = c.flags;
            p->GetAPSCalFromColorAFCal(aps.get());
            EXPECT_NEAR(aps->vcmSagUm, c.sag, 1e-3f) << c.project << " " << int(c.flags);
            expectResonances(p.get());
        }
    });
}

TEST(ColorAFCalBlocks, SCsApsFieldsAndItsOneResonance) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x40);
        AfBlock k;
        k.b[0] = 3;
        k.half(18, nvmtest::halfOf(7.0f)), k.half(20, nvmtest::halfOf(9.0f)), k.half(38, nvmtest::halfOf(2.5f));
        k.u16(46, static_cast<uint16_t>(-300)), k.u16(48, 0xBEEF), k.u16(50, 500);
        k.f32(52, 4.5f);
        k.b[56] = 0x11, k.b[57] = 0x22, k.b[58] = 0x33, k.b[59] = 0x44;
        k.f32(60, 1e10f);
        k.half(64, nvmtest::halfOf(-3.75f)), k.half(66, nvmtest::halfOf(0.5f)), k.half(68, nvmtest::halfOf(34816.0f));
        k.half(70, nvmtest::halfOf(80.0f)), k.half(72, nvmtest::halfOf(1.25f));
        k.half(74, nvmtest::halfOf(150.0f)), k.half(76, nvmtest::halfOf(4.0f));
        k.u16(82, 0x1234), k.half(84, nvmtest::halfOf(0.25f));
        std::unique_ptr<CNVMParserColorAFCalBase> p(
            static_cast<CNVMParserColorAFCalBase*>(create(eColorAFCal, 0x40, 0, 3, o.c, k)));
        auto aps = std::make_unique<sApsCalData>();
        aps->peakAux = 77;
        p->GetAPSCalFromColorAFCal(aps.get());
        EXPECT_EQ(aps->vcmSagUm, 2.5f);
        EXPECT_EQ(aps->afResFreqHz, 80.0f);
        EXPECT_EQ(aps->afResQ, 1.25f);
        EXPECT_EQ(aps->EFL, 294912);  // 4.5 in 16.16
        EXPECT_EQ(aps->sensitivityWord, INT32_MAX);
        EXPECT_EQ(aps->singleModulePfl, 4.5f);
        EXPECT_EQ(aps->pflChartDistance, -300.0f);
        EXPECT_EQ(aps->colorAfFocus[2], -300.0f);
        EXPECT_EQ(aps->colorAfFocus[3], 500.0f);
        EXPECT_EQ(aps->eflTempCoeff, -3.75f);
        EXPECT_EQ(aps->EFL_Temp_Delta, -3.75f);
        EXPECT_EQ(aps->apsOffsetE, -3);
        EXPECT_EQ(aps->apsOffsetW, -30720);  // 34816's low 16 bits
        EXPECT_EQ(aps->infDownPeakZ, 7.0f);
        EXPECT_EQ(aps->macroUpZ, 9.0f);
        EXPECT_EQ(aps->infdPeak, 0x500);
        EXPECT_EQ(aps->mcupPeak, 0x600);
        EXPECT_EQ(aps->peakAux, 77);
        EXPECT_EQ(aps->scCalCode0, 0xBEEF);
        EXPECT_EQ(aps->scCalWord, 0x44332211u);
        EXPECT_EQ(aps->scCalValue0, 0.5f);
        EXPECT_EQ(aps->scCalCode1, 0x1234);
        EXPECT_EQ(aps->scCalValue1, 0.25f);
        sOisCalData ois{};
        ois.apsResFreqHz[1] = -1;
        p->GetOISCalFromColorAFCal(&ois);
        EXPECT_EQ(ois.apsResFreqHz[0], 150.0f);
        EXPECT_EQ(ois.apsResQ[0], 4.0f);
        EXPECT_EQ(ois.apsResFreqHz[1], -1.0f);
    });
}

// Every class of these kinds at its extent and one byte short, at the
// end of a revision-4 image (the rows of one module) or of revision 1 or
// 2 (the any-module rows of configuration 1 or 2).
TEST(ColorAFCalBlocks, TheContainerRefusesABlockShorterThanItsClassReads) {
    fwtest::Rig rig;
    rig.run([] {
        struct Kind {
            eBlockKind kind;
            size_t rev4At, rev2At, rev1At;
            int versionShift;
        } kinds[] = {{eColorAFCal, 11, 8, 8, 0},       {eOverrideCal, 39, 38, 0, 2},    {eColorShading, 13, 10, 12, 2},
                     {eOisZCal, 37, 0, 0, 0},          {eMultiBuildInfo, 23, 20, 0, 0}, {eColorReCal, 21, 18, 0, 0},
                     {eVaskelReCal, 19, 16, 0, 4},     {eFieldCurve, 53, 0, 0, 0},      {eFPDC, 41, 0, 0, 0},
                     {eMultiDPCTagging, 35, 34, 0, 0}, {eVaskelCal, 17, 14, 22, 0}};
        constexpr size_t kAt = 64;
        size_t checked = 0;
        for (const Kind& k : kinds) {
            const sBlockParserTable& t = BlockParserTable(k.kind);
            for (uint32_t i = 0; i < t.count; ++i) {
                const sBlockParserRow& row = t.rows[i];
                const bool any = row.moduleId == 0xFFFF;
                const size_t at = !any ? k.rev4At : row.configuration == 2 ? k.rev2At : k.rev1At;
                if (!row.create || !at) continue;
                ASSERT_GT(row.extent, 0u) << row.className;
                for (size_t room : {static_cast<size_t>(row.extent) - 1, static_cast<size_t>(row.extent)}) {
                    nvmtest::Bytes m(kAt + room);
                    m.b[0] = 0xFE;
                    m.b[2] = any ? row.configuration : 4;
                    if (!any) m.u16(4, row.moduleId), m.b[6] = row.configuration;
                    m.u16(at, kAt);
                    m.b[kAt] = static_cast<uint8_t>(row.version << k.versionShift);
                    std::unique_ptr<CNVMParserDualCamera> c(
                        CNVMParserDualCamera::IsSupported("Cam", nullptr, m.b.data(), m.b.size(), 0x603, 0));
                    ASSERT_NE(c, nullptr);
                    EXPECT_EQ(c->Parser(k.kind) != nullptr, room == row.extent) << row.className << " " << room;
                    ++checked;
                }
            }
        }
        EXPECT_GE(checked, 2u * 160);
    });
}

}  // namespace
