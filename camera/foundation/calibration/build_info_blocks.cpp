// The build-information blocks: who built the module, its serial number
// and its components' codes, in five layouts (A the old single-camera
// block, B the dual-camera one, C to E B's variants). One class reads all
// of them through its variant; the blocks are read in place and the
// container has checked that the variant's extent fits the buffer.
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "CNVMParserBuildInfo";

enum eLayout : uint8_t { eLayoutA, eLayoutB, eLayoutC, eLayoutD, eLayoutE };
// How the project version is corrected: the H4 base's three module fixes,
// the PA member's first one alone, WI 21's answer for build 0x40.
enum eVersionRule : uint8_t { eVersionAsIs, eVersionH4, eVersionPA, eVersionWI21 };
// How the driver code is answered: from the word, WI answers 3, or WI 3
// and MR 0.
enum eDriverRule : uint8_t { eDriverWord, eDriverWI, eDriverWIandMR };

struct sVariant {
    const char* cls;
    const char* tag;      // the member's name in its driver messages
    const char* created;  // null: the block revision in the creation line
    eLayout layout;
    bool serialTest;
    eVersionRule version;
    eDriverRule driver;
    bool lensBy13OnWI;  // H4 base and format 2: 13 under module 0x31
    bool flexRev;
};

constexpr uint8_t kPT = 0x49, kBR = 0x3E, kWI = 0x31, kMR = 0x3D;
// The H4 base's CRC covers bytes 2 to 64.
constexpr size_t kCrcFrom = 2, kCrcBytes = 63;

uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
uint32_t be24(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

class CBuildInfo : public CNVMParserBuildInfoBase {
public:
    CBuildInfo(const char* name, CNVMParserDualCamera* owner, const uint8_t* block, const sVariant& v)
        : CNVMParserBuildInfoBase(name, owner, block), mOwner(owner), mV(v) {
        if (!v.serialTest) return;
        LogCreation();
        if (!mOwner || mOwner->GetBuildInfoCameraProject() == 0 || Valid() || DbgLevel() < kDbgLevelError) return;
        RUZ_ERR(kSource, "inval %#08x%06x%08x != %#08x%06x%08x (BldInf)", GetBuildInfoPPPYWW(), GetBuildInfoDSSSS(),
                GetBuildInfoEEEERX(), mOwner->GetBuildInfoPPPYWW(), mOwner->GetBuildInfoDSSSS(),
                mOwner->GetBuildInfoEEEERX());
    }
    void LogCreation() const {
        if (mV.created)
            CLogger::Print("%s pBuildInfo = %p version = %s\n", mV.cls, static_cast<const void*>(mBlock), mV.created);
        else CLogger::Print("%s pBuildInfo = %p version = 0x%x\n", mV.cls, static_cast<const void*>(mBlock), mBlock[0]);
    }

    bool Valid() override {
        if (!mV.serialTest) return true;
        const uint32_t own = mOwner ? mOwner->GetBuildInfoPPPYWW() : 0;
        if (GetBuildInfoPPPYWW() != own) return false;
        if (GetBuildInfoDSSSS() != (mOwner ? mOwner->GetBuildInfoDSSSS() : 0)) return false;
        return GetBuildInfoEEEERX() == (mOwner ? mOwner->GetBuildInfoEEEERX() : 0);
    }

    uint16_t GetBuildInfoCameraProject() override { return a() ? mBlock[2] : le16(mBlock + 2); }
    uint16_t GetBuildInfoProjectVersion() override;
    uint16_t GetBuildInfoIntegratorPlantCode() override { return static_cast<uint16_t>(mBlock[a() ? 4 : 5] >> 3); }
    uint16_t GetBuildInfoCameraBuild() override { return mBlock[a() ? 5 : 6]; }
    uint16_t GetBuildInfoConfigNumber() override { return mBlock[a() ? 6 : 7]; }
    uint16_t GetBuildInfoIRCF() override { return a() ? mBlock[18] : word(19, 12); }
    uint16_t GetBuildInfoCFADesign() override { return mBlock[a() ? 18 : 19]; }
    uint16_t GetBuildInfoSubstrate() override { return a() ? mBlock[18] : full() ? word(21, 12) : 0; }
    uint16_t GetBuildInfoSensor() override { return a() ? mBlock[20] : word(23, 12); }
    uint16_t GetBuildInfoActuator() override { return a() ? mBlock[21] >> 5 : word(25, 12); }
    uint16_t GetBuildInfoLens() override;
    uint16_t GetBuildInfoDriver() override;
    uint16_t GetBuildInfoVaskelSensor() override { return a() ? mBlock[24] : full() ? word(31, 12) : 0; }
    uint16_t GetBuildInfoAPS() override { return a() ? mBlock[25] : full() ? word(33, 12) : 0; }
    uint16_t GetBuildInfoFlex() override { return a() ? mBlock[26] : word(mV.layout == eLayoutC ? 31 : 35, 12); }
    uint16_t GetBuildInfoFlexRev() override {
        return mV.flexRev ? mBlock[35] : CNVMParserBuildInfoBase::GetBuildInfoFlexRev();
    }
    uint16_t GetBuildInfoStiffener() override {
        if (a()) return mBlock[27];
        return mV.layout == eLayoutC ? word(33, 11) : word(37, 12);
    }
    uint32_t GetBuildInfoPPPYWW() override { return be32(mBlock + serialAt()); }
    uint32_t GetBuildInfoDSSSS() override { return be24(mBlock + serialAt() + 4); }
    uint32_t GetBuildInfoEEEERX() override { return be32(mBlock + serialAt() + 7); }
    void Info() const override;

private:
    bool a() const { return mV.layout == eLayoutA; }
    // Layouts B and E carry substrate, Vaskel sensor and APS words.
    bool full() const { return mV.layout == eLayoutB || mV.layout == eLayoutE; }
    uint16_t word(size_t at, unsigned shift) const { return static_cast<uint16_t>(le16(mBlock + at) >> shift); }
    size_t serialAt() const { return a() ? 7 : mV.layout == eLayoutE ? 43 : 8; }
    uint16_t CorrectedH4Version(bool h4);
    void SetVersion(uint8_t value, bool crc);

    CNVMParserDualCamera* mOwner;
    const sVariant& mV;
};

uint16_t CBuildInfo::GetBuildInfoProjectVersion() {
    switch (mV.version) {
        case eVersionH4: return CorrectedH4Version(true);
        case eVersionPA: return CorrectedH4Version(false);
        case eVersionWI21: return mBlock[6] == 0x40 && mBlock[4] == 0x14 ? 1 : mBlock[4];
        default: return a() ? mBlock[3] : mBlock[4];
    }
}

// The module fixes of the project version. They correct the image the
// firmware owns in place; a block elsewhere (a host's) is answered
// corrected and left as it is.
uint16_t CBuildInfo::CorrectedH4Version(bool h4) {
    const uint16_t project = GetBuildInfoCameraProject(), build = mBlock[6];
    uint8_t version = mBlock[4];
    if (project == kBR && build == 0x50 && version == 0x10) {
        version = 0x21;
        SetVersion(version, false);
        if (h4)
            CLogger::Log("%s: %s: hack for C5.0 BR-X module project version to 0x21\n", Name(),
                         "GetBuildInfoProjectVersion");
    }
    if (!h4) return version;
    if (project == kBR && build == 0x40 && version == 0x20 && FW_platformID == 0xE1) {
        version = 0x21;
        SetVersion(version, false);
        CLogger::Log("%s: %s: hack for C4.0 BR-X module project version to 0x21\n", Name(),
                     "GetBuildInfoProjectVersion");
    }
    if (project == kPT && build >= 0x40) {
        CLogger::Log("%s: %s: hack for C5 and C4 PT module project version to 0x0\n", Name(),
                     "GetBuildInfoProjectVersion");
        version = 0;
        SetVersion(version, true);
    }
    return version;
}

void CBuildInfo::SetVersion(uint8_t value, bool crc) {
    if (!mOwner || !mOwner->Image()) return;
    const uint8_t* image = mOwner->Image();
    if (mBlock < image || mBlock + kCrcFrom + kCrcBytes > image + mOwner->ImageBytes()) return;
    uint8_t* block = const_cast<uint8_t*>(mBlock);  // inside the image the container was given to write
    block[4] = value;
    if (crc) block[1] = CNVMParserDualCamera::ComputeCRC8(block + kCrcFrom, kCrcBytes, 0xEA);
}

uint16_t CBuildInfo::GetBuildInfoLens() {
    if (a()) return static_cast<uint16_t>(mBlock[22] >> 5);
    const bool by13 = mV.layout == eLayoutC || mV.layout == eLayoutD || (mV.lensBy13OnWI && le16(mBlock + 2) == kWI);
    return static_cast<uint16_t>(word(27, by13 ? 13 : 12) & 0xFF);
}

uint16_t CBuildInfo::GetBuildInfoDriver() {
    if (a()) return mBlock[23];
    const uint16_t project = GetBuildInfoCameraProject(), driver = le16(mBlock + 29);
    if (mV.driver != eDriverWord && project == kWI) {
        CLogger::Log("BuildInfo_%s:: Hack WI to report buildInfo_Driver 3\n", mV.tag);
        return 3;
    }
    if (mV.driver == eDriverWIandMR && project == kMR) {
        if (driver) CLogger::Log("BuildInfo_%s:: Hack MR to report buildInfo_Driver 0\n", mV.tag);
        return 0;
    }
    return static_cast<uint16_t>(driver >> 12);
}

void CBuildInfo::Info() const {
    RuzOutputter out = Out();
    out("\n");
    if (!mBlock) return;
    const uint8_t* b = mBlock;
    out("  pBuildInfo          %p / %3d\n", static_cast<const void*>(b), b[0]);
    out("    Camera Project                         0x%02X\n", a() ? b[2] : le16(b + 2));
    out("    Camera Version                         0x%02X\n", b[a() ? 3 : 4]);
    out("    Camera Build                           0x%02X\n", b[a() ? 5 : 6]);
    out("    Camera Config                          0x%02X\n", b[a() ? 6 : 7]);
    if (mV.layout == eLayoutC || mV.layout == eLayoutD) return;
    out("    Vaskel Sensor                          0x%02X\n", b[a() ? 24 : 31] >> 5);
}

constexpr sVariant kV2{
    "CNVMParserBuildInfoV2", "V2", nullptr, eLayoutA, false, eVersionAsIs, eDriverWord, false, false};
constexpr sVariant kH2V1{
    "CNVMParserBuildInfo_H2V1", "H2V1", nullptr, eLayoutB, false, eVersionAsIs, eDriverWord, false, false};
constexpr sVariant kH2V2{
    "CNVMParserBuildInfo_H2V2", "H2V2", nullptr, eLayoutB, false, eVersionAsIs, eDriverWord, false, false};
constexpr sVariant kH2V3{
    "CNVMParserBuildInfo_H2V3", "H2V3", nullptr, eLayoutB, false, eVersionAsIs, eDriverWord, false, false};
constexpr sVariant kSCV1{
    "CNVMParserBuildInfo_SC_V1", "SC_V1", nullptr, eLayoutB, false, eVersionAsIs, eDriverWord, false, false};
constexpr sVariant kY6x{
    "CNVMParserBuildInfo_H4_Y6xBase", "H4_Y6xBase", "Y6xBase", eLayoutB, true, eVersionH4, eDriverWIandMR, true, true};
constexpr sVariant kFormat2{
    "CNVMParserBuildInfo_H4_Format2", "H4_Format2", "Format2", eLayoutB, true, eVersionAsIs, eDriverWord, true, false};
constexpr sVariant kFormat3{
    "CNVMParserBuildInfo_H4_Format3", "H4_Format3", nullptr, eLayoutC, true, eVersionAsIs, eDriverWI, false, false};
constexpr sVariant kWIV21{
    "CNVMParserBuildInfo_WI_V21", "WI_V21", nullptr, eLayoutD, true, eVersionWI21, eDriverWI, false, false};
constexpr sVariant kWIV26{
    "CNVMParserBuildInfo_WI_V26", "WI_V26", nullptr, eLayoutD, true, eVersionAsIs, eDriverWI, false, false};
constexpr sVariant kPAV1{
    "CNVMParserBuildInfo_PA_V1", "PA_V1", "Y6xBase", eLayoutE, true, eVersionPA, eDriverWIandMR, false, false};

CNVMBlockParser* make(const char* name, CNVMParserDualCamera* parent, const uint8_t* block, const sVariant& v) {
    auto* p = new CBuildInfo(name, parent, block, v);
    if (!v.serialTest) p->LogCreation();
    return p;
}

}  // namespace

uint16_t CNVMParserBuildInfoBase::GetBuildInfoFlexRev() {
    if (DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", kSource, __LINE__, "%s: %s: not in this layout", Name(), "GetBuildInfoFlexRev");
    return 0;
}

namespace buildinfo {
#define ZIV_BUILDINFO(name, variant)                                                                   \
    CNVMBlockParser* Create##name(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) { \
        return make(n, parent, block, variant);                                                        \
    }
ZIV_BUILDINFO(V2, kV2)
ZIV_BUILDINFO(H2V1, kH2V1)
ZIV_BUILDINFO(H2V2, kH2V2)
ZIV_BUILDINFO(H2V3, kH2V3)
ZIV_BUILDINFO(SC_V1, kSCV1)
ZIV_BUILDINFO(H4_Y6xBase, kY6x)
ZIV_BUILDINFO(H4_Format2, kFormat2)
ZIV_BUILDINFO(H4_Format3, kFormat3)
ZIV_BUILDINFO(WI_V21, kWIV21)
ZIV_BUILDINFO(WI_V26, kWIV26)
ZIV_BUILDINFO(PA_V1, kPAV1)
#undef ZIV_BUILDINFO
}  // namespace buildinfo
