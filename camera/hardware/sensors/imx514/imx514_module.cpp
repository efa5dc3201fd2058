// The IMX514 module's NVM: the map of its fields from the "NVM0" header,
// the module information, the defect pixels (mirrored) and the
// lens-shading grid.
#include <string.h>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/sensor_defects.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kHeader = 0x300, kColourFilter = 0x13C9;
constexpr sDefectStreamLayout kDefectLayout = {0x0F00, 0x0F0B, 0x0670, 0x0671};
constexpr int32_t kWidth = 4032, kHeight = 3024;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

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
    m.driverCode = mCameraBuild != 0 ? 1 : 0;  // the camera build is there
    // The optical centre: the second block when its selector says so.
    const bool second = mMap.valid && (n[d] & 0x0F) != 0;
    const uint8_t* o = mMap.valid ? n + (second ? d : c) + 2 : n;
    const uint32_t order[4] = {2, 3, 0, 1};
    for (uint32_t i = 0; i < 4; ++i)
        mOpticalCentre[i] = mMap.valid ? static_cast<uint16_t>((be16(o + 2 * order[i]) & 0x0FFF) * 8) : 0;
    const uint8_t* serialBytes = mMap.valid ? n + b + 8 : n;
    memcpy(m.sensorSerial, serialBytes, 7);
    m.sensorSerialSet = 1;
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
    m.processCode = static_cast<uint8_t>(process);
    m.lscVersion = mLscInfo;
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

// ---- lens shading: 15 x 11 nodes, four channels, CRC-8 (0xD5) over the
// status's checksum byte on

namespace {

constexpr float kLscX[15] = {0.01f,  0.04f,  0.092f, 0.173f, 0.255f, 0.337f, 0.418f, 0.5f,
                             0.582f, 0.663f, 0.745f, 0.827f, 0.908f, 0.96f,  0.99f};
constexpr float kLscY[11] = {0.01f, 0.05f, 0.133f, 0.255f, 0.378f, 0.5f, 0.623f, 0.745f, 0.868f, 0.95f, 0.99f};

}  // namespace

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
