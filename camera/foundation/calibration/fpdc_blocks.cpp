// The focus-pixel defect-correction blocks (coefficients and residual
// errors in three formats, with a CRC-8 whose result is only reported)
// and the defect-tagging blocks (two counts and two 19-byte lists).
#include "camera/foundation/calibration/aps_com_cal.h"
#include "camera/foundation/calibration/nvm_layout_v1.h"

namespace {

using apscomcal::CBlockReader;

constexpr uint8_t kCrcKoopman = 0xEA;

// A: 14 float32 copied; B: 4 float16; C: 20 float16 and 4 float32.
enum eForm : uint8_t { eFormA, eFormB, eFormC };

struct sVariant {
    const char* label;
    eForm form;
};
constexpr size_t kCrcBytes[] = {56, 8, 56};
constexpr size_t kCoeffs[] = {10, 4, 20};

class CFPDC : public CNVMParserFPDCBase {
public:
    CFPDC(const char* name, CObject* owner, const uint8_t* block, const sVariant& v)
        : CNVMParserFPDCBase(name, owner, block), mV(v), r(block) {}

    uint32_t GetCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcOk) override {
        const uint8_t computed = crc();
        if (revision) *revision = mBlock[0];
        if (crcOk) *crcOk = computed == mBlock[1];
        if (coeffs) Fill(coeffs);
        return revision && coeffs && crcOk ? 0 : 1;
    }
    void Info() const override {
        const RuzOutputter out = Out();
        out("\n");
        if (!mBlock) return;
        out(mV.label, static_cast<const void*>(mBlock), mBlock[0]);
        out("  crc                 read 0x%02x expected 0x%02x\n", mBlock[1], crc());
        uCIspFPDCCoeff c{};
        Fill(&c);
        const size_t first = mV.form == eFormA ? 0 : 1;
        for (size_t i = 0; i < kCoeffs[mV.form]; ++i)
            out("  coeff%02d             %10.6f\n", static_cast<int>(i + 1), static_cast<double>(word(c, first + i)));
        if (mV.form == eFormB) return;
        for (size_t i = 0; i < 4; ++i)
            out("  coeffResErr%02d       %10.6f\n", static_cast<int>(i + 1),
                static_cast<double>(word(c, first + kCoeffs[mV.form] + i)));
    }

private:
    uint8_t crc() const { return CNVMParserDualCamera::ComputeCRC8(mBlock + 2, kCrcBytes[mV.form], kCrcKoopman); }
    static float word(const uCIspFPDCCoeff& c, size_t i) {
        float f;
        memcpy(&f, &c.words[i], sizeof f);
        return f;
    }
    static void put(uCIspFPDCCoeff* c, size_t i, float f) { memcpy(&c->words[i], &f, sizeof f); }
    void Fill(uCIspFPDCCoeff* c) const {
        if (mV.form == eFormA) {
            memcpy(c->words, mBlock + 2, 14 * sizeof c->words[0]);
            return;
        }
        const uint16_t formatWord = mV.form == eFormB ? 0x0004 : 0x0414;
        memcpy(c->bytes, &formatWord, sizeof formatWord);
        for (size_t i = 0; i < kCoeffs[mV.form]; ++i) put(c, 1 + i, r.f16(2 + 2 * i));
        if (mV.form == eFormC) memcpy(&c->words[21], mBlock + 42, 4 * sizeof c->words[0]);
    }

    const sVariant& mV;
    CBlockReader r;
};

constexpr sVariant kV1{"  pFPDCInfo           %p / %3d\n", eFormA};
constexpr sVariant kH3V1{"  pFPDCInfo_H3V1      %p / %3d\n", eFormA};
constexpr sVariant kH3V2{"  pFPDCInfo_H3V2      %p / %3d\n", eFormB};
constexpr sVariant kH4_Y6xBase{"  pFPDCInfo_H4_Y6xBase      %p / %3d\n", eFormA};
constexpr sVariant kH4_Y6xBaseV2{"  pFPDCInfo_H4_Y6xBaseV2      %p / %3d\n", eFormC};
constexpr sVariant kH4_Format2{"  pFPDCInfo_H4_Format2      %p / %3d\n", eFormC};

constexpr size_t kListBytes = 19, kD50At = 4, kDarkAt = 26;

class CMultiDPCTagging : public CNVMParserMultiDPCTaggingBase {
public:
    CMultiDPCTagging(const char* name, CObject* owner, const uint8_t* block, const char* cls)
        : CNVMParserMultiDPCTaggingBase(name, owner, block) {
        CLogger::Print("%s pMultiDPCTagging = %p version = 0x%x\n", cls, static_cast<const void*>(block), block[0]);
    }
    uint8_t GetD50HermitDefectCount() override { return mBlock[kD50At]; }
    uint8_t GetDarkHermitDefectCount() override { return mBlock[kDarkAt]; }
    uint32_t GetD50HermitDefecList(uint8_t* out, size_t bytes) override { return List(out, bytes, kD50At + 1); }
    uint32_t GetDarkHermitDefecList(uint8_t* out, size_t bytes) override { return List(out, bytes, kDarkAt + 1); }
    void Info() const override {
        Out()("\n");
        Out()("  pMultiDPCTagging       %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }

private:
    uint32_t List(uint8_t* out, size_t bytes, size_t at) const {
        if (!out || bytes < kListBytes) return 1;
        memcpy(out, mBlock + at, kListBytes);
        return 0;
    }
};

}  // namespace

namespace fpdc {
#define ZIV_FPDC(name)                                                                                 \
    CNVMBlockParser* Create##name(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) { \
        return new CFPDC(n, parent, block, k##name);                                                   \
    }
ZIV_FPDC(V1)
ZIV_FPDC(H3V1)
ZIV_FPDC(H3V2)
ZIV_FPDC(H4_Y6xBase)
ZIV_FPDC(H4_Y6xBaseV2)
ZIV_FPDC(H4_Format2)
#undef ZIV_FPDC
CNVMBlockParser* CreateTaggingH2V1(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CMultiDPCTagging(n, parent, block, "CNVMParserMultiDPCTagging_H2V1");
}
CNVMBlockParser* CreateTaggingH4Base(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CMultiDPCTagging(n, parent, block, "CNVMParserMultiDPCTagging_H4_H4Base");
}
}  // namespace fpdc
