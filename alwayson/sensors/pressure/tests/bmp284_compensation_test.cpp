/*
 * Checks the barometer arithmetic without a chip or a hub. Trim and sample bytes are laid out by
 * hand as the chip would return them, parsed and compensated, and the results are compared with
 * stored vectors or with the formula written out in double precision. The remaining cases cover
 * fixed-point conversion, calibration blobs, sample times and the record's byte order.
 */
#include "alwayson/sensors/pressure/bmp284_compensation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

struct Vector {
    int32_t adcT, adcP, tFine;
    double celsius, pascal;
};
const Vector kVectors[] = {
#include "pressure_vectors.inc"
};

// The trim the vectors were computed with, as the chip packs it.
Bmp284IntegerTrim vectorTrim() {
    // T1 to T3, then P1 to P9. P1 is unsigned and 36477 does not fit int16_t, so the cast stores
    // its bit pattern, -29059, which the parser must read back as 36477.
    const int16_t words[12] = {27504, 26435, -1000, int16_t(36477), -10685, 3024, 2855, 140, -7, 15500, -14600, 6000};
    uint8_t chip[kBmp284IntegerTrimBytes] = {};
    memcpy(chip, words, sizeof words);
    // P10 follows the twelve words at byte 24, which is register 139 + 24 = 163.
    chip[24] = 3;
    return bmp284_parse_integer_trim(chip);
}

TEST(Bmp284, IntegerModelMatchesVectorsFromTheFormulas) {
    Bmp284IntegerTrim trim = vectorTrim();
    EXPECT_EQ(trim.P1, 36477);
    EXPECT_EQ(trim.P10, 3);
    for (const auto& v : kVectors) {
        int32_t tFine = 0;
        Bmp284Reading r = bmp284_compensate_integer(trim, v.adcT, v.adcP, &tFine);
        EXPECT_EQ(tFine, v.tFine);
        EXPECT_NEAR(r.temperature, v.celsius, 1e-9);
        EXPECT_NEAR(r.pressure, v.pascal, 1e-6) << v.adcT << " " << v.adcP;
    }
}

TEST(Bmp284, KilopascalsAreComputedIn64BitsNearSeaLevel) {
    // 101325 Pa << 16 passes 32 bits: the 16.16 kPa value must still be right.
    EXPECT_EQ(bmp284_pressure_fixed(101325.0, 0.0f), 6640435u);
    // The fraction of a pascal is dropped before scaling: 120000 * 65536 / 1000 = 7864320, where
    // keeping the 0.9 would give 7864378.
    EXPECT_EQ(bmp284_pressure_fixed(120000.9, 0.0f), uint32_t(120000ll * 65536 / 1000));
    // The offset is subtracted: 101325 - 325 = 101000 Pa.
    EXPECT_EQ(bmp284_pressure_fixed(101325.0, 325.0f), uint32_t(101000ll * 65536 / 1000));
    EXPECT_EQ(bmp284_temperature_fixed(25.5), int32_t(25.5 * 65536));
}

TEST(Bmp284, FloatModelFollowsItsPolynomial) {
    uint8_t chip[kBmp284FloatTrimBytes] = {};
    const uint16_t t1 = 27000, t2 = 19000, p5 = 20000, p6 = 23000;
    memcpy(chip + 0, &t1, 2);
    memcpy(chip + 2, &t2, 2);
    // T3 is a signed byte between 16-bit fields, so the words after it start at odd offsets. Bytes
    // left at zero make their terms vanish, which is why the expected polynomial below is short.
    chip[4] = uint8_t(-7);
    const int16_t p1 = 8000, p2 = 6000;
    memcpy(chip + 5, &p1, 2);
    memcpy(chip + 7, &p2, 2);
    memcpy(chip + 11, &p5, 2);
    memcpy(chip + 13, &p6, 2);
    Bmp284FloatCoefficients c = bmp284_parse_float_trim(chip);
    EXPECT_FLOAT_EQ(c.T1, 27000.0f * 256);
    EXPECT_FLOAT_EQ(c.P1, (8000.0f - 16384) / 1048576);
    uint32_t adcT = 7800000, adcP = 6500000;
    Bmp284Reading r = bmp284_compensate_float(c, adcT, adcP);
    // The expected value is worked out in double precision, so the tolerances leave room for the
    // model's single-precision rounding.
    double d = double(adcT) - c.T1;
    double t = d * c.T2 + d * d * c.T3;
    double p = c.P5 + c.P6 * t + adcP * (c.P1 + c.P2 * t);
    EXPECT_NEAR(r.temperature, t, 1e-3);
    EXPECT_NEAR(r.pressure, p, std::fabs(p) * 1e-5);
}

TEST(Bmp284, ModelSelectionAndSampleUnpacking) {
    Bmp284Model m;
    EXPECT_TRUE(bmp284_select_model(3, 0, &m));
    EXPECT_EQ(m, Bmp284Model::kInteger);
    EXPECT_TRUE(bmp284_select_model(1, 2, &m));
    EXPECT_EQ(m, Bmp284Model::kFloat);
    EXPECT_FALSE(bmp284_select_model(2, 2, &m));
    const uint8_t s[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    uint32_t p, t;
    bmp284_unpack_sample(Bmp284Model::kFloat, s, &p, &t);
    // The float model takes three bytes per value, lowest first, pressure before temperature.
    EXPECT_EQ(p, 0x563412u);
    EXPECT_EQ(t, 0xBC9A78u);
    bmp284_unpack_sample(Bmp284Model::kInteger, s, &p, &t);
    // The integer model has 20-bit values: only the upper four bits of the first byte count, so
    // 0x12 adds 1 and the result is 0x56341.
    EXPECT_EQ(p, 0x56u << 12 | 0x34u << 4 | 1);
    EXPECT_EQ(t, 0xBCu << 12 | 0x9Au << 4 | 7);
}

TEST(Bmp284, CalibrationBlobsAreCheckedBeforeTheOffsetChanges) {
    struct Case {
        uint32_t form;
        size_t size;
        uint32_t status;
    };
    // Forms 5 and 7 pass at 56 and 80 bytes, form 6 is unknown even at full size, and a 3-byte
    // blob cannot even hold the form word.
    const Case cases[] = {{5, 56, 0}, {5, 40, 0xE00002C2},  {6, 80, 0xE00002C7},
                          {7, 80, 0}, {10, 79, 0xE00002C2}, {5, 3, 0xE00002C2}};
    for (const auto& c : cases) {
        uint32_t blob[20] = {c.form, 0, 0, uint32_t(-512)};  // -2 Pa in 24.8
        float offset = 9.0f;
        EXPECT_EQ(bmp284_parse_calibration(blob, c.size, &offset), c.status) << c.form << "/" << c.size;
        // A refused blob must leave the earlier 9.0 in place; an accepted one gives -512 / 256 =
        // -2.
        EXPECT_FLOAT_EQ(offset, c.status ? 9.0f : -2.0f);
    }
    float offset = 1.0f;
    EXPECT_EQ(bmp284_parse_calibration(nullptr, 56, &offset), 0xE00002C2u);
}

TEST(Bmp284, SamplesOfOneReadAreStampedBackFromItsCompletion) {
    EXPECT_EQ(bmp284_sample_period(40000), 40000u);
    EXPECT_EQ(bmp284_sample_period(2000000), 0u);
    EXPECT_EQ(bmp284_sample_period(4000000), 0u);
    const uint64_t T = 1000000;
    // The last sample carries the completion time and each earlier one lies a period further back,
    // so sample 0 of 4 is 3 * 40000 us before it.
    const uint64_t expected[4] = {T - 120000, T - 80000, T - 40000, T};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(bmp284_sample_time(T, k, 4, 40000), expected[k]);
    EXPECT_EQ(bmp284_sample_time(T, 0, 1, 40000), T);
    uint8_t rec[kPressureRecordBytes];
    pressure_record_payload(0x0102, 0x11223344, 0x55667788, rec);
    // Fields are stored lowest byte first without padding: pressure starts at byte 2 and the
    // temperature's top byte ends the record at 9.
    EXPECT_EQ(rec[0], 0x02);
    EXPECT_EQ(rec[2], 0x44);
    EXPECT_EQ(rec[9], 0x55);
}

}  // namespace
