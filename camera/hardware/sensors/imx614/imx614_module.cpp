// The IMX614 module's OTP (read as the IMX514 family reads it): the
// block-registry container over it with the host's calibration blocks on
// top, the module information, the defect pixels (mirrored into the
// 3744 x 3024 output) and the lens-shading grid.
#include <string.h>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/nvm_layout_v1.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"
#include "camera/hardware/sensors/imx614/imx614_regs.h"
#include "camera/hardware/sensors/module_recal.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX614/CImageSensorIMX614";
constexpr uint32_t kCounts = 0x0F00, kStream = 0x0F0B, kExtraCount = 0x09E8, kExtraStream = 0x09E9;
// The part's rows and columns are read out mirrored: a record's pixel
// (x, y) is output pixel (3887 - x, 3023 - y), kept inside 3744 x 3024.
constexpr int32_t kMirrorX = 3887, kMirrorY = 3023, kWidth = 3744, kHeight = 3024;

}  // namespace

// ---- the container and the host's blocks

void CImageSensorIMX614::NVMParserInit() {
    if (mNvmParser) return;
    NVMDataLoadFromSensor(0, kNvmBytes);
    char name[kObjectNameBytes];
    mNvmParser =
        CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, mNvm, kNvmImageBytes, kSensorId, 768);
}

uint32_t CImageSensorIMX614::ParseFdrSysCfgDataBlocks() { return ParseFdrSysCfgBlocks(this, kSource, mNvmParser); }

uint32_t CImageSensorIMX614::DistCalDataGet(void* out) {
    return mNvmParser && out ? mNvmParser->GetDistortionCalData(static_cast<sDistortionCalData*>(out)) : 1;
}

// ---- module information

void CImageSensorIMX614::NVMSetMap() {
    if (!mNvmParser) {
        CLogger::Print("%s: %s: NVMParser missing\n", Name(), "NVMSetMap");
        return;
    }
    const CNVMParserDualCamera& p = *mNvmParser;
    sCImageSensorModuleInfo& m = mModuleInfo;
    p.UpdateModuleBuildInfo(&m);
    m.actuatorPresent = 0;
    m.lensPresent = 2;
    m.irFilterPresent = 1;
    m.moduleId = 0x00010001;
    m.focusPresent = 0;
    m.focusId = 0;
    m.ledPresent = 0x53;
    m.ledId = 0x56;
    m.colorCalMode = 1;
    uint16_t c[4] = {};
    p.GetABSColorCal(&c[0], &c[1], &c[2], &c[3]);
    const uint16_t colour[4] = {c[2], c[0], c[3], c[1]};
    memcpy(m.colorCal[0], colour, sizeof colour);
    ModuleColourReCalCopy(p, m);
    getSensorSerialNumString();
    memcpy(m.serial, mSerial, sizeof m.serial);
    mCameraBuild =
        static_cast<uint16_t>((p.GetBuildInfoCameraBuild() & 0xFF) << 8 | (p.GetBuildInfoConfigNumber() & 0xFF));
    m.cameraBuild = mCameraBuild;
    m.year = mSerial[3] & 0x0F;
    m.month = static_cast<uint16_t>((mSerial[4] & 0x0F) * 10 + (mSerial[5] & 0x0F));
    m.day = mSerial[6] & 0x0F;
}

uint32_t CImageSensorIMX614::getSensorSerialNumString() {
    memset(mSerial, 0, sizeof mSerial);
    return mNvmParser ? CImageSensor::getSensorSerialNumString(mSerial, sizeof mSerial, mNvmParser) : 1;
}

// The OTP is read here rather than by the probe: the read power-cycles and
// boots the part and lets it settle 200 ms, which would hold every board's
// boot for a channel that may never start.
uint32_t CImageSensorIMX614::ModuleInfoGet(sCImageSensorModuleInfo* info) {
    NVMParserInit();
    if (CFDRSysCfgManager::ms_fdrSysCfgManager && ParseFdrSysCfgDataBlocks() != 0)
        CLogger::Print("%s: %s: FDRSysCfg parse failed\n", Name(), "ModuleInfoGet");
    NVMSetMap();
    LoadDefectTable();
    if (const sConnectivity* k = Connectivity()) mHsLevel = static_cast<int32_t>(k->hsOutputVoltage);
    uint8_t revision = 0;
    if (mNvmParser && mNvmParser->GetLSCRevision(&revision) == 0) mLscInfo = revision & 0x1F;
    mModuleInfo.config6 = mLscInfo;
    CLogger::Print("IMX614: module build 0x%04x lsc %x defects %u\n", mCameraBuild, mLscInfo, mDefects.count);
    if (info) *info = mModuleInfo;
    return 0;
}

// ---- defects: groups 0-10 from 0xF0B (each from a byte boundary), group 11
// from bit 5 of 0x9E9; every pixel mirrored, those off the output dropped

void CImageSensorIMX614::LoadDefectTable() {
    mDefects.Clear();
    sNvmBits bits{mNvm, kNvmImageBytes};
    bits.Seek(kStream);
    bool first = true, cut = false;
    for (uint8_t group = 0; group < 12 && !mDefects.full; ++group) {
        if (group == 6) continue;
        const uint32_t count = group == 11  ? mNvm[kExtraCount]
                               : group == 5 ? uint32_t{mNvm[kCounts + 5]} << 8 | mNvm[kCounts + 6]
                                            : mNvm[kCounts + (group < 6 ? group : group)];
        if (count == 0) continue;
        if (group == 11) {
            bits.Seek(kExtraStream, 5);
            bits.overrun = false;
        } else if (!first) {
            bits.Align();
        }
        if (group != 11) first = false;
        const uint32_t dirBits = group == 1 || group == 2 ? 2 : group == 3 ? 1 : 0;
        const uint8_t pixels = group == 0 ? 8 : group <= 3 ? 2 : 1;
        for (uint32_t e = 0; e < count && !mDefects.full; ++e) {
            if (group == 11) bits.Read(1);
            const int32_t x = static_cast<int32_t>(bits.Read(12)) - 8;
            const int32_t y = static_cast<int32_t>(bits.Read(12)) - 16;
            const auto d = static_cast<uint8_t>(bits.Read(dirBits));
            if (bits.overrun) break;
            for (uint8_t k = 0; k < pixels; ++k) {
                int16_t px = 0, py = 0;
                SensorDerivedDefect(group, k, d, static_cast<int16_t>(x), static_cast<int16_t>(y), px, py);
                const int32_t ox = kMirrorX - px, oy = kMirrorY - py;
                if (ox >= 0 && oy >= 0 && ox < kWidth && oy < kHeight) mDefects.Add(oy, ox);
            }
        }
        cut = cut || bits.overrun || mDefects.full;
        if (bits.overrun && group != 11) break;  // the image ended: no later group of the stream can follow
    }
    if (cut)
        CLogger::Log("%s: defect list cut at %u pixels%s\n", Name(), mDefects.count,
                     bits.overrun ? ": the records run past the image" : "");
    mDefects.Sort();
}

// ---- lens shading: 21 x 17 nodes, four channels, the corners the module
// leaves out filled from their neighbours

namespace {

constexpr float kLscX[21] = {0.01f, 0.04f, 0.07f, 0.10f, 0.13f, 0.16f, 0.19f, 0.26f, 0.34f, 0.42f, 0.50f,
                             0.58f, 0.66f, 0.74f, 0.81f, 0.84f, 0.87f, 0.90f, 0.93f, 0.96f, 0.99f};
constexpr float kLscX5[21] = {0.022f, 0.035f, 0.054f, 0.080f, 0.113f, 0.155f, 0.212f, 0.284f, 0.356f, 0.428f, 0.500f,
                              0.572f, 0.644f, 0.716f, 0.788f, 0.845f, 0.887f, 0.920f, 0.946f, 0.965f, 0.978f};
constexpr float kLscY[17] = {0.01f, 0.07f, 0.13f, 0.19f, 0.25f, 0.31f, 0.37f, 0.43f, 0.50f,
                             0.57f, 0.63f, 0.69f, 0.75f, 0.81f, 0.87f, 0.93f, 0.99f};
constexpr uint32_t kCornerStart[9] = {7, 5, 4, 3, 2, 1, 1, 0, 0};

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

bool CImageSensorIMX614::PerModulePosGet(float* xs, float* ys) const {
    if (mLscInfo > 5) {
        CLogger::Print("unsupported LSC version 0x%x\n", mLscInfo);
        return false;
    }
    if (xs) memcpy(xs, mLscInfo == 5 ? kLscX5 : kLscX, sizeof kLscX);
    if (ys) memcpy(ys, kLscY, sizeof kLscY);
    return true;
}

void CImageSensorIMX614::FillLscCorners(uint8_t* grid) {
    uint32_t s[9];
    memcpy(s, kCornerStart, sizeof s);
    auto at = [grid](uint32_t ch, uint32_t r, uint32_t k) -> uint8_t& { return grid[357 * ch + 21 * r + k]; };
    for (bool more = true; more;) {
        more = false;
        for (uint32_t r = 0; r < 8; ++r) {
            if (s[r] == 0) continue;
            const uint32_t c = s[r] - 1;
            if (c < s[r + 1]) {
                more = true;
                continue;
            }
            for (uint32_t ch = 0; ch < 4; ++ch) {
                at(ch, r, c) = clampByte(at(ch, r, c + 1) + at(ch, r + 1, c) - at(ch, r + 1, c + 1));
                at(ch, r, 20 - c) = clampByte(at(ch, r, 19 - c) + at(ch, r + 1, 20 - c) - at(ch, r + 1, 19 - c));
                at(ch, 16 - r, c) = clampByte(at(ch, 16 - r, c + 1) + at(ch, 15 - r, c) - at(ch, 15 - r, c + 1));
                at(ch, 16 - r, 20 - c) =
                    clampByte(at(ch, 16 - r, 19 - c) + at(ch, 15 - r, 20 - c) - at(ch, 15 - r, 19 - c));
            }
            s[r] = c;
            if (c) more = true;
        }
    }
}

void CImageSensorIMX614::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    PerModulePosGet(xs, ys);
    if (!valid) return;
    *valid = 0;
    if (!mNvmParser || !grid) return;
    *valid = mNvmParser->GetLSC(grid, kLscBytes) ? 1 : 0;
    FillLscCorners(grid);
}
