// The IMX514 module's NVM: the image read through the part's 0xE000
// window (unless the host handed it over), the map of its fields from the
// "NVM0" header, the module information, the defect pixels (mirrored) and
// each configuration's packed table, the lens-shading grid, the black
// level and the temperature.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/imx514/imx514_regs.h"
#include "camera/hardware/sensors/sensor_black_level.h"
#include "camera/hardware/sensors/sensor_nvm_window.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"
#include "ziv/thread.h"

using namespace imx514reg;

namespace {

constexpr const char* kSource = "drivers/SENSOR/IMX514/CImageSensorIMX514";
constexpr uint32_t kPage = kSensorNvmPage, kStatusPolls = 100;
constexpr uint16_t kNvmControl = 0xE000, kNvmStatus = 0xE001, kNvmPage = 0xE002, kNvmData = 0xE004, kNvmEcc = 0xE100;
constexpr uint32_t kHeader = 0x300, kColourFilter = 0x13C9;
constexpr sDefectStreamLayout kDefectLayout = {0x0F00, 0x0F0B, 0x0670, 0x0671};
constexpr uint32_t kSeparator = 0xFFFFFF;
constexpr int32_t kWidth = 4032, kHeight = 3024;

// The readout windows of the configurations.
constexpr CImageSensorIMX514::sReadoutWindow kWindows[3] = {
    {0, 4031, 0, 3023, 0, 0}, {448, 3583, 336, 2687, 0, 0}, {0, 4031, 376, 2647, 0, 0}};
constexpr uint8_t kWindowOf[CImageSensorIMX514::kConfigs] = {0, 1, 2, 2, 0, 1, 2, 0, 0, 2};

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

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

// The binned axis keeps two of every four lines.
int32_t binned(int32_t c) { return 2 * (c / 4) + ((c % 4 == 1 || c % 4 == 3) ? 1 : 0); }

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

const CImageSensorIMX514::sReadoutWindow& CImageSensorIMX514::ReadoutWindow(int32_t index) {
    return kWindows[index >= 0 && static_cast<uint32_t>(index) < kConfigs ? kWindowOf[index] : 0];
}

// ---- reading the image

uint32_t CImageSensorIMX514::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
    if (mExternalNvm || mNvmLoaded || mStreaming) return 0;
    uint32_t arg0 = 0;
    if (CEnvironment::instance) CEnvironment::instance->BootArg(0, &arg0);
    HWReset();
    BootSequence(0);
    WriteByte(0x0510, 0);
    WriteByte(0x0500, 0);
    WriteByte(0x0101, 0);
    pauseMs(200);
    WriteByte(kNvmEcc, 0x21);
    WriteByte(kNvmPage, 0);
    WriteByte(kNvmControl, 1);
    for (uint32_t i = 0; i < kStatusPolls; ++i) {
        uint8_t status = 0;
        if (ReadBytes(kNvmStatus, &status, 1) == 0 && (status & 1)) break;
        CLogger::Print("IMX514 Error NVM Read: StatByte: 0x%x, i=%d\n", status, static_cast<int>(i));
        pauseMs(2);
    }
    uint8_t discard[4] = {};
    ReadBytes(kNvmData, discard, 4);
    if (arg0 & 4) CLogger::Print("ECC_OFF camFWArg2 (514): 0x%x\n", arg0);
    WriteByte(kNvmControl, 1);
    pauseMs(2);
    // The image ends at 5120: an offset past it reads nothing rather than
    // wrapping the remaining length.
    if (offset >= kNvmImageBytes) return 0;
    if (size > kNvmImageBytes - offset) size = kNvmImageBytes - offset;
    ReadNvmRange(offset, size);
    mNvmLoaded = size == kNvmImageBytes;
    return 0;
}

void CImageSensorIMX514::ReadNvmRange(uint32_t offset, uint32_t size) {
    ReadSensorNvmRange([this](uint16_t reg, uint8_t value) { WriteByte(reg, value); },
                       [this](uint16_t reg, uint8_t* out, size_t n) { return ReadBytes(reg, out, n); }, kNvmPage,
                       kNvmData, mNvm, offset, size);
}

// ---- the "NVM0" map: positions in the image, all 0 (byte 0) unless the
// header's revision is 0 and every block lies inside the image

void CImageSensorIMX514::NVMSetMap() {
    memset(&mMap, 0, sizeof mMap);
    const uint8_t* h = mNvm + kHeader;
    if (h[2] != 0) {
        CLogger::Print("IMX514 NVM0: ecc 0x%02x, type 0x%02x, rev 0x%02x, crc 0x%02x, global 0x%02x\n", h[0], h[1],
                       h[2], h[3], h[4]);
        return;
    }
    const uint32_t b = be16(h + 6), c = be16(h + 8), d = be16(h + 10), e = be16(h + 12);
    // The bases are the image's: a block past its end leaves the map unset.
    if (b + 61 > kNvmBytes || c + 10 > kNvmBytes || d + 10 > kNvmBytes || e + 664 > kNvmBytes) {
        CLogger::Print("IMX514 NVM0: blocks past the image: 0x%x 0x%x 0x%x 0x%x\n", b, c, d, e);
        return;
    }
    mMap = {static_cast<uint16_t>(b), static_cast<uint16_t>(c), static_cast<uint16_t>(d), static_cast<uint16_t>(e),
            true};
}

// ---- module information

uint32_t CImageSensorIMX514::ModuleInfoGet(sCImageSensorModuleInfo*) {
    NVMDataLoadFromSensor(0, kNvmBytes);
    NVMSetMap();
    const uint8_t* n = mNvm;
    const uint32_t b = mMap.b, c = mMap.c, d = mMap.d, e = mMap.e;
    auto at = [&](uint32_t base, uint32_t k) { return mMap.valid ? n[base + k] : n[0]; };
    sCImageSensorModuleInfo& m = mModuleInfo;
    m.config1 = at(b, 5) >> 3;  // the integrator's plant code
    m.config0 = at(b, 5);
    m.actuatorPresent = 0;
    m.actuatorId = 0;
    m.lensPresent = 1;
    m.lensId = at(b, 25) >> 5;
    m.irFilterPresent = 1;
    m.irFilterId = at(b, 21) >> 5;
    m.focusPresent = 0;
    m.ledPresent = 1;
    m.ledId = 1;
    mModuleBuild = at(b, 4);
    mCameraBuild = static_cast<uint16_t>(at(b, 6) << 8 | at(b, 7));
    m.cameraBuild = mCameraBuild;
    // The optical centre: the second block when its selector says so.
    const bool second = mMap.valid && (n[d] & 0x0F) != 0;
    const uint8_t* o = mMap.valid ? n + (second ? d : c) + 2 : n;
    const uint32_t order[4] = {2, 3, 0, 1};
    for (uint32_t i = 0; i < 4; ++i)
        mOpticalCentre[i] = mMap.valid ? static_cast<uint16_t>((be16(o + 2 * order[i]) & 0x0FFF) * 8) : 0;
    const uint8_t* serialBytes = mMap.valid ? n + b + 8 : n;
    memcpy(m.reserved, serialBytes, 7);
    char serial[18] = {};
    getSensorSerialNumString(serial, sizeof serial, serialBytes);
    memcpy(m.serial, serial, sizeof m.serial);
    m.year = serial[3] & 0x0F;
    m.month = static_cast<uint16_t>((serial[4] & 0x0F) * 10 + (serial[5] & 0x0F));  // the build week
    m.day = serial[6] & 0x0F;
    LoadDefectTable();
    if (const sConnectivity* k = Connectivity()) mHsLevel = static_cast<int32_t>(k->hsOutputVoltage);
    const uint32_t filter = (n[kColourFilter] >> 3) & 7;
    const uint32_t process = filter >= 3 ? 5 : 4;
    mLscInfo = static_cast<uint8_t>(at(e, 0) >> 2);
    m.colorCalMode = static_cast<uint8_t>(process);
    CLogger::Print("IMX514:colorFilterType = %d process = %d lsc %x\n", static_cast<int>(filter),
                   static_cast<int>(process), mLscInfo);
    return 0;
}

// ---- defects: types 0-10 mirrored (the array is read out rotated), the
// extra type as stored; pixels off the array dropped

void CImageSensorIMX514::LoadDefectTable() {
    DecodeDefectStream(
        mNvm, kNvmImageBytes, kDefectLayout, mDefects,
        [this](uint8_t type, int16_t x, int16_t y) {
            const int32_t column = type == 11 ? x : kWidth - 1 - x, row = type == 11 ? y : kHeight - 1 - y;
            if (column < 0 || row < 0 || column >= kWidth || row >= kHeight) return;
            mDefects.Add(row, column);
        },
        [this](bool overrun) {
            CLogger::Log("%s: defect list cut at %u pixels%s\n", Name(), mDefects.count,
                         overrun ? ": the records run past the image" : "");
        });
}

uint32_t CImageSensorIMX514::StaticDefectTableGet(uint32_t index, sSensorStaticDefectTable* info, uint32_t* count,
                                                  uint16_t (*records)[5], uint32_t room) {
    if (count) *count = 0;
    if (info) *info = {};
    if (index >= kConfigs) return 1;
    const sReadoutWindow& w = ReadoutWindow(static_cast<int32_t>(index));
    const sCImageSensorConfig& m = Row(static_cast<int32_t>(index));
    const uint32_t height = mSifrConfigOn[index] ? m.height / 2u : m.height;
    uint32_t inWindow = 0, made = 0, words = 0;
    for (uint32_t i = 0; i < mDefects.count; ++i) {
        int32_t v = mDefects.at[i].row - w.y0, u = mDefects.at[i].column - w.x0;
        if (u < 0 || v < 0) continue;
        if (m.binH) u = binned(u);
        if (m.binV) v = binned(v);
        u -= w.cropX;
        v -= w.cropY;
        if (u < 0 || v < 0 || u >= m.width || static_cast<uint32_t>(v) >= height) continue;
        const uint32_t word = (static_cast<uint32_t>(v) & 0x1FFF) << 13 | (static_cast<uint32_t>(u) & 0x1FFF);
        bool seen = false;
        for (uint32_t j = 0; j < inWindow && !seen; ++j) seen = mWindowWords[j] == word;
        if (seen) continue;
        mWindowWords[inWindow++] = word;
        if (records && made < room) {
            const uint16_t rec[5] = {static_cast<uint16_t>(u), static_cast<uint16_t>(v), 0, 0x00FF, 0x00FF};
            memcpy(records[made++], rec, sizeof rec);
        }
    }
    if (records && made) qsort(records, made, sizeof records[0], recordCompare);
    if (info && inWindow) {
        uint32_t* dpc = Dpc();
        qsort(mWindowWords, inWindow, sizeof mWindowWords[0], wordCompare);
        for (uint32_t i = 0; i < inWindow; ++i) {
            if (words == i && (mWindowWords[i] >> 13) >= 2048) dpc[words++] = kSeparator;
            dpc[words++] = mWindowWords[i] & 0xFFFFFF;
        }
        *info = {dpc, words * 4, words};
        ZIV_cache_clean(dpc, words * 4);
    }
    if (count) *count = info ? words : records ? made : inWindow;
    return 0;
}

// ---- lens shading: 15 x 11 nodes, four channels, CRC-8 (0xD5) over the
// status's checksum byte on

namespace {

constexpr float kLscX[15] = {0.01f,  0.04f,  0.092f, 0.173f, 0.255f, 0.337f, 0.418f, 0.5f,
                             0.582f, 0.663f, 0.745f, 0.827f, 0.908f, 0.96f,  0.99f};
constexpr float kLscY[11] = {0.01f, 0.05f, 0.133f, 0.255f, 0.378f, 0.5f, 0.623f, 0.745f, 0.868f, 0.95f, 0.99f};

}  // namespace

void CImageSensorIMX514::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    if (columns) *columns = kLscColumns;
    if (rows) *rows = kLscRows;
    if (bytes) *bytes = kLscBytes;
}

void CImageSensorIMX514::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    const uint32_t e = mMap.valid ? mMap.e : 0;
    if (grid) memcpy(grid, mNvm + e + 4, kLscBytes);
    if (xs && ys) {
        memcpy(xs, kLscX, sizeof kLscX);
        memcpy(ys, kLscY, sizeof kLscY);
    }
    if (!valid) return;
    *valid = 0;
    if ((mNvm[e] & 3) != 3) return;
    *valid = ComputeCRC8(mNvm + e + 2, kLscBytes + 2, 0xD5) == mNvm[e + 1];
}

// ---- black level

void CImageSensorIMX514::ReadBlackLevel(int32_t* avg, int32_t* sums, bool readFirst, bool readFour, bool readSums) {
    ReadSensorBlackLevel([this](uint16_t reg, uint8_t* out, size_t n) { return ReadBytes(reg, out, n); }, mDbgLevel,
                         kSource, {0x0400, 0x0404, "BlkAvg EV0 data clamped to +/-64 (color=%d read=%d)\n"}, avg, sums,
                         readFirst, readFour, readSums);
}

void CImageSensorIMX514::ReadEVMBlackLevel(int32_t* avg, bool readFirst, bool readFour) {
    ReadSensorBlackLevel([this](uint16_t reg, uint8_t* out, size_t n) { return ReadBytes(reg, out, n); }, mDbgLevel,
                         kSource, {0x0402, 0x040C, "BlkAvg EVM data clamped to +/-64 (color=%d read=%d)\n"}, avg,
                         nullptr, readFirst, readFour, false);
}

// The reads change nothing of the driver: the const slots may make them.
void CImageSensorIMX514::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    int32_t avg[5] = {}, sums[5] = {};
    const_cast<CImageSensorIMX514*>(this)->ReadBlackLevel(avg, sums, true, true, true);
    BlackLevelWords(avg, first);
    BlackLevelWords(sums, second);
}

void CImageSensorIMX514::ReadEVMBlackLevel(uint32_t* levels) const {
    int32_t avg[5] = {};
    const_cast<CImageSensorIMX514*>(this)->ReadEVMBlackLevel(avg, true, true);
    BlackLevelWords(avg, levels);
}

uint32_t CImageSensorIMX514::BlackLevelClampEnable(bool on) {
    Queue(0x0180, on ? 0 : 1, 1);
    Queue(0x0181, on ? 1 : 0, 1);
    return Commit(0, false);
}
