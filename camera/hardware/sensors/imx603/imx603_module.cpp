// The IMX603 module's data: the OTP image (or the host's copy of it), the
// module information, the packed defect map decoded into a pixel list and
// its per-mode table for the ISP, lens-shading grids and the black level.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/nvm_layouts.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx603/image_sensor_imx603.h"
#include "camera/hardware/sensors/imx603/imx603_regs.h"
#include "camera/hardware/sensors/imx603/imx603_settings.h"
#include "camera/hardware/sensors/module_recal.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"

using namespace imx603reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX603/CImageSensorIMX603";
// The ten bytes from kCategoryCounts hold nine counts, and the stream follows directly: 0x1481 +
// 10 = 0x148B.
constexpr uint32_t kDefectBase = 0x1480, kCategoryCounts = 0x1481, kStreamStart = 0x148B;
constexpr uint32_t kColumnOffset = 8, kRowOffset = 28;

// An entry is bits wide and holds, from the bottom, the type, the row and the column. In each
// layout the column is left with 13 bits, as in 27 - 2 - 12, and rowShift equals typeBits because
// the row sits right above the type.
struct sCategory {
    uint8_t bits, rowShift, rowBits, typeBits;
};
// Column field above the row field, the type field at the bottom.
constexpr sCategory kCategories[] = {{25, 0, 12, 0}, {27, 2, 12, 2}, {27, 2, 12, 2}, {26, 1, 12, 1}, {25, 0, 12, 0},
                                     {25, 0, 12, 0}, {25, 0, 12, 0}, {25, 0, 12, 0}, {25, 0, 12, 0}};

}  // namespace

// ---- the NVM image

void CImageSensorIMX603::NVMParserInit() {
    // The load comes first because both parsers are handed mNvm and mNvmBytes. Only an image
    // starting with 0xFE or 0xFF and then 0 goes on to a parser, and a container that already
    // exists is kept.
    NVMDataLoadFromSensor(0, kOtpBytes);
    // A block-registry image gets its container, which reads the image in
    // place for its life (a child object, deleted with the driver).
    if (mNvmParser || mNvmBytes < 3 || (mNvm[0] != 0xFE && mNvm[0] != 0xFF) || mNvm[1] != 0) return;
    char name[kObjectNameBytes];
    mNvmParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, mNvm, mNvmBytes, 0x603, 0);
    // An image no container takes is a fixed layout, read by the newest
    // layout's parser (which falls back section by section).
    if (!mNvmParser) mOldNvmParser = new CNVMParserV7(NameAppend(name, "NVM"), this, mNvm, mNvmBytes);
}

// ---- module information

uint32_t CImageSensorIMX603::ModuleInfoGet(sCImageSensorModuleInfo* info) {
    uint8_t sub = 0, rev = 0;
    ReadBytes(kSubRevision, &sub, 1);
    ReadBytes(kRevision, &rev, 1);
    // The revision fills the high byte and the low four bits of the sub-revision the low one: 0x41
    // and 0x12 give 0x4102.
    mModuleInfo.nvmRevision = static_cast<uint32_t>(rev) << 8 | (sub & 0x0F);
    // Early modules (project version 0) run the second table; without a
    // container the version is unknown: the first.
    const bool second = mNvmParser && mNvmParser->GetBuildInfoProjectVersion() == 0;
    const bool ty = (rev >> 6) != 0;
    // The table is chosen first, then the module type. The sub-revision matters only for a TN
    // module on the second table, where 2 and above select the ES2 streams.
    mVariant = !second            ? (ty ? imx603cfg::eTY : imx603cfg::eTN)
               : ty               ? imx603cfg::eWiZTY
               : (sub & 0x0F) > 1 ? imx603cfg::eWiZTNES2
                                  : imx603cfg::eWiZTN;
    uint32_t count = 0;
    const sSensorConfigEntry* modes = imx603cfg::Modes(second, &count);
    ConfigTableSet(modes, count, imx603cfg::Variant(static_cast<imx603cfg::eVariant>(mVariant)).version);
    mMipiCount = 2;
    // A lookup that fails must count as no flags, so arg0 is cleared again. Bit 15 skips the whole
    // calibration block below, but the variant and the mode table are set by then in either case.
    uint32_t arg0 = 0;
    if (CEnvironment::instance && CEnvironment::instance->BootArg(0, &arg0) != 0) arg0 = 0;
    if (!(arg0 & 0x8000)) {
        if (CFDRSysCfgManager::ms_fdrSysCfgManager) ParseFdrSysCfgDataBlocks();
        ModuleInfoGetParsedNVM();
        PdafUnitDecode();
        mPixFreqCount = 1;
        LoadDefectTable();
        mQuietMarked = QuietTimeMarked();
        const sConnectivity* c = Connectivity();
        // A zero voltage means the connectivity data has no preference, and mHsLevel keeps its
        // value.
        if (c && c->hsOutputVoltage) mHsLevel = c->hsOutputVoltage;
    }
    // Copied last, so that the caller also gets the fields filled from the NVM.
    if (info) *info = mModuleInfo;
    return 0;
}

uint32_t CImageSensorIMX603::ParseFdrSysCfgDataBlocks() { return ParseFdrSysCfgBlocks(this, kSource, mNvmParser); }

void CImageSensorIMX603::ModuleInfoGetParsedNVM() {
    // Without a layout parser: no colour calibration, AF limits 0 and
    // 2047; the serial text from the image's module serial at 0x24.
    sCImageSensorModuleInfo& m = mModuleInfo;
    // The defaults go in before the parser branches run, so whatever those store replaces them.
    memset(m.colorCal, 0, sizeof m.colorCal);
    m.afInfinity = 0;
    m.afMacro = 0x7FF;
    m.afAux = 0;
    if (mNvmParser) BlockRegistryModuleInfo();
    if (mOldNvmParser) FixedLayoutModuleInfo();
    // The serial is made from the raw image rather than through a parser, so it is formed with
    // either parser or with none.
    char serial[18] = {};
    getSensorSerialNumString(serial, sizeof serial, mNvm + kSerialAt);
    memcpy(m.serial, serial, sizeof m.serial);
    IdentityFields(mNvmParser || mOldNvmParser, serial);
}

void CImageSensorIMX603::FixedLayoutModuleInfo() {
    const CNVMParserV7& p = *mOldNvmParser;
    sCImageSensorModuleInfo& m = mModuleInfo;
    p.Info();
    p.UpdateModuleBuildInfo(&m);
    // The parser works on a copy, and mOis is replaced only when the result is 0, so a failed read
    // keeps the earlier calibration. One copy is sized by sOisCalData and the other by mOis, so
    // the two must stay the same size.
    sOisCalData ois{};
    memcpy(&ois, mOis, sizeof ois);
    const int32_t oisResult = p.GetOISCalData(&ois);
    if (oisResult == 0) memcpy(mOis, &ois, sizeof mOis);
    p.GetAPSCalData(&mAps);
    uint16_t c[4] = {};  // low-CCT B/G, high-CCT B/G, low-CCT R/G, high-CCT R/G
    p.GetABSColorCal(&c[0], &c[1], &c[2], &c[3]);
    ModuleColourReCalCopy(p, m);
    uint16_t infinity = 0, macro = 0;
    p.GetAFLimits(&infinity, &macro);
    // The masks keep each number in its own byte: build 0x12 with configuration 0x34 gives 0x1234.
    m.cameraBuild =
        static_cast<uint16_t>((p.GetBuildInfoCameraBuild() & 0xFF) << 8 | (p.GetBuildInfoConfigNumber() & 0xFF));
    CLogger::Log("%s: fixed-layout NVM: project %u version %u\n", Name(), p.GetBuildInfoCameraProject(),
                 p.GetBuildInfoProjectVersion());
    ColourAndLimits(c, infinity, macro);
    OisAndApsLines(oisResult, ois);
}

// The container takes precedence over the fixed layout. Both outputs are written even when the
// result is false, so either may be null; true means that both tables exist.
bool CImageSensorIMX603::PDAFNvmGet(const uint8_t** gainMap, const uint8_t** crosstalk) const {
    const uint8_t* g = mNvmParser      ? mNvmParser->GetFocusPixelGainMap()
                       : mOldNvmParser ? mOldNvmParser->GetFocusPixelGainMap()
                                       : nullptr;
    const uint8_t* x = mNvmParser      ? mNvmParser->GetFocusPixelXtalk()
                       : mOldNvmParser ? mOldNvmParser->GetFocusPixelXtalk()
                                       : nullptr;
    if (gainMap) *gainMap = g;
    if (crosstalk) *crosstalk = x;
    return g && x;
}

// ---- the defect map

void CImageSensorIMX603::AddEntry(uint32_t category, uint32_t entry) {
    // Category 9 lies past the end of the array and borrows layout 4, which has the same 25 bits
    // and no type field.
    const sCategory& k = kCategories[category < 9 ? category : 4];
    const uint32_t type = entry & ((1u << k.typeBits) - 1);
    // The subtraction is signed because a stored row below 28 or a column below 8 gives a negative
    // coordinate.
    const int32_t r = static_cast<int32_t>((entry >> k.rowShift) & 0xFFF) - static_cast<int32_t>(kRowOffset);
    const int32_t c = static_cast<int32_t>(entry >> (k.rowShift + k.rowBits)) - static_cast<int32_t>(kColumnOffset);
    // The entry's own pixel is added for every category; the switch adds its partners. For
    // example, 0x1B0202 in category 1 holds column 108, row 128 and type 2, which gives row 100,
    // column 100 and a partner at row 102.
    mDefects.Add(r, c);
    switch (category) {
        case 0:
            // One entry stands for four pixels running down a column.
            for (int32_t d = 1; d < 4; ++d) mDefects.Add(r + d, c);
            break;
        case 1:
        case 2: {
            // The pair lies 2 or 4 pixels apart. Types 0 to 3 put the partner to the right,
            // diagonally down right, straight down and diagonally down left; two type bits cannot
            // index past these arrays.
            const int32_t s = category == 1 ? 2 : 4;
            const int32_t dr[4] = {0, s, s, s}, dc[4] = {s, s, 0, -s};
            mDefects.Add(r + dr[type], c + dc[type]);
            break;
        }
        // Type 0 puts the partner six rows down, type 1 six columns to the right.
        case 3: mDefects.Add(type ? r : r + 6, type ? c + 6 : c); break;
        default: break;
    }
}

void CImageSensorIMX603::LoadDefectTable() {
    // Cleared before the size check, so that a short image leaves an empty list and not the
    // previous one.
    mDefects.Clear();
    // The map is the module data's: an image that ends before its counts
    // has none, and its entries end with the image.
    if (mNvmBytes < kCategoryCounts + 10) return;
    sNvmBits bits{mNvm, mNvmBytes};
    const uint32_t n = mNvm[kDefectBase];
    // The sixth count is the only one of 16 bits, high byte first, which is why nine counts take
    // ten bytes.
    const uint32_t counts[9] = {
        mNvm[kCategoryCounts],     mNvm[kCategoryCounts + 1],
        mNvm[kCategoryCounts + 2], mNvm[kCategoryCounts + 3],
        mNvm[kCategoryCounts + 4], static_cast<uint32_t>(mNvm[kCategoryCounts + 5] << 8 | mNvm[kCategoryCounts + 6]),
        mNvm[kCategoryCounts + 7], mNvm[kCategoryCounts + 8],
        mNvm[kCategoryCounts + 9]};
    // Identifier 6 is not used, so the last three positions differ from their identifiers. Reading
    // the width by position still works because all the layouts from 4 on are 25 bits wide.
    static constexpr uint32_t kCategoryIds[9] = {0, 1, 2, 3, 4, 5, 7, 8, 9};
    // Skips n entries of 25 bits, rounded up to whole bytes: n = 3 is 75 bits, so 10 bytes, and
    // the categories start at 0x1495.
    bits.Seek(kStreamStart + (n * 25 + 7) / 8);
    // The map is the module's: it ends at the image's end and the list's 600.
    for (uint32_t k = 0; k < 9 && !bits.overrun && !mDefects.full; ++k) {
        // Each category starts on a byte boundary, whatever bits the one before it left over.
        bits.Align();
        for (uint32_t e = 0; e < counts[k] && !bits.overrun && !mDefects.full; ++e) {
            const uint32_t entry = bits.Read(kCategories[k].bits);
            // An entry cut off by the end of the image is dropped, since its bits are incomplete.
            if (!bits.overrun) AddEntry(kCategoryIds[k], entry);
        }
    }
    if (bits.overrun || mDefects.full)
        CLogger::Log("%s: defect map cut at %u pixels%s\n", Name(), mDefects.count,
                     bits.overrun ? ": it runs past the image" : "");
    // Sorting waits until the end because partner pixels are added out of order.
    mDefects.Sort();
}

uint32_t CImageSensorIMX603::StaticDefectTableGet(uint32_t mode, sImx603DefectTable* info, uint32_t* count,
                                                  uint16_t (*records)[5]) {
    const sImx603Readout* r = imx603cfg::Readout(static_cast<int32_t>(mode));  // modes 0-9 only
    // The pixel list is the same for all modes; the window and the configuration are what vary.
    // Without a readout record the window is passed as null, and the empty w goes unused.
    const sDefectWindow w = r ? sDefectWindow{r->xStart, r->yStart, r->cropX, r->cropY} : sDefectWindow{};
    return DefectTable({mDefects.at, mDefects.count, mWindowWords, Dpc()}, r ? &w : nullptr,
                       ConfigAt(static_cast<int32_t>(mode)), info, count, records);
}

// ---- lens shading

namespace {
// Grid positions as fractions of the frame. Each list rises and is mirrored about 0.5, so an edit
// on one side needs its counterpart on the other.
constexpr float kX1[15] = {0.01f, 0.04f, 0.12f, 0.2f, 0.28f, 0.36f, 0.43f, 0.5f,
                           0.57f, 0.64f, 0.72f, 0.8f, 0.88f, 0.96f, 0.99f};
constexpr float kY1[11] = {0.01f, 0.05f, 0.17f, 0.28f, 0.4f, 0.5f, 0.6f, 0.72f, 0.83f, 0.95f, 0.99f};
constexpr float kX2[17] = {0.01f, 0.03f, 0.05f, 0.1f,  0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                           0.58f, 0.66f, 0.74f, 0.82f, 0.9f,  0.95f, 0.97f, 0.99f};
constexpr float kY2[13] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.5f, 0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};
constexpr float kX3[19] = {0.01f, 0.025f, 0.05f, 0.08f, 0.12f, 0.18f, 0.26f, 0.34f,  0.42f, 0.5f,
                           0.58f, 0.66f,  0.74f, 0.82f, 0.88f, 0.92f, 0.95f, 0.975f, 0.99f};
constexpr float kY3[15] = {0.01f, 0.03f, 0.06f, 0.1f, 0.14f, 0.26f, 0.38f, 0.5f,
                           0.62f, 0.74f, 0.86f, 0.9f, 0.94f, 0.97f, 0.99f};
}  // namespace

bool CImageSensorIMX603::LscGrid(uint8_t* nx, uint8_t* ny, uint16_t* bytes, float* xs, float* ys) const {
    // The revision is compared as a signed byte, so 0xFF becomes -1 and takes the first grid.
    const int8_t rev = static_cast<int8_t>(mLscRevision);
    const float* x = nullptr;
    const float* y = nullptr;
    uint8_t cx = 0, cy = 0;
    if (rev < 2) {
        x = kX1, y = kY1, cx = 15, cy = 11;
    } else if (rev == 2) {
        x = kX2, y = kY2, cx = 17, cy = 13;
    } else if (rev == 3 || rev == 6) {
        x = kX3, y = kY3, cx = 19, cy = 15;
    } else {
        // Revisions 4, 5 and 7 upwards end here, with the outputs left as the caller set them.
        if (mDbgLevel >= kDbgLevelError) CLogger::Log("unsupported LSC version 0x%x\n", static_cast<unsigned>(rev));
        return false;
    }
    if (nx) *nx = cx;
    if (ny) *ny = cy;
    // Four bytes a node: 15 x 11 gives 660, 17 x 13 gives 884 and 19 x 15 gives 1140.
    if (bytes) *bytes = static_cast<uint16_t>(cx * cy * 4);
    // Positions are copied only when both arrays are given, and these must have room for the
    // largest grid, 19 and 15 floats.
    if (xs && ys) {
        memcpy(xs, x, cx * sizeof(float));
        memcpy(ys, y, cy * sizeof(float));
        // Revision 6 shares the grid of revision 3 but moves the outermost columns inwards, from
        // 0.01 to 0.016 and from 0.99 to 0.984.
        if (rev == 6) {
            xs[0] = 0.016f;
            xs[cx - 1] = 0.984f;
        }
    }
    return true;
}

void CImageSensorIMX603::PerModuleLSCInfoGet(uint8_t* nx, uint8_t* ny, uint16_t* bytes) const {
    LscGrid(nx, ny, bytes, nullptr, nullptr);
}

void CImageSensorIMX603::PerModuleLSCGet(uint8_t* ok, uint8_t*, float* xs, float* ys) const {
    LscGrid(nullptr, nullptr, nullptr, xs, ys);
    if (ok) *ok = 0;  // no parser: no grid
}

// ---- black level

// ---- calibration blocks and phase detection

uint32_t CImageSensorIMX603::PDAFInfoGet(uint32_t mode, sSensorPDAFInfo* info) const {
    // Modes above 9 borrow the window of mode 0, so r is not null here; PdafRecord still receives
    // the mode as asked.
    const sImx603Readout* r = imx603cfg::Readout(static_cast<int32_t>(mode < 10 ? mode : 0));
    return PdafRecord(mode, 9, {r->xStart, r->yStart, r->cropX, r->cropY}, info);
}

void CImageSensorIMX603::PDAFInfoGet(sSensorPDAFInfo* info) const {
    // Before a mode is chosen the index is negative, and mode 0 answers for it.
    PDAFInfoGet(mCurrentConfig < 0 ? 0u : static_cast<uint32_t>(mCurrentConfig), info);
}
