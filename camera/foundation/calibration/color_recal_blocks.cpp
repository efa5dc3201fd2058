// The colour re-calibration blocks: the D50 white point (2^-11 units in
// the block, 2^-14 in the record) and its exposure ratio, at 6 in the
// first generation's layout and at 10 in the later ones.
#include "camera/foundation/calibration/aps_com_cal.h"
#include "camera/foundation/calibration/nvm_layout_v1.h"

namespace {

using apscomcal::CBlockReader;

// The layouts differ here only in where the exposure ratio lies, so the offset is a constructor
// argument and the rest is common.
class CColorReCal : public CNVMParserColorReCalBase {
public:
    CColorReCal(const char* name, CObject* owner, const uint8_t* block, const char* cls, size_t ratioAt)
        : CNVMParserColorReCalBase(name, owner, block), r(block), mRatioAt(ratioAt) {
        CLogger::Print("%s pDualColorReCal = %p version = 0x%x\n", cls, static_cast<const void*>(block), block[0]);
    }
    uint32_t GetDualColorReCalData(sDualColorReCalData* record) override {
        if (!record) return 1;
        record->mode = 1;
        // Going from 2^-11 to 2^-14 units is a factor of 8: a stored 2048 (1.0) becomes 16384. The
        // result is cut to 16 bits, so a ratio has to be below 4.0 (8192) to keep its value.
        record->rgRatio = static_cast<uint16_t>(r.u16(2) * 8);
        record->bgRatio = static_cast<uint16_t>(r.u16(4) * 8);
        // The block has one set of values, so the second set is cleared and nothing from an
        // earlier use of the record remains.
        record->rgRatio2 = record->bgRatio2 = 0;
        record->aeRatio = r.f16(mRatioAt);
        record->aeRatio2 = 0;
        return 0;
    }
    void Info() const override {
        Out()("\n");
        Out()("  pDualColorReCal     %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
        if (!mBlock) return;
        // The stored words are shown in their own unit, not the record's: 1024 prints as 0.5. The
        // mode printed below is the constant that GetDualColorReCalData writes.
        constexpr double kUnit = 1.0 / 2048;
        Out()("\n");
        Out()("    Dual Color ReCal Data\n");
        Out()("        Revision      %d\n", mBlock[0]);
        Out()("        Mode          %d\n", 1);
        Out()("        D50_R_G       %f\n", r.u16(2) * kUnit);
        Out()("        D50_B_G       %f\n", r.u16(4) * kUnit);
        Out()("        D50_AE_ratio  %f\n", static_cast<double>(r.f16(mRatioAt)));
    }

private:
    CBlockReader r;
    size_t mRatioAt;
};

}  // namespace

namespace colorrecal {
// Offset 6 belongs to this layout alone; the other two creators pass 10.
CNVMBlockParser* CreateV3(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CColorReCal(n, parent, block, "CNVMParserColorReCalV3", 6);
}
CNVMBlockParser* CreateH2V1(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CColorReCal(n, parent, block, "CNVMParserColorReCal_H2V1", 10);
}
CNVMBlockParser* CreateH4_Y6xBase(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CColorReCal(n, parent, block, "CNVMParserColorReCal_H4_Y6xBase", 10);
}
}  // namespace colorrecal
