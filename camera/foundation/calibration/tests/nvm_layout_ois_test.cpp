// The fixed layouts' stabiliser record: the fields every module gets, the
// axis arrangements' scales and stops, version 7's contact stops, and
// fields that would divide by zero keeping their values.
#include <gtest/gtest.h>
#include <math.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "camera/foundation/calibration/nvm_layouts.h"
#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

constexpr size_t kBuild = 0x40, kVaskel = 0x100, kReCal = 0x200, kColor = 0x280, kImageBytes = 0x400;

using nvmtest::halfOf;

// An image with usable values in all the common fields, so that a test changes just what it is
// about. The defaults are powers of two or small whole numbers, which keeps the expected
// fixed-point results easy to trace.
struct OisImage : nvmtest::Bytes {
    OisImage(uint8_t buildRev, uint8_t vaskelRev, uint8_t project, uint8_t version = 0, uint8_t build = 'C')
        : Bytes(kImageBytes) {
        b[0] = 0xFE;
        u16(6, kBuild);
        u16(8, kColor);
        u16(22, kVaskel);
        b[kBuild] = buildRev;
        b[kBuild + 2] = project;
        b[kBuild + 3] = version;
        b[kBuild + 5] = build;
        // The actuator number is in the top three bits of this byte, so 1 is stored as 0x20.
        b[kBuild + 21] = 1 << 5;  // actuator 1
        // Version 1 finds the re-calibration section through the word at 6 of the dual header.
        // Tests of later versions write their own word at 10.
        u16(CNVMParserV1::kDualHeaderAt + 6, kReCal);
        b[kVaskel] = vaskelRev;
        b[kVaskel + 4] = 7;
        b[kVaskel + 5] = 9;
        h(6, 1.0f);
        // Hall sensitivities and gains, drive sensitivities, neutral.
        h(28, 0.5f), h(30, 0.5f), h(50, 0.25f), h(52, 0.5f), h(48, 0.5f), h(54, 0.25f);
        h(8, 2.0f), h(10, 1.0f), h(24, 0.25f), h(26, 0.5f);
        h(56, 100.0f), h(58, 120.0f), h(32, 2.0f), h(34, 4.0f);
        f32(kVaskel + 36, 180.0f);
    }
    void h(size_t at, float v) { u16(kVaskel + at, halfOf(v)); }
    void s16(size_t at, int16_t v) { u16(kVaskel + at, static_cast<uint16_t>(v)); }
};

// A record whose every field the parser may write holds a marker.
sOisCalData marked() {
    sOisCalData o{};
    o.controllerVersion = 99;
    o.hToMicrons[0] = o.hToMicrons[1] = 11;
    o.emCoupling[0] = o.emCoupling[1] = 12;
    o.micronsToB[0] = o.micronsToB[1] = 13;
    o.hardStopPX = o.hardStopNX = o.hardStopPY = o.hardStopNY = 5;
    o.contactHardStopPX = o.contactHardStopNX = o.contactHardStopPY = o.contactHardStopNY = 5;
    // Bits 0x20 and 0x40 start set, so a test can see the parser clear them; 0x08 starts clear, so
    // a test can see it set.
    o.flags = 0x60;
    return o;
}

// Parses with the given parser and expects success. The image is not changed, so several parsers
// can read the same one, as the arrangement test does.
template <class P>
sOisCalData ois(OisImage& image, sOisCalData o = marked()) {
    P p("NVM", nullptr, image.b.data(), image.b.size());
    EXPECT_EQ(p.GetOISCalData(&o), 0);
    return o;
}

TEST(NvmLayoutOis, ArrangementTwentyThreeScalesAndStopsInVersion1) {
    fwtest::Rig rig;
    rig.run([] {
        OisImage l(1, 1, 23);
        // The same four stop codes are used for project 24 in the next test. The different X stops
        // there, 4544876 against 2947047, come from the arrangement and not from the input.
        l.s16(62, 1000), l.s16(60, -1000), l.s16(66, -1000), l.s16(64, 1000);
        const sOisCalData o = ois<CNVMParserV1>(l);
        // The scale is 4 in Q16 times 1.22, cut to a whole number: 4 * 65536 * 1.22 = 319815.68.
        // The other axis has a factor of 8 and gives 639631.
        EXPECT_EQ(o.hToMicrons[0], 319815);
        EXPECT_EQ(o.hToMicrons[1], 639631);
        // The drive scale is divided by 1.22 instead: 2.0 * 256 / 1.22 = 419.67, stored as 419,
        // and 1.0 gives 209.
        EXPECT_EQ(o.micronsToB[0], 419);
        EXPECT_EQ(o.micronsToB[1], 209);
        EXPECT_EQ(o.emCoupling[0], 8192);
        EXPECT_EQ(o.emCoupling[1], -24576);
        // The neutral is in 1/256 steps with the two stored values crossed over and one negated:
        // 0.5 from offset 26 gives 128, and 0.25 from offset 24 gives -64. Project 24 has the same
        // two numbers on the opposite axes.
        EXPECT_EQ(o.neutralHallPosition[0], 128);
        EXPECT_EQ(o.neutralHallPosition[1], -64);
        EXPECT_EQ(o.controllerVersion, 7u);
        EXPECT_EQ(o.hardStopPX, 2947047);
        EXPECT_EQ(o.hardStopNX, -2947047);
        // The Y stops' terms are weighted by sines of angles near 0.
        EXPECT_EQ(o.hardStopPY, 23040);
        EXPECT_EQ(o.hardStopNY, -23040);
        EXPECT_EQ(o.hallOffsetTrim[0], 7);
        EXPECT_EQ(o.hallOffsetTrim[1], 9);
        EXPECT_EQ(o.calFudgeFactor, 1.0f);
        // 0x20 and 0x40 are left from the marked record or set again, and 0x08 is added by the
        // parser.
        EXPECT_EQ(o.flags, 0x20 | 0x40 | 0x08);
    });
}

// The mirrored arrangement (project 24): version 1's scales and stops,
// version 3's without 1.22 and with its quadratics cleared, version 4's
// extended block in the section.
TEST(NvmLayoutOis, ArrangementTwentyFourByVersion) {
    fwtest::Rig rig;
    rig.run([] {
        OisImage l(1, 1, 24);
        l.s16(60, -1000), l.s16(62, 1000), l.s16(64, 1000), l.s16(66, -1000);
        sOisCalData o = ois<CNVMParserV1>(l);
        EXPECT_EQ(o.hToMicrons[0], 319815);
        EXPECT_EQ(o.hToMicrons[1], 639631);
        EXPECT_EQ(o.emCoupling[0], -8192);
        EXPECT_EQ(o.emCoupling[1], 24576);
        EXPECT_EQ(o.neutralHallPosition[0], -64);
        EXPECT_EQ(o.neutralHallPosition[1], 128);
        EXPECT_EQ(o.controllerVersion, 8u);
        EXPECT_EQ(o.hardStopPX, 4544876);
        EXPECT_EQ(o.hardStopNX, -4544876);
        EXPECT_EQ(o.flags & 0x40, 0x40);

        OisImage v3(2, 3, 24);
        v3.b[kBuild + 4] = 2 << 3;
        o = marked();
        // Nonzero values, so that the zeros expected below prove that version 3 clears the
        // quadratic terms and does not merely skip them.
        o.quadH[1][1] = o.quadB[0][0] = 7;
        o = ois<CNVMParserV3>(v3, o);
        // Exactly 4 * 65536, so version 3 does not apply the factor of 1.22 here; the drive scale
        // is likewise a plain 2.0 * 256 = 512.
        EXPECT_EQ(o.hToMicrons[0], 262144);
        EXPECT_EQ(o.hToMicrons[1], 524288);
        EXPECT_EQ(o.emCoupling[0], 8192);
        EXPECT_EQ(o.micronsToB[0], 512);
        EXPECT_EQ(o.calFudgeFactor, 0.87f);
        EXPECT_EQ(o.controllerVersion, 19u);
        EXPECT_EQ(o.quadH[1][1], 0.0f);
        EXPECT_EQ(o.quadB[0][0], 0.0f);

        // 0x84 is revision 4 with the top bit set. The block read with it starts at 86 and is made
        // of 24-bit floats, so the offsets 0, 3, 12, 27 and 42 are its entries 0, 1, 4, 9 and 14.
        OisImage v4(2, 0x84, 36, 0, 0x31);
        v4.f24(kVaskel + 86 + 0, 90.0f);
        v4.f24(kVaskel + 86 + 3, 4.0f);
        v4.f24(kVaskel + 86 + 12, 0.5f);
        v4.f24(kVaskel + 86 + 27, 0.5f);
        v4.f24(kVaskel + 86 + 42, 0.25f);
        v4.h(80, 0.5f), v4.h(84, 0.25f), v4.h(78, 0.25f), v4.h(82, 0.25f);
        o = ois<CNVMParserV4>(v4);
        // 4.0 from the extended block, times 256. The older drive sensitivity at offset 8 is still
        // 2.0 and would have given 512, so this shows which of the two was used.
        EXPECT_EQ(o.micronsToB[0], 1024);
        // The block holds the angle in degrees: 90 becomes pi / 2.
        EXPECT_FLOAT_EQ(o.radiansFromXtoB[0], 1.5707964f);
        EXPECT_EQ(o.quadB[1][0], 128.0f);
        EXPECT_EQ(o.hToMicrons[0], 262144);
        EXPECT_EQ(o.quadH[0][0], -128.0f);
        EXPECT_EQ(o.emCoupling[0], 4096);
        EXPECT_EQ(o.controllerVersion, 19u);
        EXPECT_EQ(o.vskBzHEmCouplingP[0], -0.5f);
        EXPECT_EQ(o.vskBzHEmCouplingP[1], 0.0f);
        EXPECT_EQ(o.vskBzHEmCouplingN[0], 0.0f);
        EXPECT_EQ(o.vskBzHEmCouplingN[1], 0.0f);
    });
}

// The re-calibrated neutral of version 1, not taken for plant 2's build
// 0x50 modules.
TEST(NvmLayoutOis, TheReCalibratedNeutralAndItsException) {
    fwtest::Rig rig;
    rig.run([] {
        for (bool exception : {false, true}) {
            // Both rounds use plant 2 and the same re-calibration section; only the build differs.
            // This shows that the exception needs build 0x50 and that plant 2 alone is not enough.
            OisImage l(1, 1, 23, 0, exception ? 0x50 : 'C');
            l.b[kBuild + 4] = 2 << 3;
            l.b[kReCal] = 2;
            l.u16(kReCal + 6, halfOf(1.5f));
            l.u16(kReCal + 4, halfOf(0.75f));
            const sOisCalData o = ois<CNVMParserV1>(l);
            // Re-calibrated, 1.5 * 256 = 384 and -0.75 * 256 = -192. With the exception the
            // section's own 0.5 and 0.25 are used, giving 128 and -64.
            EXPECT_EQ(o.neutralHallPosition[0], exception ? 128 : 384);
            EXPECT_EQ(o.neutralHallPosition[1], exception ? -64 : -192);
            EXPECT_EQ(o.calFudgeFactor, 1.0f);
        }
    });
}

// Controllers by version and actuator, version 1 and 2's fudge bit and
// drive scale, and where the plant-2 build-0x50 exception holds.
TEST(NvmLayoutOis, ControllersFudgeBitAndTheExceptionByVersion) {
    fwtest::Rig rig;
    rig.run([] {
        OisImage v2(2, 3, 23);
        EXPECT_EQ(ois<CNVMParserV2>(v2).controllerVersion, 8u);
        // In version 3 the actuator number picks the controller for project 23: 1 gives 15, 2
        // gives 12 and 0 gives 11. In version 2, just above, the module with actuator 1 gets 8.
        for (const auto& [actuator, controller] : {std::pair{1, 15u}, {2, 12u}, {0, 11u}}) {
            OisImage v3(2, 3, 23);
            v3.b[kBuild + 21] = static_cast<uint8_t>(actuator << 5);
            EXPECT_EQ(ois<CNVMParserV3>(v3).controllerVersion, controller) << actuator;
        }
        OisImage v2p24(2, 3, 24);
        EXPECT_EQ(ois<CNVMParserV2>(v2p24).micronsToB[0], 512);  // not over the fudge factor

        OisImage fudge(1, 1, 23);
        fudge.b[kReCal] = 4;
        fudge.u16(kReCal + 2, halfOf(0.5f));
        // The re-calibrated factor of 0.5 multiplies the scale before it is cut to a whole number:
        // 319815.68 / 2 = 159907.84.
        EXPECT_EQ(ois<CNVMParserV1>(fudge).hToMicrons[0], 159907);

        // Re-calibrated neutral (V2 on: truncated) unless the exception holds:
        // in V4 for project 23 only, in V3 for every project.
        const struct {
            int version;
            uint8_t project, reCalRev;
            int32_t x, y;
        } cases[] = {{4, 35, 0x42, 256, 0}, {4, 23, 0x42, 128, -64}, {3, 24, 0x32, -64, 128}};
        for (const auto& c : cases) {
            OisImage l(2, c.version == 4 ? 4 : 3, c.project, 0, 0x50);
            l.b[kBuild + 4] = 2 << 3;
            l.b[CNVMParserV1::kDualHeaderAt] = 2;
            // The later versions take the re-calibration section from the word at 10. The word at
            // 6, written by the constructor, is the version 1 place.
            l.u16(CNVMParserV1::kDualHeaderAt + 10, kReCal);
            l.b[kReCal] = c.reCalRev;
            l.u16(kReCal + 6, halfOf(1.5f));
            l.u16(kReCal + 4, halfOf(0.75f));
            const sOisCalData o = c.version == 4 ? ois<CNVMParserV4>(l) : ois<CNVMParserV3>(l);
            EXPECT_EQ(o.neutralHallPosition[0], c.x) << int(c.project);
            EXPECT_EQ(o.neutralHallPosition[1], c.y) << int(c.project);
        }
    });
}

// Which projects get an arrangement, version by version: the others get
// only the common fields, their stops, controller and detection left.
TEST(NvmLayoutOis, TheProjectChoosesTheArrangement) {
    fwtest::Rig rig;
    rig.run([] {
        // A false in the last column means that the bit was cleared, since the marked record
        // starts with 0x40 set. Project 25 has an arrangement and a controller but no detection,
        // so the two columns do not follow each other.
        const struct {
            uint8_t project;
            uint32_t controller;  // 99: not written
            bool esDetection;
        } v4[] = {{23, 15, true}, {35, 15, true}, {25, 10, false}, {27, 99, false}, {26, 99, false}};
        for (const auto& c : v4) {
            OisImage l(2, 4, c.project);
            const sOisCalData o = ois<CNVMParserV4>(l);
            EXPECT_EQ(o.controllerVersion, c.controller) << int(c.project);
            EXPECT_EQ((o.flags & 0x40) != 0, c.esDetection) << int(c.project);
            EXPECT_EQ(o.flags & 0x08, 0x08);
            EXPECT_EQ(o.calFudgeFactor, 1.0f);
            EXPECT_EQ(o.plantResFreqHz[1], 120.0f);
            EXPECT_EQ(o.plantResQ[0], 2.0f);
            EXPECT_EQ(o.focusActuatorId, 1);
            // No arrangement means that no stops are computed, so the marker of 5 must still be
            // there.
            if (c.controller == 99) {
                EXPECT_EQ(o.hardStopPX, 5) << int(c.project);
            }
        }
        // Project 35 is of the later versions only, 25 from version 2.
        OisImage v1(1, 1, 35);
        EXPECT_EQ(ois<CNVMParserV1>(v1).controllerVersion, 99u);
        OisImage v1p25(1, 1, 25);
        EXPECT_EQ(ois<CNVMParserV1>(v1p25).controllerVersion, 99u);
        // One image read by three parsers, so the differences below come from the parser's version
        // and not from the data.
        OisImage v2(2, 3, 25);
        EXPECT_EQ(ois<CNVMParserV2>(v2).controllerVersion, 8u);
        EXPECT_EQ(ois<CNVMParserV3>(v2).controllerVersion, 10u);
        // A version-4 parser over a revision-3 section answers as version 3.
        EXPECT_EQ(ois<CNVMParserV4>(v2).controllerVersion, 10u);
        // The resonance frequencies are filled from the revision 3 section by the version 4 parser
        // but not by version 2, where the field keeps its initial zero.
        EXPECT_EQ(ois<CNVMParserV4>(v2).plantResFreqHz[0], 100.0f);
        EXPECT_EQ(ois<CNVMParserV2>(v2).plantResFreqHz[0], 0.0f);
    });
}

TEST(NvmLayoutOis, StopsInsideTheLimitsAreTheLimits) {
    fwtest::Rig rig;
    rig.run([] {
        for (uint8_t project : {23, 24, 25}) {
            OisImage l(2, 4, project);
            // With all four gains equal the coupling terms vanish, and the stop codes are zero as
            // well. Nothing then pushes a stop past the limit, and all four come out at plus or
            // minus 23040.
            for (size_t at : {48, 50, 52, 54}) l.h(at, 1.0f);  // no coupling
            const sOisCalData o = ois<CNVMParserV4>(l);
            EXPECT_EQ(o.hardStopPX, 23040) << int(project);
            EXPECT_EQ(o.hardStopNX, -23040);
            EXPECT_EQ(o.hardStopPY, 23040);
            EXPECT_EQ(o.hardStopNY, -23040);
        }
    });
}

TEST(NvmLayoutOis, VersionSevenContactStopsForProjectVersion17) {
    fwtest::Rig rig;
    rig.run([] {
        // The contact stops depend on the project version: 17 gets them, together with a margin of
        // 35 and bit 0x20. Version 16 keeps its margin and its stops, but bit 0x20 is cleared from
        // the marked record.
        for (uint8_t version : {16, 17}) {
            OisImage l(2, 7, 25, version);
            l.s16(102, -2000);
            sOisCalData o = marked();
            o.margin = 3;
            o = ois<CNVMParserV7>(l, o);
            EXPECT_EQ((o.flags & 0x20) != 0, version == 17);
            EXPECT_EQ(o.margin, version == 17 ? 35.0f : 3.0f);
            EXPECT_EQ(o.contactHardStopNY, version == 17 ? -23040 : 5);
            EXPECT_EQ(o.flags & 0x40, 0);
            // The code of -2000 moves only one side past the limit: the positive X stop goes
            // beyond 23040, while the negative Y stop stays at it.
            if (version == 17) {
                EXPECT_GT(o.contactHardStopPX, 23040);
            }
        }
        // Another revision: the version-6 rules, no contact stops.
        OisImage l(2, 4, 25, 17);
        EXPECT_EQ(ois<CNVMParserV7>(l).flags & 0x20, 0x20);  // left as it was
    });
}

// The image writer's version-7 module: its stabiliser and distortion
// sections read at the places the writer put them.
TEST(NvmLayoutOis, TheImageWritersVersionSevenModule) {
    fwtest::Rig rig;
    rig.run([] {
        std::ifstream file(ZIV_FIXED_NVM_V7, std::ios::binary);
        // The extra parentheses around the first iterator matter: without them the line would
        // declare a function instead of a vector.
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The distortion section is last, at 0x500, and its third form needs all 442 bytes. A file
        // that could not be opened gives an empty vector, and the test ends here before a parser
        // sees it.
        ASSERT_EQ(image.size(), 0x500u + 442u);
        CNVMParserV7 p("NVM", nullptr, image.data(), image.size());
        sOisCalData o = marked();
        ASSERT_EQ(p.GetOISCalData(&o), 0);
        EXPECT_EQ(o.controllerVersion, 10u);
        // Masks the three bits in question: 0x20 for the contact stops and 0x08 are set, 0x40 is
        // cleared.
        EXPECT_EQ(o.flags & 0x68, 0x28);
        EXPECT_EQ(o.margin, 35.0f);
        EXPECT_EQ(o.hToMicrons[0], 319815);
        EXPECT_EQ(o.emCoupling[0], -8192);
        EXPECT_EQ(o.neutralHallPosition[1], 128);
        EXPECT_EQ(o.plantResFreqHz[1], 120.0f);
        EXPECT_EQ(o.hardStopPX, 4863442);
        EXPECT_EQ(o.hardStopNX, -4863442);
        sDistortionCalData d{};
        ASSERT_EQ(p.GetDistortionCalData(&d), 0);
        EXPECT_EQ(d.version, 0xC305u);
        EXPECT_EQ(d.pixSizeNm, 1250.0);
    });
}

// A zero fudge factor or gain would store infinities: those fields keep
// their values, the others are filled.
TEST(NvmLayoutOis, DivisionsByZeroKeepTheFieldsValues) {
    fwtest::Rig rig;
    rig.run([] {
        OisImage zeroFudge(1, 1, 23);
        // The factor at offset 6 is a divisor for both Hall scales, and the drive scale and
        // coupling depend on it too, so all of these keep their markers. The neutral and the
        // controller do not use it and are filled as usual.
        zeroFudge.h(6, 0.0f);
        sOisCalData o = ois<CNVMParserV1>(zeroFudge);
        EXPECT_EQ(o.hToMicrons[0], 11);
        EXPECT_EQ(o.hToMicrons[1], 11);
        EXPECT_EQ(o.micronsToB[0], 13);
        EXPECT_EQ(o.emCoupling[1], 12);
        EXPECT_EQ(o.neutralHallPosition[0], 128);
        EXPECT_EQ(o.controllerVersion, 7u);
        EXPECT_TRUE(isfinite(o.radiansFromXtoH[1]));

        OisImage zeroGain(2, 4, 25);
        zeroGain.h(48, 0.0f);
        // A zero here is a factor and not a divisor, so micronsToB[1] becomes a genuine 0 in place
        // of its marker of 13. The zero gain at 48 is the one that holds back hToMicrons[0] and
        // emCoupling[1].
        zeroGain.h(10, 0.0f);
        o = ois<CNVMParserV4>(zeroGain);
        EXPECT_EQ(o.hToMicrons[0], 11);
        EXPECT_EQ(o.hToMicrons[1], 639631);
        EXPECT_EQ(o.emCoupling[0], -16384);
        EXPECT_EQ(o.emCoupling[1], 12);
        EXPECT_EQ(o.micronsToB[1], 0);
    });
}

// A stabiliser section at the image's end: what lies past it reads 0.
TEST(NvmLayoutOis, ASectionAtTheImagesEndReadsZerosPastIt) {
    fwtest::Rig rig;
    rig.run([] {
        OisImage l(1, 1, 23);
        // Eight bytes of the section are left inside the image: the trims at 4 and 5 can be read,
        // and everything from offset 8 on reads as zero.
        l.u16(22, kImageBytes - 8);
        l.b[kImageBytes - 8 + 4] = 3;
        const sOisCalData o = ois<CNVMParserV1>(l);
        EXPECT_EQ(o.hallOffsetTrim[0], 3);
        // The two bytes at offset 6 are zero here, so this 1.0 is not a copy of the section's
        // factor. That zero factor is what leaves hToMicrons at its marker.
        EXPECT_EQ(o.calFudgeFactor, 1.0f);
        EXPECT_EQ(o.hToMicrons[0], 11);
        EXPECT_EQ(o.hardStopPX, 23040);

        // A section that starts exactly at the end has no byte to read. The getter then returns 1
        // and leaves the record as it was, so the parser is called directly here: ois() expects a
        // return of 0.
        l.u16(22, kImageBytes);
        sOisCalData untouched = marked();
        CNVMParserV1 p("NVM", nullptr, l.b.data(), l.b.size());
        EXPECT_EQ(p.GetOISCalData(&untouched), 1);
        EXPECT_EQ(untouched.controllerVersion, 99u);
    });
}

}  // namespace
