// The M81 module parser: its fixed-point formats at their ends, the tele
// and wide modules' build fields, focal lengths, extrinsic value and
// distortion record in the 0xC302 positions.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "camera/foundation/calibration/nvm_m81.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "framework/tests/rig.h"

namespace {

using M = CNVMParserM81V1;

// Fixed takes a format and a pointer. In the sign-bit formats a set top bit means plus, and the
// fraction is stored one step high. Format A splits 0x85 0x80 0x00 0x01 into plus, integer 5 and
// fraction 0x800001 - 1 = 0x800000, which over 2^24 is 0.5, so 5.5. With the top bit clear the
// integer becomes -5 but the 0.5 is still added, giving -4.5. Format T is plain two's complement
// over 4096 instead: 0x8100 is -32512, so -7.9375.
TEST(NvmM81, FixedPointFormats) {
    struct Case {
        M::eFixed format;
        std::vector<uint8_t> bytes;
        double value;
    } cases[] = {
        {M::eA, {0x85, 0x80, 0x00, 0x01}, 5.5},               // sign set: positive
        {M::eA, {0x05, 0x80, 0x00, 0x01}, -4.5},              // the sign is the integer's only
        {M::eA, {0x80, 0x00, 0x00, 0x00}, -ldexp(1.0, -24)},  // the fraction is offset by one
        {M::eB, {0x80, 0x00, 0x00, 0x01}, 0.0},
        {M::eB, {0xC0, 0x00, 0x00, 0x01}, 1.0},  // bit 6 counts as 1
        {M::eC, {0xC0, 0x01}, 1.0},
        {M::eC, {0x60, 0x01}, -1.0 + 0x2000 * ldexp(1.0, -14)},
        {M::eD, {0x81, 0x80, 0x00, 0x01}, 3.0},                   // eight integer bits across two bytes
        {M::eP, {0x87, 0x00, 0x00, 0x01}, 3.0 + ldexp(1.0, -1)},  // bit 0 of byte 0 is the fraction's top
        {M::eQ, {0x8B, 0x00, 0x00, 0x01}, 2.0 + ldexp(1.0, -1) * 3 / 2},
        {M::eE, {0xE0, 0x00, 0x00, 0x01}, 3.0},
        {M::eF, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x01}, 1.0},
        {M::eG, {0x80, 0x02, 0x80, 0x01}, 2.5},
        {M::eH, {0xFE, 0x80}, -1.5},
        {M::eS, {0xC0, 0x00}, -1.0 / 256},
        {M::eS, {0x40, 0x00}, 1.0 / 256},
        {M::eT, {0x81, 0x00}, -8.0 + 0.0625},
        {M::eT, {0x70, 0x00}, 7.0},
    };
    for (const Case& c : cases) {
        // Fixed gets no length, so the row's size is asserted before its bytes are read; a short
        // row would be read past its end.
        ASSERT_EQ(c.bytes.size(), M::FixedBytes(c.format));
        EXPECT_DOUBLE_EQ(M::Fixed(c.format, c.bytes.data()), c.value) << c.format << " " << int(c.bytes[0]);
    }
}

// Reads the double that starts `at` bytes into the record. The offsets used, such as 20, 28 and
// 68, are not multiples of eight, so the value is copied out rather than read through a double
// pointer. Nothing checks the range: at + 8 must stay within the record.
double At(const sDistortionCalData& r, size_t at) {
    double v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + at, sizeof v);
    return v;
}

// Builds a 2048-byte image that differs between modules only in byte 0. The values are encoded by
// hand, so the tests check the parser against literal bytes and not against an encoder sharing its
// arithmetic.
std::vector<uint8_t> Image(uint8_t revision) {
    std::vector<uint8_t> b(2048);
    b[0] = revision, b[1] = 0x33, b[2] = 0x02, b[3] = 0x28, b[4] = 0x50, b[5] = 0x07, b[6] = 0x5A, b[8] = 0x43;
    b[9] = 0xA0, b[10] = 0x60, b[11] = 0x05, b[12] = 0x12, b[13] = 0x13, b[14] = 0x14, b[15] = 0x15;
    // Eleven different bytes, read back as big-endian groups of four, three and four: 0x01020304,
    // 0x050607 and 0x08090A0B. A group that starts one byte off or is reversed cannot match.
    const uint8_t serial[11] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
    memcpy(&b[19], serial, 11);
    // Sign set, integer 2, fraction 0x400001 - 1 = 0x400000 over 2^24, which is 0.25.
    const uint8_t ext[4] = {0x82, 0x40, 0x00, 0x01};  // 2.25
    memcpy(&b[1056], ext, 4);
    // Offsets from d are relative to the distortion area at 1440. The last field set here, at d +
    // 496, ends at byte 1938 of the image.
    uint8_t* d = &b[1440];
    // Decodes to exactly 0. The stored focal length is a difference from the module's base, so the
    // record shows the base itself: 6.6 for tele, 4.0 for wide.
    const uint8_t efl[4] = {0x80, 0x00, 0x00, 0x01};  // integer 0, fraction 1
    memcpy(d + 8, efl, 4);
    const uint8_t radius[2] = {0xC0, 0x01};
    memcpy(d + 12, radius, 2);
    const uint8_t order4[4] = {0x83, 0x00, 0x00, 0x01};  // base_inverse_order_4 = 3
    memcpy(d + 22 + 4, order4, 4);
    const uint8_t order16[4] = {0x84, 0x00, 0x00, 0x01};  // dynamic_approx_coef_order_16 = 4
    memcpy(d + 458 + 32, order16, 4);
    // Format D takes its lowest integer bit from the top of the second byte: 2 * 2 + 1 = 5. Read
    // as format A the same bytes would give 2.5, so the value also tells the formats apart.
    const uint8_t approx2[4] = {0x82, 0x80, 0x00, 0x01};  // base_approx_inverse_coef_order_2 = 5 (format D)
    memcpy(d + 350, approx2, 4);
    const uint8_t dyn14[6] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x01};  // dynamic_order_14 = 1 (format F)
    memcpy(d + 118 + 26, dyn14, 6);
    // Five positions of 20 bytes each run from d + 170 to d + 270. The temperatures are a separate
    // run of byte pairs from d + 340, ending just where the field at d + 350 begins.
    for (int i = 0; i < 5; ++i) {
        const uint8_t pfl[4] = {0xC0, 0x00, 0x00, 0x01};  // 1 + the base focal length
        memcpy(d + 170 + 20 * i + 8, pfl, 4);
        d[340 + 2 * i] = static_cast<uint8_t>(20 + i), d[341 + 2 * i] = 0x80;  // 20.5 .. 24.5 degrees
    }
    // 0x2000 is 8192, and 8192 / 4096 = 2.0.
    const uint8_t t[2] = {0x20, 0x00};
    memcpy(d + 496, t, 2);
    return b;
}

TEST(NvmM81, TeleAndWideModules) {
    fwtest::Rig rig;
    rig.run([] {
        std::vector<uint8_t> tele = Image(M::kTele), wide = Image(M::kWide);
        M t("Tele", nullptr, tele.data(), tele.size());
        M w("Wide", nullptr, wide.data(), wide.size());
        EXPECT_TRUE(M::IsM81Image(tele.data(), tele.size()));
        EXPECT_TRUE(M::IsM81Image(wide.data(), 5));
        // One changed signature byte must be enough to refuse the image. It is put back before the
        // wide parser's getters are called below.
        wide[4] = 0x51;
        EXPECT_FALSE(M::IsM81Image(wide.data(), wide.size()));
        wide[4] = 0x50;
        // Byte 4 is the last one the check needs: five bytes pass above, four are refused.
        EXPECT_FALSE(M::IsM81Image(wide.data(), 4));
        EXPECT_FALSE(t.Wide());
        EXPECT_TRUE(w.Wide());
        EXPECT_EQ(t.GetRevision(), 0x14u);
        EXPECT_EQ(t.GetBuildInfoCameraProject(), 0x33u);
        EXPECT_EQ(t.GetBuildInfoIntegratorPlantCode(), 5u);
        EXPECT_EQ(t.GetBuildInfoCameraBuild(), 0x50u);
        EXPECT_EQ(t.GetBuildInfoIRCF(), 0x5Au);
        EXPECT_EQ(t.GetBuildInfoSubstrate(), 0x5Au);
        EXPECT_EQ(t.GetBuildInfoActuator(), 5u);
        EXPECT_EQ(t.GetBuildInfoLens(), 3u);
        EXPECT_EQ(t.GetBuildInfoFlex(), 0x14u);
        EXPECT_EQ(t.GetBuildInfoPPPYWW(), 0x01020304u);
        EXPECT_EQ(t.GetBuildInfoDSSSS(), 0x050607u);
        EXPECT_EQ(t.GetBuildInfoEEEERX(), 0x08090A0Bu);

        // The call returns 0 yet leaves all four sevens in place, so a caller cannot take 0 to
        // mean that the colour values were written.
        uint16_t colour[4] = {7, 7, 7, 7};
        EXPECT_EQ(t.GetABSColorCal(&colour[0], &colour[1], &colour[2], &colour[3]), 0);
        for (uint16_t v : colour) EXPECT_EQ(v, 7);

        sExtBaseCalData ext{};
        ASSERT_EQ(t.GetExtBaseCalData(&ext), 0);
        EXPECT_EQ(ext.version, M::kExtVersion);
        EXPECT_DOUBLE_EQ(ext.flat.transX, 2.25);
        EXPECT_EQ(w.GetExtBaseCalData(&ext), 1);  // no area for the wide module's value

        sDistortionCalData r{};
        ASSERT_EQ(t.GetDistortionCalData(&r), 0);
        EXPECT_EQ(r.version, M::kDistVersion);
        EXPECT_DOUBLE_EQ(At(r, 20), 6.6);
        EXPECT_DOUBLE_EQ(At(r, 28), 1.0);
        EXPECT_DOUBLE_EQ(At(r, 68 + 8), 3.0);
        EXPECT_DOUBLE_EQ(At(r, 484 + 56), 4.0);
        EXPECT_DOUBLE_EQ(At(r, 292), 5.0);
        EXPECT_DOUBLE_EQ(At(r, 236 + 48), 1.0);
        EXPECT_DOUBLE_EQ(At(r, 1596), 2.0);
        for (int i = 0; i < 5; ++i) {
            // Position i's part of the record: 208 bytes each from 548, so the fifth ends at 1588,
            // where the fields after the positions start.
            const size_t c = 548 + 208 * static_cast<size_t>(i);
            EXPECT_DOUBLE_EQ(At(r, c + 16 + 16), 7.6) << i;  // focus3_pfl
            // A NaN compares unequal even to itself, so only isnan can check it.
            EXPECT_TRUE(isnan(At(r, c + 56))) << i;          // focus1_dac
            EXPECT_DOUBLE_EQ(At(r, c + 136 + 16), 20.5 + i);
            EXPECT_FALSE(isnan(At(r, c + 176)));  // the tele module keeps its Hall fields
        }
        EXPECT_DOUBLE_EQ(At(r, 1724), 22.5);  // chart 2's temperature

        // r still holds the tele module's results, so reading 4.0 where 6.6 stood shows that the
        // call replaced them.
        ASSERT_EQ(w.GetDistortionCalData(&r), 0);
        EXPECT_DOUBLE_EQ(At(r, 20), 4.0);
        EXPECT_TRUE(isnan(At(r, 548 + 176 + 24)));  // vaskel_b2

        // 1500 bytes cover the extrinsic value at 1056 but cut the distortion area that starts at
        // 1440. The parser must refuse the cut area with 1 and still answer for the value that
        // fits.
        std::vector<uint8_t> shortImage(1500, 0);
        shortImage[0] = M::kTele;
        M s("Short", nullptr, shortImage.data(), shortImage.size());
        EXPECT_EQ(s.GetDistortionCalData(&r), 1);
        EXPECT_EQ(s.GetExtBaseCalData(&ext), 0);
    });
}

// Loads an image file whole. ZIV_M81_IMAGES is joined to the module name with nothing between, so
// it must end in its own path separator. A file that cannot be opened gives an empty vector, which
// the caller's size assertion turns into a failure.
std::vector<uint8_t> WriterImage(const char* module) {
    const std::string path = std::string(ZIV_M81_IMAGES) + module + ".bin";
    std::vector<uint8_t> b;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t chunk[512];
        // Appends just the n bytes read, since the last chunk is usually short; the loop ends when
        // fread returns 0.
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) b.insert(b.end(), chunk, chunk + n);
        fclose(f);
    }
    return b;
}

// The writer's images (tools/camera/m81_nvm.py, its own encoder): the
// values it was given come back.
TEST(NvmM81, TheWritersImagesDecodeToTheirValues) {
    fwtest::Rig rig;
    rig.run([] {
        std::vector<uint8_t> tele = WriterImage("tele"), wide = WriterImage("wide");
        ASSERT_EQ(tele.size(), 2048u);
        ASSERT_EQ(wide.size(), 2048u);
        ASSERT_TRUE(M::IsM81Image(tele.data(), tele.size()));
        M t("Tele", nullptr, tele.data(), tele.size());
        M w("Wide", nullptr, wide.data(), wide.size());
        sExtBaseCalData ext{};
        ASSERT_EQ(t.GetExtBaseCalData(&ext), 0);
        EXPECT_DOUBLE_EQ(ext.flat.transX, -10.25);
        sDistortionCalData r{};
        for (M* m : {&t, &w}) {
            ASSERT_EQ(m->GetDistortionCalData(&r), 0);
            // The image holds the difference from the base: 4.75 - 4.0 = 0.75 and 6.75 - 6.6 =
            // 0.15. The second has no exact binary form, hence the tolerance in the comparisons
            // below.
            const double efl = m->Wide() ? 4.75 : 6.75;  // over the bases 4.0 and 6.6
            EXPECT_NEAR(At(r, 20), efl, 1e-9);
            EXPECT_NEAR(At(r, 28), 0.75, 1e-4);
            EXPECT_DOUBLE_EQ(At(r, 1588), -1.0 / 256);
            EXPECT_DOUBLE_EQ(At(r, 1596), -2.5);
            for (int i = 0; i < 5; ++i) {
                const size_t c = 548 + 208 * static_cast<size_t>(i);
                EXPECT_NEAR(At(r, c), 0.5, 1e-4);
                // Five focal lengths lie from c + 16 to c + 48. The first and the last are
                // checked, 0.02 to either side of the module's own, so a reversed order fails.
                EXPECT_NEAR(At(r, c + 16), efl - 0.02, 1e-9);
                EXPECT_NEAR(At(r, c + 48), efl + 0.02, 1e-9);
                // This value and the temperature change with i, so a wrong stride between
                // positions shows up.
                EXPECT_DOUBLE_EQ(At(r, c + 112), 100.0 + 10 * i);
                EXPECT_DOUBLE_EQ(At(r, c + 152), 30.5 + i);
            }
            EXPECT_DOUBLE_EQ(At(r, 1724), 32.5);
        }
        EXPECT_EQ(w.GetExtBaseCalData(&ext), 1);
    });
}

}  // namespace
