// The OIS Z blocks: the Z sensor's registers, its deltas and postures at
// 0 and 180 degrees and two coefficient sets, in three layouts; format 3
// adds two tables and the scaled Z. One class reads all of them through
// its layout; the container has checked that its extent (the dump's
// bytes, the longest it reads) fits the buffer.
#include <stdio.h>

#include "camera/foundation/calibration/aps_com_cal.h"

namespace {

using apscomcal::CBlockReader;

// The offsets and switches that tell one block format from another. Offsets count from the block's
// byte 0. The deltas are twelve 24-bit floats, so the postures begin 36 bytes after them: 8 + 36 =
// 44, or 10 + 36 = 46.
struct sLayout {
    const char* cls;
    size_t deltas, postures, setA, setB;
    bool format3;
    bool logRevision;  // the fill's revision line
    int dump;          // bytes SpecialFn dumps
};

constexpr sLayout kWI_V0{"CNVMParserOisZCal_WI_V0", 10, 46, 78, 92, false, false, 110};
constexpr sLayout kWI_V2{"CNVMParserOisZCal_WI_V2", 8, 44, 76, 90, false, true, 416};
constexpr sLayout kWI_V3{"CNVMParserOisZCal_WI_V3", 8, 44, 76, 89, true, true, 476};
constexpr sLayout kH4_Format1{"CNVMParserOisZCal_H4_Format1", 8, 44, 76, 89, true, true, 460};
constexpr sLayout kH4_Format2{"CNVMParserOisZCal_H4_Format2", 8, 44, 76, 89, true, true, 460};
// Format 3's extra fields: 16-bit values at 115 and 117, the mode byte at 119, and two tables of
// five 24-bit floats at 123 to 137 and 141 to 155.
constexpr size_t kScaledZAt = 115, kModeAt = 119, kTableA = 123, kTableB = 141;
constexpr uint8_t kPostureCorrected = 3;

class COisZCal : public CNVMParserOisZCalBase {
public:
    // The block must not be null, as its byte 0 is read for the log line. The layout is kept by
    // reference, so it must outlive the parser, as the constants above do.
    COisZCal(const char* name, CObject* owner, const uint8_t* block, const sLayout& l)
        : CNVMParserOisZCalBase(name, owner, block), mL(l), r(block) {
        CLogger::Print("%s pOisZCal = %p version = 0x%x\n", l.cls, static_cast<const void*>(block), block[0]);
    }

    // Returns 1 and writes nothing for a null record, otherwise fills it and returns 0.
    uint32_t GetOisZCalData(sOisZCalData* z) override {
        if (!z) {
            if (DbgLevel() >= kDbgLevelError)
                RUZ_ERR("CNVMParserOisZCal", "%s: %s: Invalid NULL param", Name(), "GetOisZCalData");
            return 1;
        }
        if (mL.logRevision) CLogger::Log("%s pOisZCal_revision = %d\n", "GetOisZCalData", mBlock[0]);
        // The block stores the gain between the bias and the offset, so these reads do not run in
        // ascending order.
        z->bias = r.u16(2);
        z->offset = r.u16(6);
        z->gain = r.u16(4);
        float deltas[12];
        // One run of floats is read and then split 4 + 4 + 2 + 2. The start indices 4, 8 and 10
        // must stay in step with the lengths of the record's arrays.
        r.f24s(deltas, mL.deltas, 12);
        memcpy(z->delta0Deg, deltas, sizeof z->delta0Deg);
        memcpy(z->delta180Deg, deltas + 4, sizeof z->delta180Deg);
        memcpy(z->deltaZ0Deg, deltas + 8, sizeof z->deltaZ0Deg);
        memcpy(z->deltaZ180Deg, deltas + 10, sizeof z->deltaZ180Deg);
        // Both ADC values come before both positions: with postures at 44 they lie at 44 and 46,
        // the positions at 48 and 50. Index 0 is 0 degrees, index 1 is 180.
        for (int i = 0; i < 2; ++i) {
            z->postureAdc[i] = r.f16(mL.postures + 2 * static_cast<size_t>(i));
            z->postureZPos[i] = r.f16(mL.postures + 4 + 2 * static_cast<size_t>(i));
        }
        r.f24s(z->coeffSetA, mL.setA, 3);
        r.f24s(z->coeffSetB, mL.setB, 4);
        // Has to follow the reads above, because it computes from the record's postureZPos and
        // coeffSetB. The other layouts leave its fields as the caller had them.
        if (mL.format3) Format3(z);
        z->valid = 1;
        return 0;
    }

    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override {
        return DumpEntry(a, b, c, d, [this] { Dump(); });
    }
    void Info() const override {
        Out()("\n");
        Out()("  pOISZCal            %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }

private:
    // With positions 10 and 16, words 100 and 300 and coeffSetB[2] at 0.5, the half span is 3 and
    // the scaled Z 0.5 x 200 = 100. Mode 3 then takes off the whole posture difference: 100 - 16 +
    // 10 = 94.
    void Format3(sOisZCalData* z) const {
        for (int i = 0; i < 5; ++i) {
            const size_t at = 3 * static_cast<size_t>(i);
            z->tableMean[i] = (r.f24(kTableA + at) + r.f24(kTableB + at)) * 0.5f;
        }
        z->postureZPosHalfSpan = (z->postureZPos[1] - z->postureZPos[0]) * 0.5f;
        // Summed in 32 bits, since two 16-bit words such as 30000 and 30000 overflow 16.
        const int32_t sum = r.s16(kScaledZAt) + r.s16(kScaledZAt + 2);
        z->scaledZ = z->coeffSetB[2] * (0.5f * static_cast<float>(sum));
        if (r.u8(kModeAt) == kPostureCorrected) z->scaledZ = z->scaledZ - z->postureZPos[1] + z->postureZPos[0];
    }

    // Decodes into a local record of its own, so a dump changes no caller's data.
    void Dump() {
        sOisZCalData z{};
        GetOisZCalData(&z);
        CLogger::Print("OISZ Bias, Offset, Gain = (0x%4X, 0x%4X, 0x%4X)\n", z.bias, z.offset, z.gain);
        const auto f = [](float v) { return static_cast<double>(v); };
        CLogger::Print("OISZ_delta_0deg, x/y/z_c1, z_c0 = (%f, %f, %f, %f)\n", f(z.delta0Deg[0]), f(z.delta0Deg[1]),
                       f(z.delta0Deg[2]), f(z.delta0Deg[3]));
        CLogger::Print("OISZ_delta_180deg, x/y/z_c1, z_c0 = (%f, %f, %f, %f)\n", f(z.delta180Deg[0]),
                       f(z.delta180Deg[1]), f(z.delta180Deg[2]), f(z.delta180Deg[3]));
        CLogger::Print("OISZ_delta_z_a1/a0_0deg = (%f, %f)\n", f(z.deltaZ0Deg[0]), f(z.deltaZ0Deg[1]));
        CLogger::Print("OISZ_delta_z_a1/a0_180deg = (%f, %f)\n", f(z.deltaZ180Deg[0]), f(z.deltaZ180Deg[1]));
        CLogger::Print("OISZ_delta_posture_ADC, 0deg/180deg = (%f, %f)\n", f(z.postureAdc[0]), f(z.postureAdc[1]));
        CLogger::Print("OISZ_delta_posture_zPos, 0deg/180deg = (%f, %f)\n", f(z.postureZPos[0]), f(z.postureZPos[1]));
        char caption[64];
        // The number in the caption is the block's byte 0, not the layout's name.
        snprintf(caption, sizeof caption, "unsigned char RCAM_OISZ_CAL_WI_V%u", mBlock[0]);
        CNVMParserDualCamera::CStyleByteMapDump(mBlock, mL.dump, caption);
    }

    const sLayout& mL;
    CBlockReader r;
};

}  // namespace

namespace oiszcal {
// The one argument gives both the factory's name and its layout constant, so a new format needs a
// k constant of the same spelling.
#define ZIV_OISZ(name)                                                                                 \
    CNVMBlockParser* Create##name(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) { \
        return new COisZCal(n, parent, block, k##name);                                                \
    }
ZIV_OISZ(WI_V0)
ZIV_OISZ(WI_V2)
ZIV_OISZ(WI_V3)
ZIV_OISZ(H4_Format1)
ZIV_OISZ(H4_Format2)
#undef ZIV_OISZ
}  // namespace oiszcal
