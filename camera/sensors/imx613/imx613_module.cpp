// The IMX613 module's data: the OTP image (or the host's copy of it), the
// module information, the packed defect map decoded into a pixel list and
// its per-mode table for the ISP, lens-shading grids and the black level.
#include <stdlib.h>
#include <string.h>

#include "camera/calibration/fdr_syscfg_manager.h"
#include "camera/calibration/nvm_dual_camera.h"
#include "camera/calibration/nvm_layouts.h"
#include "camera/device/system_configurator.h"
#include "camera/sensors/imx613/image_sensor_imx613.h"
#include "camera/sensors/imx613/imx613_regs.h"
#include "camera/sensors/imx613/imx613_settings.h"
#include "camera/sensors/sensor_capture_slots.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"

using namespace imx613reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX613/CImageSensorIMX613";
constexpr int kErrorLevel = 10, kWarnLevel = 20;
constexpr uint32_t kModuleHeader = 36, kModuleSizeAt = 32;
constexpr uint32_t kCounts = 0x1000, kStreamStart = 0x100B;
constexpr uint32_t kColumnOffset = 8, kRowOffset = 48;
constexpr uint32_t kSeparator = 0xFFFFFF;
constexpr uint32_t kHermitBytes = 25, kHermitRecords = 7;  // seven whole 25-bit records

struct sCategory {
    uint8_t id, bits, rowShift;
};
// The column field above the row field (13 and 12 bits), a type below it.
constexpr sCategory kCategories[] = {{0, 25, 0}, {1, 27, 2}, {2, 27, 2}, {3, 26, 1}, {4, 25, 0},
                                     {5, 25, 0}, {7, 25, 0}, {8, 25, 0}, {9, 25, 0}, {10, 25, 0}};

int wordCompare(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int recordCompare(const void* a, const void* b) {
    const auto* x = static_cast<const uint16_t*>(a);
    const auto* y = static_cast<const uint16_t*>(b);
    if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
    return x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0;
}

int16_t signedWord(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }

}  // namespace

// ---- the NVM image

void CImageSensorIMX613::NVMFromModuleRecord() {
    if (!mModuleDevice) return;
    const auto* m = static_cast<const uint8_t*>(mModuleDevice);
    uint32_t size = 0;
    memcpy(&size, m + kModuleSizeAt, sizeof size);
    mNvmBytes = size < kOtpBytes ? size : kOtpBytes;
    memcpy(mNvm, m + kModuleHeader, mNvmBytes);
}

bool CImageSensorIMX613::ExternalNVMLoaded() const {
    if (!mModuleDevice) return false;
    uint32_t size = 0;
    memcpy(&size, static_cast<const uint8_t*>(mModuleDevice) + kModuleSizeAt, sizeof size);
    return size != 0;
}

void CImageSensorIMX613::NVMParserInit() {
    if (mNvmParser) return;
    NVMDataLoadFromSensor(0, kOtpBytes);
    char name[kObjectNameBytes];
    mNvmParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, mNvm, mNvmBytes, 0x613, 0);
}

uint32_t CImageSensorIMX613::ExtBaseCalDataGet(void* out) {
    return mNvmParser ? mNvmParser->GetExtBaseCalData(static_cast<sExtBaseCalData*>(out)) : 1;
}

uint32_t CImageSensorIMX613::DistCalDataGet(void* out) {
    return mNvmParser ? mNvmParser->GetDistortionCalData(static_cast<sDistortionCalData*>(out)) : 1;
}

void CImageSensorIMX613::OtpPage(uint32_t page) {
    WriteByte(kOtpPage, static_cast<uint8_t>(page));
    WriteByte(kOtpControl, 1);
    uint8_t status = 0;
    ReadBytes(kOtpStatus, &status, 1);
}

uint32_t CImageSensorIMX613::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
    if (ExternalNVMLoaded() || mNvmComplete) return 0;
    // Whole words inside the image only.
    if (offset >= kOtpBytes || length > kOtpBytes - offset || length % 4 != 0 || offset % 4 != 0) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 1240, "%s: NVM load %u + %u outside the image\n", Name(), offset, length);
        return 1;
    }
    WriteByte(kOtpEcc, 0x29);
    OtpPage(0);
    uint8_t h[4] = {};
    ReadBytes(kOtpData, h, 4);
    const uint8_t ecc = h[0] == 0xFE && h[1] == 0x00 ? 0x29 : 0x21;
    CLogger::Log("NVM Header %02x %02x %02x %02x eccReg = 0x%02x\n", h[0], h[1], h[2], h[3], ecc);
    WriteByte(kOtpEcc, ecc);
    if (offset == 0 && length % kOtpPageBytes == 0) {
        for (uint32_t p = 0; kOtpPageBytes * p < length; ++p) {
            OtpPage(p);
            ReadBytes(kOtpData, mNvm + kOtpPageBytes * p, kOtpPageBytes);
        }
    } else {
        for (uint32_t a = offset; a < offset + length; a += 4) {
            if (a == offset || a % kOtpPageBytes == 0) OtpPage(a / kOtpPageBytes);
            ReadBytes(static_cast<uint16_t>(kOtpData + a % kOtpPageBytes), mNvm + a, 4);
        }
    }
    if (length == kOtpBytes) mNvmComplete = true;
    if (offset <= mNvmBytes && offset + length > mNvmBytes) mNvmBytes = offset + length;
    return 0;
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
}

// The stabiliser's stops and the focus actuator's figures as the module
// gave them.
void CImageSensorIMX613::OisAndApsLines(int32_t oisResult, const sOisCalData& ois) const {
    CLogger::Log("%s: OIS %d: stops PX %d NX %d PY %d NY %d flags 0x%02x margin %.1f\n", Name(), oisResult, ois.hardStopPX,
                 ois.hardStopNX, ois.hardStopPY, ois.hardStopNY, ois.flags, static_cast<double>(ois.margin));
    CLogger::Log("%s: APS controller %u sensitivity %.4f mA/um %.4f um/mA sag %.3f um offset %.1f\n", Name(),
                 mAps.controllerVersion, static_cast<double>(mAps.vcmSensitivityMaPerUm),
                 static_cast<double>(mAps.vcmSensitivityUmPerMa), static_cast<double>(mAps.vcmSagUm),
                 static_cast<double>(mAps.pflErrorOffset));
}

// The colour ratios (parser order) and AF limits into the record, and
// the build and colour lines.
void CImageSensorIMX613::ColourAndLimits(const uint16_t (&c)[4], uint16_t infinity, uint16_t macro) {
    sCImageSensorModuleInfo& m = mModuleInfo;
    const uint16_t colour[4] = {c[2], c[0], c[3], c[1]};  // R/G A, B/G A, R/G D50, B/G D50
    memcpy(m.colorCal[0], colour, sizeof colour);
    m.afInfinity = infinity;
    m.afMacro = macro ? macro : 0x7FF;
    CLogger::Log("%s: module plant %u actuator %u lens %u IR filter %u driver %u build 0x%04x\n", Name(), m.config1,
                 m.actuatorId, m.lensId, m.irFilterId, m.driverCode, m.cameraBuild);
    CLogger::Log("%s: colour R/G %u %u B/G %u %u, AF infinity %u macro %u\n", Name(), c[2], c[3], c[0], c[1],
                 m.afInfinity, m.afMacro);
}

// The block-registry container's module: its build fields, OIS and APS
// records, colour and AF limits, and whether its shading table holds.
void CImageSensorIMX613::BlockRegistryModuleInfo() {
    CNVMParserDualCamera& p = *mNvmParser;
    p.UpdateModuleBuildInfo(&mModuleInfo);
    sOisCalData ois{};
    memcpy(&ois, mOis, sizeof ois);
    const int32_t oisResult = static_cast<int32_t>(p.GetOISCalData(&ois));
    if (oisResult == 0) memcpy(mOis, &ois, sizeof mOis);
    p.GetAPSCalData(&mAps, 0);
    uint16_t c[4] = {}, infinity = 0, macro = 0;
    p.GetABSColorCal(&c[0], &c[1], &c[2], &c[3]);
    p.GetAFLimits(&infinity, &macro);
    mModuleInfo.cameraBuild =
        static_cast<uint16_t>((p.GetBuildInfoCameraBuild() & 0xFF) << 8 | (p.GetBuildInfoConfigNumber() & 0xFF));
    CLogger::Log("%s: block-registry NVM: project 0x%02x version %u\n", Name(), p.GetBuildInfoCameraProject(),
                 p.GetBuildInfoProjectVersion());
    ColourAndLimits(c, infinity, macro);
    OisAndApsLines(oisResult, ois);
    constexpr size_t kLargestGrid = 4 * 19 * 15;
    uint8_t* table = new uint8_t[kLargestGrid];
    const bool valid = p.GetLSC(table, kLargestGrid);
    delete[] table;
    uint8_t revision = 0;
    const uint32_t noRevision = p.GetLSCRevision(&revision);
    CLogger::Log("%s: shading table %s, revision %d\n", Name(), valid ? "valid" : "invalid",
                 noRevision ? -1 : revision);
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
        if (kind)
            mNvmParser->GetDarkHermitDefecList(buffer, sizeof buffer);
        else
            mNvmParser->GetD50HermitDefecList(buffer, sizeof buffer);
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
    if (count) *count = 0;
    if (info) *info = {};
    const sImx613Readout* w = imx613cfg::Readout(static_cast<int32_t>(mode));
    const sCImageSensorConfig* m = ConfigAt(static_cast<int32_t>(mode));
    if (!count || !w || !m) return 1;  // modes 0-5 only
    uint32_t words = 0, made = 0, inWindow = 0;
    for (uint32_t i = 0; i < mDefects.count; ++i) {
        int32_t r = mDefects.at[i].row - w->yStart, c = mDefects.at[i].column - w->xStart;
        if (r < 0 || c < 0) continue;
        if (m->binV) r = 2 * (r / 4) + r % 2;
        if (m->binH) c = 2 * (c / 4) + c % 2;
        r -= w->cropY;
        c -= w->cropX;
        if (r < 0 || c < 0 || r >= m->height || c >= m->width) continue;
        const uint32_t word = (static_cast<uint32_t>(r) & 0x1FFF) << 13 | (static_cast<uint32_t>(c) & 0x1FFF);
        bool seen = false;
        for (uint32_t j = 0; j < inWindow && !seen; ++j) seen = mWindowWords[j] == word;
        if (seen) continue;
        mWindowWords[inWindow++] = word;
        if (records) {
            const uint16_t rec[5] = {static_cast<uint16_t>(c), static_cast<uint16_t>(r), 0, 255, 255};
            memcpy(records[made++], rec, sizeof rec);
        }
    }
    if (records && made) qsort(records, made, sizeof records[0], recordCompare);
    if (info && inWindow) {
        qsort(mWindowWords, inWindow, sizeof mWindowWords[0], wordCompare);
        uint32_t* dpc = Dpc();
        for (uint32_t i = 0; i < inWindow; ++i) {
            if (words == i && (mWindowWords[i] >> 24) != 0) dpc[words++] = kSeparator;
            dpc[words++] = mWindowWords[i] & 0xFFFFFF;
        }
        *info = {dpc, words * 4, words};
    }
    *count = info ? words : records ? made : inWindow;
    return 0;
}

// ---- lens shading: 17 x 13 points, four planes

namespace {
constexpr float kLscX[17] = {0.01f, 0.03f, 0.05f, 0.1f, 0.18f, 0.26f, 0.34f, 0.42f, 0.5f, 0.58f, 0.66f, 0.74f,
                             0.82f, 0.9f, 0.95f, 0.97f, 0.99f};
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

void CImageSensorIMX613::ClampBlack(int* v, const char* what) const {
    for (int i = 0; i < 5; ++i) {
        if (v[i] >= -64 && v[i] <= 64) continue;
        if (mDbgLevel >= kWarnLevel) CLogger::Log("BlkAvg %s data clamped to +/-64 (color=%d read=%d)\n", what, i, v[i]);
        v[i] = v[i] < 0 ? -64 : 64;
    }
}

void CImageSensorIMX613::ReadBlackFrom(uint16_t totalReg, uint16_t coloursReg, int* out, bool total, bool colours,
                                       const char* what) {
    uint8_t b[8] = {};
    out[4] = total && ReadBytes(totalReg, b, 2) == 0 ? signedWord(b) : 0;
    if (colours && ReadBytes(coloursReg, b, 8) == 0) {
        out[1] = signedWord(b);
        out[0] = signedWord(b + 2);
        out[3] = signedWord(b + 4);
        out[2] = signedWord(b + 6);
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
    ClampBlack(out, what);
}

void CImageSensorIMX613::ReadEVMBlackLevel(int* out, bool total, bool colours) {
    if (out) ReadBlackFrom(kBlackTotal + 2, kBlackColours + 8, out, total, colours, "EVM");
}

void CImageSensorIMX613::ReadBlackLevel(int* ev0, int* second, bool total, bool colours, bool secondSet) {
    if (ev0) ReadBlackFrom(kBlackTotal, kBlackColours, ev0, total, colours, "EV0");
    if (!second) return;
    memset(second, 0, 5 * sizeof(int));
    if (!secondSet) return;
    uint8_t t[3] = {}, c[12] = {};
    auto value = [](const uint8_t* p) {
        const uint32_t w = static_cast<uint32_t>(p[1] << 8 | p[2]);
        return static_cast<int>(p[0] ? (w | 0xFFFF0000u) : w);
    };
    if (ReadBytes(kBlackSecond, t, 3) == 0) second[4] = value(t);
    if (ReadBytes(kBlackSecond + 8, c, 12) == 0) {
        second[1] = value(c);
        second[0] = value(c + 3);
        second[3] = value(c + 6);
        second[2] = value(c + 9);
    }
}

// The reads change nothing of the driver: the const slots may make them.
void CImageSensorIMX613::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    int ev0[5] = {}, two[5] = {};
    const_cast<CImageSensorIMX613*>(this)->ReadBlackLevel(ev0, two, true, true, true);
    BlackLevelWords(ev0, first);
    BlackLevelWords(two, second);
}

void CImageSensorIMX613::ReadEVMBlackLevel(uint32_t* levels) const {
    int out[5] = {};
    const_cast<CImageSensorIMX613*>(this)->ReadEVMBlackLevel(out, true, true);
    BlackLevelWords(out, levels);
}

// ---- calibration blocks and phase detection

uint32_t CImageSensorIMX613::OisCalDataGet(void* out) {
    if (!out) return 1;
    memcpy(out, mOis, sizeof mOis);
    return 0;
}

uint32_t CImageSensorIMX613::ApsCalDataGet(void* out) {
    if (!out) {
        CLogger::Log("ApsCalDataGet() failed %s !!!!\n", Name());
        return 1;
    }
    memcpy(out, &mAps, sizeof mAps);
    return 0;
}

uint32_t CImageSensorIMX613::PDAFInfoGet(uint32_t mode, sSensorPDAFInfo* info) const {
    if (info) *info = {};
    return mode <= 5 ? 0 : 1;
}
