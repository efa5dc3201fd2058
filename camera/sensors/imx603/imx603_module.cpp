// The IMX603 module's data: the OTP image (or the host's copy of it), the
// module information, the packed defect map decoded into a pixel list and
// its per-mode table for the ISP, lens-shading grids and the black level.
#include <stdlib.h>
#include <string.h>

#include "camera/calibration/fdr_syscfg_manager.h"
#include "camera/calibration/nvm_dual_camera.h"
#include "camera/calibration/nvm_layouts.h"
#include "camera/device/system_configurator.h"
#include "camera/sensors/imx603/image_sensor_imx603.h"
#include "camera/sensors/imx603/imx603_regs.h"
#include "camera/sensors/imx603/imx603_settings.h"
#include "camera/sensors/sensor_capture_slots.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"

using namespace imx603reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX603/CImageSensorIMX603";
constexpr int kErrorLevel = 10, kWarnLevel = 20;
constexpr uint32_t kModuleHeader = 36, kModuleSizeAt = 32;
// One byte at the base counts the leading entries, ten bytes of category counts follow, and the
// bit stream starts right after them at 0x148B.
constexpr uint32_t kDefectBase = 0x1480, kCategoryCounts = 0x1481, kStreamStart = 0x148B;
constexpr uint32_t kColumnOffset = 8, kRowOffset = 28;
constexpr uint32_t kSeparator = 0xFFFFFF;

// How one packed entry is cut up. bits is its whole width; what remains above the type and row
// fields is the column, 13 bits in each row of the table (27 - 2 - 12, for example).
struct sCategory {
    uint8_t bits, rowShift, rowBits, typeBits;
};
// Column field above the row field, the type field at the bottom.
constexpr sCategory kCategories[] = {{25, 0, 12, 0}, {27, 2, 12, 2}, {27, 2, 12, 2}, {26, 1, 12, 1},
                                     {25, 0, 12, 0}, {25, 0, 12, 0}, {25, 0, 12, 0}, {25, 0, 12, 0},
                                     {25, 0, 12, 0}};

// Ascending order of the packed words, which is row first and column second because the row sits
// in the higher bits.
int wordCompare(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// A record starts with column, then row, so comparing element 1 before element 0 gives the same
// row-then-column order as wordCompare().
int recordCompare(const void* a, const void* b) {
    const auto* x = static_cast<const uint16_t*>(a);
    const auto* y = static_cast<const uint16_t*>(b);
    if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
    return x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0;
}

// High byte first; the cast brings the sign back, so FF F0 reads as -16.
int16_t signedWord(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }

}  // namespace

// ---- the NVM image

void CImageSensorIMX603::NVMFromModuleRecord() {
    // The record holds a 32-bit size at byte 32 and the image from byte 36. The size is read with
    // memcpy because the address need not be aligned, and it is capped at kOtpBytes before the
    // copy.
    if (!mModuleDevice) return;
    const auto* m = static_cast<const uint8_t*>(mModuleDevice);
    uint32_t size = 0;
    memcpy(&size, m + kModuleSizeAt, sizeof size);
    mNvmBytes = size < kOtpBytes ? size : kOtpBytes;
    memcpy(mNvm, m + kModuleHeader, mNvmBytes);
}

// Goes by the size in the host's record, not by mNvmBytes. A record with size 0 counts as no
// image, and the sensor's OTP is then read instead.
bool CImageSensorIMX603::ExternalNVMLoaded() const {
    if (!mModuleDevice) return false;
    uint32_t size = 0;
    memcpy(&size, static_cast<const uint8_t*>(mModuleDevice) + kModuleSizeAt, sizeof size);
    return size != 0;
}

void CImageSensorIMX603::NVMParserInit() {
    // The image has to be in mNvm before the header test below. With a host image this call
    // returns at once and the header comes from the host's copy.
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

// Only the block-registry container serves this block; with a fixed-layout image, or none, the
// result is 1 and out is left alone.
uint32_t CImageSensorIMX603::ExtBaseCalDataGet(void* out) {
    return mNvmParser ? mNvmParser->GetExtBaseCalData(static_cast<sExtBaseCalData*>(out)) : 1;
}

uint32_t CImageSensorIMX603::DistCalDataGet(void* out) {
    return mNvmParser ? mNvmParser->GetDistortionCalData(static_cast<sDistortionCalData*>(out)) : 1;
}

// Brings one OTP page into the window at kOtpData. Each data read in the loader has to follow a
// call for its own page.
void CImageSensorIMX603::OtpPage(uint32_t page) {
    WriteByte(kOtpPage, static_cast<uint8_t>(page));
    WriteByte(kOtpControl, 1);
    uint8_t status = 0;
    ReadBytes(kOtpStatus, &status, 1);
}

uint32_t CImageSensorIMX603::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
    // A host image or an earlier complete load counts as success, so callers can ask again without
    // new bus traffic.
    if (ExternalNVMLoaded() || mNvmComplete) return 0;
    // Whole words inside the image only.
    if (offset >= kOtpBytes || length > kOtpBytes - offset || length % 4 != 0 || offset % 4 != 0) {
        if (mDbgLevel >= kErrorLevel)
            CLogger::Error("ERR: ", kSource, 1240, "%s: NVM load %u + %u outside the image\n", Name(), offset, length);
        return 1;
    }
    // The right ECC setting depends on the header, which itself sits in page 0. So page 0 is read
    // with 0x29 first; a header of FE 00 keeps that value and anything else switches to 0x21
    // before the real reads.
    WriteByte(kOtpEcc, 0x29);
    OtpPage(0);
    uint8_t h[4] = {};
    ReadBytes(kOtpData, h, 4);
    const uint8_t ecc = h[0] == 0xFE && h[1] == 0x00 ? 0x29 : 0x21;
    CLogger::Log("NVM Header %02x %02x %02x %02x eccReg = 0x%02x\n", h[0], h[1], h[2], h[3], ecc);
    WriteByte(kOtpEcc, ecc);
    // Whole pages from the start go in one read per page; any other range goes word by word.
    if (offset == 0 && length % kOtpPageBytes == 0) {
        for (uint32_t p = 0; kOtpPageBytes * p < length; ++p) {
            OtpPage(p);
            ReadBytes(kOtpData, mNvm + kOtpPageBytes * p, kOtpPageBytes);
        }
    } else {
        for (uint32_t a = offset; a < offset + length; a += 4) {
            // A page is selected for the first word and again at each page boundary. A load of 8
            // bytes at kOtpPageBytes - 4 takes its first word from the end of page 0 and its
            // second from the start of page 1.
            if (a == offset || a % kOtpPageBytes == 0) OtpPage(a / kOtpPageBytes);
            ReadBytes(static_cast<uint16_t>(kOtpData + a % kOtpPageBytes), mNvm + a, 4);
        }
    }
    // The range check lets this length through only with offset 0, so it means the whole image was
    // covered.
    if (length == kOtpBytes) mNvmComplete = true;
    // mNvmBytes is the length of the filled part counted from byte 0. It grows only when the new
    // range touches or overlaps that part, so a load further on leaves no gap counted as data.
    if (offset <= mNvmBytes && offset + length > mNvmBytes) mNvmBytes = offset + length;
    return 0;
}

// ---- module information

uint32_t CImageSensorIMX603::ModuleInfoGet(sCImageSensorModuleInfo* info) {
    uint8_t sub = 0, rev = 0;
    ReadBytes(kSubRevision, &sub, 1);
    ReadBytes(kRevision, &rev, 1);
    // The revision goes in bits 8 to 15 and the low four bits of the sub-revision at the bottom:
    // 0x41 and 0x23 give 0x4103.
    mModuleInfo.nvmRevision = static_cast<uint32_t>(rev) << 8 | (sub & 0x0F);
    // Either of the top two revision bits selects eTY: 0x40 does, 0x3F gives eTN.
    mVariant = (rev >> 6) ? imx603cfg::eTY : imx603cfg::eTN;
    // Without a parser the project version is unknown: the first table.
    uint32_t count = 0;
    const sSensorConfigEntry* modes = imx603cfg::Modes(false, &count);
    ConfigTableSet(modes, count, imx603cfg::Variant(static_cast<imx603cfg::eVariant>(mVariant)).version);
    mMipiCount = 2;
    uint32_t arg0 = 0;
    // A failed lookup counts as 0, which means the full path. Bit 0x8000 skips the configuration
    // blocks, the NVM fields, the defect map and the output level; the revision and the mode table
    // are set either way.
    if (CEnvironment::instance && CEnvironment::instance->BootArg(0, &arg0) != 0) arg0 = 0;
    if (!(arg0 & 0x8000)) {
        if (CFDRSysCfgManager::ms_fdrSysCfgManager) ParseFdrSysCfgDataBlocks();
        ModuleInfoGetParsedNVM();
        mPixFreqCount = 1;
        LoadDefectTable();
        mQuietMarked = QuietTimeMarked();
        const sConnectivity* c = Connectivity();
        // A missing or zero voltage leaves mHsLevel as it was.
        if (c && c->hsOutputVoltage) mHsLevel = c->hsOutputVoltage;
    }
    if (info) *info = mModuleInfo;
    return 0;
}

uint32_t CImageSensorIMX603::ParseFdrSysCfgDataBlocks() { return ParseFdrSysCfgBlocks(this, kSource, mNvmParser); }

void CImageSensorIMX603::ModuleInfoGetParsedNVM() {
    // Without a layout parser: no colour calibration, AF limits 0 and
    // 2047; the serial text from the image's module serial at 0x24.
    sCImageSensorModuleInfo& m = mModuleInfo;
    // The defaults go in before the parsers run, since a parser overwrites them with what the
    // module holds.
    memset(m.colorCal, 0, sizeof m.colorCal);
    m.afInfinity = 0;
    m.afMacro = 0x7FF;
    m.afAux = 0;
    if (mNvmParser) BlockRegistryModuleInfo();
    if (mOldNvmParser) FixedLayoutModuleInfo();
    char serial[18] = {};
    // Taken straight from the image bytes, so it does not depend on which parser was made, or
    // whether there is one.
    getSensorSerialNumString(serial, sizeof serial, mNvm + kSerialAt);
    memcpy(m.serial, serial, sizeof m.serial);
}

void CImageSensorIMX603::FixedLayoutModuleInfo() {
    const CNVMParserV7& p = *mOldNvmParser;
    sCImageSensorModuleInfo& m = mModuleInfo;
    p.Info();
    p.UpdateModuleBuildInfo(&m);
    m.actuatorPresent = 1, m.lensPresent = 1, m.irFilterPresent = 1;
    m.focusPresent = 1, m.focusId = 0x40, m.ledPresent = 1, m.ledId = 1;
    sOisCalData ois{};
    // The parser works on a copy that starts from the present values, and the copy goes back only
    // on result 0, so a failed read leaves mOis as it was. The two memcpy calls take their sizes
    // from opposite sides: sOisCalData and mOis must stay the same size.
    memcpy(&ois, mOis, sizeof ois);
    const int32_t oisResult = p.GetOISCalData(&ois);
    if (oisResult == 0) memcpy(mOis, &ois, sizeof mOis);
    p.GetAPSCalData(&mAps);
    uint16_t c[4] = {};  // low-CCT B/G, high-CCT B/G, low-CCT R/G, high-CCT R/G
    p.GetABSColorCal(&c[0], &c[1], &c[2], &c[3]);
    uint16_t infinity = 0, macro = 0;
    p.GetAFLimits(&infinity, &macro);
    // Camera build in the high byte, configuration number in the low one: 0x12 and 0x03 give
    // 0x1203.
    m.cameraBuild = static_cast<uint16_t>((p.GetBuildInfoCameraBuild() & 0xFF) << 8 | (p.GetBuildInfoConfigNumber() & 0xFF));
    CLogger::Log("%s: fixed-layout NVM: project %u version %u\n", Name(), p.GetBuildInfoCameraProject(),
                 p.GetBuildInfoProjectVersion());
    ColourAndLimits(c, infinity, macro);
    OisAndApsLines(oisResult, ois);
}

// The stabiliser's stops and the focus actuator's figures as the module
// gave them.
void CImageSensorIMX603::OisAndApsLines(int32_t oisResult, const sOisCalData& ois) const {
    // These are the figures of the local copy; with a nonzero result they were not taken over into
    // mOis.
    CLogger::Log("%s: OIS %d: stops PX %d NX %d PY %d NY %d flags 0x%02x margin %.1f\n", Name(), oisResult, ois.hardStopPX,
                 ois.hardStopNX, ois.hardStopPY, ois.hardStopNY, ois.flags, static_cast<double>(ois.margin));
    CLogger::Log("%s: APS controller %u sensitivity %.4f mA/um %.4f um/mA sag %.3f um offset %.1f\n", Name(),
                 mAps.controllerVersion, static_cast<double>(mAps.vcmSensitivityMaPerUm),
                 static_cast<double>(mAps.vcmSensitivityUmPerMa), static_cast<double>(mAps.vcmSagUm),
                 static_cast<double>(mAps.pflErrorOffset));
}

// The colour ratios (parser order) and AF limits into the record, and
// the build and colour lines.
void CImageSensorIMX603::ColourAndLimits(const uint16_t (&c)[4], uint16_t infinity, uint16_t macro) {
    sCImageSensorModuleInfo& m = mModuleInfo;
    // The parser groups by ratio and the record by light, so the values change places: {10, 20,
    // 30, 40} is stored as {30, 10, 40, 20}.
    const uint16_t colour[4] = {c[2], c[0], c[3], c[1]};  // R/G A, B/G A, R/G D50, B/G D50
    memcpy(m.colorCal[0], colour, sizeof colour);
    m.afInfinity = infinity;
    // A macro limit of 0 is taken as not given and becomes 2047; an infinity limit of 0 is kept.
    m.afMacro = macro ? macro : 0x7FF;
    CLogger::Log("%s: module plant %u actuator %u lens %u IR filter %u driver %u build 0x%04x\n", Name(), m.config1,
                 m.actuatorId, m.lensId, m.irFilterId, m.driverCode, m.cameraBuild);
    CLogger::Log("%s: colour R/G %u %u B/G %u %u, AF infinity %u macro %u\n", Name(), c[2], c[3], c[0], c[1],
                 m.afInfinity, m.afMacro);
}

// The block-registry container's module: its build fields, OIS and APS
// records, colour and AF limits, and whether its shading table holds.
void CImageSensorIMX603::BlockRegistryModuleInfo() {
    CNVMParserDualCamera& p = *mNvmParser;
    p.UpdateModuleBuildInfo(&mModuleInfo);
    sOisCalData ois{};
    // Same rule as for the fixed layout: mOis changes only when the parser reports 0.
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
    // 1140 bytes, the size of the 19 by 15 grid, the largest that LscGrid() describes. A larger
    // grid there needs a larger buffer here. The table is read only to learn whether it is valid
    // and is then thrown away.
    constexpr size_t kLargestGrid = 4 * 19 * 15;
    uint8_t* table = new uint8_t[kLargestGrid];
    const bool valid = p.GetLSC(table, kLargestGrid);
    delete[] table;
    uint8_t revision = 0;
    // A nonzero return means there is no revision, which the log line shows as -1.
    const uint32_t noRevision = p.GetLSCRevision(&revision);
    CLogger::Log("%s: shading table %s, revision %d\n", Name(), valid ? "valid" : "invalid",
                 noRevision ? -1 : revision);
}

// The block-registry container goes first, then the fixed-layout parser. Both outputs are optional
// and are written even when the result is false, so one may be null while the other is not; true
// means both maps exist.
bool CImageSensorIMX603::PDAFNvmGet(const uint8_t** gainMap, const uint8_t** crosstalk) const {
    const uint8_t* g = mNvmParser ? mNvmParser->GetFocusPixelGainMap()
                                  : mOldNvmParser ? mOldNvmParser->GetFocusPixelGainMap() : nullptr;
    const uint8_t* x = mNvmParser ? mNvmParser->GetFocusPixelXtalk()
                                  : mOldNvmParser ? mOldNvmParser->GetFocusPixelXtalk() : nullptr;
    if (gainMap) *gainMap = g;
    if (crosstalk) *crosstalk = x;
    return g && x;
}

// ---- the defect map

void CImageSensorIMX603::AddEntry(uint32_t category, uint32_t entry) {
    // Category 9 has no row of its own and uses row 4. LoadDefectTable() picks the entry width by
    // position in the stream, while this goes by id; the two agree for ids 7 to 9 because rows 4
    // to 8 are equal, so a change to one of those rows has to keep both in step.
    const sCategory& k = kCategories[category < 9 ? category : 4];
    const uint32_t type = entry & ((1u << k.typeBits) - 1);
    // The fields carry fixed offsets. In category 1, column field 108, row field 128 and type 3
    // give row 100, column 100. Fields below the offsets give negative positions.
    const int32_t r = static_cast<int32_t>((entry >> k.rowShift) & 0xFFF) - static_cast<int32_t>(kRowOffset);
    const int32_t c = static_cast<int32_t>(entry >> (k.rowShift + k.rowBits)) - static_cast<int32_t>(kColumnOffset);
    mDefects.Add(r, c);
    switch (category) {
        case 0:
            // A vertical run of four pixels, from r to r + 3.
            for (int32_t d = 1; d < 4; ++d) mDefects.Add(r + d, c);
            break;
        case 1:
        case 2: {
            // A pair of pixels 2 apart in category 1 and 4 apart in category 2. The type gives the
            // second one's direction: right, down right, down, down left. Type 3 at (100, 100) in
            // category 1 adds (102, 98).
            const int32_t s = category == 1 ? 2 : 4;
            const int32_t dr[4] = {0, s, s, s}, dc[4] = {s, s, 0, -s};
            mDefects.Add(r + dr[type], c + dc[type]);
            break;
        }
        // Also a pair, 6 apart: type 1 puts the second pixel in the same row, type 0 in the same
        // column.
        case 3: mDefects.Add(type ? r : r + 6, type ? c + 6 : c); break;
        default: break;
    }
}

// Decodes the map from mNvm into mDefects. The list is emptied first, so a repeated call replaces
// it, and an image too short for the counts leaves it empty.
void CImageSensorIMX603::LoadDefectTable() {
    mDefects.Clear();
    // The map is the module data's: an image that ends before its counts
    // has none, and its entries end with the image.
    if (mNvmBytes < kCategoryCounts + 10) return;
    sNvmBits bits{mNvm, mNvmBytes};
    const uint32_t n = mNvm[kDefectBase];
    // Ten bytes make nine counts, as the sixth is two bytes wide, high byte first: 01 2C means
    // 300.
    const uint32_t counts[9] = {mNvm[kCategoryCounts], mNvm[kCategoryCounts + 1], mNvm[kCategoryCounts + 2],
                                mNvm[kCategoryCounts + 3], mNvm[kCategoryCounts + 4],
                                static_cast<uint32_t>(mNvm[kCategoryCounts + 5] << 8 | mNvm[kCategoryCounts + 6]),
                                mNvm[kCategoryCounts + 7], mNvm[kCategoryCounts + 8], mNvm[kCategoryCounts + 9]};
    // Stream position to category id; there is no id 6, so the last three positions are 7, 8 and
    // 9.
    static constexpr uint32_t kCategoryIds[9] = {0, 1, 2, 3, 4, 5, 7, 8, 9};
    // The n leading entries of 25 bits are skipped, rounded up to whole bytes: n = 3 is 75 bits,
    // so 10 bytes, and reading starts at 0x1495.
    bits.Seek(kStreamStart + (n * 25 + 7) / 8);
    // The map is the module's: it ends at the image's end and the list's 600.
    for (uint32_t k = 0; k < 9 && !bits.overrun && !mDefects.full; ++k) {
        // Entries follow each other bit by bit within a category, but each category begins at an
        // aligned position.
        bits.Align();
        for (uint32_t e = 0; e < counts[k] && !bits.overrun && !mDefects.full; ++e) {
            const uint32_t entry = bits.Read(kCategories[k].bits);
            // The overrun shows only after the read, so it is tested again here to keep a cut-off
            // entry out of the list.
            if (!bits.overrun) AddEntry(kCategoryIds[k], entry);
        }
    }
    if (bits.overrun || mDefects.full)
        CLogger::Log("%s: defect map cut at %u pixels%s\n", Name(), mDefects.count,
                     bits.overrun ? ": it runs past the image" : "");
    mDefects.Sort();
}

// Carries the sensor-wide defect list into one mode's output: window start, binning, crop, then
// removal of duplicates. The caller may ask for the packed words (info), for records, or with
// neither just for the number of pixels. When both are given, count is the number of words. The
// records buffer needs room for up to mDefects.count entries.
uint32_t CImageSensorIMX603::StaticDefectTableGet(uint32_t mode, sImx603DefectTable* info, uint32_t* count,
                                                  uint16_t (*records)[5]) {
    if (count) *count = 0;
    if (info) *info = {};
    const sImx603Readout* w = imx603cfg::Readout(static_cast<int32_t>(mode));
    const sCImageSensorConfig* m = ConfigAt(static_cast<int32_t>(mode));
    if (!count || !w || !m) return 1;  // modes 0-9 only
    uint32_t words = 0, made = 0, inWindow = 0;
    for (uint32_t i = 0; i < mDefects.count; ++i) {
        int32_t r = mDefects.at[i].row - w->yStart, c = mDefects.at[i].column - w->xStart;
        // Has to come before the binning step, whose division rounds towards zero: row -2 would
        // turn into row 0 and land inside the picture.
        if (r < 0 || c < 0) continue;
        // Binning joins rows two apart and keeps odd and even rows separate: 4 and 6 both become
        // 2, 5 and 7 both become 3.
        if (m->binV) r = 2 * (r / 4) + r % 2;
        if (m->binH) c = 2 * (c / 4) + c % 2;
        // The crop is counted in output pixels, so it comes off after binning.
        r -= w->cropY;
        c -= w->cropX;
        if (r < 0 || c < 0 || r >= m->height || c >= m->width) continue;
        // Row in the upper 13 bits, column in the lower 13: row 10, column 20 gives 0x14014.
        const uint32_t word = (static_cast<uint32_t>(r) & 0x1FFF) << 13 | (static_cast<uint32_t>(c) & 0x1FFF);
        bool seen = false;
        // Binning can fold several defects onto one output pixel, and the patterns from AddEntry()
        // can overlap, so each position is kept once. mWindowWords is a member used as scratch
        // space, so each call overwrites the one before.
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
            // Only 24 bits go out, which drops the row bits from 2048 up. One separator marks
            // where those rows begin: row 2050, column 5 is 0x1004005 and goes out as 0x004005
            // after it. words == i holds only until the separator is in, so it is written once,
            // and the sort above is what makes a single mark enough.
            if (words == i && (mWindowWords[i] >> 24) != 0) dpc[words++] = kSeparator;
            dpc[words++] = mWindowWords[i] & 0xFFFFFF;
        }
        *info = {dpc, words * 4, words};
    }
    *count = info ? words : records ? made : inWindow;
    return 0;
}

// ---- lens shading

namespace {
// Grid positions between 0 and 1 in rising order. The array lengths must match the cx and cy that
// LscGrid() sets, since it copies by those counts.
constexpr float kX1[15] = {0.01f, 0.04f, 0.12f, 0.2f, 0.28f, 0.36f, 0.43f, 0.5f, 0.57f, 0.64f, 0.72f, 0.8f, 0.88f,
                           0.96f, 0.99f};
constexpr float kY1[11] = {0.01f, 0.05f, 0.17f, 0.28f, 0.4f, 0.5f, 0.6f, 0.72f, 0.83f, 0.95f, 0.99f};
constexpr float kX2[17] = {0.01f, 0.03f, 0.05f, 0.1f, 0.18f, 0.26f, 0.34f, 0.42f, 0.5f, 0.58f, 0.66f, 0.74f,
                           0.82f, 0.9f, 0.95f, 0.97f, 0.99f};
constexpr float kY2[13] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.5f, 0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};
constexpr float kX3[19] = {0.01f, 0.025f, 0.05f, 0.08f, 0.12f, 0.18f, 0.26f, 0.34f, 0.42f, 0.5f, 0.58f, 0.66f,
                           0.74f, 0.82f, 0.88f, 0.92f, 0.95f, 0.975f, 0.99f};
constexpr float kY3[15] = {0.01f, 0.03f, 0.06f, 0.1f, 0.14f, 0.26f, 0.38f, 0.5f,
                           0.62f, 0.74f, 0.86f, 0.9f, 0.94f, 0.97f, 0.99f};
}  // namespace

// Gives the shading grid for the module's revision. Each size output is optional, while the axes
// are written only when both are asked for and need room for up to 19 and 15 floats. An
// unsupported revision returns false and touches no output.
bool CImageSensorIMX603::LscGrid(uint8_t* nx, uint8_t* ny, uint16_t* bytes, float* xs, float* ys) const {
    // Read as signed, so 0xFF becomes -1 and falls under the first grid.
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
        if (mDbgLevel >= kErrorLevel) CLogger::Log("unsupported LSC version 0x%x\n", static_cast<unsigned>(rev));
        return false;
    }
    if (nx) *nx = cx;
    if (ny) *ny = cy;
    // Four bytes per grid point: 15 by 11 gives 660, 17 by 13 gives 884, 19 by 15 gives 1140.
    if (bytes) *bytes = static_cast<uint16_t>(cx * cy * 4);
    if (xs && ys) {
        memcpy(xs, x, cx * sizeof(float));
        memcpy(ys, y, cy * sizeof(float));
        // Revision 6 shares the grid of revision 3 except for the outermost columns, which are
        // changed in the caller's copy because the table is shared.
        if (rev == 6) {
            xs[0] = 0.016f;
            xs[cx - 1] = 0.984f;
        }
    }
    return true;
}

void CImageSensorIMX603::PerModuleLSCInfoGet(uint8_t* nx, uint8_t* ny, uint16_t* bytes) const {
    // The result is dropped, and with an unsupported revision the outputs keep what the caller had
    // in them.
    LscGrid(nx, ny, bytes, nullptr, nullptr);
}

void CImageSensorIMX603::PerModuleLSCGet(uint8_t* ok, uint8_t*, float* xs, float* ys) const {
    LscGrid(nullptr, nullptr, nullptr, xs, ys);
    if (ok) *ok = 0;  // no parser: no grid
}

// ---- black level

void CImageSensorIMX603::ClampBlack(int* v, const char* what) const {
    // The limits themselves are allowed; -300 becomes -64. The clamp is applied at any log level,
    // only the message depends on it.
    for (int i = 0; i < 5; ++i) {
        if (v[i] >= -64 && v[i] <= 64) continue;
        if (mDbgLevel >= kWarnLevel) CLogger::Log("BlkAvg %s data clamped to +/-64 (color=%d read=%d)\n", what, i, v[i]);
        v[i] = v[i] < 0 ? -64 : 64;
    }
}

// Fills five values: the colours in 0 to 3 and the total in 4. A part that is not asked for, or
// whose read fails, becomes 0, so out is fully set on return.
void CImageSensorIMX603::ReadBlackFrom(uint16_t totalReg, uint16_t coloursReg, int* out, bool total, bool colours,
                                       const char* what) {
    uint8_t b[8] = {};
    out[4] = total && ReadBytes(totalReg, b, 2) == 0 ? signedWord(b) : 0;
    if (colours && ReadBytes(coloursReg, b, 8) == 0) {
        // The registers hold each pair in the opposite order to the array, hence 1, 0, 3, 2.
        out[1] = signedWord(b);
        out[0] = signedWord(b + 2);
        out[3] = signedWord(b + 4);
        out[2] = signedWord(b + 6);
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
    ClampBlack(out, what);
}

void CImageSensorIMX603::ReadEVMBlackLevel(int* out, bool total, bool colours) {
    // The EVM values follow the EV0 ones: one 2-byte word further for the total, four words
    // further for the colours.
    if (out) ReadBlackFrom(kBlackTotal + 2, kBlackColours + 8, out, total, colours, "EVM");
}

void CImageSensorIMX603::ReadBlackLevel(int* ev0, int* second, bool total, bool colours, bool secondSet) {
    if (ev0) ReadBlackFrom(kBlackTotal, kBlackColours, ev0, total, colours, "EV0");
    if (!second) return;
    // Cleared before secondSet is looked at, so a caller who passes the array gets zeros when the
    // set is not read or a read fails.
    memset(second, 0, 5 * sizeof(int));
    if (!secondSet) return;
    uint8_t t[3] = {}, c[12] = {};
    auto value = [](const uint8_t* p) {
        const uint32_t w = static_cast<uint32_t>(p[1] << 8 | p[2]);
        // Three bytes per value: a nonzero first byte means negative and fills the upper half. 01
        // FF F0 gives -16, 00 01 00 gives 256.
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
void CImageSensorIMX603::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    int ev0[5] = {}, two[5] = {};
    // The cast is needed because the reading overload is not const; it holds only while the driver
    // object itself is not declared const.
    const_cast<CImageSensorIMX603*>(this)->ReadBlackLevel(ev0, two, true, true, true);
    BlackLevelWords(ev0, first);
    BlackLevelWords(two, second);
}

void CImageSensorIMX603::ReadEVMBlackLevel(uint32_t* levels) const {
    int out[5] = {};
    const_cast<CImageSensorIMX603*>(this)->ReadEVMBlackLevel(out, true, true);
    BlackLevelWords(out, levels);
}

// ---- calibration blocks and phase detection

uint32_t CImageSensorIMX603::OisCalDataGet(void* out) {
    // out must have room for sizeof mOis. Result 0 means only that the copy was made, not that a
    // module supplied the values.
    if (!out) return 1;
    memcpy(out, mOis, sizeof mOis);
    return 0;
}

uint32_t CImageSensorIMX603::ApsCalDataGet(void* out) {
    if (!out) {
        CLogger::Log("ApsCalDataGet() failed %s !!!!\n", Name());
        return 1;
    }
    memcpy(out, &mAps, sizeof mAps);
    return 0;
}

// Clears info first, so it is empty on each early return. A mode above 9 gives 1; a null info or a
// mode without a configuration gives 0.
uint32_t CImageSensorIMX603::PDAFInfoGet(uint32_t mode, sSensorPDAFInfo* info) const {
    if (info) *info = {};
    if (mode > 9) return 1;
    const sCImageSensorConfig* m = ConfigAt(static_cast<int32_t>(mode));
    if (!info || !m) return 0;
    // The structure is filled as PDAF::Sensor and copied over as raw bytes, so the two types have
    // to match in layout as well as in size.
    static_assert(sizeof(sSensorPDAFInfo) == sizeof(PDAF::Sensor));
    const int32_t binX = m->binH + 1, binY = m->binV + 1;
    // The window is given in unbinned pixels: an output 2016 wide with binH 1 becomes 4032. The
    // unit pointer leads into this driver, so info must not outlive it.
    const PDAF::Sensor s = {mPdafDescr, mPdafDescr ? &mPdafUnit : nullptr, {0, 0, m->width * binX, m->height * binY},
                            binX, binY};
    memcpy(info, &s, sizeof s);
    return 0;
}

void CImageSensorIMX603::PDAFInfoGet(sSensorPDAFInfo* info) const {
    // Before a configuration is chosen the index is negative, and mode 0 stands in.
    PDAFInfoGet(mCurrentConfig < 0 ? 0u : static_cast<uint32_t>(mCurrentConfig), info);
}
