// The VD56G0 module's NVM: read through the booted sensor's window (or
// given by the host), its module information and its lens-shading grid.
#include <string.h>

#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/hardware/phase_layouts/pdaf_calibration.h"
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"
#include "camera/hardware/sensors/vd56g0/vd56g0_nvm.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {
constexpr uint16_t kNvmStatus = 0x00B2, kNvmWindow = 0x0310;
constexpr uint32_t kChunk = 64, kReadyPolls = 200;
constexpr uint32_t kVersion = 412, kSensorSerial = 212;
const char* const kSource = "drivers/SENSOR/VD56G0/CImageSensorVD56G0";

}  // namespace

uint32_t CImageSensorVD56G0::NVMDataLoadFromSensor(uint32_t offset, uint32_t length) {
    auto pdpCheck = [this] {
        if ((mNvm[1015] && mNvm[1016] && mNvm[1017] && mNvm[1018]) || mDbgLevel < kDbgLevelError) return;
        RUZ_ERR(kSource, "VD56G0 invalid PDP section in NVM.\n");
    };
    if (mNvmExternal) {
        pdpCheck();
        return 0;
    }
    if (BootSequence(kBootReadKey) == 0) {
        mNvmLoaded = false;
        return 1;
    }
    if (mNvmLoaded) return 0;
    uint8_t status = 0;
    bool ready = false;
    for (uint32_t i = 0; i < kReadyPolls && !ready; ++i) {
        if (i) ZIV_scheduler_pause(1000);
        ready = ReadBytes(kNvmStatus, &status, 1) == 0 && (status & 4);
    }
    if (!ready && mDbgLevel >= kDbgLevelError) RUZ_ERR(kSource, "VD56G0 NVM read time out.\n");
    if (offset > kNvmBytes) offset = kNvmBytes;
    if (length > kNvmBytes - offset) length = kNvmBytes - offset;
    for (uint32_t p = offset; p < offset + length; p += kChunk) {
        const uint32_t n = offset + length - p < kChunk ? offset + length - p : kChunk;
        ReadBytes(static_cast<uint16_t>(kNvmWindow + p), mNvm + p, n);
    }
    // The profiler's mark and the host's trace of the read.
    IspTracePoint(ktrace::kSensorNvmLoadDone);
    pdpCheck();
    mNvmLoaded = length == kNvmBytes;
    return 0;
}

uint32_t CImageSensorVD56G0::ModuleInfoGet(sCImageSensorModuleInfo* info) {
    NVMDataLoadFromSensor(0, kNvmBytes);
    if (mPdpPreset) {
        // The module's phase-pixel gains at byte 567 and parameters at 951.
        int16_t scratch[64];
        PDAF::GetPDPPreset_JU_VD56G0_1x1HV(mNvm + kPdpGainAt, kNvmBytes - kPdpGainAt, mNvm + kPdpParamsAt,
                                           kNvmBytes - kPdpParamsAt, 0, scratch, mPdpPreset);
    }
    const uint8_t* n = mNvm;
    const uint8_t v = n[kVersion];
    const bool early = v == 0xAB || v == 0xAC;
    sCImageSensorModuleInfo& m = mModuleInfo;
    const uint8_t saved0 = m.config0;
    memset(&m, 0, sizeof m);
    m.config0 = saved0;
    char serial[sizeof m.serial + 1] = {};
    getSensorSerialNumString(serial, sizeof serial, n + (early ? 420 : 431));
    memcpy(m.serial, serial, sizeof m.serial);
    m.config1 = static_cast<uint16_t>((early ? n[414] : n[415]) >> 2);  // the integrator
    m.lensId = static_cast<uint16_t>((early ? n[419] : n[422]) >> 5);
    m.irFilterId = early ? 0xFF : static_cast<uint16_t>(n[418] >> 5);
    const uint32_t sensorVer = ((early ? n[418] : n[420]) >> 2) & 7;
    m.cameraBuild = early ? static_cast<uint16_t>(v == 0xAB ? 0x60 : 0x61) : n[416];
    const uint32_t third = early ? n[416] : n[417];
    m.year = static_cast<uint16_t>(serial[3] + 1962);
    m.month = static_cast<uint16_t>(serial[4] * 10 + serial[5] - 528);  // the work week
    m.day = static_cast<uint16_t>(serial[6] - 48);                      // the day of the week
    m.lensPresent = m.lensId != 0;
    m.irFilterPresent = m.irFilterId != 0;
    m.nvmRevision = v;
    m.moduleId = 1;
    m.actuatorPresent = 0;
    m.focusPresent = 0;
    m.ledPresent = 1;
    m.ledId = 1;
    memcpy(m.sensorSerial, n + kSensorSerial, sizeof m.sensorSerial);
    m.sensorSerialSet = 1;
    if (info) *info = m;
    CLogger::Print("VD56G0 SN %s, C%x.%x.%x NVM:0x%x\n", serial, m.cameraBuild, sensorVer, third, v);
    return 0;
}

uint32_t CImageSensorVD56G0::LscRevision() const {
    const uint8_t v = mNvm[kVersion];
    const uint32_t nibble = v & 0x0F;
    if (nibble == 10) return mNvm[448];
    if (nibble == 11 || nibble == 12) return mNvm[431];
    return mNvm[451];
}

void CImageSensorVD56G0::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    vd56g0::LscInfo(LscRevision(), mModuleInfo.cameraBuild, columns, rows, bytes);
}

void CImageSensorVD56G0::PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const {
    const uint32_t r = LscRevision();
    CLogger::Print("CImageSensorVD56G0::%s lscRev %x\n", "PerModuleLSCGet", r);
    vd56g0::LscGrid(mNvm, r, mModuleInfo.cameraBuild, valid, table, xs, ys);
}
