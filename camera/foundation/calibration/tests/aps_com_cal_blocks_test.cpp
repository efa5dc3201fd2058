// The APS common-calibration blocks of configuration 1 through the
// registry: the rows every revision reads, the per-project registers and
// controllers, the sensitivities from the block or the module image, the
// coefficient groups' order, the saddle gain and the chain's log lines.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;
using nvmtest::halfOf;
using Access = NvmDualCameraTestAccess;

// Larger than the 1239 bytes that the image's sensitivities need, so they are readable unless a
// test shrinks the image.
constexpr size_t kImageBytes = 0x600;

// A container over a revision-4 image whose bytes 1224-1238 hold the
// image's sensitivities 5, 6, 7, 8 and 9.
struct Owner {
    // The container is built over this vector's bytes, so the vector has to outlive it; the
    // destructor body deletes c before the members go. Tests build an Owner in place and pass it
    // by reference, because a copy would delete the same container twice.
    std::vector<uint8_t> image = std::vector<uint8_t>(kImageBytes);
    CNVMParserDualCamera* c = nullptr;
    // Takes the build before the version, while Access::Project below takes the version before the
    // build. Swapping them compiles without a word, as both are plain integers.
    explicit Owner(uint16_t project, uint16_t build = 0, uint16_t version = 0, uint16_t plant = 0,
                   uint16_t actuator = 0) {
        image[0] = 0xFE;
        image[2] = 4;
        nvmtest::Bytes values(15);
        // Five 24-bit floats, three bytes apart: 5.0 lands at 1224, 6.0 at 1227 and 9.0 at 1236,
        // whose last byte is 1238.
        for (size_t i = 0; i < 5; ++i) values.f24(3 * i, 5.0f + static_cast<float>(i));
        memcpy(&image[1224], values.b.data(), 15);
        c = CNVMParserDualCamera::IsSupported("Cam", nullptr, image.data(), image.size(), 0x603, 0);
        Access::Project(c, project, version, build, 0, 0, plant, actuator);
    }
    ~Owner() { delete c; }
};

// A block of `revision` with S1 2.0 at 280 and S2 4.0 at 295, the block's
// own c_ummA[0] 3.0, groups A and B's c0 1.0 and 2.0.
struct Block : nvmtest::Bytes {
    // 356 bytes is the extent of revision 16, the longest one here, so one buffer serves all
    // revisions. Bytes that are not set stay out of the expectations or are set by the test
    // itself, after this constructor, so that a test's own value wins where the two overlap.
    explicit Block(uint8_t revision) : Bytes(356) {
        b[0] = revision;
        f24(280, 2.0f), f24(295, 4.0f), f24(283, 3.0f);
        f24(196, 1.0f), f24(232, 2.0f);
        f24(184, 0.5f);
    }
};

// A record filled with values that the tests do not expect from a parser. A field that still holds
// its marker (0x5555, 99, -7, 7 or 77) was not written, which a zeroed record could not tell apart
// from a written zero.
sApsCalData marked() {
    sApsCalData a{};
    a.afeAuxReg = 0x5555;
    a.controllerVersion = a.controllerVersionIL = a.controllerVersionIDOL = 99;
    a.oisInterWide_c[0] = a.oisInterTele_c[0] = a.oisInterWide_b[0] = -7.0f;
    a.saddleValid = 7;
    a.saddleGainScale = -7.0f;
    a.pflErrorOffset = -7.0f;
    a.infdPeak = 77;
    return a;
}

// The parser the registry gives the block, its errors shown.
std::unique_ptr<CNVMBlockParser> parser(Owner& o, Block& k, size_t room = 356) {
    CNVMBlockParser* p =
        o.c->FindBlockParser("AFCal", 0xFFFF, 1, k.b[0], BlockParserTable(eAPSComCal), k.b.data(), room);
    // Has to come before GetAPSCalData, or its error reports may not reach the captured text. The
    // lines logged while the parser is created come earlier and do not depend on it.
    if (p) p->DbgLevelSet(10);
    return std::unique_ptr<CNVMBlockParser>(p);
}

// Takes the record by value and returns the filled copy, so callers can compare it with what they
// passed in. It uses EXPECT and an if, since gtest's ASSERT macros return without a value and
// cannot be used in a function that returns one.
sApsCalData fill(Owner& o, Block& k, sApsCalData a = marked()) {
    auto p = parser(o, k);
    EXPECT_NE(p, nullptr) << int(k.b[0]);
    if (p) {
        EXPECT_EQ(static_cast<CNVMParserAPSComCalBase*>(p.get())->GetAPSCalData(&a), 0u);
    }
    return a;
}

TEST(ApsComCalBlocks, TheRowsEveryRevisionReads) {
    fwtest::Rig rig;
    rig.run([] {
        // One set of bytes is expected to give the same values under all five revisions, which
        // pins these offsets as common to them.
        for (uint8_t rev : {6, 7, 8, 9, 16}) {
            Owner o(25, 0x41, 3);
            Block k(rev);
            k.b[2] = 0x0B, k.b[3] = 0x05;
            // The cast stores the two's-complement pattern, so the parser must read the word as
            // signed to give -40; read as unsigned it would be 65496. The same word feeds both
            // pflChartDistance and colorAfFocus[2].
            k.u16(18, static_cast<uint16_t>(-40));
            k.f32(20, 12.5f);
            k.u16(24, halfOf(-3.75f));
            k.u16(30, halfOf(1.5f));
            // The half's low byte goes first: 0.5 is 0x3800, so 103 gets 0x00 and 104 gets 0x38.
            k.b[103] = static_cast<uint8_t>(halfOf(0.5f)), k.b[104] = static_cast<uint8_t>(halfOf(0.5f) >> 8);
            k.u16(128, 0xFFFE);
            k.u16(162, halfOf(-2.25f));
            k.f24(277, 6.5f);
            const sApsCalData a = fill(o, k);
            EXPECT_EQ(a.apsCalibrationOption, 0x0B) << int(rev);
            EXPECT_EQ(a.apsCalFlags, 0x05);
            EXPECT_EQ(a.pflChartDistance, -40.0f);
            EXPECT_EQ(a.colorAfFocus[2], -40.0f);
            EXPECT_EQ(a.singleModulePfl, 12.5f);
            EXPECT_EQ(a.EFL_Temp_Delta, -3.75f);
            // The word at 24 again, now as an integer: -3.75 truncated toward zero is -3, where
            // rounding down would give -4.
            EXPECT_EQ(a.apsOffsetE, -3);
            // The half at 30 scaled by 256: 1.5 x 256 = 384. The word at 162 follows the same
            // scale, -2.25 x 256 = -576.
            EXPECT_EQ(a.distMagOc, 384);
            EXPECT_EQ(a.pAps_B_zPos, 0.5f);
            EXPECT_EQ(a.endstop_Srl_Delta, -2);
            EXPECT_EQ(a.linear_zLaser_BottomLin, -576);
            EXPECT_EQ(a.aps_vcm_c_mAum[3], 6.5f);
            // This value and the 2000 below match nothing the test put into the block; the parser
            // supplies them. The module and build after them come from the container's project
            // data.
            EXPECT_EQ(a.distCoeffs[3], 1000.0f);
            EXPECT_EQ(a.distChartDistanceMm, 2000.0f);
            EXPECT_EQ(a.cameraModule, 25);
            EXPECT_EQ(a.cameraBuild, 0x41);
        }
    });
}

// Project 26 places its registers differently from project 25, and both revisions must agree on
// that.
TEST(ApsComCalBlocks, ProjectTwentySixsRegistersByRevision) {
    fwtest::Rig rig;
    rig.run([] {
        for (uint8_t rev : {6, 7}) {
            for (uint16_t project : {26, 25}) {
                Owner o(project);
                Block k(rev);
                // Unequal bytes show how the pair is read. Project 26 takes byte 10 alone and
                // gives 0x0012; project 25 joins both with byte 10 on top and gives 0x1234.
                k.b[10] = 0x12, k.b[11] = 0x34;
                k.u16(12, 0x0C0C), k.u16(14, 0x0E0E), k.u16(16, 0x1010);
                const sApsCalData a = fill(o, k);
                const bool p26 = project == 26;
                EXPECT_EQ(a.apsCurrentBiasReg, p26 ? 0x0012 : 0x1234) << int(rev) << " " << project;
                // Project 26 reads the offset at 12 and the auxiliary register at 14. Project 25
                // reads its offset at 14 and writes no auxiliary register, so the marker 0x5555
                // stays. The gain at 16 is common to both.
                EXPECT_EQ(a.afeOffsetReg, p26 ? 0x0C0C : 0x0E0E);
                EXPECT_EQ(a.afeAuxReg, p26 ? 0x0E0E : 0x5555);
                EXPECT_EQ(a.afeGainReg, 0x1010);
                EXPECT_EQ(a.controllerVersion, p26 ? 11u : 10u);
                EXPECT_EQ(a.pflErrorOffset, p26 ? 400.0f : 100.0f);
            }
        }
    });
}

TEST(ApsComCalBlocks, TheTxControllersByVersionBuildAndActuator) {
    fwtest::Rig rig;
    rig.run([] {
        // In the revision 7 rows an unsupported combination gives 33 in all three controllers.
        // Revision 6 writes only controllerVersion, so the other two keep the marker 99, and an
        // unsupported combination leaves that one at 99 too. Build 0x51 is decided by the
        // actuator: 2 gives 14, 1 gives 12, and 3 gives 33 with no report. Project 27 is reported
        // by revision 7 but not by revision 6.
        const struct {
            uint8_t rev;
            uint16_t project, version, build, actuator;
            uint32_t cv, il, idol;
            const char* report;
        } cases[] = {
            {7, 35, 25, 0x41, 0, 15, 16, 18, nullptr},
            {7, 44, 25, 0x00, 0, 15, 16, 18, nullptr},
            {7, 35, 25, 0x42, 0, 33, 33, 33, "GetAPSCalData: Unsupport TX build 0x42"},
            {7, 35, 25, 0x50, 0, 33, 33, 33, "GetAPSCalData: Unsupport TX build 0x50"},
            {7, 35, 25, 0x51, 2, 14, 33, 33, nullptr},
            {7, 35, 25, 0x51, 1, 12, 33, 33, nullptr},
            {7, 35, 25, 0x51, 3, 33, 33, 33, nullptr},
            {7, 35, 27, 0x60, 0, 15, 16, 18, nullptr},
            {7, 35, 26, 0x41, 0, 33, 33, 33, "GetAPSCalData: Unsupport TX project version 0x1a"},
            {7, 36, 0, 0x21, 0, 9, 17, 33, nullptr},
            {7, 27, 0, 0, 0, 33, 33, 33, "GetAPSCalData: Unsupport project 0x1b"},
            {6, 35, 25, 0x50, 0, 8, 99, 99, nullptr},
            {6, 35, 25, 0x41, 0, 99, 99, 99, "GetAPSCalData: Unsupport TX build 0x41"},
            {6, 35, 24, 0x50, 0, 99, 99, 99, "GetAPSCalData: Unsupport TX project version 0x18"},
            {6, 36, 0, 0, 0, 9, 99, 99, nullptr},
            {6, 27, 0, 0, 0, 99, 99, 99, nullptr},
        };
        for (const auto& c : cases) {
            // The table lists the version before the build; the constructor wants the build first.
            Owner o(c.project, c.build, c.version, 0, c.actuator);
            Block k(c.rev);
            // The captured text runs on from case to case, so it is emptied here for the counts to
            // cover this case alone.
            fwtest::gPrinted.clear();
            const sApsCalData a = fill(o, k);
            EXPECT_EQ(a.controllerVersion, c.cv) << int(c.rev) << " " << c.project << " " << c.build;
            EXPECT_EQ(a.controllerVersionIL, c.il) << int(c.rev) << " " << c.project << " " << c.build;
            EXPECT_EQ(a.controllerVersionIDOL, c.idol) << int(c.rev) << " " << c.project << " " << c.build;
            // Counting the common stem as well as the full text catches a second, different
            // report, and any report in a case that should be silent.
            EXPECT_EQ(count("Unsupport"), c.report ? 1u : 0u) << int(c.rev) << " " << c.project;
            if (c.report) {
                EXPECT_EQ(count(c.report), 1u) << c.report;
            }
        }
    });
}

TEST(ApsComCalBlocks, ProjectThirtySixsTemperatureOffsetByPlantAndBuild) {
    fwtest::Rig rig;
    rig.run([] {
        // With plant 1, builds 0x00, 0x21 and 0x31 get the offset, while their neighbours 0x30,
        // 0x02 and 0x41 do not; plant 2 gets none. The build is therefore matched by more than a
        // simple range.
        const struct {
            uint16_t plant, build;
            float offset;
        } cases[] = {{1, 0x00, 2.25f}, {1, 0x21, 2.25f}, {1, 0x31, 2.25f}, {1, 0x30, 0.0f},
                     {1, 0x02, 0.0f},  {1, 0x41, 0.0f},  {2, 0x01, 0.0f}};
        for (const auto& c : cases) {
            Owner o(36, c.build, 0, c.plant);
            Block k(7);
            sApsCalData a = marked();
            // Starts at -7 so that the expected 0.0 proves a write, not a field left alone.
            a.EFL_Temp_Delta_Offset = -7.0f;
            EXPECT_EQ(fill(o, k, a).EFL_Temp_Delta_Offset, c.offset) << c.plant << " " << c.build;
        }
    });
}

TEST(ApsComCalBlocks, SensitivitiesFromTheImageOrTheBlock) {
    fwtest::Rig rig;
    rig.run([] {
        // The values name their source. 5.0 and 9.0 come from the image; 3.0, 2.0 and 4.0 come
        // from the block at 283, 280 and 295. Project 35 takes the image under revision 6 but the
        // block under revision 7. Project 23 with plant 2 has the block's two sensitivities
        // exchanged, unless bit 0x80 of byte 3 is set. In the image cases vcmSensitivityMaPerUm
        // still comes from the block.
        const struct {
            uint8_t rev;
            uint16_t project, build, version, plant;
            uint8_t flags;
            float ummA0, precision, maPerUm;
        } cases[] = {
            {7, 25, 0x30, 0, 0, 0, 5.0f, 9.0f, 2.0f},  {6, 25, 0x30, 0, 0, 0, 5.0f, 9.0f, 2.0f},
            {6, 35, 0x50, 25, 0, 0, 5.0f, 9.0f, 2.0f}, {7, 35, 0x50, 25, 0, 0, 3.0f, 4.0f, 2.0f},
            {7, 23, 0x30, 0, 2, 0, 3.0f, 2.0f, 4.0f},  {7, 23, 0x30, 0, 2, 0x80, 3.0f, 4.0f, 2.0f},
            {7, 24, 0x30, 0, 1, 0, 3.0f, 4.0f, 2.0f},  {16, 25, 0x31, 0, 0, 0, 3.0f, 4.0f, 2.0f},
        };
        for (const auto& c : cases) {
            Owner o(c.project, c.build, c.version, c.plant);
            Block k(c.rev);
            k.b[3] = c.flags;
            const sApsCalData a = fill(o, k);
            EXPECT_EQ(a.aps_vcm_c_ummA[0], c.ummA0) << int(c.rev) << " " << c.project;
            EXPECT_EQ(a.vcmHigherPrecision, c.precision) << int(c.rev) << " " << c.project;
            // Must equal the precision in every row, whichever source that came from.
            EXPECT_EQ(a.vcmSensitivityUmPerMa, c.precision);
            EXPECT_EQ(a.vcmSensitivityMaPerUm, c.maPerUm) << int(c.rev) << " " << c.project;
        }
    });
}

// The image's sensitivities need their last byte inside the image.
TEST(ApsComCalBlocks, TheImagesSensitivitiesAtItsEnd) {
    fwtest::Rig rig;
    rig.run([] {
        // The last float occupies 1236 to 1238, so 1239 bytes hold it whole and 1238 cut its last
        // byte.
        for (size_t bytes : {1239u, 1238u}) {
            Owner o(25, 0x30);
            o.image.resize(bytes);
            // The first container was told the old size, so it is replaced after the resize.
            // Deleting it here and storing the new one in o.c leaves exactly one container for the
            // Owner's destructor.
            delete o.c;
            o.c = CNVMParserDualCamera::IsSupported("Cam", nullptr, o.image.data(), o.image.size(), 0x603, 0);
            // The new container has none of the project data the constructor set, so it is given
            // again: project 25, version 0, build 0x30.
            Access::Project(o.c, 25, 0, 0x30);
            Block k(7);
            const sApsCalData a = fill(o, k);
            // A value that does not fit reads as 0.0; it does not fall back to the block's 4.0.
            // The float before it, at 1233 to 1235, still fits and must read 8.0, so the limit
            // applies value by value and not to the whole group.
            EXPECT_EQ(a.vcmHigherPrecision, bytes == 1239 ? 9.0f : 0.0f) << bytes;
            EXPECT_EQ(a.aps_vcm_c_ummA[3], 8.0f) << bytes;
        }
    });
}

TEST(ApsComCalBlocks, TheCoefficientGroupsOrderByProject) {
    fwtest::Rig rig;
    rig.run([] {
        // Group A's c0 is 1.0, group B's 2.0; -7 where none is written.
        const struct {
            uint8_t rev;
            uint16_t project, build, version;
            float wide, tele, b0;
        } cases[] = {
            {7, 23, 0, 0, 1.0f, 2.0f, 0.5f},     {7, 44, 0, 0, 1.0f, 2.0f, 0.5f},
            {7, 36, 0, 0, 2.0f, 1.0f, 0.5f},     {7, 25, 0x31, 14, 2.0f, 1.0f, 0.5f},
            {7, 25, 0x31, 13, 1.0f, 2.0f, 0.5f}, {7, 27, 0, 0, -7.0f, -7.0f, -7.0f},
            {6, 36, 0, 0, -7.0f, -7.0f, -7.0f},  {6, 35, 0, 0, 1.0f, 2.0f, 0.5f},
            {6, 26, 0, 0, 2.0f, 1.0f, 0.5f},     {6, 25, 0x31, 14, 1.0f, 2.0f, 0.5f},
        };
        for (const auto& c : cases) {
            Owner o(c.project, c.build, c.version);
            Block k(c.rev);
            const sApsCalData a = fill(o, k);
            EXPECT_EQ(a.oisInterWide_c[0], c.wide) << int(c.rev) << " " << c.project;
            EXPECT_EQ(a.oisInterTele_c[0], c.tele) << int(c.rev) << " " << c.project;
            EXPECT_EQ(a.oisInterWide_b[0], c.b0) << int(c.rev) << " " << c.project;
        }
    });
}

TEST(ApsComCalBlocks, TheSaddleGainFromRevisionEight) {
    fwtest::Rig rig;
    rig.run([] {
        // A scaled case's gain is 0.85 over the quality the block gives;
        // 0x3B99 and 0x3B9A are the halves on each side of 0.95.
        const struct {
            uint8_t rev;
            uint16_t project;
            uint16_t q;
            bool scaled;
            float scale;
            uint8_t valid;
        } cases[] = {
            {8, 44, halfOf(0.8f), true, 0, 1},
            {16, 35, halfOf(0.8f), true, 0, 1},
            {8, 44, 0x3B99, true, 0, 1},
            {8, 44, 0x3B9A, false, 1.0f, 1},
            {9, 44, halfOf(0.75f), false, 1.0f, 1},
            {8, 23, halfOf(0.8f), false, 1.0f, 7},
            {7, 44, halfOf(0.8f), false, -7.0f, 7},
        };
        for (const auto& c : cases) {
            Owner o(c.project, 0, 27);
            Block k(c.rev);
            k.u16(310, c.q);
            const sApsCalData a = fill(o, k);
            // Divides by the quality as the parser read it back, not by the literal: 0.8 stored as
            // a half is 0.7998046875, and an exact comparison against 0.85 / 0.8 would fail.
            const float want = c.scaled ? 0.85f / a.afResQSaddle : c.scale;
            EXPECT_EQ(a.saddleGainScale, want) << int(c.rev) << " " << c.project << " " << c.q;
            EXPECT_EQ(a.saddleValid, c.valid) << int(c.rev) << " " << c.project;
            if (c.scaled) {
                // A quality below 0.95 has to give a gain above 0.85 / 0.95, about 0.8947. The
                // tightest case, 0x3B99, gives about 0.8950.
                EXPECT_GT(a.saddleGainScale, 0.85f / 0.95f);
            }
        }
    });
}

TEST(ApsComCalBlocks, RevisionNineIsRevisionEightWithItsProjectReport) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(23);
        Block k8(8), k9(9);
        // Both blocks get the same extra values, so they differ only in the revision byte.
        for (Block* k : {&k8, &k9}) k->u16(310, halfOf(0.8f)), k->u16(52, halfOf(3.0f));
        fwtest::gPrinted.clear();
        const sApsCalData a8 = fill(o, k8);
        EXPECT_EQ(count("Unsupport"), 0u);
        // The text is not cleared between the two fills. The check before this line has shown that
        // revision 8 reported nothing, so the one report counted next belongs to revision 9.
        const sApsCalData a9 = fill(o, k9);
        EXPECT_EQ(count("GetAPSCalData: Unsupport project 0x17"), 1u);
        // Compares the whole records, so a difference in a field that this test does not name
        // shows up too.
        EXPECT_EQ(memcmp(&a8, &a9, sizeof a8), 0);
    });
}

TEST(ApsComCalBlocks, RevisionSixteensChainLogsAndItsOwnRows) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(44, 0, 27);
        Block k(16);
        // Bytes from 314 on lie past the 314-byte extent of revisions 8 and 9. The half at 354
        // ends at 355, the last byte of revision 16's 356.
        k.f32(314, 1.5f), k.f32(344, -2.5f);
        k.u16(330, halfOf(25.0f)), k.u16(354, halfOf(0.5f));
        fwtest::gPrinted.clear();
        auto p = parser(o, k);
        ASSERT_NE(p, nullptr);
        // Creating the parser logs four lines, and all carry the block's own revision, 0x10, even
        // the one from the class named for version 9. GetAPSCalData has not run yet, so these
        // lines come from creation alone.
        EXPECT_EQ(count("version = 0x10"), 4u);
        EXPECT_EQ(count("CNVMParserAPSComCalV9 pAPSCommonCal = "), 1u);
        EXPECT_EQ(count("NOTE only name change to version 0x8"), 1u);
        EXPECT_EQ(count("CNVMParserAPSComCalV16 pAPSCommonCal = "), 1u);
        sApsCalData a = marked();
        static_cast<CNVMParserAPSComCalBase*>(p.get())->GetAPSCalData(&a);
        EXPECT_EQ(a.viscoElasticLowTemp[0], 1.5f);
        EXPECT_EQ(a.viscoElasticHighTemp[3], -2.5f);
        EXPECT_EQ(a.viscoElasticLowTempC, 25.0f);
        EXPECT_EQ(a.afResQSaddleHighTemp, 0.5f);
        EXPECT_EQ(a.idolModelEnable, 1);
        EXPECT_EQ(a.viscoElasticSetValid, 1);
        EXPECT_EQ(a.infdPeak, 77);  // no colour block: the peaks stay
        // Emptied again so that the counts below see only what Info prints, where the revision
        // appears in decimal.
        fwtest::gPrinted.clear();
        p->Info();
        EXPECT_EQ(count(" 16\n"), 1u);
        EXPECT_EQ(count("  pAPSCommonCal       "), 1u);
    });
}

// Each revision is tried one byte short and at its exact extent, so the limit is pinned from both
// sides. Revision 9 shares the 314 of revision 8.
TEST(ApsComCalBlocks, ABlockShorterThanItsRevisionsExtentIsRefused) {
    fwtest::Rig rig;
    rig.run([] {
        const struct {
            uint8_t rev;
            size_t extent;
        } cases[] = {{6, 298}, {7, 310}, {8, 314}, {9, 314}, {16, 356}};
        for (const auto& c : cases) {
            Owner o(25);
            Block k(c.rev);
            EXPECT_EQ(parser(o, k, c.extent - 1), nullptr) << int(c.rev);
            EXPECT_NE(parser(o, k, c.extent), nullptr) << int(c.rev);
        }
    });
}

}  // namespace

// ---- the H2 format (configuration 2)

namespace {

// The same as fill, but under configuration 2 and with the whole buffer offered. The pointer is
// checked before it is wrapped, and a refused block returns the record unchanged.
sApsCalData fillH2(Owner& o, Block& k, sApsCalData a = marked()) {
    CNVMBlockParser* raw =
        o.c->FindBlockParser("AFCal", 0xFFFF, 2, k.b[0], BlockParserTable(eAPSComCal), k.b.data(), k.b.size());
    EXPECT_NE(raw, nullptr) << int(k.b[0]);
    std::unique_ptr<CNVMBlockParser> p(raw);
    if (p) {
        p->DbgLevelSet(10);
        EXPECT_EQ(static_cast<CNVMParserAPSComCalBase*>(p.get())->GetAPSCalData(&a), 0u);
    }
    return a;
}

TEST(ApsComCalH2, EachLayoutsRowsWhereItPutsThem) {
    fwtest::Rig rig;
    rig.run([] {
        // The offsets differ by fixed steps. Revisions 3 and 17 stand 8 bytes after 2 and 7: 91 to
        // 99, 266 to 274. From 266 on, revision 19 stands 36 bytes before revision 3, the distance
        // between the two coefficient groups at 190 and 226. Revision 20 stands another 8 bytes
        // lower, but 10 lower for the last column.
        const struct {
            uint8_t rev;
            size_t bZ, maPerUm, precision, qHigh;
        } cases[] = {{2, 91, 266, 281, 338},  {7, 91, 266, 281, 338},  {3, 99, 274, 289, 346},
                     {17, 99, 274, 289, 346}, {19, 99, 238, 253, 310}, {20, 99, 230, 245, 300}};
        for (const auto& c : cases) {
            Owner o(63, 0, 21);
            Block k(c.rev);
            k.b[c.bZ] = static_cast<uint8_t>(halfOf(0.5f)), k.b[c.bZ + 1] = static_cast<uint8_t>(halfOf(0.5f) >> 8);
            // Written after the Block constructor's values at 280, 283 and 295, which some of
            // these offsets overlap, as 281 does; in the other order the constructor's bytes would
            // spoil them.
            k.f24(c.maPerUm, 0.25f), k.f24(c.precision, 4.0f);
            k.u16(c.qHigh, halfOf(3.0f));
            k.u16(32, static_cast<uint16_t>(-9)), k.u16(46, halfOf(120.0f));
            const sApsCalData a = fillH2(o, k);
            EXPECT_EQ(a.pAps_B_zPos, 0.5f) << int(c.rev);
            EXPECT_EQ(a.vcmSensitivityMaPerUm, 0.25f) << int(c.rev);
            EXPECT_EQ(a.vcmHigherPrecision, 4.0f) << int(c.rev);
            // One float feeds both fields, here and in the configuration 1 blocks.
            EXPECT_EQ(a.vcmSensitivityUmPerMa, 4.0f) << int(c.rev);
            EXPECT_EQ(a.afResQHighTemp, 3.0f) << int(c.rev);
            EXPECT_EQ(a.colorAfFocus[3], -9.0f);
            EXPECT_EQ(a.afResFreqHz, 120.0f);
            EXPECT_EQ(a.controllerVersion, 15u);
            EXPECT_EQ(a.controllerVersionIL, 21u);
            EXPECT_EQ(a.pflErrorOffset, 400.0f);
            EXPECT_EQ(a.idolModelEnable, 1);
        }
    });
}

TEST(ApsComCalH2, TheGroupsGoToTheModulesSide) {
    fwtest::Rig rig;
    rig.run([] {
        // Group A's c0 1.0, group B's 2.0 (layout 3 only), b0 0.5.
        const struct {
            uint8_t rev;
            uint16_t project;
            float wide, tele, b0, fNumber;
        } cases[] = {
            {2, 54, -7.0f, 1.0f, 0.5f, 0.0f},    {2, 44, 1.0f, -7.0f, 0.5f, 0.0f},   {19, 54, -7.0f, 1.0f, 0.5f, 2.0f},
            {3, 44, 1.0f, 2.0f, 0.5f, 0.0f},     {3, 63, 2.0f, 1.0f, 0.5f, 0.0f},    {20, 63, -7.0f, 1.0f, 0.5f, 2.0f},
            {20, 54, -7.0f, -7.0f, -7.0f, 0.0f}, {3, 25, -7.0f, -7.0f, -7.0f, 0.0f},
        };
        // Where b0 and group A's first coefficient lie. Group A begins 12 bytes after b0 in
        // revisions 2 and 3 (170 and 182, 178 and 190) but 6 bytes after it in revision 20 (176
        // and 182).
        auto b0At = [](uint8_t rev) -> size_t { return rev == 2 ? 170 : rev == 20 ? 176 : 178; };
        auto aAt = [](uint8_t rev) -> size_t { return rev == 2 || rev == 20 ? 182 : 190; };
        for (const auto& c : cases) {
            Owner o(c.project, 0, 21);
            Block k(c.rev);
            // Clears 170 to 269, where the constructor put values at 184, 196 and 232 for the
            // configuration 1 layout. They fall inside this format's groups and would be read as
            // other coefficients.
            memset(&k.b[170], 0, 100);
            k.f24(b0At(c.rev), 0.5f), k.f24(aAt(c.rev), 1.0f);
            if (c.rev == 3) k.f24(226, 2.0f);
            const sApsCalData a = fillH2(o, k);
            EXPECT_EQ(a.oisInterWide_c[0], c.wide) << int(c.rev) << " " << c.project;
            EXPECT_EQ(a.oisInterTele_c[0], c.tele) << int(c.rev) << " " << c.project;
            EXPECT_EQ(a.oisInterWide_b[0], c.b0) << int(c.rev) << " " << c.project;
            EXPECT_EQ(a.fNumber, c.fNumber) << int(c.rev) << " " << c.project;
        }
    });
}

TEST(ApsComCalH2, ProjectsReportsAndTheSaddleBounds) {
    fwtest::Rig rig;
    rig.run([] {
        // The gain's numerator and bounds depend on the project: a quality of 1.0 gives 0.91 under
        // project 63 but leaves the gain at 1.0 under project 44, where 0.8 is scaled by 0.85. An
        // unsupported project or version still gets a gain of 1.0 and a set saddleValid, with 33
        // as its controller. The reports print in hexadecimal: version 20 is 0x14, project 44 is
        // 0x2c and project 23 is 0x17.
        const struct {
            uint8_t rev;
            uint16_t project, version;
            uint16_t q;
            float scale;
            uint32_t controller;
            const char* report;
        } cases[] = {
            {2, 63, 0, halfOf(1.0f), 0.91f, 15, nullptr},
            {2, 44, 21, halfOf(1.0f), 1.0f, 15, nullptr},
            {3, 44, 16, halfOf(0.8f), 0.85f / 0.7998046875f, 15, nullptr},
            {19, 54, 0, halfOf(0.75f), 1.0f, 15, nullptr},
            {2, 44, 20, halfOf(1.0f), 1.0f, 33, "GetAPSCalData: Unsupport ON project version 0x14"},
            {20, 44, 21, halfOf(0.8f), 1.0f, 33, "GetAPSCalData: Unsupport project 0x2c"},
            {3, 23, 0, halfOf(0.8f), 1.0f, 33, "GetAPSCalData: Unsupport project 0x17"},
        };
        for (const auto& c : cases) {
            Owner o(c.project, 0, c.version);
            Block k(c.rev);
            // Follows the same steps as the sensitivities: 296 + 8 = 304, 304 - 36 = 268 and 268 -
            // 8 = 260.
            const size_t qAt = c.rev == 2 ? 296 : c.rev == 3 ? 304 : c.rev == 19 ? 268 : 260;
            k.u16(qAt, c.q);
            fwtest::gPrinted.clear();
            const sApsCalData a = fillH2(o, k);
            EXPECT_FLOAT_EQ(a.saddleGainScale, c.scale) << int(c.rev) << " " << c.project;
            EXPECT_EQ(a.saddleValid, 1);
            EXPECT_EQ(a.controllerVersion, c.controller) << int(c.rev) << " " << c.project;
            EXPECT_EQ(count("Unsupport"), c.report ? 1u : 0u) << int(c.rev) << " " << c.project;
            if (c.report) {
                EXPECT_EQ(count(c.report), 1u) << c.report;
            }
        }
    });
}

TEST(ApsComCalH2, TheExtensionsEndStopCodeAndTemperatureRule) {
    fwtest::Rig rig;
    rig.run([] {
        // Project 44 at version 16 with plant 11 takes both temperatures from the coil's 30.0
        // instead of the block's 10.0 and 20.0. Version 21 does not, and revision 2 does not even
        // at version 16. The end-stop code is read at 342 in revision 7 and at 350 in revisions 16
        // and 17; in the rows that expect 0 a zero is written over the marker.
        const struct {
            uint8_t rev;
            uint16_t project, version, plant;
            uint16_t endStop;
            float lowC, highC;
        } cases[] = {
            {7, 44, 16, 11, 0, 30.0f, 30.0f},       {7, 44, 21, 11, 0, 10.0f, 20.0f},
            {7, 54, 0, 0, 0x1234, 10.0f, 20.0f},    {2, 44, 16, 11, 0, 10.0f, 20.0f},
            {16, 44, 16, 11, 0x5678, 30.0f, 30.0f}, {17, 25, 0, 0, 0x5678, 10.0f, 20.0f},
            {19, 44, 16, 11, 0, 30.0f, 30.0f},
        };
        for (const auto& c : cases) {
            Owner o(c.project, 0, c.version, c.plant);
            Block k(c.rev);
            const bool l2 = c.rev == 2 || c.rev == 7;
            // Start of the extension's rows. The low temperature lies 16 bytes in and the high one
            // 34 bytes in: 316 and 334 for a tail at 300, 324 and 342 for one at 308.
            const size_t tail = l2 ? 300 : c.rev == 19 ? 272 : 308;
            k.u16(l2 ? 112 : 120, halfOf(30.0f));
            k.u16(tail + 16, halfOf(10.0f)), k.u16(tail + 34, halfOf(20.0f));
            k.u16(l2 ? 342 : 350, l2 ? 0x1234 : 0x5678);  // layout 3's 342 is its high temperature
            sApsCalData a = marked();
            // A marker that no row expects, so an expected 0 is a written 0.
            a.endStopLimitCode = 0x7777;
            a = fillH2(o, k, a);
            EXPECT_EQ(a.endStopLimitCode, c.endStop) << int(c.rev) << " " << c.project;
            EXPECT_EQ(a.viscoElasticLowTempC, c.lowC) << int(c.rev) << " " << c.project;
            EXPECT_EQ(a.viscoElasticHighTempC, c.highC) << int(c.rev) << " " << c.project;
            EXPECT_EQ(a.coil_init_temp, 30.0f);
            EXPECT_EQ(a.idolHighTempEnable, c.rev == 2 ? 0 : 1) << int(c.rev);
        }
        // The three revisions of the layout-3 extension read alike.
        Owner o(63, 0, 21);
        // Three blocks with the same pattern from byte 2 on. Steps of 7 repeat only after 256
        // bytes, so a row read at a slightly different offset would give a different value.
        Block k16(16), k17(17), k18(18);
        for (Block* k : {&k16, &k17, &k18})
            for (size_t i = 2; i < 352; ++i) k->b[i] = static_cast<uint8_t>(i * 7);
        const sApsCalData a16 = fillH2(o, k16), a17 = fillH2(o, k17), a18 = fillH2(o, k18);
        // Compares bits, not floats: the pattern can decode to NaN, which is unequal to itself
        // under ==.
        EXPECT_EQ(memcmp(&a16, &a17, sizeof a16), 0);
        EXPECT_EQ(memcmp(&a16, &a18, sizeof a16), 0);
    });
}

// Revision 1 is accepted and GetAPSCalData returns 0, yet the record must come back bit for bit as
// it went in.
TEST(ApsComCalH2, RevisionOneTakesTheBlockAndFillsNothing) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(44, 0, 21);
        Block k(1);
        // Nonzero filler, so a row read by mistake would change the record and not pass as an
        // untouched zero.
        for (size_t i = 1; i < 352; ++i) k.b[i] = 0x5A;
        const sApsCalData before = marked();
        fwtest::gPrinted.clear();
        const sApsCalData a = fillH2(o, k, before);
        EXPECT_EQ(count("pAPSCommonCal = "), 0u);
        EXPECT_EQ(memcmp(&a, &before, sizeof a), 0);
    });
}

TEST(ApsComCalH2, TheExtensionsLogTheirLayoutsLineFirst) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(63);
        Block k(17);
        // Cleared before the refused attempt, not after it. The counts of one below therefore also
        // show that the block of 351 bytes logged neither line.
        fwtest::gPrinted.clear();
        std::unique_ptr<CNVMBlockParser> p(
            o.c->FindBlockParser("AFCal", 0xFFFF, 2, 17, BlockParserTable(eAPSComCal), k.b.data(), 351));
        EXPECT_EQ(p, nullptr);  // one byte short of its 352
        p.reset(o.c->FindBlockParser("AFCal", 0xFFFF, 2, 17, BlockParserTable(eAPSComCal), k.b.data(), 352));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(count("CNVMParserAPSComCal_H2V3 pAPSCommonCal = "), 1u);
        EXPECT_EQ(count("CNVMParserAPSComCal_H2V17 pAPSCommonCal = "), 1u);
        EXPECT_EQ(count("version = 0x11, NOTE extends on version 0x3\n"), 1u);
    });
}

}  // namespace

// ---- the H4 layout and its modules

namespace {

// Here the module code is part of the lookup, next to configuration and revision. It is separate
// from the project held by the Owner, and a test may let the two differ to reach a parser under a
// module it does not expect.
sApsCalData fillH4(Owner& o, uint16_t module, uint8_t configuration, Block& k, sApsCalData a = marked(),
                   eBlockKind kind = eAPSComCal) {
    std::unique_ptr<CNVMBlockParser> p(
        o.c->FindBlockParser("AFCal", module, configuration, k.b[0], BlockParserTable(kind), k.b.data(), k.b.size()));
    EXPECT_NE(p, nullptr) << module << " " << int(k.b[0]);
    if (p) {
        p->DbgLevelSet(10);
        EXPECT_EQ(static_cast<CNVMParserAPSComCalBase*>(p.get())->GetAPSCalData(&a), 0u);
    }
    return a;
}

TEST(ApsComCalH4, TheModuleTableByCodeAndBuild) {
    fwtest::Rig rig;
    rig.run([] {
        // The build splits two modules at 0x40: 0x3C has controller 23 from there and 29 below,
        // and 0x39 has the chip options set only below it. Module 0x3C with build 0x3F leaves
        // those options at 0, so the split does not carry over from one module to the other.
        // Module 0x58 shares the values of 0x39.
        const struct {
            uint16_t module, build;
            uint8_t configuration, rev;
            uint32_t controller, idol;
            uint8_t chipA;
            float pflError, threshold;
        } cases[] = {
            {0x3C, 0x40, 0, 1, 23, 26, 0, 400.0f, 239.0f},  {0x3C, 0x3F, 0, 1, 29, 26, 0, 400.0f, 239.0f},
            {0x39, 0x3F, 32, 1, 24, 27, 1, 120.0f, 110.0f}, {0x39, 0x40, 33, 2, 24, 27, 0, 120.0f, 110.0f},
            {0x31, 0x30, 0, 2, 25, 28, 0, 120.0f, 80.0f},   {0x58, 0x41, 0, 1, 24, 27, 0, 120.0f, 110.0f},
        };
        for (const auto& c : cases) {
            Owner o(c.module, c.build);
            Block k(c.rev);
            const sApsCalData a = fillH4(o, c.module, c.configuration, k);
            EXPECT_EQ(a.controllerVersion, c.controller) << c.module << " " << c.build;
            EXPECT_EQ(a.controllerVersionIDOL, c.idol) << c.module;
            EXPECT_EQ(a.controllerVersionIL, 33u);
            EXPECT_EQ(a.chipModeOptionA, c.chipA) << c.module << " " << c.build;
            EXPECT_EQ(a.chipModeOptionB, c.chipA);
            EXPECT_EQ(a.pflErrorOffset, c.pflError);
            EXPECT_EQ(a.switchingThresholdUm, c.threshold);
            EXPECT_EQ(a.endStopUseTop, c.module == 0x3C ? 1 : 0);
            EXPECT_EQ(a.useHybridZFeedback, 1);
            EXPECT_EQ(a.saddleValid, 1);
        }
    });
}

TEST(ApsComCalH4, TheY6xRowsTheSensitivitiesAndTheSag) {
    fwtest::Rig rig;
    rig.run([] {
        // Both revisions must read the same rows; the sag at 313 is the one expected difference.
        for (uint8_t rev : {1, 2}) {
            Owner o(0x39, 0x41);
            Block k(rev);
            // Three single-byte registers in a row, unlike the 16-bit ones of configuration 1.
            k.b[10] = 0x21, k.b[11] = 0x22, k.b[12] = 0x23;
            k.f24(53, 1.5f), k.f24(62, 2.5f), k.f24(109, 0.75f);
            k.f24(217, 2.0f), k.f24(232, 4.0f);
            k.u16(313, halfOf(7.5f));
            k.u16(291, 0x0102);
            k.f24(302, 3.0f);
            sApsCalData a = marked();
            a.vcmSagUm = -7.0f;
            a = fillH4(o, 0x39, 32, k, a);
            EXPECT_EQ(a.apsCurrentBiasReg, 0x21);
            EXPECT_EQ(a.afeOffsetReg, 0x22);
            EXPECT_EQ(a.afeGainReg, 0x23);
            EXPECT_EQ(a.APS_Delta_C[0], 1.5f);
            EXPECT_EQ(a.APS_Lin_C0, 1.5f);
            EXPECT_EQ(a.APS_Delta_C[3], 2.5f);
            // The raw 24-bit word is kept next to the decoded float. It is built low byte first
            // from 62 to 64, the same bytes that give APS_Delta_C[3].
            EXPECT_EQ(a.chipGroup3bApsWords[3], k.b[62] | k.b[63] << 8 | static_cast<uint32_t>(k.b[64]) << 16);
            EXPECT_EQ(a.APS_Delta_A3, 0.75f);
            EXPECT_EQ(a.vcmSensitivityMaPerUm, 2.0f);
            EXPECT_EQ(a.vcmSensitivityUmPerMa, 4.0f);  // the precision's, not 217's
            EXPECT_EQ(a.vcmHigherPrecision, 4.0f);
            EXPECT_EQ(a.endStopLimitCode, 0x0102);
            EXPECT_EQ(a.ntcDeltaTemp, 3.0f);
            EXPECT_EQ(a.vcmSagUm, rev == 1 ? -7.0f : 7.5f) << int(rev);  // QC_V1 leaves it
        }
    });
}

TEST(ApsComCalH4, TheInteractionSideByModuleCode) {
    fwtest::Rig rig;
    rig.run([] {
        const struct {
            uint16_t module;
            uint8_t configuration, rev;
            float wide, tele;
        } cases[] = {{0x39, 32, 1, 1.0f, -7.0f}, {0x3C, 0, 1, -7.0f, 1.0f}};
        for (const auto& c : cases) {
            // The container's project is set to the module code, because the side is chosen from
            // it: 0x39 is wide and 0x3C is tele. b0 goes to the wide field for both.
            Owner o(c.module);
            Block k(c.rev);
            k.f24(169, 1.0f), k.f24(163, 0.5f);
            const sApsCalData a = fillH4(o, c.module, c.configuration, k);
            EXPECT_EQ(a.oisInterWide_c[0], c.wide) << c.module;
            EXPECT_EQ(a.oisInterTele_c[0], c.tele) << c.module;
            EXPECT_EQ(a.oisInterWide_b[0], 0.5f);
        }
        // A module of neither side, through WI_V0's table: both reports.
        Owner o(0x2A);
        Block k(0);
        fwtest::gPrinted.clear();
        const sApsCalData a = fillH4(o, 0x31, 0, k);
        EXPECT_EQ(count("GetAPSCalData: Unsupport project 0x2a"), 1u);
        EXPECT_EQ(count("GetAPSCalData: Module not WIDE nor TELE 0x2a"), 1u);
        EXPECT_EQ(a.oisInterWide_c[0], -7.0f);
    });
}

TEST(ApsComCalH4, TheViscoElasticSetBehindItsTemperature) {
    fwtest::Rig rig;
    rig.run([] {
        // One value above zero, zero itself and one below: the set is taken only for a temperature
        // above 0.
        for (float temp : {25.0f, 0.0f, -5.0f}) {
            Owner o(0x39);
            Block k(2);
            k.u16(265, halfOf(temp));
            k.f32(249, 1.25f), k.u16(285, halfOf(90.0f));
            sApsCalData a = marked();
            // With the set off, the coefficients and the frequency keep their -7, but
            // idolModelEnable must go from 7 to 0. The flags are thus written either way and the
            // values are not.
            a.viscoElasticLowTemp[0] = a.afResFreqHzHighTemp = -7.0f;
            a.idolModelEnable = 7;
            a = fillH4(o, 0x39, 32, k, a);
            const bool on = temp > 0;
            EXPECT_EQ(a.idolModelEnable, on ? 1 : 0) << temp;
            EXPECT_EQ(a.viscoElasticSetValid, on ? 1 : 0);
            EXPECT_EQ(a.viscoElasticLowTemp[0], on ? 1.25f : -7.0f) << temp;
            EXPECT_EQ(a.afResFreqHzHighTemp, on ? 90.0f : -7.0f) << temp;
            EXPECT_EQ(a.viscoElasticResFreqHz, on ? 90.0f : 0.0f);
        }
    });
}

TEST(ApsComCalH4, WiZerosLayoutAndScsShortOne) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x31);
        Block k(0);
        // In this layout the precision at 226 and the temperature at 259 stand 6 bytes before
        // their places in the other one, 232 and 265.
        k.u16(88, halfOf(0.5f)), k.f24(106, 1.5f), k.f24(226, 4.0f), k.u16(259, halfOf(20.0f));
        // 62 is where the longer layout keeps APS_Delta_C[3]. The 9.0 is bait: the field must keep
        // its marker, as this layout has no such row.
        k.f24(62, 9.0f);
        sApsCalData a = marked();
        a.APS_Delta_C[3] = a.APS_Delta_A3 = -7.0f;
        a.chipModeOptionA = 7;
        a = fillH4(o, 0x31, 0, k, a);
        EXPECT_EQ(a.pAps_B_zPos, 0.5f);
        EXPECT_EQ(a.rho_Delta, 1.5f);
        EXPECT_EQ(a.vcmHigherPrecision, 4.0f);
        EXPECT_EQ(a.idolModelEnable, 1);
        EXPECT_EQ(a.APS_Delta_C[3], -7.0f);
        EXPECT_EQ(a.APS_Delta_A3, -7.0f);
        EXPECT_EQ(a.chipModeOptionA, 7);
        EXPECT_EQ(a.controllerVersion, 25u);
        EXPECT_EQ(a.dBFLdTVariationPct, 30.0f);
        Owner sc(0x40);
        Block s(2);
        // The short layout derives two values. The sensitivity is the mean of the floats at 38 and
        // 92, (2.0 + 4.0) / 2 = 3.0, and the temperature coefficient is the one at 113 times 1000,
        // 0.5 x 1000 = 500.
        s.u16(2, 100), s.f24(38, 2.0f), s.f24(92, 4.0f), s.f24(113, 0.5f), s.u16(58, 7);
        s.u16(68, halfOf(1.5f)), s.u16(78, halfOf(2.5f)), s.f24(89, 3.5f), s.f24(104, 4.5f), s.u16(24, halfOf(5.5f));
        sApsCalData b = marked();
        // A marker for a field the other layouts' defaults might set. Neither it nor the
        // controller version may change here.
        b.linearRegionValid = 9;
        b = fillH4(sc, 0x40, 0, s, b);
        EXPECT_EQ(b.Bottom_endStop_DAC, 100);
        EXPECT_EQ(b.vcmHigherPrecision, 2.0f);
        EXPECT_EQ(b.vcmSensitivityUmPerMa, 3.0f);
        EXPECT_EQ(b.EFL_Model_Temp_COE, 500.0f);
        EXPECT_EQ(b.linear_Bottom_Delta_down_DAC, 7);
        EXPECT_EQ(b.aps_down_bottomEndStop_zPos, 1.5f);
        EXPECT_EQ(b.aps_down_topEndStop_zPos, 2.5f);
        EXPECT_EQ(b.aps_vcm_down_c_ummA[3], 3.5f);
        EXPECT_EQ(b.aps_vcm_down_c_mAum[3], 4.5f);
        EXPECT_EQ(b.aps_topEndStop_zPos, 5.5f);
        EXPECT_EQ(b.scOrientationDeg, 180);
        EXPECT_EQ(b.linearRegionValid, 9);  // no defaults
        EXPECT_EQ(b.controllerVersion, 99u);
    });
}

TEST(ApsComCalH4, TheVersionTwoBaseAndTheSingleList) {
    fwtest::Rig rig;
    rig.run([] {
        Owner o(0x3C);
        Block k(2);
        // The two end-stop limits go to separate entries, so they get different values to show
        // their order.
        k.u16(315, 0x0111), k.u16(317, 0x0222), k.u16(313, halfOf(1.5f));
        fwtest::gPrinted.clear();
        // The same helper, pointed at the single-calibration table through its last argument.
        const sApsCalData a = fillH4(o, 0x3C, 0, k, marked(), eAPSSingleCal);
        EXPECT_EQ(count("CNVMParserAPSComCal_H4_Y6xBaseV2 pAPSCommonCal = "), 1u);
        EXPECT_EQ(count("version = Y6xBaseV2\n"), 1u);
        EXPECT_EQ(a.endStopLimitDac[0], 0x0111);
        EXPECT_EQ(a.endStopLimitDac[1], 0x0222);
        EXPECT_EQ(a.endStopLimitEnable, 1);
        EXPECT_EQ(a.vcmSagUm, 1.5f);
        Block k1(1);
        fwtest::gPrinted.clear();
        fillH4(o, 0x3C, 0, k1);
        EXPECT_EQ(count("CNVMParserAPSComCal_H4_Y6xBase pAPSCommonCal = "), 1u);
        EXPECT_EQ(count("CNVMParserAPSComCal_AR_V1 pAPSCommonCal = "), 1u);
        EXPECT_EQ(count("version = 0x1, NOTE based on Y6xBase\n"), 1u);
        // The second limit occupies 317 and 318, so a block of 318 bytes ends one byte early and
        // is refused.
        std::unique_ptr<CNVMBlockParser> cut(
            o.c->FindBlockParser("AFCal", 0x3C, 0, 2, BlockParserTable(eAPSComCal), k.b.data(), 318));
        EXPECT_EQ(cut, nullptr);
    });
}

}  // namespace

// ---- the single-calibration list's own classes

namespace {

// Shorthand for fillH4 on the single-calibration table.
sApsCalData fillSingle(Owner& o, uint16_t module, uint8_t configuration, Block& k, sApsCalData a = marked()) {
    return fillH4(o, module, configuration, k, a, eAPSSingleCal);
}

// Encodes a float into the block's 24-bit format and joins the bytes low first, giving the word a
// register would hold: 1.0 is 0x3F0000 and 8.0 is 0x420000.
uint32_t word24(float v) {
    tagRCAM_FLOAT_24 t{};
    CNVMParserDualCamera::Float32ToFloat24(v, t);
    return t.b[0] | t.b[1] << 8 | static_cast<uint32_t>(t.b[2]) << 16;
}

TEST(ApsSingleCal, FormatThreesMultiplierUnderModule0x49) {
    fwtest::Rig rig;
    rig.run([] {
        // Both runs look the parser up under 0x49; only the container's module changes. Under 0x4A
        // the multiplier is 1, and the project is reported as unsupported.
        for (uint16_t module : {0x49, 0x4A}) {
            Owner o(module);
            Block k(2);
            // Four equal coefficients, so the results differ only by the power of the multiplier:
            // with 2.0 they become 8, 4, 2 and 1.
            for (size_t at : {70u, 73u, 76u, 79u}) k.f24(at, 8.0f);
            k.f24(114, 1.5f), k.f24(129, 2.5f), k.f24(166, 0.5f);
            k.u16(136, 100), k.u16(24, static_cast<uint16_t>(-7));
            k.f32(18, 4.0f), k.f32(32, 6.0f);
            k.u16(22, halfOf(1.0f)), k.u16(36, halfOf(3.0f));
            k.b[12] = 0x0C, k.b[13] = 0x0D, k.b[14] = 0x0E, k.b[15] = 0x0F;
            fwtest::gPrinted.clear();
            std::unique_ptr<CNVMBlockParser> p(
                o.c->FindBlockParser("SingleAFCal", 0x49, 0, 2, BlockParserTable(eAPSSingleCal), k.b.data(), 297));
            ASSERT_NE(p, nullptr);
            p->DbgLevelSet(10);
            sApsCalData a = marked();
            static_cast<CNVMParserAPSComCalBase*>(p.get())->GetAPSCalData(&a);
            // The coefficient at index n is divided by m to the power n, while the delta terms and
            // the two integer codes are multiplied by m: 100 becomes 200 and -7 becomes -14.
            const float m = module == 0x49 ? 2.0f : 1.0f;
            EXPECT_EQ(a.APS_Delta_C[0], 8.0f) << module;
            EXPECT_EQ(a.APS_Delta_C[1], 8.0f / m);
            EXPECT_EQ(a.APS_Delta_C[2], 8.0f / m / m);
            EXPECT_EQ(a.APS_Delta_C[3], 8.0f / m / m / m);
            // The word is encoded again from the divided coefficient, not copied from the block:
            // under 0x49 it is the word of 1.0, not of the stored 8.0.
            EXPECT_EQ(a.chipGroup3bApsWords[3], word24(8.0f / m / m / m));
            EXPECT_EQ(a.beta_Delta, 1.5f * m);
            EXPECT_EQ(a.rho_Delta, 2.5f * m);
            EXPECT_EQ(a.Bz_emCoupling_p_Delta, 0.5f * m);
            EXPECT_EQ(a.bottomLinearDac, static_cast<int16_t>(100 * m));
            EXPECT_EQ(a.tempCode, static_cast<int16_t>(-7 * m));
            EXPECT_EQ(a.alpha_Delta, 0.0f);
            EXPECT_EQ(a.afeGainReg, 0x0C);
            EXPECT_EQ(a.oisZ.bias, 0x0D);
            EXPECT_EQ(a.oisZ.offset, 0x0E);
            EXPECT_EQ(a.oisZ.gain, 0x0F);
            EXPECT_EQ(a.controllerVersion, module == 0x49 ? 30u : 99u);
            // The float at 18 in fixed point with 16 fraction bits: 4.0 x 65536. Under 0x4A it
            // stays 0.
            EXPECT_EQ(a.EFL, module == 0x49 ? 4 * 65536 : 0);
            // (6 - 4) x 1000 over the colour focus span 3 - 1.
            EXPECT_EQ(a.EFL_Model_Temp_COE, module == 0x49 ? 1000.0f : 0.0f);
            EXPECT_EQ(a.endStopLimitEnable, module == 0x49 ? 0 : 1);
            EXPECT_EQ(count("Unsupported project 0x4a"), module == 0x49 ? 0u : 1u);
            EXPECT_EQ(count("TODO: move to ExtCal (PT)"), module == 0x49 ? 1u : 0u);
        }
    });
}

TEST(ApsSingleCal, TheY6xMembersAndFormatsOneAndTwo) {
    fwtest::Rig rig;
    rig.run([] {
        Owner qc(0x39);
        Block k3(3);
        // Here the sag is the half at 316, so the 1.0 at 313, where another layout keeps it, must
        // be ignored. The single limit at 318 fills both end-stop entries.
        k3.u16(313, halfOf(1.0f)), k3.u16(316, halfOf(2.0f)), k3.u16(318, 0x0333);
        const sApsCalData a = fillSingle(qc, 0x39, 32, k3);
        EXPECT_EQ(a.vcmSagUm, 2.0f);
        EXPECT_EQ(a.endStopLimitDac[0], 0x0333);
        EXPECT_EQ(a.endStopLimitDac[1], 0x0333);
        EXPECT_EQ(a.endStopLimitEnable, 1);
        Block k2(2);
        k2.u16(316, halfOf(2.5f));
        EXPECT_EQ(fillSingle(qc, 0x39, 33, k2).vcmSagUm, 2.5f);
        // Format 1: its own table, no interaction coefficients, the EFL.
        Owner pt(0x4A);
        Block f1(2);
        // Group A's value at 169 is present but must not be read, while b0 at 163 is. The float at
        // 15 becomes both fixed-point words, 3.0 x 65536.
        f1.f32(15, 3.0f), f1.f24(169, 1.0f), f1.f24(163, 0.5f), f1.u16(313, halfOf(0.75f));
        const sApsCalData b = fillSingle(pt, 0x4A, 0, f1);
        EXPECT_EQ(b.controllerVersion, 32u);
        EXPECT_EQ(b.pixelSizeUm, 1.9f);
        EXPECT_EQ(b.chipModeOptionA, 0);
        EXPECT_EQ(b.oisInterWide_c[0], -7.0f);
        EXPECT_EQ(b.oisInterWide_b[0], 0.5f);
        EXPECT_EQ(b.EFL, 3 * 65536);
        EXPECT_EQ(b.sensitivityWord, 3 * 65536);
        EXPECT_EQ(b.vcmSagUm, 0.75f);
        // Format 1 under 0x48: reported, its table not applied.
        Owner other(0x48);
        fwtest::gPrinted.clear();
        std::unique_ptr<CNVMBlockParser> p(
            other.c->FindBlockParser("SingleAFCal", 0x31, 1, 2, BlockParserTable(eAPSSingleCal), f1.b.data(), 315));
        ASSERT_NE(p, nullptr);
        p->DbgLevelSet(10);
        sApsCalData c = marked();
        static_cast<CNVMParserAPSComCalBase*>(p.get())->GetAPSCalData(&c);
        // The marker shows that the module table was skipped after the report, although the call
        // went through.
        EXPECT_EQ(c.controllerVersion, 99u);
        EXPECT_EQ(count("GetAPSCalData: Unsupport project 0x48"), 1u);
        // Format 2: module 0x48's row.
        Block f2(2);
        // The same module that format 1 reported is known to format 2. Its row matches that of
        // module 0x3C below build 0x40: controller 29, error offset 400 and the top end stop.
        const sApsCalData d = fillSingle(other, 0x48, 0, f2);
        EXPECT_EQ(d.controllerVersion, 29u);
        EXPECT_EQ(d.pflErrorOffset, 400.0f);
        EXPECT_EQ(d.endStopUseTop, 1);
        EXPECT_EQ(d.endStopLimitEnable, 1);
    });
}

}  // namespace
