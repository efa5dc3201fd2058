#include "camera/hardware/sensors/imx414/image_sensor_imx414es2.h"

#include "camera/hardware/sensors/imx414/imx414_regs.h"
#include "camera/hardware/sensors/imx414/imx414_settings.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx414reg;

namespace {
constexpr const char* kSource = "drivers/SENSOR/IMX414/CImageSensorIMX414ES2";
constexpr const char* kBootSource = "drivers/SENSOR/IMX414/IMX414ES2BootSetting";
constexpr uint32_t kUidAt = 5120, kUidBytes = 16;

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

}  // namespace

CImageSensorIMX414ES2::CImageSensorIMX414ES2(const char* name, CObject* parent, CSMBusController* bus,
                                             const void* module)
    : CImageSensorIMX414(name, parent, bus, module), mFrev0(0), mFrev1(0), mModuleTypeTN(0), mFuseType(0) {
    const struct {
        uint16_t reg;
        uint8_t* to;
        const char* error;
        int line;
    } reads[] = {{kFuseType, &mFuseType, "IMX414ES2: ERROR read fuse type\n", 52},
                 {kFrev0, &mFrev0, "IMX414ES2: ERROR read frev0\n", 62},
                 {kFrev1, &mFrev1, "IMX414ES2: ERROR read frev1\n", 67}};
    for (const auto& r : reads)
        if (ReadBytes(r.reg, r.to, 1) != 0 && mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, r.line, r.error);
    const bool tn = mFrev0 == 0x1A || mFrev0 == 0x22 || mFrev0 == 0x2A || mFrev0 == 0x32;
    const bool ty = mFrev0 == 0xF2 || mFrev0 == 0xEA;
    if (mFrev1 == 1 && (tn || ty)) {
        mModuleTypeTN = tn ? 1 : 0;
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", kSource, 81, "IMX414ES2: ERROR fref %02x%02x TN\n", mFrev0, mFrev1);
    }
    LoadPatchPointers();
    // The host's record carries the id (bytes 5120-5135 of its image);
    // without one the part gives it once its clock list ran.
    if (!module) {
        SensorConfigUpdate(imx414cfg::ClockList(), imx414cfg::kClockWrites);
        pauseMs(75);
        if (ReadBytes(kEs2UniqueId, mNvm + kUidAt, kUidBytes) != 0 && mDbgLevel >= kDbgLevelError)
            CLogger::Error("ERR: ", kSource, 97, "IMX414ES2: ERROR read uID\n");
    }
    bool id = false;
    for (uint32_t i = 0; i < kUidBytes; ++i) id = id || mNvm[kUidAt + i] != 0;
    mBootRequired = id;
    CLogger::Print("IMX414ES2: fuse %02x ref %02x%02x %s, %s\n", mFuseType, mFrev0, mFrev1, mModuleTypeTN ? "TN" : "TY",
                   mBootRequired ? "Provisioned" : "non-Provisioned");
}

void CImageSensorIMX414ES2::LoadPatchPointers() {
    mBoot.ClockListSet(imx414cfg::ClockList(), imx414cfg::kClockWrites);
    uint32_t count = 0;
    if (const sSensorRegister* cert = imx414cfg::Es2Certificate(mFuseType, mModuleTypeTN != 0, &count)) {
        mBoot.CertificateSet(cert, count);
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", kBootSource, 8640, "unrecognized fuse type %x\n", mFuseType);
    }
    mBoot.PatchesClear();
}

uint32_t CImageSensorIMX414ES2::InitSettingsSet(uint32_t list) {
    BootSequence(0);
    const unsigned build = uint32_t{mNvm[mNvmMap[4]]} << 8 | mNvm[mNvmMap[5]];
    CLogger::Print("YO ES2 Sensor C%04x Config FW Ver: %x.%x.%x, Cfg#: %d\n", build,
                   (imx414cfg::kEs2Version >> 16) & 0xFF, (imx414cfg::kEs2Version >> 8) & 0xFF,
                   imx414cfg::kEs2Version & 0xFF, static_cast<int>(list));
    if (list < kModes) {
        mSifrOn = list == 4 || list == 5 || list == 6;
        sendSensorConfig(imx414cfg::kEs2ListWrites, imx414cfg::Es2ModeList(list));
    }
    const uint32_t divider = kChargePumps[mChargePump <= 2 ? mChargePump : 2].divider;
    Queue(kChargePump1, divider, 1);
    Queue(kChargePump2, divider, 1);
    Commit(0, false);
    SetHSOutputReg(mHsLevel);
    WriteByte(kAlpmEnable, mAlpmEnable == 0xFF ? 0 : mAlpmEnable);
    if (mAlpmEnable != 0) {
        const uint32_t i = MipiFreqConfigCurrent() < 5 ? MipiFreqConfigCurrent() : 0;
        WriteWord(kLinkFreq, static_cast<uint16_t>(mLinkFreqOverride ? mLinkFreqOverride : kLinkRates[i]));
    }
    return 0;
}

void CImageSensorIMX414ES2::TestPatternSet(uint32_t pattern, bool enable) {
    CLogger::Print("IMX414 ES2: TestPatternSet idx %d - %d\n", static_cast<int>(pattern), enable ? 1 : 0);
    if (!enable || (pattern != 7 && pattern != 8)) {
        CImageSensorIMX414::TestPatternSet(pattern, enable);
        return;
    }
    if (!mStreaming) {
        mPendingTestPattern = static_cast<uint16_t>(pattern);
        return;
    }
    pauseMs(320);
    WriteByte(kEs2Pattern, pattern == 7 ? 1 : 2);
}
