// The first generation's Vaskel blocks: the scales by project, the fudge
// factor's default, swapped axes and signs, the extended form's
// quadratics, the coefficients project 24's early builds drop, an
// unsupported project, and revision 5's second stop set with its board
// correction.
#include <gtest/gtest.h>

#include <memory>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"
#include "camera/foundation/device/system_configurator.h"

namespace {

using nvmtest::count;
using nvmtest::halfOf;
using nvmtest::Owner;

// A basic-form block: scale 2, strokes 100 / 120, drive axes 0 / 90
// degrees, Hall gains 1.5 / -2.5, slopes 4 / 8, Hall axes `hx` / `hy`,
// factors 0.5 (48), 0.125 (50), 0.75 (52), 0.25 (54), coefficients 1-4.
struct V4Block : nvmtest::Bytes {
    V4Block(uint8_t revision, float hx = 0, float hy = 90) : Bytes(256) {
        b[0] = revision, b[2] = 0x12, b[3] = 0x34, b[4] = 7, b[5] = 8, b[77] = 9;
        half(6, halfOf(2.0f)), half(8, halfOf(100.0f)), half(10, halfOf(120.0f));
        f32(12, 0), f32(16, 90);
        half(24, halfOf(1.5f)), half(26, halfOf(-2.5f)), half(28, halfOf(4.0f)), half(30, halfOf(8.0f));
        f32(36, hx), f32(40, hy);
        half(48, halfOf(0.5f)), half(50, halfOf(0.125f)), half(52, halfOf(0.75f)), half(54, halfOf(0.25f));
        half(78, halfOf(1.0f)), half(80, halfOf(2.0f)), half(82, halfOf(3.0f)), half(84, halfOf(4.0f));
    }
};

std::unique_ptr<CNVMParserVaskelCalBase> vaskel(uint8_t version, CNVMParserDualCamera* owner, nvmtest::Bytes& k) {
    const sBlockParserRow* row = CNVMParserDualCamera::FindRow(BlockParserTable(eVaskelCal), 0xFFFF, 1, version);
    return std::unique_ptr<CNVMParserVaskelCalBase>(
        static_cast<CNVMParserVaskelCalBase*>(row->create("Vsk", owner, k.b.data())));
}

TEST(VaskelCalV4, ScalesByProjectAndTheFudgeFactorsDefault) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            uint16_t project, version, build;
            float fudge, scale;
            int32_t hToMicrons0;
            uint16_t micronsToB0;
            float margin, settle;
            uint8_t flags;
        } cases[] = {
            {35, 0, 0, -1.0f, 2.0f, 91750, 9142, 13, 20, 0x48},      // the block's scale
            {35, 0, 0, 4.0f, 4.0f, 183500, 4571, 13, 20, 0x48},      // a fudge factor
            {35, 25, 0x52, 4.0f, 1.0f, 45875, 18285, 13, 20, 0x48},  // its C5 build: 1.0
            {25, 0, 0, -1.0f, 2.0f, 79953, 10491, 9, 30, 0x08},     {24, 0, 0, -1.0f, 2.0f, 65536, 12800, 17, 30, 0x48},
            {0x31, 0, 0, -1.0f, 2.0f, 0, 777, 30, 30, 0x08},  // unsupported: lens factor 0
        };
        for (const Case& c : cases) {
            Owner o(c.project, c.version, c.build);
            V4Block k(4);
            auto p = vaskel(4, o.c, k);
            sOisCalData r{};
            r.micronsToB[0] = 777;
            r.flags = 0xA1;
            EXPECT_EQ(p->GetOISCalData(&r, c.fudge), 0u);
            EXPECT_EQ(r.calFudgeFactor, c.scale) << c.project;
            EXPECT_EQ(r.hToMicrons[0], c.hToMicrons0) << c.project;
            EXPECT_EQ(r.micronsToB[0], c.micronsToB0) << c.project;
            EXPECT_EQ(r.margin, c.margin) << c.project;
            EXPECT_EQ(r.oisSettleWindow, c.settle) << c.project;
            EXPECT_EQ(r.flags, c.flags) << c.project;
            EXPECT_EQ(r.neutralHallPosition[0], 384);
            EXPECT_EQ(r.neutralHallPosition[1], -640);
            EXPECT_EQ(r.hallOffsetTrim[0], 7);
            EXPECT_EQ(r.hallSpinMode, 9);
            EXPECT_EQ(r.vskBzHEmCouplingN[1], 3.0f);
            EXPECT_EQ(r.vskBzHEmCouplingP[1], 4.0f);
            EXPECT_NEAR(r.radiansFromXtoH[1], 1.5707964f, 1e-6f);
            sApsCalData* aps = new sApsCalData{};
            p->GetAPSCalData(aps);
            EXPECT_EQ(aps->oisBiasReg, 0x1234);
            delete aps;
        }
        EXPECT_EQ(count("GetOISCalData: Unsupport project 0x31"), 1u);
        EXPECT_EQ(count("CNVMParserVaskelCalV4 pVaskelCal = "), 6u);
    });
}

TEST(VaskelCalV4, SwappedAxesSignsAndTheEarlyProject24Coefficients) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(24, 0, 0x31);
        V4Block k(4, 90, 180);  // swapped, signs (-1, +1)
        auto p = vaskel(4, o.c, k);
        ASSERT_TRUE(p->Swapped());
        sOisCalData r{};
        p->GetOISCalData(&r, -1.0f);
        EXPECT_EQ(r.flags & 0x10, 0x10);
        EXPECT_EQ(r.hallSign[0], -1);
        // The factors of 52 and 50 and the slopes swapped: 65536 / (4 x 0.75).
        EXPECT_EQ(r.hToMicrons[0], 21845);
        EXPECT_EQ(r.hToMicrons[1], 65536 * 4);
        EXPECT_NEAR(r.radiansFromXtoH[0], 0.0f, 1e-6f);  // 180 less 180 on the negative axis
        EXPECT_EQ(r.neutralHallPosition[0], 640);
        EXPECT_EQ(r.neutralHallPosition[1], 384);
        // Build 0x31: three coefficients 0, the first of B kept (swapped, signed: -4).
        EXPECT_EQ(r.vskBzHEmCouplingN[0], 0.0f);
        EXPECT_EQ(r.vskBzHEmCouplingN[1], 0.0f);
        EXPECT_EQ(r.vskBzHEmCouplingP[0], -4.0f);
        EXPECT_EQ(r.vskBzHEmCouplingP[1], 0.0f);
    });
}

TEST(VaskelCalV4, TheExtendedFormsQuadraticsAndRevision5sSecondSet) {
    fwtest::Rig rig;
    rig.run([] {
        const uint32_t saved = FW_platformID;
        int32_t stops[2][4] = {};
        for (uint32_t board : {0u, 196u}) {
            FW_platformID = board;
            Owner o(35, 27);
            V4Block k(0x80 | 5);
            k.f24(86, 0), k.f24(92, 90), k.f24(89, 100), k.f24(95, 120);
            k.f24(110, 0), k.f24(116, 90), k.f24(113, 4), k.f24(119, 8);
            for (int i = 0; i < 4; ++i) k.f24(98 + 3 * i, 1.0f + i);   // E, F, G, H
            for (int i = 0; i < 4; ++i) k.f24(122 + 3 * i, 5.0f + i);  // YA, YB, XA, XB
            for (int i = 0; i < 4; ++i) k.u16(134 + 4 * i, 1023), k.u16(136 + 4 * i, static_cast<uint16_t>(-1023));
            auto p = vaskel(5, o.c, k);
            sOisCalData r{};
            p->GetOISCalData(&r, -1.0f);
            EXPECT_EQ(r.flags & 0x22, 0x22);  // extended, second set
            EXPECT_EQ(r.flags & 0x80, board == 196 ? 0x80 : 0);
            EXPECT_EQ(r.controllerVersionIL, 35u);
            // XA x 2 x 256 / 0.5; XB over the lens factor 1.4 too; G x 512; H / 1.4.
            EXPECT_EQ(r.quadH[0][0], 7.0f * 512 / 0.5f);
            EXPECT_NEAR(r.quadH[0][1], 8.0f * 512 / 1.4f / 0.5f, 1e-2f);
            EXPECT_EQ(r.quadH[1][0], 5.0f * 512 / 0.25f);
            EXPECT_EQ(r.quadB[0][0], 3.0f * 512);
            EXPECT_NEAR(r.quadB[1][1], 2.0f * 512 / 1.4f, 1e-3f);
            EXPECT_EQ(r.quadH1Y[0], 0.0f);
            const int32_t s[4] = {r.contactHardStopPX, r.contactHardStopNX, r.contactHardStopPY, r.contactHardStopNY};
            memcpy(stops[board ? 1 : 0], s, sizeof s);
        }
        FW_platformID = saved;
        const int32_t correction[4] = {-2560, 5120, -2560, 5120};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(stops[1][i] - stops[0][i], correction[i]) << i;
        EXPECT_EQ(count("NOTE extends on version 0x4"), 2u);
    });
}

}  // namespace
