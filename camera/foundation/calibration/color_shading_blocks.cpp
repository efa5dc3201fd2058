// The colour-shading blocks: four Bayer planes of a small gain grid with
// a CRC-8 over the grid and, in some members, trailing bytes. The grid's
// size is the block's own (bytes 2 and 3), so a parser copies and checks
// only what lies inside its block's buffer and the caller's table; one
// class reads every member through its variant.
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "framework/log/logger.h"

namespace {

constexpr uint8_t kCrcKoopman = 0xEA;
constexpr size_t kGridAt = 4, kFixed165 = 660, kFixed221 = 884, kStoredPlanePoints = 285;

// The CRC's length from byte 2: 4n + 2; the fixed copy's plus 2; H2V3's longer
// tail on one build; SC's 4n + 10; the 19 x 15 base's 4n + 4 on WI.
enum eCrcRule : uint8_t { eCrc4n2, eCrcFixed, eCrcH2V3, eCrcSC, eCrc19x15 };

struct sVariant {
    const char* cls;
    eCrcRule crc;
    size_t fixedCopy;  // 0: 4n; else this many bytes whatever the grid
    bool traced;       // the trace lines at creation and on entry
    bool sixBits;      // the revision is bits 7..2 (else 6..2)
};

class CColorShading : public CNVMParserColorShadingBase {
public:
    CColorShading(const char* name, CNVMParserDualCamera* owner, const uint8_t* block, const sVariant& v)
        : CNVMParserColorShadingBase(name, owner, block), mOwner(owner), mV(v) {
        if (v.traced || v.crc == eCrc19x15) CLogger::Print("%d, %s\n", __LINE__, v.cls);
        // SC's creation line shows the five bits every member's shows; its
        // revision answer takes all six.
        const bool six = v.sixBits && v.crc != eCrcSC;
        CLogger::Print("%s pColorShading = %p version = 0x%x\n", v.cls, static_cast<const void*>(block),
                       six ? block[0] >> 2 : (block[0] >> 2) & 0x1F);
    }

    bool GetLSC(uint8_t* table, size_t tableBytes) override;
    size_t LSCTableBytes() const override {
        return mV.fixedCopy ? mV.fixedCopy : 4 * static_cast<size_t>(mBlock[2]) * mBlock[3];
    }
    uint32_t GetLSCRevision(uint8_t* revision) override {
        if (mV.traced) CLogger::Print("%d, %s\n", __LINE__, "GetLSCRevision");
        if (!revision) return 1;
        uint8_t r = static_cast<uint8_t>(mV.sixBits ? mBlock[0] >> 2 : (mBlock[0] >> 2) & 0x1F);
        if (mV.crc == eCrc19x15 && project() == 0x31 && build(&CNVMParserDualCamera::GetBuildInfoProjectVersion) == 1 &&
            build(&CNVMParserDualCamera::GetBuildInfoCameraBuild) == 0x50)
            r = 3;
        *revision = r;
        CLogger::Log("%d,%s, 0x%x\n", __LINE__, "GetLSCRevision", r);
        return 0;
    }
    void Info() const override {
        Out()("\n");
        Out()("  pColorShading       %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] >> 2 : -1);
    }

private:
    uint32_t project() const { return build(&CNVMParserDualCamera::GetBuildInfoCameraProject); }
    uint32_t build(uint32_t (CNVMParserDualCamera::*get)() const) const { return mOwner ? (mOwner->*get)() : 0; }
    size_t CrcBytes(size_t n) const {
        switch (mV.crc) {
            case eCrcFixed: return mV.fixedCopy + 2;
            case eCrcH2V3:
                return project() == 0x35 && build(&CNVMParserDualCamera::GetBuildInfoCameraBuild) == 0x50 ? 4 * n + 642
                                                                                                          : 4 * n + 2;
            case eCrcSC: return 4 * n + 10;
            case eCrc19x15: return 4 * n + (project() == 0x31 ? 4 : 2);
            default: return 4 * n + 2;
        }
    }
    bool Copy(uint8_t* table, size_t n, size_t bytes);

    CNVMParserDualCamera* mOwner;
    const sVariant& mV;
};

// The planes as stored, or for module 0x4A's GBRG build in reverse order
// (a grid other than 19 x 15 is copied as stored and reported invalid).
bool CColorShading::Copy(uint8_t* table, size_t n, size_t bytes) {
    if (mV.crc != eCrc19x15) {
        memcpy(table, mBlock + kGridAt, bytes);
        return true;
    }
    const bool flip = project() == 0x4A && build(&CNVMParserDualCamera::GetBuildInfoProjectVersion) == 0 &&
                      build(&CNVMParserDualCamera::GetBuildInfoCameraBuild) == 0x50;
    if (flip && n == kStoredPlanePoints) {
        CLogger::Log("Flipped the NVM Bayer order from GBRG to GRBG \n");
        for (size_t plane = 0; plane < 4; ++plane)
            memcpy(table + plane * n, mBlock + kGridAt + (3 - plane) * kStoredPlanePoints, n);
        return true;
    }
    memcpy(table, mBlock + kGridAt, bytes);
    if (!flip) return true;
    CLogger::Log("%s: %s: a %zu-point grid is not reordered\n", Name(), "GetLSC", n);
    return false;
}

bool CColorShading::GetLSC(uint8_t* table, size_t tableBytes) {
    if (mV.traced) CLogger::Print("%d, %s\n", __LINE__, "GetLSC");
    if (!table) return false;
    const size_t n = static_cast<size_t>(mBlock[2]) * mBlock[3];
    const size_t bytes = mV.fixedCopy ? mV.fixedCopy : 4 * n, crcBytes = CrcBytes(n);
    if (mV.crc == eCrc19x15)
        CLogger::Log("%d, %s CameraProject=0x%x, ProjectVersion=0x%x, CameraBuild=0x%x \n", __LINE__, "GetLSC",
                     project(), build(&CNVMParserDualCamera::GetBuildInfoProjectVersion),
                     build(&CNVMParserDualCamera::GetBuildInfoCameraBuild));
    if (kGridAt + bytes > mRoom || bytes > tableBytes) {
        CLogger::Log("%s: %s: %zu table bytes, %zu in the block and %zu in the table\n", Name(), "GetLSC", bytes,
                     mRoom > kGridAt ? mRoom - kGridAt : 0, tableBytes);
        return false;
    }
    bool valid = Copy(table, n, bytes) && (mBlock[0] & 3) != 0;
    if (valid && 2 + crcBytes > mRoom) {
        CLogger::Log("%s: %s: the CRC's %zu bytes run past the block\n", Name(), "GetLSC", crcBytes);
        valid = false;
    }
    valid = valid && CNVMParserDualCamera::ComputeCRC8(mBlock + 2, crcBytes, kCrcKoopman) == mBlock[1];
    if (!valid && mV.crc == eCrc19x15 && DbgLevel() >= kDbgLevelError)
        RUZ_ERR("CNVMParserColorShading", "%s: %s: invalid ColourCal or ColorShading CRC", Name(), "GetLSC");
    return valid;
}

constexpr sVariant kV1{"CNVMParserColorShadingV1", eCrcFixed, kFixed165, false, true};
constexpr sVariant kV2{"CNVMParserColorShadingV2", eCrcFixed, kFixed221, false, true};
constexpr sVariant kH2V1{"CNVMParserColorShading_H2V1", eCrcFixed, kFixed165, false, false};
constexpr sVariant kH2V2{"CNVMParserColorShading_H2V2", eCrc4n2, 0, false, false};
constexpr sVariant kH2V3{"CNVMParserColorShading_H2V3", eCrcH2V3, 0, false, false};
constexpr sVariant kQC_V1{"CNVMParserColorShading_QC_V1", eCrc4n2, 0, false, false};
#define ZIV_TRACED(name) constexpr sVariant k##name{"CNVMParserColorShading_" #name, eCrc4n2, 0, true, false};
ZIV_TRACED(QC_V2)
ZIV_TRACED(QC_V3)
ZIV_TRACED(MO_V2)
ZIV_TRACED(MO_V3)
ZIV_TRACED(MB_V3)
ZIV_TRACED(MR_V3)
ZIV_TRACED(BR_V3)
ZIV_TRACED(PA_V4)
#undef ZIV_TRACED
constexpr sVariant kPA_V5{"CNVMParserColorShading_PA_V5", eCrc4n2, 0, false, false};
constexpr sVariant kSC_V1{"CNVMParserColorShading_SC_V1", eCrcSC, kFixed165, false, true};
constexpr sVariant kY6x17x13{"CNVMParserColorShading_17x13_Y6xBase", eCrc4n2, 0, true, false};
constexpr sVariant kH4_19x15{"CNVMParserColorShading_H4_19x15_Base", eCrc19x15, 0, false, false};

}  // namespace

namespace colorshading {
#define ZIV_SHADING(name)                                                                              \
    CNVMBlockParser* Create##name(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) { \
        return new CColorShading(n, parent, block, k##name);                                           \
    }
ZIV_SHADING(V1)
ZIV_SHADING(V2)
ZIV_SHADING(H2V1)
ZIV_SHADING(H2V2)
ZIV_SHADING(H2V3)
ZIV_SHADING(QC_V1)
ZIV_SHADING(QC_V2)
ZIV_SHADING(QC_V3)
ZIV_SHADING(MO_V2)
ZIV_SHADING(MO_V3)
ZIV_SHADING(MB_V3)
ZIV_SHADING(MR_V3)
ZIV_SHADING(BR_V3)
ZIV_SHADING(PA_V4)
ZIV_SHADING(PA_V5)
ZIV_SHADING(SC_V1)
ZIV_SHADING(Y6x17x13)
ZIV_SHADING(H4_19x15)
#undef ZIV_SHADING
}  // namespace colorshading
