// The IMX405's module NVM: its reading through the part's page window, the
// module's identity, focus codes and serial, the per-module lens shading
// and the defect list. Reads stay inside the 6144-byte image whatever the
// caller (or the module's own counts) asks.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/hardware/sensors/imx405/image_sensor_imx405.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

using namespace imx405reg;

namespace {

constexpr uint8_t kEccOn = 0x21, kEccOff = 0x29;
constexpr uint32_t kPageBytes = 64;
constexpr uint32_t kSmallLsc = 0x00C0, kLargeLsc = 0x0500;
// Koopman notation, as every module block: the normal polynomial 0xD5.
constexpr uint8_t kCrcKoopman = 0xEA;
constexpr int kWarningLevel = 20;

constexpr float kX15[15] = {0.01f, 0.04f, 0.12f, 0.2f, 0.28f, 0.36f, 0.43f, 0.5f,
                            0.57f, 0.64f, 0.72f, 0.8f, 0.88f, 0.96f, 0.99f};
constexpr float kY11[11] = {0.01f, 0.05f, 0.17f, 0.28f, 0.4f, 0.5f, 0.6f, 0.72f, 0.83f, 0.95f, 0.99f};
constexpr float kX17[17] = {0.01f, 0.03f, 0.05f, 0.1f,  0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                            0.58f, 0.66f, 0.74f, 0.82f, 0.9f,  0.95f, 0.97f, 0.99f};
constexpr float kY13[13] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.5f, 0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};

uint16_t le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
bool lscValid(uint8_t info) { return (info & 3) == 3; }

uint32_t bootArg0() {
    uint32_t arg0 = 0;
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(0, &arg0) != 0) return 0;
    return arg0;
}

}  // namespace

// Sign bit 7 of b2, exponent its low 7 bits (bias 63), fraction b1:b0.
float CImageSensorIMX405::Float24(const uint8_t* b) {
    const bool negative = b[2] & 0x80;
    const int exponent = b[2] & 0x7F;
    float v;
    if (exponent == 0) {
        v = 0.0f;
    } else if (exponent == 127) {
        v = __builtin_inff();
    } else {
        v = (1.0f + static_cast<float>(b[1] << 8 | b[0]) / 65536.0f);
        for (int e = exponent - 63; e > 0; --e) v *= 2.0f;
        for (int e = exponent - 63; e < 0; ++e) v /= 2.0f;
    }
    return negative ? -v : v;
}

uint32_t CImageSensorIMX405::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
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
    if (header[0x20] != 3 && header[0x20] != 4 && mDbgLevel >= kWarningLevel)
        CLogger::Print("This NVM version is not handled yet!!! buildInfoi_Rev: 0x%02X\n", header[0x20]);
    const bool plain = header[0x22] == 0x22 && header[0x23] == 1 && header[0x25] == 0x51 &&
                       (header[0x26] == 0x03 || header[0x26] == 0x13);
    uint8_t ecc = plain ? kEccOff : kEccOn;
    if (const uint32_t arg0 = bootArg0(); arg0 & 1) {
        ecc = kEccOff;
        CLogger::Print("ECC_OFF camFWArg0 (405): 0x%x\n", arg0);
    }
    for (uint32_t l = 0; l < 4; ++l) {
        const uint8_t* h = header + 16 * l;
        CLogger::Print(
            "NVM Header Info:   %02x %02x %02x %02x   %02x %02x %02x %02x  %02x %02x %02x %02x   %02x %02x %02x "
            "%02x\n",
            h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14], h[15]);
    }
    CLogger::Print(
        "NVM Header ID %04x  CAMERA_PROJECT: %02x  PROJECT_VERSION: %02x  CAMERA_BUILD: %02x  CONFIG_NUMBER: "
        "%02x   eccReg = 0x%02x\n",
        0x405u, header[0x22], header[0x23], header[0x25], header[0x26], ecc);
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

void CImageSensorIMX405::ModuleIdentity() {
    sCImageSensorModuleInfo& m = mModuleInfo;
    m.actuatorPresent = 1;
    m.actuatorId = mNvm[0x35] >> 5;
    m.lensPresent = 1;
    m.lensId = mNvm[0x36] >> 5;
    m.irFilterPresent = 1;
    m.irFilterId = mNvm[0x32] >> 5;
    m.ledPresent = 0;
    m.ledId = 1;
    m.focusPresent = 1;
    m.focusId = 87;
    m.afterSerial = mNvm[0x37];
    m.nvmRevision = uint32_t{mChipVersion} << 8 | mRevision;
    // The focus codes: four 12-bit values (at 0x0072, or 0x04C4 when 0x04C0
    // says so) times 8, and the VCM's end and peak codes.
    const uint32_t dac = (mNvm[0x04C0] & 0x0F) ? 0x04C4 : 0x0072;
    for (uint32_t i = 0; i < 4; ++i)
        mFocusDac[i] = static_cast<uint16_t>((mNvm[dac + 2 * i] | (mNvm[dac + 2 * i + 1] & 0x0F) << 8) * 8);
    mVcm[0] = le16(mNvm + 0x7A);
    mVcm[1] = le16(mNvm + 0x7C) ? le16(mNvm + 0x7C) : 1023;
    mVcm[2] = le16(mNvm + 0x7E);
    mVcm[3] = le16(mNvm + 0x80);
    CLogger::Print("%s: VCM inf up %u macro down %u\n", "ModuleInfoGet", mVcm[0], mVcm[1]);
    CLogger::Print("%s: VCM inf up peak %u macro down peak %u\n", "ModuleInfoGet", mVcm[2], mVcm[3]);
    // The module's focus actuator (code 87) takes its peak codes from here;
    // the module gives no reference position or resonance of its own.
    m.actuator = {};
    m.actuator.peakInfDown = mVcm[2];
    m.actuator.peakMacroUp = mVcm[3];
    char serial[18] = {};
    CImageSensor::getSensorSerialNumString(serial, sizeof serial, mNvm + 0x27);
    memcpy(m.serial, serial, sizeof m.serial);
    m.year = serial[3] & 0x0F;
    m.month = static_cast<uint16_t>((serial[4] & 0x0F) * 10 + (serial[5] & 0x0F));
    m.day = serial[6] & 0x0F;
}

// The large grid when its block is valid (the small one for the modules
// that carry the small grid there), else the small grid at 0x00C0.
void CImageSensorIMX405::LscSelect() {
    const bool smallThere =
        mNvm[0x22] == 0x22 && mNvm[0x23] == 1 && mNvm[0x25] == 0x52 && (mNvm[0x26] == 0x11 || mNvm[0x26] == 0x12);
    if (smallThere) {
        mLscOffset = kLargeLsc;
        CLogger::Print("LSC grid 15 x 11 base = 0x%04x\n", mLscOffset);
    } else if (lscValid(mNvm[kLargeLsc])) {
        mLscOffset = kLargeLsc;
        CLogger::Print("LSC grid 17 x 13 base = 0x%04x\n", mLscOffset);
    } else {
        mLscOffset = kSmallLsc;
        CLogger::Print("LSC grid 15 x 11 base = 0x%04x\n", mLscOffset);
    }
    mLscVersion = (mNvm[mLscOffset] >> 2) & 0x1F;
    CLogger::Print("lscVersion = %d\n", static_cast<int>(mLscVersion));
}

void CImageSensorIMX405::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    const bool large = mLscVersion >= 3;
    if (columns) *columns = large ? 17 : 15;
    if (rows) *rows = large ? 13 : 11;
    if (bytes) *bytes = large ? 884 : 660;
}

void CImageSensorIMX405::PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const {
    const bool large = mLscVersion >= 3;
    const uint32_t bytes = large ? 884 : 660;
    const uint8_t* block = mNvm + mLscOffset;
    if (table) memcpy(table, block + 4, bytes);
    if (xs && ys) {
        memcpy(xs, large ? kX17 : kX15, large ? sizeof kX17 : sizeof kX15);
        memcpy(ys, large ? kY13 : kY11, large ? sizeof kY13 : sizeof kY11);
    }
    uint8_t ok = 0;
    if (lscValid(block[0])) {
        const uint8_t crc = CNVMParserDualCamera::ComputeCRC8(block + 2, bytes + 2, kCrcKoopman);
        CLogger::Print("lsNvmBase %08x CRC = %08x, expected %08x\n", mLscOffset, crc, block[1]);
        CLogger::Print("info = %02x version %d\n", block[0], static_cast<int>(mLscVersion));
        ok = crc == block[1];
        if (mLscVersion == 2 && table) ExtrapolateCorners(table);
    }
    if (valid) *valid = ok;
    CLogger::Print("valid = %d\n", ok);
}

// Version 2's corners of each 15 x 11 plane: away from their inner
// neighbour by half the step again, kept to a byte.
void CImageSensorIMX405::ExtrapolateCorners(uint8_t* table) {
    static constexpr struct {
        uint8_t row, column;
    } kCorners[] = {{0, 0},   {0, 1},   {0, 13}, {0, 14}, {10, 0}, {10, 1},
                    {10, 13}, {10, 14}, {1, 0},  {1, 14}, {9, 0},  {9, 14}};
    for (uint32_t plane = 0; plane < 4; ++plane) {
        uint8_t* p = table + plane * 165;
        for (const auto& k : kCorners) {
            const int refRow = k.row <= 1 ? 1 : 9, refColumn = k.column <= 1 ? 1 : 13;
            const int v = p[k.row * 15 + k.column], ref = p[refRow * 15 + refColumn];
            const int out = v + (v - ref) / 2;
            p[k.row * 15 + k.column] = static_cast<uint8_t>(out < 0 ? 0 : out > 255 ? 255 : out);
        }
    }
}

// ---- defects: per class a count, then entries of {column code c (bits
// 12-24), row code r (bits 0-11)}, most significant bit first

namespace {

constexpr uint32_t kDefectCounts = 0xE00, kDefectStream = 0xE0B, kClass11 = 0x84C, kClass12 = 0x862;

uint32_t entryBits(uint32_t cls) { return cls == 1 || cls == 2 ? 27 : cls == 3 ? 26 : 25; }

}  // namespace

// The module's counts are taken as far as the list's room and the image's
// end reach, with a line saying where the list was cut.
void CImageSensorIMX405::LoadDefectTable() {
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
            const int32_t r = static_cast<int32_t>(entry & 0xFFF) - 44,
                          c = static_cast<int32_t>((entry >> 12) & 0x1FFF) - 8;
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

constexpr CImageSensorIMX405::sReadoutWindow kWindows[9] = {{0, 0, 0, 0},   {0, 0, 0, 0}, {0, 400, 0, 0},
                                                            {0, 400, 0, 0}, {0, 0, 0, 4}, {0, 384, 0, 12},
                                                            {0, 400, 0, 0}, {0, 0, 0, 0}, {0, 80, 96, 0}};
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

const CImageSensorIMX405::sReadoutWindow& CImageSensorIMX405::ReadoutWindow(uint32_t mode) {
    return kWindows[mode < kModes ? mode : 0];
}

uint32_t CImageSensorIMX405::StaticDefectTableGet(uint32_t mode, sDefectTable* info, uint32_t* count,
                                                  uint16_t (*records)[5], uint32_t room) {
    if (count) *count = 0;
    if (info) *info = {};
    sCImageSensorConfig m{};
    if (mode >= 9 || ConfigGet(static_cast<int16_t>(mode), &m) != 0) return 1;
    const sReadoutWindow& w = kWindows[mode];
    const bool bin = mode == 6 || mode == 7;
    uint32_t inWindow = 0, made = 0;
    for (uint32_t i = 0; i < mDefects.count; ++i) {
        int32_t y = mDefects.at[i].row - w.row, x = mDefects.at[i].column - w.column;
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
