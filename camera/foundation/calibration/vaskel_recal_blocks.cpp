// The Vaskel re-calibration blocks: a fudge factor for the calibration
// block's fill and new Hall gains over it, each behind its flag bit. The
// three classes differ in name and rows only (H2V4 also in its line).
#include "camera/foundation/calibration/aps_com_cal.h"

namespace {

using apscomcal::CBlockReader;

constexpr uint8_t kHallGainsPresent = 1 << 1, kFudgePresent = 1 << 2;

class CVaskelReCal : public CNVMParserVaskelReCalBase {
public:
    CVaskelReCal(const char* name, CNVMParserDualCamera* owner, const uint8_t* block, const char* cls,
                 bool onRevisionFix = false)
        : CNVMParserVaskelReCalBase(name, owner, block), r(block) {
        uint32_t revision = block[0] >> 4;
        if (revision == 0 && owner && onRevisionFix) {
            if (owner->GetBuildInfoCameraProject() == 44 && owner->GetBuildInfoCameraBuild() == 80) {
                CLogger::Log("%s C5.0 ON module revision is written incorrectly as 0x%x, changing to 0x4\n", cls, 0);
                revision = 4;
            } else {
                CLogger::Log("Unexpected build info for VaskelReCal\n");
            }
        }
        CLogger::Print("%s pVaskelReCal = %p version = 0x%x\n", cls, static_cast<const void*>(block), revision);
    }
    uint32_t GetOISCalData(sOisCalData* ois, CNVMParserVaskelCalBase* cal) override {
        if (!ois || !cal || !(mBlock[0] & kHallGainsPresent)) return 0;
        int32_t gains[2] = {};
        recordfield::truncOr(gains[0], static_cast<double>(r.f16(4)) * 256.0);
        recordfield::truncOr(gains[1], static_cast<double>(r.f16(6)) * 256.0);
        cal->CheckHxSignFlip(ois->neutralHallPosition, gains[0], gains[1], true);
        return 0;
    }
    uint32_t GetAPSCalData(sApsCalData*) override { return 0; }
    float GetFudgeFactor() override { return mBlock[0] & kFudgePresent ? r.f16(2) : -1.0f; }
    void Info() const override {
        Out()("\n");
        Out()("  pVaskelReCal         %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }

private:
    CBlockReader r;
};

}  // namespace

namespace vaskelrecal {
CNVMBlockParser* CreateV4(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CVaskelReCal(n, parent, block, "CNVMParserVaskelReCalV4");
}
CNVMBlockParser* CreateH2V4(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CVaskelReCal(n, parent, block, "CNVMParserVaskelReCal_H2V4", true);
}
CNVMBlockParser* CreateH4_Y6xBase(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CVaskelReCal(n, parent, block, "CNVMParserVaskelReCal_H4_Y6xBase");
}
}  // namespace vaskelrecal
