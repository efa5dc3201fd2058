// The block-registry container: its number formats, the registry's rows
// and exact-match lookup, the header revisions' block walk with its bounds,
// the extrinsic blocks' records, and host blocks on top of a module image.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/calibration/nvm_layout_v1.h"
#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;

// An image written from the format's layout: the header, then blocks.
struct Image : nvmtest::Bytes {
    // Bytes 0 and 2 are what each test image starts with; the tests set all other fields
    // themselves, so an offset that is not written stays zero.
    explicit Image(uint8_t revision, size_t bytes = 8192) : Bytes(bytes) {
        b[0] = 0xFE;
        b[2] = revision;
    }
    // Id in bytes 4 and 5, configuration in byte 6. Together with a block's own version byte they
    // form the key of a revision-4 lookup: module(0x39, 32) and version 1 select
    // CNVMParserExtCal_H4_Y6xBase.
    void module(uint32_t id, uint8_t configuration) {
        u16(4, id);
        b[6] = configuration;
    }
    void f16(size_t at, uint16_t h) { half(at, h); }
};

// A per-pair extrinsic block at `at`: pairs A and B of six values each,
// `pairs[k][i]` = (k + 1) * (i + 1) / 4, the temperature terms at the
// variant's places (float16 25.0 = 0x4E40, 45.5 = 0x51B0, 40.0 = 0x5100).
void extPairs(Image& m, size_t at, uint8_t version, uint8_t model, size_t defl, size_t efl, size_t temp, size_t ref) {
    // The version is the block's first byte, which the walk needs to find a row; without it the
    // block has no parser to test.
    m.b[at] = version;
    m.b[at + 11] = model;
    // Each value takes three bytes, so a pair takes 18: A fills bytes 12 to 29 and B bytes 30 to
    // 47. Multiples of a quarter fit the 16-bit mantissa exactly, so the tests may compare them
    // without a tolerance: the last value of B is 2 * 6 / 4 = 3.0.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 6; ++i) m.f24(at + 12 + 18 * k + 3 * i, (k + 1) * (i + 1) / 4.0f);
    // The terms must be written after the pairs. In the variants with defl at 33, the terms start
    // inside the bytes just filled for pair B, and the opposite order would overwrite them with
    // pair values.
    m.f24(at + defl, 0.0009f);
    m.f32(at + efl, 4.25f);
    m.f16(at + temp, 0x51B0);
    m.f16(at + ref, 0x4E40);
}

// The caller owns the result and deletes it. The parser keeps pointing into the image's bytes, so
// the image has to outlive it. A null result means that the factory refused the image.
CNVMParserDualCamera* make(Image& m, const char* name = "BackWideSensorNVMV2") {
    return CNVMParserDualCamera::IsSupported(name, nullptr, m.b.data(), m.b.size(), 0x603, 0);
}

TEST(NvmBlockFormat, CrcAndFloatsDecodeAsTheFormatHasThem) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The polynomial is passed with its top bit written and its lowest bit implied: 0xEA * 2 + 1 =
    // 0x1D5, whose low byte 0xD5 comes back for the single byte 1 below. An empty input returns
    // the starting value 0.
    EXPECT_EQ(CNVMParserDualCamera::ComputeCRC8(digits, 9, 0xEA), 0xBC);
    EXPECT_EQ(CNVMParserDualCamera::ComputeCRC8(digits, 0, 0xEA), 0);
    const uint8_t one = 1;
    EXPECT_EQ(CNVMParserDualCamera::ComputeCRC8(&one, 1, 0xEA), 0xD5);  // the normal polynomial
    struct Case24 {
        uint8_t b[3];
        float value;
        bool negative;
    };
    // Bytes are stored low first: one sign bit, seven exponent bits with a bias of 63, then 16
    // mantissa bits. {0x00, 0x80, 0x3F} reads as 0x3F8000, exponent 0 and fraction 0x8000 / 65536,
    // hence 1.5. A full exponent gives an infinity whatever the mantissa holds, so FF FF FF is
    // minus infinity and not a NaN.
    const Case24 f24[] = {{{0x00, 0x80, 0x3F}, 1.5f, false},
                          {{0x00, 0x00, 0x00}, 0.0f, false},
                          {{0x00, 0x00, 0x80}, 0.0f, true},
                          {{0x00, 0x00, 0x7F}, INFINITY, false},
                          {{0xFF, 0xFF, 0xFF}, -INFINITY, true},
                          {{0x00, 0x00, 0xC0}, -2.0f, true},
                          {{0x01, 0x00, 0x3F}, 1.0f + 1.0f / 65536, false}};
    for (const Case24& c : f24) {
        const float v = CNVMParserDualCamera::Float24ToFloat32({{c.b[0], c.b[1], c.b[2]}});
        EXPECT_EQ(v, c.value) << int(c.b[2]);
        // The sign needs its own check because 0.0 and -0.0 compare equal; the line above would
        // accept a decoder that loses the sign of zero.
        EXPECT_EQ(signbit(v) != 0, c.negative) << int(c.b[2]);
    }
    struct Case16 {
        uint16_t half;
        float value;
        bool negative;
    };
    // Subnormals become a zero of the same sign (0x0001, 0x8200), and the NaN pattern 0x7E00
    // becomes infinity, unlike a standard half conversion. For 0x4E40 the exponent field is 19 and
    // the fraction 576 / 1024, so the value is 2^4 * 1.5625 = 25.
    const Case16 f16[] = {{0x3C00, 1.0f, false},     {0x0001, 0.0f, false},        {0x8200, 0.0f, true},
                          {0x7C00, INFINITY, false}, {0x7E00, INFINITY, false},    {0xFC00, -INFINITY, true},
                          {0x4E40, 25.0f, false},    {0xC001, -2.001953125f, true}};
    for (const Case16& c : f16) {
        // Low byte first, the order in which the image stores it.
        const float v = CNVMParserDualCamera::Float16ToFloat32({{uint8_t(c.half), uint8_t(c.half >> 8)}});
        EXPECT_EQ(v, c.value) << std::hex << c.half;
        EXPECT_EQ(signbit(v) != 0, c.negative) << std::hex << c.half;
    }
    // The cases sit on both sides of each limit. 2^-62 has the smallest exponent field, 1, and
    // survives, while 2^-63 would need field 0 and becomes zero; 2^63 has field 126 and survives,
    // while 2^64 would need 127 and becomes infinity. For 1 + 255 / 2^23 the low seven mantissa
    // bits are dropped, 255 >> 7 = 1, where rounding would give 2.
    struct Back {
        float value;
        uint8_t b[3];
    };
    // Truncated mantissas, too small a signed zero, too large a signed infinity.
    const Back back[] = {
        {1.5f, {0x00, 0x80, 0x3F}},     {-2.0f, {0x00, 0x00, 0xC0}},    {1.0f + 255.0f / 8388608, {0x01, 0x00, 0x3F}},
        {-1e-20f, {0x00, 0x00, 0x80}},  {1e30f, {0x00, 0x00, 0x7F}},    {-INFINITY, {0x00, 0x00, 0xFF}},
        {0x1p-62f, {0x00, 0x00, 0x01}}, {0x1p-63f, {0x00, 0x00, 0x00}}, {0x1p63f, {0x00, 0x00, 0x7E}},
        {0x1p64f, {0x00, 0x00, 0x7F}}};
    for (const Back& c : back) {
        tagRCAM_FLOAT_24 t{};
        CNVMParserDualCamera::Float32ToFloat24(c.value, t);
        EXPECT_EQ(std::vector<uint8_t>(t.b, t.b + 3), std::vector<uint8_t>(c.b, c.b + 3)) << c.value;
    }
}

TEST(NvmBlockRegistry, TablesHoldTheirRowsAndMatchOnlyExactly) {
    // One row count per kind, in the order of the enumeration. A kind added to the enumeration
    // without a count here is expected to have 0 rows, so this check fails until the list is
    // extended.
    const uint32_t sizes[eBlockKinds] = {29, 32, 33, 27, 14, 7, 26, 16, 16, 15, 32, 7, 23, 22, 7, 19, 13};
    for (int k = 0; k < eBlockKinds; ++k) {
        const sBlockParserTable& t = BlockParserTable(static_cast<eBlockKind>(k));
        EXPECT_EQ(t.count, sizes[k]) << k;
        // Each pair of rows is compared once. Module, configuration and version are the whole key
        // of a lookup, so two rows sharing all three could not be told apart and one of them could
        // not be reached.
        for (uint32_t i = 0; i < t.count; ++i)
            for (uint32_t j = i + 1; j < t.count; ++j)
                EXPECT_FALSE(t.rows[i].moduleId == t.rows[j].moduleId &&
                             t.rows[i].configuration == t.rows[j].configuration &&
                             t.rows[i].version == t.rows[j].version)
                    << "kind " << k << " rows " << i << ", " << j;
    }
    // A class's extent and maker are its layout's: every row naming the class agrees.
    for (int k = 0; k < eBlockKinds; ++k) {
        const sBlockParserTable& t = BlockParserTable(static_cast<eBlockKind>(k));
        // Names are compared by their text, since equal names in two rows need not share one
        // pointer. The makers are compared as pointers: the same class must be built by the same
        // function in whichever row it is found.
        for (uint32_t i = 0; i < t.count; ++i)
            for (uint32_t j = i + 1; j < t.count; ++j)
                if (strcmp(t.rows[i].className, t.rows[j].className) == 0) {
                    EXPECT_EQ(t.rows[i].extent, t.rows[j].extent) << t.rows[i].className << " rows " << i << ", " << j;
                    EXPECT_EQ(t.rows[i].create, t.rows[j].create) << t.rows[i].className << " rows " << i << ", " << j;
                }
    }
    struct Case {
        eBlockKind kind;
        uint32_t module, configuration, version;
        const char* found;  // null: no row
    };
    // Several hits stand beside a near miss that changes one part of the key: 0x3F version 6 is
    // found with configuration 0 but not with 2, and 0x4B:20 is found but not 0x4A:20. A lookup
    // that fell back to a neighbouring version or treated 0xFFFF as a wildcard would return a name
    // where null is expected.
    const Case cases[] = {
        {eColorShading, 0x31, 0, 6, "CNVMParserColorShading_H4_19x15_Base"},
        {eColorShading, 0x31, 32, 6, nullptr},
        {eColorAFCal, 0xFFFF, 1, 4, "CNVMParserColorAFCalV4"},
        {eColorAFCal, 0xFFFF, 1, 6, nullptr},
        {eBuildInfo, 0x31, 0, 1, nullptr},  // any2:1 serves 0xFFFF alone
        {eBuildInfo, 0xFFFF, 2, 1, "CNVMParserBuildInfo_H2V1"},
        {eExtCal, 0x39, 32, 1, "CNVMParserExtCal_H4_Y6xBase"},
        {eExtCal, 0x3F, 0, 6, "CNVMParserExtCal_H2V6"},
        {eExtCal, 0x3F, 2, 6, nullptr},
        {eDistCal, 0x39, 32, 2, "CNVMParserDistCal_H4_Y6xBase"},
        {eAPSSingleCal, 0x3C, 0, 2, "CNVMParserAPSComCal_H4_Y6xBaseV2"},
        {eDistOverlayCal, 0x49, 0, 1, "CNVMParserDistCal_H4_Format2"},
        {eMultiDPCTagging, 0x2E, 0, 1, "CNVMParserMultiDPCTagging_H4_H4Base"},
        {eFieldCurve, 0xFFFF, 2, 2, "CNVMParserFieldCurve_H4_Format2"},
        {eFPDC, 0xFFFF, 2, 2, "CNVMParserFPDC_H3V2"},
        {eOverrideCal, 0x4B, 20, 1, "CNVMParserOverrideCal_H4_Format1"},
        {eOverrideCal, 0x4A, 20, 1, nullptr},
    };
    for (const Case& c : cases) {
        const sBlockParserRow* r =
            CNVMParserDualCamera::FindRow(BlockParserTable(c.kind), c.module, c.configuration, c.version);
        // EXPECT_STREQ accepts two null pointers as equal, so a missing row and an expected miss
        // need no branch of their own.
        EXPECT_STREQ(r ? r->className : nullptr, c.found) << c.kind << " " << c.module << " " << c.version;
    }
    // Configurations from 10 to 35 map to letters, 32 being 'A' + 22 = 'W'. This is the character
    // after the colon in the log, as in "0x39:W".
    EXPECT_EQ(CNVMParserDualCamera::ConfigChar(32), 'W');
    EXPECT_EQ(CNVMParserDualCamera::ConfigChar(10), 'A');
    EXPECT_EQ(CNVMParserDualCamera::ConfigChar(35), 'Z');
    EXPECT_EQ(CNVMParserDualCamera::ConfigChar(3), '3');
    for (uint32_t other : {0u, 4u, 9u, 36u}) EXPECT_EQ(CNVMParserDualCamera::ConfigChar(other), '-');
}

TEST(NvmDualCamera, TheFactoryTakesListedSensorsWithAValidHeader) {
    fwtest::Rig rig;
    rig.run([] {
        Image m(4);
        // Both the name and the sensor id differ from those that make() passes. The image itself
        // is valid, so the refusal comes from the sensor and not from the header.
        EXPECT_EQ(CNVMParserDualCamera::IsSupported("X", nullptr, m.b.data(), m.b.size(), 0x414, 0), nullptr);
        EXPECT_EQ(count("IsSupported() sensorID = 0414"), 1u);
        EXPECT_EQ(count("supported = 0 pNVMParserV2"), 1u);
        // The default name is turned into a shorter one, BackWideNVM, which then prefixes the log
        // lines that other tests count. "Rear", below, is kept as given.
        CNVMParserDualCamera* p = make(m);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->Name(), "BackWideNVM");
        delete p;
        p = make(m, "Rear");
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->Name(), "Rear");
        delete p;
        // Values around the accepted revisions 1 to 4. The output is not cleared between the
        // rounds, so the counts after the loop add up to three.
        for (uint8_t rev : {0, 5, 0xFF}) {
            Image bad(rev);
            EXPECT_EQ(make(bad), nullptr) << int(rev);
        }
        EXPECT_EQ(count("NVM header revision invalid"), 3u);
        EXPECT_EQ(count("BackWideNVM: Init fail, deleting"), 3u);
        // A header longer than the image is refused as well.
        Image cut(4, 40);
        // The revision is valid, but a revision-4 header holds offsets at least up to bytes 45 and
        // 46, which a 40-byte image does not have.
        EXPECT_EQ(make(cut), nullptr);
    });
}

TEST(NvmDualCamera, TheWalkReadsEachRevisionsOffsetsAndKeepsInsideTheImage) {
    fwtest::Rig rig;
    rig.run([] {
        struct Case {
            uint8_t revision;
            size_t extAt;  // header place of the ExtCal offset
            uint8_t version;
            const char* found;
        };
        const Case cases[] = {{2, 22, 3, "CNVMParserExtCal_H2V3"},
                              {3, 22, 5, "CNVMParserExtCal_H2V5"},
                              {4, 25, 1, "CNVMParserExtCal_H4_Y6xBase"}};
        for (const Case& c : cases) {
            // Cleared for each image, so that the count below belongs to this revision alone.
            fwtest::gPrinted.clear();
            Image m(c.revision);
            // Revision 4 finds its row by the header's module and configuration and needs them
            // set. The blocks of revisions 2 and 3 are found here with those bytes left at zero.
            if (c.revision == 4) m.module(0x39, 32);
            m.u16(c.extAt, 0x300);
            m.b[0x300] = c.version;
            CNVMParserDualCamera* p = make(m);
            ASSERT_NE(p, nullptr);
            EXPECT_NE(p->Parser(eExtCal), nullptr) << c.found;
            EXPECT_EQ(count(std::string(c.found) + " pExtCal = "), 1u) << c.found;
            delete p;
        }
        // Offsets past the image, or a class reading past it, get no parser.
        Image m(4);
        m.module(0x39, 32);
        // One byte too few on purpose: the last field of this layout is the two-byte reference
        // temperature at 75, so the class reads 75 + 2 = 77 bytes and only 76 remain.
        m.u16(25, 8192 - 76);  // H4_Y6xBase reads 77 bytes
        // The version has to be valid here: the row found with it supplies the class and its size,
        // and so the bounds message that is expected below.
        m.b[8192 - 76] = 1;
        m.u16(31, 9000);  // DistCal past the end
        // The offset itself is still inside the image; the data starts two bytes later, at 8191 +
        // 2 = 8193 = 0x2001, which is the address in the message.
        m.u16(43, 8191);  // the gain table's two skipped bytes lie past the end
        m.u16(45, 0x400);
        fwtest::gPrinted.clear();
        CNVMParserDualCamera* p = make(m);
        // A block outside the image costs only its own parser. The container is still created and
        // serves the blocks that do fit, here the crosstalk table.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Parser(eExtCal), nullptr);
        EXPECT_EQ(count("CNVMParserExtCal_H4_Y6xBase reads 77 bytes, 76 left: block outside the image"), 1u);
        EXPECT_EQ(count("DistCal at 0x2328: block outside the image"), 1u);
        EXPECT_EQ(count("pFPCGainTable at 0x2001: block outside the image"), 1u);
        EXPECT_EQ(p->GetFocusPixelGainMap(), nullptr);
        // The pointer leads into the image itself, past the two skipped bytes (0x400 + 2). Blocks
        // of the module image are not copied, so the image's buffer has to stay alive and in place
        // while the parser is in use.
        EXPECT_EQ(p->GetFocusPixelXtalk(), m.b.data() + 0x402);
        EXPECT_EQ(count("FPCXtalk module 0x39:W "), 1u);
        sExtBaseCalData e{};
        // With no extrinsic parser the query returns 1, which stands for failure; 0 is success
        // throughout these calls.
        EXPECT_EQ(p->GetExtBaseCalData(&e), 1u);
        delete p;
    });
}

TEST(NvmDualCamera, ExtrinsicBlocksFillTheirPairsAndTemperatureTerms) {
    fwtest::Rig rig;
    rig.run([] {
        // The four places are relative to the block; a and b say which pairs the version reports.
        // Version 2 reports B alone, versions 4 to 6 A alone, and version 3 and the revision-4
        // layout both.
        struct Case {
            uint8_t revision, version;
            size_t defl, efl, temp, ref;
            bool a, b;
        };
        const Case cases[] = {{2, 2, 51, 54, 58, 75, false, true}, {2, 3, 51, 54, 58, 60, true, true},
                              {2, 4, 33, 36, 40, 48, true, false}, {2, 5, 33, 36, 40, 42, true, false},
                              {2, 6, 33, 36, 40, 42, true, false}, {4, 1, 51, 54, 58, 75, true, true}};
        for (const Case& c : cases) {
            Image m(c.revision);
            m.module(0x39, 32);
            m.u16(c.revision == 4 ? 25 : 22, 0x200);
            extPairs(m, 0x200, c.version, 3, c.defl, c.efl, c.temp, c.ref);
            CNVMParserDualCamera* p = make(m);
            ASSERT_NE(p, nullptr);
            sExtBaseCalData e;
            // The record is filled with a non-zero pattern first, so the zeros expected below show
            // that the call clears what it does not fill; with a zeroed record they would prove
            // nothing.
            memset(&e, 0xA5, sizeof e);
            ASSERT_EQ(p->GetExtBaseCalData(&e), 0u) << int(c.version);
            const sExtPairFields& f = e.pairs;
            // The record's version tells a reader which form was filled: 0x9030 goes with the
            // pairs, 0x9020 with the flat record of the revision-1 test.
            EXPECT_EQ(e.version, 0x9030u);
            EXPECT_EQ(f.pairValid[0], c.a ? 1 : 0) << int(c.version);
            EXPECT_EQ(f.pairValid[1], c.b ? 1 : 0) << int(c.version);
            EXPECT_EQ(f.pairValid[2], 0) << int(c.version);
            EXPECT_EQ(f.modelNumber, 3);
            if (c.a) {
                EXPECT_DOUBLE_EQ(f.rotZ[0], 1.5);
            }
            if (c.b) {
                EXPECT_DOUBLE_EQ(f.transX[1], 0.5);
                EXPECT_DOUBLE_EQ(f.rotZ[1], 3.0);
            }
            // extPairs() put 0.25 in this place even for the version that reports only pair B, so
            // a zero shows that the bytes were not taken over as pair A.
            if (!c.a) {
                EXPECT_EQ(f.transX[0], 0.0);
            }
            EXPECT_DOUBLE_EQ(f.refTemp, 25.0) << int(c.version);
            EXPECT_DOUBLE_EQ(f.tempCorrectedTemp, 45.5) << int(c.version);
            EXPECT_DOUBLE_EQ(f.tempCorrectedEFL, 4.25) << int(c.version);
            // The value is not exact in 24 bits: near 0.0009 one mantissa step is 2^-11 / 2^16 =
            // 2^-27, about 7.5e-9, which lies just inside the tolerance.
            EXPECT_NEAR(f.DEFLdt, 0.0009, 1e-8) << int(c.version);
            delete p;
        }
    });
}

TEST(NvmDualCamera, CoordinateModelsOneAndTwoBecomeModelThree) {
    fwtest::Rig rig;
    rig.run([] {
        // Rows with one angle show the sign changes alone: model 1 negates X and the Y and Z
        // angles, model 2 negates Z and the Z angle. With three angles the rotation order matters
        // too: the results equal the matrix Rx * Ry * Rz of the sign-changed angles, read back as
        // Rz * Ry * Rx. For model 1, (10, -20, -30) gives a Y sine of -0.2049, hence -11.82
        // degrees.
        struct Case {
            uint8_t model;
            float in[6], out[6];
        };
        const Case cases[] = {
            {3, {1, 2, 3, 10, 20, 30}, {1, 2, 3, 10, 20, 30}},
            {1, {1, 2, 3, 10, 0, 0}, {-1, 2, 3, 10, 0, 0}},
            {1, {1, 2, 3, 0, 10, 0}, {-1, 2, 3, 0, -10, 0}},
            {1, {1, 2, 3, 0, 0, 30}, {-1, 2, 3, 0, 0, -30}},
            {1, {1, 2, 3, 10, 20, 30}, {-1, 2, 3, 19.0083f, -11.8221f, -33.7537f}},
            {2, {1, 2, 3, 10, 0, 0}, {1, 2, -3, 10, 0, 0}},
            {2, {1, 2, 3, 0, 10, 0}, {1, 2, -3, 0, 10, 0}},
            {2, {1, 2, 3, 0, 0, 30}, {1, 2, -3, 0, 0, -30}},
            {2, {1, 2, 3, 10, 20, 30}, {1, 2, -3, -1.1161f, 22.2422f, -28.4518f}},
            {7, {1, 2, 3, 10, 20, 30}, {1, 2, 3, 10, 20, 30}},  // unsupported: unchanged
        };
        for (const Case& c : cases) {
            Image m(4);
            m.module(0x39, 32);
            m.u16(25, 0x200);
            m.b[0x200] = 1;
            m.b[0x200 + 11] = c.model;
            // Only pair A gets values; pair B stays all zero but is still converted, as the
            // message count after the loop shows.
            for (int i = 0; i < 6; ++i) m.f24(0x200 + 12 + 3 * i, c.in[i]);
            CNVMParserDualCamera* p = make(m);
            ASSERT_NE(p, nullptr);
            sExtBaseCalData e{};
            ASSERT_EQ(p->GetExtBaseCalData(&e), 0u);
            const sExtPairFields& f = e.pairs;
            const double got[6] = {f.transX[0], f.transY[0], f.transZ[0], f.rotX[0], f.rotY[0], f.rotZ[0]};
            // The expected angles are rounded to four decimals, so the comparison allows 1e-3.
            for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.out[i], 1e-3) << "model " << int(c.model) << " " << i;
            // The record reports model 3 in each case, even for the unsupported 7, whose values
            // pass through unconverted. The number the block really holds is available only from
            // the parser, as the next line checks.
            EXPECT_EQ(f.modelNumber, 3);
            EXPECT_EQ(static_cast<CNVMParserExtCalBase*>(p->Parser(eExtCal))->GetModelNumber(), c.model);
            delete p;
        }
        EXPECT_EQ(count("unsupported model number 7"), 2u);  // once a pair
    });
}

// A driver asks every module query through the parser base: a parser
// without the data answers "not there", the container answers from its
// blocks.
TEST(NvmDualCamera, TheBaseAnswersNotThereAndTheContainerAnswersThroughIt) {
    // Adds nothing to the base, so each call below is answered by the base's default.
    struct Bare : CNVMParserBase {};
    Bare bare;
    const CNVMParserBase& q = bare;
    // The sevens are markers: the failing queries must leave the caller's variables alone, which
    // the sum 4 * 7 = 28 confirms after the calls.
    uint16_t w[4] = {7, 7, 7, 7};
    uint8_t byte = 7;
    EXPECT_EQ(q.GetBuildInfoCameraProject() + q.GetBuildInfoSubstrate() + q.GetBuildInfoEEEERX(), 0u);
    EXPECT_EQ(q.UpdateModuleBuildInfo(nullptr), 1u);
    EXPECT_EQ(q.GetABSColorCal(w, w + 1, w + 2, w + 3), 1u);
    EXPECT_EQ(q.GetAFLimits(w, w + 1), 1u);
    EXPECT_EQ(q.GetAFPeakLimits(w, w + 1, w + 2), 1u);
    EXPECT_FALSE(q.GetLSC(&byte, 1));
    EXPECT_EQ(q.GetLSCRevision(&byte), 1u);
    EXPECT_EQ(q.GetFocusPixelGainMap(), nullptr);
    EXPECT_EQ(q.GetFocusPixelXtalk(), nullptr);
    EXPECT_EQ(q.GetFocusPixelXtalkAddress(), 0u);
    EXPECT_FALSE(q.GetColorCalOverride(w, w + 1, w + 2, w + 3));
    EXPECT_EQ(q.GetDualColorReCalData(nullptr), 1u);
    EXPECT_EQ(q.GetDistortionCalData(nullptr), 1u);
    EXPECT_EQ(q.GetDistortionOverlayCalData(nullptr), 1u);
    EXPECT_FALSE(q.IsValidDistortionOverlayCalData());
    EXPECT_EQ(q.GetExtBaseCalData(nullptr), 1u);
    EXPECT_EQ(q.GetD50HermitDefectCount() + q.GetDarkHermitDefectCount(), 0u);
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 28);  // untouched
    uint32_t revision = 9, crc = 9;
    uCIspFPDCCoeff coeffs;
    memset(&coeffs, 0xAB, sizeof coeffs);
    EXPECT_EQ(q.GetFPDCCoeffs(&revision, nullptr, &crc), 1u);  // only the two counters
    EXPECT_EQ(revision + crc, 0u);
    EXPECT_EQ(coeffs.bytes[99], 0xAB);
    // This default differs from the others: given a place for the coefficients, the base reports
    // success and fills them with zeros. A caller cannot take the return value 0 as proof that the
    // module holds such data.
    EXPECT_EQ(q.GetFPDCCoeffs(&revision, &coeffs, &crc), 0u);
    for (uint8_t v : coeffs.bytes) EXPECT_EQ(v, 0);

    fwtest::Rig rig;
    rig.run([] {
        Image m(4);
        m.module(0x39, 32);
        m.u16(25, 0x200);
        m.b[0x200] = 1;
        m.b[0x200 + 11] = 3;
        m.f24(0x200 + 12, 0.25f);
        CNVMParserDualCamera* p = make(m);
        ASSERT_NE(p, nullptr);
        // Calling through a const base pointer shows that the container really overrides these
        // queries. If a signature drifted from the base's, the call would reach the default and
        // return 1 instead of the block's data.
        const CNVMParserBase* base = p;
        sExtBaseCalData e{};
        EXPECT_EQ(base->GetExtBaseCalData(&e), 0u);
        EXPECT_NEAR(e.pairs.transX[0], 0.25, 1e-6);
        EXPECT_EQ(base->GetFPDCCoeffs(nullptr, nullptr, nullptr), 1u);
        EXPECT_EQ(base->GetAFLimits(nullptr, nullptr), 1u);  // no colour/AF block
        delete p;
    });
}

TEST(NvmDualCamera, HostBlocksAreCopiedAndOverrideOnlyWithAValidParser) {
    fwtest::Rig rig;
    rig.run([] {
        Image m(2);
        m.u16(22, 0x200);
        extPairs(m, 0x200, 3, 3, 51, 54, 58, 60);
        CNVMParserDualCamera* p = make(m);
        ASSERT_NE(p, nullptr);
        // A revision-4 block: its header differs from the module's.
        Image host(4, 512);
        host.module(0x39, 32);
        host.u16(25, 0x100);
        extPairs(host, 0x100, 1, 3, 51, 54, 58, 75);
        // Replaces the first value of pair A, which is 0.25 in the module's block too; a distinct
        // 7.0 shows which of the two blocks answers.
        host.f24(0x100 + 12, 7.0f);
        // The differing header revision is only logged: the call returns 0 and the host's
        // extrinsic block replaces the module's.
        EXPECT_EQ(p->ParseFdrSyscfgData(host.b.data(), host.b.size(), 0), 0u);
        EXPECT_EQ(count("NVM header and syscfg header V4 miss match"), 1u);
        EXPECT_EQ(count("BackWideNVM: pNVMParserExtCal override existing instance"), 1u);
        // The container keeps its own copy: the host's buffer may go.
        memset(host.b.data(), 0, host.b.size());
        sExtBaseCalData e{};
        ASSERT_EQ(p->GetExtBaseCalData(&e), 0u);
        EXPECT_DOUBLE_EQ(e.pairs.transX[0], 7.0);
        EXPECT_NE(p->Parser(eExtCal)->Block(), host.b.data() + 0x100);
        // An H2V7 block whose serial is not the build information's stays out.
        Image v7(2, 256);
        v7.u16(22, 0x80);
        extPairs(v7, 0x80, 7, 3, 51, 54, 58, 60);
        // Byte 62 appears as the top byte of the number in the message, 0x12000000. This image has
        // no build information with a matching serial.
        v7.b[0x80 + 62] = 0x12;
        v7.f24(0x80 + 12, -9.0f);
        // The return value is 0 although the block is rejected, so it does not tell the caller
        // that an override took place. The parser is created first and judged afterwards, which is
        // why its creation is logged as well.
        EXPECT_EQ(p->ParseFdrSyscfgData(v7.b.data(), v7.b.size(), 0), 0u);
        EXPECT_EQ(count("CNVMParserExtCal_H2V7 pExtCal = "), 1u);
        EXPECT_EQ(count("BackWideNVM: pNVMParserExtCal override inval keep original"), 1u);
        EXPECT_EQ(count("BackWideNVMExt: inval 0x12000000"), 1u);
        ASSERT_EQ(p->GetExtBaseCalData(&e), 0u);
        // What stays in force is the last accepted block, the first host block's 7.0, and neither
        // the module's 0.25 nor the rejected -9.0.
        EXPECT_DOUBLE_EQ(e.pairs.transX[0], 7.0);
        // A block of another revision walks nothing; a short one nothing either.
        Image odd(9, 256);
        odd.u16(22, 0x80);
        // A version that has a parser under revision 2, so only the header revision 9 keeps the
        // block from being read.
        odd.b[0x80] = 3;
        EXPECT_EQ(p->ParseFdrSyscfgData(odd.b.data(), odd.b.size(), 0), 0u);
        EXPECT_EQ(count("syscfg header revision invalid"), 1u);
        Image shortBlock(4, 20);
        EXPECT_EQ(p->ParseFdrSyscfgData(shortBlock.b.data(), shortBlock.b.size(), 0), 0u);
        EXPECT_EQ(count("header revision 4 cut at 20 bytes"), 1u);
        // Null data is the one case here that returns 1; an unknown revision or a header that is
        // too short is logged and returns 0.
        EXPECT_EQ(p->ParseFdrSyscfgData(nullptr, 64, 0), 1u);
        // One line each for the module image, the revision-4 block and the H2V7 block; the odd,
        // short and null ones never reached an extrinsic block.
        EXPECT_EQ(count("Ext module"), 3u);
        delete p;
    });
}

TEST(NvmDualCamera, RevisionOneTakesItsPairBlocksFromTheDualHeader) {
    fwtest::Rig rig;
    rig.run([] {
        Image m(1);
        m.u16(26, 0x100);  // the dual header
        m.b[0x100] = 2;
        // The dual header holds the extrinsic offset at its byte 12. That offset counts from the
        // start of the image and not from the dual header: the block lies at 0x200, not at 0x300.
        m.u16(0x100 + 12, 0x200);
        m.b[0x200] = 2;  // CNVMParserExtCalV2: the flat record
        m.f24(0x200 + 2, 1.25f);
        m.f24(0x200 + 29, 2000.0f);
        m.f16(0x200 + 62, 0x4E40);
        m.f32(0x200 + 76, -0.5f);
        CNVMParserDualCamera* p = make(m);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(count("pDualHeader->Revision 0x02"), 1u);
        // Bytes 4 to 6 of the header are zero in this image, yet the lookup uses module 0xFFFF
        // with configuration 1: revision 1 does not take its key from there.
        EXPECT_EQ(count("Ext module 0xffff:1 rev 0x2"), 1u);
        sExtBaseCalData e;
        memset(&e, 0x11, sizeof e);
        ASSERT_EQ(p->GetExtBaseCalData(&e), 0u);
        EXPECT_EQ(e.version, 0x9020u);
        EXPECT_DOUBLE_EQ(e.flat.transX, 1.25);
        EXPECT_DOUBLE_EQ(e.flat.disChart2000, 2000.0);
        EXPECT_DOUBLE_EQ(e.flat.refTemp, 25.0);
        EXPECT_DOUBLE_EQ(e.flat.teleAPSOffset, -0.5);
        // A second revision-1 image keeps the first dual header.
        Image again(1, 1024);
        again.u16(26, 0x100);
        again.b[0x100] = 7;
        // The second dual header, with revision 7, is not even logged, so the count below remains
        // 1 from the module image.
        EXPECT_EQ(p->ParseFdrSyscfgData(again.b.data(), again.b.size(), 0), 0u);
        EXPECT_EQ(count("pDualHeader->Revision"), 1u);
        delete p;
    });
}

TEST(NvmDualCamera, ParserNamesAreTheContainersPlusTheLabelCutTo31) {
    fwtest::Rig rig;
    rig.run([] {
        Image m(4);
        m.module(0x39, 32);
        m.u16(25, 0x200);
        m.b[0x200] = 1;
        // The name has 30 characters, which leaves room for one character of the label before the
        // limit of 31, so only its "E" remains.
        CNVMParserDualCamera* p = make(m, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->Parser(eExtCal), nullptr);
        EXPECT_STREQ(p->Parser(eExtCal)->Name(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123E");
        delete p;
    });
}

}  // namespace

// The chart layout's parser has no dump of its own: the container prints
// the record by its labels, each chart by its distance, and under the key
// the record and its charts as byte maps.
TEST(NvmDualCamera, TheChartLayoutRecordIsDumpedByItsLabels) {
    fwtest::Rig rig;
    rig.run([] {
        Image m(1);
        m.u16(26, 0x100);  // the dual header, DistCal at its byte 14
        m.u16(0x100 + 14, 0x200);
        const size_t d = 0x200;
        m.b[d] = 5;
        m.f32(d + 6, 4.5f);                   // efl
        m.f24(d + 19, 0.75f);                 // oc_x
        m.f32(d + 25, -0.125f);               // base_approx_coef order 2
        m.f32(d + 209 + 20 * 3, 2.25f);       // chart 3 (2000 mm): focus1_pfl
        // The field is a signed 16-bit number: 0xFF38 is 65336, and 65336 - 65536 = -200. Charts
        // are 10 bytes apart in this table, and the fifth two-byte value of a chart sits at +8.
        m.u16(d + 289 + 10 * 3 + 8, 0xFF38);  // chart 3: focus5DAC -200
        // The only place where the image holds 40, yet the dump shows it twice: as this chart's
        // sensor temperature and as the record's calibrationTemperature.
        m.half(d + 369 + 2 * 2, 0x5100);      // chart 2 (1000 mm): focus3_sensor_temp 40
        CNVMParserDualCamera* p = make(m);
        ASSERT_NE(p, nullptr);
        // Drops what the factory printed, so that the counts see the dump alone.
        fwtest::gPrinted.clear();
        p->SpecialFn(0, 1, 0, 0);
        EXPECT_EQ(count("Distortion calibration data(ver c305):"), 1u);
        EXPECT_EQ(count("       wide_efl = 4.5000000000000000\n"), 1u);
        EXPECT_EQ(count("       wide_oc_x = 0.7500000000000000\n"), 1u);
        EXPECT_EQ(count("       wide_base_approx_coef_order_2 = -0.1250000000000000\n"), 1u);
        EXPECT_EQ(count("       wide_dynamic_approx_coef_order_14 = "), 1u);
        EXPECT_EQ(count("       wide_calibrationTemperature = 40.0000000000000000\n"), 1u);
        EXPECT_EQ(count("         wide_chart2000_focus1_pfl = 2.2500000000000000\n"), 1u);
        EXPECT_EQ(count("         wide_chart2000_focus5DAC = -200.0000000000000000\n"), 1u);
        EXPECT_EQ(count("         wide_chart1000_focus3_sensor_temp = 40.0000000000000000\n"), 1u);
        EXPECT_EQ(count("_chart1500_mag_oc_x = "), 1u);
        EXPECT_EQ(count("tele_"), 0u);  // no overlay record
        // Without the key as third argument no byte map is printed; the second call below passes
        // it.
        EXPECT_EQ(count("unsigned char"), 0u);
        fwtest::gPrinted.clear();
        p->SpecialFn(0, 1, CNVMParserDualCamera::kByteMapKey, 0);
        EXPECT_EQ(count("unsigned char DistCalDataWide[1768] = {"), 1u);
        EXPECT_EQ(count("unsigned char Chart400[208] = {"), 1u);
        EXPECT_EQ(count("unsigned char Chart2000[208] = {"), 1u);
        delete p;
    });
}

// A revision-1 header's description names its offsets and its dual
// header's; without a dual header those read -1.
TEST(NvmDualCamera, RevisionOneInfoNamesTheHeadersOffsets) {
    fwtest::Rig rig;
    rig.run([] {
        Image m(1);
        m.u16(10, 0x0123);  // the colour-calibration table's offset: only listed
        // A single offset in the header that the description lists under two names, APSWideCal and
        // APSTeleCal, as expected below.
        m.u16(24, 0x0300);
        m.u16(26, 0x100);
        m.u16(0x100 + 6, 0x0456);
        m.u16(0x100 + 14, 0x0200);
        m.b[0x100] = 3;
        CNVMParserDualCamera* p = make(m);
        ASSERT_NE(p, nullptr);
        fwtest::gPrinted.clear();
        p->Info();
        EXPECT_EQ(count("  ColorCalSpec        0123\n"), 1u);
        EXPECT_EQ(count("  APSWideCal          0300\n  APSTeleCal          0300\n"), 1u);
        EXPECT_EQ(count("  DualHeader          0100\n  FPDC                0000\n"), 1u);
        EXPECT_EQ(count("  DualOvrdColor       0456\n"), 1u);
        // Two lines in one string also check their order. The extrinsic offset, at byte 12 of the
        // dual header, was left at zero and is listed as 0000, since the dual header itself
        // exists.
        EXPECT_EQ(count("  Distortion          0200\n  Extrinsic           0000\n"), 1u);
        EXPECT_EQ(count(" / 3\n"), 1u);  // the dual header's revision
        delete p;
        Image plain(1, 1024);
        p = make(plain);
        ASSERT_NE(p, nullptr);
        fwtest::gPrinted.clear();
        p->Info();
        // Byte 26 is zero, so there is no dual header and its entries read ffffffff, while offsets
        // in the main header that are merely unset read 0000.
        EXPECT_EQ(count("  Override            ffffffff\n"), 1u);
        EXPECT_EQ(count("  BuildInfo           0000\n"), 1u);
        delete p;
        Image four(4, 1024);
        p = make(four);
        ASSERT_NE(p, nullptr);
        fwtest::gPrinted.clear();
        p->Info();
        // Revision 4 prints no such list; the leading blanks and the trailing one limit the search
        // to a line of the list.
        EXPECT_EQ(count("  BuildInfo "), 0u);
        delete p;
    });
}
