// The fixed layouts' focus-actuator record: the first form's columns by
// project, the later forms' registers, sensitivities, interaction sets and
// sags, each version falling back to the older form, and fields a zero
// would make infinite keeping their values.
#include <gtest/gtest.h>

#include <memory>

#include "camera/foundation/calibration/nvm_layouts.h"
#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;
using nvmtest::halfOf;

// The test image's sections (header offsets 6, 8, 22, 24, 26; version 1's
// dual header at its fixed place), written from the layout's tables.
constexpr size_t kBuild = 0x40, kColor = 0x80, kVaskel = 0xC0, kAps = 0x100, kExt = 0x240, kDual = 0x3A0;
// kSagAt counts from the start of the image, not from a section, so the tests write it without
// adding a base. It lies at byte 1978, past the last distortion byte these tests write (kDist +
// 405 + 2 = 1687).
constexpr size_t kDist = 0x500, kSagAt = 0x7BA, kImageBytes = 0x800;
// Section revisions indexed by image version, 1 to 7, with entry 0 as filler so that no index
// needs shifting. Version 7, for example, gets colour revision 6, Vaskel revision 7, dual header
// revision 4 and distortion revision 5.
constexpr uint8_t kColorRev[8] = {0, 1, 2, 2, 3, 3, 3, 6}, kVaskelRev[8] = {0, 1, 3, 3, 4, 4, 4, 7};
constexpr uint8_t kDualRev[8] = {0, 1, 2, 2, 2, 2, 3, 4}, kDistRev[8] = {0, 1, 2, 5, 5, 5, 5, 5};

// An image whose headers and revisions agree with one version, so that a test adds just the fields
// it checks. The focus-actuator revision is passed separately because the fallback tests pair a
// new image version with an older section revision. Fields a test leaves alone are expected to
// read as zero.
struct ApsImage : nvmtest::Bytes {
    ApsImage(int version, uint8_t apsRev, uint8_t project, uint8_t projectVersion = 0, uint8_t build = '0',
             uint8_t plant = 0)
        : Bytes(kImageBytes) {
        b[0] = 0xFE;
        b[2] = 0x43;
        u16(6, kBuild), u16(8, kColor), u16(22, kVaskel), u16(24, kAps), u16(26, kDual);
        b[kBuild] = version == 1 ? 1 : 2;
        b[kBuild + 2] = project, b[kBuild + 3] = projectVersion;
        // The plant number sits above the low three bits of its byte: plant 2 is stored as 0x10.
        b[kBuild + 4] = static_cast<uint8_t>(plant << 3), b[kBuild + 5] = build;
        b[kColor] = kColorRev[version];
        b[kVaskel] = kVaskelRev[version];
        b[kAps] = apsRev;
        // Version 1, and builds above 0x3F in the other versions, have the dual header at its
        // fixed place; '0' (0x30) uses kDual, 'C' (0x43) does not. A header put at the wrong one
        // of the two places would leave the distortion section unfound.
        const size_t dual = version == 1 || build > 0x3F ? CNVMParserV1::kDualHeaderAt : kDual;
        b[dual] = kDualRev[version];
        // The word naming the distortion section is at 10 in the version 1 header and at 14 in the
        // later ones.
        u16(dual + (version == 1 ? 10 : 14), kDist);
        b[kDist] = kDistRev[version];
        u16(kVaskel + 2, 0x1234);  // big-endian: 0x3412
    }
    // These helpers take offsets relative to the focus-actuator section or, for the two after
    // them, the distortion section, so a test's numbers are the offsets within that record. The
    // suffix gives the stored width: half float, signed 16-bit or 24-bit float.
    void h(size_t at, float v) { u16(kAps + at, halfOf(v)); }
    void s16(size_t at, int16_t v) { u16(kAps + at, static_cast<uint16_t>(v)); }
    void a24(size_t at, float v) { f24(kAps + at, v); }
    void dh(size_t at, float v) { u16(kDist + at, halfOf(v)); }
    void ds16(size_t at, int16_t v) { u16(kDist + at, static_cast<uint16_t>(v)); }
    // The sag fit's points: raw codes 1024 + 0 .. 300, focus 10 down to 4.
    void sagPoints() {
        // Four points on one straight line: the focus falls by 2 for 100 codes, so it is 10 - 0.02
        // * code once 1024 is taken off. With the line's value of 10 at code 0 and a B position of
        // 1, the tests expect a sag of 2 * (10 - 1) = 18.
        const size_t raw[4] = {293, 303, 313, 323}, pfl[4] = {345, 347, 349, 351};
        for (int i = 0; i < 4; ++i) {
            ds16(raw[i], static_cast<int16_t>(1024 + 100 * i));
            dh(pfl[i], 10.0f - 2.0f * static_cast<float>(i));
        }
    }
};

// Every field a form may write holds a marker.
sApsCalData marked() {
    // The values are ones no test image supplies for these fields, so a surviving marker proves
    // that the parser left the field alone. Fields without a marker start at zero, where an
    // untouched field and a written zero look the same.
    sApsCalData a{};
    a.controllerVersion = a.controllerVersionIL = 99;
    a.afeAuxReg = a.oisBiasReg = 0x5555;
    a.APS_Lin_C0 = a.vcmSensitivityMaPerUm = a.EFL_Model_Temp_COE = -7.0f;
    a.oisInterWide_c[0] = a.oisInterTele_c[0] = -7.0f;
    a.EFL = 77;
    a.distFocusPfl[0] = a.distFocusPfl[4] = -7.0f;
    a.colorAfRawCodes[0] = 77;
    a.infdPeak = a.mcupPeak = 77;
    a.apsReservedCode = 77;
    a.apsReservedValue = -7.0f;
    // This one is an input as well as a marker: the sag fit measures from it when the section's
    // form brings no B position, as in the project 26 test.
    a.pAps_B_zPos = 1.0f;
    return a;
}

// Parses the image with the given parser and returns the filled record. The record is taken by
// value, so one marked record can serve several parses, and the image's data pointer is read here,
// after the test has finished changing or resizing the bytes.
template <class P>
sApsCalData aps(ApsImage& image, sApsCalData a = marked()) {
    P p("NVM", nullptr, image.b.data(), image.b.size());
    EXPECT_EQ(p.GetAPSCalData(&a), 0);
    return a;
}

TEST(NvmLayoutAps, AModuleOfAnotherProjectGetsOnlyTheSharedFields) {
    fwtest::Rig rig;
    rig.run([] {
        ApsImage l(1, 1, 27);
        l.s16(22, 150);
        l.b[kDist] = 0;  // no distortion section
        // The header word is cleared as well as the section's revision byte, so neither leads the
        // parser to distortion data, and the message counted below must appear exactly once.
        l.u16(CNVMParserV1::kDualHeaderAt + 10, 0);
        fwtest::gPrinted.clear();
        const sApsCalData a = aps<CNVMParserV1>(l);
        EXPECT_EQ(count("Some APS data not updated due to distortion calibration data not available."), 1u);
        EXPECT_EQ(a.cameraModule, 27);
        // The marker was 77, so this zero was written by the parser. The reserved fields belong to
        // the shared set that a module of a project without columns of its own still receives.
        EXPECT_EQ(a.apsReservedCode, 0);
        EXPECT_EQ(a.apsReservedValue, 0.0f);
        EXPECT_EQ(a.afResFreqHz, 150.0f);
        EXPECT_EQ(a.distCoeffs[3], 1500.0f);
        EXPECT_EQ(a.distChartDistanceMm, 2000.0f);
        EXPECT_EQ(a.pflErrorOffset, 0.0f);
        EXPECT_EQ(a.infdPeak, 0);  // no peak limits for this project
        // From here on the markers survive: controller, linearity, sensitivity and focal length
        // are not part of the shared set.
        EXPECT_EQ(a.controllerVersion, 99u);
        EXPECT_EQ(a.APS_Lin_C0, -7.0f);
        EXPECT_EQ(a.vcmSensitivityMaPerUm, -7.0f);
        EXPECT_EQ(a.EFL, 77);
    });
}

TEST(NvmLayoutAps, TheFirstFormsTeleAndWideColumns) {
    fwtest::Rig rig;
    rig.run([] {
        // Each row holds one project's offsets in the first form. Project 23's columns lie 6 bytes
        // before project 24's, for example 117 against 123 for the neutral code, except for the
        // linearity pair, which is at 258 instead of 56. A shared base with a constant shift would
        // therefore misread that pair.
        const struct {
            uint8_t project;
            size_t lin, coilRes, neutral, bottomEs, interWide, teleCM5, precision;
            uint32_t controller;
            float pflError;
            size_t beta, alpha, rho, a1, bz, linZ, esTemp;
        } cases[] = {{24, 56, 62, 123, 252, 165, 234, 249, 9, 400.0f, 93, 90, 102, 96, 153, 129, 125},
                     {23, 258, 56, 117, 246, 159, 228, 243, 8, 100.0f, 87, 84, 96, 90, 147, 123, 119}};
        for (const auto& c : cases) {
            ApsImage l(1, 1, c.project);
            l.u16(kAps + 14, 0x0102);
            l.u16(kAps + 16, 0x0304);
            // Each field gets a different value, a multiple of 1/8 that all the float widths hold
            // exactly, so the checks can use plain equality and a swapped pair of offsets shows
            // up. Pairs such as C0 and C1 are 3 bytes apart, the size of one 24-bit float.
            l.a24(c.lin, 1.5f), l.a24(c.lin + 3, 1.75f);
            l.a24(c.beta, 0.125f), l.a24(c.alpha, 0.375f), l.a24(c.rho, 0.625f), l.a24(c.a1, 0.875f);
            l.a24(c.a1 + 3, 1.125f), l.a24(c.bz, 1.375f), l.a24(c.bz + 3, 1.625f), l.a24(c.linZ + 3, 1.875f);
            // Stored in 1/256 steps: 768 comes back as 3.0, and the coil resistance of 512 below
            // as 2.0. The neutral code and bottom end stop are plain signed integers and come back
            // unscaled.
            l.s16(c.esTemp, 768);
            l.s16(c.coilRes, 512);
            l.s16(c.neutral, -300);
            l.s16(c.bottomEs, 410);
            for (size_t i = 0; i < 6; ++i) l.a24(c.interWide + 3 * i, 0.25f * static_cast<float>(i + 1));
            // Just the last of the six tele c_M coefficients is written, which is enough to pin
            // the far end of that group.
            l.a24(c.teleCM5, 0.75f);
            l.a24(c.precision, 4.0f);
            // The focal length is a 32-bit float here and becomes Q16 in the record: 4.25 * 65536
            // = 278528.
            l.f32(kDist + 6, 4.25f);
            l.f24(kDist + 391, 3.5f);
            const sApsCalData a = aps<CNVMParserV1>(l);
            // This register is stored high byte first, while u16 writes low byte first, so 0x0102
            // comes back as 0x0201. The auxiliary register beside it is read low byte first and
            // keeps 0x0304.
            EXPECT_EQ(a.apsCurrentBiasReg, 0x0201) << int(c.project);
            // The first form fills the auxiliary register for project 24 only; project 23 keeps
            // its marker.
            EXPECT_EQ(a.afeAuxReg, c.project == 24 ? 0x0304 : 0x5555);
            EXPECT_EQ(a.oisBiasReg, 0x3412);
            EXPECT_EQ(a.APS_Lin_C0, 1.5f);
            EXPECT_EQ(a.APS_Lin_C1, 1.75f);
            EXPECT_EQ(a.beta_Delta, 0.125f);
            EXPECT_EQ(a.alpha_Delta, 0.375f);
            EXPECT_EQ(a.rho_Delta, 0.625f);
            EXPECT_EQ(a.APS_Delta_A1, 0.875f);
            EXPECT_EQ(a.APS_Delta_A2, 1.125f);
            EXPECT_EQ(a.Bz_emCoupling_p_Delta, 1.375f);
            EXPECT_EQ(a.Bz_emCoupling_n_Delta, 1.625f);
            EXPECT_EQ(a.topLinearZ, 1.875f);
            EXPECT_EQ(a.endstop_APS_Delta_temp, 3.0f);
            EXPECT_EQ(a.coilInitialRes_Delta, 2.0f);
            EXPECT_EQ(a.apsNeutralCode, -300);
            EXPECT_EQ(a.Bottom_endStop_DAC, 410);
            for (int i = 0; i < 6; ++i) EXPECT_EQ(a.oisInterWide_c[i], 0.25f * static_cast<float>(i + 1)) << i;
            EXPECT_EQ(a.oisInterTele_c_M[5], 0.75f);
            EXPECT_EQ(a.controllerVersion, c.controller);
            EXPECT_EQ(a.vcmHigherPrecision, 4.0f);
            // The higher-precision value is also the um-per-mA sensitivity, and the mA-per-um
            // field is its inverse: 1 / 4 = 0.25.
            EXPECT_EQ(a.vcmSensitivityUmPerMa, 4.0f);
            EXPECT_EQ(a.vcmSensitivityMaPerUm, 0.25f);
            EXPECT_EQ(a.pflErrorOffset, c.pflError);
            EXPECT_EQ(a.EFL, static_cast<int32_t>(4.25 * 65536));
            EXPECT_EQ(a.distFocusPfl[4], 3.5f);
        }
    });
}

TEST(NvmLayoutAps, AZeroSensitivityLeavesItsInverseAndAHugeFocalLengthTheQ16) {
    fwtest::Rig rig;
    rig.run([] {
        ApsImage l(1, 1, 24);
        // 1e30 * 65536 is far beyond a 32-bit integer, so the Q16 focal length must be left at 77
        // instead of being converted. The precision is not written, so it reads 0 and its inverse
        // would be infinite; the zero itself is stored, the inverse keeps -7.
        l.f32(kDist + 6, 1e30f);
        const sApsCalData a = aps<CNVMParserV1>(l);
        EXPECT_EQ(a.vcmHigherPrecision, 0.0f);
        EXPECT_EQ(a.vcmSensitivityMaPerUm, -7.0f);
        EXPECT_EQ(a.EFL, 77);
    });
}

TEST(NvmLayoutAps, ProjectTwentySixsRegistersAndItsSagFitOrTheImagesSag) {
    fwtest::Rig rig;
    rig.run([] {
        ApsImage l(2, 3, 26);
        // In this form the bias register is a single byte at 10, not the two-byte word at 14 of
        // the first form, whose place now holds the auxiliary register.
        l.b[kAps + 10] = 0x21;
        l.u16(kAps + 12, 0x0606);
        l.u16(kAps + 14, 0x0707);
        l.a24(254, 2.0f);
        l.sagPoints();
        // Both sources of the sag are present, with different answers: 18 from the fitted points
        // and 2.5 from the image. The result tells which one was used.
        l.u16(kSagAt, halfOf(2.5f));
        sApsCalData a = aps<CNVMParserV2>(l);
        EXPECT_EQ(a.apsCurrentBiasReg, 0x21);
        EXPECT_EQ(a.afeOffsetReg, 0x0606);
        EXPECT_EQ(a.afeAuxReg, 0x0707);
        EXPECT_EQ(a.oisBiasReg, 0x5555);
        EXPECT_EQ(a.controllerVersion, 4u);
        EXPECT_EQ(a.vcmSensitivityMaPerUm, 0.5f);
        // The record keeps the raw code with its 1024 offset, 1024 + 300 = 1324; the offset comes
        // off only inside the fit.
        EXPECT_EQ(a.colorAfRawCodes[4], 1324);
        EXPECT_EQ(a.distFocusPfl[4], 4.0f);
        EXPECT_EQ(a.distCoeffs[3], 2000.0f);
        EXPECT_EQ(a.vcmSagUm, 2 * (10.0f - 1.0f));  // the line's 10 at 0, above B at 1
        sApsCalData flagged = marked();
        // Bit 2 of the flags switches from the fit to the image's sag. In this form the flag comes
        // from the caller's record: the section's own flag byte is zero, and still 2.5 is chosen.
        flagged.apsCalFlags = 1 << 2;
        EXPECT_EQ(aps<CNVMParserV2>(l, flagged).vcmSagUm, 2.5f);
    });
}

TEST(NvmLayoutAps, TheImagesSagByCameraBuild) {
    fwtest::Rig rig;
    rig.run([] {
        const struct {
            uint8_t build;
            float sag;
        } cases[] = {{'0', 2.5f}, {0x3F, 2.5f}, {'C', 2.5f}, {'A', 0.0f}, {'P', 0.0f}};
        // The choice is not a threshold on the build byte: 'C' (0x43) gets the image's sag,
        // although it lies between 'A' (0x41) and 'P' (0x50), which get zero.
        for (const auto& c : cases) {
            ApsImage l(2, 3, 25, 0, c.build);
            l.u16(kSagAt, halfOf(2.5f));
            sApsCalData a = marked();
            // The marker separates a sag set to zero for 'A' and 'P' from one that was never
            // written.
            a.vcmSagUm = -7.0f;
            EXPECT_EQ(aps<CNVMParserV2>(l, a).vcmSagUm, c.sag) << c.build;
        }
    });
}

TEST(NvmLayoutAps, EachVersionFallsBackToTheOlderForm) {
    fwtest::Rig rig;
    rig.run([] {
        // By APS revision: the precision's offset and whether version 7's
        // controller words came in.
        const struct {
            uint8_t rev;
            size_t precision;
            uint32_t controller, controllerIL;
        } cases[] = {{3, 254, 4, 99},  {5, 280, 10, 99},  {6, 295, 10, 99},
                     {7, 295, 10, 99}, {17, 295, 10, 33}, {9, 0, 99, 99}};
        for (const auto& c : cases) {
            ApsImage l(7, c.rev, 25, 3, '1');
            // The three candidate places hold different values, so the precision that comes back
            // names the form that was read: 1 for the offset at 254, 2 for 280 and 4 for 295.
            // Revision 9 matches no form, so the precision stays at its initial 0 and both
            // controllers at 99.
            l.a24(254, 1.0f), l.a24(280, 2.0f), l.a24(295, 4.0f);
            const sApsCalData a = aps<CNVMParserV7>(l);
            EXPECT_EQ(a.vcmHigherPrecision, c.precision == 254   ? 1.0f
                                            : c.precision == 280 ? 2.0f
                                            : c.precision        ? 4.0f
                                                                 : 0.0f)
                << int(c.rev);
            EXPECT_EQ(a.controllerVersion, c.controller) << int(c.rev);
            EXPECT_EQ(a.controllerVersionIL, c.controllerIL) << int(c.rev);
        }
    });
}

TEST(NvmLayoutAps, VersionSevensFocusSensitivityFromTheImageOrTheSection) {
    fwtest::Rig rig;
    rig.run([] {
        // Project versions 14 and 15 take the sensitivity and precision from fixed image offsets,
        // 16 and 17 from the section. The focal length's temperature coefficient follows a
        // different split, 14 and 17, so the two conditions need separate columns.
        const struct {
            uint8_t projectVersion;
            bool image;
            bool model;
        } cases[] = {{15, true, false}, {14, true, true}, {16, false, false}, {17, false, true}};
        for (const auto& c : cases) {
            ApsImage l(7, 17, 25, c.projectVersion);
            l.a24(280, 2.0f), l.a24(283, 3.0f), l.a24(295, 4.0f);
            // These are image offsets, 1224 and 1236, with values unlike those at 283 and 295 in
            // the section, so the source can be told from the result. The value at 280 has no
            // image counterpart and gives 2.0 in all four cases.
            l.f24(1224, 5.0f), l.f24(1236, 8.0f);
            l.f24(kDist + 405, 0.125f);
            // The focal length and sag points are filled in on purpose: version 7 must ignore
            // them, which the markers further down confirm, and take its sag from the colour
            // section instead.
            l.f32(kDist + 6, 4.25f);
            l.sagPoints();
            l.u16(kColor + 60, halfOf(6.0f));
            l.u16(kAps + 10, 0x0102);
            const sApsCalData a = aps<CNVMParserV7>(l);
            EXPECT_EQ(a.aps_vcm_c_ummA[0], c.image ? 5.0f : 3.0f) << int(c.projectVersion);
            EXPECT_EQ(a.vcmHigherPrecision, c.image ? 8.0f : 4.0f);
            EXPECT_EQ(a.vcmSensitivityMaPerUm, 2.0f);
            EXPECT_EQ(a.EFL_Model_Temp_COE, c.model ? 0.125f : -7.0f);
            // No other distortion field in version 7.
            EXPECT_EQ(a.EFL, 77);
            EXPECT_EQ(a.distFocusPfl[0], -7.0f);
            EXPECT_EQ(a.colorAfRawCodes[0], 77);
            EXPECT_EQ(a.controllerVersion, 10u);
            EXPECT_EQ(a.controllerVersionIL, 33u);
            EXPECT_EQ(a.switchingThresholdUm, 20.0f);
            EXPECT_EQ(a.pflErrorOffset, 100.0f);
            EXPECT_EQ(a.apsCurrentBiasReg, 0x0201);
            EXPECT_EQ(a.oisBiasReg, 0x3412);
            EXPECT_EQ(a.vcmSagUm, 6.0f);
        }
    });
}

TEST(NvmLayoutAps, TheSectionsSensitivitiesSwapForCalibratedPlantTwoModules) {
    fwtest::Rig rig;
    rig.run([] {
        const struct {
            uint8_t project, plant, flags;
            // The first two rows swap the values from 280 and 295. Each later row changes one
            // condition and undoes the swap: flag bit 0x80 set, plant 1 instead of 2, or project
            // 25 instead of 23 or 36.
            float maPerUm, precision;
        } cases[] = {{23, 2, 0x00, 4.0f, 2.0f},
                     {36, 2, 0x00, 4.0f, 2.0f},
                     {23, 2, 0x80, 2.0f, 4.0f},
                     {23, 1, 0x00, 2.0f, 4.0f},
                     {25, 2, 0x00, 2.0f, 4.0f}};
        for (const auto& c : cases) {
            ApsImage l(7, 17, c.project, 0, '0', c.plant);
            l.b[kAps + 3] = c.flags;
            l.a24(280, 2.0f), l.a24(295, 4.0f);
            const sApsCalData a = aps<CNVMParserV7>(l);
            EXPECT_EQ(a.vcmSensitivityMaPerUm, c.maPerUm) << int(c.project) << " " << int(c.plant);
            EXPECT_EQ(a.vcmHigherPrecision, c.precision);
            EXPECT_EQ(a.apsCalFlags, c.flags);
        }
    });
}

TEST(NvmLayoutAps, TheInteractionSetsGoToTheModulesSide) {
    fwtest::Rig rig;
    rig.run([] {
        // own c at 196, other c at 232 (forms 3 and 4).
        const struct {
            int version;
            uint8_t rev, project, projectVersion, build;
            float wide, tele;
        } cases[] = {{4, 6, 23, 0, '0', 1.0f, 2.0f},  {4, 6, 24, 0, '0', 2.0f, 1.0f},
                     {4, 6, 35, 0, '0', 1.0f, 2.0f},  {7, 17, 35, 0, '0', -7.0f, -7.0f},
                     {7, 17, 36, 0, '0', 2.0f, 1.0f}, {7, 17, 25, 14, 0x31, 2.0f, 1.0f},
                     {4, 6, 25, 14, 0x31, 1.0f, 2.0f}};
        for (const auto& c : cases) {
            ApsImage l(c.version, c.rev, c.project, c.projectVersion, c.build);
            // Each group's first and last coefficient: own c 196-211, own
            // c_M 214-229, other c 232-247, other c_M 250-265.
            l.a24(196, 1.0f), l.a24(232, 2.0f);
            l.a24(211, 1.5f), l.a24(229, 3.5f), l.a24(247, 2.5f), l.a24(265, 4.5f);
            const sApsCalData a = c.version == 4 ? aps<CNVMParserV4>(l) : aps<CNVMParserV7>(l);
            EXPECT_EQ(a.oisInterWide_c[0], c.wide) << c.version << " " << int(c.project);
            EXPECT_EQ(a.oisInterTele_c[0], c.tele) << c.version << " " << int(c.project);
            // The row that expects -7 stops here, because only the first coefficients carry a
            // marker and the rest of the record would read zero.
            if (c.wide > 0) {
                const bool own = c.wide == 1.0f;  // the own set on the wide side
                EXPECT_EQ(a.oisInterWide_c[5], own ? 1.5f : 2.5f);
                EXPECT_EQ(a.oisInterWide_c_M[5], own ? 3.5f : 4.5f);
                EXPECT_EQ(a.oisInterTele_c[5], own ? 2.5f : 1.5f);
                EXPECT_EQ(a.oisInterTele_c_M[5], own ? 4.5f : 3.5f);
            }
        }
    });
}

TEST(NvmLayoutAps, TheThirdFormsTeleModuleTakesTheExtrinsicChartsAndTheColourSectionsFocus) {
    fwtest::Rig rig;
    rig.run([] {
        ApsImage l(3, 5, 24);
        l.u16(kDual + 12, kExt);
        l.b[kExt] = 2;
        // Four chart values of 3 bytes each, 100 to 400, must land in distCoeffs in the same
        // order.
        for (size_t i = 0; i < 4; ++i) l.f24(kExt + 20 + 3 * i, 100.0f * static_cast<float>(i + 1));
        // The model coefficient is scaled by 1000 on its way in, 0.5 to 500, while the half float
        // at 60 is taken as it stands.
        l.f24(kExt + 47, 0.5f);
        l.u16(kExt + 60, halfOf(0.25f));
        l.u16(kColor + 32, 0x0180);  // 1.5 in 8.8
        // The focus array has two sources: entry 0 comes from the colour section in 8.8 steps
        // (0x0180 / 256 = 1.5), entry 3 from this signed word in the focus-actuator section,
        // unscaled.
        l.s16(34, -12);
        l.f32(kDist + 401, 9.0f);
        const sApsCalData a = aps<CNVMParserV3>(l);
        EXPECT_EQ(a.controllerVersion, 9u);
        EXPECT_EQ(a.distCoeffs[0], 100.0f);
        EXPECT_EQ(a.distCoeffs[3], 400.0f);
        EXPECT_EQ(a.EFL_Model_Temp_COE, 500.0f);
        EXPECT_EQ(a.eflTempCoeff, 0.25f);
        EXPECT_EQ(a.distChartDistanceMm, 2000.0f);
        EXPECT_EQ(a.distFocusDac, 9.0f);
        EXPECT_EQ(a.colorAfFocus[0], 1.5f);
        EXPECT_EQ(a.colorAfFocus[3], -12.0f);
    });
}

TEST(NvmLayoutAps, TheFourthFormsControllerByVersionAndProject) {
    fwtest::Rig rig;
    rig.run([] {
        // Version 7 starts from its own 33; the others keep the record's.
        const struct {
            int version;
            uint8_t rev, project;
            uint32_t controller;
        } cases[] = {{4, 6, 23, 8},  {4, 6, 35, 8}, {4, 6, 24, 9},  {4, 6, 25, 10},  {4, 6, 26, 11},
                     {4, 6, 36, 99}, {6, 7, 36, 9}, {7, 17, 36, 9}, {7, 17, 35, 33}, {7, 17, 27, 33}};
        for (const auto& c : cases) {
            // The section revision moves with the image version (6, 7 and 17), so each parser
            // reads a form of its own. Project 36 shows the difference: version 4 leaves the
            // marker, versions 6 and 7 give 9.
            ApsImage l(c.version, c.rev, c.project, 0, '1');
            const sApsCalData a = c.version == 4   ? aps<CNVMParserV4>(l)
                                  : c.version == 6 ? aps<CNVMParserV6>(l)
                                                   : aps<CNVMParserV7>(l);
            EXPECT_EQ(a.controllerVersion, c.controller) << c.version << " " << int(c.project);
        }
    });
}

// Project 35 is a wide module from the fourth form on only.
TEST(NvmLayoutAps, TheThirdFormKnowsNoProjectThirtyFive) {
    fwtest::Rig rig;
    rig.run([] {
        ApsImage l(3, 5, 35);
        l.a24(196, 1.0f);
        const sApsCalData a = aps<CNVMParserV3>(l);
        EXPECT_EQ(a.oisInterWide_c[0], -7.0f);
        EXPECT_EQ(a.pflErrorOffset, 0.0f);
        EXPECT_EQ(a.controllerVersion, 99u);
        // The same coefficient at the same offset, now in a version 4 image, so the project rule
        // alone decides whether it is used.
        ApsImage l4(4, 6, 35);
        l4.a24(196, 1.0f);
        const sApsCalData b = aps<CNVMParserV4>(l4);
        EXPECT_EQ(b.oisInterWide_c[0], 1.0f);
        EXPECT_EQ(b.pflErrorOffset, 100.0f);
        EXPECT_EQ(b.controllerVersion, 8u);
    });
}

TEST(NvmLayoutAps, TheLaterColourSectionsSagAndTheStereoFit) {
    fwtest::Rig rig;
    rig.run([] {
        for (uint8_t flags : {0x00, 0x04}) {
            ApsImage l(4, 6, 26);
            // From this form on the flags are read from byte 3 of the section, so the test sets
            // the image and not the record. Bit 0x04 moves the plain sag from the fit to the
            // colour section's 6.0; the stereo sag uses the fit either way.
            l.b[kAps + 3] = flags;
            l.h(103, 1.0f);  // B position
            l.sagPoints();
            l.u16(kColor + 60, halfOf(6.0f));
            const sApsCalData a = aps<CNVMParserV4>(l);
            EXPECT_EQ(a.vcmSagUmStereo, 18.0f) << int(flags);
            EXPECT_EQ(a.vcmSagUm, flags ? 6.0f : 18.0f) << int(flags);
        }
        // Codes that span no line leave the stereo sag.
        ApsImage l(4, 6, 25);
        // sagPoints is not called, so the four raw codes are equal and a slope would need a
        // division by zero. The stereo sag then keeps its value, while the plain sag still comes
        // from the colour section.
        l.u16(kColor + 60, halfOf(6.0f));
        sApsCalData a = marked();
        a.vcmSagUmStereo = -7.0f;
        a = aps<CNVMParserV4>(l, a);
        EXPECT_EQ(a.vcmSagUmStereo, -7.0f);
        EXPECT_EQ(a.vcmSagUm, 6.0f);
    });
}

TEST(NvmLayoutAps, AnImageEndingInsideTheSectionsReadsZerosPastItsEnd) {
    fwtest::Rig rig;
    rig.run([] {
        ApsImage l(7, 17, 25, 15);
        l.a24(280, 2.0f);
        // The image now ends at byte 356. The sensitivity at 0x100 + 280 = 536 and the fixed
        // offset 1224 used by project version 15 are both past the end, while the project version
        // itself, at 0x43, is still inside. The zero sensitivity replaces a marker of -7, so it
        // was read as zero and not skipped.
        l.b.resize(kAps + 100);
        const sApsCalData a = aps<CNVMParserV7>(l);
        EXPECT_EQ(a.vcmSensitivityMaPerUm, 0.0f);
        EXPECT_EQ(a.aps_vcm_c_ummA[0], 0.0f);
        EXPECT_EQ(a.cameraVer, 15);
    });
}

}  // namespace
