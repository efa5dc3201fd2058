// The multi-camera build-information blocks: the module's multi-camera
// configuration number and the calibration posture handed to a
// distortion record, each at its class's byte.
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "framework/log/logger.h"

namespace {

struct sVariant {
    const char* cls;
    uint8_t configAt, postureAt;
    bool dual;  // the first generation's dual block: its own labels
};

constexpr sVariant kDualV1{"CNVMParserDualBuildInfoV1", 8, 25, true};
constexpr sVariant kH2V1{"CNVMParserMultiBuildInfo_H2V1", 9, 37, false};
constexpr sVariant kH2V2{"CNVMParserMultiBuildInfo_H2V2", 9, 26, false};
constexpr sVariant kH2V3{"CNVMParserMultiBuildInfo_H2V3", 9, 48, false};
constexpr sVariant kH2V4{"CNVMParserMultiBuildInfo_H2V4", 9, 15, false};
constexpr sVariant kH4_Y6xBase{"CNVMParserMultiBuildInfo_H4_Y6xBase", 9, 48, false};

class CMultiBuildInfo : public CNVMParserDualBuildInfoBase {
public:
    CMultiBuildInfo(const char* name, CObject* owner, const uint8_t* block, const sVariant& v)
        : CNVMParserDualBuildInfoBase(name, owner, block), mV(v) {
        CLogger::Print(v.dual ? "%s pDualBuildInfo = %p version = 0x%x\n" : "%s pMultiBuildInfo = %p version = 0x%x\n",
                       v.cls, static_cast<const void*>(block), block[0]);
    }
    uint32_t ParseDistCalData(sDistortionCalData* record) override {
        if (record) record->calibrationPosture = mBlock[mV.postureAt];
        return 0;
    }
    uint16_t GetMultiBuildInfoConfigNumber() override { return mBlock[mV.configAt]; }
    void Info() const override {
        const void* b = mBlock;
        Out()("\n");
        if (!mBlock) return;
        if (mV.dual) {
            Out()("  pDualBuildInfo      %p / %3d\n", b, mBlock[0]);
            Out()("    Dual Camera Config                          0x%02X\n", mBlock[mV.configAt]);
        } else {
            Out()("  pMultiBuildInfo      %p / %3d\n", b, mBlock[0]);
            Out()("    Multi Camera Config                          0x%02X\n", mBlock[mV.configAt]);
        }
    }

private:
    const sVariant& mV;
};

}  // namespace

namespace multibuildinfo {
#define ZIV_MULTI(name)                                                                                \
    CNVMBlockParser* Create##name(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) { \
        return new CMultiBuildInfo(n, parent, block, k##name);                                         \
    }
ZIV_MULTI(DualV1)
ZIV_MULTI(H2V1)
ZIV_MULTI(H2V2)
ZIV_MULTI(H2V3)
ZIV_MULTI(H2V4)
ZIV_MULTI(H4_Y6xBase)
#undef ZIV_MULTI
}  // namespace multibuildinfo
