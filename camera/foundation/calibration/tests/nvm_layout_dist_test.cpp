// The fixed layouts' distortion and extrinsic records: each form's fields
// at their offsets, the later forms' four charts in their distance slots,
// and a section whose form runs past the image left unconverted.
#include <gtest/gtest.h>

#include <memory>

#include "camera/foundation/calibration/nvm_layouts.h"
#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

// The longest distortion form ends at 0x500 + 442 = 0x6BA, so it stays below the extrinsic section
// at 0x700.
constexpr size_t kBuild = 0x40, kDualV7 = 0x3A0, kDist = 0x500, kExt = 0x700, kDualCam = 0x780, kBytes = 0x800;
constexpr size_t kFixedDual = CNVMParserV1::kDualHeaderAt;

// A module of project 25 with build 'C' and no sections yet; each test adds the headers it needs.
// The size is a parameter so that a test can cut the image inside a section.
struct DistImage : nvmtest::Bytes {
    explicit DistImage(uint8_t buildRev, size_t bytes = kBytes) : Bytes(bytes) {
        b[0] = 0xFE;
        u16(6, kBuild);
        b[kBuild] = buildRev;
        b[kBuild + 2] = 25;
        b[kBuild + 5] = 'C';
    }
    // The version-1 and 2 dual header (fixed place) naming the sections.
    void fixedDual(uint8_t rev) {
        b[kFixedDual] = rev;
        u16(kFixedDual + 2, kDualCam);
        u16(kFixedDual + 8, kExt);
        u16(kFixedDual + 14, kDist);
    }
    // Takes the 16 bits of a half float as they are stored, not a value to convert.
    void halfAt(size_t at, uint16_t h) { u16(at, h); }
};

// The static record is cleared before each parse and returned by value, so nothing carries over
// from an earlier call. The getter must return 0 even when the section was not converted; a
// version of 0 is what shows that case.
sDistortionCalData dist(const CNVMParserV1& p) {
    static sDistortionCalData r;
    r = {};
    EXPECT_EQ(p.GetDistortionCalData(&r), 0);
    return r;
}

TEST(NvmLayoutDist, VersionSevenThirdFormRevisionSix) {
    fwtest::Rig rig;
    rig.run([] {
        DistImage l(2);
        l.u16(26, kDualV7);
        l.b[kDualV7] = 4;
        l.u16(kDualV7 + 14, kDist);
        l.b[kDist] = 6;
        // 0x3D00 has exponent field 15, for a factor of 1, and fraction 256 / 1024, which gives
        // 1.25. The record holds it twice, in um and as 1250 nm.
        l.halfAt(kDist + 440, 0x3D00);  // 1.25
        l.f32(kDist + 401, 0.5f);
        l.halfAt(kDist + 425, 0x4E40);  // 25
        l.f24(kDist + 203, 3.0f);       // section chart 3's magOcX
        CNVMParserV7 p("NVM", nullptr, l.b.data(), l.b.size());
        const sDistortionCalData r = dist(p);
        EXPECT_EQ(r.version, 0xC305u);
        EXPECT_EQ(r.pixSize_um, 1.25);
        EXPECT_EQ(r.pixSizeNm, 1250.0);
        EXPECT_EQ(r.apsOpticalOffset, 0.5);
        EXPECT_EQ(r.lensTempT1degC, 25.0);
        // The section stores four charts but the record has five slots, by distance. The section's
        // fourth chart (index 3) goes to slot 4, the 2000 chart, and slot 3, the 1500 chart, stays
        // empty.
        EXPECT_EQ(r.charts[4].magOcX, 3.0);
        EXPECT_EQ(r.charts[3].magOcX, 0.0);

        // One byte short of the third form: not converted.
        DistImage shorter(2, kDist + 441);
        memcpy(shorter.b.data(), l.b.data(), shorter.b.size());
        fwtest::gPrinted.clear();
        CNVMParserV7 q("NVM", nullptr, shorter.b.data(), shorter.b.size());
        // Two reads of the same parser, yet the message is expected once: the failure is not
        // reported again for each read.
        EXPECT_EQ(dist(q).version, 0u);
        EXPECT_EQ(dist(q).pixSizeNm, 0.0);
        // Reported on the error path.
        EXPECT_EQ(nvmtest::count("ERR: CNVMParserV1, "), 1u);
        EXPECT_EQ(nvmtest::count(": Distortion Calibration Data parse failed."), 1u);
    });
}

TEST(NvmLayoutDist, SecondFormFourChartsAndThePosture) {
    fwtest::Rig rig;
    rig.run([] {
        DistImage l(2);
        l.fixedDual(2);
        l.b[kDist] = 2;
        l.f32(kDist + 25, 1.5f);
        l.f64(kDist + 41, 2.25);
        // Entry 4 lies 4 * 4 bytes after entry 0 (25 + 16 = 41) and is eight bytes wide, while
        // entry 0 is a four-byte float. The record holds both as doubles.
        l.f64(kDist + 177, 3.5);
        // Stored as 0xFFFB. The field must be read as signed, or -5 would come back as 65531.
        l.u16(kDist + 327, static_cast<uint16_t>(-5));  // section chart 3's fifth DAC
        l.halfAt(kDist + 373, 0x4F80);                  // chart 2's sensor temperature, 30
        l.f32(kDist + 393, 0.75f);
        // The posture comes from the section named at 2 in the dual header, not from the
        // distortion section, so this also checks that the two are combined in one record.
        l.b[kDualCam + 25] = 0x5A;
        CNVMParserV2 p("NVM", nullptr, l.b.data(), l.b.size());
        const sDistortionCalData r = dist(p);
        EXPECT_EQ(r.version, 0xC304u);
        EXPECT_EQ(r.baseApproxCoef[0], 1.5);
        EXPECT_EQ(r.baseApproxCoef[4], 2.25);
        EXPECT_EQ(r.dynamicApproxInverseCoef[6], 3.5);
        EXPECT_EQ(r.charts[4].focusDac[4], -5.0);
        EXPECT_EQ(r.focus3SensorTemp1000, 30.0);
        EXPECT_EQ(r.apsModelLinearM, 0.75);
        EXPECT_EQ(r.calibrationPosture, 0x5A);
        // The second form has no 1500 chart either, so the whole slot must be zero, not just one
        // field.
        const sDistortionChartC3 zero{};
        EXPECT_EQ(memcmp(&r.charts[3], &zero, sizeof zero), 0);
    });
}

TEST(NvmLayoutDist, ExtrinsicFirstAndSecondForms) {
    fwtest::Rig rig;
    rig.run([] {
        // The same values are written for both forms. The first form takes only transX from them
        // and leaves the others at zero; the second takes them all, with 0x4E40 read as 25.
        for (uint8_t form : {1, 2}) {
            DistImage l(form);
            l.fixedDual(2);
            l.b[kExt] = form;
            l.f24(kExt + 2, 12.5f);
            l.f24(kExt + 5, 7.0f);
            l.f24(kExt + 29, 3.0f);
            l.halfAt(kExt + 62, 0x4E40);
            l.f32(kExt + 76, 0.25f);
            CNVMParserV2 p("NVM", nullptr, l.b.data(), l.b.size());
            sExtBaseCalData e{};
            // On failure this assertion leaves the whole lambda, so the remaining form would not
            // be checked.
            ASSERT_EQ(p.GetExtBaseCalData(&e), 0) << int(form);
            EXPECT_EQ(e.version, form == 1 ? 0x9010u : 0x9020u);
            EXPECT_EQ(e.flat.transX, 12.5);
            EXPECT_EQ(e.flat.transY, form == 1 ? 0.0 : 7.0);
            EXPECT_EQ(e.flat.disChart2000, form == 1 ? 0.0 : 3.0);
            EXPECT_EQ(e.flat.disChart1500, 0.0);
            EXPECT_EQ(e.flat.refTemp, form == 1 ? 0.0 : 25.0);
            EXPECT_EQ(e.flat.teleAPSOffset, form == 1 ? 0.0 : 0.25);
        }
    });
}

// The diagnostics: the extrinsic record's values, the distortion record's
// by form with each chart's under its distance, the byte maps under the
// key only, nothing for another first argument.
TEST(NvmLayoutDist, SpecialFnDumpsTheRecords) {
    fwtest::Rig rig;
    rig.run([] {
        using nvmtest::count;
        DistImage l(2);
        l.fixedDual(2);
        l.b[kExt] = 2;
        l.f24(kExt + 5, 7.0f);
        CNVMParserV2 p("NVM", nullptr, l.b.data(), l.b.size());
        fwtest::gPrinted.clear();
        // Even with the key given, a first argument other than 0 prints nothing.
        p.SpecialFn(1, 0, CNVMParserDualCamera::kByteMapKey, 0);
        EXPECT_TRUE(fwtest::gPrinted.empty());
        // The second argument chooses the record: 0 for the extrinsic values, 1 for the distortion
        // values further down. Without the key the values are printed but no byte map.
        p.SpecialFn(0, 0, 0, 0);
        EXPECT_EQ(count("Extrinsic calibration data(ver 9020):"), 1u);
        EXPECT_EQ(count("         transY = 7.0000000000000000\n"), 1u);
        EXPECT_EQ(count("unsigned char Extrinsic"), 0u);
        p.SpecialFn(0, 0, CNVMParserDualCamera::kByteMapKey, 0);
        EXPECT_EQ(count("unsigned char ExtrinsicCalDataWide[296] = {"), 1u);

        DistImage d(2);
        // Project 24 turns the module into a tele one, which changes the title and the prefix of
        // the distortion lines. No extrinsic section is named in this image, so the first call
        // prints only that there is none.
        d.b[kBuild + 2] = 24;
        d.u16(26, kDualV7);
        d.b[kDualV7] = 4;
        d.u16(kDualV7 + 14, kDist);
        d.b[kDist] = 5;
        d.f24(kDist + 203, 3.0f);
        d.f32(kDist + 273, 2.5f);  // section chart 3's second PFL
        CNVMParserV7 q("NVM", nullptr, d.b.data(), d.b.size());
        fwtest::gPrinted.clear();
        q.SpecialFn(0, 0, 0, 0);
        EXPECT_EQ(count("No extrinsic calibration data."), 1u);
        q.SpecialFn(0, 1, CNVMParserDualCamera::kByteMapKey, 0);
        EXPECT_EQ(count("M82 V3 - Tele Distortion Calibrateion Data:"), 1u);
        EXPECT_EQ(count("         tele_chart2000_mag_oc_x = 3.0000000000000000\n"), 1u);
        EXPECT_EQ(count("       tele_base_approx_coef_order_14 = "), 1u);
        EXPECT_EQ(count("         tele_chart2000_focus2_pfl = 2.5000000000000000\n"), 1u);
        // Five charts are listed although the section stores four: the empty 1500 slot is printed
        // too, and has a byte map of its own.
        for (const char* chart : {"chart400_", "chart700_", "chart1000_", "chart1500_", "chart2000_"})
            EXPECT_EQ(count(std::string("tele_") + chart + "mag_oc_x = "), 1u) << chart;
        EXPECT_EQ(count("_focus5DAC = "), 5u);
        EXPECT_EQ(count("unsigned char DistCalDataTele["), 1u);
        EXPECT_EQ(count("unsigned char Chart1500["), 1u);
    });
}

}  // namespace
