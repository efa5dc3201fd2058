// The IMX613 module's data: the OTP image (or the host's copy of it), the
// module information, the packed defect map decoded into a pixel list and
// its per-mode table for the ISP, lens-shading grids and the black level.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/nvm_layouts.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx613/image_sensor_imx613.h"
#include "camera/hardware/sensors/imx613/imx613_regs.h"
#include "camera/hardware/sensors/imx613/imx613_settings.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"

using namespace imx613reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX613/CImageSensorIMX613";
constexpr uint32_t kCounts = 0x1000, kStreamStart = 0x100B;
constexpr uint32_t kColumnOffset = 8, kRowOffset = 48;
constexpr uint32_t kHermitBytes = 25, kHermitRecords = 7;  // seven whole 25-bit records

struct sCategory {
    uint8_t id, bits, rowShift;
};
// The column field above the row field (13 and 12 bits), a type below it.
constexpr sCategory kCategories[] = {{0, 25, 0}, {1, 27, 2}, {2, 27, 2}, {3, 26, 1}, {4, 25, 0},
                                     {5, 25, 0}, {7, 25, 0}, {8, 25, 0}, {9, 25, 0}, {10, 25, 0}};

}  // namespace

// ---- the NVM image

void CImageSensorIMX613::NVMParserInit() {
    if (mNvmParser) return;
    NVMDataLoadFromSensor(0, kOtpBytes);
    char name[kObjectNameBytes];
    mNvmParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, mNvm, mNvmBytes, 0x613, 0);
}

// ---- module information

uint32_t CImageSensorIMX613::ModuleInfoGet(sCImageSensorModuleInfo* info) {
    uint8_t sub = 0, code = 0;
    ReadBytes(kSubRevision, &sub, 1);
    ReadBytes(kRevision, &code, 1);
    const uint32_t revision = sub & 0x0F, module = code >> 6;
    mModuleInfo.nvmRevision = static_cast<uint32_t>(code) << 8 | revision;
    if (module == 3) mVariant = revision >= 2 ? imx613cfg::eTYES2 : imx613cfg::eTY;
    if (module == 0) mVariant = imx613cfg::eTN;
    uint32_t count = 0;
    const sSensorConfigEntry* modes = imx613cfg::Modes(revision >= 2, &count);
    ConfigTableSet(modes, count, imx613cfg::Variant(static_cast<imx613cfg::eVariant>(mVariant)).version);
    mMipiCount = 1;
    if (CFDRSysCfgManager::ms_fdrSysCfgManager) ParseFdrSysCfgDataBlocks();
    ModuleInfoGetParsedNVM();
    uint8_t lsc = 0;
    if (mNvmParser && mNvmParser->GetLSCRevision(&lsc) == 0) mLscRevision = lsc & 0x1F;
    mModuleInfo.config6 = mLscRevision;
    LoadDefectTable();
    const sConnectivity* c = Connectivity();
    if (c) mHsLevel = c->hsOutputVoltage;
    PdafUnitDecode();
    if (info) *info = mModuleInfo;
    return 0;
}

uint32_t CImageSensorIMX613::ParseFdrSysCfgDataBlocks() { return ParseFdrSysCfgBlocks(this, kSource, mNvmParser); }

void CImageSensorIMX613::ModuleInfoGetParsedNVM() {
    // Without a layout parser: no colour calibration, AF limits 0 and
    // 2047; the serial text from the image's module serial at 0x24.
    sCImageSensorModuleInfo& m = mModuleInfo;
    memset(m.colorCal, 0, sizeof m.colorCal);
    m.afInfinity = 0;
    m.afMacro = 0x7FF;
    m.afAux = 0;
    if (mNvmParser) BlockRegistryModuleInfo();
    char serial[18] = {};
    getSensorSerialNumString(serial, sizeof serial, mNvm + kSerialAt);
    memcpy(m.serial, serial, sizeof m.serial);
    IdentityFields(mNvmParser != nullptr, serial);
}

bool CImageSensorIMX613::PDAFNvmGet(const uint8_t** gainMap, const uint8_t** crosstalk) const {
    const uint8_t* g = mNvmParser ? mNvmParser->GetFocusPixelGainMap() : nullptr;
    const uint8_t* x = mNvmParser ? mNvmParser->GetFocusPixelXtalk() : nullptr;
    if (gainMap) *gainMap = g;
    if (crosstalk) *crosstalk = x;
    return g && x;
}

// ---- the defect map

// Category 0 is a block of four rows by two columns, stepping back at
// orientation 3 (the array read out turned).
void CImageSensorIMX613::AddEntry(uint32_t category, uint32_t entry) {
    const sCategory& k = kCategories[category < 10 ? category : 4];
    const int32_t r = static_cast<int32_t>((entry >> k.rowShift) & 0xFFF) - static_cast<int32_t>(kRowOffset);
    const int32_t c = static_cast<int32_t>((entry >> (k.rowShift + 12)) & 0x1FFF) - static_cast<int32_t>(kColumnOffset);
    if (k.id != 0) {
        mDefects.Add(r, c);
        return;
    }
    const int32_t d = mOrientation == 3 ? -1 : 1;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 2; ++j) mDefects.Add(r + i * d, c + j * d);
}

void CImageSensorIMX613::LoadDefectTable() {
    mDefects.Clear();
    // The map is the module data's: its entries end with the image.
    const uint32_t size = mNvmBytes < kOtpBytes ? mNvmBytes : kOtpBytes;
    if (size < kStreamStart) return;
    sNvmBits bits{mNvm, size};
    bits.Seek(kStreamStart);
    auto countOf = [&](uint32_t id) -> uint32_t {
        if (id == 5) return uint32_t{mNvm[kCounts + 5]} << 8 | mNvm[kCounts + 6];
        return mNvm[kCounts + id];
    };
    for (const sCategory& k : kCategories) {
        if (bits.overrun || mDefects.full) break;
        const uint32_t n = countOf(k.id);
        if (n) bits.Align();
        for (uint32_t e = 0; e < n && !bits.overrun && !mDefects.full; ++e) {
            const uint32_t entry = bits.Read(k.bits);
            if (!bits.overrun) AddEntry(static_cast<uint32_t>(&k - kCategories), entry);
        }
    }
    const bool cut = bits.overrun;
    // The parser's D50 and dark hermit defects: at most the seven records
    // of its 25-byte buffer, whatever its count says.
    for (int kind = 0; kind < 2 && mNvmParser && !mDefects.full; ++kind) {
        const uint32_t n = kind ? mNvmParser->GetDarkHermitDefectCount() : mNvmParser->GetD50HermitDefectCount();
        if (!n) continue;
        uint8_t buffer[kHermitBytes] = {};
        if (kind) mNvmParser->GetDarkHermitDefecList(buffer, sizeof buffer);
        else mNvmParser->GetD50HermitDefecList(buffer, sizeof buffer);
        sNvmBits hermit{buffer, sizeof buffer};
        hermit.Seek(0, 5);
        for (uint32_t e = 0; e < n && e < kHermitRecords && !mDefects.full; ++e) AddEntry(4, hermit.Read(25));
    }
    if (cut || mDefects.full)
        CLogger::Log("%s: defect map cut at %u pixels%s\n", Name(), mDefects.count,
                     cut ? ": it runs past the image" : "");
    mDefects.Sort();
}

uint32_t CImageSensorIMX613::StaticDefectTableGet(uint32_t mode, sImx613DefectTable* info, uint32_t* count,
                                                  uint16_t (*records)[5]) {
    const sImx613Readout* r = imx613cfg::Readout(static_cast<int32_t>(mode));  // modes 0-5 only
    const sDefectWindow w = r ? sDefectWindow{r->xStart, r->yStart, r->cropX, r->cropY} : sDefectWindow{};
    return DefectTable({mDefects.at, mDefects.count, mWindowWords, Dpc()}, r ? &w : nullptr,
                       ConfigAt(static_cast<int32_t>(mode)), info, count, records);
}

// ---- lens shading: 17 x 13 points, four planes

namespace {
constexpr float kLscX[17] = {0.01f, 0.03f, 0.05f, 0.1f,  0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                             0.58f, 0.66f, 0.74f, 0.82f, 0.9f,  0.95f, 0.97f, 0.99f};
constexpr float kLscY[13] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.5f, 0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};
}  // namespace

void CImageSensorIMX613::PerModuleLSCInfoGet(uint8_t* nx, uint8_t* ny, uint16_t* bytes) const {
    if (nx) *nx = 17;
    if (ny) *ny = 13;
    if (bytes) *bytes = 884;
}

void CImageSensorIMX613::PerModuleLSCGet(uint8_t* ok, uint8_t* grid, float* xs, float* ys) const {
    if (xs && ys) {
        memcpy(xs, kLscX, sizeof kLscX);
        memcpy(ys, kLscY, sizeof kLscY);
    }
    if (ok) *ok = mNvmParser && grid && mNvmParser->GetLSC(grid, 884) ? 1 : 0;
}

// ---- black level

// ---- calibration blocks and phase detection

// Without the module's phase-pixel data the record stays all zero.
uint32_t CImageSensorIMX613::PDAFInfoGet(uint32_t mode, sSensorPDAFInfo* info) const {
    if (!mPdafCalibrated) {
        if (info) *info = {};
        return mode <= 5 ? 0 : 1;
    }
    const sImx613Readout* r = imx613cfg::Readout(static_cast<int32_t>(mode < 6 ? mode : 0));
    return PdafRecord(mode, 5, {r->xStart, r->yStart, r->cropX, r->cropY}, info);
}
