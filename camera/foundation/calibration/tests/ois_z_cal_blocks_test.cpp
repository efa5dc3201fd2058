// The OIS Z blocks: each layout's fields in record order, format 3's
// tables and scaled Z, what an older layout leaves, the float24 ends and
// the debug dump.
#include <gtest/gtest.h>

#include <memory>

#include "camera/foundation/calibration/tests/nvm_test_bytes.h"

namespace {

using nvmtest::count;

// One row per block layout: the registry key (module, configuration, version), then the byte
// offsets at which the layout keeps each group of fields.
struct Layout {
    const char* what;
    uint16_t module;
    uint8_t configuration, version;
    size_t deltas, postures, setA, setB;
    bool format3;
    int dump;
};
// V0 keeps its fields two bytes later than the others. Set B starts 14 bytes after set A in the
// first two rows and 13 in the format 3 rows. The second test takes WI_V2 by its index 1, so the
// order of the rows matters.
constexpr Layout kLayouts[] = {
    {"WI_V0", 0x31, 0, 0, 10, 46, 78, 92, false, 110},    {"WI_V2", 0x31, 0, 2, 8, 44, 76, 90, false, 416},
    {"WI_V3", 0x31, 0, 3, 8, 44, 76, 89, true, 476},      {"H4_Format1", 0x31, 20, 7, 8, 44, 76, 89, true, 460},
    {"H4_Format2", 0x4A, 0, 1, 8, 44, 76, 89, true, 460},
};

// A block of the layout: registers 0x1111 (bias), 0x2222 (gain), 0x3333
// (offset), float24 i + 0.5 for the i-th delta, postures 1, 2 (ADC) and
// 1, 4 (z), sets 10 + i and 20 + i; format 3's integers 100 and 100,
// tables 2i and 4i.
struct ZBlock : nvmtest::Bytes {
    explicit ZBlock(const Layout& l) : Bytes(512) {
        b[0] = l.version;
        // Three different values, because gain and offset are easily swapped: the block stores
        // bias, gain, offset, while the dump prints bias, offset, gain.
        u16(2, 0x1111), u16(4, 0x2222), u16(6, 0x3333);
        for (int i = 0; i < 12; ++i) f24(l.deltas + 3 * i, i + 0.5f);
        const float postures[4] = {1, 2, 1, 4};
        for (int i = 0; i < 4; ++i) half(l.postures + 2 * i, nvmtest::halfOf(postures[i]));
        for (int i = 0; i < 3; ++i) f24(l.setA + 3 * i, 10.0f + i);
        for (int i = 0; i < 4; ++i) f24(l.setB + 3 * i, 20.0f + i);
        // Replaces the 22 that the loop just wrote to set B's third entry (2 entries of 3 bytes =
        // offset 6), so it must come after the loop.
        f24(l.setB + 6, 2.0f);
        if (!l.format3) return;
        u16(115, 100), u16(117, 100);
        for (int i = 0; i < 5; ++i) f24(123 + 3 * i, 2.0f * i), f24(141 + 3 * i, 4.0f * i);
    }
};

// Builds the parser through the registry, as nvmtest::create does, but with no owner. The layout's
// key must have a row, since the row is used directly. The parser reads the block's bytes when it
// is called, so k has to outlive it.
std::unique_ptr<CNVMParserOisZCalBase> oisZ(const Layout& l, ZBlock& k) {
    const sBlockParserRow* row =
        CNVMParserDualCamera::FindRow(BlockParserTable(eOisZCal), l.module, l.configuration, l.version);
    return std::unique_ptr<CNVMParserOisZCalBase>(
        static_cast<CNVMParserOisZCalBase*>(row->create("Z", nullptr, k.b.data())));
}

TEST(OisZCalBlocks, EachLayoutFillsTheRecordInItsOrder) {
    fwtest::Rig rig;
    rig.run([] {
        for (const Layout& l : kLayouts) {
            ZBlock k(l);
            auto p = oisZ(l, k);
            sOisZCalData z{};
            // Marks three fields that only format 3 fills. After the call the older layouts must
            // still show -7, and format 3 must have replaced it.
            z.scaledZ = z.postureZPosHalfSpan = z.tableMean[4] = -7;
            EXPECT_EQ(p->GetOisZCalData(&z), 0u) << l.what;
            EXPECT_EQ(z.valid, 1) << l.what;
            EXPECT_EQ(z.bias, 0x1111) << l.what;
            EXPECT_EQ(z.gain, 0x2222) << l.what;
            EXPECT_EQ(z.offset, 0x3333) << l.what;
            // The block's order: four deltas at 0 degrees, four at 180, then the Z pairs for 0 and
            // 180. The i-th pointer must find i + 0.5, so two exchanged fields fail by name and
            // index.
            const float* deltas[12] = {&z.delta0Deg[0],   &z.delta0Deg[1],   &z.delta0Deg[2],    &z.delta0Deg[3],
                                       &z.delta180Deg[0], &z.delta180Deg[1], &z.delta180Deg[2],  &z.delta180Deg[3],
                                       &z.deltaZ0Deg[0],  &z.deltaZ0Deg[1],  &z.deltaZ180Deg[0], &z.deltaZ180Deg[1]};
            for (int i = 0; i < 12; ++i) EXPECT_EQ(*deltas[i], i + 0.5f) << l.what << " " << i;
            EXPECT_EQ(z.postureAdc[0], 1.0f) << l.what;
            EXPECT_EQ(z.postureAdc[1], 2.0f) << l.what;
            EXPECT_EQ(z.postureZPos[0], 1.0f) << l.what;
            EXPECT_EQ(z.postureZPos[1], 4.0f) << l.what;
            for (int i = 0; i < 3; ++i) EXPECT_EQ(z.coeffSetA[i], 10.0f + i) << l.what;
            EXPECT_EQ(z.coeffSetB[3], 23.0f) << l.what;
            EXPECT_EQ(z.coeffSetB[2], 2.0f) << l.what;
            if (!l.format3) {
                EXPECT_EQ(z.scaledZ, -7.0f) << l.what;
                EXPECT_EQ(z.postureZPosHalfSpan, -7.0f) << l.what;
                EXPECT_EQ(z.tableMean[4], -7.0f) << l.what;
                continue;
            }
            // Each entry is the mean of the two tables: (2i + 4i) / 2 = 3i.
            for (int i = 0; i < 5; ++i) EXPECT_EQ(z.tableMean[i], 3.0f * i) << l.what;
            // Half the distance between the two Z postures: (4 - 1) / 2.
            EXPECT_EQ(z.postureZPosHalfSpan, 1.5f) << l.what;
            EXPECT_EQ(z.scaledZ, 200.0f) << l.what;
            // Changes the block under the living parser; the next call sees the new byte, and the
            // scaled Z drops from 200 to 197.
            k.b[119] = 3;  // posture-corrected
            p->GetOisZCalData(&z);
            EXPECT_EQ(z.scaledZ, 197.0f) << l.what;
        }
        // WI_V2 prints once and the three format 3 layouts twice each: 1 + 3 * 2 = 7.
        EXPECT_EQ(count("GetOisZCalData pOisZCal_revision = "), 7u);  // not V0; format 3 twice
        EXPECT_EQ(count("CNVMParserOisZCal_H4_Format2 pOisZCal = "), 1u);
    });
}

TEST(OisZCalBlocks, Float24EndsNullRecordAndTheDump) {
    fwtest::Rig rig;
    rig.run([] {
        const Layout& l = kLayouts[1];
        ZBlock k(l);
        // The third byte holds the sign and the seven exponent bits. Exponent 0 gives a zero even
        // with mantissa bits set, and keeps its sign; 0x3F is the bias, so 1.0; 0x7F gives
        // infinity, where an IEEE format would make a nonzero mantissa a NaN.
        const uint8_t thirds[4][3] = {{0x12, 0x34, 0x00}, {0x12, 0x34, 0x80}, {0, 0, 0x3F}, {0x12, 0x34, 0x7F}};
        for (int i = 0; i < 4; ++i) memcpy(&k.b[l.deltas + 3 * i], thirds[i], 3);
        // As half floats these are 1.0 and plus infinity.
        k.half(l.postures, 0x3C00), k.half(l.postures + 2, 0x7C00);
        auto p = oisZ(l, k);
        sOisZCalData z{};
        p->GetOisZCalData(&z);
        EXPECT_EQ(z.delta0Deg[0], 0.0f);
        // Minus zero equals plus zero, so the sign needs its own check.
        EXPECT_FALSE(signbit(z.delta0Deg[0]));
        EXPECT_EQ(z.delta0Deg[1], 0.0f);
        EXPECT_TRUE(signbit(z.delta0Deg[1]));
        EXPECT_EQ(z.delta0Deg[2], 1.0f);
        EXPECT_TRUE(isinf(z.delta0Deg[3]) && z.delta0Deg[3] > 0);
        EXPECT_EQ(z.postureAdc[0], 1.0f);
        EXPECT_TRUE(isinf(z.postureAdc[1]));
        EXPECT_EQ(p->GetOisZCalData(nullptr), 1u);
        EXPECT_EQ(count("GetOisZCalData: Invalid NULL param"), 1u);

        // Drops what the calls above printed, so that the emptiness check sees SpecialFn's output
        // alone.
        fwtest::gPrinted.clear();
        // The last two arguments choose the action here: (1, 0) prints nothing, (0, 0) prints the
        // help and (0, 1) the dump.
        EXPECT_EQ(p->SpecialFn(0, 0, 1, 0), 0u);
        EXPECT_TRUE(fwtest::gPrinted.empty());
        p->SpecialFn(0, 0, 0, 0);
        EXPECT_EQ(count("Z: SpecialFn Help [param] [arg1] [arg2] [arg3]"), 1u);
        p->SpecialFn(0, 0, 0, 1);
        EXPECT_EQ(count("OISZ Bias, Offset, Gain = (0x1111, 0x3333, 0x2222)"), 1u);
        EXPECT_EQ(count("OISZ_delta_posture_zPos, 0deg/180deg = (1.000000, 4.000000)"), 1u);
        EXPECT_EQ(count("unsigned char RCAM_OISZ_CAL_WI_V2[416] = {"), 1u);
    });
}

}  // namespace
