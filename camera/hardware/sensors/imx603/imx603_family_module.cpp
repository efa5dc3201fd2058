// The module data the IMX603 and the IMX613 read alike: the image from the
// module record or the OTP's pages, the block-registry container's OIS,
// APS, colour and AF records, and the black levels.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/nvm_layouts.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx603/imx603_family.h"
#include "camera/hardware/sensors/imx603/imx603_regs.h"
#include "camera/hardware/sensors/module_recal.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"

using namespace imx603reg::family;

namespace {
// Gathers the module's calibration and hands it on in the forms the driver's callers need. The
// image mNvm is filled from the module record or from the OTP, with mNvmBytes telling how much of
// it counts as loaded. The parser's answers go into mModuleInfo, mOis and mAps, which the getters
// copy out later, so the getters give parsed data only once the module info has been built.
// PdafUnitDecode likewise has to run before PdafRecord can hand out a filled unit. Black levels
// are read live from the sensor, and the defect table is built on request from a list.
constexpr uint32_t kModuleHeader = 36, kModuleSizeAt = 32;

// Big-endian signed 16-bit value: the bytes FF F0 give -16.
int16_t signedWord(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }

}  // namespace

// The record holds a 32-bit image size at byte 32 and the image from byte 36. The size is capped
// at mOtpBytes, so a larger record is cut off. With no record the image stays as it was.
void CImageSensorIMX603Family::NVMFromModuleRecord() {
    if (!mModuleDevice) return;
    const auto* m = static_cast<const uint8_t*>(mModuleDevice);
    uint32_t size = 0;
    // Copied bytewise, so the record need not be aligned for a 32-bit read.
    memcpy(&size, m + kModuleSizeAt, sizeof size);
    mNvmBytes = size < mOtpBytes ? size : mOtpBytes;
    memcpy(mNvm, m + kModuleHeader, mNvmBytes);
}

// A record with a size of zero counts as absent, which lets NVMDataLoadFromSensor read the OTP
// instead.
bool CImageSensorIMX603Family::ExternalNVMLoaded() const {
    if (!mModuleDevice) return false;
    uint32_t size = 0;
    memcpy(&size, static_cast<const uint8_t*>(mModuleDevice) + kModuleSizeAt, sizeof size);
    return size != 0;
}

// Returns 1 without a parser. The untyped out must point to an sExtBaseCalData.
uint32_t CImageSensorIMX603Family::ExtBaseCalDataGet(void* out) {
    return mNvmParser ? mNvmParser->GetExtBaseCalData(static_cast<sExtBaseCalData*>(out)) : 1;
}

// Works as the base calibration getter does, but out must point to an sDistortionCalData.
uint32_t CImageSensorIMX603Family::DistCalDataGet(void* out) {
    return mNvmParser ? mNvmParser->GetDistortionCalData(static_cast<sDistortionCalData*>(out)) : 1;
}

const CNVMParserBase* CImageSensorIMX603Family::ModuleParser() const { return mNvmParser; }

// Packs the record as revision in bytes 0 to 3, check word in 4 to 7 and coefficients from byte 8.
// It is cleared first, so whatever lies past the coefficients reads as zero.
uint32_t CImageSensorIMX603Family::FPDCGet(sSensorFPDC* record) const {
    const CNVMParserBase* parser = ModuleParser();
    if (!record || !parser) return 1;
    uint32_t revision = 0, check = 0;
    uCIspFPDCCoeff coeffs{};
    parser->GetFPDCCoeffs(&revision, &coeffs, &check);
    *record = {};
    memcpy(record->bytes, &revision, sizeof revision);
    memcpy(record->bytes + 4, &check, sizeof check);
    memcpy(record->bytes + 8, coeffs.bytes, sizeof coeffs.bytes);
    return 0;
}

// Only the low byte is kept, and a module without a parser gives 0.
uint32_t CImageSensorIMX603Family::GetProjectID() const {
    const CNVMParserBase* parser = ModuleParser();
    return parser ? parser->GetBuildInfoCameraProject() & 0xFF : 0;
}

uint32_t CImageSensorIMX603Family::GetProjectVer() const {
    const CNVMParserBase* parser = ModuleParser();
    return parser ? parser->GetBuildInfoProjectVersion() & 0xFF : 0;
}

// Grid cells times focus pixels per cell, multiplied in 64 bits and then cut to 32; 0 without a
// descriptor.
uint32_t CImageSensorIMX603Family::FocusPixelMaxCountGet() const {
    if (!mPdafDescr) return 0;
    return static_cast<uint32_t>(mPdafDescr->getFocusGridCellCountMax(false) *
                                 static_cast<uint64_t>(mPdafDescr->focusPixelsPerCell));
}

// Selects a page, starts the access and reads the status once, in that order. The status value is
// not examined. After this the page's bytes are read from kOtpData.
void CImageSensorIMX603Family::OtpPage(uint32_t page) {
    WriteByte(kOtpPage, static_cast<uint8_t>(page));
    WriteByte(kOtpControl, 1);
    uint8_t status = 0;
    ReadBytes(kOtpStatus, &status, 1);
}

// Returns 0 when the data is loaded or needs no loading, 1 for a bad range. The range check
// compares length with the room left after offset, so a huge length cannot wrap the sum; that
// works because offset is tested against mOtpBytes first.
uint32_t CImageSensorIMX603Family::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
    // An image from the module record has priority and is not overwritten by the OTP; a complete
    // image is not read twice.
    if (ExternalNVMLoaded() || mNvmComplete) return 0;
    // Whole words inside the image only.
    if (offset >= mOtpBytes || length > mOtpBytes - offset || length % 4 != 0 || offset % 4 != 0) {
        if (mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", Source(), 1240, "%s: NVM load %u + %u outside the image\n", Name(), offset, length);
        return 1;
    }
    // The header on page 0 is read with 0x29 in this register, and its first two bytes then decide
    // the setting for the real read: FE 00 keeps 0x29, anything else switches to 0x21. The
    // register must be set before the pages below are fetched.
    WriteByte(kOtpEcc, 0x29);
    OtpPage(0);
    uint8_t h[4] = {};
    ReadBytes(kOtpData, h, 4);
    const uint8_t ecc = h[0] == 0xFE && h[1] == 0x00 ? 0x29 : 0x21;
    CLogger::Log("NVM Header %02x %02x %02x %02x eccReg = 0x%02x\n", h[0], h[1], h[2], h[3], ecc);
    WriteByte(kOtpEcc, ecc);
    // Whole pages from the start are read in one block each; any other range goes word by word.
    if (offset == 0 && length % kOtpPageBytes == 0) {
        for (uint32_t p = 0; kOtpPageBytes * p < length; ++p) {
            OtpPage(p);
            ReadBytes(kOtpData, mNvm + kOtpPageBytes * p, kOtpPageBytes);
        }
    } else {
        for (uint32_t a = offset; a < offset + length; a += 4) {
            // A page is selected for the first word and again at each page border. With 64-byte
            // pages, say, a load of 8 bytes at 60 would select page 0 for address 60 and page 1
            // for address 64.
            if (a == offset || a % kOtpPageBytes == 0) OtpPage(a / kOtpPageBytes);
            ReadBytes(static_cast<uint16_t>(kOtpData + a % kOtpPageBytes), mNvm + a, 4);
        }
    }
    // Only a single load of the full image sets this. Loading it in pieces does not, so later
    // calls read the sensor again.
    if (length == mOtpBytes) mNvmComplete = true;
    // The loaded length grows only if the new piece touches or overlaps what is there. With 64
    // bytes loaded, a piece from 32 to 96 raises it to 96, while one starting at 128 is stored but
    // not counted.
    if (offset <= mNvmBytes && offset + length > mNvmBytes) mNvmBytes = offset + length;
    return 0;
}

// The stabiliser's stops and the focus actuator's figures as the module
// gave them.
void CImageSensorIMX603Family::OisAndApsLines(int32_t oisResult, const sOisCalData& ois) const {
    CLogger::Log("%s: OIS %d: stops PX %d NX %d PY %d NY %d flags 0x%02x margin %.1f\n", Name(), oisResult,
                 ois.hardStopPX, ois.hardStopNX, ois.hardStopPY, ois.hardStopNY, ois.flags,
                 static_cast<double>(ois.margin));
    CLogger::Log("%s: APS controller %u sensitivity %.4f mA/um %.4f um/mA sag %.3f um offset %.1f\n", Name(),
                 mAps.controllerVersion, static_cast<double>(mAps.vcmSensitivityMaPerUm),
                 static_cast<double>(mAps.vcmSensitivityUmPerMa), static_cast<double>(mAps.vcmSagUm),
                 static_cast<double>(mAps.pflErrorOffset));
}

// The colour ratios (parser order) and AF limits into the record, and
// the build and colour lines.
void CImageSensorIMX603Family::ColourAndLimits(const uint16_t (&c)[4], uint16_t infinity, uint16_t macro) {
    sCImageSensorModuleInfo& m = mModuleInfo;
    const uint16_t colour[4] = {c[2], c[0], c[3], c[1]};  // R/G A, B/G A, R/G D50, B/G D50
    // Copies all four ratios in one go, from the start of the first row on.
    memcpy(m.colorCal[0], colour, sizeof colour);
    m.afInfinity = infinity;
    // A macro limit of 0 means the module gave none, and 0x7FF stands in; the infinity limit is
    // taken as it comes, even when 0.
    m.afMacro = macro ? macro : 0x7FF;
    CLogger::Log("%s: module plant %u actuator %u lens %u IR filter %u driver %u build 0x%04x\n", Name(), m.config1,
                 m.actuatorId, m.lensId, m.irFilterId, m.driverCode, m.cameraBuild);
    CLogger::Log("%s: colour R/G %u %u B/G %u %u, AF infinity %u macro %u\n", Name(), c[2], c[3], c[0], c[1],
                 m.afInfinity, m.afMacro);
}

// The block-registry container's module: its build fields, OIS and APS
// records, colour and AF limits, and whether its shading table holds.
void CImageSensorIMX603Family::BlockRegistryModuleInfo() {
    // The parser is used without a test, so mNvmParser must be set before this runs.
    CNVMParserDualCamera& p = *mNvmParser;
    p.UpdateModuleBuildInfo(&mModuleInfo);
    sOisCalData ois{};
    // The parser works on a copy of the current record, which goes back into mOis only on success.
    // After a failure mOis keeps its earlier contents.
    memcpy(&ois, mOis, sizeof ois);
    const int32_t oisResult = static_cast<int32_t>(p.GetOISCalData(&ois));
    if (oisResult == 0) memcpy(mOis, &ois, sizeof mOis);
    p.GetAPSCalData(&mAps, 0);
    uint16_t c[4] = {}, infinity = 0, macro = 0;
    p.GetABSColorCal(&c[0], &c[1], &c[2], &c[3]);
    ModuleColourReCalCopy(p, mModuleInfo);
    p.GetAFLimits(&infinity, &macro);
    // Camera build in the high byte, configuration number in the low one: 0x12 and 0x03 give
    // 0x1203. It has to be set before ColourAndLimits, which logs it.
    mModuleInfo.cameraBuild =
        static_cast<uint16_t>((p.GetBuildInfoCameraBuild() & 0xFF) << 8 | (p.GetBuildInfoConfigNumber() & 0xFF));
    CLogger::Log("%s: block-registry NVM: project 0x%02x version %u\n", Name(), p.GetBuildInfoCameraProject(),
                 p.GetBuildInfoProjectVersion());
    ColourAndLimits(c, infinity, macro);
    OisAndApsLines(oisResult, ois);
    // Scratch space of 1140 bytes. The table is fetched only to learn whether it is valid and is
    // freed right after; the outcome goes to the log alone.
    constexpr size_t kLargestGrid = 4 * 19 * 15;
    uint8_t* table = new uint8_t[kLargestGrid];
    const bool valid = p.GetLSC(table, kLargestGrid);
    delete[] table;
    uint8_t revision = 0;
    // A nonzero return means there is no revision, which the log shows as -1.
    const uint32_t noRevision = p.GetLSCRevision(&revision);
    CLogger::Log("%s: shading table %s, revision %d\n", Name(), valid ? "valid" : "invalid",
                 noRevision ? -1 : revision);
}

// The presence flags and fixed ids are set only for a parsed module, but the serial and the build
// date are filled in either way.
void CImageSensorIMX603Family::IdentityFields(bool parsed, const char (&serial)[18]) {
    sCImageSensorModuleInfo& m = mModuleInfo;
    if (parsed) {
        m.actuatorPresent = 1, m.lensPresent = 1, m.irFilterPresent = 1;
        m.focusPresent = 1, m.focusId = 0x40, m.ledPresent = 1, m.ledId = 1;
    }
    // Makes sure at compile time that the raw serial's bytes lie inside the image buffer.
    static_assert(sizeof mNvm >= kRawSerialAt + sizeof m.sensorSerial);
    memcpy(m.sensorSerial, mNvm + kRawSerialAt, sizeof m.sensorSerial);
    m.sensorSerialSet = 1;
    // The low four bits of an ASCII digit are its value. With 5, 3, 2, 4 in positions 3 to 6, the
    // year becomes 5, the week 32 and the day 4.
    m.year = serial[3] & 0x0F;
    m.month = static_cast<uint16_t>((serial[4] & 0x0F) * 10 + (serial[5] & 0x0F));  // the build week
    m.day = serial[6] & 0x0F;
}

// Works on five values, four colours and the total at index 4. Values from -64 to 64 pass
// unchanged, and the line is logged before the change so that it shows the value read: -200 is
// logged and becomes -64.
void CImageSensorIMX603Family::ClampBlack(int* v, const char* what) const {
    for (int i = 0; i < 5; ++i) {
        if (v[i] >= -64 && v[i] <= 64) continue;
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Log("BlkAvg %s data clamped to +/-64 (color=%d read=%d)\n", what, i, v[i]);
        v[i] = v[i] < 0 ? -64 : 64;
    }
}

// A value that is not requested, or whose read fails, becomes 0. The buffer serves both reads, so
// the total is decoded before the colours overwrite it.
void CImageSensorIMX603Family::ReadBlackFrom(uint16_t totalReg, uint16_t coloursReg, int* out, bool total, bool colours,
                                             const char* what) {
    uint8_t b[8] = {};
    out[4] = total && ReadBytes(totalReg, b, 2) == 0 ? signedWord(b) : 0;
    if (colours && ReadBytes(coloursReg, b, 8) == 0) {
        // The sensor delivers the colours in the order 1, 0, 3, 2 of the output's indices.
        out[1] = signedWord(b);
        out[0] = signedWord(b + 2);
        out[3] = signedWord(b + 4);
        out[2] = signedWord(b + 6);
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
    ClampBlack(out, what);
}

void CImageSensorIMX603Family::ReadEVMBlackLevel(int* out, bool total, bool colours) {
    // These registers lie directly behind the EV0 ones: 2 bytes on for the total, 8 bytes on for
    // the four colours.
    if (out) ReadBlackFrom(kBlackTotal + 2, kBlackColours + 8, out, total, colours, "EVM");
}

// Either output may be null and is then skipped. The second set is cleared first, so it reads as
// zeros when it is absent or its read fails. Both arrays need room for five values.
void CImageSensorIMX603Family::ReadBlackLevel(int* ev0, int* second, bool total, bool colours, bool secondSet) {
    if (ev0) ReadBlackFrom(kBlackTotal, kBlackColours, ev0, total, colours, "EV0");
    if (!second) return;
    memset(second, 0, 5 * sizeof(int));
    if (!secondSet) return;
    uint8_t t[3] = {}, c[12] = {};
    // Three bytes per value: a sign byte, then 16 bits, high byte first. A nonzero sign byte fills
    // the upper half with ones, so 01 FF F0 gives -16 and 00 00 20 gives 32.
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
void CImageSensorIMX603Family::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    int ev0[5] = {}, two[5] = {};
    const_cast<CImageSensorIMX603Family*>(this)->ReadBlackLevel(ev0, two, true, true, true);
    BlackLevelWords(ev0, first);
    BlackLevelWords(two, second);
}

void CImageSensorIMX603Family::ReadEVMBlackLevel(uint32_t* levels) const {
    int out[5] = {};
    const_cast<CImageSensorIMX603Family*>(this)->ReadEVMBlackLevel(out, true, true);
    BlackLevelWords(out, levels);
}

// Copies the whole stored record, so out needs room for sizeof mOis bytes.
uint32_t CImageSensorIMX603Family::OisCalDataGet(void* out) {
    if (!out) return 1;
    memcpy(out, mOis, sizeof mOis);
    return 0;
}

// Here out must hold the full size of mAps.
uint32_t CImageSensorIMX603Family::ApsCalDataGet(void* out) {
    if (!out) {
        CLogger::Log("ApsCalDataGet() failed %s !!!!\n", Name());
        return 1;
    }
    memcpy(out, &mAps, sizeof mAps);
    return 0;
}

// ---- phase detection

void CImageSensorIMX603Family::PdafUnitDecode() {
    // Clears the earlier unit and flag first, so a decode that stops early does not leave old
    // calibration marked as valid. The flag turns true only after a successful decode.
    memset(&mPdafUnit, 0, sizeof mPdafUnit);
    mPdafCalibrated = false;
    if (!mPdafDescr) return;
    const uint8_t* g = mNvmParser ? mNvmParser->GetFocusPixelGainMap() : nullptr;
    const uint8_t* x = mNvmParser ? mNvmParser->GetFocusPixelXtalk() : nullptr;
    // Bounds the image to what is loaded and never beyond the buffer.
    const size_t size = mNvmBytes < sizeof mNvm ? mNvmBytes : sizeof mNvm;
    // Bytes from a section's start to the end of the loaded image, which limits how far the
    // decoder may read. With 1000 bytes loaded, a section at 900 has 100 left; a null pointer or
    // one outside the image has 0.
    auto left = [&](const uint8_t* p) {
        return p && p >= mNvm && p < mNvm + size ? static_cast<unsigned>(mNvm + size - p) : 0u;
    };
    if (!PDAF::SensorUnit::Decode(*mPdafDescr, g, left(g), x, left(x), mPdafUnit)) {
        CLogger::Print("%s: PDAF calibration: %s, phase detection runs uncalibrated\n", Name(),
                       g && x ? "sections shorter than their layout" : "no gain and crosstalk sections");
        return;
    }
    mPdafCalibrated = true;
    CLogger::Print("%s: PDAF calibration unit decoded: gain H0 %d H1 %d at the centre\n", Name(),
                   mPdafUnit.nvm.gain[PDAF::H0][8][8], mPdafUnit.nvm.gain[PDAF::H1][8][8]);
}

// Returns 1 only for a mode above lastMode. A missing info or configuration gives 0, with info
// cleared if there is one.
uint32_t CImageSensorIMX603Family::PdafRecord(uint32_t mode, uint32_t lastMode, const uint16_t (&origin)[4],
                                              sSensorPDAFInfo* info) const {
    if (info) *info = {};
    if (mode > lastMode) return 1;
    const sCImageSensorConfig* m = ConfigAt(static_cast<int32_t>(mode));
    if (!info || !m) return 0;
    static_assert(sizeof(sSensorPDAFInfo) == sizeof(PDAF::Sensor));
    // The configuration stores the binning factor less one, so 0 means unbinned and 1 means two by
    // two.
    const int32_t binX = m->binH + 1, binY = m->binV + 1;
    // Scales the output height back to sensor rows, and halves it for a mode where SifrConfig
    // holds: 1000 rows binned by two give 2000, or 1000 in such a mode.
    const int32_t height = SifrConfig(static_cast<int32_t>(mode)) ? m->height * binY / 2 : m->height * binY;
    // The origin is a base in sensor pixels plus an offset in binned ones: base 8 and offset 100
    // at a factor of 2 start at 208. The record points at the driver's descriptor and unit, so it
    // must not outlive the driver.
    const PDAF::Sensor s = {mPdafDescr,
                            mPdafDescr ? &mPdafUnit : nullptr,
                            {origin[0] + binX * origin[2], origin[1] + binY * origin[3], m->width * binX, height},
                            binX,
                            binY};
    memcpy(info, &s, sizeof s);
    return 0;
}

// ---- a mode's packed defect table and correction records from the list

namespace {

// Stands in the packed table ahead of the words whose bit 24 or higher was set, as those bits are
// dropped.
constexpr uint32_t kSeparator = 0xFFFFFF;

// Compares rather than subtracts, since an unsigned difference would wrap and give the wrong sign.
int wordCompare(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Orders by row, held at index 1, and then by column at index 0, the same order the packed words
// sort in.
int recordCompare(const void* a, const void* b) {
    const auto* x = static_cast<const uint16_t*>(a);
    const auto* y = static_cast<const uint16_t*>(b);
    if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
    return x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0;
}

}  // namespace

// Moves sensor defects into a mode's output pixels, drops those outside and packs the rest. The
// list's windowWords needs room for all defects and dpc for one more, the separator. The count
// gives table words if info is passed, otherwise records, otherwise defects kept. The table in
// info points into the list's dpc buffer and is not a copy.
uint32_t CImageSensorIMX603Family::DefectTable(const sDefectList& list, const sDefectWindow* window,
                                               const sCImageSensorConfig* m, sSensorStaticDefectTable* info,
                                               uint32_t* count, uint16_t (*records)[5]) {
    if (count) *count = 0;
    if (info) *info = {};
    if (!count || !window || !m) return 1;
    const sDefectWindow& w = *window;
    const sSensorDefect* defects = list.at;
    const uint32_t defectCount = list.count;
    uint32_t* windowWords = list.windowWords;
    uint32_t* dpc = list.dpc;
    uint32_t words = 0, made = 0, inWindow = 0;
    for (uint32_t i = 0; i < defectCount; ++i) {
        int32_t r = defects[i].row - w.row, c = defects[i].column - w.column;
        if (r < 0 || c < 0) continue;
        // Two-by-two binning joins rows of the same parity within each group of four: rows 4, 5,
        // 6, 7 become 2, 3, 2, 3. Columns follow the same pattern.
        if (m->binV) r = 2 * (r / 4) + r % 2;
        if (m->binH) c = 2 * (c / 4) + c % 2;
        // The crop comes after binning, so it counts output pixels, whereas the window's row and
        // column above count sensor pixels.
        r -= w.cropRow;
        c -= w.cropColumn;
        if (r < 0 || c < 0 || r >= m->height || c >= m->width) continue;
        // Row in bits 13 to 25, column in bits 0 to 12: row 2, column 5 gives 0x4005. Sorting the
        // words therefore sorts by row first.
        const uint32_t word = (static_cast<uint32_t>(r) & 0x1FFF) << 13 | (static_cast<uint32_t>(c) & 0x1FFF);
        bool seen = false;
        // Binning can put several defects on one output pixel, and only the first is kept.
        for (uint32_t j = 0; j < inWindow && !seen; ++j) seen = windowWords[j] == word;
        if (seen) continue;
        windowWords[inWindow++] = word;
        if (records) {
            const uint16_t rec[5] = {static_cast<uint16_t>(c), static_cast<uint16_t>(r), 0, 255, 255};
            memcpy(records[made++], rec, sizeof rec);
        }
    }
    if (records && made) qsort(records, made, sizeof records[0], recordCompare);
    if (info && inWindow) {
        // Sorts the list's own buffer in place; the separator logic below relies on ascending
        // order.
        qsort(windowWords, inWindow, sizeof windowWords[0], wordCompare);
        for (uint32_t i = 0; i < inWindow; ++i) {
            // Row 2048 is the first to set bit 24. As words equals i only until the separator is
            // in, it is written once, before the first such word: row 2048, column 5 is packed as
            // 0x1000005 and comes out as the separator followed by 0x000005.
            if (words == i && (windowWords[i] >> 24) != 0) dpc[words++] = kSeparator;
            dpc[words++] = windowWords[i] & 0xFFFFFF;
        }
        *info = {dpc, words * 4, words};
    }
    *count = info ? words : records ? made : inWindow;
    return 0;
}
