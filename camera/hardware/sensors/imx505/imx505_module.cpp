// The IMX505's module NVM: its reading through the part's page window, the
// module record's fields, the per-module lens shading and the defect list.
// Reads stay inside the 6144-byte image whatever the caller (or the
// module's own counts) asks.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"
#include "camera/hardware/sensors/imx505/imx505_regs.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

using namespace imx505reg;

namespace {

constexpr uint8_t kEccOn = 0x21, kEccOff = 0x29;
constexpr uint32_t kPageBytes = 64;
constexpr uint32_t kLscColumns = 19, kLscRows = 15, kLscPlane = kLscColumns * kLscRows, kLscBytes = 4 * kLscPlane;
// Koopman notation, as every module block: the normal polynomial 0xD5.
constexpr uint8_t kCrcKoopman = 0xEA;
// Where the block layout's header keeps the shading block's offset, by
// header revision (1-4).
constexpr uint8_t kShadingSlot[5] = {0, 12, 10, 10, 13};

constexpr float kLscX[kLscColumns] = {0.01f, 0.03f, 0.05f, 0.08f, 0.12f, 0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                                      0.58f, 0.66f, 0.74f, 0.82f, 0.88f, 0.92f, 0.95f, 0.97f, 0.99f};
constexpr float kLscY[kLscRows] = {0.01f, 0.03f, 0.06f, 0.1f, 0.14f, 0.26f, 0.38f, 0.5f,
                                   0.62f, 0.74f, 0.86f, 0.9f, 0.94f, 0.97f, 0.99f};

uint32_t bootArg0() {
    uint32_t arg0 = 0;
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(0, &arg0) != 0) return 0;
    return arg0;
}

// The shading block of a block-layout image, or null when its header has
// none or the block would run past the image.
const uint8_t* shadingBlock(const uint8_t* nvm, uint32_t bytes) {
    if (nvm[0] != 0xFE || nvm[1] != 0 || nvm[2] < 1 || nvm[2] > 4) return nullptr;
    const uint32_t slot = kShadingSlot[nvm[2]];
    const uint32_t at = nvm[slot] | nvm[slot + 1] << 8;
    if (!at || at >= bytes || bytes - at < 4 + kLscBytes) return nullptr;
    return nvm + at;
}

}  // namespace

uint32_t CImageSensorIMX505::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
    if (mNvmLoaded || mExternalNvm) return 0;
    // The caller's range, kept inside the image.
    if (offset >= kNvmBytes) return 0;
    if (size > kNvmBytes - offset) size = kNvmBytes - offset;
    uint8_t status = 0;
    WriteByte(kNvmEcc, kEccOff);
    WriteByte(kNvmPage, 0);
    WriteByte(kNvmRead, 1);
    ReadBytes(kNvmStatus, &status, 1);
    uint8_t header[kPageBytes] = {};
    ReadBytes(kNvmWindow, header, kPageBytes);
    uint8_t ecc = header[0] == 0xFE && header[1] == 0x00 ? kEccOff : kEccOn;
    for (uint32_t l = 0; l < 4; ++l) {
        const uint8_t* h = header + 16 * l;
        CLogger::Print(
            "NVM Header Info:   %02x %02x %02x %02x   %02x %02x %02x %02x  %02x %02x %02x %02x   %02x %02x %02x "
            "%02x\n",
            h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14], h[15]);
    }
    if (const uint32_t arg0 = bootArg0(); arg0 & 1) {
        CLogger::Print("ECC_OFF camFWArg0 (505): 0x%x\n", arg0);
        ecc = kEccOff;
    }
    WriteByte(kNvmEcc, ecc);
    if (offset == 0 && size % kPageBytes == 0) {
        for (uint32_t page = 0; page < size / kPageBytes; ++page) {
            WriteByte(kNvmPage, static_cast<uint8_t>(page));
            WriteByte(kNvmRead, 1);
            ReadBytes(kNvmStatus, &status, 1);
            ReadBytes(kNvmWindow, mNvm + page * kPageBytes, kPageBytes);
        }
    } else {
        for (uint32_t at = offset; at < offset + size; at += 4) {
            if (at == offset || at % kPageBytes < 4) {
                WriteByte(kNvmPage, static_cast<uint8_t>(at / kPageBytes));
                WriteByte(kNvmRead, 1);
                ReadBytes(kNvmStatus, &status, 1);
            }
            const uint32_t n = offset + size - at < 4 ? offset + size - at : 4;
            ReadBytes(static_cast<uint16_t>(kNvmWindow + at % kPageBytes), mNvm + at, n);
        }
    }
    mNvmLoaded = size == kNvmBytes;
    return 0;
}

// A fixed-focus module: no actuator; the container's build information,
// position-sensing record and serial, the NVM's module-code bytes.
void CImageSensorIMX505::ModuleInfoGet_New() {
    sCImageSensorModuleInfo& m = mModuleInfo;
    m.actuatorPresent = 0;
    m.lensPresent = 1;
    m.irFilterPresent = 1;
    m.focusPresent = 0;
    m.ledPresent = 0;
    m.ledId = 1;
    m.colorCalMode = 1;
    if (mNvmParser) mHasAps = mNvmParser->GetAPSCalData(&mAps, 0) == 0;
    static constexpr uint16_t kModuleCode[8] = {0x0FCC, 0x0FCD, 0x0FCF, 0x0FD0, 0x0FD1, 0x0FD2, 0x0FD3, 0x0FD4};
    uint8_t code[8];
    for (uint32_t i = 0; i < 8; ++i) code[i] = mNvm[kModuleCode[i]];
    memcpy(&m.moduleId, code, sizeof m.moduleId);
    memcpy(&m.afterSerial, code + 4, sizeof m.afterSerial);
    char serial[18] = {};
    CImageSensor::getSensorSerialNumString(serial, sizeof serial, mNvmParser);
    memcpy(m.serial, serial, sizeof m.serial);
    if (mNvmParser)
        m.config6 = static_cast<uint16_t>((mNvmParser->GetBuildInfoCameraBuild() & 0xFF) << 8 |
                                          (mNvmParser->GetBuildInfoConfigNumber() & 0xFF));
    m.year = serial[3] & 0x0F;
    m.month = static_cast<uint16_t>((serial[4] & 0x0F) * 10 + (serial[5] & 0x0F));
    m.day = serial[6] & 0x0F;
    const uint8_t* lsc = shadingBlock(mNvm, kNvmBytes);
    if (mNvmParser && lsc) mLscVersion = (lsc[0] >> 2) & 0x1F;
}

void CImageSensorIMX505::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    if (columns) *columns = kLscColumns;
    if (rows) *rows = kLscRows;
    if (bytes) *bytes = kLscBytes;
}

void CImageSensorIMX505::PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const {
    if (xs && ys) {
        memcpy(xs, kLscX, sizeof kLscX);
        memcpy(ys, kLscY, sizeof kLscY);
    }
    const uint8_t* block = mNvmParser ? shadingBlock(mNvm, kNvmBytes) : nullptr;
    if (!block) {
        if (valid) *valid = 0;
        return;
    }
    const uint8_t crc = CNVMParserDualCamera::ComputeCRC8(block + 2, kLscBytes + 2, kCrcKoopman);
    if (valid) *valid = crc == block[1] ? 1 : 0;
    if (!table) return;
    memcpy(table, block + 4, kLscBytes);
    ExtrapolateCorners(table);
}

// Each plane's four corners continue the gradient of their neighbours,
// top rows before bottom ones, left corner before right; byte arithmetic
// wraps as the module's tables expect.
void CImageSensorIMX505::ExtrapolateCorners(uint8_t* table) {
    static constexpr uint32_t kRowsOf[2][4] = {{3, 2, 1, 0}, {11, 12, 13, 14}};
    static constexpr uint32_t kSides[2][3] = {{0, 1, 2}, {18, 17, 16}};
    for (uint32_t plane = 0; plane < 4; ++plane) {
        uint8_t* t = table + plane * kLscPlane;
        for (const auto& r : kRowsOf) {
            for (const auto& side : kSides) {
                const uint32_t e = side[0], i1 = side[1], i2 = side[2];
                auto T = [t](uint32_t row, uint32_t column) -> uint8_t& { return t[row * kLscColumns + column]; };
                T(r[1], e) = static_cast<uint8_t>(T(r[0], e) + T(r[1], i1) - T(r[0], i1));
                T(r[2], i1) = static_cast<uint8_t>(T(r[1], i1) + T(r[2], i2) - T(r[1], i2));
                T(r[2], e) = static_cast<uint8_t>(T(r[1], e) + T(r[2], i1) - T(r[1], i1));
                T(r[3], i1) = static_cast<uint8_t>(T(r[2], i1) + T(r[3], i2) - T(r[2], i2));
                T(r[3], e) = static_cast<uint8_t>(T(r[2], e) + T(r[3], i1) - T(r[2], i1));
            }
        }
    }
}

// ---- defects: per class a count, then entries of {column code c (bits
// 12-24), row code r (bits 0-11)}, most significant bit first

namespace {

constexpr uint32_t kDefectCounts = 0xE00, kDefectStream = 0xE0B, kClass11 = 0x0445, kClass12 = 0x045C;
// Classes 0-10 code their rows and columns from (228, 40); 11 and 12 plainly.
constexpr int32_t kRowCode = 228, kColumnCode = 40;

uint32_t entryBits(uint32_t cls) { return cls == 1 || cls == 2 ? 27 : cls == 3 ? 26 : 25; }

}  // namespace

// The module's counts are taken as far as the list's room and the image's
// end reach, with a line saying where the list was cut.
void CImageSensorIMX505::LoadDefectTable() {
    mDefects.Clear();
    sNvmBits bits{mNvm, kNvmBytes};
    bool first = true;
    for (uint32_t cls = 0; cls <= 12 && !mDefects.full; ++cls) {
        if (cls == 6) continue;
        const uint32_t n = cls == 11   ? mNvm[kClass11]
                           : cls == 12 ? mNvm[kClass12]
                           : cls == 5  ? uint32_t{mNvm[kDefectCounts + 5]} << 8 | mNvm[kDefectCounts + 6]
                                       : mNvm[kDefectCounts + cls];
        if (n == 0) continue;
        if (cls >= 11) {
            bits.Seek((cls == 11 ? kClass11 : kClass12) + 1, 5);
        } else if (first) {
            bits.Seek(kDefectStream);
            first = false;
        } else {
            bits.Align();
        }
        bits.overrun = false;
        for (uint32_t e = 0; e < n && !bits.overrun && !mDefects.full; ++e) {
            const uint32_t entry = bits.Read(entryBits(cls));
            if (bits.overrun) break;
            const int32_t base = cls >= 11 ? 0 : 1;
            const int32_t r = static_cast<int32_t>(entry & 0xFFF) - base * kRowCode,
                          c = static_cast<int32_t>((entry >> 12) & 0x1FFF) - base * kColumnCode;
            if (cls == 0) {
                for (int32_t dy = 0; dy < 4; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx) mDefects.Add(r + dy, c + dx);
            } else {
                mDefects.Add(r, c);
            }
        }
        if (bits.overrun || mDefects.full)
            CLogger::Log("%s: defect list cut at %u pixels%s\n", Name(), mDefects.count,
                         bits.overrun ? ": the records run past the image" : "");
    }
    mDefects.Sort();
}

// ---- the per-mode table

namespace {

// Mode 7's crop column is 160 as the other full-width windows', though its
// list crops from column 192: the crop query and the defects take 160.
constexpr CImageSensorIMX505::sReadoutWindow kWindows[CImageSensorIMX505::kModes] = {
    {32, 4191, 176, 2999, 0, 8},  {192, 4031, 176, 2999, 0, 8},   {32, 4191, 416, 2759, 0, 4},
    {32, 4191, 416, 2759, 0, 2},  {32, 4191, 176, 2999, 160, 12}, {32, 4191, 416, 2759, 0, 4},
    {192, 4031, 176, 2999, 0, 4}, {0, 4223, 208, 2967, 160, 0}};
constexpr uint32_t kMarker = 0xFFFFFF;

// The 2 x 2-binned Bayer image keeps two of every four lines.
int32_t binned(int32_t v) { return 2 * (v / 4) + v % 2; }

int wordOrder(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    const uint32_t kx = (x >> 13) << 16 | (x & 0x1FFF), ky = (y >> 13) << 16 | (y & 0x1FFF);
    return kx < ky ? -1 : kx > ky ? 1 : 0;
}

int recordOrder(const void* a, const void* b) {
    const auto* x = static_cast<const uint16_t*>(a);
    const auto* y = static_cast<const uint16_t*>(b);
    const uint32_t kx = uint32_t{x[1]} << 16 | x[0], ky = uint32_t{y[1]} << 16 | y[0];
    return kx < ky ? -1 : kx > ky ? 1 : 0;
}

}  // namespace

const CImageSensorIMX505::sReadoutWindow& CImageSensorIMX505::ReadoutWindow(uint32_t mode) {
    return kWindows[mode < kModes ? mode : 0];
}

uint32_t CImageSensorIMX505::StaticDefectTableGet(uint32_t mode, sDefectTable* info, uint32_t* count,
                                                  uint16_t (*records)[5], uint32_t room) {
    if (count) *count = 0;
    if (info) *info = {};
    sCImageSensorConfig m{};
    if (mode >= kModes || ConfigGet(static_cast<int16_t>(mode), &m) != 0) return 1;
    const sReadoutWindow& w = kWindows[mode];
    const bool bin = BinningModeSupport(mode) != 0;
    uint32_t inWindow = 0, made = 0;
    for (uint32_t i = 0; i < mDefects.count; ++i) {
        // The list is on mode 0's output: back onto the array first.
        int32_t y = mDefects.at[i].row - w.row + kCentreRows, x = mDefects.at[i].column - w.column + kCentreColumns;
        if (x < 0 || y < 0) continue;
        if (bin) x = binned(x), y = binned(y);
        y -= w.cropRow;
        x -= w.cropColumn;
        if (x < 0 || y < 0 || x >= static_cast<int32_t>(m.width) || y >= static_cast<int32_t>(m.height)) continue;
        const uint32_t word = static_cast<uint32_t>(y) << 13 | static_cast<uint32_t>(x);
        bool seen = false;
        for (uint32_t j = 0; j < inWindow && !seen; ++j) seen = mWindowWords[j] == word;
        if (seen) continue;
        mWindowWords[inWindow++] = word;
        if (records && made < room) {
            const uint16_t rec[5] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0, 0x00FF, 0x00FF};
            memcpy(records[made++], rec, sizeof rec);
        }
    }
    if (records && made) qsort(records, made, sizeof records[0], recordOrder);
    uint32_t words = 0;
    if (info && inWindow) {
        uint32_t* dpc = Dpc();
        qsort(mWindowWords, inWindow, sizeof mWindowWords[0], wordOrder);
        bool marked = false;
        for (uint32_t i = 0; i < inWindow; ++i) {
            if (!marked && (mWindowWords[i] >> 24) != 0) {
                dpc[words++] = kMarker;
                marked = true;
            }
            dpc[words++] = mWindowWords[i] & 0xFFFFFF;
        }
        *info = {dpc, words * 4, words};
        ZIV_cache_clean(dpc, words * 4);
    }
    if (count) *count = info ? words : records ? made : inWindow;
    return 0;
}
