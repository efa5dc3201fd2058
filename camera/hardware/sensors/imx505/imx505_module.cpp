// The IMX505's module NVM: its reading through the part's page window, the
// module record's fields, the per-module lens shading and the defect list.
// Reads stay inside the 6144-byte image whatever the caller (or the
// module's own counts) asks.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"
#include "camera/hardware/sensors/imx505/imx505_regs.h"
#include "camera/hardware/sensors/module_recal.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

using namespace imx505reg;

namespace {

constexpr uint8_t kEccOn = 0x21, kEccOff = 0x29;
constexpr uint32_t kPageBytes = 64;
constexpr uint32_t kLscColumns = 19, kLscRows = 15, kLscPlane = kLscColumns * kLscRows, kLscBytes = 4 * kLscPlane;

constexpr float kLscX[kLscColumns] = {0.01f, 0.03f, 0.05f, 0.08f, 0.12f, 0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                                      0.58f, 0.66f, 0.74f, 0.82f, 0.88f, 0.92f, 0.95f, 0.97f, 0.99f};
constexpr float kLscY[kLscRows] = {0.01f, 0.03f, 0.06f, 0.1f, 0.14f, 0.26f, 0.38f, 0.5f,
                                   0.62f, 0.74f, 0.86f, 0.9f, 0.94f, 0.97f, 0.99f};

uint32_t bootArg0() {
    uint32_t arg0 = 0;
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(0, &arg0) != 0) return 0;
    return arg0;
}

}  // namespace

// Header bytes FE 00 (the block layout) read without ECC; so does boot
// argument 0 bit 0, which has the last word.
uint8_t CImageSensorIMX505::NvmEcc(const uint8_t* header) {
    return header[0] == 0xFE && header[1] == 0x00 ? kEccOff : kEccOn;
}

uint8_t CImageSensorIMX505::NvmEccAfterHeader(const uint8_t*, uint8_t ecc) {
    if (const uint32_t arg0 = bootArg0(); arg0 & 1) {
        CLogger::Print("ECC_OFF camFWArg0 (505): 0x%x\n", arg0);
        ecc = kEccOff;
    }
    return ecc;
}

// A fixed-focus module: no actuator; the container's build information,
// position-sensing record, colour words, colour re-calibration and serial,
// the NVM's module-code bytes.
void CImageSensorIMX505::ModuleInfoGet_New() {
    sCImageSensorModuleInfo& m = mModuleInfo;
    if (mNvmParser) mNvmParser->UpdateModuleBuildInfo(&m);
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
    if (mNvmParser) ModuleColour(*mNvmParser);
    char serial[18] = {};
    CImageSensor::getSensorSerialNumString(serial, sizeof serial, mNvmParser);
    memcpy(m.serial, serial, sizeof m.serial);
    if (mNvmParser)
        m.cameraBuild = static_cast<uint16_t>((mNvmParser->GetBuildInfoCameraBuild() & 0xFF) << 8 |
                                              (mNvmParser->GetBuildInfoConfigNumber() & 0xFF));
    m.year = serial[3] & 0x0F;
    m.month = static_cast<uint16_t>((serial[4] & 0x0F) * 10 + (serial[5] & 0x0F));
    m.day = serial[6] & 0x0F;
    uint8_t revision = 0;
    if (mNvmParser && mNvmParser->GetLSCRevision(&revision) == 0) mLscVersion = revision & 0x1F;
}

// The container's colour words (low-CCT B/G, high-CCT B/G, low-CCT R/G,
// high-CCT R/G) as the record's R/G A, B/G A, R/G D50, B/G D50, and its
// colour re-calibration record.
void CImageSensorIMX505::ModuleColour(const CNVMParserDualCamera& p) {
    sCImageSensorModuleInfo& m = mModuleInfo;
    uint16_t c[4] = {};
    p.GetABSColorCal(&c[0], &c[1], &c[2], &c[3]);
    const uint16_t colour[4] = {c[2], c[0], c[3], c[1]};
    memcpy(m.colorCal[0], colour, sizeof colour);
    ModuleColourReCalCopy(p, m);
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
    if (!mNvmParser) {
        if (valid) *valid = 0;
        return;
    }
    // The container's colour-shading parser copies and checks the grid;
    // the corners are extrapolated whatever it found.
    const bool ok = table && mNvmParser->GetLSC(table, kLscBytes);
    if (valid) *valid = ok ? 1 : 0;
    if (table) ExtrapolateCorners(table);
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

// ---- the defect list's layout and the modes' readout windows

// Classes 0-10 code their rows and columns from (228, 40); 11 and 12
// plainly. The list stands on mode 0's output, the centred area.
const CImageSensorIMX405Family::sDefectLayout CImageSensorIMX505::kDefectLayout = {
    0x0445, 0x045C, 228, 40, false, CImageSensorIMX505::kCentreRows, CImageSensorIMX505::kCentreColumns};

namespace {

// Mode 7's crop column is 160 as the other full-width windows', though its
// list crops from column 192: the crop query and the defects take 160.
constexpr CImageSensorIMX505::sReadoutWindow kWindows[CImageSensorIMX505::kModes] = {
    {32, 4191, 176, 2999, 0, 8},  {192, 4031, 176, 2999, 0, 8},   {32, 4191, 416, 2759, 0, 4},
    {32, 4191, 416, 2759, 0, 2},  {32, 4191, 176, 2999, 160, 12}, {32, 4191, 416, 2759, 0, 4},
    {192, 4031, 176, 2999, 0, 4}, {0, 4223, 208, 2967, 160, 0}};
}  // namespace

const CImageSensorIMX505::sReadoutWindow& CImageSensorIMX505::ReadoutWindow(uint32_t mode) {
    return kWindows[mode < kModes ? mode : 0];
}

// The readout window of the defect table.
CImageSensorIMX405Family::sDefectWindow CImageSensorIMX505::DefectWindow(uint32_t mode) const {
    const sReadoutWindow& w = ReadoutWindow(mode);
    return {w.column, w.row, w.cropColumn, w.cropRow};
}

bool CImageSensorIMX505::BinnedMode(uint32_t mode) const { return BinningModeSupport(mode) != 0; }
