#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/board_gpio.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/imx614/imx614_regs.h"
#include "camera/hardware/sensors/imx614/imx614_settings.h"
#include "camera/hardware/sensors/probe_rails.h"
#include "camera/hardware/sensors/sensor_connectivity.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

using namespace imx614reg;

namespace {

constexpr uint16_t kNoLine = 0xFFFF;
constexpr const char* kSource = "drivers/SENSOR/IMX614/CImageSensorIMX614";

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

void line(uint16_t index, bool on) {
    if (index != kNoLine) BoardGpioSet(index, on);
}

// The host's module record: its sensor-id word first, the image's size at
// byte 32 and the image from byte 36.
constexpr uint32_t kModuleSizeAt = 32, kModuleImageAt = 36;

uint32_t moduleWord(const void* module, uint32_t at) {
    uint32_t v = 0;
    memcpy(&v, static_cast<const uint8_t*>(module) + at, sizeof v);
    return v;
}

}  // namespace

// ---- power: rail entries 4, 2, 0, then the shutdown and clock lines

void CImageSensorIMX614::PowerOnSequence(const sPowerRailInfo& r) {
    for (uint16_t l : {r.line7, r.line5, r.line3}) line(l, true);
    pauseMs(2);
    line(r.line2, true);
    line(r.line1, true);
    pauseMs(6);
}

void CImageSensorIMX614::PowerOffSequence(const sPowerRailInfo& r) {
    if (r.line2 != kNoLine) {
        line(r.line2, false);
        pauseMs(2);
    }
    for (uint16_t l : {r.line1, r.line3, r.line5, r.line7}) line(l, false);
    pauseMs(1);
}

// ---- probe: every refusal after the rails came up takes them down again,
// or the next row of the probe list would raise their use counts once more.

CImageSensorIMX614* CImageSensorIMX614::IsAttached(CSMBusController* bus, const char* name, CObject* parent,
                                                   const void* module, uint8_t, unsigned long channel) {
    if (!bus) return nullptr;
    ProbeRails<CImageSensorIMX614> rails(channel);
    auto refuse = [&]() -> CImageSensorIMX614* {
        rails.Down();
        return nullptr;
    };
    if (module) {
        const uint32_t id = moduleWord(module, 0);
        if (id != 0 && id != kSensorId) {
            CLogger::Print("IMX614: Invalid Sensor ID: 0x%x\n", id);
            return refuse();
        }
    }
    CLogger::Print("IMX614 Sensor Query!SMB: %s %p\n", bus->Name(), static_cast<void*>(bus));
    uint8_t id[8] = {};
    const uint8_t sub[2] = {kIdentity >> 8, kIdentity & 0xFF};
    if (bus->Read(kAddress, sub, 2, id, 8, kSMBDefaultTimeout) != 0) {
        if (bus->ErrorCountGet() > 0) bus->ErrorCountAdd(static_cast<uint32_t>(-1));
        return refuse();
    }
    CLogger::Print("IMX614 IDs: %02x %02x %02x %02x\n", id[0], id[1], id[2], id[7]);
    if (id[0] != 0x06 || id[1] != 0x14) return refuse();
    auto* s = new CImageSensorIMX614(name, parent, bus, module, channel);
    s->PowerRailUpdate(&rails.rail);
    return s;
}

CImageSensor* CImageSensorIMX614::Probe(CSMBusController* bus, const char* name, CObject* parent, int channel) {
    return SensorProbe<CImageSensorIMX614>(bus, name, parent, channel);
}

// ---- construction

CImageSensorIMX614* CImageSensorIMX614::instance = nullptr;

CImageSensorIMX614::~CImageSensorIMX614() {
    if (instance == this) instance = nullptr;
}

CImageSensorIMX614::CImageSensorIMX614(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                                       unsigned long channel)
    : CImageSensor(name, parent, nullptr, bus, kAddress, module, false),
      mTable{},
      mSifrConfigOn{},
      mStreaming(false),
      mModuleTypeTN(false),
      mBootRequired(false),
      mFuseType(0),
      mFrev0(0),
      mFrev1(0),
      mAlpmEnable(0xFF),
      mModuleBuild(0),
      mGainCode(kNoCode),
      mGainCode2(kNoCode),
      mPendingTestPattern(kNoPattern),
      mHsLevel(-1),
      mLinkFreqOverride(0),
      mInputClockHz(0),
      mLineTimeUs(0),
      mExternalNvm(false),
      mSifrOn(false),
      mSifrSkipRatioPending(false),
      mContextActive(false),
      mSifrSkipRatio(static_cast<uint32_t>(-1)),
      mSifrLineOffset(0),
      mCoarseMask(0x3FFFE),
      mReadoutLines(0),
      mBinningFactor(1),
      mMipiSaved(0xFFFF),
      mReadoutStart(0xFFFF),
      mReadoutEnd(0xFFFF),
      mThumbDivX(8),
      mThumbDivY(8),
      mBoot("IMX614", kSource, imx614cfg::DefaultKey(), 2),
      mNvmLoaded(false),
      mCameraBuild(0),
      mLscInfo(0),
      mDefects{},
      mWindowWords{},
      mDpcRaw{},
      mNvm{} {
    memset(&mRails, 0xFF, sizeof mRails);
    SetVirtualChannel(channel);
    InitConfigList(mTable, kConfigs);
    ParseSensorConfig(mTable, kConfigs);
    ConfigTableSet(mTable, kConfigs, 0x030100);
    LineLengthSet(3744);
    FrameLengthSet(3024);
    mCurrentConfig = 0;
    mTestPatterns = 9;
    mChargePump = 0;
    mHdrRatio = 0x400;
    MipiFreqConfigCountSet(6);
    // A record without an image leaves the part's memory and id to be read
    // from the part.
    const uint32_t size = module ? moduleWord(module, kModuleSizeAt) : 0;
    if (size) memcpy(mNvm, static_cast<const uint8_t*>(module) + kModuleImageAt, size < kNvmBytes ? size : kNvmBytes);
    mExternalNvm = size != 0;
    ModuleDataSet(mNvm, kNvmBytes);
    mInputClockHz = DividedClock(Row(0));
    ReadFuses();
    mBoot.ClockListSet(imx614cfg::ClockList(), imx614cfg::kClockWrites);
    mBoot.CertificateSet(imx614cfg::Certificate(), imx614cfg::kCertificateWrites);
    if (!mExternalNvm) ReadUniqueId();
    for (uint32_t i = kUidAt; i < kNvmBytes; ++i) mBootRequired = mBootRequired || mNvm[i] != 0;
    CLogger::Print("IMX614: fref %02x%02x %s fuse %02x %s\n", mFrev0, mFrev1, mModuleTypeTN ? "TN" : "TY", mFuseType,
                   mBootRequired ? "Provisioned" : "non-Provisioned");
    instance = this;
}

void CImageSensorIMX614::ReadFuses() {
    struct {
        uint16_t reg;
        uint8_t* out;
        const char* error;
    } const reads[] = {{kFuseType, &mFuseType, "IMX614: ERROR read fuse type\n"},
                       {kFrev0, &mFrev0, "IMX614ES1: ERROR read frev0\n"},
                       {kFrev1, &mFrev1, "IMX614ES1: ERROR read frev1\n"}};
    for (const auto& r : reads) {
        if (ReadBytes(r.reg, r.out, 1) != 0) {
            *r.out = 0;
            if (mDbgLevel >= 10) CLogger::Error("ERR: ", kSource, 0, "%s", r.error);
        }
    }
    if (mFrev1 == 0 && (mFrev0 == 0x00 || mFrev0 == 0x09 || mFrev0 == 0x0B || mFrev0 == 0x13)) {
        mModuleTypeTN = true;
    } else if (mFrev1 == 0 && mFrev0 == 0xC9) {
        mModuleTypeTN = false;
    } else {
        if (mDbgLevel >= 10)
            CLogger::Error("ERR: ", kSource, 0, "IMX614ES1: ERROR unrecognized frev %02x%02x\n", mFrev0, mFrev1);
    }
}

// The part gives its id only once its clock runs.
void CImageSensorIMX614::ReadUniqueId() {
    sendSensorConfig(imx614cfg::kClockWrites, imx614cfg::ClockList());
    CSensorSecureBoot::Settle(imx614cfg::kClockWrites);
    pauseMs(75);
    if (ReadBytes(kUniqueId, mNvm + kUidAt, 16) != 0) {
        memset(mNvm + kUidAt, 0, 16);
        CLogger::Print("IMX614: ERROR read uID\n");
    }
}

void CImageSensorIMX614::PowerRailUpdate(const sPowerRailInfo* rail) {
    CImageSensor::PowerRailUpdate(rail);
    if (rail) mRails = *rail;
}

const sConnectivity* CImageSensorIMX614::Connectivity() const { return SensorConnectivity(mVirtualChannel); }

// ---- reset and standby

void CImageSensorIMX614::HWReset() {
    PowerOff();
    pauseMs(8);
    PowerOn();
    pauseMs(60);
}

uint32_t CImageSensorIMX614::Reset() {
    HWReset();
    mStreaming = false;
    return 0;
}

uint32_t CImageSensorIMX614::Standby(bool on) {
    if (!mStreaming) return 1;
    WriteByte(kModeSelect, on ? 0 : 1);
    return 0;
}
