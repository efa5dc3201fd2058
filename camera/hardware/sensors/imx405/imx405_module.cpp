// The IMX405's module NVM: its reading through the part's page window, the
// module's identity, focus codes and serial, the per-module lens shading
// and the defect list. Reads stay inside the 6144-byte image whatever the
// caller (or the module's own counts) asks.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/hardware/sensors/imx405/image_sensor_imx405.h"
#include "camera/hardware/sensors/imx405/imx405_regs.h"
#include "camera/hardware/sensors/module_recal.h"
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

// A plain module (its build bytes say so) reads without ECC, as does boot
// argument 0 bit 0.
uint8_t CImageSensorIMX405::NvmEcc(const uint8_t* header) {
    if (header[0x20] != 3 && header[0x20] != 4 && mDbgLevel >= kDbgLevelWarning)
        CLogger::Error("WRN: ", "drivers/SENSOR/IMX405/CImageSensorIMX405", __LINE__,
                       "This NVM version is not handled yet!!! buildInfoi_Rev: 0x%02X\n", header[0x20]);
    const bool plain = header[0x22] == 0x22 && header[0x23] == 1 && header[0x25] == 0x51 &&
                       (header[0x26] == 0x03 || header[0x26] == 0x13);
    uint8_t ecc = plain ? kEccOff : kEccOn;
    if (const uint32_t arg0 = bootArg0(); arg0 & 1) {
        ecc = kEccOff;
        CLogger::Print("ECC_OFF camFWArg0 (405): 0x%x\n", arg0);
    }
    return ecc;
}

uint8_t CImageSensorIMX405::NvmEccAfterHeader(const uint8_t* header, uint8_t ecc) {
    CLogger::Print(
        "NVM Header ID %04x  CAMERA_PROJECT: %02x  PROJECT_VERSION: %02x  CAMERA_BUILD: %02x  CONFIG_NUMBER: "
        "%02x   eccReg = 0x%02x\n",
        0x405u, header[0x22], header[0x23], header[0x25], header[0x26], ecc);
    return ecc;
}

void CImageSensorIMX405::ModuleIdentity() {
    sCImageSensorModuleInfo& m = mModuleInfo;
    m.config1 = mNvm[0x24] >> 3;
    m.cameraBuild = static_cast<uint16_t>(mNvm[0x25] << 8 | mNvm[0x26]);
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
    // The module code: the integrator byte, then the serial's first seven.
    m.sensorSerial[0] = mNvm[0x24];
    memcpy(m.sensorSerial + 1, mNvm + 0x27, sizeof m.sensorSerial - 1);
    m.sensorSerialSet = 1;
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
    m.afInfinity = mVcm[0];
    m.afMacro = mVcm[1];
    m.afAux = 0;
    // The module's focus actuator (code 87) takes its project and peak
    // codes from here, the calibration the rest (ModuleCalibration).
    m.actuator = {};
    m.actuator.cameraProject = mNvm[0x22];
    m.actuator.peakInfDown = mVcm[2];
    m.actuator.peakMacroUp = mVcm[3];
    char serial[18] = {};
    CImageSensor::getSensorSerialNumString(serial, sizeof serial, mNvm + 0x27);
    memcpy(m.serial, serial, sizeof m.serial);
    m.year = serial[3] & 0x0F;
    m.month = static_cast<uint16_t>((serial[4] & 0x0F) * 10 + (serial[5] & 0x0F));
    m.day = serial[6] & 0x0F;
}

// The colour re-calibration record of the module's blocks (or the host's).
void CImageSensorIMX405::ModuleColourReCal() {
    if (mNvmParser) ModuleColourReCalCopy(*mNvmParser, mModuleInfo);
}

void CImageSensorIMX405::FocusCalibrationPrint() const {
    constexpr uint8_t kUt = 13, kNv = 14;
    const uint32_t k = (mNvm[0x50] & 2) ? 0x59 : 0x40;
    const uint8_t kind = mNvm[1];
    const int offset = kind == kUt ? 1024 : 0;
    const int infinity = kind == kUt || kind == kNv ? (mNvm[k] << 8 | mNvm[k + 1]) + offset : 0;
    const int macro = kind == kUt || kind == kNv ? (mNvm[k + 2] << 8 | mNvm[k + 3]) + offset : 0;
    const char* label = kind == kUt ? "UT" : kind == kNv ? "NV" : "";
    CLogger::Print("\n");
    CLogger::Print("%s AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: %8d\n", label, infinity);
    CLogger::Print("%s AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:      %8d\n", label, macro);
    CLogger::Print("%s AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        %8d\n", label,
                   static_cast<int>(mAps.infdPeak));
    CLogger::Print("%s AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             %8d\n", label,
                   static_cast<int>(mAps.mcupPeak));
    CLogger::Print("\n");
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
    mModuleInfo.lscVersion = static_cast<uint8_t>(mLscVersion);
}

void CImageSensorIMX405::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    const bool large = mLscVersion >= 3;
    if (columns) *columns = large ? 17 : 15;
    if (rows) *rows = large ? 13 : 11;
    if (bytes) *bytes = large ? 884 : 660;
}

void CImageSensorIMX405::PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const {
    const bool large = mLscVersion >= 3;
    // The small block's check runs 8 bytes past its grid, the large one's
    // to its grid's end.
    const uint32_t bytes = large ? 884 : 660, crcBytes = large ? 886 : 670;
    const uint8_t* block = mNvm + mLscOffset;
    if (table) memcpy(table, block + 4, bytes);
    if (xs && ys) {
        memcpy(xs, large ? kX17 : kX15, large ? sizeof kX17 : sizeof kX15);
        memcpy(ys, large ? kY13 : kY11, large ? sizeof kY13 : sizeof kY11);
    }
    uint8_t ok = 0;
    if (lscValid(block[0])) {
        const uint8_t crc = CNVMParserDualCamera::ComputeCRC8(block + 2, crcBytes, kCrcKoopman);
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

// ---- the defect list's layout and the modes' readout windows

// Every class's codes count from row 44, column 8.
const CImageSensorIMX405Family::sDefectLayout CImageSensorIMX405::kDefectLayout = {0x84C, 0x862, 44, 8, true, 0, 0};

namespace {

constexpr CImageSensorIMX405::sReadoutWindow kWindows[9] = {{0, 0, 0, 0},   {0, 0, 0, 0}, {0, 400, 0, 0},
                                                            {0, 400, 0, 0}, {0, 0, 0, 4}, {0, 384, 0, 12},
                                                            {0, 400, 0, 0}, {0, 0, 0, 0}, {0, 80, 96, 0}};
}  // namespace

const CImageSensorIMX405::sReadoutWindow& CImageSensorIMX405::ReadoutWindow(uint32_t mode) {
    return kWindows[mode < kModes ? mode : 0];
}

// The readout window of the defect table.
CImageSensorIMX405Family::sDefectWindow CImageSensorIMX405::DefectWindow(uint32_t mode) const {
    const sReadoutWindow& w = ReadoutWindow(mode);
    return {w.column, w.row, w.cropColumn, w.cropRow};
}

// The 2 x 2-binned modes.
bool CImageSensorIMX405::BinnedMode(uint32_t mode) const { return mode == 6 || mode == 7; }
