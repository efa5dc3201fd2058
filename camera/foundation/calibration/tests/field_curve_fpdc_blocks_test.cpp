// The field-curvature blocks (formats, CRC, counts, AR EVT's integer
// windows, counts past the record), the focus-pixel correction blocks'
// three forms and CRC flag, and the defect-tagging lists.
#include <gtest/gtest.h>

#include <memory>

#include "camera/foundation/calibration/nvm_layout_v1.h"
#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;
using nvmtest::make;
using nvmtest::Owner;

// A block of the format: windows 1 + i / 4 (or the integers i - 1 on AR
// EVT), tilts 0.5, 1, 1.5, 2, format 3's distances and centres.
nvmtest::Bytes fieldCurve(uint8_t revision, uint8_t inf, uint8_t macro, bool int16 = false) {
    // 136 bytes is where format 3's last centre ends, 106 + 30. The shorter formats use the same
    // buffer and leave its tail zero.
    nvmtest::Bytes k(136);
    k.b[0] = revision;
    // Format 1 stores neither a CRC nor counts, so its arrays begin three bytes earlier. Each
    // array is 15 two-byte values, which puts the next one 30 bytes on.
    const size_t infAt = revision == 1 ? 1 : 4, macroAt = revision == 1 ? 31 : 34, tiltAt = revision == 1 ? 61 : 64;
    if (revision != 1) k.b[2] = inf, k.b[3] = macro;
    for (int i = 0; i < 15; ++i) {
        // On the integer path i = 0 gives -1, stored as 0xFFFF.
        const uint16_t w = int16 ? static_cast<uint16_t>(i - 1) : nvmtest::halfOf(1.0f + i / 4.0f);
        k.u16(infAt + 2 * i, w), k.u16(macroAt + 2 * i, w);
    }
    for (int i = 0; i < 4; ++i) k.half(tiltAt + 2 * i, nvmtest::halfOf(0.5f * (i + 1)));
    if (revision == 3) {
        k.half(72, nvmtest::halfOf(1000.0f)), k.half(74, nvmtest::halfOf(100.0f));
        // The y centres are the x centres negated, so a parser that swapped the two arrays would
        // be caught.
        for (int i = 0; i < 15; ++i) k.half(76 + 2 * i, nvmtest::halfOf(i)), k.half(106 + 2 * i, nvmtest::halfOf(-i));
    }
    // The CRC comes last because it covers the finished bytes from the counts at 2 to the end of
    // the tilts at 71. The revision and the CRC byte itself are outside it. Format 1 gets none:
    // its byte 1 already belongs to the first window.
    if (revision == 2) k.b[1] = CNVMParserDualCamera::ComputeCRC8(&k.b[2], 70, 0xEA);
    if (revision == 3) k.b[1] = CNVMParserDualCamera::ComputeCRC8(&k.b[2], 134, 0xEA);
    return k;
}

TEST(FieldCurveBlocks, EachFormatsWindowsTiltsAndDistances) {
    fwtest::Rig rig;
    rig.run([] {
        // `inf` and `macro` are the counts stored in the block, `infCount` and `macroCount` those
        // reported. Format 1 has no stored counts and always reports 15.
        struct Case {
            uint8_t revision, inf, macro;
            uint8_t infCount, macroCount;
            bool valid, roi;
        } cases[] = {
            {1, 0, 0, 15, 15, true, false},
            {2, 3, 0, 3, 0, true, false},
            {3, 15, 15, 15, 15, true, true},
            {2, 16, 2, 15, 2, false, false},  // past the record: 15 read, invalid
        };
        for (const Case& c : cases) {
            Owner o(0x39, 0);
            nvmtest::Bytes k = fieldCurve(c.revision, c.inf, c.macro);
            const bool y6x = c.revision == 1;  // format 1 on 0x39/W, the others on 0x4A
            auto p = make<CNVMParserFieldCurveBase>(eFieldCurve, y6x ? 0x39 : 0x4A, y6x ? 32 : 0, c.revision, o.c, k);
            // The parser accepts even the block that claims 16 windows; only the `valid` field of
            // the extracted data turns false for it.
            EXPECT_TRUE(p->Valid()) << int(c.revision);
            sFieldCurveData f{};
            // A marker that must survive when the macro count is 0, proving that no window is
            // written then.
            f.macroWin[0] = -9;
            p->GetFieldCurveData(&f);
            EXPECT_EQ(f.valid, c.valid) << int(c.revision);
            EXPECT_EQ(f.infWinCount, c.infCount) << int(c.revision);
            EXPECT_EQ(f.macroWinCount, c.macroCount) << int(c.revision);
            // Quarter steps up to 4.5 are exact in a half float, so plain equality is enough.
            for (int i = 0; i < c.infCount; ++i) EXPECT_EQ(f.infWin[i], 1.0f + i / 4.0f) << int(c.revision);
            // The slot just after the last counted window must keep its initial 0. With 15 windows
            // there is no such slot, so the last window, 1 + 14 / 4 = 4.5, is checked instead.
            EXPECT_EQ(f.infWin[c.infCount < 15 ? c.infCount : 14], c.infCount < 15 ? 0.0f : 1.0f + 14 / 4.0f);
            EXPECT_EQ(f.macroWin[0], c.macroCount ? 1.0f : -9.0f) << int(c.revision);
            EXPECT_EQ(f.infTiltX, 0.5f);
            EXPECT_EQ(f.macroTiltY, 2.0f);
            EXPECT_EQ(f.roiValid, c.roi);
            if (c.roi) {
                EXPECT_EQ(f.calDistanceInf_mm, 1000.0f);
                EXPECT_EQ(f.calDistanceMacro_mm, 100.0f);
                EXPECT_EQ(f.roi_center_x_coord[14], 14.0f);
                EXPECT_EQ(f.roi_center_y_coord[14], -14.0f);
            }
        }
        EXPECT_EQ(count("16 infinity windows, the record holds 15"), 1u);
        // One CRC bit off, or the wrong revision: invalid, nothing else written.
        Owner o(0x39, 0);
        nvmtest::Bytes k = fieldCurve(2, 3, 3);
        // Flipping one bit of the stored CRC leaves the contents intact, so the mismatch is the
        // only reason for refusal.
        k.b[1] ^= 0x10;
        auto p = make<CNVMParserFieldCurveBase>(eFieldCurve, 0x39, 32, 2, o.c, k);
        sFieldCurveData f{};
        // Unlike the count past the record, which still delivers 15 windows, a CRC mismatch must
        // leave this 7 alone.
        f.infWinCount = 7;
        p->GetFieldCurveData(&f);
        EXPECT_EQ(f.valid, 0);
        EXPECT_EQ(f.infWinCount, 7);
        nvmtest::Bytes one = fieldCurve(1, 0, 0);
        one.b[0] = 2;
        EXPECT_FALSE(make<CNVMParserFieldCurveBase>(eFieldCurve, 0x39, 32, 1, o.c, one)->Valid());
    });
}

TEST(FieldCurveBlocks, ArEvtsFormatTwoWindowsAreIntegers) {
    fwtest::Rig rig;
    rig.run([] {
        // The two builds straddle the switch: 48 reads the windows as integers, 49 reads the same
        // bytes as half floats.
        for (uint16_t build : {48, 49}) {
            Owner o(60, 0, build);
            nvmtest::Bytes k = fieldCurve(2, 2, 2, true);
            // Window 1 gets a pattern that tells the readings apart: 0x3C00 is 15360 as an integer
            // and 1.0 as a half.
            k.u16(6, 0x3C00);
            // The changed window lies in the CRC's range, so the value from the helper is stale
            // and the getter would write nothing.
            k.b[1] = CNVMParserDualCamera::ComputeCRC8(&k.b[2], 70, 0xEA);
            auto p = make<CNVMParserFieldCurveBase>(eFieldCurve, 0x3C, 0, 2, o.c, k);
            sFieldCurveData f{};
            p->GetFieldCurveData(&f);
            // IEEE 754 makes 0xFFFF a NaN, which would compare unequal to everything; the
            // expectation relies on the converter turning it into an infinity.
            EXPECT_EQ(f.infWin[0], build == 48 ? -1.0f : -INFINITY) << build;  // 0xFFFF as a half: -infinity
            EXPECT_EQ(f.infWin[1], build == 48 ? 15360.0f : 1.0f) << build;
            // The tilts stay half floats on both builds; only the windows change their type.
            EXPECT_EQ(f.infTiltX, 0.5f);
        }
        EXPECT_EQ(count("NOTE: AR EVT detected; using int16 rather than float16 for field curvature data"), 1u);
    });
}

TEST(FpdcBlocks, EachFormsCoefficientsResidualsAndCrcFlag) {
    fwtest::Rig rig;
    rig.run([] {
        // Format A: 14 float32 words as stored.
        nvmtest::Bytes a(58);
        a.b[0] = 1;
        for (int i = 0; i < 14; ++i) a.f32(2 + 4 * i, 0.5f + i);
        a.b[1] = CNVMParserDualCamera::ComputeCRC8(&a.b[2], 56, 0xEA);
        auto pa = make<CNVMParserFPDCBase>(eFPDC, 0x39, 32, 1, nullptr, a);
        uCIspFPDCCoeff k{};
        // The 9s are markers that show both outputs are written.
        uint32_t revision = 9, crc = 9;
        EXPECT_EQ(pa->GetCoeffs(&revision, &k, &crc), 0u);
        EXPECT_EQ(revision, 1u);
        EXPECT_EQ(crc, 1u);
        // This form is copied to the very start of the output, without the leading count bytes
        // that the half-float forms have.
        EXPECT_EQ(memcmp(k.bytes, &a.b[2], 56), 0);
        // Format C: 20 halves converted, 4 residuals bit for bit; a CRC
        // mismatch clears the flag only.
        nvmtest::Bytes c(58);
        c.b[0] = 2;
        for (int i = 0; i < 20; ++i) c.half(2 + 2 * i, nvmtest::halfOf(i + 1.0f));
        // The residuals follow the 20 halves, 2 + 40 = 42, and take four bytes each.
        for (int i = 0; i < 4; ++i) c.b[42 + 4 * i] = static_cast<uint8_t>(0xA0 + i), c.b[45 + 4 * i] = 0x7F;
        auto pc = make<CNVMParserFPDCBase>(eFPDC, 0x39, 32, 2, nullptr, c);
        // The fill makes untouched bytes visible.
        memset(&k, 0xEE, sizeof k);
        EXPECT_EQ(pc->GetCoeffs(&revision, &k, &crc), 0u);
        // The CRC byte was left at 0, which could by chance be the right value, so the expected
        // flag is computed rather than assumed.
        EXPECT_EQ(crc, c.b[1] == CNVMParserDualCamera::ComputeCRC8(&c.b[2], 56, 0xEA) ? 1u : 0u);
        // The first two bytes are the numbers of coefficients and residuals, 20 and 4.
        // Coefficients start at word 1, so the twentieth is word 20 and the residuals fill words
        // 21 to 24.
        EXPECT_EQ(k.bytes[0], 0x14);
        EXPECT_EQ(k.bytes[1], 0x04);
        EXPECT_EQ(k.bytes[2], 0xEE);  // not written
        float f;
        memcpy(&f, &k.words[20], 4);
        EXPECT_EQ(f, 20.0f);
        EXPECT_EQ(memcmp(&k.words[21], &c.b[42], 16), 0);
        // Format B: four halves, their ends; null outputs still answer the others.
        nvmtest::Bytes b(10);
        b.b[0] = 1;
        // The bit patterns are 1.0, infinity, the smallest subnormal and -2.0. The converter is
        // expected to flush the subnormal to 0.
        b.u16(2, 0x3C00), b.u16(4, 0x7C00), b.u16(6, 0x0001), b.u16(8, 0xC000);
        // The final XOR guarantees a wrong CRC, which clears the flag while the call still returns
        // 0 and delivers the coefficients.
        b.b[1] = CNVMParserDualCamera::ComputeCRC8(&b.b[2], 8, 0xEA) ^ 1;
        auto pb = make<CNVMParserFPDCBase>(eFPDC, 0xFFFF, 2, 2, nullptr, b);
        memset(&k, 0, sizeof k);
        EXPECT_EQ(pb->GetCoeffs(&revision, &k, &crc), 0u);
        EXPECT_EQ(crc, 0u);
        EXPECT_EQ(k.bytes[0], 4);
        EXPECT_EQ(k.bytes[1], 0);
        const float expected[4] = {1.0f, INFINITY, 0.0f, -2.0f};
        for (int i = 0; i < 4; ++i) {
            memcpy(&f, &k.words[1 + i], 4);
            EXPECT_EQ(f, expected[i]) << i;
        }
        revision = crc = 9;
        // A null coefficient pointer changes the return value to 1, but revision and CRC flag are
        // still filled in.
        EXPECT_EQ(pb->GetCoeffs(&revision, nullptr, &crc), 1u);
        EXPECT_EQ(revision, 1u);
        EXPECT_EQ(crc, 0u);
        pc->Info();
        EXPECT_EQ(count("  pFPDCInfo_H4_Y6xBaseV2      0x"), 1u);
        // The printed names count from 1, so coeff20 is the value at index 19.
        EXPECT_EQ(count("  coeff20              20.000000"), 1u);
        // The container without an FPDC block: a zero record.
        Owner o(0x39, 0);
        memset(&k, 0xEE, sizeof k);
        EXPECT_EQ(o.c->GetFPDCCoeffs(&revision, &k, &crc), 0u);
        // Word 24 is the last one the largest form fills; zero there shows the 0xEE fill was
        // overwritten.
        EXPECT_EQ(k.words[24], 0u);
        EXPECT_EQ(o.c->GetFPDCCoeffs(&revision, nullptr, &crc), 1u);
    });
}

TEST(FpdcBlocks, TheTaggingListsAreNineteenRawBytes) {
    fwtest::Rig rig;
    rig.run([] {
        nvmtest::Bytes k(46);
        // Each list directly follows its count byte: 4 then 5 to 23, and 26 then 27 to 45, which
        // ends the 46-byte block.
        k.b[0] = 1, k.b[4] = 200, k.b[26] = 3;
        for (int i = 0; i < 19; ++i)
            k.b[5 + i] = static_cast<uint8_t>(i + 1), k.b[27 + i] = static_cast<uint8_t>(0x80 + i);
        auto t = make<CNVMParserMultiDPCTaggingBase>(eMultiDPCTagging, 0x39, 32, 1, nullptr, k);
        EXPECT_TRUE(t->Valid());
        // The count is passed on as stored and is not limited by the 19 list bytes.
        EXPECT_EQ(t->GetD50HermitDefectCount(), 200);
        EXPECT_EQ(t->GetDarkHermitDefectCount(), 3);
        // One byte larger than a list, so the last byte staying 0 shows the copy stops after 19.
        uint8_t list[20] = {};
        EXPECT_EQ(t->GetD50HermitDefecList(list, sizeof list), 0u);
        EXPECT_EQ(memcmp(list, &k.b[5], 19), 0);
        EXPECT_EQ(list[19], 0);
        EXPECT_EQ(t->GetDarkHermitDefecList(list, 19), 0u);
        EXPECT_EQ(memcmp(list, &k.b[27], 19), 0);
        uint8_t shorter[18] = {};
        // A buffer one byte too small is refused outright, with no partial copy; exactly 19 is
        // enough.
        EXPECT_EQ(t->GetDarkHermitDefecList(shorter, sizeof shorter), 1u);
        EXPECT_EQ(shorter[0], 0);
        EXPECT_EQ(count("CNVMParserMultiDPCTagging_H4_H4Base pMultiDPCTagging = "), 1u);
    });
}

}  // namespace
